#pragma once
// What the hosting test plug-in (fake_hosted.cpp) tells its tests: a record of what it received,
// reached through effVendorSpecific, and the settings its tests change the same way.

#include <cstdint>

namespace fake_hosted {

// effVendorSpecific indexes.
constexpr int32_t kGetRecord = 0x54775265;      // ptr: Record** out
constexpr int32_t kSetChunks = 0x54774368;      // value: programs are chunks (1) or not (0),
                                                // for this instance and the ones made later
constexpr int32_t kSetUntouched = 0x54775574;   // value: processReplacing leaves outputs alone
constexpr int32_t kSetNoRect = 0x5477526E;      // value: the editor gives no rectangle
constexpr int32_t kSetNoName = 0x54774E6E;      // value: the effect name is empty
constexpr int32_t kSetNoEditor = 0x54774E65;    // value: the plug-in has no editor
constexpr int32_t kSetEditorSize = 0x54774573;  // value: width << 16 | height of the rectangle
constexpr int32_t kAskHost = 0x54774173;        // ptr: AskHost; the plug-in calls its host
constexpr int32_t kSetParamCount = 0x5477506E;  // value: numParams (1 to kParams), for the
                                                // instances made later
constexpr int32_t kSetThrowing = 0x54775468;    // value: processing throws

// A call of the host made on a test's behalf, with the host's answer.
struct AskHost {
  int32_t opcode;
  int32_t index;
  intptr_t value;
  void* ptr;
  float opt;
  intptr_t answer;
};

constexpr int32_t kParams = 40;   // 5 is "invalid index", 33 and up have empty names
constexpr int32_t kPrograms = 8;  // "Program 1" to "Program 8"
constexpr int32_t kMaxReceived = 512;
constexpr int32_t kMaxCalls = 512;

struct Received {
  int64_t at;  // the plug-in's sample position of the block plus deltaFrames
  int32_t delta;
  int32_t type;  // 1 MIDI, 6 system exclusive
  uint8_t bytes[4];
  int32_t sysexLength;
  uint8_t sysexFirst, sysexLast;
};

struct Record {
  // Answers the plug-in got while its entry ran.
  intptr_t versionInEntry = 0;
  intptr_t sampleRateInEntry = 0;
  int32_t processCalls = 0;
  int32_t replacingCalls = 0;
  int32_t accumulatingCalls = 0;
  int32_t frames[kMaxCalls] = {};  // frames of each call, in order
  int32_t receivedCount = 0;
  Received received[kMaxReceived] = {};
  int64_t position = 0;  // samples processed since the last resume
  // The editor: a window of its own inside the host's, on a connection of its own.
  int32_t editorOpens = 0;
  int32_t editorCloses = 0;
  int32_t editorDraws = 0;
  int32_t editorIdleCalls = 0;   // effEditIdle, open or not
  int32_t editorCloseCalls = 0;  // effEditClose, open or not
  uint64_t editorParent = 0;
  uint64_t editorWindow = 0;
};

// The editor's drawing (300 by 120): the background, and a bar 10 pixels from the top-left
// corner, 12 high and 280 times parameter 0 long. A click at x sets parameter 0 to
// (x - 10) / 280 (clamped) and reports it to the host.
constexpr uint32_t kEditorBackground = 0x224466;
constexpr uint32_t kEditorBar = 0xFFCC00;
constexpr int32_t kEditorWidth = 300;
constexpr int32_t kEditorHeight = 120;

}  // namespace fake_hosted
