#pragma once
// What the test module libraries of interface versions 1 and 2 record of the host's calls. Each
// library exports it as `tw_sdk2_test_report` (tests only); the test program reads it in the same
// process once the host has loaded the library. Plain fixed arrays, so the modules record
// without allocating.

#include <stdint.h>

namespace sdk2test {

inline constexpr int32_t kLogSize = 4096;

struct EventLog {
  int32_t instance;
  int32_t time, type, value1, value2, value3;
  int32_t processCallsBefore;  // process calls of the instance before this event
  float gain;                  // the module's "Gain" variable when the event arrived
};

struct ProcessLog {
  int32_t instance;
  int32_t offset, count;
  int32_t now;           // host opcode 3 at the call
  int32_t eventsBefore;  // events of the instance received before the call
};

struct MessageLog {
  int32_t instance;
  int32_t id, size;
  uint8_t bytes[16];
};

struct OpenAnswers {
  float sampleRate;
  int32_t blockSize;
  intptr_t version;
  char registeredName[64];
  intptr_t registeredNameResult;
  intptr_t inputs, outputs, pins;
  intptr_t handle;
  intptr_t sharedFirst, sharedSecond, sharedOtherRate;
  void* sharedFirstTable;
  void* sharedSecondTable;
  char resolvedPin[512];
  char16_t resolvedFile[512];
  intptr_t callHost;
  const void* hostTime;
  void* original;
  void* self;
  intptr_t connectedIn, connectedText;
  intptr_t buffer;
  intptr_t blockStart;
  intptr_t beforeNow;         // opcode 0 with a time before now
  const char* textOutAtOpen;  // the pending text of the pin without a module variable
};

struct HostileResults {
  intptr_t results[32];
  int32_t count;
  bool ran;
};

struct Report {
  // ---- Knobs ----
  // Schedule an event (type 1000) this many samples after open; 0: none.
  int32_t scheduleAfter;
  // The version-2 module swaps its process function for one that doubles (host opcode 22).
  bool swapProcess;
  // GUI parts: no panel size (host opcode 3 never called), and the options (host opcode 13).
  bool guiNoPanel;
  int32_t guiOptions;

  // ---- Entries ----
  int32_t mainCalls;
  intptr_t mainHostVersion;  // host opcode 24 from inside "main"
  int32_t makeAudio, makeGui;
  int32_t propertiesCalls;

  // ---- Audio side ----
  int32_t instances;
  int32_t opens, closes, wakes, resumes;
  OpenAnswers open;
  int32_t events;
  EventLog event[kLogSize];
  int32_t processCalls;
  ProcessLog process[kLogSize];
  int32_t guiMessages;  // received by audio parts
  MessageLog guiMessage[256];
  char textIn[64];  // the last "Text In" text a module saw (through its variable)

  // ---- GUI side ----
  int32_t guiOpens, guiCloses, paints;
  int32_t mouse[3];  // opcodes 3, 4, 5
  int32_t mouseX, mouseY;
  int32_t panelWidth, panelHeight;  // the record of the last mouse call
  int32_t audioMessages;            // received by GUI parts
  MessageLog audioMessage[256];
  int32_t pinChanges;
  int32_t pinChanged[64];
  int32_t idles;
  int32_t connected, disconnected;
  intptr_t guiAnswers[40];    // answers of the GUI host calls at open, by opcode
  int32_t listBeforeCall[4];  // opcode 14 at -1: the value left untouched
  float gainRead;             // opcode 14 for "Gain"
  char16_t libraryPath[512];
  char16_t list[32];
  int32_t pinsBeforeAdding, pinsAfterAdding;
  const void* lastPanel;  // the panel handle of the last mouse call
  int32_t captureWhileDown;

  HostileResults hostile;
  int32_t pinCalls;  // dispatcher pin queries (opcode 6)
};

}  // namespace sdk2test

using Sdk2TestReportFunction = sdk2test::Report* (*)();
inline constexpr char kSdk2TestReportExport[] = "tw_sdk2_test_report";
