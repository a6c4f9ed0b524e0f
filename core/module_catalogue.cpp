// The built-in module catalogue: every module type the system knows, registered in this order
// when the registry is created. Ids are part of the stored document format.
//
// The catalogue is one explicit list (not one registrar per source file), so static linking can
// drop none of it. Audio classes, and document and panel classes of higher layers, attach
// themselves to their entries by id (ModuleRegistry::attach_*); until its audio class is built,
// a type that should have one answers ModuleUnavailableError when asked for its audio object.

#include <iterator>

#include "core/container.h"
#include "core/module_registry.h"
#include "core/special_modules.h"

namespace {

using Audio = Module_Info::AudioSide;

constexpr int32_t IN = DR_IN;
constexpr int32_t OUT = DR_OUT;

const PinDescriptor kContainerPins[] = {
    {u"Spare", IN, DT_VOLTS, u"0", u"", 0x8004c, u"Connection to a module inside"},
    {u"Polyphony", IN, DT_ENUM, u"6", u"range 1,128", 0x40100, u""},
    {u"MIDI Automation", IN, DT_BOOL, u"", u"", 0x40100, u""},
    {u"Show Controls", IN, DT_ENUM, u"0", u"Off,On Panel,On Module", 0x40100, u""},
};

const PinDescriptor kFloatToVoltsPins[] = {
    {u"Smoothing", IN, DT_ENUM, u"2", u"None,Fast (4 samp),Smooth (30ms)", 0, u""},
    {u"Float In", IN, DT_FLOAT, u"", u"", 0, u""},
    {u"Volts Out", OUT, DT_VOLTS, u"", u"", 0, u""},
};

const PinDescriptor kVoltsToFloatPins[] = {
    {u"Volts In", IN, DT_VOLTS, u"", u"None,Fast (4 samp),Smooth (30ms)", 0x200, u""},
    {u"Response", IN, DT_ENUM, u"4",
     u"dB VU,dB PPM,dB Peak,dB HeadRoom, Volts DC (Fast), Volts DC Average, Volts RMS", 0, u""},
    {u"Update Rate", IN, DT_ENUM, u"10", u"1 Hz=1,5 Hz=5,10 Hz=10,20 Hz=20,40 Hz=40", 0, u""},
    {u"Float Out", OUT, DT_FLOAT, u"", u"", 0, u""},
};

const PinDescriptor kUiAnimationScaleDbPins[] = {
    {u"Animation Position", OUT, DT_FLOAT, u"", u"", 0x400, u""},
    {u"Db", IN, DT_FLOAT, u"", u"", 0x400, u""},
};

const PinDescriptor kBoolSplitterPins[] = {
    {u"In", OUT, DT_BOOL, u"", u"", 0x400, u""},
    {u"Spare", IN, DT_BOOL, u"", u"", 0x40c, u""},
};

const PinDescriptor kBoolsToListPins[] = {
    {u"Value", IN, DT_ENUM, u"", u"", 0x400, u""},
    {u"Spare", OUT, DT_BOOL, u"", u"", 0x404, u""},
};

const PinDescriptor kEnumToIntTextPins[] = {
    {u"Value (List)", IN, DT_ENUM, u"", u"", 0x400, u""},
    {u"Choice", OUT, DT_INT, u"", u"", 0x400, u""},
    {u"Item List", OUT, DT_STRING, u"", u"", 0x400, u""},
};

const PinDescriptor kIntTextToEnumPins[] = {
    {u"Choice", IN, DT_INT, u"", u"", 0x400, u""},
    {u"Item List", IN, DT_STRING, u"", u"", 0x400, u""},
    {u"Value (List)", OUT, DT_ENUM, u"", u"", 0x400, u""},
};

const PinDescriptor kListToBoolsPins[] = {
    {u"Value", OUT, DT_ENUM, u"", u"{AUTO}", 0xc00, u""},
    {u"Spare", IN, DT_BOOL, u"", u"", 0x40c, u""},
};

const PinDescriptor kUiFloatScalerPins[] = {
    {u"Value Out", OUT, DT_FLOAT, u"", u"", 0x400, u""},
    {u"Multiply by", OUT, DT_FLOAT, u"", u"", 0x400, u""},
    {u"Add", OUT, DT_FLOAT, u"", u"", 0x400, u""},
    {u"Value In", IN, DT_FLOAT, u"", u"", 0x400, u""},
};

const PinDescriptor kIncrementPins[] = {
    {u"Value", IN, DT_ENUM, u"", u"", 0x400, u""},
    {u"Increment", IN, DT_BOOL, u"", u"", 0x400, u""},
    {u"Decrement", IN, DT_BOOL, u"", u"", 0x400, u""},
    {u"Wrap", OUT, DT_BOOL, u"", u"", 0x400, u""},
};

const PinDescriptor kIncrement2Pins[] = {
    {u"Value", IN, DT_ENUM, u"", u"", 0x400, u""},
    {u"Increment", OUT, DT_BOOL, u"", u"", 0x400, u""},
    {u"Decrement", OUT, DT_BOOL, u"", u"", 0x400, u""},
    {u"Wrap", OUT, DT_BOOL, u"", u"", 0x400, u""},
};

const PinDescriptor kPatchMemListInPins[] = {
    {u"Name", OUT, DT_STRING, u"", u"", 0x10400, u"{FT_SHORT_NAME}"},
    {u"Value", OUT, DT_ENUM, u"", u"", 0x10400, u""},
    {u"List Out", IN, DT_ENUM, u"", u"", 0x400, u""},
};

const PinDescriptor kSystemCommand2Pins[] = {
    {u"Trigger", OUT, DT_BOOL, u"", u"", 0x400, u""},
    {u"Command", OUT, DT_ENUM, u"", u",edit,explore,find,open,print,properties", 0x400, u""},
    {u"Filename", OUT, DT_STRING, u"", u"", 0x400, u""},
};

const PinDescriptor kTextToFloatPins[] = {
    {u"Value", IN, DT_FLOAT, u"", u"", 0x400, u""},
    {u"Text", OUT, DT_STRING, u"", u"", 0x400, u""},
    {u"Decimal Places", OUT, DT_ENUM, u"", u"", 0x400, u""},
};

const PinDescriptor kPatchAutomatorPins[] = {
    {u"Channel", IN, DT_ENUM, u"", u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", 0x103, u""},
    {u"MIDI In", IN, DT_MIDI, u"0", u"", 0, u""},
    {u"MIDI Out", OUT, DT_MIDI, u"", u"", 0, u""},
    {u"Hidden Output", OUT, DT_MIDI, u"0", u"", 0x100, u""},
    {u"Send All On Patch Change", IN, DT_BOOL, u"0", u"", 0x40000, u""},
};

// Panel-side pins of the container (its panel group reads pins 0 to 2).
const PinDescriptor kContainerGuiPins[] = {
    {u"Controls on Parent", OUT, DT_BOOL, u"", u"", 0x41000, u""},
    {u"Controls on Module", IN, DT_BOOL, u"", u"", 0x2000, u""},
    {u"Controls on Parent", IN, DT_BOOL, u"", u"", 0x1000, u""},
    {u"Ignore Program Change", IN, DT_BOOL, u"", u"", 0x2000, u""},
};

// Panel-side pins of the program selector of "TW Patch Automator"; the host-connected inputs
// are named after the host controls they bind to.
constexpr uint32_t kPrivate = 0x100;
constexpr uint32_t kHost = 0x200000;
const PinDescriptor kPatchAutomatorGuiPins[] = {
    {u"Program", IN, DT_INT, u"", u"", kPrivate | kHost, u""},
    {u"ProgramName", IN, DT_STRING, u"", u"", kPrivate | kHost, u""},
    {u"Program", OUT, DT_INT, u"", u"", kPrivate, u""},
    {u"Program Name", OUT, DT_STRING, u"", u"", kPrivate, u""},
    {u"I", IN, DT_BOOL, u"", u"", kPrivate, u""},
    {u"D", IN, DT_BOOL, u"", u"", kPrivate, u""},
    {u"ProgramNamesList", IN, DT_STRING, u"", u"", kPrivate | kHost, u""},
    {u"Program Names List", OUT, DT_STRING, u"", u"", kPrivate, u""},
    {u"Channel", OUT, DT_INT, u"", u"", 0, u""},
    {u"Channel Item List", OUT, DT_STRING, u"", u"", 0, u""},
    {u"MidiChannelIn", IN, DT_INT, u"", u"", kPrivate | kHost, u""},
    {u"Copy Button", OUT, DT_BOOL, u"", u"", kPrivate, u""},
    {u"File Dropdown", OUT, DT_INT, u"", u"", kPrivate, u""},
    {u"PatchCommands", IN, DT_STRING, u"", u"", kPrivate | kHost, u"{FT_ENUM_LIST}"},
    {u"PatchCommands", IN, DT_INT, u"", u"", kPrivate | kHost, u""},
    {u"PatchCommands", OUT, DT_STRING, u"", u"", kPrivate, u""},
};

template <const auto& Table>
bool table_pin(int32_t index, PinDescriptor& pin) {
  if (index < 0 || index >= static_cast<int32_t>(std::size(Table))) return false;
  pin = Table[index];
  return true;
}

constexpr gui_pin_callback container_gui_pin = &table_pin<kContainerGuiPins>;
constexpr gui_pin_callback patch_automator_gui_pin = &table_pin<kPatchAutomatorGuiPins>;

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
  gui_pin_callback guiPins;  // form c; null while the panel class is not built
  Audio audio;               // pending: the audio class attaches itself by id
};

const Row kCatalogue[] = {
    {"Container", 'c', 0, 0, 0x180, nullptr, u"Container", nullptr, 0, container_gui_pin, Audio::none},
    {"VST Plugin", 'a', 440, 32829, 0x188, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Image2", 'c', 0, 0, 0x180, nullptr, u"Sub-Controls/Image2", nullptr, 0, nullptr, Audio::none},
    {"ImageJoystick", 'c', 0, 0, 0x180, nullptr, u"Sub-Controls/Joystick Image2", nullptr, 0, nullptr, Audio::none},
    {"ImageTinted", 'c', 0, 0, 0x180, nullptr, u"Sub-Controls/Tinted Image2", nullptr, 0, nullptr, Audio::none},
    {"Panel Group2", 'c', 0, 0, 0x80, nullptr, u"Controls/Panel Group2", nullptr, 0, nullptr, Audio::none},
    {"TW Patch Automator", 'c', 0, 0, 0x2180, nullptr, u"MIDI/Patch Automator", nullptr, 0, patch_automator_gui_pin, Audio::none},
    {"Step Sequencer", 'a', 444, 32829, 0x180, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"8 Stage Env", 'a', 450, 32829, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Float Adder2", 'a', 474, 32829, 0x8, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"MIDI Adder2", 'a', 474, 32829, 0x8, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"ADSR", 'a', 402, 144, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Clipper", 'a', 419, 317, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"List Entry", 'a', 407, 32828, 0x180, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Comparator", 'a', 498, 303, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Container", 'b', 403, 0, 0x103, create_CContainer, nullptr, kContainerPins, std::size(kContainerPins), nullptr, Audio::notBuilt},
    {"Control Plugs", 'a', 521, 32829, 0x100, create_CControlPlugs, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"X-Mix", 'a', 442, 303, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Trigger to MIDI", 'a', 484, 292, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Delay", 'a', 417, 32829, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Delay2", 'a', 517, 317, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Denormal Detector", 'a', 505, 324, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Denormal Cleaner", 'a', 504, 324, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Drum Trigger", 'a', 414, 292, 0x160, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Multistage Env", 'a', 496, 32829, 0x180, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Feedback Delay", 'a', 524, 324, 0x100, create_CFeedbackDelay, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"1 Pole HP", 'a', 501, 301, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"1 Pole LP", 'a', 458, 301, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"All Pass", 'a', 467, 301, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Moog Filter", 'a', 448, 301, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Parametric EQ", 'a', 509, 32829, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"SV Filter", 'a', 412, 301, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Fixed Values", 'a', 462, 32828, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"FloatToVolts", 'b', 141, 299, 0x100, create_CUG, nullptr, kFloatToVoltsPins, std::size(kFloatToVoltsPins), nullptr, Audio::notBuilt},
    {"Freq Analyser", 'a', 468, 32828, 0x180, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Inverter", 'a', 426, 144, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"IO Mod", 'a', 404, 0, 0x106, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Peak Meter", 'a', 460, 32829, 0x180, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"LED Indicator", 'a', 449, 32829, 0x180, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Binary Counter", 'a', 482, 325, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Step Counter2", 'a', 525, 325, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Step Counter", 'a', 493, 32829, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Decade Counter", 'a', 483, 32829, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"NOR Gate", 'a', 357, 325, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"NAND Gate", 'a', 455, 325, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"XOR Gate", 'a', 454, 325, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"OR Gate", 'a', 453, 325, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"AND Gate", 'a', 452, 325, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"NOT Gate", 'a', 456, 325, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Shift Register", 'a', 485, 325, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Ceil", 'a', 512, 312, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Divide", 'a', 507, 312, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Floor", 'a', 511, 312, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Multiply", 'a', 506, 312, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Subtract", 'a', 508, 312, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"MIDI Automator", 'a', 490, 32829, 0x140, create_CMidiAutomator, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"MIDI Automator Output", 'a', 491, 32829, 0x8, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Controllers", 'a', 431, 292, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"MIDI Filter", 'a', 492, 292, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"MIDI In", 'a', 416, 292, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"KeyBoard", 'a', 464, 32828, 0x180, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"MIDI Monitor", 'a', 477, 292, 0x180, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"MIDI Out", 'a', 430, 292, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"MIDI Player", 'a', 408, 292, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"MIDI Recorder", 'a', 481, 32829, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Midi to CV", 'a', 409, 292, 0x160, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Monitor", 'a', 420, 324, 0x180, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Monostable", 'a', 489, 325, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Ring Modulator", 'a', 461, 317, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Level Adj", 'a', 411, 303, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Button", 'a', 0, 32829, 0x108, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Switch_obs", 'a', 0, 32829, 0x108, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Switch2_obs", 'a', 0, 32829, 0x108, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Soundfont Oscillator", 'a', 514, 144, 0x180, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Oscillator", 'a', 32819, 32820, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Phase Dist Osc", 'a', 32822, 32820, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Pan", 'a', 437, 303, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"TW Patch Automator", 'd', 415, 292, 0x140, nullptr, nullptr, kPatchAutomatorPins, std::size(kPatchAutomatorPins), nullptr, Audio::notBuilt},
    {"TW Patch Parameter Setter", 'a', 146, 32829, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"TW Patch Parameter Watcher", 'a', 153, 32829, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Peak Follower", 'a', 441, 303, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Plugin", 'a', 513, 32829, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Quantiser", 'a', 503, 303, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"random", 'a', 148, 324, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Rectifier", 'a', 451, 303, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Sample and Hold", 'a', 465, 303, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Soundfont Player", 'a', 486, 144, 0x1E0, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Slider", 'a', 405, 32828, 0x180, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Sound In", 'a', 516, 323, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Sound Out", 'a', 515, 323, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Drum Sequencer", 'a', 446, 32829, 0x180, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Switch (1->Many)", 'a', 438, 239, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Switch (Many->1)", 'a', 439, 239, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"OS Command", 'a', 510, 324, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"1 KHz Tone", 'a', 480, 32829, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Text Entry", 'a', 406, 32828, 0x180, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"VCA", 'a', 413, 303, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Voice Combiner", 'a', 518, 324, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"VoiceMonitor", 'a', 0, 32829, 0x8, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"VoiceSplitter", 'a', 152, 324, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Volt Meter", 'a', 500, 32828, 0x180, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Voltage To List", 'a', 499, 299, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"VoltsToFloat", 'b', 142, 299, 0x100, create_CUG, nullptr, kVoltsToFloatPins, std::size(kVoltsToFloatPins), nullptr, Audio::notBuilt},
    {"VST Input", 'a', 494, 32829, 0x8, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"VST Output", 'a', 495, 32829, 0x8, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Audio In", 'a', 429, 323, 0x108, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Audio Out", 'a', 401, 323, 0x108, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Wave Player", 'a', 522, 323, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"Wave Recorder", 'a', 523, 323, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"WaveShaper", 'a', 447, 32829, 0x180, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"WaveShaper2", 'a', 476, 303, 0x180, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
    {"UiAnimationScaleDb", 'b', 147, 131, 0x100, create_CUG, nullptr, kUiAnimationScaleDbPins, std::size(kUiAnimationScaleDbPins), nullptr, Audio::none},
    {"Bool Splitter", 'b', 137, 131, 0x100, create_CUG, nullptr, kBoolSplitterPins, std::size(kBoolSplitterPins), nullptr, Audio::none},
    {"Bools to List", 'b', 133, 131, 0x100, create_CUG, nullptr, kBoolsToListPins, std::size(kBoolsToListPins), nullptr, Audio::none},
    {"Sdk2 Enum To IntText", 'b', 201, 131, 0x100, create_CUG, nullptr, kEnumToIntTextPins, std::size(kEnumToIntTextPins), nullptr, Audio::none},
    {"Sdk2 IntText to Enum", 'b', 154, 131, 0x100, create_CUG, nullptr, kIntTextToEnumPins, std::size(kIntTextToEnumPins), nullptr, Audio::none},
    {"List To Bools", 'b', 130, 131, 0x100, create_CUG, nullptr, kListToBoolsPins, std::size(kListToBoolsPins), nullptr, Audio::none},
    {"TW FileDialog", 'c', 0, 0, 0x2180, nullptr, u"Sub-Controls/File Dialog", nullptr, 0, nullptr, Audio::none},
    {"UiFloatScaler", 'b', 145, 131, 0x100, create_CUG, nullptr, kUiFloatScalerPins, std::size(kUiFloatScalerPins), nullptr, Audio::none},
    {"Increment", 'b', 32837, 32829, 0x100, create_CUG, nullptr, kIncrementPins, std::size(kIncrementPins), nullptr, Audio::none},
    {"Increment2", 'b', 191, 144, 0x100, create_CUG, nullptr, kIncrement2Pins, std::size(kIncrement2Pins), nullptr, Audio::none},
    {"ListEntry3", 'c', 0, 0, 0x180, nullptr, u"Sub-Controls/List Entry3", nullptr, 0, nullptr, Audio::none},
    {"TW Popup Menu", 'c', 0, 0, 0x180, nullptr, u"Sub-Controls/Popup Menu", nullptr, 0, nullptr, Audio::none},
    {"PatchMemListIn_B", 'b', 196, 32829, 0x100, create_CUG, nullptr, kPatchMemListInPins, std::size(kPatchMemListInPins), nullptr, Audio::none},
    {"TW Que Monitor", 'c', 0, 0, 0x180, nullptr, u"Special/Que Monitor", nullptr, 0, nullptr, Audio::none},
    {"System Command2", 'b', 134, 131, 0x100, create_CUG, nullptr, kSystemCommand2Pins, std::size(kSystemCommand2Pins), nullptr, Audio::none},
    {"TextEntry3", 'c', 0, 0, 0x180, nullptr, u"Sub-Controls/Text Entry3", nullptr, 0, nullptr, Audio::none},
    {"Text To Float", 'b', 32841, 144, 0x100, create_CUG, nullptr, kTextToFloatPins, std::size(kTextToFloatPins), nullptr, Audio::none},
    {"Thrasher", 'a', 422, 32829, 0x100, nullptr, nullptr, nullptr, 0, nullptr, Audio::notBuilt},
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
        const ModuleRecordSdk2 record{0, r.id, r.nameId, r.groupId, r.docFactory, nullptr,
                                      r.flags, r.pins, static_cast<int32_t>(r.pinCount)};
        registry.register_sdk2_record(&record);
        type = registry.find(text::from_utf8(r.id));
        break;
      }
      case 'c': {
        const GuiModuleInfo info{r.id, r.menu, r.flags};
        type = registry.get_or_create(r.id);
        type->InitFromCallbacks(info, r.guiPins, nullptr);
        break;
      }
      case 'd': {
        const ModuleRecordStatic record{r.id, r.nameId, r.groupId, nullptr, r.flags, r.pins,
                                        static_cast<int32_t>(r.pinCount)};
        registry.register_static_record(&record);
        type = registry.find(text::from_utf8(r.id));
        break;
      }
    }
    if (type && r.audio == Audio::notBuilt && !type->GetDspFactory()) type->SetAudioPending(true);
  }
}
