// Descriptions of version-3 external modules: the XML readers with their defaults and messages,
// the archived form the project carries, the library the description names, and which panel
// object a description makes.

#include <gtest/gtest.h>

#include "core/module_registry.h"
#include "core/special_modules.h"
#include "engine/ug_base.h"
#include "gui/panel_lock.h"
#include "hosting/module_info3.h"
#include "hosting/twm_gui_placeholder.h"
#include "hosting/ui_plugin3.h"
#include "hosting/ui_plugin3_hwnd.h"
#include "platform/user_message.h"
#include "tests/hosting/sdk3_fixture.h"
#include "tests/support/project_builder.h"

using namespace sdk3test;

namespace {

std::string u8(CStringView s) { return text::to_utf8(s); }

// Converts the captured messages in the order the capture holds them, so that comparing the result
// with a whole list checks wording, number and order at once.
std::vector<std::string> texts(const user_message::Capture& capture) {
  std::vector<std::string> out;
  for (const CString& t : capture.texts()) out.push_back(u8(t));
  return out;
}

// The id is always "X", so the attributes passed in must not bring an id of their own. For
// example, graphicsApi="HWND" with no body gives <Plugin id="X" graphicsApi="HWND"></Plugin>.
CString module_xml(CStringView attributes, CStringView body = {}) {
  return u"<Plugin id=\"X\" " + CString(attributes) + u">" + CString(body) + u"</Plugin>";
}

// Runs a table of attribute strings through the reader and compares all three results for each, so
// an attribute that touches a value it should leave alone shows up as well.
TEST(Sdk3Description, ModuleAttributesSetTheGraphicsModelAndTheFlags) {
  constexpr uint32_t kBase = 0x100;  // shown in the structure view
  struct Case {
    const char16_t* attributes;
    int32_t graphicsApi;
    // The 0x2000 bit follows the text, not the resulting model. An absent attribute and "none"
    // give 0x2100 in all, while the unknown "Composited" also ends as model 0 but keeps the bare
    // 0x100.
    uint32_t flags;
    // polyphonicSource alone gives 0x24 here and also adds 0x60 to the module flags. The other
    // four attributes together give 0x100046 and leave the module flags alone. "True" and "1" set
    // nothing: the value has to be spelled "true".
    uint32_t ugFlags;
  } cases[] = {
      {u"graphicsApi=\"none\"", 0, kBase | 0x2000, 0},
      {u"", 0, kBase | 0x2000, 0},
      {u"graphicsApi=\"Composited\"", 0, kBase, 0},  // the comparison is exact
      {u"graphicsApi=\"composited\"", 2, kBase, 0},
      {u"graphicsApi=\"HWND\"", 1, kBase, 0},
      {u"graphicsApi=\"composited\" polyphonicSource=\"true\"", 2, kBase | 0x60, 0x24},
      {u"graphicsApi=\"composited\" polyphonicAggregator=\"true\" polyphonic=\"true\" "
       u"cloned=\"true\" voiceMonitorIgnore=\"true\"",
       2, kBase, 0x40 | 0x4 | 0x100000 | 0x2},
      {u"graphicsApi=\"composited\" polyphonic=\"True\" cloned=\"1\"", 2, kBase, 0},
  };
  for (const Case& c : cases) {
    auto info = describe(kLibrary, module_xml(c.attributes));
    EXPECT_EQ(info->GetGraphicsApi(), c.graphicsApi) << u8(c.attributes);
    EXPECT_EQ(info->GetFlags(), c.flags) << u8(c.attributes);
    EXPECT_EQ(info->GetUgFlags(), c.ugFlags) << u8(c.attributes);
  }
  // Texts: the id, a missing name taken from it, category and help address.
  auto named = describe(kLibrary, u"<Plugin id=\"Y\" category=\"Tests\" helpUrl=\"h\"/>");
  EXPECT_EQ(named->GetUniqueId(), u"Y");
  EXPECT_EQ(named->GetName(), u"Y");
  EXPECT_EQ(named->GetCategory(), u"Tests");
  EXPECT_EQ(named->GetHelpUrl(), u"h");
  EXPECT_EQ(named->GetModuleKind(), 2);
  // The fallback works in one direction only: a name is not taken as the id. Without an id the
  // description gets this fixed text instead of an empty one.
  EXPECT_EQ(describe(kLibrary, u"<Plugin name=\"N\"/>")->GetUniqueId(), u"<!!!BLANK-ID!!!>");
  // Every description makes its documents' modules as CUG2.
  std::unique_ptr<CDocOb> doc(named->CreateDocOb());
  EXPECT_NE(dynamic_cast<CUG2*>(doc.get()), nullptr);
}

TEST(Sdk3Description, ParametersKeepTheirAutomationFlagsAndTheFirstOfAnId) {
  // The capture must exist before describe runs, because reading the XML is what raises the
  // messages compared at the end.
  user_message::Capture capture;
  auto info = describe(kLibrary, module_xml(u"name=\"Box\"",
                                            uR"(<Parameters>
      <Parameter id="1" name="Bend" datatype="int" automation="Bender" default="3"/>
      <Parameter id="2" name="Plain"/>
      <Parameter id="3" datatype="double" automation="Wheel" private="true" isFilename="true"
                 persistant="false"/>
      <Parameter id="4" isPolyphonic="true" isPolyphonicGate="true"/>
      <Parameter id="1" name="Again"/>
    </Parameters>
    <Parameters><Parameter id="5" ignorePatchChange="true" isPolyphonic="true"/></Parameters>)"));
  const ModuleParameterInfo* bend = info->FindParameter(1);
  ASSERT_NE(bend, nullptr);
  EXPECT_EQ(bend->name, u"Bend");
  EXPECT_EQ(bend->datatype, DT_INT);
  EXPECT_EQ(bend->defaultValue, u"3");
  // The cast keeps these comparisons unsigned: the value for no automation, 0xFF000000, has its
  // top bit set and does not fit a signed 32-bit integer.
  EXPECT_EQ(static_cast<uint32_t>(bend->automation), 0x06000000u);
  // No flag attribute is given, yet 0x1000000 is set: it is on by default, and only
  // persistant="false", as on parameter 3, takes it away.
  EXPECT_EQ(bend->flags, 0x1000000u);
  const ModuleParameterInfo* plain = info->FindParameter(2);
  EXPECT_EQ(plain->datatype, DT_FLOAT);
  EXPECT_EQ(static_cast<uint32_t>(plain->automation), 0xFF000000u);
  // An unknown datatype and an unknown automation name each raise a message, but the parameter is
  // kept with the values that parameter 2 gets by giving neither attribute.
  const ModuleParameterInfo* odd = info->FindParameter(3);
  EXPECT_EQ(odd->datatype, DT_FLOAT);
  EXPECT_EQ(static_cast<uint32_t>(odd->automation), 0xFF000000u);
  EXPECT_EQ(odd->flags, 0x20000u | 0x10u);
  // isPolyphonic without ignorePatchChange raises a message but does not change the result: both
  // polyphonic bits stay, on top of the default one, 0x1C00000 in all.
  EXPECT_EQ(info->FindParameter(4)->flags, 0x1000000u | 0x400000u | 0x800000u);
  // This parameter stands in a second Parameters element, so reading must not stop after the
  // first. It sets ignorePatchChange, the 0x2 bit, and therefore raises no message for being
  // polyphonic.
  EXPECT_EQ(info->FindParameter(5)->flags, 0x1000000u | 0x400000u | 0x2u);
  // Six elements are read, but the second one with id 1 is dropped with a message, which leaves
  // five.
  EXPECT_EQ(info->ParameterCount(), 5);
  EXPECT_EQ(texts(capture),
            (std::vector<std::string>{
                "ERROR. module XML file (tw_sdk3_test): parameter id 3 unknown datatype.",
                "ERROR. module XML file (tw_sdk3_test): pin id 3 unknown automation type.",
                "ERROR. 'Box' module XML file: pin id 4 - Polyphonic parameters need "
                "ignorePatchChange=true",
                "ERROR. module XML file: parameter id 1 used twice.",
            }));
}

// One description holds both good and faulty pins. A faulty attribute costs a message, not the
// pin; only a repeated id drops the later element. The checks on the pins and the message list at
// the end therefore belong together: a pin added to the XML may need a change in both.
TEST(Sdk3Description, PinsAreReadWithTheirDefaultsFlagsAndMessages) {
  user_message::Capture capture;
  auto info = describe(kLibrary, module_xml(u"name=\"Box\"",
                                            uR"(
    <Parameters><Parameter id="9" name="P"/></Parameters>
    <Audio>
      <Pin id="0" name="Sig" datatype="float" rate="audio" default="0.5" linearInput="true"/>
      <Pin id="1" name="Count" datatype="int" rate="audio" default="0.25"/>
      <Pin id="2" name="Out" direction="out" default="1"/>
      <Group><Group><Pin id="3" name="Deep" datatype="bool" private="true" autoRename="true"
                                 isFilename="true" ignorePatchChange="true" autoDuplicate="true"
                                 isMinimised="true" isPolyphonic="true" noAutomation="true"
                                 autoConfigureParameter="true" notes="n" metadata="a,b"/></Group>
             <Other id="8"/></Group>
      <Pin id="0" name="Twice"/>
      <Pin id="4" name="Param" parameterId="9" parameterField="Value" isParameter="x"
           automation="y"/>
      <Pin id="5" name="Missing" parameterId="7" parameterField="Grab"/>
      <Pin id="6" name="Both" parameterId="9" autoDuplicate="true"/>
    </Audio>
    <GUI>
      <Pin id="0" name="Lo" parameterId="9" parameterField="RangeMinimum"/>
      <Pin id="1" name="Lo blanks" parameterId="9"
           parameterField="RangeMinimum                           "/>
      <Pin id="2" name="Odd" parameterId="9" parameterField="Nothing"/>
      <Pin id="3" name="Shown" direction="out" parameterId="9"/>
      <Pin id="4" name="Program" datatype="int" hostConnect="Program"/>
      <Pin id="5" name="Name" datatype="int" hostConnect="ProgramName"/>
    </GUI>)"));
  EXPECT_TRUE(info->HasAudioPart());
  EXPECT_TRUE(info->HasGuiPart());
  EXPECT_EQ(info->GetFlags() & 0x80u, 0x80u);  // GUI pins: shown on the panel

  InterfaceObject* sig = info->FindPlug(0);
  ASSERT_NE(sig, nullptr);
  EXPECT_EQ(sig->getName(), u"Sig");  // the first of the id stays
  // A float pin at audio rate is held as volts, which is why its default is scaled as well.
  EXPECT_EQ(sig->getDatatype(), DT_VOLTS);
  EXPECT_EQ(sig->getDefault(), u"5.00");  // volts: ten times the sample value
  EXPECT_TRUE(sig->testFlags(PF_LINEAR_INPUT));
  InterfaceObject* count = info->FindPlug(1);
  // Pin 1 raises the audio-rate message and is still converted like a float pin, its default
  // included: 0.25 becomes 2.50.
  EXPECT_EQ(count->getDatatype(), DT_VOLTS);  // audio rate wins over "int"
  EXPECT_EQ(count->getDefault(), u"2.50");
  EXPECT_EQ(info->FindPlug(2)->getDirection(), DR_OUT);
  // This pin lies two Group elements deep, so the reader has to descend through nested groups to
  // find it.
  InterfaceObject* deep = info->FindPlug(3);
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(deep->getDatatype(), DT_BOOL);
  // Compares the whole flag word, not a mask: each of the nine attributes must set its bit and
  // nothing else may be set.
  EXPECT_EQ(deep->getFlags(), PF_PRIVATE | PF_AUTO_RENAME | PF_FILENAME | PF_IGNORE_PATCH_CHANGE |
                                  PF_AUTO_DUPLICATE | PF_MINIMISED | PF_POLYPHONIC |
                                  PF_NO_AUTOMATION | PF_AUTO_CONFIGURE_PARAMETER);
  EXPECT_EQ(deep->getHint(), u"n");
  EXPECT_EQ(deep->getExtraText(), u"a,b");
  // The element sits inside a Group and has an id, but its tag is not Pin, so the id alone must
  // not make a plug.
  EXPECT_EQ(info->FindPlug(8), nullptr);  // not a pin element
  InterfaceObject* param = info->FindPlug(4);
  EXPECT_EQ(param->getParameterId(), 9);
  // parameterId alone sets both bits: the XML does not mark this pin private. The isParameter and
  // automation attributes on it only raise messages.
  EXPECT_EQ(param->getFlags() & (PF_PARAMETER | PF_PRIVATE), PF_PARAMETER | PF_PRIVATE);
  // -1 is the answer for a pin that names no parameter.
  EXPECT_EQ(info->FindPlug(2)->getParameterId(), -1);

  // GUI pins have their own id range, looked up with FindGuiPlug. Ids 0 to 5 occur in both
  // sections, and the "used twice" message comes only from the repeated 0 among the audio pins.
  EXPECT_EQ(info->FindGuiPlug(0)->getParameterField(), FT_RANGE_LO);
  // Blanks after the field name are ignored, and no message is raised for them.
  EXPECT_EQ(info->FindGuiPlug(1)->getParameterField(), FT_RANGE_LO);
  // An unknown field name falls back to the value field and is reported.
  EXPECT_EQ(info->FindGuiPlug(2)->getParameterField(), FT_VALUE);
  EXPECT_TRUE(info->FindGuiPlug(0)->isGuiPlug());
  InterfaceObject* program = info->FindGuiPlug(4);
  EXPECT_EQ(program->getHostConnectName(), u"Program");
  // As with a parameter pin, the connection itself makes the pin private. Its int datatype suits
  // "Program", whereas the same datatype on pin 5 with "ProgramName" raises the last message of
  // the list.
  EXPECT_EQ(program->getFlags() & (PF_HOST_CONNECTED | PF_PRIVATE), PF_HOST_CONNECTED | PF_PRIVATE);

  // The messages follow the order of the elements, audio pins before GUI pins. A pin with two
  // faults reports both: pin 5 gives one for its field and one for the undefined parameter 7.
  EXPECT_EQ(
      texts(capture),
      (std::vector<std::string>{
          "ERROR. module XML file (tw_sdk3_test): pin id 1 audio-rate not supported.",
          "module data: default not supported on output pin",
          "ERROR. module XML file: pin id 0 used twice.",
          "'isParameter' not allowed in pin XML",
          "'automation' not allowed in pin XML",
          "ERROR. 'Box' module XML file: pin id 5 - parameterField not supported on Audio (DSP) "
          "pins",
          "ERROR. 'Box' module XML file: pin id 5 - parameter:7 not defined",
          "ERROR. 'Box' module XML file: pin id 6 - can't have both 'autoDuplicate' and "
          "'parameterId'",
          "ERROR. module XML file (tw_sdk3_test): pin id 2 unknown Parameter Field ID.",
          "ERROR. 'Box' module XML file: pin id 3 - Can't have isParameter on output Gui Pin.",
          "ERROR. module XML file (tw_sdk3_test): pin id 5 Parameter Field ID wrong datatype.",
      }));
}

// Writes a project that holds a description and one module of that type, loads it, and checks that
// the description, the module and the link between them come back.
TEST(Sdk3Description, TheProjectCarriesTheDescriptionAndLoadsItBack) {
  auto written = describe(kLibrary, echo_like_xml(u"TW SDK3 Archived", u"HWND"));
  // Set by hand before the description is handed to the builder, so that finding 0x24 after
  // loading shows that the project carries these flags.
  written->SetUgFlags(0x24);
  tw_test::ProjectBuilder b;
  // The builder takes ownership here and written is empty afterwards. The returned reference is
  // what the loaded flags are compared with further down, so the builder has to live until then.
  Module_Info3& type = b.describe3(std::move(written));
  auto& synth = b.container(u"Synth");
  CUG* module = synth.module(u"TW SDK3 Archived", u"Echo");
  ASSERT_NE(dynamic_cast<CUG2*>(module), nullptr);
  module->SetPlacement(kPanelView, {10, 20, 110, 60});

  // Declared before the project, so it is destroyed after the project that was loaded with it.
  tw_test::TestDocument doc;
  tw_test::LoadedProject project = tw_test::load_project(b.bytes(), doc);
  auto* read = dynamic_cast<Module_Info3*>(ModuleRegistry::instance().find(u"TW SDK3 Archived"));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->GetUgFlags(), 0x24u);
  EXPECT_EQ(read->GetGraphicsApi(), GRAPHICS_API_HWND);
  EXPECT_EQ(read->GetLibraryFileName(), u"tw_sdk3_test");
  EXPECT_TRUE(read->HasGuiPart());
  EXPECT_TRUE(read->HasAudioPart());
  EXPECT_EQ(read->GetFlags(), type.GetFlags());
  EXPECT_EQ(read->DspPinCount(), 9);
  EXPECT_EQ(read->GuiPinCount(), 2);
  EXPECT_EQ(read->FindPlug(0)->getDefault(), u"5.00");
  EXPECT_EQ(read->GetModuleKind(), 2);
  // The module came back as a CUG2 of that type with its panel rectangle.
  CUG* loaded = nullptr;
  // Looks only at the direct children of the host container and tells the module by its title. If
  // two had the same title, the last would be taken.
  for (CDocOb* d : project.tree->hostContainer()->Children())
    if (auto* m = dynamic_cast<CUG*>(d); m && m->GetTitle() == u"Echo") loaded = m;
  ASSERT_NE(dynamic_cast<CUG2*>(loaded), nullptr);
  // Compares addresses: the loaded module must point to the very description the registry holds,
  // not to an equal copy.
  EXPECT_EQ(loaded->GetModuleType(), read);
  EXPECT_EQ(loaded->GetPlacement(kPanelView), (DocRect{10, 20, 110, 60}));

  // Descriptions are only read.
  MemoryFile file;
  CArchive out(file, CArchive::store);
  try {
    read->Serialize(out);
    // Reached only if Serialize returns without throwing, which would mean that the description
    // accepted a storing archive.
    ADD_FAILURE() << "stored";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::writeOnly);
  }
}

// Each name is cut down to its last part, at either kind of slash, and gets ".twm" only if it has
// no extension. A path saved on another machine thus still leads into the data folder.
TEST(Sdk3Description, TheLibraryIsLookedForByItsFileNameInTheDataFolder) {
  const std::string& folder = data_folder();
  struct Case {
    const char16_t* named;
    const char* path;
  } cases[] = {
      {u"tw_sdk3_test", "tw_sdk3_test.twm"},
      {u"C:\\Program Files\\Modules\\tw_sdk3_test", "tw_sdk3_test.twm"},
      {u"../../elsewhere/tw_sdk3_test.twm", "tw_sdk3_test.twm"},
      {u"tw_sdk3_test.TWM", "tw_sdk3_test.TWM"},  // a name's own extension is kept as it is
  };
  for (const Case& c : cases) {
    auto info = describe(c.named, kEchoXml);
    // Only the path is compared here and no library is loaded, so the spelling with ".TWM" needs
    // no file of that name. The folder text must end with its separator, as the file name is
    // simply appended.
    EXPECT_EQ(info->libraryPath(), folder + c.path) << u8(c.named);
  }
  auto info = describe(u"C:\\Modules\\tw_sdk3_test", kEchoXml);
  // Here the library is really loaded, from a description that names a foreign folder; 0 means
  // success. The unit made next is declared after the description and so is destroyed before it.
  EXPECT_EQ(info->ensureLibrary(), 0);
  std::unique_ptr<ug_base> unit(info->CreateDspUnit());
  EXPECT_NE(unit, nullptr);
}

TEST(Sdk3Description, APanelObjectFollowsTheGuiPartAndTheGraphicsModel) {
  // Called for its effect alone, as the result is not used; the tests that need a library call it
  // before they make a description.
  data_folder();
  enum Kind { none, placeholder, drawn, windowed };
  struct Case {
    // With a GUI part, only HWND gives the windowed object and every other model here the drawn
    // one, even NONE. Without one, a description that names a library makes nothing, while one
    // with an empty library name gets the placeholder unless its model is NONE.
    bool guiPart;
    const char16_t* library;
    int32_t graphicsApi;
    Kind kind;
  } cases[] = {
      {false, u"", GRAPHICS_API_COMPOSITED, placeholder},
      {false, u"", GRAPHICS_API_HWND, placeholder},
      {false, u"", GRAPHICS_API_NONE, none},
      {false, kLibrary, GRAPHICS_API_COMPOSITED, none},
      {true, kLibrary, GRAPHICS_API_NONE, drawn},
      {true, kLibrary, GRAPHICS_API_COMPOSITED, drawn},
      {true, kLibrary, GRAPHICS_API_HWND, windowed},
  };
  for (const Case& c : cases) {
    auto info = describe(c.library, kEchoXml);
    // Every row starts from the same XML, so the parts and the model have to be overwritten before
    // CreateGuiObject chooses by them.
    info->SetParts(c.guiPart, true);
    info->SetGraphicsApi(c.graphicsApi);
    CVisualOb* made = info->CreateGuiObject();
    const Kind kind = !made                                             ? none
                      : dynamic_cast<twm_gui_placeholder*>(made)        ? placeholder
                      : dynamic_cast<ui_plugin3*>(made)                 ? drawn
                      : dynamic_cast<ui_plugin3_hwnd*>(made) != nullptr ? windowed
                                                                        : none;
    EXPECT_EQ(kind, c.kind) << c.guiPart << " " << u8(c.library) << " " << c.graphicsApi;
    if (made) {
      const uint32_t sizable = VO_SIZABLE_X | VO_SIZABLE_Y | VO_FILL_X | VO_FILL_Y;
      // All four bits must be set, whichever class was made; other flags are left out of the
      // comparison.
      EXPECT_EQ(made->GetFlags() & sizable, sizable);
      // The caller owns the object made, and the scope has to be open while it is deleted. It
      // closes at the end of this block, after the deletion.
      PanelScope scope;
      delete made;
    }
  }
}

TEST(Sdk3Description, TheInformationBoxNamesTheSdkVersion) {
  data_folder();
  user_message::Capture capture;
  // The description is a temporary that lives until the end of this statement, so showInfo has to
  // finish its message before it returns.
  describe(kLibrary, kEchoXml)->showInfo();
  EXPECT_EQ(
      texts(capture),
      (std::vector<std::string>{"SDK3. ID: TW SDK3 Echo. SDK V3.010000, Tonweaver test modules"}));
}

TEST(Sdk3Description, VersionThreeLibrariesRegisterNoTypeOfTheirOwn) {
  const std::string& folder = data_folder();
  ModuleRegistry& registry = ModuleRegistry::instance();
  // The registry is shared by the whole process and may already hold types from other tests, so
  // the sizes are compared with this count, not with a fixed number.
  const size_t before = registry.types().size();
  registry.scan_module_file(u"", u"tw_sdk3_test.twm", text::from_utf8(folder + "tw_sdk3_test.twm"));
  registry.scan_module_file(u"", u"gone.twm", text::from_utf8(folder + "gone.twm"));
  // Neither scan may add a type: version-3 modules are known by the descriptions a project
  // carries, not by scanning their library.
  EXPECT_EQ(registry.types().size(), before);
  // Without "MP_GetFactory" a library is taken for one of the older interfaces: without their
  // entries it is registered under its file name, and the user is told why it cannot serve.
  user_message::Capture capture;
  registry.scan_module_file(u"", u"tw_sdk3_no_export.twm",
                            text::from_utf8(folder + "tw_sdk3_no_export.twm"));
  EXPECT_EQ(registry.types().size(), before + 1);
  // The type is found under the file name without its extension. It stays in the shared registry
  // after this test.
  EXPECT_NE(registry.find(u"tw_sdk3_no_export"), nullptr);
  EXPECT_EQ(texts(capture),
            (std::vector<std::string>{"Can't load TW Plugin. (doesn't export 'makeModule()' or "
                                      "'MP_GetFactory()' function). (" +
                                      folder + "tw_sdk3_no_export.twm)."}));
}

}  // namespace
