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

  double sampleRate;
  LookupTableStore tables;
  std::vector<CString> messages;
  bool hasTime = false;
  HostTimeInfo time{};
  int32_t lastTimeFlags = 0;
};

}  // namespace tw_test
