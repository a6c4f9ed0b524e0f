// The document and drawn panel of version-2 modules: the GUI part made at set-up and what the
// host answers it, pins it adds at run time, the drawn panel (picture, mouse input with the panel
// record, capture), when there is no panel, and "sdk" messages between the GUI and the audio
// part of a running patch.

#include <gtest/gtest.h>

#include <cstring>

#include "core/plug.h"
#include "core/value_binding.h"
#include "gui/group.h"
#include "gui/owner_drawn.h"
#include "gui/panel_lock.h"
#include "hosting/cplugin2.h"
#include "hosting/module_info_plugin.h"
#include "hosting/ug_plugin2.h"
#include "platform/user_message.h"
#include "tests/hosting/sdk2_fixture.h"
#include "tests/hosting/sdk3_fixture.h"
#include "tests/support/panel_test_bench.h"
#include "tests/support/project_builder.h"
#include "tests/support/test_audio_app.h"

using namespace sdk2test;

namespace {

template <class T>
T* find_object(CVisualOb* o) {
  if (auto* t = dynamic_cast<T*>(o)) return t;
  for (CVisualOb* c : o->Children())
    if (T* t = find_object<T>(c)) return t;
  return nullptr;
}

std::vector<uint8_t> one_module_project(CStringView id) {
  registered();
  tw_test::ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  CUG* m = synth.module(id, u"Module");
  m->SetPlacement(kPanelView, {20, 20, 116, 68});
  return b.bytes();
}

struct ShownProject {
  ShownProject(const std::vector<uint8_t>& bytes, ui::Rect size)
      : project(tw_test::load_project(bytes, doc)), bench(size) {
    view = bench.showProject(project);
  }
  CPlugin2* module() {
    for (CDocOb* d : project.tree->hostContainer()->Children())
      if (auto* m = dynamic_cast<CPlugin2*>(d); m && m->GetTitle() == u"Module") return m;
    return nullptr;
  }
  tw_test::TestDocument doc;
  tw_test::LoadedProject project;
  PanelTestBench bench;
  CMyView* view = nullptr;
};

class Sdk2Panel : public ::testing::Test {
 protected:
  void SetUp() override {
    use_test_fonts();
    registered();
    std::memset(static_cast<void*>(&r()), 0, sizeof(Report));
  }
  Report& r() { return report_of("tw_sdk2_test"); }
};

TEST_F(Sdk2Panel, TheGuiPartIsMadeAtSetUpAndAsksTheHost) {
  const std::vector<uint8_t> bytes = one_module_project(u"TW V2 Gain");
  const int32_t opens = r().guiOpens;  // the builder's module made its GUI too
  ShownProject shown(bytes, {0, 0, 160, 100});
  CPlugin2* m = shown.module();
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->guiDescriptor(), nullptr);
  EXPECT_EQ(r().guiOpens, opens + 1);
  EXPECT_EQ(m->panelWidth(), 96);
  EXPECT_EQ(m->panelHeight(), 48);
  const intptr_t* a = r().guiAnswers;
  EXPECT_EQ(a[sdk2::kGuiHostHandle], m->getHandle());
  EXPECT_EQ(a[sdk2::kGuiHostConstant], 2);
  EXPECT_EQ(a[sdk2::kGuiHostPinConnected], 0);
  // A pin position outside the list answers 1 and writes nothing.
  EXPECT_EQ(a[sdk2::kGuiHostGetNumber], 1);
  EXPECT_EQ(r().listBeforeCall[0], 0x5a5a5a5a);
  EXPECT_EQ(r().gainRead, 1.0f);
  // Length 0 asks for the list's length with its terminator.
  IPlug* gain = m->GetPlug(2);
  ASSERT_NE(gain, nullptr);
  EXPECT_EQ(a[sdk2::kGuiHostGetList], static_cast<intptr_t>(gain->getEnumList().size()) + 1);
  EXPECT_EQ(CString(r().list), gain->getEnumList());
  EXPECT_EQ(text::to_utf8(r().libraryPath), library_path("tw_sdk2_test"));
  // Panel objects the module makes up are not ours.
  EXPECT_EQ(a[sdk2::kGuiHostHasCapture], 0);
  EXPECT_EQ(a[sdk2::kGuiHostParent], 0);
  EXPECT_EQ(a[sdk2::kGuiHostWindowHandle], 0);
  // Pins added at run time: direction 1 an input, 0 an output, 3 an output with the mark.
  // (made when the project was built, and loaded with it).
  ASSERT_EQ(m->GetPlugCount(), 11);
  EXPECT_EQ(r().pinsAfterAdding, 11);
  struct Added {
    const char16_t* name;
    int32_t direction;
    bool marked;
  };
  const Added added[] = {
      {u"Added In", DR_IN, false}, {u"Added Out", DR_OUT, false}, {u"Added Locked", DR_OUT, true}};
  for (int32_t i = 0; i < 3; ++i) {
    IPlug* p = m->GetPlug(8 + i);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getName(), added[i].name);
    EXPECT_EQ(p->getDirection(), added[i].direction);
    EXPECT_EQ(p->getDatatype(), DT_FLOAT);
    EXPECT_EQ(p->isMinimised(), added[i].marked);
  }
  // The host's answers to out-of-range calls.
  struct Case {
    int32_t opcode;
    intptr_t index, value;
    void* pointer;
    intptr_t expected;
  };
  char buffer[8] = "keep";
  const Case cases[] = {
      {sdk2::kGuiHostGetNumber, 999, 0, buffer, 1},
      {sdk2::kGuiHostGetText, 999, 0, nullptr, 0},
      {sdk2::kGuiHostSetText, -3, 0, buffer, 0},
      {sdk2::kGuiHostGetList, 999, 0, nullptr, 0},
      {sdk2::kGuiHostSendToAudio, 1 << 30, 1, buffer, 0},
      {sdk2::kGuiHostSendToAudio, -1, 1, buffer, 0},
      {sdk2::kGuiHostRemovePin, 999, 0, nullptr, 0},
      {sdk2::kGuiHostMapPoint, 1, 77, buffer, 0},
      {sdk2::kGuiHostInvalidate, 12345, 0, buffer, 0},
      {sdk2::kGuiHostCapture, 0, 0, nullptr, 0},
      {sdk2::kGuiHostConstant, 0, 0, nullptr, 2},
      {999, 0, 0, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opcode);
    EXPECT_EQ(m->Sdk2GuiHostCallback(c.opcode, c.index, c.value, c.pointer, 0.0f), c.expected);
  }
  EXPECT_STREQ(buffer, "keep");
  EXPECT_EQ(m->GetPlugCount(), 11);
}

TEST_F(Sdk2Panel, TheDrawnPanelPaintsAndTakesTheMouse) {
  ShownProject shown(one_module_project(u"TW V2 Gain"), {0, 0, 160, 100});
  auto* panel = find_object<CMyOwnerDrawn2>(&shown.bench.root());
  ASSERT_NE(panel, nullptr);
  const ui::PixelBuffer picture = shown.bench.render();
  EXPECT_GT(r().paints, 0);
  EXPECT_TRUE(shown.bench.matchesGolden(picture, "hosting/sdk2_drawn_panel"));
  const ui::Rect at = panel->GetRectInWindow();
  shown.bench.press(at.left + 10, at.top + 12);
  EXPECT_EQ(r().mouse[0], 1);
  EXPECT_EQ(r().mouseX, 10);
  EXPECT_EQ(r().mouseY, 12);
  EXPECT_EQ(r().panelWidth, at.width());
  EXPECT_EQ(r().panelHeight, at.height());
  EXPECT_EQ(r().captureWhileDown, 1);
  shown.bench.move(at.left + 20, at.top + 15);
  EXPECT_GE(r().mouse[2], 1);
  shown.bench.release(at.left + 20, at.top + 15);
  EXPECT_EQ(r().mouse[1], 1);
  EXPECT_EQ(CVisualOb::GetMouseCaptor(), nullptr);
  EXPECT_TRUE(shown.bench.matchesGolden(shown.bench.render(), "hosting/sdk2_drawn_panel_clicked"));
}

TEST_F(Sdk2Panel, WithoutAPanelSizeThereIsNoDrawnPanel) {
  r().guiNoPanel = true;
  ShownProject shown(one_module_project(u"TW V2 Gain"), {0, 0, 160, 100});
  ASSERT_NE(shown.module(), nullptr);
  EXPECT_EQ(shown.module()->panelWidth(), 0);
  EXPECT_EQ(find_object<CMyOwnerDrawn2>(&shown.bench.root()), nullptr);
}

// Option bit 1: the drawn panel only in the panel view.
TEST_F(Sdk2Panel, OptionTwoDrawsOnlyInThePanelView) {
  for (int32_t options : {0, 2}) {
    SCOPED_TRACE(options);
    std::memset(static_cast<void*>(&r()), 0, sizeof(Report));
    r().guiOptions = options;
    ShownProject shown(one_module_project(u"TW V2 Gain"), {0, 0, 160, 100});
    CPlugin2* m = shown.module();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->guiOptions(), options);
    // The panel view has it either way.
    EXPECT_NE(find_object<CMyOwnerDrawn2>(&shown.bench.root()), nullptr);
    // Another view (a group outside any panel view) only without the option.
    auto other = std::make_unique<GroupLoose>();
    ASSERT_NE(other->GetViewType(), kPanelView);
    PanelScope scope;
    m->CreatePanelControls(other.get(), nullptr);
    EXPECT_EQ(other->Children().size(), options == 2 ? 0u : 1u);
  }
}

TEST_F(Sdk2Panel, ConnectionsAndPinValuesReachTheGui) {
  registered();
  tw_test::ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  CUG* a = synth.module(u"TW V2 Gain", u"A");
  CUG* bb = synth.module(u"TW V2 Gain", u"B");
  const int32_t connected = r().connected;
  synth.connect(a, u"Out", bb, u"In");
  EXPECT_EQ(r().connected, connected + 2);  // each module hears of its own end
  // A value set through the GUI's own call on its run-time output: the GUI hears which pin.
  auto* m = dynamic_cast<CPlugin2*>(a);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->GetPlugCount(), 11);
  const int32_t changes = r().pinChanges;
  m->Sdk2GuiHostCallback(sdk2::kGuiHostSetNumber, 9, 0, nullptr, 0.5f);
  ASSERT_EQ(r().pinChanges, changes + 1);
  EXPECT_EQ(r().pinChanged[changes], 9);
  float read = 0.0f;
  EXPECT_EQ(m->Sdk2GuiHostCallback(sdk2::kGuiHostGetNumber, 9, 0, &read, 0.0f), 0);
  EXPECT_EQ(read, 0.5f);
  const char* text = reinterpret_cast<const char*>(
      m->Sdk2GuiHostCallback(sdk2::kGuiHostGetText, 9, 0, nullptr, 0.0f));
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "0.50");  // the system's float text
}

// Host opcode 16: the list of a list choice (an output's own, or the one an input's control
// shows: the connected output's) and the file extension of a text output.
TEST_F(Sdk2Panel, ThePinListCallSetsListsAndFileExtensions) {
  registered();
  tw_test::ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  auto* a = dynamic_cast<CPlugin2*>(synth.module(u"TW V2 Gain", u"A"));
  auto* bb = dynamic_cast<CPlugin2*>(synth.module(u"TW V2 Gain", u"B"));
  ASSERT_TRUE(a && bb);
  char choiceOut[] = "Choice Out", path[] = "Path", choiceIn[] = "Choice In";
  a->Sdk2GuiHostCallback(sdk2::kGuiHostAddPin, DT_ENUM, 0, choiceOut, 0.0f);  // position 11
  a->Sdk2GuiHostCallback(sdk2::kGuiHostAddPin, DT_STRING, 0, path, 0.0f);     // 12
  bb->Sdk2GuiHostCallback(sdk2::kGuiHostAddPin, DT_ENUM, 1, choiceIn, 0.0f);  // 11
  synth.connect(a, u"Choice Out", bb, u"Choice In");
  ShownProject shown(b.bytes(), {0, 0, 300, 120});
  CPlugin2* ma = nullptr;
  CPlugin2* mb = nullptr;
  for (CDocOb* d : shown.project.tree->hostContainer()->Children()) {
    auto* m = dynamic_cast<CPlugin2*>(d);
    if (m && m->GetTitle() == u"A") ma = m;
    if (m && m->GetTitle() == u"B") mb = m;
  }
  ASSERT_TRUE(ma && mb);
  ASSERT_EQ(ma->GetPlugCount(), 13);
  ASSERT_EQ(mb->GetPlugCount(), 12);
  auto list_of = [](CPlugin2* m, intptr_t pin) {
    char16_t buffer[64] = {};
    m->Sdk2GuiHostCallback(sdk2::kGuiHostGetList, pin, 64, buffer, 0.0f);
    return CString(buffer);
  };
  auto set_list = [](CPlugin2* m, intptr_t pin, const char* text) {
    return m->Sdk2GuiHostCallback(sdk2::kGuiHostSetList, pin, 0, const_cast<char*>(text), 0.0f);
  };
  // The output's own list; the input reads it through the connection.
  EXPECT_EQ(set_list(ma, 11, "Low=0,High=1"), 0);
  EXPECT_EQ(list_of(ma, 11), u"Low=0,High=1");
  EXPECT_EQ(list_of(mb, 11), u"Low=0,High=1");
  // The input sets the list its control shows: the connected output's.
  EXPECT_EQ(set_list(mb, 11, "One,Two,Three"), 0);
  EXPECT_EQ(list_of(ma, 11), u"One,Two,Three");
  // A text output's file extension.
  EXPECT_EQ(set_list(ma, 12, "wav"), 0);
  auto* text =
      dynamic_cast<variable_base<CString, MetaData_filename>*>(ma->GetPlug(12)->getGuiVariable());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->getMetaData().getFileExtension(), u"wav");
  // Positions outside the list, a missing text and an audio pin change nothing.
  EXPECT_EQ(set_list(ma, 99, "x"), 0);
  EXPECT_EQ(set_list(ma, -1, "x"), 0);
  EXPECT_EQ(ma->Sdk2GuiHostCallback(sdk2::kGuiHostSetList, 11, 0, nullptr, 0.0f), 0);
  EXPECT_EQ(set_list(ma, 2, "x"), 0);
  EXPECT_EQ(list_of(ma, 11), u"One,Two,Three");
  EXPECT_EQ(ma->GetPlug(2)->getEnumList(), u"0,10");
}

TEST_F(Sdk2Panel, GuiAndAudioPartsTalkThroughBothQueues) {
  tw_test::TestAudioApp app(one_module_project(u"TW V2 Gain"), 48000.0, 64);
  app.resume();
  auto* m = dynamic_cast<CPlugin2*>(app.module(u"Module"));
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->guiDescriptor(), nullptr);
  const char bytes[] = "abc";
  EXPECT_EQ(
      m->Sdk2GuiHostCallback(sdk2::kGuiHostSendToAudio, 3, 41, const_cast<char*>(bytes), 0.0f), 0);
  app.process(64);
  ASSERT_EQ(r().guiMessages, 1);
  EXPECT_EQ(r().guiMessage[0].id, 41);
  EXPECT_EQ(r().guiMessage[0].size, 3);
  EXPECT_EQ(std::memcmp(r().guiMessage[0].bytes, "abc", 3), 0);
  // The audio part answered through the audio-to-GUI queue; it arrives in idle time.
  app.idle();
  ASSERT_EQ(r().audioMessages, 1);
  EXPECT_EQ(r().audioMessage[0].id, 42);
  EXPECT_EQ(r().audioMessage[0].size, 3);
  EXPECT_EQ(std::memcmp(r().audioMessage[0].bytes, "abc", 3), 0);
}

}  // namespace
