#pragma once
// The VST 2.x binary interface, both directions: the records a plug-in hands its host and the
// host hands the plug-in, the entry and callback signatures, opcodes, flags and constants.
// Written from the published ABI facts for x86_64 Linux: records with pointers use native
// pointer sizes, integers that the interface fixes at 32 bits are int32_t, the dispatcher and
// the host callback answer a pointer-sized integer (a canDo answer of -1 is sign-extended).
//
// Threads: the host calls the dispatcher from its GUI (non-audio) threads, except
// effProcessEvents, which comes on the audio thread right before processReplacing; process,
// processReplacing and processDoubleReplacing run on the audio thread; setParameter and
// getParameter may come from any thread. A plug-in calls the host callback from either side
// (audioMasterGetTime and audioMasterProcessEvents from the audio thread).

#include <cstddef>
#include <cstdint>

namespace vst {

// A four-character code as the interface packs it: the first character in the highest byte.
constexpr int32_t fourcc(const char (&s)[5]) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8) |
                              static_cast<uint32_t>(static_cast<uint8_t>(s[3])));
}

// The four characters of a packed code (for printing), the highest byte first.
struct FourChars {
  char text[5];
};
constexpr FourChars fourcc_text(int32_t code) {
  const uint32_t u = static_cast<uint32_t>(code);
  return FourChars{{static_cast<char>(u >> 24), static_cast<char>(u >> 16),
                    static_cast<char>(u >> 8), static_cast<char>(u), 0}};
}

constexpr int32_t kEffectMagic = fourcc("VstP");
// The interface version a 2.4 plug-in or host answers (effGetVstVersion, audioMasterVersion).
constexpr int32_t kVstVersion = 2400;

struct AEffect;

// The host side: every call a plug-in makes to its host.
using HostCallback = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                  void* ptr, float opt);
using audioMasterCallback = HostCallback;

// The plug-in side.
using DispatcherProc = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                    void* ptr, float opt);
// Accumulating process (adds into the outputs); also the signature of processReplacing.
using ProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs,
                             int32_t sampleFrames);
using ProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs,
                                   int32_t sampleFrames);
using SetParameterProc = void (*)(AEffect* effect, int32_t index, float parameter);
using GetParameterProc = float (*)(AEffect* effect, int32_t index);

// The entry point a plug-in library exports as "VSTPluginMain" (and "main" for older hosts).
using PluginEntryProc = AEffect* (*)(HostCallback host);

// The record a plug-in hands its host. The plug-in owns it; the host keeps its pointer until
// effClose.
struct AEffect {
  int32_t magic;  // kEffectMagic
  DispatcherProc dispatcher;
  ProcessProc process;  // accumulating; deprecated, still called by some hosts
  SetParameterProc setParameter;
  GetParameterProc getParameter;
  int32_t numPrograms;
  int32_t numParams;
  int32_t numInputs;
  int32_t numOutputs;
  int32_t flags;    // effFlags*
  intptr_t resvd1;  // the host's own word (a hosting wrapper keeps its address here)
  intptr_t resvd2;  // reserved, zero
  int32_t initialDelay;
  int32_t realQualities;  // deprecated
  int32_t offQualities;   // deprecated
  float ioRatio;          // deprecated
  void* object;           // the plug-in's own object
  void* user;             // free for the host
  int32_t uniqueID;
  int32_t version;
  ProcessProc processReplacing;
  ProcessDoubleProc processDoubleReplacing;
  char future[56];
};

// AEffect::flags.
enum EffectFlags : int32_t {
  effFlagsHasEditor = 1 << 0,
  effFlagsHasClip = 1 << 1,  // deprecated
  effFlagsHasVu = 1 << 2,    // deprecated
  effFlagsCanMono = 1 << 3,  // deprecated
  effFlagsCanReplacing = 1 << 4,
  effFlagsProgramChunks = 1 << 5,
  effFlagsIsSynth = 1 << 8,
  effFlagsNoSoundInStop = 1 << 9,
  effFlagsExtIsAsync = 1 << 10,    // deprecated
  effFlagsExtHasBuffer = 1 << 11,  // deprecated
  effFlagsCanDoubleReplacing = 1 << 12,
};

// Opcodes of the plug-in's dispatcher. Arguments are (index, value, ptr, opt).
enum EffectOpcode : int32_t {
  effOpen = 0,
  effClose = 1,            // the plug-in deletes itself
  effSetProgram = 2,       // value: program
  effGetProgram = 3,       // answers the program
  effSetProgramName = 4,   // ptr: text
  effGetProgramName = 5,   // ptr: buffer of kVstMaxProgNameLen (hosts give more)
  effGetParamLabel = 6,    // index, ptr: buffer
  effGetParamDisplay = 7,  // index, ptr: buffer
  effGetParamName = 8,     // index, ptr: buffer
  effGetVu = 9,            // deprecated
  effSetSampleRate = 10,   // opt: rate
  effSetBlockSize = 11,    // value: largest block
  effMainsChanged = 12,    // value: 1 resume, 0 suspend
  effEditGetRect = 13,     // ptr: ERect** out
  effEditOpen = 14,        // ptr: parent window (an X11 Window id on Linux)
  effEditClose = 15,
  effEditDraw = 16,   // deprecated
  effEditMouse = 17,  // deprecated
  effEditKey = 18,    // deprecated
  effEditIdle = 19,
  effEditTop = 20,                  // deprecated
  effEditSleep = 21,                // deprecated
  effIdentify = 22,                 // deprecated
  effGetChunk = 23,                 // index: 1 program, 0 bank; ptr: void** out; answers the size
  effSetChunk = 24,                 // index: 1 program, 0 bank; value: size; ptr: data
  effProcessEvents = 25,            // ptr: VstEvents*
  effCanBeAutomated = 26,           // index
  effString2Parameter = 27,         // index, ptr: text
  effGetNumProgramCategories = 28,  // deprecated
  effGetProgramNameIndexed =
      29,                      // index: program, value: category, ptr: buffer; answers 1 when known
  effCopyProgram = 30,         // deprecated; index: destination
  effConnectInput = 31,        // deprecated
  effConnectOutput = 32,       // deprecated
  effGetInputProperties = 33,  // index, ptr: VstPinProperties*
  effGetOutputProperties = 34,   // index, ptr: VstPinProperties*
  effGetPlugCategory = 35,       // answers a VstPlugCategory
  effGetCurrentPosition = 36,    // deprecated
  effGetDestinationBuffer = 37,  // deprecated
  effOfflineNotify = 38,
  effOfflinePrepare = 39,
  effOfflineRun = 40,
  effProcessVarIo = 41,
  effSetSpeakerArrangement =
      42,  // value: input VstSpeakerArrangement* (as integer), ptr: output one
  effSetBlockSizeAndSampleRate = 43,  // deprecated
  effSetBypass = 44,                  // value: 1 bypass
  effGetEffectName = 45,              // ptr: buffer of kVstMaxEffectNameLen
  effGetErrorText = 46,               // deprecated
  effGetVendorString = 47,            // ptr: buffer of kVstMaxVendorStrLen
  effGetProductString = 48,           // ptr: buffer of kVstMaxProductStrLen
  effGetVendorVersion = 49,
  effVendorSpecific = 50,
  effCanDo = 51,  // ptr: text; answers 1 yes, -1 no, 0 don't know
  effGetTailSize = 52,
  effIdle = 53,                    // deprecated
  effGetIcon = 54,                 // deprecated
  effSetViewPosition = 55,         // deprecated
  effGetParameterProperties = 56,  // index, ptr: VstParameterProperties*
  effKeysRequired = 57,            // deprecated
  effGetVstVersion = 58,
  effEditKeyDown = 59,
  effEditKeyUp = 60,
  effSetEditKnobMode = 61,
  effGetMidiProgramName = 62,
  effGetCurrentMidiProgram = 63,
  effGetMidiProgramCategory = 64,
  effHasMidiProgramsChanged = 65,
  effGetMidiKeyName = 66,
  effBeginSetProgram = 67,
  effEndSetProgram = 68,
  effGetSpeakerArrangement =
      69,  // value: VstSpeakerArrangement** (as integer), ptr: VstSpeakerArrangement**
  effShellGetNextPlugin = 70,
  effStartProcess = 71,
  effStopProcess = 72,
  effSetTotalSampleToProcess = 73,
  effSetPanLaw = 74,
  effBeginLoadBank = 75,
  effBeginLoadProgram = 76,
  effSetProcessPrecision = 77,  // value: kVstProcessPrecision32 or 64
  effGetNumMidiInputChannels = 78,
  effGetNumMidiOutputChannels = 79,
};

// Opcodes of the host callback. Arguments are (index, value, ptr, opt).
enum HostOpcode : int32_t {
  audioMasterAutomate = 0,  // index: parameter, opt: value
  audioMasterVersion = 1,
  audioMasterCurrentId = 2,
  audioMasterIdle = 3,
  audioMasterPinConnected = 4,   // deprecated
  audioMasterWantMidi = 6,       // deprecated; value: filter
  audioMasterGetTime = 7,        // value: kVst*Valid filter; answers VstTimeInfo* (as integer)
  audioMasterProcessEvents = 8,  // ptr: VstEvents*
  audioMasterSetTime = 9,        // deprecated
  audioMasterTempoAt = 10,       // deprecated; answers tempo × 10000
  audioMasterGetNumAutomatableParameters = 11,  // deprecated
  audioMasterGetParameterQuantization = 12,     // deprecated
  audioMasterIOChanged = 13,
  audioMasterNeedIdle = 14,    // deprecated
  audioMasterSizeWindow = 15,  // index: width, value: height
  audioMasterGetSampleRate = 16,
  audioMasterGetBlockSize = 17,
  audioMasterGetInputLatency = 18,
  audioMasterGetOutputLatency = 19,
  audioMasterGetPreviousPlug = 20,          // deprecated
  audioMasterGetNextPlug = 21,              // deprecated
  audioMasterWillReplaceOrAccumulate = 22,  // deprecated
  audioMasterGetCurrentProcessLevel = 23,
  audioMasterGetAutomationState = 24,
  audioMasterOfflineStart = 25,
  audioMasterOfflineRead = 26,
  audioMasterOfflineWrite = 27,
  audioMasterOfflineGetCurrentPass = 28,
  audioMasterOfflineGetCurrentMetaPass = 29,
  audioMasterSetOutputSampleRate = 30,          // deprecated
  audioMasterGetOutputSpeakerArrangement = 31,  // deprecated
  audioMasterGetVendorString = 32,              // ptr: buffer of kVstMaxVendorStrLen
  audioMasterGetProductString = 33,             // ptr: buffer of kVstMaxProductStrLen
  audioMasterGetVendorVersion = 34,
  audioMasterVendorSpecific = 35,
  audioMasterSetIcon = 36,  // deprecated
  audioMasterCanDo = 37,    // ptr: text; answers 1, -1 or 0
  audioMasterGetLanguage = 38,
  audioMasterOpenWindow = 39,   // deprecated
  audioMasterCloseWindow = 40,  // deprecated
  audioMasterGetDirectory = 41,
  audioMasterUpdateDisplay = 42,
  audioMasterBeginEdit = 43,  // index: parameter
  audioMasterEndEdit = 44,    // index: parameter
  audioMasterOpenFileSelector = 45,
  audioMasterCloseFileSelector = 46,
  audioMasterEditFile = 47,                    // deprecated
  audioMasterGetChunkFile = 48,                // deprecated
  audioMasterGetInputSpeakerArrangement = 49,  // deprecated
};

// Buffer sizes of texts, terminating zero included. Hosts commonly give more than the parameter
// text size; plug-ins commonly write more than these; a careful side gives and writes within
// what it knows.
constexpr int kVstMaxProgNameLen = 24;
constexpr int kVstMaxParamStrLen = 8;
constexpr int kVstMaxVendorStrLen = 64;
constexpr int kVstMaxProductStrLen = 64;
constexpr int kVstMaxEffectNameLen = 32;
constexpr int kVstMaxNameLen = 64;
constexpr int kVstMaxLabelLen = 64;
constexpr int kVstMaxShortLabelLen = 8;
constexpr int kVstMaxCategLabelLen = 24;
constexpr int kVstMaxFileNameLen = 100;

// Editor rectangle (effEditGetRect).
struct ERect {
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
};

// ---- events ----

enum VstEventType : int32_t {
  kVstMidiType = 1,
  kVstAudioType = 2,      // deprecated
  kVstVideoType = 3,      // deprecated
  kVstParameterType = 4,  // deprecated
  kVstTriggerType = 5,    // deprecated
  kVstSysExType = 6,
};

// The common head of every event; the data that follows depends on the type.
struct VstEvent {
  int32_t type;
  int32_t byteSize;     // size of the record after these first two fields
  int32_t deltaFrames;  // sample offset into the current block
  int32_t flags;
  char data[16];
};

enum VstMidiEventFlags : int32_t {
  kVstMidiEventIsRealtime = 1 << 0,
};

struct VstMidiEvent {
  int32_t type;  // kVstMidiType
  int32_t byteSize;
  int32_t deltaFrames;
  int32_t flags;
  int32_t noteLength;  // in samples, 0 when unknown
  int32_t noteOffset;
  char midiData[4];  // status and up to two data bytes, fourth byte zero
  char detune;       // cents, -64 to 63
  char noteOffVelocity;
  char reserved1;
  char reserved2;
};

struct VstMidiSysexEvent {
  int32_t type;  // kVstSysExType
  int32_t byteSize;
  int32_t deltaFrames;
  int32_t flags;
  int32_t dumpBytes;  // size of sysexDump
  intptr_t resvd1;
  char* sysexDump;
  intptr_t resvd2;
};

// A block of events. The array is declared with two entries as the interface does; blocks are
// allocated with room for as many as needed (vst_events_bytes).
struct VstEvents {
  int32_t numEvents;
  intptr_t reserved;
  VstEvent* events[2];
};

// Bytes of a VstEvents block with room for `count` event pointers (at least the declared two).
constexpr size_t vst_events_bytes(size_t count) {
  return offsetof(VstEvents, events) + (count < 2 ? 2 : count) * sizeof(VstEvent*);
}

// The event pointers of a block, numEvents of them. Indexing `events` itself past its declared
// two entries is out of bounds for the language even where the allocation holds more.
inline VstEvent** vst_event_slots(VstEvents* block) {
  return reinterpret_cast<VstEvent**>(reinterpret_cast<unsigned char*>(block) +
                                      offsetof(VstEvents, events));
}
inline VstEvent* const* vst_event_slots(const VstEvents* block) {
  return reinterpret_cast<VstEvent* const*>(reinterpret_cast<const unsigned char*>(block) +
                                            offsetof(VstEvents, events));
}

// byteSize values: the record's size after its type and byteSize fields.
constexpr int32_t kVstMidiEventByteSize =
    static_cast<int32_t>(sizeof(VstMidiEvent) - 2 * sizeof(int32_t));
constexpr int32_t kVstMidiSysexEventByteSize =
    static_cast<int32_t>(sizeof(VstMidiSysexEvent) - 2 * sizeof(int32_t));

// ---- time ----

enum VstTimeInfoFlags : int32_t {
  kVstTransportChanged = 1 << 0,
  kVstTransportPlaying = 1 << 1,
  kVstTransportCycleActive = 1 << 2,
  kVstTransportRecording = 1 << 3,
  kVstAutomationWriting = 1 << 6,
  kVstAutomationReading = 1 << 7,
  kVstNanosValid = 1 << 8,
  kVstPpqPosValid = 1 << 9,
  kVstTempoValid = 1 << 10,
  kVstBarsValid = 1 << 11,
  kVstCyclePosValid = 1 << 12,
  kVstTimeSigValid = 1 << 13,
  kVstSmpteValid = 1 << 14,
  kVstClockValid = 1 << 15,
};

// Answered by the host to audioMasterGetTime; valid until the next block.
struct VstTimeInfo {
  double samplePos;  // current position in samples
  double sampleRate;
  double nanoSeconds;    // system time
  double ppqPos;         // musical position in quarter notes
  double tempo;          // beats per minute
  double barStartPos;    // last bar start, in quarter notes
  double cycleStartPos;  // in quarter notes
  double cycleEndPos;    // in quarter notes
  int32_t timeSigNumerator;
  int32_t timeSigDenominator;
  int32_t smpteOffset;
  int32_t smpteFrameRate;
  int32_t samplesToNextClock;  // MIDI clock resolution (24 per quarter note)
  int32_t flags;               // VstTimeInfoFlags
};

// ---- pins and speakers ----

enum VstPinPropertiesFlags : int32_t {
  kVstPinIsActive = 1 << 0,
  kVstPinIsStereo = 1 << 1,  // the pin is the first of a stereo pair
  kVstPinUseSpeaker = 1 << 2,
};

struct VstPinProperties {
  char label[kVstMaxLabelLen];
  int32_t flags;            // VstPinPropertiesFlags
  int32_t arrangementType;  // VstSpeakerArrangementType
  char shortLabel[kVstMaxShortLabelLen];
  char future[48];
};

enum VstSpeakerArrangementType : int32_t {
  kSpeakerArrUserDefined = -2,
  kSpeakerArrEmpty = -1,
  kSpeakerArrMono = 0,
  kSpeakerArrStereo = 1,
  kSpeakerArrStereoSurround = 2,
  kSpeakerArrStereoCenter = 3,
  kSpeakerArrStereoSide = 4,
  kSpeakerArrStereoCLfe = 5,
  kSpeakerArr30Cine = 6,
  kSpeakerArr30Music = 7,
  kSpeakerArr31Cine = 8,
  kSpeakerArr31Music = 9,
  kSpeakerArr40Cine = 10,
  kSpeakerArr40Music = 11,
  kSpeakerArr41Cine = 12,
  kSpeakerArr41Music = 13,
  kSpeakerArr50 = 14,
  kSpeakerArr51 = 15,
  kSpeakerArr60Cine = 16,
  kSpeakerArr60Music = 17,
  kSpeakerArr61Cine = 18,
  kSpeakerArr61Music = 19,
  kSpeakerArr70Cine = 20,
  kSpeakerArr70Music = 21,
  kSpeakerArr71Cine = 22,
  kSpeakerArr71Music = 23,
  kSpeakerArr80Cine = 24,
  kSpeakerArr80Music = 25,
  kSpeakerArr81Cine = 26,
  kSpeakerArr81Music = 27,
  kSpeakerArr102 = 28,
  kNumSpeakerArr = 29,
};

enum VstSpeakerType : int32_t {
  kSpeakerUndefined = 0x7fffffff,
  kSpeakerM = 0,
  kSpeakerL = 1,
  kSpeakerR = 2,
  kSpeakerC = 3,
  kSpeakerLfe = 4,
  kSpeakerLs = 5,
  kSpeakerRs = 6,
  kSpeakerLc = 7,
  kSpeakerRc = 8,
  kSpeakerS = 9,
  kSpeakerCs = kSpeakerS,
  kSpeakerSl = 10,
  kSpeakerSr = 11,
  kSpeakerTm = 12,
  kSpeakerTfl = 13,
  kSpeakerTfc = 14,
  kSpeakerTfr = 15,
  kSpeakerTrl = 16,
  kSpeakerTrc = 17,
  kSpeakerTrr = 18,
  kSpeakerLfe2 = 19,
};

struct VstSpeakerProperties {
  float azimuth;    // radians, -pi to pi
  float elevation;  // radians
  float radius;     // meters
  float reserved;
  char name[kVstMaxNameLen];
  int32_t type;  // VstSpeakerType
  char future[28];
};

// An arrangement declares eight speakers; one for more channels is allocated with room for
// all of them (speaker_arrangement_bytes).
struct VstSpeakerArrangement {
  int32_t type;  // VstSpeakerArrangementType
  int32_t numChannels;
  VstSpeakerProperties speakers[8];
};

constexpr size_t speaker_arrangement_bytes(int32_t channels) {
  return offsetof(VstSpeakerArrangement, speakers) +
         static_cast<size_t>(channels < 8 ? 8 : channels) * sizeof(VstSpeakerProperties);
}

// ---- parameters ----

enum VstParameterFlags : int32_t {
  kVstParameterIsSwitch = 1 << 0,
  kVstParameterUsesIntegerMinMax = 1 << 1,
  kVstParameterUsesFloatStep = 1 << 2,
  kVstParameterUsesIntStep = 1 << 3,
  kVstParameterSupportsDisplayIndex = 1 << 4,
  kVstParameterSupportsDisplayCategory = 1 << 5,
  kVstParameterCanRamp = 1 << 6,
};

struct VstParameterProperties {
  float stepFloat;
  float smallStepFloat;
  float largeStepFloat;
  char label[kVstMaxLabelLen];
  int32_t flags;  // VstParameterFlags
  int32_t minInteger;
  int32_t maxInteger;
  int32_t stepInteger;
  int32_t largeStepInteger;
  char shortLabel[kVstMaxShortLabelLen];
  int16_t displayIndex;
  int16_t category;
  int16_t numParametersInCategory;
  int16_t reserved;
  char categoryLabel[kVstMaxCategLabelLen];
  char future[16];
};

// ---- categories, levels, precision ----

enum VstPlugCategory : int32_t {
  kPlugCategUnknown = 0,
  kPlugCategEffect = 1,
  kPlugCategSynth = 2,
  kPlugCategAnalysis = 3,
  kPlugCategMastering = 4,
  kPlugCategSpacializer = 5,
  kPlugCategRoomFx = 6,
  kPlugSurroundFx = 7,
  kPlugCategRestoration = 8,
  kPlugCategOfflineProcess = 9,
  kPlugCategShell = 10,
  kPlugCategGenerator = 11,
  kPlugCategMaxCount = 12,
};

// Answers to audioMasterGetCurrentProcessLevel.
enum VstProcessLevels : int32_t {
  kVstProcessLevelUnknown = 0,
  kVstProcessLevelUser = 1,
  kVstProcessLevelRealtime = 2,
  kVstProcessLevelPrefetch = 3,
  kVstProcessLevelOffline = 4,
};

// Answers to audioMasterGetAutomationState.
enum VstAutomationStates : int32_t {
  kVstAutomationUnsupported = 0,
  kVstAutomationOff = 1,
  kVstAutomationRead = 2,
  kVstAutomationWrite = 3,
  kVstAutomationReadWrite = 4,
};

enum VstProcessPrecision : int32_t {
  kVstProcessPrecision32 = 0,
  kVstProcessPrecision64 = 1,
};

// Answer to audioMasterGetLanguage.
constexpr int32_t kVstLangEnglish = 1;

// ---- program (fxp) and bank (fxb) files ----
// Every integer of these files is a big-endian 32-bit word, floats too (their bit patterns).

constexpr int32_t cMagic = fourcc("CcnK");            // chunk magic of every record
constexpr int32_t fMagic = fourcc("FxCk");            // program, parameter values
constexpr int32_t bankMagic = fourcc("FxBk");         // bank of programs with parameter values
constexpr int32_t chunkPresetMagic = fourcc("FPCh");  // program, opaque chunk
constexpr int32_t chunkBankMagic = fourcc("FBCh");    // bank, opaque chunk

// A program record: 56 bytes of header, then numParams floats or (FPCh) a size and the chunk.
// Offsets of its fields:
constexpr size_t kFxProgramChunkMagic = 0;
constexpr size_t kFxProgramByteSize = 4;  // bytes after this field (0 is accepted on reading)
constexpr size_t kFxProgramFxMagic = 8;
constexpr size_t kFxProgramVersion = 12;
constexpr size_t kFxProgramFxId = 16;
constexpr size_t kFxProgramFxVersion = 20;
constexpr size_t kFxProgramNumParams = 24;
constexpr size_t kFxProgramName = 28;
constexpr size_t kFxProgramNameBytes = 28;
constexpr size_t kFxProgramHeaderBytes = 56;  // then params, or chunk size and chunk

// A bank record: 156 bytes of header, then numPrograms program records (FxBk) or a size and the
// chunk (FBCh).
constexpr size_t kFxBankChunkMagic = 0;
constexpr size_t kFxBankByteSize = 4;
constexpr size_t kFxBankFxMagic = 8;
constexpr size_t kFxBankVersion = 12;
constexpr size_t kFxBankFxId = 16;
constexpr size_t kFxBankFxVersion = 20;
constexpr size_t kFxBankNumPrograms = 24;
constexpr size_t kFxBankCurrentProgram = 28;  // version 2 only; zero in version 1
constexpr size_t kFxBankFutureBytes = 128;    // from offset 28
constexpr size_t kFxBankHeaderBytes = 156;    // then programs, or chunk size and chunk

// ---- layout checks (x86_64) ----
static_assert(sizeof(void*) == 8, "the interface records are laid out for 64-bit pointers");
static_assert(kEffectMagic == 0x56737450);
static_assert(offsetof(AEffect, magic) == 0);
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, process) == 16);
static_assert(offsetof(AEffect, setParameter) == 24);
static_assert(offsetof(AEffect, getParameter) == 32);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, numParams) == 44);
static_assert(offsetof(AEffect, numInputs) == 48);
static_assert(offsetof(AEffect, numOutputs) == 52);
static_assert(offsetof(AEffect, flags) == 56);
static_assert(offsetof(AEffect, resvd1) == 64);
static_assert(offsetof(AEffect, resvd2) == 72);
static_assert(offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, ioRatio) == 92);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, user) == 104);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, version) == 116);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, processDoubleReplacing) == 128);
static_assert(offsetof(AEffect, future) == 136);
static_assert(sizeof(AEffect) == 192);

static_assert(sizeof(ERect) == 8);
static_assert(sizeof(VstEvent) == 32);
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(offsetof(VstMidiEvent, deltaFrames) == 8);
static_assert(offsetof(VstMidiEvent, midiData) == 24);
static_assert(offsetof(VstMidiEvent, detune) == 28);
static_assert(kVstMidiEventByteSize == 24);
static_assert(sizeof(VstMidiSysexEvent) == 48);
static_assert(offsetof(VstMidiSysexEvent, dumpBytes) == 16);
static_assert(offsetof(VstMidiSysexEvent, resvd1) == 24);
static_assert(offsetof(VstMidiSysexEvent, sysexDump) == 32);
static_assert(offsetof(VstMidiSysexEvent, resvd2) == 40);
static_assert(offsetof(VstEvents, reserved) == 8);
static_assert(offsetof(VstEvents, events) == 16);
static_assert(sizeof(VstEvents) == 32);
static_assert(vst_events_bytes(10) == 96);

static_assert(sizeof(VstTimeInfo) == 88);
static_assert(offsetof(VstTimeInfo, tempo) == 32);
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64);
static_assert(offsetof(VstTimeInfo, flags) == 84);

static_assert(sizeof(VstPinProperties) == 128);
static_assert(offsetof(VstPinProperties, flags) == 64);
static_assert(offsetof(VstPinProperties, arrangementType) == 68);
static_assert(offsetof(VstPinProperties, shortLabel) == 72);
static_assert(sizeof(VstSpeakerProperties) == 112);
static_assert(offsetof(VstSpeakerProperties, name) == 16);
static_assert(offsetof(VstSpeakerProperties, type) == 80);
static_assert(offsetof(VstSpeakerArrangement, speakers) == 8);
static_assert(sizeof(VstSpeakerArrangement) == 904);
static_assert(speaker_arrangement_bytes(10) == 8 + 10 * 112);

static_assert(sizeof(VstParameterProperties) == 152);
static_assert(offsetof(VstParameterProperties, label) == 12);
static_assert(offsetof(VstParameterProperties, flags) == 76);
static_assert(offsetof(VstParameterProperties, shortLabel) == 96);
static_assert(offsetof(VstParameterProperties, displayIndex) == 104);
static_assert(offsetof(VstParameterProperties, categoryLabel) == 112);

// Names of opcodes for traces ("effGetChunk"); null for numbers the interface does not name.
const char* effect_opcode_name(int32_t opcode);
const char* host_opcode_name(int32_t opcode);

}  // namespace vst
