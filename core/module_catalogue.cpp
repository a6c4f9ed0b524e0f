// The built-in module catalogue: every module type the system knows, registered in this order
// when the registry is created. Ids are part of the stored document format.
//
// The catalogue is one explicit list (not one registrar per source file), so static linking can
// drop none of it. Audio classes, and document and panel classes of higher layers, attach
// themselves to their entries by id (ModuleRegistry::attach_*); until its audio class is built,
// a type that should have one answers ModuleUnavailableError when asked for its audio object.

#include <iterator>

#include "core/container.h"
#include "core/ctl_env_edit.h"
#include "core/ctl_freq_an.h"
#include "core/ctl_tty.h"
#include "core/module_registry.h"
#include "core/special_modules.h"

namespace {

using Audio = Module_Info::AudioSide;

constexpr int32_t IN = DR_IN;
constexpr int32_t OUT = DR_OUT;

// Pin flags of the records below.
constexpr uint32_t kSparePin = PF_AUTO_RENAME | PF_AUTO_DUPLICATE | PF_SPARE_0x40;
constexpr uint32_t kMinimisedPrivate = PF_MINIMISED | PF_PRIVATE;

const PinDescriptor kContainerPins[] = {
    {u"Spare", IN, DT_VOLTS, u"0", u"", kSparePin | PF_CONTAINER_IO,
     u"Connection to a module inside"},
    {u"Polyphony", IN, DT_ENUM, u"6", u"range 1,128", kMinimisedPrivate, u""},
    {u"MIDI Automation", IN, DT_BOOL, u"", u"", kMinimisedPrivate, u""},
    {u"Show Controls", IN, DT_ENUM, u"0", u"Off,On Panel,On Module", kMinimisedPrivate, u""},
};

const PinDescriptor kFloatToVoltsPins[] = {
    {u"Smoothing", IN, DT_ENUM, u"2", u"None,Fast (4 samp),Smooth (30ms)", 0, u""},
    {u"Float In", IN, DT_FLOAT, u"", u"", 0, u""},
    {u"Volts Out", OUT, DT_VOLTS, u"", u"", 0, u""},
};

const PinDescriptor kVoltsToFloatPins[] = {
    {u"Volts In", IN, DT_VOLTS, u"", u"None,Fast (4 samp),Smooth (30ms)", PF_LINEAR_INPUT, u""},
    {u"Response", IN, DT_ENUM, u"4",
     u"dB VU,dB PPM,dB Peak,dB HeadRoom, Volts DC (Fast), Volts DC Average, Volts RMS", 0, u""},
    {u"Update Rate", IN, DT_ENUM, u"10", u"1 Hz=1,5 Hz=5,10 Hz=10,20 Hz=20,40 Hz=40", 0, u""},
    {u"Float Out", OUT, DT_FLOAT, u"", u"", 0, u""},
};

const PinDescriptor kUiAnimationScaleDbPins[] = {
    {u"Animation Position", OUT, DT_FLOAT, u"", u"", PF_GUI, u""},
    {u"Db", IN, DT_FLOAT, u"", u"", PF_GUI, u""},
};

const PinDescriptor kBoolSplitterPins[] = {
    {u"In", OUT, DT_BOOL, u"", u"", PF_GUI, u""},
    {u"Spare", IN, DT_BOOL, u"", u"", PF_GUI | PF_AUTO_DUPLICATE | PF_AUTO_RENAME, u""},
};

const PinDescriptor kBoolsToListPins[] = {
    {u"Value", IN, DT_ENUM, u"", u"", PF_GUI, u""},
    {u"Spare", OUT, DT_BOOL, u"", u"", PF_GUI | PF_AUTO_RENAME, u""},
};

const PinDescriptor kEnumToIntTextPins[] = {
    {u"Value (List)", IN, DT_ENUM, u"", u"", PF_GUI, u""},
    {u"Choice", OUT, DT_INT, u"", u"", PF_GUI, u""},
    {u"Item List", OUT, DT_STRING, u"", u"", PF_GUI, u""},
};

const PinDescriptor kIntTextToEnumPins[] = {
    {u"Choice", IN, DT_INT, u"", u"", PF_GUI, u""},
    {u"Item List", IN, DT_STRING, u"", u"", PF_GUI, u""},
    {u"Value (List)", OUT, DT_ENUM, u"", u"", PF_GUI, u""},
};

const PinDescriptor kListToBoolsPins[] = {
    {u"Value", OUT, DT_ENUM, u"", u"{AUTO}", PF_GUI | PF_AUTO_ENUM_LIST, u""},
    {u"Spare", IN, DT_BOOL, u"", u"", PF_GUI | PF_AUTO_DUPLICATE | PF_AUTO_RENAME, u""},
};

const PinDescriptor kUiFloatScalerPins[] = {
    {u"Value Out", OUT, DT_FLOAT, u"", u"", PF_GUI, u""},
    {u"Multiply by", OUT, DT_FLOAT, u"", u"", PF_GUI, u""},
    {u"Add", OUT, DT_FLOAT, u"", u"", PF_GUI, u""},
    {u"Value In", IN, DT_FLOAT, u"", u"", PF_GUI, u""},
};

const PinDescriptor kIncrementPins[] = {
    {u"Value", IN, DT_ENUM, u"", u"", PF_GUI, u""},
    {u"Increment", IN, DT_BOOL, u"", u"", PF_GUI, u""},
    {u"Decrement", IN, DT_BOOL, u"", u"", PF_GUI, u""},
    {u"Wrap", OUT, DT_BOOL, u"", u"", PF_GUI, u""},
};

const PinDescriptor kIncrement2Pins[] = {
    {u"Value", IN, DT_ENUM, u"", u"", PF_GUI, u""},
    {u"Increment", OUT, DT_BOOL, u"", u"", PF_GUI, u""},
    {u"Decrement", OUT, DT_BOOL, u"", u"", PF_GUI, u""},
    {u"Wrap", OUT, DT_BOOL, u"", u"", PF_GUI, u""},
};

const PinDescriptor kPatchMemListInPins[] = {
    {u"Name", OUT, DT_STRING, u"", u"", PF_GUI | PF_PARAMETER, u"{FT_SHORT_NAME}"},
    {u"Value", OUT, DT_ENUM, u"", u"", PF_GUI | PF_PARAMETER, u""},
    {u"List Out", IN, DT_ENUM, u"", u"", PF_GUI, u""},
};

const PinDescriptor kSystemCommand2Pins[] = {
    {u"Trigger", OUT, DT_BOOL, u"", u"", PF_GUI, u""},
    {u"Command", OUT, DT_ENUM, u"", u",edit,explore,find,open,print,properties", PF_GUI, u""},
    {u"Filename", OUT, DT_STRING, u"", u"", PF_GUI, u""},
};

const PinDescriptor kTextToFloatPins[] = {
    {u"Value", IN, DT_FLOAT, u"", u"", PF_GUI, u""},
    {u"Text", OUT, DT_STRING, u"", u"", PF_GUI, u""},
    {u"Decimal Places", OUT, DT_ENUM, u"", u"", PF_GUI, u""},
};

const PinDescriptor kPatchAutomatorPins[] = {
    {u"Channel", IN, DT_ENUM, u"", u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
     PF_PRIVATE | PF_IGNORE_PATCH_CHANGE | PF_NONLINEAR_INPUT, u""},
    {u"MIDI In", IN, DT_MIDI, u"0", u"", 0, u""},
    {u"MIDI Out", OUT, DT_MIDI, u"", u"", 0, u""},
    {u"Hidden Output", OUT, DT_MIDI, u"0", u"", PF_PRIVATE, u""},
    {u"Send All On Patch Change", IN, DT_BOOL, u"0", u"", PF_MINIMISED, u""},
};

struct Row {
  const char* id;
  char form;
  int32_t nameId;
  int32_t groupId;
  uint32_t flags;
  doc_factory docFactory;  // forms a and b
  const char16_t* menu;    // form c
  const PinDescriptor* pins;
  size_t pinCount;
  Audio audio;  // pending: the audio class attaches itself by id
};

// Row makers, one per registration form: a (a type whose pins its audio class lists), b (a
// record with a pin table and a document factory), c (a panel-side type) and d (a record with a
// pin table that keeps the document factory).
constexpr Row audio_type(const char* id, int32_t nameId, int32_t groupId, uint32_t flags,
                         doc_factory docFactory = nullptr) {
  return {id, 'a', nameId, groupId, flags, docFactory, nullptr, nullptr, 0, Audio::notBuilt};
}

template <size_t N>
constexpr Row sdk2_record_type(const char* id, int32_t nameId, int32_t groupId, uint32_t flags,
                               doc_factory docFactory, const PinDescriptor (&pins)[N],
                               Audio audio) {
  return {id, 'b', nameId, groupId, flags, docFactory, nullptr, pins, N, audio};
}

constexpr Row panel_type(const char* id, uint32_t flags, const char16_t* menu) {
  return {id, 'c', 0, 0, flags, nullptr, menu, nullptr, 0, Audio::none};
}

template <size_t N>
constexpr Row static_record_type(const char* id, int32_t nameId, int32_t groupId, uint32_t flags,
                                 const PinDescriptor (&pins)[N]) {
  return {id, 'd', nameId, groupId, flags, nullptr, nullptr, pins, N, Audio::notBuilt};
}

constinit const Row kCatalogue[] = {
    panel_type("Container", 0x180, u"Container"),
    audio_type("VST Plugin", 440, 32829, 0x188),
    panel_type("Image2", 0x180, u"Sub-Controls/Image2"),
    panel_type("ImageJoystick", 0x180, u"Sub-Controls/Joystick Image2"),
    panel_type("ImageTinted", 0x180, u"Sub-Controls/Tinted Image2"),
    panel_type("Panel Group2", 0x80, u"Controls/Panel Group2"),
    panel_type("TW Patch Automator", 0x2180, u"MIDI/Patch Automator"),
    audio_type("Step Sequencer", 444, 32829, 0x180),
    audio_type("8 Stage Env", 450, 32829, 0x100),
    audio_type("Float Adder2", 474, 32829, 0x8),
    audio_type("MIDI Adder2", 474, 32829, 0x8),
    audio_type("ADSR", 402, 144, 0x100),
    audio_type("Clipper", 419, 317, 0x100),
    audio_type("List Entry", 407, 32828, 0x180),
    audio_type("Comparator", 498, 303, 0x100),
    sdk2_record_type("Container", 403, 0, 0x103, create_CContainer, kContainerPins,
                     Audio::notBuilt),
    audio_type("Control Plugs", 521, 32829, 0x100, create_CControlPlugs),
    audio_type("X-Mix", 442, 303, 0x100),
    audio_type("Trigger to MIDI", 484, 292, 0x100),
    audio_type("Delay", 417, 32829, 0x100),
    audio_type("Delay2", 517, 317, 0x100),
    audio_type("Denormal Detector", 505, 324, 0x100),
    audio_type("Denormal Cleaner", 504, 324, 0x100),
    audio_type("Drum Trigger", 414, 292, 0x160),
    audio_type("Multistage Env", 496, 32829, 0x180, create_Ctl_Env_Edit),
    audio_type("Feedback Delay", 524, 324, 0x100, create_CFeedbackDelay),
    audio_type("1 Pole HP", 501, 301, 0x100),
    audio_type("1 Pole LP", 458, 301, 0x100),
    audio_type("All Pass", 467, 301, 0x100),
    audio_type("Moog Filter", 448, 301, 0x100),
    audio_type("Parametric EQ", 509, 32829, 0x100),
    audio_type("SV Filter", 412, 301, 0x100),
    audio_type("Fixed Values", 462, 32828, 0x100),
    sdk2_record_type("FloatToVolts", 141, 299, 0x100, create_CUG, kFloatToVoltsPins,
                     Audio::notBuilt),
    audio_type("Freq Analyser", 468, 32828, 0x180, create_Ctl_FreqAn),
    audio_type("Inverter", 426, 144, 0x100),
    audio_type("IO Mod", 404, 0, 0x106),
    audio_type("Peak Meter", 460, 32829, 0x180),
    audio_type("LED Indicator", 449, 32829, 0x180),
    audio_type("Binary Counter", 482, 325, 0x100),
    audio_type("Step Counter2", 525, 325, 0x100),
    audio_type("Step Counter", 493, 32829, 0x100),
    audio_type("Decade Counter", 483, 32829, 0x100),
    audio_type("NOR Gate", 357, 325, 0x100),
    audio_type("NAND Gate", 455, 325, 0x100),
    audio_type("XOR Gate", 454, 325, 0x100),
    audio_type("OR Gate", 453, 325, 0x100),
    audio_type("AND Gate", 452, 325, 0x100),
    audio_type("NOT Gate", 456, 325, 0x100),
    audio_type("Shift Register", 485, 325, 0x100),
    audio_type("Ceil", 512, 312, 0x100),
    audio_type("Divide", 507, 312, 0x100),
    audio_type("Floor", 511, 312, 0x100),
    audio_type("Multiply", 506, 312, 0x100),
    audio_type("Subtract", 508, 312, 0x100),
    audio_type("MIDI Automator", 490, 32829, 0x140, create_CMidiAutomator),
    audio_type("MIDI Automator Output", 491, 32829, 0x8),
    audio_type("Controllers", 431, 292, 0x100),
    audio_type("MIDI Filter", 492, 292, 0x100),
    audio_type("MIDI In", 416, 292, 0x100),
    audio_type("KeyBoard", 464, 32828, 0x180),
    audio_type("MIDI Monitor", 477, 292, 0x180, create_Ctl_tty),
    audio_type("MIDI Out", 430, 292, 0x100),
    audio_type("MIDI Player", 408, 292, 0x100),
    audio_type("MIDI Recorder", 481, 32829, 0x100),
    audio_type("Midi to CV", 409, 292, 0x160),
    audio_type("Monitor", 420, 324, 0x180, create_Ctl_tty),
    audio_type("Monostable", 489, 325, 0x100),
    audio_type("Ring Modulator", 461, 317, 0x100),
    audio_type("Level Adj", 411, 303, 0x100),
    audio_type("Button", 0, 32829, 0x108),
    audio_type("Switch_obs", 0, 32829, 0x108),
    audio_type("Switch2_obs", 0, 32829, 0x108),
    audio_type("Soundfont Oscillator", 514, 144, 0x180),
    audio_type("Oscillator", 32819, 32820, 0x100),
    audio_type("Phase Dist Osc", 32822, 32820, 0x100),
    audio_type("Pan", 437, 303, 0x100),
    static_record_type("TW Patch Automator", 415, 292, 0x140, kPatchAutomatorPins),
    audio_type("TW Patch Parameter Setter", 146, 32829, 0x100),
    audio_type("TW Patch Parameter Watcher", 153, 32829, 0x100),
    audio_type("Peak Follower", 441, 303, 0x100),
    audio_type("Plugin", 513, 32829, 0x100),
    audio_type("Quantiser", 503, 303, 0x100),
    audio_type("random", 148, 324, 0x100),
    audio_type("Rectifier", 451, 303, 0x100),
    audio_type("Sample and Hold", 465, 303, 0x100),
    audio_type("Soundfont Player", 486, 144, 0x1E0),
    audio_type("Slider", 405, 32828, 0x180),
    audio_type("Sound In", 516, 323, 0x100),
    audio_type("Sound Out", 515, 323, 0x100),
    audio_type("Drum Sequencer", 446, 32829, 0x180),
    audio_type("Switch (1->Many)", 438, 239, 0x100),
    audio_type("Switch (Many->1)", 439, 239, 0x100),
    audio_type("OS Command", 510, 324, 0x100),
    audio_type("1 KHz Tone", 480, 32829, 0x100),
    audio_type("Text Entry", 406, 32828, 0x180),
    audio_type("VCA", 413, 303, 0x100),
    audio_type("Voice Combiner", 518, 324, 0x100),
    audio_type("VoiceMonitor", 0, 32829, 0x8),
    audio_type("VoiceSplitter", 152, 324, 0x100),
    audio_type("Volt Meter", 500, 32828, 0x180),
    audio_type("Voltage To List", 499, 299, 0x100),
    sdk2_record_type("VoltsToFloat", 142, 299, 0x100, create_CUG, kVoltsToFloatPins,
                     Audio::notBuilt),
    audio_type("VST Input", 494, 32829, 0x8),
    audio_type("VST Output", 495, 32829, 0x8),
    audio_type("Audio In", 429, 323, 0x108),
    audio_type("Audio Out", 401, 323, 0x108),
    audio_type("Wave Player", 522, 323, 0x100),
    audio_type("Wave Recorder", 523, 323, 0x100),
    audio_type("WaveShaper", 447, 32829, 0x180),
    audio_type("WaveShaper2", 476, 303, 0x180),
    sdk2_record_type("UiAnimationScaleDb", 147, 131, 0x100, create_CUG, kUiAnimationScaleDbPins,
                     Audio::none),
    sdk2_record_type("Bool Splitter", 137, 131, 0x100, create_CUG, kBoolSplitterPins, Audio::none),
    sdk2_record_type("Bools to List", 133, 131, 0x100, create_CUG, kBoolsToListPins, Audio::none),
    sdk2_record_type("Sdk2 Enum To IntText", 201, 131, 0x100, create_CUG, kEnumToIntTextPins,
                     Audio::none),
    sdk2_record_type("Sdk2 IntText to Enum", 154, 131, 0x100, create_CUG, kIntTextToEnumPins,
                     Audio::none),
    sdk2_record_type("List To Bools", 130, 131, 0x100, create_CUG, kListToBoolsPins, Audio::none),
    panel_type("TW FileDialog", 0x2180, u"Sub-Controls/File Dialog"),
    sdk2_record_type("UiFloatScaler", 145, 131, 0x100, create_CUG, kUiFloatScalerPins, Audio::none),
    sdk2_record_type("Increment", 32837, 32829, 0x100, create_CUG, kIncrementPins, Audio::none),
    sdk2_record_type("Increment2", 191, 144, 0x100, create_CUG, kIncrement2Pins, Audio::none),
    panel_type("ListEntry3", 0x180, u"Sub-Controls/List Entry3"),
    panel_type("TW Popup Menu", 0x180, u"Sub-Controls/Popup Menu"),
    sdk2_record_type("PatchMemListIn_B", 196, 32829, 0x100, create_CUG, kPatchMemListInPins,
                     Audio::none),
    panel_type("TW Que Monitor", 0x180, u"Special/Que Monitor"),
    sdk2_record_type("System Command2", 134, 131, 0x100, create_CUG, kSystemCommand2Pins,
                     Audio::none),
    panel_type("TextEntry3", 0x180, u"Sub-Controls/Text Entry3"),
    sdk2_record_type("Text To Float", 32841, 144, 0x100, create_CUG, kTextToFloatPins, Audio::none),
    audio_type("Thrasher", 422, 32829, 0x100),
};

}  // namespace

const CatalogueEntry* builtin_catalogue(size_t* count) {
  static const std::vector<CatalogueEntry> entries = [] {
    std::vector<CatalogueEntry> list;
    for (const Row& r : kCatalogue) list.push_back({r.id, r.form});
    return list;
  }();
  *count = entries.size();
  return entries.data();
}

void register_builtin_catalogue(ModuleRegistry& registry) {
  for (const Row& r : kCatalogue) {
    Module_Info* type = nullptr;
    switch (r.form) {
      case 'a': {
        type = new Module_Info(text::from_utf8(r.id), r.nameId, r.groupId, r.docFactory, nullptr,
                               r.flags);
        if (!registry.RegisterModule(type)) continue;
        type = registry.find(text::from_utf8(r.id));
        break;
      }
      case 'b': {
        const ModuleRecordSdk2 record{0,         r.id,         r.nameId,
                                      r.groupId, r.docFactory, nullptr,
                                      r.flags,   r.pins,       static_cast<int32_t>(r.pinCount)};
        registry.register_sdk2_record(&record);
        type = registry.find(text::from_utf8(r.id));
        break;
      }
      case 'c': {
        const GuiModuleInfo info{r.id, r.menu, r.flags};
        type = registry.get_or_create(r.id);
        type->InitFromCallbacks(info, nullptr, nullptr);
        break;
      }
      case 'd': {
        const ModuleRecordStatic record{
            r.id, r.nameId, r.groupId, nullptr, r.flags, r.pins, static_cast<int32_t>(r.pinCount)};
        registry.register_static_record(&record);
        type = registry.find(text::from_utf8(r.id));
        break;
      }
    }
    if (type && r.audio == Audio::notBuilt && !type->GetDspFactory()) type->SetAudioPending(true);
  }
}
