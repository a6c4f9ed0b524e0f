#pragma once
// Hosting the test plug-in (tests/tools/plugins/fake_hosted.cpp) in tests: a VST_HostApp that
// records what the plug-in asks of it, the plug-in's paths, and the plug-in's own record.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/module_registry.h"
#include "core/plugin_folders.h"

#include "hosting/ug_vst_plugin.h"
#include "hosting/vst_hosted_plugin.h"
#include "tests/support/temp_folder.h"
#include "tests/tools/plugins/fake_hosted.h"

namespace tw_test {

inline std::string hosted_plugin_path(const std::string& name = "fake_hosted") {
  return std::string(TW_VST_PLUGINS_DIR) + "/" + name + ".so";
}

class RecordingHostApp : public VST_HostApp {
 public:
  void startIdle() override { ++idleStarts; }
  void stopIdle() override { ++idleStops; }
  void processEvents(const vst::VstEvents* events) override {
    if (module) return module->onPluginMidiOut(events);  // as the module's document does
    for (int32_t i = 0; i < events->numEvents; ++i) {
      const vst::VstEvent* e = vst::vst_event_slots(events)[i];
      if (e && e->type == vst::kVstMidiType) {
        const auto* m = reinterpret_cast<const vst::VstMidiEvent*>(e);
        sent.push_back({static_cast<uint8_t>(m->midiData[0]), static_cast<uint8_t>(m->midiData[1]),
                        static_cast<uint8_t>(m->midiData[2])});
      }
    }
  }
  const vst::VstTimeInfo* getTimeInfo(int32_t) override { return &time; }
  int32_t getSampleRate() override { return sampleRate; }
  int32_t getBlockSize() override { return blockSize; }
  bool openFileSelector(bool, const CString&, CString&) override { return false; }
  void automate(int32_t index, float value) override { automated.push_back({index, value}); }
  void updateDisplay() override { ++displayUpdates; }

  ug_vst_plugin* module = nullptr;
  int32_t sampleRate = 48000;
  int32_t blockSize = 64;
  int idleStarts = 0;
  int idleStops = 0;
  int displayUpdates = 0;
  vst::VstTimeInfo time{};
  std::vector<std::vector<uint8_t>> sent;
  std::vector<std::pair<int32_t, float>> automated;
};

// The plug-in data folder in a temporary folder (XDG_DATA_HOME), holding the test plug-ins as a
// project that carries them would leave them, and listed in the registry's path list.
class DataFolder {
 public:
  DataFolder() {
    if (const char* old = std::getenv("XDG_DATA_HOME")) old_ = old, hadOld_ = true;
    ::setenv("XDG_DATA_HOME", temp_.path().c_str(), 1);
    std::filesystem::create_directories(plugin_data_folder());
    for (const char* name :
         {"fake_hosted", "fake_hosted_other", "fake_hosted_level", "fake_hosted_level_chunks"}) {
      const std::string file = std::string(name) + ".so";
      std::filesystem::copy_file(hosted_plugin_path(name), plugin_data_folder() + file);
      ModuleRegistry::instance().scan_module_file(u"", text::from_utf8(file),
                                                  text::from_utf8(plugin_data_folder() + file));
    }
  }
  ~DataFolder() {
    if (hadOld_) {
      ::setenv("XDG_DATA_HOME", old_.c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
  }
  std::string file(const std::string& name) const { return temp_.file(name); }

 private:
  TempFolder temp_{"tw_vst_doc"};
  std::string old_;
  bool hadOld_ = false;
};

// The plug-in's record of what it received.
inline fake_hosted::Record& hosted_record(VstHostedPlugin& plugin) {
  fake_hosted::Record* record = nullptr;
  plugin.vendorSpecific(fake_hosted::kGetRecord, 0, &record, 0);
  return *record;
}

// The host's answer to a call the plug-in makes.
inline intptr_t ask_host(VstHostedPlugin& plugin, int32_t opcode, int32_t index = 0,
                         intptr_t value = 0, void* ptr = nullptr, float opt = 0) {
  fake_hosted::AskHost a{opcode, index, value, ptr, opt, -12345};
  plugin.vendorSpecific(fake_hosted::kAskHost, 0, &a, 0);
  return a.answer;
}

// The test plug-in in the data folder with `count` parameters for the instances made while this
// lives (it keeps the library loaded, so that they share the setting).
class PluginParameterCount {
 public:
  explicit PluginParameterCount(int32_t count) {
    EXPECT_TRUE(probe_.loadPlugin(plugin_data_folder() + "fake_hosted.so"));
    EXPECT_EQ(probe_.vendorSpecific(fake_hosted::kSetParamCount, count, nullptr, 0), 1);
  }
  ~PluginParameterCount() {
    probe_.vendorSpecific(fake_hosted::kSetParamCount, fake_hosted::kParams, nullptr, 0);
  }

 private:
  RecordingHostApp app_;
  VstHostedPlugin probe_{&app_};
};

}  // namespace tw_test
