// The parameter dialogs: "Assign Controller" opened from a patch parameter's "Edit..." entry and
// assigning live while open (Cancel restoring), its system-exclusive text, "Patch Copy" over a
// project's patch memory, the about box, and each dialog answering Cancel (and saying so)
// without an editor to open over. Pictures of the dialogs are compared with goldens.

#include <gtest/gtest.h>

#include <cstring>

#include "core/container.h"
#include "core/plug_types.h"
#include "gui_modules/dlg_assign_controller.h"
#include "gui_modules/dlg_patch_mgr.h"
#include "gui_modules/dlg_vst_about.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter.h"
#include "platform/ui/edit_box.h"
#include "platform/ui/list_box.h"
#include "platform/user_message.h"
#include "tests/support/panel_test_bench.h"
#include "tests/support/patch_fakes.h"
#include "tests/support/project_builder.h"

namespace {

using patchfake::parameter_info;
using patchfake::PatchWorld;

// "P<n>" (appended: GCC 12 misreads "P" + a temporary string as an overlapping copy, -Wrestrict).
CString numbered(int32_t n) {
  std::string text = "P";
  text += std::to_string(n);
  return text::from_utf8(text);
}

// Copies the field's raw bytes into an integer. A field that is not four bytes long reads as 0, an
// id that no test here expects, so it shows up as a failed comparison.
int32_t automation_of(PatchParameter_base* p) {
  std::vector<uint8_t> b = p->getField(FT_AUTOMATION, 0, -1);
  int32_t id = 0;
  if (b.size() == 4) std::memcpy(&id, b.data(), 4);
  return id;
}

// The field holds UTF-16 text as bytes, two for each character: "F04310" takes 12 bytes, hence the
// halved size.
CString sysex_of(PatchParameter_base* p) {
  std::vector<uint8_t> b = p->getField(FT_AUTOMATION_SYSEX, 0, -1);
  return CString(reinterpret_cast<const char16_t*>(b.data()), b.size() / 2);
}

// The dialog of that class open on the bench's display, or null.
template <class T>
T* open_dialog(PanelTestBench& bench) {
  // Takes the first dialog of the class on this display. The tests also use the null answer to see
  // that a dialog has closed.
  for (ui::Dialog* d : ui::Dialog::openDialogs(bench.display()))
    if (auto* t = dynamic_cast<T*>(d)) return t;
  return nullptr;
}

// Sets up a module with one float parameter that starts on controller 7. The world is declared
// after the bench and so destroyed before it, which keeps the window that dialogOwner points to
// alive as long as the document.
class AssignControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    use_test_fonts();
    // The dialog needs a window to open over; with a null owner the edit entry is answered as
    // cancelled.
    world.document.dialogOwner = &bench.window();
    module = world.addModule(u"Osc");
    gain = world.manager->GetOrCreateParameter(module, parameter_info(0, DT_FLOAT, u"Gain"));
    setAutomation(0x02000007);  // controller 7
  }
  // Writes the id as four raw bytes, the same form automation_of() reads back. The top byte of an
  // id is its kind and the low bits are its number.
  void setAutomation(int32_t id) { gain->setField(FT_AUTOMATION, &id, 4, 0, -1); }
  // "Edit..." of the parameter's menu.
  dlg_assign_controller* edit() {
    // Writing 3 to the menu field is what choosing the entry does. The call returns while the
    // dialog is still open, so the test can go on working it; the result is null if none opened.
    const int32_t command = 3;
    gain->setField(FT_MENU_SELECTION, &command, 4, 0, -1);
    return open_dialog<dlg_assign_controller>(bench);
  }

  PanelTestBench bench{{0, 0, 480, 360}};
  PatchWorld world;
  objfake::FakeModule* module = nullptr;
  PatchParameter_base* gain = nullptr;
};

TEST_F(AssignControllerTest, OpensOnTheParametersControllerAndAssignsLiveUntilCancel) {
  dlg_assign_controller* d = edit();
  ASSERT_TRUE(d);
  using D = dlg_assign_controller;
  // The id 0x02000007 splits into kind 2, shown as row 1 of the types, and number 7, the selected
  // row among the controllers 0 to 127.
  EXPECT_EQ(d->listBox(D::kTypeList)->curSel(), 1);
  EXPECT_EQ(d->listBox(D::kTypeList)->itemText(1), u"CC");
  EXPECT_EQ(d->listBox(D::kControllerList)->curSel(), 7);
  EXPECT_EQ(d->listBox(D::kControllerList)->count(), 128);
  EXPECT_TRUE(d->itemShown(D::kControllerList));
  EXPECT_FALSE(d->itemShown(D::kNumber));
  EXPECT_FALSE(d->itemShown(D::kSpin));
  EXPECT_FALSE(d->itemShown(D::kSysex));
  EXPECT_FALSE(bench.window().isEnabled()) << "the dialog takes the panel's input";
  EXPECT_TRUE(bench.matchesGolden(bench.render(d->rect()), "gui_modules/assign_controller"));

  // The user clicks "NRPN" and types 300: assigned at once.
  ui::ListBox* types = d->listBox(D::kTypeList);
  bench.screen().click(*types, types->itemCentre(3));
  EXPECT_TRUE(d->itemShown(D::kNumber));
  EXPECT_FALSE(d->itemShown(D::kControllerList));
  // The click gives the number box the focus. End and three backspaces then empty it of up to
  // three characters, so that "300" replaces the old number instead of being added to it.
  bench.screen().click(*d->edit(D::kNumber), {5, 5});
  bench.key(ui::VK_END);
  for (int i = 0; i < 3; ++i) bench.key(ui::VK_BACK, u'\b');
  bench.type(u"300");
  // 300 is 0x12C, placed under kind 4. Nothing has been confirmed yet, so the parameter follows
  // the typing itself.
  EXPECT_EQ(automation_of(gain), 0x0400012C);
  // The up arrow of the number steps it, within 0 to 16383.
  bench.key(ui::VK_UP);
  EXPECT_EQ(automation_of(gain), 0x0400012D);

  // By now the parameter has been changed several times, so restoring it means going back to the
  // id the dialog opened with, not just one step.
  bench.key(ui::VK_ESCAPE, u'\x1b');
  EXPECT_EQ(automation_of(gain), 0x02000007) << "Cancel restores the former assignment";
  EXPECT_EQ(open_dialog<dlg_assign_controller>(bench), nullptr);
  EXPECT_TRUE(bench.window().isEnabled());
}

TEST_F(AssignControllerTest, TheRowsOfEachKindAndTheNumberTheyKeep) {
  // Row and kind are different counts: kind 0x14 is row 6, 0x1B is row 11 and 0x06 is row 12,
  // while -1 is row 0. The number comes from the low bits, so 0x02000040 gives 64. The three flags
  // say which input is visible, and some kinds need none.
  struct Case {
    int32_t id;
    int32_t row;
    int32_t number;
    bool list, numberShown, sysex;
  } cases[] = {
      {-1, 0, 0, false, false, false},
      {0x02000040, 1, 64, true, false, false},
      {0x03001234, 2, 0x1234, false, true, false},
      {0x05000000, 4, 0, false, false, true},
      {0x14000005, 6, 5, false, true, false},    // Poly Gate
      {0x1B000000, 11, 0, false, false, false},  // Voice ID
      {0x06000000, 12, 0, false, false, false},  // Bender
  };
  for (const Case& c : cases) {
    // The id must be in place before the dialog opens, since it is read then. OK at the end of
    // each round closes the dialog and has to write back the very same id.
    setAutomation(c.id);
    dlg_assign_controller* d = edit();
    ASSERT_TRUE(d);
    using D = dlg_assign_controller;
    EXPECT_EQ(d->TypeRow(), c.row) << std::hex << c.id;
    EXPECT_EQ(d->Number(), c.number) << std::hex << c.id;
    EXPECT_EQ(d->itemShown(D::kControllerList), c.list) << std::hex << c.id;
    EXPECT_EQ(d->itemShown(D::kNumber), c.numberShown) << std::hex << c.id;
    EXPECT_EQ(d->itemShown(D::kSysex), c.sysex) << std::hex << c.id;
    EXPECT_EQ(automation_of(gain), c.id) << "opening assigns nothing";
    d->clickButton(ui::IDOK);
    EXPECT_EQ(automation_of(gain), c.id);
  }
  // "<none>" chosen is no assignment.
  setAutomation(0x02000007);
  dlg_assign_controller* d = edit();
  // Row 0 stands for no assignment and gives -1, even though the dialog opened on controller 7.
  d->chooseItem(dlg_assign_controller::kTypeList, 0);
  d->clickButton(ui::IDOK);
  EXPECT_EQ(automation_of(gain), -1);
}

TEST_F(AssignControllerTest, ASystemExclusiveTextIsKeptInCapitalsWithoutBlanks) {
  dlg_assign_controller* d = edit();
  ASSERT_TRUE(d);
  d->chooseItem(dlg_assign_controller::kTypeList, 4);
  EXPECT_TRUE(d->itemShown(dlg_assign_controller::kSysex));
  // The text reaches the parameter while the dialog is still open: "f0 43 10" is stored as
  // "F04310", and the id has switched to kind 5 with number 0.
  d->typeInto(dlg_assign_controller::kSysex, u"f0 43 10");
  EXPECT_EQ(sysex_of(gain), u"F04310");
  EXPECT_EQ(automation_of(gain), 0x05000000);
  bench.key(ui::VK_RETURN, u'\r');
  EXPECT_EQ(open_dialog<dlg_assign_controller>(bench), nullptr);

  d = edit();
  ASSERT_TRUE(d);
  // For display the stored text is split into pairs with a blank after each, the last one
  // included. Those blanks belong to the box only and must not find their way into the stored
  // text.
  EXPECT_EQ(d->itemText(dlg_assign_controller::kSysex), u"F0 43 10 ");
  d->clickButton(ui::IDCANCEL);
  EXPECT_EQ(sysex_of(gain), u"F04310");
}

TEST_F(AssignControllerTest, WithoutAnEditorItAnswersCancelAndSaysSo) {
  // With no owner edit() finds no dialog, exactly one message names the one that could not open,
  // and the assignment stays on controller 7.
  world.document.dialogOwner = nullptr;
  user_message::Capture capture;
  EXPECT_EQ(edit(), nullptr);
  ASSERT_EQ(capture.texts().size(), 1u);
  EXPECT_NE(capture.texts()[0].find(u"Assign Controller"), CString::npos);
  EXPECT_EQ(automation_of(gain), 0x02000007);
}

TEST(AssignControllerText, TypedTextsAndIds) {
  using namespace assign_controller;
  EXPECT_EQ(sysex_from_typed(u"f0 7e  7f 09 01 f7"), u"F07E7F0901F7");
  EXPECT_EQ(sysex_from_typed(u"xyz g0"), u"xyzg0") << "only a to f become capitals";
  // A blank follows each complete pair, so the single digit left over at the end gets none.
  EXPECT_EQ(sysex_for_display(u"F0431"), u"F0 43 1");
  EXPECT_EQ(sysex_for_display(u""), u"");
  // The first argument is the kind, not the row. How much of the number survives depends on it:
  // for kind 2, 0x1FF is cut to 0xFF; for kind 4, 14 bits are kept and 0x12345 becomes 0x2345;
  // kind 6 has no number, so 99 is dropped.
  EXPECT_EQ(id_of(2, 0x1FF), 0x020000FF);
  EXPECT_EQ(id_of(4, 300), 0x0400012C);
  EXPECT_EQ(id_of(4, 0x12345), 0x04002345);
  EXPECT_EQ(id_of(6, 99), 0x06000000);
  EXPECT_EQ(id_of(-1, 5), -1);
  // 0x85 without its eighth bit is 5. The second argument is only the fallback for an id whose
  // kind has no row.
  EXPECT_EQ(number_of_id(0x17000085, 9), 5);  // aftertouch: the low 7 bits
  EXPECT_EQ(number_of_id(0x09000085, 9), 9);  // a kind no row has keeps the number
}

// ---- Patch Copy ----

std::vector<uint8_t> program_project() {
  // Ten programs named P0 to P9 with program 5 as the current one, and a slider parameter with ten
  // stored values beside them. Each name carries its own index, so a copied program can be told
  // from an untouched one.
  tw_test::ProjectBuilder b;
  b.header().programCount = 16;
  auto& c = b.container(u"Synth");
  CUG* slider = c.module(u"Slider", u"Level");
  std::vector<std::pair<int32_t, CString>> names;
  for (int32_t i = 0; i < 10; ++i) names.push_back({i, numbered(i)});
  c.programs(5, names);
  c.parameter(slider, 0, u"Level", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  return b.bytes();
}

// Opens the stored project and works on its host container. A failed check in SetUp() keeps the
// test body from running, so the tests can use synth without checking it again.
class PatchCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    use_test_fonts();
    doc.dialogOwner = &bench.window();
    synth = project.tree->hostContainer();
    ASSERT_TRUE(synth);
    ASSERT_EQ(synth->GetCurrentProgram(), 5);
  }
  CString name(int32_t program) { return synth->GetPatchManager()->GetProgramName(program); }

  PanelTestBench bench{{0, 0, 480, 360}};
  tw_test::TestDocument doc;
  // Loaded while the fixture is being constructed, and into doc, so doc has to stay declared
  // before it.
  tw_test::LoadedProject project{tw_test::load_project(program_project(), doc)};
  CContainer* synth = nullptr;
};

TEST_F(PatchCopyTest, CopiesTheCurrentProgramIntoTheRangeAroundIt) {
  synth->RunPatchCommand(1);
  dlg_patch_mgr* d = open_dialog<dlg_patch_mgr>(bench);
  ASSERT_TRUE(d);
  // The dialog counts from 1 and programs are indexed from 0. The current program 5 is therefore
  // shown as 6, and the proposed range is just the one after it, 7.
  EXPECT_EQ(d->itemText(dlg_patch_mgr::kFirst), u"7");
  EXPECT_EQ(d->itemText(dlg_patch_mgr::kLast), u"7");
  EXPECT_TRUE(bench.matchesGolden(bench.render(d->rect()), "gui_modules/patch_copy"));
  // 8 and 4 are the programs 7 and 3 by index. Put in order and with the current program 5 left
  // out, that makes two copies, to 3 to 4 and to 6 to 7.
  d->typeInto(dlg_patch_mgr::kFirst, u"8");
  d->typeInto(dlg_patch_mgr::kLast, u"4");  // either order
  bench.key(ui::VK_RETURN, u'\r');          // "Copy ->" is the default button
  EXPECT_EQ(open_dialog<dlg_patch_mgr>(bench), nullptr);
  // A copied program gets a new name: a prefix whose closing bracket is at position 7, then the
  // name of the source, P5.
  for (int32_t p : {3, 4, 6, 7})
    EXPECT_EQ(name(p).find(u") P5"), 7u) << p << ": " << text::to_utf8(name(p));
  // 2 and 8 lie just outside the range and 5 is the source, so all three must keep their names.
  for (int32_t p : {2, 5, 8}) EXPECT_EQ(name(p), numbered(p));
}

TEST_F(PatchCopyTest, AValueOutsideTheProgramsIsRefusedAndCopiesNothing) {
  user_message::Capture capture;
  synth->RunPatchCommand(1);
  dlg_patch_mgr* d = open_dialog<dlg_patch_mgr>(bench);
  ASSERT_TRUE(d);
  // Only the last field is spoiled; the first keeps its valid proposal. Each try costs one message
  // and leaves the same dialog open, so four tries give the four equal texts checked below.
  for (const char16_t* bad : {u"0", u"129", u"", u"x"}) {
    d->typeInto(dlg_patch_mgr::kLast, bad);
    d->clickButton(dlg_patch_mgr::kCopy);
    EXPECT_EQ(open_dialog<dlg_patch_mgr>(bench), d) << "the dialog stays open";
  }
  EXPECT_EQ(capture.texts(),
            std::vector<CString>(4, u"Please enter an integer between 1 and 128."));
  for (int32_t p = 0; p < 10; ++p) EXPECT_EQ(name(p), numbered(p));
  d->clickButton(ui::IDCANCEL);
  // The same capture goes on counting, so the message about the absent owner is the fifth.
  doc.dialogOwner = nullptr;
  synth->RunPatchCommand(1);
  EXPECT_EQ(capture.texts().size(), 5u) << "without an editor: Cancel, and a message";
}

TEST(PatchCopyRanges, TheCurrentProgramIsNeverOverwritten) {
  // The current program splits the range in two, shortens it at one end, or leaves nothing: 3 to 7
  // around 5 gives 3 to 4 and 6 to 7, 5 to 6 gives only 6, and 5 to 5 gives none. If it lies
  // outside, as 9 does for 0 to 3, the range stays whole.
  struct Case {
    int32_t current, first, last;
    std::vector<std::pair<int32_t, int32_t>> copies;
  } cases[] = {
      {5, 3, 7, {{3, 4}, {6, 7}}}, {5, 7, 3, {{3, 4}, {6, 7}}}, {5, 5, 5, {}},
      {5, 5, 6, {{6, 6}}},         {5, 4, 5, {{4, 4}}},         {0, 1, 127, {{1, 127}}},
      {9, 0, 3, {{0, 3}}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<int32_t, int32_t>> got;
    // The callback gets its target through the untyped pointer passed last, so the lambda captures
    // nothing and casts that pointer back to the vector.
    patch_copy::copy_ranges(
        c.current, c.first, c.last,
        [](void* g, int32_t f, int32_t l) {
          static_cast<std::vector<std::pair<int32_t, int32_t>>*>(g)->push_back({f, l});
        },
        &got);
    EXPECT_EQ(got, c.copies) << c.current << ": " << c.first << ".." << c.last;
  }
}

TEST(AboutBox, ShowsTheTextOverItsOwner) {
  use_test_fonts();
  PanelTestBench bench{{0, 0, 480, 400}};
  auto* d = new dlg_vst_about(bench.window(), u"Organ\r\nby somebody\r\n\r\nVersion 1.0");
  d->start(nullptr);
  // The box turns each carriage return and line feed pair into a single line feed, so the text
  // read back differs from the text passed in.
  EXPECT_EQ(d->itemText(dlg_vst_about::kText), u"Organ\nby somebody\n\nVersion 1.0");
  EXPECT_TRUE(bench.matchesGolden(bench.render(d->rect()), "gui_modules/about_box"));
  // The dialog should be gone after this click, so the check asks the display for its open dialogs
  // and no longer uses d.
  bench.screen().click(*d->item(ui::IDOK), {4, 4});
  EXPECT_TRUE(ui::Dialog::openDialogs(bench.display()).empty());
}

}  // namespace

// ---- The folder picker ----

#include <filesystem>

#include "gui_modules/browse_for_folder.h"
#include "platform/ui/file_chooser.h"
#include "tests/support/temp_folder.h"

namespace {

TEST(BrowseForFolder, StartsInTheFolderAndAnswersTheChosenOneWithABackslash) {
  use_test_fonts();
  PanelTestBench bench{{0, 0, 640, 480}};
  tw_test::TempFolder folder{"tw_folders"};
  std::filesystem::create_directories(folder.path() / "samples");
  std::vector<std::string> starts;
  // Plays the user while the picker is open: notes the folder it started in, moves to "samples"
  // and presses OK. It refers to local variables, so it has to be cleared before they go out of
  // scope.
  ui::Dialog::setTestHook([&](ui::Dialog& d) {
    auto* c = dynamic_cast<ui::FileChooser*>(&d);
    ASSERT_TRUE(c);
    EXPECT_EQ(d.dialogTemplate().caption, u"Sample folder");
    starts.push_back(c->folder());
    c->openFolder((folder.path() / "samples").string());
    c->clickButton(ui::IDOK);
  });
  std::vector<std::pair<bool, CString>> answers;
  // Shared by both calls, so the second answer is found at index 1 and a call that answered twice
  // would show in the size.
  auto keep = [&](bool chosen, const CString& f) { answers.push_back({chosen, f}); };
  browse_for_folder(&bench.window(), u"Sample folder", text::from_utf8(folder.path().string()),
                    keep);
  ui::Dialog::setTestHook(nullptr);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(starts, std::vector<std::string>{folder.path().string()});
  EXPECT_TRUE(answers[0].first);
  // The answer ends in a backslash although the path before it uses the platform's own separators.
  EXPECT_EQ(answers[0].second, text::from_utf8((folder.path() / "samples").string()) + u"\\");

  user_message::Capture messages;
  // Without an owner no picker opens: the callback still runs once, with false and the folder it
  // was given, and one message tells the user.
  browse_for_folder(nullptr, u"Sample folder", u"C:\\old", keep);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_FALSE(answers[1].first);
  EXPECT_EQ(answers[1].second, u"C:\\old") << "the folder keeps its text";
  EXPECT_EQ(messages.texts().size(), 1u);
}

}  // namespace
