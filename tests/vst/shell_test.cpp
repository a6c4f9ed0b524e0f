// The plug-in object as the host sees it after construction: what the project's header gives
// (ids, counts, flags, names), capabilities, category, pins and speakers, programs and their
// names, and the messages of refused projects.

#include <cstring>

#include "core/container.h"
#include "core/plug.h"
#include "gui/skin.h"
#include "platform/user_message.h"
#include "tests/vst/shell_fixture.h"
#include "vst/document.h"

using namespace vsttest;
using tw_test::ContainerBuilder;
using tw_test::ProjectBuilder;

namespace {

// A synth: MIDI in, two audio outputs; `automator` gives the container programs of its own.
void synth_patch(ProjectBuilder& b, bool automator = true) {
  ContainerBuilder& c = b.container(u"Synth");
  CUG* notes = c.module(u"Midi to CV");
  CUG* osc = c.module(u"Oscillator");
  c.input(notes, u"MIDI In");
  c.connect(notes, u"Pitch", osc, u"Pitch");
  c.output(osc, u"Audio Out");
  c.output(osc, u"Audio Out");
  if (automator) c.module(u"TW Patch Automator");
}

// An effect: `inputs` audio inputs through VCAs to `outputs` outputs.
void effect_patch(ProjectBuilder& b, int inputs, int outputs, CStringView title = u"Effect") {
  ContainerBuilder& c = b.container(title);
  CUG* vca = c.module(u"VCA");
  for (int i = 0; i < inputs; ++i) c.input(vca, u"Signal");
  for (int i = 0; i < outputs; ++i) c.output(vca, u"Output");
}

}  // namespace

// ---- the header ----

TEST_F(ShellTest, HeaderGivesIdCountsFlagsAndTexts) {
  Effect e = make([](ProjectBuilder& b) {
    auto& h = b.header();
    h.uniqueId = u"ABCD";
    h.flags = 1 | 2 | 8;
    h.programCount = 12;
    h.panelWidth = 640;
    h.panelHeight = 480;
    h.vendor = u"Acme Sound";
    h.product = u"Acme Pad";
    h.monoAllowed = 0;
    synth_patch(b);
  });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->uniqueID, 0x41424344);
  EXPECT_EQ(e->numPrograms, 12);
  EXPECT_EQ(e->numParams, 0);
  EXPECT_EQ(e->numInputs, 0);
  EXPECT_EQ(e->numOutputs, 2);
  EXPECT_EQ(e->flags & vst::effFlagsIsSynth, vst::effFlagsIsSynth);
  EXPECT_EQ(e->flags & vst::effFlagsCanReplacing, vst::effFlagsCanReplacing);
  EXPECT_EQ(e->flags & vst::effFlagsProgramChunks, vst::effFlagsProgramChunks);
  EXPECT_EQ(e->flags & vst::effFlagsCanMono, 0);
  EXPECT_EQ(e->flags & vst::effFlagsHasEditor, vst::effFlagsHasEditor);
  EXPECT_EQ(e.text(vst::effGetVendorString), "Acme Sound");
  EXPECT_EQ(e.text(vst::effGetProductString), "Acme Pad");
  EXPECT_EQ(e.dispatch(vst::effGetVendorVersion), 1);
  EXPECT_EQ(e.dispatch(vst::effCanDo, 0, 0, const_cast<char*>("sendVstTimeInfo")), 1);
  const CTonweaverDocVST* doc = shell(e).app().Document();
  EXPECT_EQ(doc->PanelWidth(), 640);
  EXPECT_EQ(doc->PanelHeight(), 480);
  EXPECT_FALSE(doc->MonoAllowed());
  EXPECT_EQ(doc->Version(), 115800);
}

TEST_F(ShellTest, OldHeadersReadOnlyTheirFields) {
  struct Case {
    int32_t version;
    CString uniqueId;
    int32_t expectId;
    int32_t expectPrograms;  // the header's count
    const char* expectVendor;
    int32_t expectWidth;
  };
  const Case cases[] = {
      // No flag word, program count or vendor text before 69: 16 programs, the default vendor.
      {68, u"Ab", 0x41622020, 16, "Tonweaver", 640},
      // No panel size before 57 (the defaults stay).
      {56, u"Organ", 0x4F726761, 16, "Tonweaver", 400},
      // No unique-id text before 56: four spaces.
      {55, u"Organ", 0x20202020, 16, "Tonweaver", 400},
      {115800, u"", 0x20202020, 12, "Vendor", 640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    Effect e = make(
        [&](ProjectBuilder& b) {
          auto& h = b.header();
          h.uniqueId = c.uniqueId;
          h.flags = 1;
          h.programCount = 12;
          h.vendor = u"Vendor";
          h.panelWidth = 640;
          h.panelHeight = 480;
          synth_patch(b);
        },
        c.version);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->uniqueID, c.expectId);
    EXPECT_EQ(shell(e).app().Document()->ProgramCount(), c.expectPrograms);
    EXPECT_EQ(e.text(vst::effGetVendorString), c.expectVendor);
    EXPECT_EQ(shell(e).app().Document()->PanelWidth(), c.expectWidth);
    EXPECT_EQ((e->flags & vst::effFlagsIsSynth) != 0, c.version > 68);
    // No product text (none stored before 69): the project's name stands for it.
    EXPECT_EQ(e.text(vst::effGetProductString), "Synth");
  }
}

TEST_F(ShellTest, ProgramCountsAHostCanUse) {
  struct Case {
    int32_t stored;
    bool patchMemory;
    int32_t expected;
  };
  for (const Case& c :
       {Case{12, false, 1}, Case{0, true, 1}, Case{500, true, 128}, Case{-3, true, 1}}) {
    SCOPED_TRACE(c.stored);
    Effect e = make([&](ProjectBuilder& b) {
      b.header().programCount = c.stored;
      synth_patch(b, c.patchMemory);
    });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->numPrograms, c.expected);
  }
}

TEST_F(ShellTest, TheFirstEnabledContainerIsTheRoot) {
  // The module traversal runs from the last added module to the first.
  Effect e = make([](ProjectBuilder& b) {
    effect_patch(b, 1, 1, u"Enabled");
    ContainerBuilder& first = b.container(u"Disabled");
    first.self().SetDisabled(true);
  });
  ASSERT_TRUE(e);
  EXPECT_EQ(e.text(vst::effGetEffectName), "Enabled");
}

TEST_F(ShellTest, RefusedProjectsSayWhy) {
  user_message::Capture capture;
  // No container inside the top one.
  EXPECT_FALSE(make([](ProjectBuilder&) {}));
  EXPECT_TRUE(capture.texts().empty());
  // A carrier without a project.
  const std::string path = dir.file("empty.so");
  std::filesystem::copy_file(TW_PROJECT_CARRIER, path);
  CTonweaverAppVST::SetProjectLibraryForTesting(path);
  EXPECT_EQ(tw_vst_create(&TestHost::callback), nullptr);
  ASSERT_EQ(capture.messages().size(), 1u);
  EXPECT_EQ(capture.messages()[0].type, user_message::Type::warning);
  EXPECT_EQ(capture.texts()[0],
            W("empty: Can't find plugin resource data. (" + dir.file("empty.dat") + ")"));
  // No callback but the version question reached the host from any of them.
  for (const auto& call : host.callsCopy()) EXPECT_EQ(call.opcode, vst::audioMasterVersion);
}

TEST_F(ShellTest, AProjectWithASkinListConstructs) {
  // The document's skins join the process's list (a name held already keeps its first
  // content); a container naming a skin nobody has gets "default".
  Effect e = make([](ProjectBuilder& b) {
    b.skins().AddSkin(std::make_unique<SkinInfo>(&b.skins(), u"default", ""));
    SkinInfo* skin = b.skins().AddSkin(std::make_unique<SkinInfo>(
        &b.skins(), u"Shell Test Skin", "FONT_CATEGORY control_label\nfont-size 17\n"));
    AnimBitmapRef image(new CAnimBitmap(u"led", IMAGE_COLOUR));
    image->SetColourPixels(2, 4, std::vector<uint32_t>(8, 0x00FF0000u));
    skin->AddImage(image);
    effect_patch(b, 1, 1);
    b.root().SetSkinName(u"No Such Skin");
  });
  ASSERT_TRUE(e);
  CContainer* top = shell(e).app().GetDocument()->GetTopContainer();
  ASSERT_NE(top, nullptr);
  ASSERT_NE(top->GetSkin(), nullptr);
  EXPECT_EQ(top->GetSkin()->GetName(), u"default");
  SkinInfo* skin = get_skin_list().FindSkin(u"shell test skin");
  ASSERT_EQ(skin->GetName(), u"Shell Test Skin");
  EXPECT_EQ(skin->GetFontInfo(u"control_label")->size, 17);
  EXPECT_TRUE(skin->FindImageFile(u"led", IMAGE_COLOUR));
}

TEST_F(ShellTest, NoHostCallbackWhileConstructing) {
  Effect e = make([](ProjectBuilder& b) { synth_patch(b); });
  ASSERT_TRUE(e);
  // Selecting program 0 at construction asks for a display update, which waits for the host
  // to know the effect.
  for (const auto& call : host.callsCopy()) EXPECT_EQ(call.opcode, vst::audioMasterVersion);
}

// ---- names, capabilities, category ----

TEST_F(ShellTest, CapabilitiesFollowThePatch) {
  struct Case {
    const char* what;
    int32_t synth;   // answer for the synth (MIDI in, no MIDI out, no time info)
    int32_t router;  // answer for a MIDI in and out effect with the time flag
  };
  const Case cases[] = {
      {"receiveVstMidiEvent", 1, 1},
      {"receiveVstEvents", 1, 1},
      {"sendVstMidiEvent", -1, 1},
      {"sendVstEvents", -1, 1},
      {"sendVstTimeInfo", -1, 1},
      {"ReceiveVstMidiEvent", 0, 0},
      {"offline", 0, 0},
      {"", 0, 0},
  };
  Effect synth = make([](ProjectBuilder& b) { synth_patch(b); });
  Effect router = make([](ProjectBuilder& b) {
    b.header().flags = 8;
    ContainerBuilder& c = b.container(u"Router");
    CUG* f = c.module(u"MIDI Filter");
    c.input(f, u"MIDI In");
    c.output(f, u"MIDI Out");
  });
  ASSERT_TRUE(synth);
  ASSERT_TRUE(router);
  for (const Case& c : cases) {
    EXPECT_EQ(synth.dispatch(vst::effCanDo, 0, 0, const_cast<char*>(c.what)), c.synth) << c.what;
    EXPECT_EQ(router.dispatch(vst::effCanDo, 0, 0, const_cast<char*>(c.what)), c.router) << c.what;
  }
  // An unterminated text is read within its bound.
  char unterminated[64];
  std::memset(unterminated, 'x', sizeof unterminated);
  EXPECT_EQ(synth.dispatch(vst::effCanDo, 0, 0, unterminated), 0);
}

TEST_F(ShellTest, CategoryAndEffectName) {
  Effect synth = make([](ProjectBuilder& b) {
    b.header().flags = 1;
    synth_patch(b);
  });
  Effect stereo =
      make([](ProjectBuilder& b) { effect_patch(b, 2, 2, u"A title of 25 characters!"); });
  Effect surround = make([](ProjectBuilder& b) { effect_patch(b, 1, 3); });
  EXPECT_EQ(synth.dispatch(vst::effGetPlugCategory), vst::kPlugCategSynth);
  EXPECT_EQ(stereo.dispatch(vst::effGetPlugCategory), vst::kPlugCategEffect);
  EXPECT_EQ(surround.dispatch(vst::effGetPlugCategory), vst::kPlugSurroundFx);
  size_t written = 0;
  EXPECT_EQ(stereo.text(vst::effGetEffectName, 0, 0, &written), "A title of 25 chara");
  EXPECT_LE(written, 20u);
}

// ---- pins and speakers ----

TEST_F(ShellTest, OutputPinProperties) {
  auto named = [](ProjectBuilder& b, int outputs, int32_t flags) {
    b.header().flags = flags;
    ContainerBuilder& c = b.container(u"Out");
    CUG* vca = c.module(u"VCA");
    for (int i = 0; i < outputs; ++i) {
      IPlug* pin = c.output(vca, u"Output");
      pin->setName(i == 0 ? CString(70, u'L') : W("Right " + std::to_string(i)));
    }
  };
  Effect stereo = make([&](ProjectBuilder& b) { named(b, 2, 2); });
  Effect three = make([&](ProjectBuilder& b) { named(b, 3, 2); });
  Effect plain = make([&](ProjectBuilder& b) { named(b, 2, 0); });
  vst::VstPinProperties p;
  for (int32_t i = 0; i < 2; ++i) {
    ASSERT_EQ(stereo.dispatch(vst::effGetOutputProperties, i, 0, &p), 1);
    EXPECT_EQ(p.flags, vst::kVstPinIsActive | vst::kVstPinIsStereo);
    EXPECT_EQ(p.arrangementType, 0);
  }
  ASSERT_EQ(stereo.dispatch(vst::effGetOutputProperties, 0, 0, &p), 1);
  EXPECT_EQ(std::string(p.label), std::string(63, 'L'));
  EXPECT_EQ(std::string(p.shortLabel), "LLLLLLL");
  ASSERT_EQ(stereo.dispatch(vst::effGetOutputProperties, 1, 0, &p), 1);
  EXPECT_EQ(std::string(p.label), "Right 1");
  EXPECT_EQ(std::string(p.shortLabel), "Right 1");
  for (int32_t i = 0; i < 3; ++i) {
    ASSERT_EQ(three.dispatch(vst::effGetOutputProperties, i, 0, &p), 1);
    EXPECT_EQ(p.flags, vst::kVstPinIsActive);
  }
  ASSERT_EQ(plain.dispatch(vst::effGetOutputProperties, 0, 0, &p), 1);
  EXPECT_EQ(p.flags, vst::kVstPinIsActive);
  // Past the last output (the spare pin included): false and a cleared record.
  for (int32_t index : {2, -1, 1000}) {
    std::memset(&p, 0x5A, sizeof p);
    EXPECT_EQ(stereo.dispatch(vst::effGetOutputProperties, index, 0, &p), 0);
    const vst::VstPinProperties zero{};
    EXPECT_EQ(std::memcmp(&p, &zero, sizeof p), 0);
  }
  EXPECT_EQ(stereo.dispatch(vst::effGetInputProperties, 0, 0, &p), 0);
}

TEST_F(ShellTest, SpeakerArrangements) {
  Effect synth = make([](ProjectBuilder& b) { synth_patch(b); });
  vst::VstSpeakerArrangement* in = nullptr;
  vst::VstSpeakerArrangement* out = nullptr;
  ASSERT_EQ(synth.dispatch(vst::effGetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&in), &out),
            1);
  EXPECT_EQ(in->type, vst::kSpeakerArrEmpty);
  EXPECT_EQ(in->numChannels, 0);
  EXPECT_EQ(out->type, vst::kSpeakerArrStereo);
  EXPECT_EQ(out->numChannels, 2);

  // A host offering one input channel to a two-input plug-in that allows mono: the input side
  // is taken; the output side decides the answer.
  Effect fx = make([](ProjectBuilder& b) { effect_patch(b, 2, 2); });
  auto arrangement = [](int32_t channels, int32_t type) {
    auto* a = static_cast<vst::VstSpeakerArrangement*>(
        std::calloc(1, vst::speaker_arrangement_bytes(channels)));
    a->numChannels = channels;
    a->type = type;
    return std::unique_ptr<vst::VstSpeakerArrangement, void (*)(void*)>(a, std::free);
  };
  auto mono = arrangement(1, vst::kSpeakerArrMono);
  auto stereo = arrangement(2, vst::kSpeakerArrStereo);
  auto six = arrangement(6, vst::kSpeakerArr51);
  EXPECT_EQ(fx.dispatch(vst::effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(mono.get()),
                        stereo.get()),
            1);
  ASSERT_EQ(fx.dispatch(vst::effGetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&in), &out),
            1);
  EXPECT_EQ(in->numChannels, 1);
  EXPECT_EQ(in->type, vst::kSpeakerArrMono);
  EXPECT_EQ(fx.dispatch(vst::effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(mono.get()),
                        six.get()),
            0);
  ASSERT_EQ(fx.dispatch(vst::effGetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&in), &out),
            1);
  EXPECT_EQ(out->numChannels, 2);
  EXPECT_EQ(out->type, vst::kSpeakerArrStereo);
  // A host arrangement with more channels than the plug-in's can hold is cut to what fits.
  auto wide = arrangement(40, vst::kSpeakerArrUserDefined);
  EXPECT_EQ(fx.dispatch(vst::effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(wide.get()),
                        stereo.get()),
            1);
  ASSERT_EQ(fx.dispatch(vst::effGetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&in), &out),
            1);
  EXPECT_EQ(in->numChannels, 8);
  // Null arrangements change nothing.
  EXPECT_EQ(fx.dispatch(vst::effSetSpeakerArrangement, 0, 0, stereo.get()), 0);
  EXPECT_EQ(fx.dispatch(vst::effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(stereo.get()),
                        nullptr),
            0);
}

// ---- programs ----

TEST_F(ShellTest, ProgramsAndTheirNames) {
  Effect e = make([](ProjectBuilder& b) {
    b.header().programCount = 8;
    synth_patch(b);
  });
  ASSERT_TRUE(e);
  host.clearCalls();
  e.dispatch(vst::effSetProgram, 0, 3);
  EXPECT_EQ(e.dispatch(vst::effGetProgram), 3);
  EXPECT_EQ(host.count(vst::audioMasterUpdateDisplay), 0) << "the host chose it";
  for (intptr_t bad : {-1, 8, 1000}) {
    e.dispatch(vst::effSetProgram, 0, bad);
    EXPECT_EQ(e.dispatch(vst::effGetProgram), 3);
  }
  const std::string longName = "A program name longer than twenty-four bytes";
  e.dispatch(vst::effSetProgramName, 0, 0, const_cast<char*>(longName.c_str()));
  size_t written = 0;
  EXPECT_EQ(e.text(vst::effGetProgramName, 0, 0, &written), longName.substr(0, 23));
  EXPECT_LE(written, 24u);
  char name[64] = {};
  EXPECT_EQ(e.dispatch(vst::effGetProgramNameIndexed, 3, 0, name), 1);
  EXPECT_EQ(std::string(name), longName.substr(0, 23));
  EXPECT_EQ(e.dispatch(vst::effGetProgramNameIndexed, 0, 0, name), 1);
  EXPECT_EQ(std::string(name), "Patch   1");
  EXPECT_EQ(e.dispatch(vst::effGetProgramNameIndexed, 8, 0, name), 0);
  EXPECT_EQ(e.dispatch(vst::effGetProgramNameIndexed, -1, 0, name), 0);
  // Copying the current program names the copy.
  EXPECT_EQ(e.dispatch(vst::effCopyProgram, 5), 1);
  EXPECT_EQ(e.dispatch(vst::effGetProgramNameIndexed, 5, 0, name), 1);
  EXPECT_EQ(std::string(name), "(Copy 1) A program name");
  EXPECT_EQ(e.dispatch(vst::effCopyProgram, 8), 0);
  EXPECT_EQ(e.dispatch(vst::effBeginSetProgram), 0);
  EXPECT_EQ(e.dispatch(vst::effEndSetProgram), 0);

  // A bank chunk brings its names back (patch_manager_test counts the announcements to the name
  // controls: one per load, not one per name); the host loaded it, so it is not asked to
  // refresh its display.
  void* data = nullptr;
  const intptr_t size = e.dispatch(vst::effGetChunk, 0, 0, &data);
  ASSERT_GT(size, 0);
  std::vector<uint8_t> bank(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  for (int32_t program : {3, 5}) {
    e.dispatch(vst::effSetProgram, 0, program);
    e.dispatch(vst::effSetProgramName, 0, 0, const_cast<char*>("Renamed"));
  }
  host.clearCalls();
  e.dispatch(vst::effSetChunk, 0, size, bank.data());
  EXPECT_EQ(e.dispatch(vst::effGetProgramNameIndexed, 3, 0, name), 1);
  EXPECT_EQ(std::string(name), longName.substr(0, 23));
  EXPECT_EQ(e.dispatch(vst::effGetProgramNameIndexed, 5, 0, name), 1);
  EXPECT_EQ(std::string(name), "(Copy 1) A program name");
  EXPECT_EQ(host.count(vst::audioMasterUpdateDisplay), 0);
}
