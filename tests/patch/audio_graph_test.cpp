// The shape of the audio graph built from a document: merged and own audio containers, the
// automator pair, disabled modules, and the MIDI that parameters send out.

#include <gtest/gtest.h>

#include "engine/tw_exception.h"
#include "engine/ug_container.h"
#include "patch/audio_graph.h"
#include "patch/audio_patch_manager.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter.h"
#include "patch/ug_patch_automator.h"
#include "patch/ug_patch_automator_out.h"
#include "patch/ug_patch_param_setter.h"
#include "tests/support/param_test_module.h"
#include "tests/support/project_builder.h"
#include "tests/support/test_audio_app.h"

namespace {

using tw_test::ProjectBuilder;
using tw_test::TestAudioApp;

// Compares titles exactly and gives the first match among the modules the container hands out, or
// null when none has the title. It serves the app's loaded document, whose modules are separate
// objects from those the builder returned.
CUG* in_container(CContainer& c, CStringView title) {
  for (CUG* m = c.GetFirstModule(); m; m = c.GetNextModule(m)) {
    if (m->GetTitle() == title) return m;
  }
  return nullptr;
}

// One document covers three cases at once: "Plain" has no reason for an audio container and is
// merged, "Own" has one through its automator, and "Off" is disabled inside the merged container.
// The checks compare the parent of each module's audio twin, read with GetDspUnit(), with the
// container expected to hold it.
TEST(AudioGraph, ContainersAreMergedUnlessTheyNeedAnAudioContainerOfTheirOwn) {
  tw_test::ensure_param_test_module();
  ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  CUG* out = synth.module(tw_test::kParamModuleId, u"Out");
  synth.output(out, u"Output");
  auto& plain = synth.container(u"Plain");
  CUG* x = plain.module(tw_test::kParamModuleId, u"X");
  CUG* off = plain.module(tw_test::kParamModuleId, u"Off");
  // This is X's only connection, so once "Off" is left out of the graph, X's output must end up
  // with no links at all.
  plain.connect(x, u"Output", off, u"Input");
  off->SetDisabled(true);
  auto& own = synth.container(u"Own");
  own.module(u"MIDI Automator", u"Automation");
  CUG* y = own.module(tw_test::kParamModuleId, u"Y");
  (void)y;
  TestAudioApp app(b.bytes());
  // resume() builds the graph, so the twins below can be read only between this call and stop().
  app.resume();
  ug_container* root = app.graph();

  // The top container always has its automator pair in its first voice.
  ASSERT_NE(root->patchAutomator, nullptr);
  ASSERT_NE(root->automatorOutput, nullptr);
  EXPECT_EQ(root->patchAutomator->getParentContainer(), root);
  EXPECT_NE(dynamic_cast<audio_patch_manager*>(root->patchManager), nullptr);

  auto* plainDoc = dynamic_cast<CContainer*>(in_container(app.root(), u"Plain"));
  auto* ownDoc = dynamic_cast<CContainer*>(in_container(app.root(), u"Own"));
  ASSERT_TRUE(plainDoc && ownDoc);
  ug_base* xTwin = in_container(*plainDoc, u"X")->GetDspUnit();
  ASSERT_NE(xTwin, nullptr);
  EXPECT_EQ(xTwin->getParentContainer(), root)
      << "a plain sub-container's modules join its parent's audio container";
  ASSERT_NE(plainDoc->GetDspUnit(), nullptr);
  EXPECT_EQ(plainDoc->GetDspUnit()->getParentContainer(), root)
      << "its own twin stays in the parent as a module";

  // A disabled module gets no audio object, so the build has to drop the connection from X as well
  // instead of following it to a null twin.
  EXPECT_EQ(in_container(*plainDoc, u"Off")->GetDspUnit(), nullptr);
  EXPECT_TRUE(xTwin->getPlug(1)->links.empty()) << "no link to a disabled module";

  // Y's parent is compared with this twin, so the twin must itself be an audio container and not
  // just a module in the parent.
  auto* ownTwin = dynamic_cast<ug_container*>(ownDoc->GetDspUnit());
  ASSERT_NE(ownTwin, nullptr);
  EXPECT_EQ(in_container(*ownDoc, u"Y")->GetDspUnit()->getParentContainer(), ownTwin)
      << "a container holding a MIDI Automator gets an audio container of its own";
  // An audio container does not bring patch memory with it: "Own" holds a parameter setter, while
  // the patch container found from it is still the root.
  EXPECT_NE(dynamic_cast<ug_patch_param_setter*>(ownTwin->parameterSetter), nullptr);
  EXPECT_EQ(ownTwin->getPatchContainer(), root)
      << "its parameters are still served by the top's patch memory";

  app.stop();
  // The lookup is repeated because the twin pointer is kept by the document's module; the value
  // read before the stop would not show that it was cleared.
  EXPECT_EQ(xTwin = in_container(*plainDoc, u"X")->GetDspUnit(), nullptr)
      << "the document forgets its twins";
}

// The two documents differ in one setting, so a difference in the MIDI sent after a program change
// can only come from "Send All On Patch Change".
TEST(AudioGraph, ADocumentAutomatorIsReusedAndParametersSendMidiWithSendAll) {
  tw_test::ensure_param_test_module();
  ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  CUG* g = synth.module(tw_test::kParamModuleId, u"Gain");
  synth.output(g, u"Output");
  CUG* a = synth.module(u"TW Patch Automator", u"Automator");
  synth.input(a, u"MIDI In");
  synth.output(a, u"MIDI Out");
  b.main();
  std::vector<uint8_t> bytes[2];
  for (int sendAll = 0; sendAll < 2; ++sendAll) {
    synth.set(a, u"Send All On Patch Change", sendAll ? u"1" : u"0");
    bytes[sendAll] = b.bytes();
  }
  for (int sendAll = 0; sendAll < 2; ++sendAll) {
    SCOPED_TRACE(sendAll);
    TestAudioApp app(bytes[sendAll]);
    PatchParameter_base* gain = app.patchManager().FindParameter(app.module(u"Gain"), 0);
    // The top byte 0x02 stands for a controller and the low part is its number: 0x4A is 74.
    const int32_t cc74 = 0x0200004A;
    gain->setField(FT_AUTOMATION, &cc74, 4, 0, -1);
    app.resume();
    auto* own = dynamic_cast<ug_container*>(app.root().GetDspUnit());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->patchAutomator, app.twin(u"Automator")) << "the document's automator is used";
    // Whatever is sent while starting up is let out and dropped, so the later comparisons cover
    // only the change made after it.
    app.run(1024);
    app.hostMidi.clear();

    // A panel change goes out as its controller.
    const float eight = 8.0f;
    // 0.8 × 16256 is 13004.8, and 13004 >> 7 is 101. A single message is expected, because
    // controller 74 lies above 31 and has no partner controller for the low seven bits.
    gain->setField(FT_VALUE, &eight, 4, 0, -1);
    app.run(1024);
    ASSERT_EQ(app.hostMidi.size(), 1u);
    EXPECT_EQ(app.hostMidi[0].second, (std::vector<uint8_t>{0xB0, 74, 101}));  // 0.8 × 16256 >> 7

    // A program change: the program goes out; the controllers only with "Send All".
    app.hostMidi.clear();
    app.queueMidi(0, {0xC0, 3});
    app.run(1024);
    std::vector<std::vector<uint8_t>> sent;
    for (auto& m : app.hostMidi) sent.push_back(m.second);
    // The lists are compared in order, so the program change must come before the controller. 0.5
    // × 16256 is 8128, and 8128 >> 7 is 63; a 101 here would mean that the 8.0 set earlier had
    // leaked into program 3.
    if (sendAll) {
      EXPECT_EQ(sent, (std::vector<std::vector<uint8_t>>{{0xC0, 3},
                                                         {0xB0, 74, 63}}));  // program 3 holds 5.0
    } else {
      EXPECT_EQ(sent, (std::vector<std::vector<uint8_t>>{{0xC0, 3}}));
    }
  }
}

// The automator output takes its plugs from the document's "TW Patch Automator" when the
// container has one (the plugs of the automator's twin, names included), else from its own pin
// list.
TEST(AudioGraph, TheAutomatorOutputTakesItsPlugsFromTheDocumentsAutomator) {
  tw_test::ensure_param_test_module();
  for (bool documentAutomator : {true, false}) {
    SCOPED_TRACE(documentAutomator);
    ProjectBuilder b;
    auto& synth = b.container(u"Synth");
    CUG* g = synth.module(tw_test::kParamModuleId, u"Gain");
    synth.output(g, u"Output");
    if (documentAutomator) synth.module(u"TW Patch Automator", u"Automator");
    b.main();
    TestAudioApp app(b.bytes());
    app.resume();
    // The automator gives "Synth" patch memory of its own; otherwise the top container has it.
    ug_container* own =
        documentAutomator ? dynamic_cast<ug_container*>(app.root().GetDspUnit()) : app.graph();
    ASSERT_NE(own, nullptr);
    ASSERT_NE(own->automatorOutput, nullptr);
    ASSERT_NE(own->patchAutomator, nullptr);
    // Names are collected in plug order, so a reordered plug fails the comparison just as a
    // missing or renamed one does.
    std::vector<CString> names;
    for (UPlug* p : own->automatorOutput->plugList()) names.push_back(p->name);
    std::vector<CString> expected;
    if (documentAutomator) {
      ASSERT_EQ(own->patchAutomator, app.twin(u"Automator"));
      EXPECT_EQ(own->automatorOutput->getDocObject(), app.module(u"Automator"));
      // The expected names are read from the automator's twin and not written out, so this case
      // checks that the two lists agree, whatever the plugs are called.
      for (UPlug* p : own->patchAutomator->plugList()) expected.push_back(p->name);
    } else {
      EXPECT_EQ(own->automatorOutput->getDocObject(), nullptr);
      // Without a document automator the order is fixed by the module's own pins, and this list
      // has to change together with them. "MIDI Out" stands at index 2.
      expected = {u"Channel", u"Hidden Input", u"MIDI Out", u"Hidden Output",
                  u"Send All On Patch Change"};
    }
    EXPECT_EQ(names, expected);
    // Lookup by name and by index must agree whichever source gave the plugs, since code may
    // address the MIDI output as plug 2.
    EXPECT_EQ(own->automatorOutput->findPlugByName(u"MIDI Out"), own->automatorOutput->getPlug(2));
  }
}

TEST(AudioGraph, ADocumentModuleThatDoesNotMatchItsTypeIsRefused) {
  tw_test::ensure_param_test_module();
  ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  CUG* g = synth.module(tw_test::kParamModuleId, u"Gain");
  synth.output(g, u"Output");
  TestAudioApp app(b.bytes());
  CUG* gain = app.module(u"Gain");
  // The app's loaded document is edited, not the builder's, and only after loading, so the
  // mismatch is first met by the build in resume().
  gain->RemovePlug(gain->GetPlugByName(u"Input"));  // the module expects its input first
  // The error is caught by hand because its fields are checked; FAIL() leaves the test if resume()
  // returns normally.
  try {
    app.resume();
    FAIL() << "the build should fail";
  } catch (const AudioGraphError& e) {
    EXPECT_EQ(e.code, kGraphErrorModuleMismatch);
    EXPECT_EQ(e.first, gain);
    // Wrapping the message in std::string compares the text; two plain character pointers would be
    // compared by address.
    EXPECT_EQ(std::string(e.what()),
              "the module \"Gain\" does not match its module type \"Test Param Gain\"");
  }
  // A refused build must leave the app stopped, not running on part of a graph.
  EXPECT_FALSE(app.running());
}

TEST(AudioGraph, AConnectionBetweenTwoOutputsIsRefusedNamingItsModules) {
  tw_test::ensure_param_test_module();
  ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  CUG* a = synth.module(tw_test::kParamModuleId, u"A");
  // The pointer c holds the module titled "B"; the checks below go by the titles.
  CUG* c = synth.module(tw_test::kParamModuleId, u"B");
  synth.output(c, u"Output");
  // A damaged document (the editor never joins two outputs): B's output, which already feeds
  // the container's output, is fed by A's as well.
  synth.self().Connect(a->GetPlugByName(u"Output"), c->GetPlugByName(u"Output"));
  TestAudioApp app(b.bytes());
  try {
    app.resume();
    FAIL() << "the build should fail";
  } catch (const AudioGraphError& e) {
    EXPECT_EQ(e.code, TW_EXCEPTION_BAD_CONNECTION);
    // Either end's module may be met first.
    const bool fromA = e.first == app.module(u"A");
    // If "first" is not A it has to be B, and "second" must then be the other one, so an error
    // naming a third module, or the same module twice, fails.
    EXPECT_EQ(e.first, app.module(fromA ? u"A" : u"B"));
    EXPECT_EQ(e.second, app.module(fromA ? u"B" : u"A"));
    // The text has to name the modules in the same order as the two fields, so it is put together
    // from the direction found above.
    EXPECT_EQ(std::string(e.what()),
              std::string("the connection from the module ") +
                  (fromA ? "\"A\" to the module \"B\"" : "\"B\" to the module \"A\"") +
                  " does not lead from an output to an input");
  }
  EXPECT_FALSE(app.running());
}

}  // namespace
