#pragma once
// A stand-in for the application object: sample rate, shared tables, and a log of the messages
// the engine shows the user.

#include <string>
#include <vector>

#include "engine/engine_host.h"
#include "engine/lookup_table.h"

namespace tw_test {

class TestEngineHost : public EngineHost {
 public:
  explicit TestEngineHost(double sampleRate = 44100.0) : sampleRate(sampleRate) {}

  double getSampleRate() override { return sampleRate; }
  LookupTableStore& lookupTables() override { return tables; }
  void showMessage(CStringView text, int32_t flags) override { messages.emplace_back(text); }
  const HostTimeInfo* getHostTimeInfo(int32_t flags) override {
    lastTimeFlags = flags;
    return hasTime ? &time : nullptr;
  }
  interThreadQue* audioToGuiQueue() override { return guiQueue; }
  void setVstInput(ug_vst_in* m) override { vstIn = m; }
  void setVstOutput(ug_vst_out* m) override { vstOut = m; }
  bool isReplacing() override { return replacing; }

  double sampleRate;
  LookupTableStore tables;
  std::vector<CString> messages;
  bool hasTime = false;
  HostTimeInfo time{};
  int32_t lastTimeFlags = 0;
  interThreadQue* guiQueue = nullptr;
  ug_vst_in* vstIn = nullptr;
  ug_vst_out* vstOut = nullptr;
  bool replacing = true;
};

}  // namespace tw_test
