#pragma once
// The C interface of external module libraries of interface versions 1 and 2: the records a
// library and the host exchange, the function shapes and the opcode numbers. Modules are built
// against this header alone (no other header of the system), so it holds only plain C types.
//
// A library exports, by name:
//   "getModuleProperties" (index, ModuleProperties*) -> non-zero while the index names a module
//   "makeModule" (index, sub-type 1 audio / 2 GUI, host callback, host object) -> descriptor
//                (version 2)
//   "main" (host callback) -> Sdk1AudioDescriptor* (version 1)
//
// Layouts are those of a 64-bit build: every slot where a pointer (or a time the host passes as
// a pointer) travels is pointer-sized, and dispatchers and host callbacks answer pointer-sized
// results, since several answers are addresses.

#include <stdint.h>

namespace sdk2 {

// Four-character codes, the first character in the most significant byte.
constexpr int32_t fourcc(const char (&s)[5]) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8) |
                              static_cast<uint32_t>(static_cast<uint8_t>(s[3])));
}
inline constexpr int32_t kAudioMagic = fourcc("TWP{");
inline constexpr int32_t kGuiMagic = fourcc("TWPM");

// Sub-types of "makeModule".
inline constexpr int32_t kSubTypeAudio = 1;
inline constexpr int32_t kSubTypeGui = 2;

// What the module fills for "getModuleProperties" and dispatcher opcode 9. A null id means that
// the module gave no properties.
struct ModuleProperties {
  const char* name;
  const char* id;
  const char* aux;
  int32_t audioFlags;   // module flag bits of the audio objects
  int32_t moduleFlags;  // registry flag bits; 0 keeps the registry's
  int32_t number;
};

// dispatcher(descriptor, opcode, index, value, pointer, float) and the host callback of the same
// shape. `index` and `value` carry addresses for some opcodes.
using Dispatcher = intptr_t (*)(void* descriptor, int32_t opcode, intptr_t index, intptr_t value,
                                void* pointer, float option);
using HostCallback = Dispatcher;
using Sdk1Process = void (*)(void* descriptor, int32_t offset, int32_t count);
struct SdkEventRecord;
using Sdk2Process = void (*)(void* userData, int32_t offset, int32_t count);
using Sdk2Event = void (*)(void* userData, SdkEventRecord* event);

using GetModulePropertiesEntry = int32_t (*)(int32_t index, ModuleProperties* properties);
using MakeModuleEntry = void* (*)(int32_t index, int32_t subType, HostCallback host,
                                  void* hostObject);
using MainEntry = void* (*)(HostCallback host);

// Returned by "main". The host writes `host` after "main" returns.
struct Sdk1AudioDescriptor {
  int32_t magic;  // kAudioMagic
  Dispatcher dispatcher;
  intptr_t module0[2];  // the module's
  void* host;
  intptr_t module1[2];  // the module's
  Sdk1Process process;
};

// Returned by "makeModule" for sub-type 1. The module stores the fourth argument of
// "makeModule" in `host`.
struct Sdk2AudioDescriptor {
  int32_t magic;  // kAudioMagic
  int32_t module0;
  void* host;
  void* userData;  // first argument of process and event
  intptr_t module1;
  Dispatcher dispatcher;
  Sdk2Process process;  // read again on host opcode 22
  Sdk2Event event;
};

// Returned by "makeModule" for sub-type 2.
struct Sdk2GuiDescriptor {
  int32_t magic;  // kGuiMagic
  int32_t module0;
  Dispatcher dispatcher;
  void* host;
};

// What the module fills for dispatcher opcode 6 (cleared by the host first).
struct SdkPinProperties {
  void* variable;  // audio pins: float* that receives the block address; text pins: char*
  int32_t direction;
  int32_t datatype;
  const char* name;
  const char* defaultText;
  const char* extraText;
  int32_t flags;
  int32_t spare;
};

// An event handed to a module (dispatcher 7 for version 1, the event function for version 2).
struct SdkEventRecord {
  int32_t time;  // sample clock
  int32_t type;
  int32_t value1;
  int32_t value2;
  int32_t value3;
  int32_t zero;
};

// Audio dispatcher opcodes.
enum AudioOpcode : int32_t {
  kAudioOpened = 0,
  kAudioClose = 1,
  kAudioSampleRate = 2,
  kAudioBlockSize = 3,
  kAudioGetId = 4,
  kAudioGetName = 5,
  kAudioGetPin = 6,
  kAudioEvent = 7,
  kAudioWake = 8,
  kAudioGetProperties = 9,
  kAudioCanSleep = 10,
  kAudioGetNumber = 11,
  kAudioGuiMessage = 12,
};

// Host opcodes of the audio side.
enum AudioHostOpcode : int32_t {
  kHostOutputChanged = 0,
  kHostIsConnected = 1,
  kHostSetText = 2,
  kHostPosition = 3,
  kHostSendMidi = 4,
  kHostInputCount = 5,
  kHostOutputCount = 6,
  kHostPinBuffer = 7,
  kHostBlockStart = 8,
  kHostTime = 9,
  kHostSleep = 10,
  kHostRegisteredName = 11,
  kHostOriginal = 12,
  kHostNextClone = 13,
  kHostPinCount = 14,
  kHostCallPluginHost = 15,
  kHostResolvePinFile = 16,
  kHostSendToGui = 17,
  kHostHandle = 18,
  kHostScheduleEvent = 19,
  kHostSharedTable = 20,
  kHostSetTextAndSend = 21,
  kHostReloadProcess = 22,
  kHostResolveFile = 23,
  kHostVersion = 24,
};

// GUI dispatcher opcodes.
enum GuiOpcode : int32_t {
  kGuiOpen = 0,
  kGuiClose = 1,
  kGuiPaint = 2,
  kGuiMouseDown = 3,
  kGuiMouseUp = 4,
  kGuiMouseMove = 5,
  kGuiAudioMessage = 6,
  kGuiPinChanged = 7,
  kGuiPanelOpened = 8,
  kGuiPanelClosed = 9,
  kGuiIdle = 10,
  kGuiConnected = 11,
  kGuiDisconnected = 12,
};

// Host opcodes of the GUI side.
enum GuiHostOpcode : int32_t {
  kGuiHostRedraw = 0,
  kGuiHostHandle = 1,
  kGuiHostSendToAudio = 2,
  kGuiHostPanelSize = 3,
  kGuiHostOption0 = 4,
  kGuiHostPinCount = 5,
  kGuiHostSetText = 6,
  kGuiHostGetText = 7,
  kGuiHostAddPin = 8,
  kGuiHostFontInfo = 10,
  kGuiHostWindowed = 11,
  kGuiHostWindowHandle = 12,
  kGuiHostOptions = 13,
  kGuiHostGetNumber = 14,
  kGuiHostSetNumber = 15,
  kGuiHostSetList = 16,
  kGuiHostGetList = 17,
  kGuiHostCapture = 18,
  kGuiHostRelease = 19,
  kGuiHostHasCapture = 20,
  kGuiHostCallPluginHost = 21,
  kGuiHostIdle = 22,
  kGuiHostLibraryPath = 23,
  kGuiHostResolveFile = 24,
  kGuiHostConstant = 25,
  kGuiHostRemovePin = 26,
  kGuiHostParent = 27,
  kGuiHostMapPoint = 28,
  kGuiHostToScreen = 29,
  kGuiHostInvalidate = 30,
  kGuiHostDocumentLoaded = 31,
  kGuiHostPinConnected = 32,
};

// The record handed to GUI opcodes 2 to 5, 8 and 9: the panel object's width and height and a
// handle the host issued for it.
struct PanelRecord {
  int32_t width;
  int32_t height;
  void* panel;
};

// Host version (host opcode 24).
inline constexpr intptr_t kHostVersionNumber = 116000;
// Pin flags of the interface.
inline constexpr int32_t kPinFlagCp1252Text = 0x4000000;

}  // namespace sdk2
