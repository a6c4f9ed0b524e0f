// The module registry and the built-in catalogue: ids, names, groups and flags as registered
// (merged registrations included), document classes, audio sides (built, not built, none by
// design), the registration forms and their merge rules, duplicates, file types and module
// files, and module descriptions read from documents.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/container.h"
#include "core/module_registry.h"
#include "core/special_modules.h"
#include "engine/module_factory.h"
#include "engine/ug_base.h"
#include "gui_modules/ctl_env_edit.h"
#include "platform/user_message.h"
#include "tests/support/objmodel_writer.h"

namespace {

ModuleRegistry& registry() { return ModuleRegistry::instance(); }

// A factory for types whose audio object these tests never make.
ug_base* no_audio_object() { return nullptr; }

// A built-in type's declaration: a row of the catalogue, or the catalogue data an audio class
// registered with (in the module's own file), as written.
struct Declared {
  std::u16string id;
  RegistrationForm form;
  int32_t nameId, groupId;
  uint32_t flags;
  const char16_t* menu;  // a panel-side row's menu path, else null
  bool audio;            // to have an audio side (built or not)
  bool row;              // a catalogue row, else an audio class's data
};

// Every built-in declaration: the catalogue's rows in order, then the audio classes registered
// with their catalogue data, in registration order.
std::vector<Declared> declared_types() {
  std::vector<Declared> all;
  size_t count = 0;
  const CatalogueEntry* rows = builtin_catalogue(&count);
  for (size_t i = 0; i < count; ++i) {
    const CatalogueEntry& r = rows[i];
    all.push_back({W(r.id), r.form, r.nameId, r.groupId, r.flags, r.menu, r.audio, true});
  }
  const EngineModuleEntry* registered = registered_audio_modules(&count);
  for (size_t i = 0; i < count; ++i) {
    const EngineModuleEntry& e = registered[i];
    if (!e.catalogued) continue;
    all.push_back(
        {e.id, e.data.form, e.data.nameId, e.data.groupId, e.data.flags, nullptr, true, false});
  }
  return all;
}

std::string form_list(const std::vector<const Declared*>& ds) {
  std::string s;
  for (const Declared* d : ds) {
    s += s.empty() ? "" : ", ";
    s += std::string(d->row ? "catalogue row " : "audio class ") + static_cast<char>(d->form);
  }
  return s;
}

// A second registration of an id is refused ("Module found twice") and what it declared is
// lost; but a panel-side row (form c) is completed by one record row (form b or d) after it in
// the catalogue. So every id is declared once but for such pairs, whatever types are added.
TEST(ModuleCatalogue, EveryBuiltInTypeIsRegisteredOnce) {
  const std::vector<Declared> declared = declared_types();
  std::map<std::u16string, std::vector<const Declared*>> byId;
  for (const Declared& d : declared) byId[d.id].push_back(&d);
  size_t merged = 0;
  for (const auto& [id, ds] : byId) {
    const std::string name = text::to_utf8(id);
    ASSERT_NE(registry().find(id), nullptr) << name;
    EXPECT_TRUE(registry().find(id)->IsRegistered()) << name;
    if (ds.size() == 1) continue;
    const bool completes = ds.size() == 2 && ds[0]->row && ds[1]->row &&
                           ds[0]->form == RegistrationForm::panelType &&
                           (ds[1]->form == RegistrationForm::sdk2Record ||
                            ds[1]->form == RegistrationForm::staticRecord);
    EXPECT_TRUE(completes) << "\"" << name << "\" is declared " << ds.size()
                           << " times: " << form_list(ds);
    merged += ds.size() - 1;
  }
  EXPECT_EQ(byId.size() + merged, declared.size());
  EXPECT_EQ(byId.at(u"Container").size(), 2u);
  EXPECT_EQ(byId.at(u"TW Patch Automator").size(), 2u);
  // No two audio classes of one id, with catalogue data or without.
  size_t count = 0;
  const EngineModuleEntry* registered = registered_audio_modules(&count);
  std::map<std::u16string, int> classes;
  for (size_t i = 0; i < count; ++i) ++classes[registered[i].id];
  for (const auto& [id, n] : classes) EXPECT_EQ(n, 1) << text::to_utf8(id);
  EXPECT_EQ(registry().find(u"container"), nullptr);
  EXPECT_EQ(registry().find(u"Container "), nullptr);
  EXPECT_EQ(registry().create_doc_ob(u"No Such Type"), nullptr);
}

// Every document class and panel side the library registers finds its type: one whose catalogue
// row is missing would never register (and no sweep would find it).
TEST(ModuleCatalogue, EveryDocumentClassAndPanelSideFindsItsType) {
  EXPECT_EQ(registry().unclaimed_sides(), std::vector<std::string>{});
}

TEST(ModuleCatalogue, IdsNamesGroupsAndFlagsAsRegistered) {
  const struct {
    const char16_t* id;
    uint32_t flags;
    int32_t nameId, groupId;
    const char16_t* name;
    const char16_t* group;
  } cases[] = {
      // Merged registrations: panel side first, then the audio side.
      {u"Container", 0x183, 403, 0, u"", u""},
      {u"TW Patch Automator", 0x21C0, 415, 292, u"", u""},
      // Form a adds 0x1000.
      {u"IO Mod", 0x1106, 404, 0, u"", u""},
      {u"VST Plugin", 0x1188, 440, 32829, u"", u""},
      {u"Soundfont Player", 0x11E0, 486, 144, u"", u""},
      {u"Float Adder2", 0x1008, 474, 32829, u"", u""},
      {u"Button", 0x1108, 0, 32829, u"", u""},
      {u"Oscillator", 0x1100, 32819, 32820, u"Oscillator", u"Waveform"},
      {u"Phase Dist Osc", 0x1100, 32822, 32820, u"Phase Dist Osc", u"Waveform"},
      {u"VST Input", 0x1008, 494, 32829, u"VST Input", u""},
      {u"VST Output", 0x1008, 495, 32829, u"VST Output", u""},
      // Form b keeps its flags.
      {u"FloatToVolts", 0x100, 141, 299, u"", u""},
      {u"Text To Float", 0x100, 32841, 144, u"", u""},
      // Form c names come from the menu path.
      {u"Image2", 0x180, 0, 0, u"Image2", u"Sub-Controls"},
      {u"Panel Group2", 0x80, 0, 0, u"Panel Group2", u"Controls"},
      {u"TW FileDialog", 0x2180, 0, 0, u"File Dialog", u"Sub-Controls"},
      {u"TW Que Monitor", 0x180, 0, 0, u"Que Monitor", u"Special"},
  };
  for (const auto& c : cases) {
    Module_Info* type = registry().find(c.id);
    ASSERT_NE(type, nullptr) << text::to_utf8(c.id);
    EXPECT_EQ(type->GetFlags(), c.flags) << text::to_utf8(c.id);
    EXPECT_EQ(type->GetNameId(), c.nameId) << text::to_utf8(c.id);
    EXPECT_EQ(type->GetGroupId(), c.groupId) << text::to_utf8(c.id);
    EXPECT_EQ(type->GetName(), c.name) << text::to_utf8(c.id);
    EXPECT_EQ(type->GetGroupName(), c.group) << text::to_utf8(c.id);
  }
  // "Container" keeps the name text of its menu path although its name id wins.
  EXPECT_EQ(registry().find(u"Container")->GetNameText(), u"Container");
  EXPECT_EQ(registry().find(u"TW Patch Automator")->GetGroupText(), u"MIDI");
}

// Every built-in type registers as its declarations say, by the merge rules: form a adds
// kModuleFlagOwnPinOrder, form d kModuleFlagStructureView, forms b and c keep their flags; a
// second declaration of an id adds its flags, and its string ids replace those of a menu path.
// Name and group read as text from the string table where the type has string ids, else from
// the menu path (group before the first slash, name after it). The type has an audio side
// unless none of its declarations gives it one.
TEST(ModuleCatalogue, EveryRowRegistersWithItsIdsAndFlags) {
  struct Expected {
    uint32_t flags = 0;
    int32_t nameId = 0, groupId = 0;
    CString name, group;
    bool audio = false;
  };
  std::map<std::u16string, Expected> merged;
  for (const Declared& d : declared_types()) {
    Expected& e = merged[d.id];
    e.flags |= d.flags;
    if (d.form == RegistrationForm::audioType) e.flags |= kModuleFlagOwnPinOrder;
    if (d.form == RegistrationForm::staticRecord) e.flags |= kModuleFlagStructureView;
    if (d.form == RegistrationForm::panelType) {
      const CString path = d.menu ? CString(d.menu) : CString();
      const size_t slash = path.find(u'/');
      e.name = slash == CString::npos ? path : path.substr(slash + 1);
      e.group = slash == CString::npos ? CString() : path.substr(0, slash);
    } else {
      e.nameId = d.nameId;
      e.groupId = d.groupId;
    }
    e.audio = e.audio || d.audio;
  }
  for (const auto& [id, e] : merged) {
    const std::string name = text::to_utf8(id);
    Module_Info* type = registry().find(id);
    ASSERT_NE(type, nullptr) << name;
    EXPECT_EQ(type->GetFlags(), e.flags) << name;
    EXPECT_EQ(type->GetNameId(), e.nameId) << name;
    EXPECT_EQ(type->GetGroupId(), e.groupId) << name;
    EXPECT_EQ(type->GetAudioSide() != Module_Info::AudioSide::none, e.audio) << name;
    EXPECT_EQ(type->GetName(), e.nameId ? load_string_resource(e.nameId) : e.name) << name;
    EXPECT_EQ(type->GetGroupName(), e.groupId ? load_string_resource(e.groupId) : e.group) << name;
  }
}

// The built-in types stored projects know, declaration by declaration as they always were: id,
// form, name and group string ids, flags as written, and whether the type has an audio side at
// all; and the names and groups they read as text. None may go or change (stored projects name
// types by id and keep their flags and string ids); a new type may join anywhere. The
// catalogue's own rows keep this order among themselves (a second row of an id completes the
// first); the rows of audio classes register from the module's file.
TEST(ModuleCatalogue, TheTypesStoredProjectsKnowKeepTheirDeclarations) {
  struct Row {
    const char16_t* id;
    char form;
    int32_t nameId, groupId;
    uint32_t flags;
    bool noAudio;
  };
  const Row rows[] = {
      {u"Container", 'c', 0, 0, 0x180, true},
      {u"VST Plugin", 'a', 440, 32829, 0x188, false},
      {u"Image2", 'c', 0, 0, 0x180, true},
      {u"ImageJoystick", 'c', 0, 0, 0x180, true},
      {u"ImageTinted", 'c', 0, 0, 0x180, true},
      {u"Panel Group2", 'c', 0, 0, 0x80, true},
      {u"TW Patch Automator", 'c', 0, 0, 0x2180, true},
      {u"Step Sequencer", 'a', 444, 32829, 0x180, false},
      {u"8 Stage Env", 'a', 450, 32829, 0x100, false},
      {u"Float Adder2", 'a', 474, 32829, 0x8, false},
      {u"MIDI Adder2", 'a', 474, 32829, 0x8, false},
      {u"ADSR", 'a', 402, 144, 0x100, false},
      {u"Clipper", 'a', 419, 317, 0x100, false},
      {u"List Entry", 'a', 407, 32828, 0x180, false},
      {u"Comparator", 'a', 498, 303, 0x100, false},
      {u"Container", 'b', 403, 0, 0x103, false},
      {u"Control Plugs", 'a', 521, 32829, 0x100, false},
      {u"X-Mix", 'a', 442, 303, 0x100, false},
      {u"Trigger to MIDI", 'a', 484, 292, 0x100, false},
      {u"Delay", 'a', 417, 32829, 0x100, false},
      {u"Delay2", 'a', 517, 317, 0x100, false},
      {u"Denormal Detector", 'a', 505, 324, 0x100, false},
      {u"Denormal Cleaner", 'a', 504, 324, 0x100, false},
      {u"Drum Trigger", 'a', 414, 292, 0x160, false},
      {u"Multistage Env", 'a', 496, 32829, 0x180, false},
      {u"Feedback Delay", 'a', 524, 324, 0x100, false},
      {u"1 Pole HP", 'a', 501, 301, 0x100, false},
      {u"1 Pole LP", 'a', 458, 301, 0x100, false},
      {u"All Pass", 'a', 467, 301, 0x100, false},
      {u"Moog Filter", 'a', 448, 301, 0x100, false},
      {u"Parametric EQ", 'a', 509, 32829, 0x100, false},
      {u"SV Filter", 'a', 412, 301, 0x100, false},
      {u"Fixed Values", 'a', 462, 32828, 0x100, false},
      {u"FloatToVolts", 'b', 141, 299, 0x100, false},
      {u"Freq Analyser", 'a', 468, 32828, 0x180, false},
      {u"Inverter", 'a', 426, 144, 0x100, false},
      {u"IO Mod", 'a', 404, 0, 0x106, false},
      {u"Peak Meter", 'a', 460, 32829, 0x180, false},
      {u"LED Indicator", 'a', 449, 32829, 0x180, false},
      {u"Binary Counter", 'a', 482, 325, 0x100, false},
      {u"Step Counter2", 'a', 525, 325, 0x100, false},
      {u"Step Counter", 'a', 493, 32829, 0x100, false},
      {u"Decade Counter", 'a', 483, 32829, 0x100, false},
      {u"NOR Gate", 'a', 357, 325, 0x100, false},
      {u"NAND Gate", 'a', 455, 325, 0x100, false},
      {u"XOR Gate", 'a', 454, 325, 0x100, false},
      {u"OR Gate", 'a', 453, 325, 0x100, false},
      {u"AND Gate", 'a', 452, 325, 0x100, false},
      {u"NOT Gate", 'a', 456, 325, 0x100, false},
      {u"Shift Register", 'a', 485, 325, 0x100, false},
      {u"Ceil", 'a', 512, 312, 0x100, false},
      {u"Divide", 'a', 507, 312, 0x100, false},
      {u"Floor", 'a', 511, 312, 0x100, false},
      {u"Multiply", 'a', 506, 312, 0x100, false},
      {u"Subtract", 'a', 508, 312, 0x100, false},
      {u"MIDI Automator", 'a', 490, 32829, 0x140, false},
      {u"MIDI Automator Output", 'a', 491, 32829, 0x8, false},
      {u"Controllers", 'a', 431, 292, 0x100, false},
      {u"MIDI Filter", 'a', 492, 292, 0x100, false},
      {u"MIDI In", 'a', 416, 292, 0x100, false},
      {u"KeyBoard", 'a', 464, 32828, 0x180, false},
      {u"MIDI Monitor", 'a', 477, 292, 0x180, false},
      {u"MIDI Out", 'a', 430, 292, 0x100, false},
      {u"MIDI Player", 'a', 408, 292, 0x100, false},
      {u"MIDI Recorder", 'a', 481, 32829, 0x100, false},
      {u"Midi to CV", 'a', 409, 292, 0x160, false},
      {u"Monitor", 'a', 420, 324, 0x180, false},
      {u"Monostable", 'a', 489, 325, 0x100, false},
      {u"Ring Modulator", 'a', 461, 317, 0x100, false},
      {u"Level Adj", 'a', 411, 303, 0x100, false},
      {u"Button", 'a', 0, 32829, 0x108, false},
      {u"Switch_obs", 'a', 0, 32829, 0x108, false},
      {u"Switch2_obs", 'a', 0, 32829, 0x108, false},
      {u"Soundfont Oscillator", 'a', 514, 144, 0x180, false},
      {u"Oscillator", 'a', 32819, 32820, 0x100, false},
      {u"Phase Dist Osc", 'a', 32822, 32820, 0x100, false},
      {u"Pan", 'a', 437, 303, 0x100, false},
      {u"TW Patch Automator", 'd', 415, 292, 0x140, false},
      {u"TW Patch Parameter Setter", 'a', 146, 32829, 0x100, false},
      {u"TW Patch Parameter Watcher", 'a', 153, 32829, 0x100, false},
      {u"Peak Follower", 'a', 441, 303, 0x100, false},
      {u"Plugin", 'a', 513, 32829, 0x100, false},
      {u"Quantiser", 'a', 503, 303, 0x100, false},
      {u"random", 'a', 148, 324, 0x100, false},
      {u"Rectifier", 'a', 451, 303, 0x100, false},
      {u"Sample and Hold", 'a', 465, 303, 0x100, false},
      {u"Soundfont Player", 'a', 486, 144, 0x1E0, false},
      {u"Slider", 'a', 405, 32828, 0x180, false},
      {u"Sound In", 'a', 516, 323, 0x100, false},
      {u"Sound Out", 'a', 515, 323, 0x100, false},
      {u"Drum Sequencer", 'a', 446, 32829, 0x180, false},
      {u"Switch (1->Many)", 'a', 438, 239, 0x100, false},
      {u"Switch (Many->1)", 'a', 439, 239, 0x100, false},
      {u"OS Command", 'a', 510, 324, 0x100, false},
      {u"1 KHz Tone", 'a', 480, 32829, 0x100, false},
      {u"Text Entry", 'a', 406, 32828, 0x180, false},
      {u"VCA", 'a', 413, 303, 0x100, false},
      {u"Voice Combiner", 'a', 518, 324, 0x100, false},
      {u"VoiceMonitor", 'a', 0, 32829, 0x8, false},
      {u"VoiceSplitter", 'a', 152, 324, 0x100, false},
      {u"Volt Meter", 'a', 500, 32828, 0x180, false},
      {u"Voltage To List", 'a', 499, 299, 0x100, false},
      {u"VoltsToFloat", 'b', 142, 299, 0x100, false},
      {u"VST Input", 'a', 494, 32829, 0x8, false},
      {u"VST Output", 'a', 495, 32829, 0x8, false},
      {u"Audio In", 'a', 429, 323, 0x108, false},
      {u"Audio Out", 'a', 401, 323, 0x108, false},
      {u"Wave Player", 'a', 522, 323, 0x100, false},
      {u"Wave Recorder", 'a', 523, 323, 0x100, false},
      {u"WaveShaper", 'a', 447, 32829, 0x180, false},
      {u"WaveShaper2", 'a', 476, 303, 0x180, false},
      {u"UiAnimationScaleDb", 'b', 147, 131, 0x100, true},
      {u"Bool Splitter", 'b', 137, 131, 0x100, true},
      {u"Bools to List", 'b', 133, 131, 0x100, true},
      {u"Sdk2 Enum To IntText", 'b', 201, 131, 0x100, true},
      {u"Sdk2 IntText to Enum", 'b', 154, 131, 0x100, true},
      {u"List To Bools", 'b', 130, 131, 0x100, true},
      {u"TW FileDialog", 'c', 0, 0, 0x2180, true},
      {u"UiFloatScaler", 'b', 145, 131, 0x100, true},
      {u"Increment", 'b', 32837, 32829, 0x100, true},
      {u"Increment2", 'b', 191, 144, 0x100, true},
      {u"ListEntry3", 'c', 0, 0, 0x180, true},
      {u"TW Popup Menu", 'c', 0, 0, 0x180, true},
      {u"PatchMemListIn_B", 'b', 196, 32829, 0x100, true},
      {u"TW Que Monitor", 'c', 0, 0, 0x180, true},
      {u"System Command2", 'b', 134, 131, 0x100, true},
      {u"TextEntry3", 'c', 0, 0, 0x180, true},
      {u"Text To Float", 'b', 32841, 144, 0x100, true},
      {u"Thrasher", 'a', 422, 32829, 0x100, false},
  };
  // Names and groups that read as text: the two string ids the string table holds, the VST
  // ports, and the menu paths of form c types without a string id. Every other type of the
  // table reads empty.
  const std::map<std::u16string, std::pair<std::u16string, std::u16string>> texts = {
      {u"Oscillator", {u"Oscillator", u"Waveform"}},
      {u"Phase Dist Osc", {u"Phase Dist Osc", u"Waveform"}},
      {u"VST Input", {u"VST Input", u""}},
      {u"VST Output", {u"VST Output", u""}},
      {u"Image2", {u"Image2", u"Sub-Controls"}},
      {u"ImageJoystick", {u"Joystick Image2", u"Sub-Controls"}},
      {u"ImageTinted", {u"Tinted Image2", u"Sub-Controls"}},
      {u"Panel Group2", {u"Panel Group2", u"Controls"}},
      {u"TW FileDialog", {u"File Dialog", u"Sub-Controls"}},
      {u"ListEntry3", {u"List Entry3", u"Sub-Controls"}},
      {u"TW Popup Menu", {u"Popup Menu", u"Sub-Controls"}},
      {u"TW Que Monitor", {u"Que Monitor", u"Special"}},
      {u"TextEntry3", {u"Text Entry3", u"Sub-Controls"}},
  };

  const std::vector<Declared> declared = declared_types();
  std::vector<const Declared*> catalogue;
  std::map<std::u16string, const Declared*> classes;
  for (const Declared& d : declared) {
    if (d.row) {
      catalogue.push_back(&d);
    } else {
      classes.emplace(d.id, &d);
    }
  }
  size_t next = 0;  // the first catalogue row the table's next row may be
  for (const Row& r : rows) {
    const std::string name = text::to_utf8(r.id);
    const Declared* d = nullptr;
    if (const auto c = classes.find(r.id); c != classes.end()) {
      d = c->second;
    } else {
      size_t at = next;
      while (at < catalogue.size() &&
             !(catalogue[at]->id == r.id && static_cast<char>(catalogue[at]->form) == r.form))
        ++at;
      if (at == catalogue.size()) {
        ADD_FAILURE() << "\"" << name << "\" (form " << r.form
                      << ") is declared nowhere, or no longer after the rows before it";
        continue;
      }
      d = catalogue[at];
      next = at + 1;
    }
    EXPECT_EQ(static_cast<char>(d->form), r.form) << name;
    EXPECT_EQ(d->nameId, r.nameId) << name;
    EXPECT_EQ(d->groupId, r.groupId) << name;
    EXPECT_EQ(d->flags, r.flags) << name;
    EXPECT_EQ(d->audio, !r.noAudio) << name;
    Module_Info* type = registry().find(r.id);
    ASSERT_NE(type, nullptr) << name;
    const auto t = texts.find(r.id);
    EXPECT_EQ(type->GetName(), t == texts.end() ? u"" : t->second.first) << name;
    EXPECT_EQ(type->GetGroupName(), t == texts.end() ? u"" : t->second.second) << name;
  }
}

TEST(ModuleCatalogue, DocumentClassesAndPinsOfTheMergedTypes) {
  const struct {
    const char16_t* id;
    const CRuntimeClass* cls;
  } cases[] = {
      {u"Container", TW_RUNTIME_CLASS(CContainer)},
      {u"TW Patch Automator", TW_RUNTIME_CLASS(CUG2)},
      {u"Image2", TW_RUNTIME_CLASS(CUG2)},
      {u"Control Plugs", TW_RUNTIME_CLASS(CControlPlugs)},
      {u"Feedback Delay", TW_RUNTIME_CLASS(CFeedbackDelay)},
      {u"Multistage Env", TW_RUNTIME_CLASS(Ctl_Env_Edit)},
      {u"MIDI Automator", TW_RUNTIME_CLASS(CMidiAutomator)},
      {u"ADSR", TW_RUNTIME_CLASS(CUG)},
      {u"FloatToVolts", TW_RUNTIME_CLASS(CUG)},
  };
  for (const auto& c : cases) {
    std::unique_ptr<CDocOb> object(registry().create_doc_ob(c.id));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetRuntimeClass(), c.cls) << text::to_utf8(c.id);
  }
  // The container: four panel pins from its callback, four audio pins from its record; the
  // module keeps panel pins first and the spare IO pin last.
  Module_Info* container = registry().find(u"Container");
  EXPECT_EQ(container->GuiPinCount(), 4);
  EXPECT_EQ(container->DspPinCount(), 4);
  CContainer made(container);
  std::vector<CString> names;
  for (IPlug* p : made.Plugs()) names.push_back(p->getName());
  EXPECT_EQ(names,
            (std::vector<CString>{u"Controls on Parent", u"Controls on Module",
                                  u"Controls on Parent", u"Ignore Program Change", u"Polyphony",
                                  u"MIDI Automation", u"Show Controls", u"Spare"}));
  Module_Info* automator = registry().find(u"TW Patch Automator");
  EXPECT_EQ(automator->GuiPinCount(), 16);
  EXPECT_EQ(automator->DspPinCount(), 5);
  EXPECT_EQ(automator->FindGuiPlug(13)->getParameterField(), FT_ENUM_LIST);
  EXPECT_EQ(automator->FindPlug(0)->getExtraText(),
            u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16");
  // A record pin with {FT_SHORT_NAME} notes and PF_PARAMETER declares a parameter.
  Module_Info* listIn = registry().find(u"PatchMemListIn_B");
  EXPECT_EQ(listIn->FindPlug(0)->getParameterField(), FT_SHORT_NAME);
  EXPECT_EQ(listIn->FindPlug(1)->getParameterId(), 0);
  EXPECT_TRUE(listIn->FindPlug(0)->isSdk2Plug());
  ASSERT_NE(listIn->FindParameter(0), nullptr);
  EXPECT_EQ(listIn->FindParameter(0)->flags, 0x1000000u);
}

// The record types registered with their audio class describe the pins their records always
// had (stored projects bind by these ids), with their flags as given.
TEST(ModuleCatalogue, RecordTypesOfAudioClassesDescribeTheirRecordsPins) {
  struct Pin {
    const char16_t* type;
    int32_t id;
    const char16_t* name;
    PlugDirection direction;
    PlugDatatype datatype;
    const char16_t* defaultText;
    const char16_t* extra;
    int32_t flags;
  };
  const Pin pins[] = {
      {u"FloatToVolts", 0, u"Smoothing", DR_IN, DT_ENUM, u"2", u"None,Fast (4 samp),Smooth (30ms)",
       0},
      {u"FloatToVolts", 1, u"Float In", DR_IN, DT_FLOAT, u"", u"", 0},
      {u"FloatToVolts", 2, u"Volts Out", DR_OUT, DT_VOLTS, u"", u"", 0},
      {u"VoltsToFloat", 0, u"Volts In", DR_IN, DT_VOLTS, u"", u"None,Fast (4 samp),Smooth (30ms)",
       PF_LINEAR_INPUT},
      {u"VoltsToFloat", 1, u"Response", DR_IN, DT_ENUM, u"4",
       u"dB VU,dB PPM,dB Peak,dB HeadRoom, Volts DC (Fast), Volts DC Average, Volts RMS", 0},
      {u"VoltsToFloat", 2, u"Update Rate", DR_IN, DT_ENUM, u"10",
       u"1 Hz=1,5 Hz=5,10 Hz=10,20 Hz=20,40 Hz=40", 0},
      {u"VoltsToFloat", 3, u"Float Out", DR_OUT, DT_FLOAT, u"", u"", 0},
  };
  for (const Pin& p : pins) {
    const std::string at = text::to_utf8(p.type) + " pin " + std::to_string(p.id);
    Module_Info* type = registry().find(p.type);
    ASSERT_NE(type, nullptr) << at;
    EXPECT_EQ(type->GetFlags(), kModuleFlagStructureView) << at;
    EXPECT_EQ(type->DspPinCount(), p.type == std::u16string_view(u"FloatToVolts") ? 3 : 4);
    const InterfaceObject* d = type->FindPlug(p.id);
    ASSERT_NE(d, nullptr) << at;
    EXPECT_EQ(d->getName(), p.name) << at;
    EXPECT_EQ(d->getDirection(), p.direction) << at;
    EXPECT_EQ(d->getDatatype(), p.datatype) << at;
    EXPECT_EQ(d->getDefault(), p.defaultText) << at;
    EXPECT_EQ(d->getExtraText(), p.extra) << at;
    EXPECT_EQ(d->getFlags(), p.flags) << at;
    EXPECT_EQ(d->getVariablePtr(), nullptr) << at;
  }
}

TEST(ModuleCatalogue, AudioSidesBuiltNotBuiltAndNoneByDesign) {
  // Built: the engine's own classes, with pins listed by their objects.
  Module_Info* io = registry().find(u"IO Mod");
  EXPECT_EQ(io->GetAudioSide(), Module_Info::AudioSide::available);
  ASSERT_NE(io->FindPlug(0), nullptr);
  EXPECT_EQ(io->FindPlug(0)->getName(), u"Spare");
  EXPECT_EQ(io->FindPlug(0)->getVariablePtr(), nullptr);
  std::unique_ptr<ug_base> twin(io->CreateDspUnit());
  EXPECT_NE(twin, nullptr);
  EXPECT_NE(registry().find(u"Container")->GetDspFactory(), nullptr);
  EXPECT_EQ(find_audio_factory(u"Float Adder2"), registry().find(u"Float Adder2")->GetDspFactory());

  // Every audio class registered by id reached its registry entry.
  size_t n = 0;
  const EngineModuleEntry* registered = registered_audio_modules(&n);
  for (size_t i = 0; i < n; ++i) {
    Module_Info* type = registry().find(registered[i].id);
    ASSERT_NE(type, nullptr) << text::to_utf8(registered[i].id);
    EXPECT_EQ(type->GetDspFactory(), registered[i].factory);
    EXPECT_TRUE(type->DspPinsDescribed());
  }

  // Not built: a clear error naming the type; the engine finds no factory.
  if (registry().find(u"Thrasher")->GetAudioSide() == Module_Info::AudioSide::notBuilt) {
    try {
      registry().find(u"Thrasher")->CreateDspUnit();
      ADD_FAILURE() << "no error";
    } catch (const ModuleUnavailableError& e) {
      EXPECT_EQ(e.id, u"Thrasher");
      EXPECT_NE(std::string(e.what()).find("\"Thrasher\""), std::string::npos);
    }
    EXPECT_EQ(find_audio_factory(u"Thrasher"), nullptr);
  }
  // None by design: panel-only types make no audio object and raise nothing.
  for (const char16_t* id : {u"Image2", u"UiFloatScaler", u"TW FileDialog"}) {
    EXPECT_EQ(registry().find(id)->GetAudioSide(), Module_Info::AudioSide::none);
    EXPECT_EQ(registry().find(id)->CreateDspUnit(), nullptr);
  }
}

// Registrations are listed in the order they were made; one source file's in the order of its
// lines, whatever order its compiler laid them out in (modules/tone/ug_multiplier.cpp and
// modules/midi_files/ug_step_sequencer.cpp register two types each).
TEST(ModuleCatalogue, OneFilesRegistrationsComeInTheOrderOfTheirLines) {
  size_t n = 0;
  const EngineModuleEntry* registered = registered_audio_modules(&n);
  const auto place = [&](std::u16string_view id) {
    return std::find_if(registered, registered + n,
                        [&](const EngineModuleEntry& e) { return e.id == id; }) -
           registered;
  };
  const std::pair<const char16_t*, const char16_t*> pairs[] = {
      {u"Ring Modulator", u"Level Adj"}, {u"Step Sequencer", u"Drum Sequencer"}};
  for (const auto& [first, second] : pairs) {
    ASSERT_LT(place(second), static_cast<ptrdiff_t>(n)) << text::to_utf8(second);
    EXPECT_EQ(place(first) + 1, place(second)) << text::to_utf8(first);
  }
}

// Forms b, c and d fill one type; the document factory follows the merge rules.
bool two_pins(int32_t index, PinDescriptor& pin) {
  static const PinDescriptor pins[] = {{u"Knob", DR_OUT, DT_FLOAT, u"0", u"", 0, u""},
                                       {u"Label", DR_IN, DT_STRING, u"", u"", 0, u""}};
  if (index >= 2) return false;
  pin = pins[index];
  return true;
}

// A type's pins by plug id: in id order whatever the order they came in, a later pin of the same
// id taking the slot.
TEST(ModuleRegistry, PinMapKeepsIdOrderAndTheLaterPinOfAnId) {
  InterfaceObject a(5, u"a", DR_IN, DT_FLOAT, u"", u"", 0, u"");
  InterfaceObject b(1, u"b", DR_IN, DT_FLOAT, u"", u"", 0, u"");
  InterfaceObject c(3, u"c", DR_IN, DT_FLOAT, u"", u"", 0, u"");
  InterfaceObject b2(1, u"b2", DR_IN, DT_FLOAT, u"", u"", 0, u"");
  PinMap pins;
  for (InterfaceObject* p : {&a, &b, &c, &b2}) pins[p->getPlugId()] = p;
  ASSERT_EQ(pins.size(), 3u);
  EXPECT_EQ(pins.nth(0), &b2);
  EXPECT_EQ(pins.nth(1), &c);
  EXPECT_EQ(pins.nth(2), &a);
  EXPECT_EQ(pins.nth(3), nullptr);
  EXPECT_EQ(pins.nth(-1), nullptr);
  EXPECT_EQ(pins.find(3), &c);
  EXPECT_EQ(pins.find(2), nullptr);
  EXPECT_EQ(pins.count(5), 1u);
  EXPECT_EQ(pins.count(4), 0u);
}

TEST(ModuleRegistry, RegistrationFormsMergeIntoOneType) {
  // c then d: flags accumulate with 0x100, the panel document class stays.
  const GuiModuleInfo info{"Test Merge C D", u"Tests/Merge", 0x180};
  ModuleRegistry::instance().register_module(
      [](GuiModuleInfo& i) {
        i = {"Test Merge C D", u"Tests/Merge", 0x180};
      },
      &two_pins, nullptr);
  const PinDescriptor audio[] = {{u"In", DR_IN, DT_VOLTS, u"0", u"", 0, u""}};
  const ModuleRecordStatic d{"Test Merge C D", -1, 0, nullptr, 0x40, audio, 1};
  registry().register_static_record(&d);
  Module_Info* cd = registry().find(u"Test Merge C D");
  EXPECT_EQ(cd->GetFlags(), 0x1C0u);
  EXPECT_EQ(cd->GetDocFactory(), &create_CUG2);
  EXPECT_EQ(cd->GuiPinCount(), 2);
  EXPECT_TRUE(cd->FindGuiPlug(0)->isGuiPlug());
  EXPECT_EQ(cd->DspPinCount(), 1);
  EXPECT_TRUE(cd->FindPlug(0)->isNotLinearInput());  // an audio input gets the non-linear mark
  EXPECT_EQ(cd->GetName(), u"Merge");
  (void)info;

  // c then b: the record's document class replaces the panel one; string ids from the record.
  registry().register_module(
      [](GuiModuleInfo& i) {
        i = {"Test Merge C B", u"Only Name", 0x80};
      },
      nullptr, nullptr);
  const ModuleRecordSdk2 b{0, "Test Merge C B", 7, 8, &create_CControlPlugs, nullptr, 0x3, audio,
                           1};
  registry().register_sdk2_record(&b);
  Module_Info* cb = registry().find(u"Test Merge C B");
  EXPECT_EQ(cb->GetFlags(), 0x83u);
  EXPECT_EQ(cb->GetDocFactory(), &create_CControlPlugs);
  EXPECT_EQ(cb->GetNameId(), 7);
  EXPECT_EQ(cb->GetGroupId(), 8);
  EXPECT_EQ(cb->GetNameText(), u"Only Name");
  EXPECT_EQ(cb->GetGroupText(), u"");
  EXPECT_FALSE(cb->GuiPinsDescribed());
}

TEST(ModuleRegistry, DuplicatesAreRefusedAndTheFirstStays) {
  user_message::Capture capture;
  auto* first = new Module_Info(u"Test Duplicate", 1, 2, nullptr, nullptr, 0x100);
  EXPECT_TRUE(registry().RegisterModule(first));
  auto* second = new Module_Info(u"Test Duplicate", 3, 4, nullptr, nullptr, 0x100);
  EXPECT_FALSE(registry().RegisterModule(second));
  EXPECT_EQ(registry().find(u"Test Duplicate"), first);
  EXPECT_EQ(capture.texts(),
            (std::vector<CString>{u"RegisterModule Error. Module found twice. Test Duplicate"}));
  // An empty id is refused silently.
  EXPECT_FALSE(registry().RegisterModule(new Module_Info(u"")));
  EXPECT_EQ(capture.texts().size(), 1u);
  // A second audio class for one id is refused the same way.
  capture.clear();
  registry().attach_audio_class(u"Test Duplicate", &no_audio_object, {});
  registry().attach_audio_class(u"Test Duplicate", &no_audio_object, {});
  EXPECT_EQ(capture.texts().size(), 1u);
  // So are a second document class and a second panel side: the first ones stay.
  static constexpr PinDescriptor kFirstPins[] = {{u"First", DR_OUT, DT_FLOAT, u"", u"", 0, u""}};
  static constexpr PinDescriptor kSecondPins[] = {{u"Second", DR_OUT, DT_FLOAT, u"", u"", 0, u""}};
  capture.clear();
  registry().attach_document_class(u"Test Duplicate", &create_CContainer);
  registry().attach_document_class(u"Test Duplicate", &create_CControlPlugs);
  registry().attach_gui_side(u"Test Duplicate", &gui_pin_table<kFirstPins>, nullptr);
  registry().attach_gui_side(u"Test Duplicate", &gui_pin_table<kSecondPins>, nullptr);
  EXPECT_EQ(capture.texts(),
            (std::vector<CString>{u"RegisterModule Error. Module found twice. Test Duplicate",
                                  u"RegisterModule Error. Module found twice. Test Duplicate"}));
  EXPECT_EQ(first->GetDocFactory(), &create_CContainer);
  ASSERT_EQ(first->GuiPinCount(), 1);
  EXPECT_EQ(first->FindGuiPlug(0)->getName(), u"First");
}

// A document class or panel side whose type never registers (a panel control without its
// catalogue row) is named until its type comes; a second one while it waits is refused.
TEST(ModuleRegistry, SidesWithoutTheirTypeAreNamedAndTheirDuplicatesRefused) {
  static constexpr PinDescriptor kPins[] = {{u"Shown", DR_OUT, DT_FLOAT, u"", u"", 0, u""}};
  static constexpr PinDescriptor kOtherPins[] = {{u"Other", DR_OUT, DT_FLOAT, u"", u"", 0, u""}};
  user_message::Capture capture;
  registry().attach_gui_side(u"Test Without Row", &gui_pin_table<kPins>, nullptr);
  registry().attach_gui_side(u"Test Without Row", &gui_pin_table<kOtherPins>, nullptr);
  registry().attach_document_class(u"Test Without Row B", &create_CContainer);
  registry().attach_document_class(u"Test Without Row B", &create_CControlPlugs);
  EXPECT_EQ(capture.texts(), (std::vector<CString>{
                                 u"RegisterModule Error. Module found twice. Test Without Row",
                                 u"RegisterModule Error. Module found twice. Test Without Row B"}));
  EXPECT_EQ(registry().unclaimed_sides(),
            (std::vector<std::string>{"Test Without Row", "Test Without Row B"}));
  // Once their types register, they have their first sides and nothing waits.
  const dsp_pin_lister none = [](dsp_factory, InterfaceObjectArray&) {};
  registry().register_audio_class(u"Test Without Row", &no_audio_object, none, {});
  registry().register_audio_class(u"Test Without Row B", &no_audio_object, none, {});
  EXPECT_EQ(registry().unclaimed_sides(), std::vector<std::string>{});
  Module_Info* shown = registry().find(u"Test Without Row");
  ASSERT_EQ(shown->GuiPinCount(), 1);
  EXPECT_EQ(shown->FindGuiPlug(0)->getName(), u"Shown");
  std::unique_ptr<CDocOb> doc(registry().create_doc_ob(u"Test Without Row B"));
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(doc->IsKindOf(TW_RUNTIME_CLASS(CContainer)));
}

// A built-in type registered with its audio class and catalogue data is a form a type of that
// data; document and panel sides attached before it registered (static initialisers run in no
// fixed order) wait for it; the catalogue data of an id already registered is refused.
TEST(ModuleRegistry, AnAudioClassRegistersWithItsCatalogueData) {
  static constexpr PinDescriptor kPanelPins[] = {{u"Shown", DR_OUT, DT_FLOAT, u"", u"", 0, u""}};
  registry().attach_document_class(u"Test Registered Late", &create_CContainer);
  registry().attach_gui_side(u"Test Registered Late", &gui_pin_table<kPanelPins>, nullptr);
  int listed = 0;
  static int* listedCount = nullptr;
  listedCount = &listed;
  const dsp_pin_lister lister = [](dsp_factory, InterfaceObjectArray& pins) {
    ++*listedCount;
    pins.push_back(
        std::make_unique<InterfaceObject>(nullptr, u"Out", DR_OUT, DT_VOLTS, u"", u"", 0, u""));
  };
  registry().register_audio_class(
      u"Test Registered Late", &no_audio_object, lister,
      {.nameId = 413, .groupId = 303, .flags = kModuleFlagStructureView | kModuleFlagPanelView});
  Module_Info* type = registry().find(u"Test Registered Late");
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->GetFlags(),
            kModuleFlagStructureView | kModuleFlagPanelView | kModuleFlagOwnPinOrder);
  EXPECT_EQ(type->GetNameId(), 413);
  EXPECT_EQ(type->GetGroupId(), 303);
  EXPECT_EQ(type->GetDspFactory(), &no_audio_object);
  EXPECT_EQ(type->GetAudioSide(), Module_Info::AudioSide::available);
  EXPECT_EQ(listed, 0);  // pins are listed on first use
  ASSERT_NE(type->FindPlug(0), nullptr);
  EXPECT_EQ(type->FindPlug(0)->getName(), u"Out");
  EXPECT_EQ(listed, 1);
  std::unique_ptr<CDocOb> doc(registry().create_doc_ob(u"Test Registered Late"));
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(doc->IsKindOf(TW_RUNTIME_CLASS(CContainer)));
  EXPECT_TRUE(type->GuiPinsDescribed());

  user_message::Capture capture;
  registry().register_audio_class(u"Test Registered Late", &no_audio_object, lister,
                                  {.nameId = 1, .groupId = 2, .flags = kModuleFlagHidden});
  registry().register_audio_class(u"Container", &no_audio_object, lister, {});
  EXPECT_EQ(capture.texts(),
            (std::vector<CString>{u"RegisterModule Error. Module found twice. Test Registered Late",
                                  u"RegisterModule Error. Module found twice. Container"}));
  EXPECT_EQ(type->GetNameId(), 413);
}

TEST(ModuleRegistry, FormAPinsComeFromTheAudioObjectsList) {
  InterfaceObjectArray pins;
  pins.push_back(std::make_unique<InterfaceObject>(nullptr, u"Gain", DR_IN, DT_FLOAT, u"1", u"",
                                                   PF_PARAMETER | PF_POLYPHONIC | PF_PRIVATE, u""));
  pins.push_back(std::make_unique<InterfaceObject>(nullptr, u"Panel", DR_OUT, DT_FLOAT, u"", u"",
                                                   PF_GUI, u""));
  pins.push_back(
      std::make_unique<InterfaceObject>(nullptr, u"Out", DR_OUT, DT_VOLTS, u"", u"", 0, u""));
  registry().attach_audio_class(u"Test Form A", &no_audio_object, std::move(pins));
  Module_Info* type = registry().find(u"Test Form A");
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->GetFlags() & 0x1000u, 0x1000u);
  EXPECT_EQ(type->FindPlug(2)->getName(), u"Out");
  EXPECT_TRUE(type->FindPlug(1)->isSdk2Plug());
  EXPECT_EQ(type->FindPlug(0)->getParameterId(), 0);
  ASSERT_NE(type->FindParameter(0), nullptr);
  EXPECT_EQ(type->FindParameter(0)->name, u"Gain");
  EXPECT_EQ(type->FindParameter(0)->defaultValue, u"1");
  EXPECT_EQ(type->FindParameter(0)->flags, 0x1000000u | PF_POLYPHONIC);
  EXPECT_EQ(type->FindParameter(0)->datatype, DT_FLOAT);
}

TEST(ModuleRegistry, FileTypesAndModuleFiles) {
  ModuleRegistry& r = registry();
  r.init_file_types();
  EXPECT_EQ(r.get_file_type(u"WAV").description, u"Wave Files");
  EXPECT_EQ(r.get_file_type(u"fxp").description, u"VST Inst");
  const FileTypeEntry& added = r.get_file_type(u"xyz");
  EXPECT_EQ(added.description, u"xyz Files");
  EXPECT_EQ(added.folder, r.get_file_type(u"*").folder);
  EXPECT_EQ(&r.get_file_type(u"xyz"), &added);
  r.init_file_types();  // entries appended since are dropped
  EXPECT_EQ(r.get_file_type(u"abc").description, u"abc Files");

  const size_t before = r.path_list().size();
  r.scan_module_file(u"", u"Song.TW1", u"/no/such/folder/Song.TW1");
  r.scan_module_file(u"", u"Other.wav", u"/no/such/folder/Other.wav");
  ASSERT_EQ(r.path_list().size(), before + 1);
  EXPECT_EQ(r.path_list().back(), u"\\Song.TW1");
}

TEST(ModuleRegistry, DocumentDescriptionsJoinOrStayCopies) {
  const auto bytes = objfix::build([](CArchive& ar) {
    for (const char16_t* id : {u"Container", u"Test From Document"}) {
      ar.WriteNewObjectTag("Module_Info", 1);
      ar << CStringView(id) << int32_t{0} << int32_t{0} << int32_t{0x100};
      ar << int32_t{1};
      objfix::interface_object(ar, {0, u"Pin", u"", u"", 0, DT_VOLTS, 0, -1, 0, u""});
      ar << int32_t{0} << int32_t{1} << int32_t{3} << int32_t{DT_FLOAT} << int32_t{0x400000};
    }
    ar.WriteObjectRef(0);
  });
  objfix::LoadSession s(bytes, kNewestDocumentVersion);
  registry().load_document_infos(s.archive);
  Module_Info* added = registry().find(u"Test From Document");
  ASSERT_NE(added, nullptr);
  EXPECT_TRUE(added->IsRegistered());
  EXPECT_EQ(added->FindPlug(0)->getName(), u"Pin");
  EXPECT_EQ(added->FindParameter(3)->datatype, DT_FLOAT);
  EXPECT_EQ(added->FindParameter(3)->flags, 0x400000u);
  EXPECT_EQ(added->GetDspFactory(), nullptr);
  auto copies = registry().take_document_infos();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0]->GetUniqueId(), u"Container");
  EXPECT_FALSE(copies[0]->IsRegistered());
  EXPECT_NE(registry().find(u"Container"), copies[0].get());
}

// Built-in types are made when their id is first looked up. A document describing one that
// nothing has looked up yet still finds it taken: the description stays the document's copy.
TEST(ModuleRegistry, DescriptionsOfBuiltInTypesNotYetLookedUpStayCopies) {
  const char16_t* const ids[] = {u"VCA", u"Oscillator", u"Slider"};
  const auto bytes = objfix::build([&](CArchive& ar) {
    for (const char16_t* id : ids) {
      ar.WriteNewObjectTag("Module_Info", 1);
      ar << CStringView(id) << int32_t{0} << int32_t{0} << int32_t{0x100};
      ar << int32_t{0} << int32_t{0} << int32_t{0};  // no pins, no panel pins, no parameters
    }
    ar.WriteObjectRef(0);
  });
  objfix::LoadSession s(bytes, kNewestDocumentVersion);
  registry().load_document_infos(s.archive);
  auto copies = registry().take_document_infos();
  ASSERT_EQ(copies.size(), std::size(ids));
  for (size_t i = 0; i < std::size(ids); ++i) {
    EXPECT_EQ(copies[i]->GetUniqueId(), ids[i]);
    EXPECT_FALSE(copies[i]->IsRegistered());
    Module_Info* own = registry().find(ids[i]);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, copies[i].get());
    EXPECT_TRUE(own->IsRegistered());
  }
  EXPECT_NE(registry().find(u"VCA")->GetDspFactory(), nullptr);
}

// The thread that builds audio graphs looks types up too: two threads making the same types at
// once (each type's first lookup) both get the one complete type.
TEST(ModuleRegistry, TypesFirstLookedUpFromTwoThreadsAtOnceAreComplete) {
  size_t count = 0;
  const CatalogueEntry* rows = builtin_catalogue(&count);
  std::vector<std::u16string> ids;
  for (size_t i = 0; i < count; ++i) ids.push_back(W(rows[i].id));
  const std::vector<std::u16string> audio = {u"VCA", u"Oscillator", u"ADSR", u"Float Adder2",
                                             u"SV Filter"};
  ids.insert(ids.end(), audio.begin(), audio.end());
  std::vector<Module_Info*> seen[2];
  std::vector<ug_factory> factories(audio.size());
  std::thread other([&] {
    for (size_t i = ids.size(); i-- > 0;) seen[1].push_back(registry().find(ids[i]));
  });
  for (const std::u16string& id : ids) seen[0].push_back(registry().find(id));
  for (size_t i = 0; i < audio.size(); ++i) factories[i] = find_audio_factory(audio[i]);
  other.join();
  ASSERT_EQ(seen[1].size(), ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    ASSERT_NE(seen[0][i], nullptr) << text::to_utf8(ids[i]);
    EXPECT_EQ(seen[0][i], seen[1][ids.size() - 1 - i]) << text::to_utf8(ids[i]);
    EXPECT_EQ(seen[0][i], registry().find(ids[i]));
  }
  size_t n = 0;
  const EngineModuleEntry* registered = registered_audio_modules(&n);
  for (size_t i = 0; i < audio.size(); ++i) {
    const auto it = std::find_if(registered, registered + n,
                                 [&](const EngineModuleEntry& e) { return audio[i] == e.id; });
    ASSERT_NE(it, registered + n) << text::to_utf8(audio[i]);
    EXPECT_NE(factories[i], nullptr);
    EXPECT_EQ(factories[i], it->factory) << text::to_utf8(audio[i]);
  }
}

}  // namespace
