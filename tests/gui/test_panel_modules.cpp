/*
 * Registers two panel module types while the program's static objects are initialised, and
 * implements the one view class behind both. The view keeps no value of its own: drawing reads the
 * GUI pins and a click writes pin 0. A pin update invalidates the view, so the next drawing
 * fetches the new value.
 */
#include "tests/gui/test_panel_modules.h"

#include <cstdlib>

#include "core/interface_object.h"
#include "core/module_registry.h"
#include "platform/ui/dc.h"

namespace guitest {

// The pin hands over a buffer that is freed here on success and failure alike; a failed read or
// fewer than 4 bytes gives 0.
float ValueView::Value(int32_t pin) const {
  IGuiPin* p = getGuiPin(pin);
  if (!p) return 0.0f;
  void* data = nullptr;
  int32_t size = 0;
  float value = 0.0f;
  if (p->getValueRaw(&data, &size, 0) == 0 && size >= 4) std::memcpy(&value, data, 4);
  std::free(data);
  return value;
}

void ValueView::OnDraw(ui::DeviceContext& dc) {
  const ui::Rect r = GetLocalRect();
  dc.fillSolidRect(r, ui::rgb(235, 235, 225));
  const int32_t rows = source_ ? 1 : 2;
  const ui::Colour colours[2] = {ui::rgb(40, 110, 200), ui::rgb(200, 120, 30)};
  for (int32_t i = 0; i < rows; ++i) {
    const float v = std::clamp(Value(i), 0.0f, 1.0f);
    // Bars are 8 high and 11 apart. In a 60 wide view a value of 0.25 fills 14 of the 56 usable
    // pixels, from x 2 to 16.
    const int32_t top = 2 + i * 11;
    dc.fillSolidRect({2, top, 2 + int32_t(v * float(r.width() - 4)), top + 8}, colours[i]);
  }
  dc.frameRect(r, ui::Brush{ui::rgb(60, 60, 60), false});
}

void ValueView::DoLButtonDown(uint32_t flags, int32_t x, int32_t y) {
  if (IGuiPin* pin = getGuiPin(0)) {
    // A click at x 15 in a 60 wide view sets "0.250"; the lower bound of 1 prevents a division by
    // zero.
    const float v = float(x) / float(std::max(1, GetLocalRect().width()));
    pin->setValueFromText(text::wformat("%.3f", double(v)));
  }
  CPaintObject::DoLButtonDown(flags, x, y);
}

namespace {

constexpr uint32_t kParameterBound = 0x8000 | 0x10000;

constexpr PinDescriptor kSourcePins[] = {
    {u"Value", DR_OUT, DT_FLOAT, u"0", u"", 0, u""},
};
constexpr PinDescriptor kBoxPins[] = {
    {u"Value In", DR_IN, DT_FLOAT, u"0.25", u"", 0, u""},
    {u"Level", DR_IN, DT_FLOAT, u"0", u"", kParameterBound, u""},
    {u"Show Title On Panel", DR_IN, DT_BOOL, u"1", u"", 0, u""},
};

CVisualOb* make_source(Module_Info*) { return new ValueView(true); }
CVisualOb* make_box(Module_Info*) { return new ValueView(false); }

const bool registered = [] {
  ModuleRegistry& registry = ModuleRegistry::instance();
  registry.register_module(
      [](GuiModuleInfo& i) {
        i = {"TW Test Value Source", u"Test/Value Source", 0x180};
      },
      &gui_pin_table<kSourcePins>, &make_source);
  registry.register_module(
      [](GuiModuleInfo& i) {
        i = {"TW Test Value Box", u"Test/Value Box", 0x180};
      },
      &gui_pin_table<kBoxPins>, &make_box);
  // "Level" is bound to the module's patch parameter 0.
  Module_Info* box = registry.find(u"TW Test Value Box");
  // Index 1 is the position of "Level" in kBoxPins, so reordering that table would bind another
  // pin. The lookup has to follow the registration of the box.
  InterfaceObject* level = box->FindGuiPlug(1);
  level->setParameterIdField(0);
  box->AddParameterFromPlug(*level);
  return true;
}();

}  // namespace

}  // namespace guitest
