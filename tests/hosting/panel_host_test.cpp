// The panel side of version-3 modules: the drawn GUI's picture, size, mouse input and capture,
// its pins and context menu, repaint requests and text styles; a GUI without a drawing; the
// placeholder of a missing library; a window GUI with no X11 window; a module grouped with its
// view; and a running patch whose module and GUI talk through both queues.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "core/gui_pin.h"
#include "core/special_modules.h"
#include "engine/message_stream.h"
#include "gui/context_menu.h"
#include "gui/group.h"
#include "gui/panel_lock.h"
#include "gui/panel_view.h"
#include "gui/skin.h"
#include "hosting/twm_gui_placeholder.h"
#include "hosting/ui_plugin3.h"
#include "hosting/ui_plugin3_hwnd.h"
#include "platform/ui/dc.h"
#include "platform/ui/menu.h"
#include "tests/hosting/sdk3_fixture.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/panel_test_bench.h"
#include "tests/support/project_builder.h"
#include "tests/support/test_audio_app.h"

using namespace sdk3test;

namespace {

// Searches depth first and tests an object before its children, so with nested matches the
// outermost one is returned. The result is null when nothing under o has the type, and o itself
// must not be null because its children are read after the failed cast.
template <class T>
T* find_object(CVisualOb* o) {
  if (auto* t = dynamic_cast<T*>(o)) return t;
  for (CVisualOb* c : o->Children())
    if (T* t = find_object<T>(c)) return t;
  return nullptr;
}

// A loose group that keeps every repaint request its children make.
class RepaintRecorder : public GroupLoose {
 public:
  // Records the rectangle before passing it on, so the base class still handles the request as
  // usual and a test can compare areas with what the child asked for.
  void InvalidateArea(const ui::Rect& r) override {
    areas.push_back(r);
    GroupLoose::InvalidateArea(r);
  }
  void OnDraw(ui::DeviceContext& dc) override {
    dc.fillSolidRect(GetLocalRect(), ui::rgb(255, 255, 255));
  }
  std::vector<ui::Rect> areas;
};

// One module of `xml` in "Synth" at a panel rectangle.
std::vector<uint8_t> one_module_project(CStringView xml, CStringView id, DocRect placed,
                                        uint32_t extraFlags = 0) {
  tw_test::ProjectBuilder b;
  Module_Info3& type = b.describeXml(kLibrary, xml);
  // The extra flags are ORed in, so those the description already set stay. With the default of 0
  // the type is left as described.
  type.SetFlags(type.GetFlags() | extraFlags);
  auto& synth = b.container(u"Synth");
  CUG* m = synth.module(id, u"Module");
  m->SetPlacement(kPanelView, placed);
  return b.bytes();
}

// Shared set-up for the panel tests. The report is one object for the whole process and its
// counters only add up, so it is cleared before each test; otherwise exact counts such as one
// initialise would depend on which tests ran earlier.
class Sdk3Panel : public ::testing::Test {
 protected:
  void SetUp() override {
    use_test_fonts();
    data_folder();
    reset_report();
  }
  Report& r() { return report(); }
};

// Loads a project and shows it on a test bench for as long as the object lives. Its destruction is
// what closes the editor, so tests that count closes put it in a scope of its own.
struct ShownProject {
  ShownProject(const std::vector<uint8_t>& bytes, ui::Rect size)
      : project(tw_test::load_project(bytes, doc)), bench(size) {
    view = bench.showProject(project);
  }
  // Looks only at the direct children of the host container, by the title "Module" that
  // one_module_project gives. Any other project yields null, and the callers use the result
  // unchecked.
  CUG* module() {
    for (CDocOb* d : project.tree->hostContainer()->Children())
      if (auto* m = dynamic_cast<CUG*>(d); m && m->GetTitle() == u"Module") return m;
    return nullptr;
  }
  // The order of these members matters. The document has to exist before the constructor loads the
  // project into it, and destruction runs backwards, so the bench and its panel objects go before
  // the project and document they show.
  tw_test::TestDocument doc;
  tw_test::LoadedProject project;
  PanelTestBench bench;
  CMyView* view = nullptr;
};

TEST_F(Sdk3Panel, TheDrawnGuiMeasuresArrangesAndPaintsItselfIntoThePanel) {
  ShownProject shown(one_module_project(kEchoXml, u"TW SDK3 Echo", {20, 20, 116, 60}),
                     {0, 0, 160, 100});
  auto* gui = find_object<ui_plugin3>(&shown.bench.root());
  ASSERT_NE(gui, nullptr);
  ASSERT_NE(gui->drawing(), nullptr);
  EXPECT_EQ(r().initializes, 1);
  EXPECT_EQ(r().drawingOpens, 1);
  {
    PanelScope scope;
    // With no limit on either side the GUI answers with the size it wants, 96 by 40. That equals
    // the placement, 116 - 20 by 60 - 20.
    EXPECT_EQ(gui->RecalcExtent(kUnlimitedExtent, kUnlimitedExtent), (ui::Size{96, 40}));
  }
  // The GUI was told where it is, in panel coordinates (top, bottom, left, right): where the
  // module was placed, not its place inside the module's own group.
  EXPECT_EQ(r().lastArrange[0], 20);
  EXPECT_EQ(r().lastArrange[1], 60);
  EXPECT_EQ(r().lastArrange[2], 20);
  EXPECT_EQ(r().lastArrange[3], 116);
  EXPECT_NE(gui->GetRect().topLeft(), (ui::Point{20, 20}));
  const ui::PixelBuffer picture = shown.bench.render();
  EXPECT_GT(r().paints, 0);
  EXPECT_TRUE(shown.bench.matchesGolden(picture, "hosting/sdk3_drawn_gui"));
  // The GUI asked the panel's skin for an unknown text style and got the default category.
  EXPECT_EQ(r().gui.fontResult, 0);
  EXPECT_TRUE(r().gui.fontHandle);
  SkinInfo* skin = gui->GetSkin();
  // Without a skin the expected style is a default-constructed one. The conditional yields a
  // temporary copy, which the const reference keeps alive to the end of the test.
  const SkinFontInfo& expected = skin ? *skin->GetFontInfo(u"no such style") : SkinFontInfo();
  EXPECT_EQ(r().gui.fontSize, expected.size);
  EXPECT_EQ(r().gui.fontColour, static_cast<int32_t>(expected.colour));
  EXPECT_EQ(r().gui.fontFlags, expected.flags);
  EXPECT_EQ(r().gui.fontAverageHeight, expected.GetAverageCharSize().cy);
  // What the GUI asked of its host at initialisation.
  EXPECT_EQ(r().gui.queryUiHost, 0);
  EXPECT_EQ(r().gui.queryGraphics, 0);
  // A drawn GUI is offered the drawing interface but refused the window one, and an unknown
  // interface is refused as well.
  EXPECT_EQ(r().gui.queryWindowGraphics, gmpi::MP_NOSUPPORT);
  EXPECT_EQ(r().gui.queryOther, gmpi::MP_NOSUPPORT);
  EXPECT_EQ(CString(r().gui.hostId), u"Tonweaver");
  EXPECT_EQ(r().gui.hostVersion, 116000);
  // The handle the GUI read from its host is its module's, which ties the panel object to the
  // right module in the patch.
  EXPECT_EQ(r().gui.handle, shown.module()->getHandle());
  EXPECT_EQ(r().gui.pinCount, 2);
  EXPECT_EQ(text::to_utf8(r().gui.resolved), data_folder() + "pictures/knob.png");
}

TEST_F(Sdk3Panel, EachEditorSessionTellsTheGuiItsPlaceAndOpensAndClosesItOnce) {
  // Both rectangles are 96 by 40, so only the position differs. An arrange that reported the size
  // or a fixed origin would fail on the second one.
  const DocRect places[] = {{20, 20, 116, 60}, {52, 36, 148, 76}};
  for (const DocRect& place : places) {
    SCOPED_TRACE(place.left);
    reset_report();
    const std::vector<uint8_t> bytes = one_module_project(kEchoXml, u"TW SDK3 Echo", place);
    // The report is cleared per place but not per session, so counts run on. In session 2 the
    // panel shows 2 opens and 1 close while the editor is up, and 2 closes once the scope has
    // ended.
    for (int32_t session = 1; session <= 2; ++session) {
      {
        ShownProject shown(bytes, {0, 0, 200, 120});
        ASSERT_NE(find_object<ui_plugin3>(&shown.bench.root()), nullptr);
        EXPECT_EQ(r().drawingOpens, session);
        EXPECT_EQ(r().drawingCloses, session - 1);
        EXPECT_EQ(r().lastArrange[0], place.top);
        EXPECT_EQ(r().lastArrange[1], place.bottom);
        EXPECT_EQ(r().lastArrange[2], place.left);
        EXPECT_EQ(r().lastArrange[3], place.right);
      }  // the editor closes
      EXPECT_EQ(r().drawingCloses, session);
    }
  }
}

TEST_F(Sdk3Panel, MouseInputReachesTheGuiWhichCapturesAndSetsItsPins) {
  ShownProject shown(one_module_project(kEchoXml, u"TW SDK3 Echo", {20, 20, 116, 60}),
                     {0, 0, 160, 100});
  auto* gui = find_object<ui_plugin3>(&shown.bench.root());
  ASSERT_NE(gui, nullptr);
  const ui::Rect at = gui->GetRectInWindow();
  shown.bench.press(at.left + 10, at.top + 10);
  EXPECT_EQ(r().mouseDowns, 1);
  EXPECT_EQ(r().captureWhileDown, 1);
  // The object is 96 wide, so 300 to the right of its left edge is well outside it. The move and
  // the release can reach the GUI only through the capture taken by the press.
  shown.bench.move(at.left + 300, at.top + 10);  // captured: still the GUI's
  EXPECT_GE(r().mouseMoves, 1);
  shown.bench.release(at.left + 300, at.top + 10);
  EXPECT_EQ(r().mouseUps, 1);
  EXPECT_EQ(CVisualOb::GetMouseCaptor(), nullptr);
  // The click set the GUI's text output pin.
  IGuiPin* text = gui->getGuiPin(1);
  ASSERT_NE(text, nullptr);
  void* data = nullptr;
  int32_t size = 0;
  // The size comes back in bytes and the text carries no promise of a terminator, so the string is
  // built from size / 2 characters: "clicked" is 14 bytes, 7 characters. The buffer belongs to the
  // caller, who frees it below.
  ASSERT_EQ(text->getValueRaw(&data, &size, 0), 0);
  EXPECT_EQ(CString(static_cast<const char16_t*>(data), static_cast<size_t>(size / 2)), u"clicked");
  std::free(data);
  // A value set on the GUI's input pin reaches the GUI, then is announced.
  const int32_t sets = r().pinSets;
  const float v = 0.75f;
  {
    PanelScope scope;
    ASSERT_EQ(gui->getGuiPin(0)->setValueRaw(&v, 4, 0), 0);
  }
  ASSERT_EQ(r().pinSets, sets + 1);
  EXPECT_EQ(r().pinSet[sets].id, 0);
  EXPECT_EQ(r().pinSet[sets].size, 4);
  EXPECT_EQ(std::memcmp(r().pinSet[sets].bytes, &v, 4), 0);
  EXPECT_GE(r().pinNotifies, 1);
  // The picture shows the click.
  EXPECT_TRUE(shown.bench.matchesGolden(shown.bench.render(), "hosting/sdk3_drawn_gui_clicked"));
}

TEST_F(Sdk3Panel, TheGuisMenuEntryComesBackWithItsIndex) {
  ShownProject shown(one_module_project(kEchoXml, u"TW SDK3 Echo", {20, 20, 116, 60}),
                     {0, 0, 160, 100});
  auto* gui = find_object<ui_plugin3>(&shown.bench.root());
  ASSERT_NE(gui, nullptr);
  const ui::Rect at = gui->GetRectInWindow();
  shown.bench.rightClick(at.left + 20, at.top + 20);
  EXPECT_EQ(r().menuPopulations, 1);
  EXPECT_EQ(r().menuAddResult, 0);
  std::vector<ui::Window*> menus = shown.bench.display().openMenus();
  ASSERT_FALSE(menus.empty());
  const auto& items = shown.bench.display().menuOf(menus.back())->items();
  // Stays -1 when the entry is missing, which the assertion below catches before the index is
  // used.
  int32_t index = -1;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].text == u"Echo Three") index = static_cast<int32_t>(i);
  ASSERT_GE(index, 0);
  // The bench chooses by position in the menu, while the GUI gets back the index it registered
  // with the entry, 3. The two numbers are independent, since the menu may hold other entries as
  // well.
  ASSERT_TRUE(shown.bench.chooseMenuItem(index));
  EXPECT_EQ(r().menuChosen, 3);
  // Outside the menu's making there is nothing to add to.
  PanelScope scope;
  // The call must be refused with a non-zero result, and the unchanged population count shows that
  // it didn't start building another menu either.
  EXPECT_NE(gui->addContextMenuItem(u"Later", 4), 0);
  EXPECT_EQ(r().menuPopulations, 1);
}

TEST_F(Sdk3Panel, ARepaintRequestWithoutARectangleCoversTheWholeObject) {
  auto info = describe(kLibrary, kEchoXml);
  PanelTestBench bench({0, 0, 200, 120});
  auto* holder = bench.add(new RepaintRecorder, {10, 10, 190, 110});
  CVisualOb* made = info->CreateGuiObject();
  ASSERT_NE(made, nullptr);
  auto* gui = bench.add(dynamic_cast<ui_plugin3*>(made), {30, 20, 126, 60}, holder);
  PanelScope scope;
  // Putting the object into the holder may itself have asked for repaints, so the list is emptied
  // to leave only the requests made below.
  holder->areas.clear();
  EXPECT_EQ(gui->invalidateRect(nullptr), 0);
  ASSERT_EQ(holder->areas.size(), 1u);
  // The recorded area is in the holder's coordinates: the object's own place there, not a
  // rectangle starting at 0, 0.
  EXPECT_EQ(holder->areas[0], (ui::Rect{30, 20, 126, 60}));
  const gmpi::MpRect part{5, 6, 15, 16};
  EXPECT_EQ(gui->invalidateRect(&part), 0);
  // A partial rectangle is relative to the object, so its origin of 30, 20 is added: 5, 6, 15, 16
  // becomes 35, 26, 45, 36.
  EXPECT_EQ(holder->areas.back(), (ui::Rect{35, 26, 45, 36}));
  // Screen points: the object's origin plus its place on the screen.
  gmpi::MpPoint p{1, 2};
  // The point is converted in place, so p holds screen coordinates afterwards.
  EXPECT_EQ(gui->mapPointToScreen(&p), 0);
  const ui::Point origin = gui->PanelToScreen(0, 0);
  EXPECT_EQ(p.x, origin.x + 1);
  EXPECT_EQ(p.y, origin.y + 2);
}

TEST_F(Sdk3Panel, AGuiWithoutADrawingStillTakesPinsAndMessages) {
  ShownProject shown(one_module_project(kBareXml, u"TW SDK3 Bare GUI", {20, 20, 60, 40}),
                     {0, 0, 100, 60});
  auto* gui = find_object<ui_plugin3>(&shown.bench.root());
  ASSERT_NE(gui, nullptr);
  EXPECT_EQ(gui->drawing(), nullptr);
  EXPECT_EQ(r().initializes, 1);
  {
    PanelScope scope;
    // With no drawing to ask, the object takes no room, even though 300 by 300 is on offer.
    EXPECT_EQ(gui->RecalcExtent(300, 300), (ui::Size{0, 0}));
    const float v = 0.5f;
    ASSERT_NE(gui->getGuiPin(0), nullptr);
    EXPECT_EQ(gui->getGuiPin(0)->setValueRaw(&v, 4, 0), 0);
  }
  EXPECT_GE(r().pinSets, 1);
  // An "sdk" message from the audio side reaches it through its module.
  const uint8_t payload[] = {9, 0, 0, 0, 2, 0, 0, 0, 'o', 'k'};
  // The payload is the message id, then the length of the data, each as four bytes with the lowest
  // first, then the data itself: id 9, length 2, "ok". The report holds only the two data bytes,
  // so the eight of the header must be stripped on the way.
  shown.module()->OnMessage(four_char_code("sdk"), payload);
  ASSERT_EQ(r().audioMessages, 1);
  EXPECT_EQ(r().audioMessage[0].id, 9);
  EXPECT_EQ(r().audioMessage[0].size, 2);
  EXPECT_EQ(std::memcmp(r().audioMessage[0].bytes, "ok", 2), 0);
  shown.bench.render();
  EXPECT_EQ(r().paints, 0);
}

TEST_F(Sdk3Panel, AMissingLibrarysModuleShowsThePlaceholder) {
  auto info = describe(u"", kEchoXml);  // no library file named
  // With both parts switched off, creating the GUI object must still succeed and give the
  // placeholder rather than a null pointer or a ui_plugin3.
  info->SetParts(false, false);
  CVisualOb* made = info->CreateGuiObject();
  auto* placeholder = dynamic_cast<twm_gui_placeholder*>(made);
  ASSERT_NE(placeholder, nullptr);
  PanelTestBench bench({0, 0, 60, 40});
  bench.add(placeholder, {10, 10, 30, 30});
  {
    PanelScope scope;
    // The placeholder has a fixed size: it asks for 20 by 20 even when only 5 is available in
    // height, and the same when there is no limit.
    EXPECT_EQ(placeholder->RecalcExtent(100, 5), (ui::Size{20, 20}));
    EXPECT_EQ(placeholder->RecalcExtent(kUnlimitedExtent, kUnlimitedExtent), (ui::Size{20, 20}));
  }
  const ui::PixelBuffer picture = bench.render();
  EXPECT_EQ(picture.pixel(11, 28) & 0xFFFFFF, 0x00AD00u);  // green below the text
  // "TWM" whole: its letters keep off the box's left and right columns.
  int32_t inked = 0;
  // The box covers 10 up to but not including 30, so 10 and 29 are its outer columns. The mask
  // drops the top byte and leaves the colour alone.
  for (int32_t y = 10; y < 30; ++y) {
    EXPECT_EQ(picture.pixel(10, y) & 0xFFFFFF, 0x00AD00u) << y;
    EXPECT_EQ(picture.pixel(29, y) & 0xFFFFFF, 0x00AD00u) << y;
    // Each pixel between the outer columns that isn't the background green adds one, so partly
    // covered edges of the letters count as ink too.
    for (int32_t x = 11; x < 29; ++x) inked += (picture.pixel(x, y) & 0xFFFFFF) != 0x00AD00u;
  }
  EXPECT_GT(inked, 20);
  {
    PanelScope scope;
    EXPECT_EQ(placeholder->GetHint(), u"TWM Missing");
  }
  EXPECT_TRUE(bench.matchesGolden(picture, "hosting/twm_missing"));
}

TEST_F(Sdk3Panel, AWindowGuiWithoutAnX11WindowIsInitialisedAndDrawsNothing) {
  auto info = describe(kLibrary, kWindowXml);
  CVisualOb* made = info->CreateGuiObject();
  auto* gui = dynamic_cast<ui_plugin3_hwnd*>(made);
  ASSERT_NE(gui, nullptr);
  ASSERT_NE(gui->window(), nullptr);
  PanelTestBench bench({0, 0, 160, 100});
  bench.add(gui, {20, 20, 120, 80});
  EXPECT_EQ(r().initializes, 1);
  // Initialising the GUI and opening its window are separate steps. Without an X11 parent the
  // first still happens and the second doesn't, so there is no child window either.
  EXPECT_EQ(r().windowOpens, 0);
  EXPECT_EQ(gui->childWindow(), 0u);
  {
    PanelScope scope;
    // The size is the GUI's own 100 by 60, not the 500 by 500 offered, so layout works without a
    // window.
    EXPECT_EQ(gui->RecalcExtent(500, 500), (ui::Size{100, 60}));
    // Zeroed first, so a positive size afterwards can only have been filled in by the call.
    gmpi::MpFontInfo font{};
    EXPECT_EQ(gui->getFontInfo(u"NORMAL", &font, nullptr), 0);
    EXPECT_GT(font.size, 0);
  }
  const ui::PixelBuffer picture = bench.render();
  EXPECT_NE(picture.pixel(50, 50) & 0xFFFFFF, 0x3366CCu);
}

TEST_F(Sdk3Panel, AModuleWithFlag4000SitsAboveItsViewInANewGroup) {
  ShownProject shown(one_module_project(echo_like_xml(u"TW SDK3 Echo Grouped"),
                                        u"TW SDK3 Echo Grouped", {20, 20, 116, 60}, 0x4000),
                     {0, 0, 200, 160});
  auto* gui = find_object<ui_plugin3>(&shown.bench.root());
  ASSERT_NE(gui, nullptr);
  // The flag puts a new group between the view and its former parent: the module's object takes
  // row 0 and the view row 1 of the same column, which makes them siblings.
  auto* group = dynamic_cast<CGroup*>(gui->GetParent());
  ASSERT_NE(group, nullptr);
  EXPECT_TRUE(group->TestFlag(VO_SIZE_FOLLOWS_CHILD));
  ASSERT_EQ(group->Cells().size(), 2u);
  EXPECT_EQ(group->Cells()[0].child, gui);
  EXPECT_EQ(group->Cells()[0].row, 0);
  EXPECT_EQ(group->Cells()[0].column, 0);
  EXPECT_EQ(group->Cells()[1].child, shown.view);
  EXPECT_EQ(group->Cells()[1].row, 1);
  EXPECT_EQ(group->Cells()[1].column, 0);
  EXPECT_EQ(shown.view->GetParent(), group);
  // Without the flag the object sits in the view.
  reset_report();
  ShownProject plain(one_module_project(kEchoXml, u"TW SDK3 Echo", {20, 20, 116, 60}),
                     {0, 0, 200, 160});
  auto* inView = find_object<ui_plugin3>(&plain.bench.root());
  ASSERT_NE(inView, nullptr);
  // Searching from the view alone finds the object, so here it is a descendant of the view and not
  // a sibling as above.
  EXPECT_EQ(find_object<ui_plugin3>(plain.view), inView);
}

TEST_F(Sdk3Panel, TheModuleAndItsGuiTalkThroughBothQueuesWhileThePatchPlays) {
  tw_test::ProjectBuilder b;
  b.describeXml(kLibrary, kEchoXml);
  auto& synth = b.container(u"Synth");
  CUG* keys = synth.module(u"Midi to CV", u"Keys");
  synth.set(keys, u"Polyphony", u"2");
  synth.input(keys, u"MIDI In");
  CUG* echo = synth.module(u"TW SDK3 Echo", u"Module");
  echo->SetPlacement(kPanelView, {20, 20, 116, 60});
  CUG* mix = synth.module(u"Voice Combiner", u"Mix");
  synth.connect(keys, u"Pitch", echo, u"Pitch");
  synth.connect(keys, u"Gate", echo, u"Gate");
  synth.connect(echo, u"Audio Out", mix, u"In");
  synth.output(mix, u"Out");
  tw_test::TestAudioApp app(b.bytes());
  PanelTestBench bench({0, 0, 160, 100});
  bench.showContainer(&app.root());
  auto* gui = find_object<ui_plugin3>(&bench.root());
  ASSERT_NE(gui, nullptr);
  app.resume();
  // A note-on for note 57, twelve semitones below 69 (440 Hz), hence the 220 Hz expected below.
  app.queueMidi(0, {0x90, 57, 100});
  std::vector<float> sound;
  // 128 blocks of 64 give 8192 samples. Only the last 4096 are measured, which keeps the start of
  // the note out of the estimate.
  for (int32_t i = 0; i < 128; ++i) {
    app.process(64);
    sound.insert(sound.end(), app.output(0).begin(), app.output(0).end());
  }
  EXPECT_NEAR(tw_test::estimate_frequency(tw_test::tail(sound, 4096), 44100.0), 220.0, 0.5);

  // A click sends the GUI's message (id 7, the click count) to the audio side...
  const ui::Rect at = gui->GetRectInWindow();
  bench.click(at.left + 10, at.top + 10);
  // The audio side takes up the message only while blocks are processed, so another 2048 samples
  // are run before the report is read.
  for (int32_t i = 0; i < 32; ++i) app.process(64);
  // More than one message may arrive for a single click, because the module plays per voice and
  // each instance records its own.
  ASSERT_GE(r().guiMessages, 1);
  EXPECT_EQ(r().guiMessage[0].id, 7);
  EXPECT_EQ(r().guiMessage[0].bytes[0], 1);
  // ...whose every module answers with id 8 through the queue to the panel.
  app.idle();
  // Replies are counted only after the idle call, which delivers them to the panel. There must be
  // one for each message received.
  ASSERT_EQ(r().audioMessages, r().guiMessages);
  for (int32_t i = 0; i < r().audioMessages; ++i) {
    EXPECT_EQ(r().audioMessage[i].id, 8);
    EXPECT_EQ(r().audioMessage[i].bytes[0], 1);
  }
  // While audio is stopped nothing is sent.
  app.stop();
  const int32_t before = r().guiMessages;
  bench.click(at.left + 10, at.top + 10);
  // The second press did reach the GUI, so the unchanged message count below comes from the
  // stopped audio and not from a lost click.
  EXPECT_EQ(r().mouseDowns, 2);
  EXPECT_EQ(r().guiMessages, before);
}

}  // namespace
