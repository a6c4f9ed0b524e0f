// Module libraries that misbehave: a file that is not a library, entries missing, null or of the
// wrong kind, factories that fail or throw, objects whose operations throw, and objects that
// call the host with unknown pins, sizes larger than their data, unknown interface ids and null
// pointers. Each is refused with its message, nothing crashes, and the module stays in the patch
// without the object that could not be made.

#include <gtest/gtest.h>

#include <fstream>

#include "engine/message_stream.h"
#include "engine/tw_audio_master.h"
#include "engine/ug_base.h"
#include "gui/panel_lock.h"
#include "hosting/ug_plugin3.h"
#include "hosting/ui_plugin3.h"
#include "platform/user_message.h"
#include "tests/hosting/sdk3_fixture.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/panel_test_bench.h"
#include "tests/support/project_builder.h"
#include "tests/support/test_audio_app.h"

using namespace sdk3test;

namespace {

std::string u8(CStringView s) { return text::to_utf8(s); }

bool starts_with(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }
bool ends_with(const std::string& s, const std::string& e) {
  return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
}

class Sdk3Hostile : public ::testing::Test {
 protected:
  void SetUp() override {
    data_folder();
    reset_report();
  }
};

TEST_F(Sdk3Hostile, ALibraryThatCannotBeHadIsShownAndGivesNoObjects) {
  const std::string& folder = data_folder();
  {
    std::ofstream text(folder + "tw_sdk3_not_a_library.twm");
    text << "this is text, not a shared object\n";
  }
  struct Case {
    const char16_t* library;
    const char* why;  // in the message's first part; null: any (the system's own text)
  } cases[] = {
      {u"tw_sdk3_not_a_library", nullptr},
      {u"tw_sdk3_absent", nullptr},
      {u"tw_sdk3_no_export", "MP_GetFactory"},
      {u"tw_sdk3_null_factory", "MP_GetFactory gave no factory"},
      {u"tw_sdk3_throwing_entry", "MP_GetFactory gave no factory"},
      {u"tw_sdk3_not_a_factory", "MP_GetFactory gave no module factory"},
  };
  for (const Case& c : cases) {
    user_message::Capture capture;
    auto info = describe(c.library, kEchoXml);
    // Two modules of the type, each with its panel object: the user reads why once.
    for (int module = 0; module < 2; ++module) {
      EXPECT_EQ(info->CreateDspUnit(), nullptr) << u8(c.library);
      CVisualOb* gui = info->CreateGuiObject();
      EXPECT_EQ(gui, nullptr) << u8(c.library);
    }
    const std::vector<CString> texts = capture.texts();
    ASSERT_EQ(texts.size(), 1u) << u8(c.library);
    const std::string message = u8(texts[0]);
    const std::string path = folder + u8(c.library) + ".twm";
    EXPECT_TRUE(starts_with(message, "Can't load TW Plugin(")) << message;
    EXPECT_TRUE(ends_with(message, "). (" + path + ").")) << message;
    if (c.why) {
      EXPECT_NE(message.find(c.why), std::string::npos) << message;
    }
    // The system's own text comes first (it names the file too), the path last.
    if (!c.why) {
      EXPECT_LT(message.find(path), message.rfind("(" + path)) << message;
    }
  }
}

// As for the older interface versions, the user reads once per type what its factory did not
// make, however many modules of the type (and voices of each) ask for an object.
TEST_F(Sdk3Hostile, FactoriesThatMakeNoUsableObjectAreShownOncePerType) {
  for (const char16_t* id : {u"TW SDK3 Failing", u"TW SDK3 Unknown", u"TW SDK3 Throwing Factory"}) {
    user_message::Capture capture;
    auto info = describe(kLibrary, echo_like_xml(id));
    for (int module = 0; module < 3; ++module) {
      EXPECT_EQ(info->CreateDspUnit(), nullptr) << u8(id);
      EXPECT_EQ(info->CreateGuiObject(), nullptr) << u8(id);
    }
    EXPECT_EQ(capture.texts(),
              (std::vector<CString>{u"Fail to instansiate module audio class (" + CString(id) +
                                        u"). check RegisterPlugin() matches XML file module id",
                                    u"Fail to instansiate module GUI class. check "
                                    u"RegisterPlugin() matches XML file module id"}))
        << u8(id);
  }
  EXPECT_EQ(report().guiInstances, 0);
}

std::vector<uint8_t> single_module_project(CStringView id) {
  tw_test::ProjectBuilder b;
  b.describeXml(kLibrary, echo_like_xml(id));
  auto& synth = b.container(u"Synth");
  CUG* m = synth.module(id, u"Module");
  m->SetPlacement(kPanelView, {10, 10, 100, 50});
  synth.output(m, u"Audio Out");
  return b.bytes();
}

TEST_F(Sdk3Hostile, AModuleThatThrowsIsSilencedAndTheUserHearsOfItLater) {
  user_message::Capture capture;
  tw_test::TestAudioApp app(single_module_project(u"TW SDK3 Throwing"));
  app.resume();
  auto* unit = dynamic_cast<ug_plugin3*>(app.twin(u"Module"));
  ASSERT_NE(unit, nullptr);
  std::vector<float> out;
  for (int32_t i = 0; i < 8; ++i) {
    app.process(64);
    out.insert(out.end(), app.output(0).begin(), app.output(0).end());
  }
  EXPECT_TRUE(unit->failed());
  EXPECT_EQ(report().processCalls, 1) << "not called again";
  EXPECT_EQ(tw_test::peak(out), 0.0) << "what it wrote before throwing is not heard";
  EXPECT_TRUE(capture.texts().empty()) << "nothing is shown from the audio thread";
  app.idle();
  ASSERT_EQ(capture.texts().size(), 1u);
  EXPECT_EQ(u8(capture.texts()[0]),
            "SDK3 Module 'TW SDK3 Throwing' failed in process and is not run any more.");
  // A message for it from the panel is dropped, not thrown at.
  CUG* module = app.module(u"Module");
  const uint8_t payload[] = {1, 0, 0, 0, 0, 0, 0, 0};
  module->GetDocument()->GetDspMessageSink()->sendToDsp(module->getHandle(), msg_id::sdk, payload,
                                                        8);
  app.run(1024);

  // Its GUI throws from every operation: the panel opens, paints and takes input all the same.
  PanelTestBench bench({0, 0, 160, 100});
  bench.showContainer(&app.root());
  auto* gui = [&]() -> ui_plugin3* {
    std::vector<CVisualOb*> todo{&bench.root()};
    while (!todo.empty()) {
      CVisualOb* o = todo.back();
      todo.pop_back();
      if (auto* g = dynamic_cast<ui_plugin3*>(o)) return g;
      for (CVisualOb* c : o->Children()) todo.push_back(c);
    }
    return nullptr;
  }();
  ASSERT_NE(gui, nullptr);
  bench.render();
  const ui::Rect at = gui->GetRectInWindow();
  bench.click(at.left + 2, at.top + 2);
  bench.rightClick(at.left + 2, at.top + 2);
  PanelScope scope;
  EXPECT_EQ(gui->RecalcExtent(100, 100), (ui::Size{0, 0}));
}

TEST_F(Sdk3Hostile, HostileCallsAreRefusedAndAnUnknownPinIsReported) {
  user_message::Capture capture;
  tw_test::TestAudioApp app(single_module_project(u"TW SDK3 Hostile"));
  app.resume();
  app.run(256);
  const HostileResults& h = report().hostile;
  ASSERT_TRUE(h.audioRan);
  EXPECT_EQ(h.audioUnknownPin, gmpi::MP_FAIL);
  EXPECT_EQ(h.audioNegativeSize, gmpi::MP_FAIL);
  EXPECT_EQ(h.audioHugeText, gmpi::MP_FAIL);
  EXPECT_EQ(h.audioFloatLongBlock, gmpi::MP_OK);  // only the float's four bytes are read
  EXPECT_EQ(h.audioStreamingOnValuePin, gmpi::MP_FAIL);
  EXPECT_EQ(h.audioHugeMessage, gmpi::MP_FAIL);
  EXPECT_EQ(h.audioSharedNegative, gmpi::MP_FAIL);
  EXPECT_EQ(h.audioSharedHuge, gmpi::MP_FAIL);
  EXPECT_EQ(h.audioQueryOther, gmpi::MP_NOSUPPORT);
  EXPECT_EQ(h.audioNullOut, gmpi::MP_FAIL);
  EXPECT_TRUE(capture.texts().empty());
  app.idle();
  // The first mismatch only, once.
  EXPECT_EQ(capture.texts(),
            (std::vector<CString>{u"SDK3 Module 'TW SDK3 Hostile'. pin 77 : XML file "
                                  u"don't match InitPin()"}));

  capture.clear();
  PanelTestBench bench({0, 0, 160, 100});
  bench.showContainer(&app.root());
  ASSERT_TRUE(h.guiRan);
  EXPECT_EQ(h.guiUnknownPin, gmpi::MP_FAIL);
  EXPECT_EQ(h.guiHugeSize, gmpi::MP_FAIL);
  EXPECT_EQ(h.guiNegativeSize, gmpi::MP_FAIL);
  EXPECT_EQ(h.guiMenuOutsideBuild, gmpi::MP_FAIL);
  EXPECT_EQ(h.guiQueryOther, gmpi::MP_NOSUPPORT);
  EXPECT_EQ(h.guiHugeMessage, gmpi::MP_FAIL);
  EXPECT_EQ(h.guiNullOut, gmpi::MP_FAIL);
  EXPECT_EQ(capture.texts(),
            (std::vector<CString>{u"SDK3 Module 'TW SDK3 Hostile'. pin 55 : XML file "
                                  u"don't match InitPin()"}));
}

}  // namespace
