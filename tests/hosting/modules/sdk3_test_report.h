#pragma once
// What the test module library records of the host's calls, and the knobs a test turns before a
// module runs. The library exports it as `tw_sdk3_test_report` (tests only); the test program
// reads it in the same process once the host has loaded the library. Plain fixed arrays, so the
// modules record without allocating; everything runs on the test's thread.

#include <cstdint>

namespace sdk3test {

inline constexpr int32_t kLogSize = 4096;

struct BufferCall {
  int32_t instance;
  int32_t pinId;
  const float* pointer;
  int32_t processCalls;  // process calls of the instance before this one
};

struct ProcessCall {
  int32_t instance;
  int32_t count;
  int64_t start;  // the instance's samples processed before the call
  int32_t events;
};

struct EventRecord {
  int32_t instance;
  int64_t time;  // the instance's samples processed before the call, plus the event's delta
  int32_t type;
  int32_t pinId;
  int32_t size;
  int32_t value;  // parm3
  uint8_t bytes[8];
};

struct MessageRecord {
  int32_t instance;
  int32_t id;
  int32_t size;
  uint8_t bytes[16];
  int64_t samplesAtReceipt;  // audio objects: the samples they had processed then
};

struct HostAnswers {
  int32_t queryUnknown, queryHost, queryOther;
  bool unknownIsHost;
  int32_t blockSize;
  float sampleRate;
  int32_t handle;
  char16_t hostId[32];
  int32_t hostVersion;
  char16_t registeredName[64];
  int32_t flag13, moduleFlag2, flag15;
  int32_t sharedFirstNeedsFilling, sharedSecondNeedsFilling;
  void* sharedFirst;
  void* sharedSecond;
  char16_t resolved[512];
};

// Results of the calls the hostile modules make (each should be refused: non-zero).
struct HostileResults {
  int32_t audioUnknownPin, audioNegativeSize, audioHugeText, audioFloatLongBlock;
  int32_t audioStreamingOnValuePin, audioHugeMessage, audioSharedNegative, audioSharedHuge;
  int32_t audioQueryOther, audioNullOut;
  int32_t guiUnknownPin, guiHugeSize, guiNegativeSize, guiMenuOutsideBuild, guiQueryOther;
  int32_t guiHugeMessage, guiNullOut;
  bool audioRan, guiRan;
};

struct GuiAnswers {
  int32_t queryUiHost, queryGraphics, queryWindowGraphics, queryOther;
  int32_t handle;
  char16_t hostId[32];
  int32_t hostVersion;
  int32_t pinCount;
  int32_t flag9;
  char16_t resolved[512];
  int32_t fontResult;
  int32_t fontSize, fontColour, fontFlags, fontAverageHeight;
  bool fontHandle;
};

struct Report {
  // ---- Knobs ----
  // Audio modules: every process call sets "Value Out" (time 0) to the number of the call.
  bool setValueEveryCall;
  // Audio modules: sleepIfIdle at the end of every process call.
  bool sleepAlways;
  // "SDK3 Echo": its "Audio Out" never announces that it streams (setPinStreaming).
  bool neverStream;

  // ---- Audio side ----
  int32_t audioInstances;
  int32_t audioReleased;
  // The host interface each audio object was given (by instance number), to tell them apart.
  const void* instanceHost[256];
  int32_t opens;
  HostAnswers answers;
  int32_t bufferCalls;
  BufferCall buffers[kLogSize];
  int32_t processCalls;
  ProcessCall process[kLogSize];
  int32_t events;
  EventRecord event[kLogSize];
  int32_t guiMessages;  // received by audio objects
  MessageRecord guiMessage[256];
  int32_t setPinResults;  // non-zero answers of setPin / setPinStreaming (a clean echo has none)

  // ---- GUI side ----
  int32_t guiInstances;
  int32_t guiReleased;
  int32_t initializes;
  GuiAnswers gui;
  int32_t pinSets;
  MessageRecord pinSet[256];  // id: the pin index, size, bytes
  int32_t pinNotifies;
  int32_t audioMessages;  // received by GUI objects
  MessageRecord audioMessage[256];
  int32_t menuPopulations;
  int32_t menuAddResult;
  int32_t menuChosen;
  int32_t paints;
  int32_t measures;
  int32_t arranges;
  int32_t lastArrange[4];  // top, bottom, left, right
  int32_t mouseDowns, mouseMoves, mouseUps;
  int32_t captureWhileDown;
  int32_t drawingOpens, drawingCloses;
  // Window GUIs.
  int32_t windowOpens, windowCloses;
  unsigned long windowParent, windowChild;

  HostileResults hostile;
};

}  // namespace sdk3test

using Sdk3TestReportFunction = sdk3test::Report* (*)();
inline constexpr char kSdk3TestReportExport[] = "tw_sdk3_test_report";
