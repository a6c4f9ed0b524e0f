// Panel objects of parameter editing: the patch automation decorator (geometry, finding its
// automator, its end) and the parameter mapping view over name, display text, controller and
// NRPN.

#include <gtest/gtest.h>

#include <memory>

#include "core/enum_list.h"
#include "core/gui_pin.h"
#include "gui/param_msg_map.h"
#include "gui/patch_automation_decorator.h"
#include "patch/param_watcher.h"
#include "patch/typed_patch_parameter.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/support/patch_fakes.h"

namespace {

TEST(PatchAutomationDecorator, TakesTheChildsSizeAndKeepsItAtTheCorner) {
  PatchAutomationDecorator_ui d(nullptr);
  guitest::Box child;
  d.SetRect({10, 20, 10, 20});
  d.AddChild(&child);
  EXPECT_EQ(d.GetChild(), &child);
  child.SetRect({0, 0, 200, 50});
  EXPECT_EQ(d.GetRect(), (ui::Rect{10, 20, 210, 70}));
  EXPECT_EQ(child.GetRect(), (ui::Rect{0, 0, 200, 50}));
  d.SetRect({10, 20, 210, 70});
  EXPECT_EQ(child.GetRect(), (ui::Rect{0, 0, 200, 50}));
  d.SetRect({5, 5, 105, 45});
  EXPECT_EQ(child.GetRect(), (ui::Rect{0, 0, 100, 40}));
  child.content = {60, 30};
  EXPECT_EQ(d.RecalcExtent(kUnlimitedExtent, kUnlimitedExtent), (ui::Size{60, 30}));
}

TEST(PatchAutomationDecorator, ControlsFindTheNearestAutomator) {
  PatchAutomationDecorator_ui outer(nullptr), inner(nullptr);
  guitest::Box box, loose;
  outer.AddChild(&inner);
  inner.AddChild(&box);
  EXPECT_EQ(find_gui_patch_automator(&box), &inner.automator());
  EXPECT_EQ(find_gui_patch_automator(&inner), &inner.automator()) << "itself first";
  EXPECT_EQ(find_gui_patch_automator(&outer), &outer.automator());
  EXPECT_EQ(find_gui_patch_automator(&loose), nullptr);
  EXPECT_EQ(find_gui_patch_automator(nullptr), nullptr);
}

TEST(PatchAutomationDecorator, ItsEndDisconnectsTheControlsBoundThroughIt) {
  patchfake::PatchWorld world;
  auto* osc = world.addModule(u"Osc");
  auto* p =
      world.manager->GetOrCreateParameter(osc, patchfake::parameter_info(0, DT_FLOAT, u"F", u"3"));
  struct Disconnects final : GuiPinDelegateBase {
    int* count;
    bool onPinDisconnect() override { return ++*count, false; }
  };
  int disconnects = 0;
  GuiPinIn<float> pin;
  auto* d = new Disconnects;
  d->count = &disconnects;
  pin.addUpdateDelegate(d);
  {
    PatchAutomationDecorator_ui decorator(world.manager.get());
    guitest::Box control;
    decorator.AddChild(&control);
    GuiPatchAutomator* automator = find_gui_patch_automator(&control);
    ASSERT_NE(automator, nullptr);
    ASSERT_TRUE(automator->connectPin(p->getHandle(), FT_VALUE, DT_FLOAT, &pin, false));
    EXPECT_FLOAT_EQ(pin.getValue(), 3.0f);
    const float v = 4.0f;
    p->setField(FT_VALUE, &v, 4, 0, -1);
    EXPECT_FLOAT_EQ(pin.getValue(), 4.0f);
  }
  EXPECT_EQ(disconnects, 1);
  EXPECT_FALSE(pin.isAttached());
  const float v = 6.0f;
  p->setField(FT_VALUE, &v, 4, 0, -1);  // the manager no longer knows the automator
  EXPECT_EQ(pin.getValue(), 0.0f);
}

// ---- ParamMsgMap ----

class MappedSource : public generic_parameter {
 public:
  ~MappedSource() override { notifyDestroying(); }
  int32_t getMidiController() override { return controller; }
  int32_t getNrpn() override { return nrpn; }
  void setMidiController(int32_t c) override { controller = c; }
  void setNrpn(int32_t n) override { nrpn = n; }
  CString getUnitText() override { return {}; }
  bool followsPrograms() override { return false; }
  bool isModuleParameter() override { return true; }
  bool isWritable() override { return writable; }
  CString getValueText() override { return u"2.5"; }
  CString getDisplayText() override { return u"2.50 Hz"; }
  void setValueText(const CString&) override {}
  CString getName() override { return name; }
  void setName(const CString& n) override { name = n; }
  int32_t getDatatype() override { return DT_DOUBLE; }
  CString getEnumList() override { return {}; }
  CString getHint() override { return u"source hint"; }
  CString getExtraText() override { return {}; }
  bool isFilename() override { return false; }

  int32_t controller = 7;
  int32_t nrpn = 300;
  bool writable = false;
  CString name = u"Cutoff";
};

class Shown : public ParamWatcher {
 public:
  void onValueChanged() override { ++changes; }
  int changes = 0;
};

TEST(ParamMsgMapTest, EachKindShowsAndWritesItsField) {
  const struct {
    int32_t kind;
    int32_t datatype;
    const char16_t* value;
    const char16_t* hint;
    bool writable;
    bool controllerList;
    const char16_t* enumList;
  } cases[] = {
      {30, DT_STRING, u"Cutoff", u"Parameter Name", false, false, u""},
      {31, DT_STRING, u"2.50 Hz", u"source hint", false, false, u""},
      {32, DT_ENUM, u"7", u"Controller", true, true, u""},
      {33, DT_ENUM, u"300", u"Non Registered Parameter Number", true, false, u"range 0,16383"},
      {34, DT_STRING, u"", u"source hint", false, false, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    MappedSource source;
    ParamMsgMap map(&source, c.kind);
    EXPECT_EQ(map.getDatatype(), c.datatype);
    EXPECT_EQ(map.getValueText(), c.value);
    EXPECT_EQ(map.getHint(), c.hint);
    EXPECT_EQ(map.isWritable(), c.writable);
    if (c.controllerList)
      EXPECT_EQ(map.getEnumList().substr(0, 14), u"<none>=-1,0 - ");
    else
      EXPECT_EQ(map.getEnumList(), c.enumList);
    EXPECT_EQ(map.getName(), u"err");
    EXPECT_EQ(map.getNormalised(), 0.0f);
    EXPECT_TRUE(map.TestFlag(VO_OWNED));
    EXPECT_EQ(map.GetRect(), (ui::Rect{-1, -1, -1, -1}));
    if (c.kind != ParamMsgMap::kController) {
      EXPECT_EQ(map.getBoundObject(), nullptr);
    }
  }
  MappedSource source;
  source.writable = true;
  EXPECT_TRUE(ParamMsgMap(&source, 30).isWritable()) << "the name: the source's answer";
  ParamMsgMap(&source, 30).setValueText(u"Res");
  EXPECT_EQ(source.name, u"Res");
  ParamMsgMap(&source, 31).setValueText(u"9");
  ParamMsgMap(&source, 33).setValueText(u"16000x");
  EXPECT_EQ(source.nrpn, 16000);
  ParamMsgMap(&source, 32).setValueText(u"11");
  EXPECT_EQ(source.controller, 11);
}

TEST(ParamMsgMapTest, ControllerKindOffersTheControllerList) {
  MappedSource source;
  ParamMsgMap map(&source, ParamMsgMap::kController);
  EXPECT_EQ(map.getValueText(), u"7");
  EXPECT_EQ(map.getDisplayText(), u"7 - Volume");
  EXPECT_EQ(map.autoId().getValue(), 7);
  EXPECT_EQ(enum_list_entry_text(map.autoId().getMetaData().getEnumList(), 7), u"7 - Volume");
  EXPECT_EQ(map.style().getValue(), 4);
  FeatureInfo info;
  ASSERT_TRUE(map.getFeatureInfo(0, info));
  EXPECT_EQ(info.name, u"AUTO_ID");
  EXPECT_EQ(info.datatype, DT_ENUM);
  EXPECT_EQ(info.variable, &map.autoId());
  EXPECT_EQ(info.control, nullptr);
  EXPECT_FALSE(map.getFeatureInfo(1, info));
  EXPECT_EQ(map.findVariable(u"AUTO_ID"), &map.autoId());
  EXPECT_EQ(map.findVariable(u"auto_id"), nullptr) << "names match exactly";
  EXPECT_EQ(map.findControl(u"AUTO_ID"), nullptr);

  // A list control on "AUTO_ID" chooses a controller for the source.
  control_std<short, MetaData_enum> list;
  ASSERT_TRUE(list.attach(info.variable));
  list.setValue(11);
  EXPECT_EQ(source.controller, 11);
  // The source announces its controller changed: the map's watchers and the list follow.
  Shown watcher;
  watcher.watch(&map);
  watcher.changes = 0;
  source.controller = 64;
  source.notify(ParamMsgMap::kController);
  EXPECT_EQ(watcher.changes, 1);
  EXPECT_EQ(list.getValue(), 64);
  source.notify(ParamMsgMap::kNrpn);  // another field: not this map's
  EXPECT_EQ(watcher.changes, 1);
}

TEST(ParamMsgMapTest, SourceAndMapGoingAway) {
  Shown watcher;
  auto source = std::make_unique<MappedSource>();
  auto map = std::make_unique<ParamMsgMap>(source.get(), ParamMsgMap::kNrpn);
  watcher.watch(map.get());
  source.reset();
  EXPECT_EQ(map->source(), nullptr);
  EXPECT_EQ(map->getValueText(), u"");
  map->setValueText(u"5");  // nothing left to write
  EXPECT_EQ(watcher.watched(), map.get());
  map.reset();
  EXPECT_EQ(watcher.watched(), nullptr) << "its watchers heard DN_DESTROYING";
}

}  // namespace
