// The panel of a "VST Plugin" module: its box in the structure view (the program list, or "LOAD
// ERROR" without a plug-in), and on the panel the hosted plug-in's own editor or, for a plug-in
// without one, the table of its parameters, under a program selector bound to the plug-in's
// programs.

#include <string_view>

#include "core/module_info.h"
#include "core/module_registry.h"
#include "core/panel_bridge.h"
#include "core/plug_types.h"
#include "gui/group.h"
#include "gui/patch_automation_decorator.h"
#include "gui/scroll_decorator.h"
#include "gui_modules/control_client_automation2.h"
#include "gui_modules/patch_sel_decorator.h"
#include "hosting/control_client_vst2.h"
#include "hosting/ctl_vst_plugin.h"
#include "platform/ui/dc.h"
#include "platform/user_message.h"

namespace {

// The host controls of a hosted plug-in, by handle from 10000 on.
constexpr std::u16string_view kHostControls[] = {u"Program", u"ProgramName", u"ProgramNamesList",
                                                 u"MidiChannelIn", u"PatchCommands"};
constexpr int32_t kFirstHostHandle = 10000;

// View kinds that show no plug-in panel.
constexpr int32_t kNoContentsViews[] = {512, 2048, 0x8000};

// The group's flag that lays it out like a panel view (0x80 has no name of its own).
constexpr uint32_t kGroupFlags = VO_OWNED | VO_NO_HIT | VO_HINT_FROM_PARENT | VO_KEPT_0x80;

int32_t host_control_handle(const CString& name) {
  for (size_t i = 0; i < std::size(kHostControls); ++i)
    if (CStringView(name) == kHostControls[i]) return kFirstHostHandle + static_cast<int32_t>(i);
  return -1;
}

}  // namespace

bool Ctl_VST_Plugin::ControlsOnPanel() {
  IPlug* plug = GetPlugById(ug_vst_plugin::PN_CONTROLS_ON_PANEL);
  return plug && plug->getValueText() == u"1";
}

void Ctl_VST_Plugin::BuildPanelView(CVisualOb* view, PanelHandleMap* handles) {
  if (view && view->GetViewType() == kPanelView && !ControlsOnPanel()) return;
  CUG::BuildPanelView(view, handles);
}

void Ctl_VST_Plugin::CreatePanelControls(CVisualOb* view, PanelHandleMap* handles) {
  if (view && view->GetViewType() == kPanelView) {
    BuildContentsView(view);
    return;
  }
  CUG_with_patches::CreatePanelControls(view, handles);
}

void Ctl_VST_Plugin::BuildContentsView(CVisualOb* view) {
  PanelBridge* bridge = panel_bridge();
  if (!view || !bridge) return;
  const int32_t kind = view->GetViewType();
  for (int32_t none : kNoContentsViews)
    if (kind == none) return;
  if (!plugin_.isLoaded()) return;
  if (plugin_.editorOpen()) {
    user_message::show(user_message::Type::plain, u"Can't open VST Panel twice");
    return;
  }

  IGuiHost* host = this;
  auto* decorator = new PatchAutomationDecorator_ui(host);
  bridge->addOwnedChild(bridge->controlsHolder(view), decorator);
  auto* group = new CGroupStack;
  group->SetSpacing(0, 0);
  group->SetFlag(kGroupFlags, true);
  decorator->AddChild(group);
  auto* selector = new CPatchSelDecorator;
  group->AddChild(selector);
  auto* scroll = new ScrollDecorator;
  scroll->SetFlag(VO_OWNED, true);
  scroll->SetContentMode(ScrollDecorator::kCappedPanel);
  group->AddChild(scroll);
  CVisualOb* pluginView = nullptr;
  if (plugin_.hasEditor()) {
    pluginView = new CControlClient_vst2(&plugin_, this);
  } else {
    pluginView = new ControlClient_automation2(new GuiPatchAutomator(host), getHandle(), true);
    pluginView->SetFlag(VO_OWNED, true);
  }
  scroll->AddChild(pluginView);

  // The selector's host-connected pins follow the plug-in's programs and patch commands.
  Module_Info* selectorType = ModuleRegistry::instance().find(u"TW Patch Automator");
  if (!selectorType) return;
  for (int32_t n = 0; InterfaceObject* pin = selectorType->GetGuiPlugAt(n); ++n) {
    if (!pin->isHostConnected()) continue;
    IGuiPin* guiPin = selector->getGuiPin(pin->getPlugId());
    const int32_t handle = host_control_handle(pin->getName());
    if (guiPin && handle >= 0)
      decorator->automator().connectControl(handle, pin->getParameterField(), guiPin, false);
  }
}

void Ctl_VST_Plugin::paint(CVisualOb* object, ui::DeviceContext& dc) {
  if (plugin_.isLoaded()) {
    PaintPatchList(object, dc);
    return;
  }
  PanelBridge* bridge = panel_bridge();
  ui::FontRef font;
  uint32_t colour = 0;
  const bool skinned = bridge && bridge->skinFont(object, u"tty", font, colour);
  ui::FontRef oldFont;
  if (skinned) oldFont = dc.selectFont(font);
  const ui::Colour oldColour = dc.setTextColour(ui::rgb(255, 40, 0));
  const int32_t oldMode = dc.setBkMode(ui::TRANSPARENT);
  const uint32_t oldAlign = dc.setTextAlign(ui::TA_LEFT | ui::TA_TOP);
  dc.textOut(0, 20, u"LOAD ERROR");
  dc.setTextAlign(oldAlign);
  dc.setBkMode(oldMode);
  dc.setTextColour(oldColour);
  if (skinned) dc.selectFont(oldFont);
}

void Ctl_VST_Plugin::onLButtonUp(CVisualOb* object, uint32_t flags, int32_t x, int32_t y) {
  if (plugin_.isLoaded()) OnPatchListMouse(object, flags, x, y);
}
