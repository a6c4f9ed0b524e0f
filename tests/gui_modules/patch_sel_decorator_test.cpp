// The program selector of "TW Patch Automator": its pins driven as a patch wires them (program
// steps on release within 0 to 127, patch commands run once, a copy only on a release), and on a
// project's panel, where a text entry on "Program Name" renames the current program.

#include <gtest/gtest.h>

#include "core/container.h"
#include "core/module_registry.h"
#include "gui/panel_lock.h"
#include "gui_modules/patch_sel_decorator.h"
#include "gui_modules/ui_text_entry3.h"
#include "patch/patch_manager.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/support/panel_test_bench.h"
#include "tests/support/project_builder.h"

namespace {

using P = CPatchSelDecorator;

// A wired source recording every value that reaches it, in order.
template <class T>
class Source : public GuiPinOut<T> {
 public:
  // Holds only what arrives through onValueSet; the starting value that wire() stores with
  // setValueQuiet does not show up here.
  std::vector<T> seen;
  // The value is recorded before the base class handles it, so a value set again during that
  // handling lands after it. This keeps orders such as {4, 0} true to what happened.
  void onValueSet() override {
    seen.push_back(this->getValue());
    GuiPinOut<T>::onValueSet();
  }
};

// The initial value goes in before the attach, so `seen` starts empty. The cast is unchecked: T
// must be the pin's own value type. A failed ASSERT_TRUE leaves only this helper, not the calling
// test.
template <class T>
void wire(P& d, int32_t pin, Source<T>& source, T initial = T{}) {
  source.setValueQuiet(initial);
  ASSERT_TRUE(static_cast<GuiPinIn<T>*>(d.getGuiPin(pin))->attach(&source));
}

// T must match the pin's value type here too, as the cast is unchecked. The reference is valid
// only as long as the decorator lives.
template <class T>
GuiPinOut<T>& out(P& d, int32_t pin) {
  return *static_cast<GuiPinOut<T>*>(d.getGuiPin(pin));
}

// The decorator with its host-side inputs wired to sources, as the panel binds them.
struct Wired {
  // Declared before the sources, so it is destroyed after them and its pins still exist while the
  // sources go away.
  P d;
  Source<int> program;
  Source<int> command;
  Source<bool> inc, dec, copy;
  Wired(int32_t startProgram) {
    wire(d, P::kProgramIn, program, startProgram);
    wire(d, P::kPatchCommandIn, command);
    wire(d, P::kIncrement, inc);
    wire(d, P::kDecrement, dec);
    wire(d, P::kCopyButton, copy);
  }
  // One full click. The release, not the press, makes the decorator act, so both values are
  // needed.
  void press(Source<bool>& b) {
    b.setValue(true);
    b.setValue(false);
  }
};

}  // namespace

TEST(ProgramSelector, StepsOnReleaseWithinTheProgramRange) {
  Wired w(126);
  w.inc.setValue(true);
  EXPECT_TRUE(w.program.seen.empty()) << "held: nothing selected yet";
  w.inc.setValue(false);
  EXPECT_EQ(w.program.seen, std::vector<int>{127});
  // At 127 a further step sends nothing at all, rather than 127 again, which is why `seen` keeps
  // its single entry.
  w.press(w.inc);
  EXPECT_EQ(w.program.getValue(), 127) << "127 is the last program";
  EXPECT_EQ(w.program.seen.size(), 1u);
  EXPECT_EQ(out<int>(w.d, P::kProgramOut).getValue(), 127) << "the output follows the host control";

  w.press(w.dec);
  EXPECT_EQ(w.program.getValue(), 126);
  // This set is itself recorded, so `seen` must be cleared before the check that a step down from
  // 0 sends nothing.
  w.program.setValue(0);
  w.program.seen.clear();
  w.press(w.dec);
  EXPECT_TRUE(w.program.seen.empty()) << "no program below 0";
}

TEST(ProgramSelector, CommandsRunOnceAndReturnToZero) {
  Wired w(0);
  Source<CString> list;
  wire(w.d, P::kPatchCommandListIn, list,
       CString(u"Copy Patch=1,Load Inst,Save Inst,Load Bank,Save Bank"));
  // The list counts on from "Copy Patch=1", which makes Load Bank 4. The dropdown's 4 reaches the
  // command pin, followed by the 0 that ends the command.
  out<int>(w.d, P::kFileDropdown).setValue(4);
  EXPECT_EQ(w.command.seen, (std::vector<int>{4, 0})) << "Load Bank, then back to 0";
  // A command value from the host side offers the command list on the output.
  w.command.setValue(2);
  EXPECT_EQ(out<CString>(w.d, P::kPatchCommandListOut).getValue(), list.getValue());
  EXPECT_EQ(out<CString>(w.d, P::kChannelItemList).getValue(),
            u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16");
}

TEST(ProgramSelector, CopyOnlyOnAReleaseInsideTheEditor) {
  PanelTestBench bench({0, 0, 100, 60});
  Wired w(0);
  // This decorator has its pins wired but was never added to the bench, so even a complete press
  // and release sends no command.
  w.press(w.copy);
  EXPECT_TRUE(w.command.seen.empty()) << "not on a panel yet";

  auto* d = new P;
  Source<int> command;
  Source<bool> copy;
  wire(*d, P::kPatchCommandIn, command);
  wire(*d, P::kCopyButton, copy);
  bench.add(d, {0, 0, 10, 10});
  // The pin already holds false from wire(), so neither call is a change from true to false, and
  // only such a change counts as a release.
  copy.setValue(false);
  copy.setValue(false);
  EXPECT_TRUE(command.seen.empty()) << "a false that repeats is no press";
  copy.setValue(true);
  EXPECT_TRUE(command.seen.empty());
  copy.setValue(false);
  EXPECT_EQ(command.seen, (std::vector<int>{1, 0})) << "Copy Patch once";
}

TEST(ProgramSelector, ChannelAndNamesFollowTheHostControlsBothWays) {
  Wired w(0);
  Source<int> channel;
  Source<CString> name, names;
  wire(w.d, P::kMidiChannelIn, channel, -1);
  wire(w.d, P::kProgramNameIn, name);
  wire(w.d, P::kProgramNamesListIn, names);
  channel.setValue(5);
  EXPECT_EQ(out<int>(w.d, P::kChannelOut).getValue(), 5);
  out<int>(w.d, P::kChannelOut).setValue(9);
  EXPECT_EQ(channel.getValue(), 9);
  name.setValue(u"Pad");
  EXPECT_EQ(out<CString>(w.d, P::kProgramNameOut).getValue(), u"Pad");
  out<CString>(w.d, P::kProgramNameOut).setValue(u"Lead");
  EXPECT_EQ(name.getValue(), u"Lead");
  names.setValue(u"Lead,Bass");
  EXPECT_EQ(out<CString>(w.d, P::kProgramNamesListOut).getValue(), u"Lead,Bass");
}

// The rename travels from the text entry through its connected pin to the selector, and from there
// to the container's patch manager. The test then checks both the manager and the selector's own
// name list.
TEST(ProgramSelector, ATextEntryOnProgramNameRenamesTheCurrentProgram) {
  use_test_fonts();
  tw_test::ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  // The first argument makes program 1 current, so the selector shows "Bass" and the rename must
  // land on program 1.
  synth.programs(1, {{0, u"Init"}, {1, u"Bass"}, {2, u"Pad"}});
  CUG* selector = synth.module(u"TW Patch Automator", u"Programs");
  CUG* entry = synth.module(u"TextEntry3", u"Name");
  synth.connect(selector, u"Program Name", entry, u"Text");
  entry->SetPlacement(kPanelView, {10, 10, 110, 30});
  tw_test::TestDocument doc;
  tw_test::LoadedProject project = tw_test::load_project(b.bytes(), doc);
  PanelTestBench bench({0, 0, 160, 80});
  CMyView* view = bench.showProject(project);
  ASSERT_NE(view, nullptr);

  P* d = nullptr;
  ui_text_entry3* text = nullptr;
  {
    // The panel lock is held only while the tree is walked; the block ends before the edit below.
    PanelScope scope;
    // A std::function is used so that the lambda can call itself by name. A later match would
    // replace an earlier one, which is harmless with one module of each kind.
    std::function<void(CVisualOb*)> walk = [&](CVisualOb* o) {
      if (auto* p = dynamic_cast<P*>(o)) d = p;
      if (auto* t = dynamic_cast<ui_text_entry3*>(o)) text = t;
      for (CVisualOb* c : o->Children()) walk(c);
    };
    walk(&bench.root());
  }
  ASSERT_NE(d, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(out<CString>(*d, P::kProgramNameOut).getValue(), u"Bass");

  text->getGuiPin(0)->setValueFromText(u"Deep Bass");
  IDocPatchManager* manager = project.tree->hostContainer()->GetPatchManager();
  auto* patches = dynamic_cast<CPatchManager*>(manager);
  ASSERT_NE(patches, nullptr);
  EXPECT_EQ(patches->GetProgramName(1), u"Deep Bass");
  const CString names = out<CString>(*d, P::kProgramNamesListOut).getValue();
  EXPECT_NE(names.find(u"Deep Bass"), CString::npos) << text::to_utf8(names);
}
