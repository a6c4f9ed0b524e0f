#pragma once
// A stand-in for the application object: sample rate, shared tables, a log of the messages
// the engine shows the user (from the audio thread and from the file worker, in the order they
// came), refresh requests of document modules, and data files: a temporary data folder of its own
// (made on first use, removed with the host), files "embedded in the project" by name, and an
// output folder. The file worker opens data files on its own thread: read the log and the count of
// opens once the worker is idle (ModuleTestBench waits for it after each block).

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/cug.h"
#include "core/plugin_folders.h"
#include "engine/engine_host.h"
#include "engine/lookup_table.h"

namespace tw_test {

class TestEngineHost : public EngineHost {
 public:
  explicit TestEngineHost(double sampleRate = 44100.0) : sampleRate(sampleRate) {}

  double getSampleRate() override { return sampleRate; }
  LookupTableStore& lookupTables() override { return tables; }
  void showMessage(CStringView text, int32_t flags) override {
    std::lock_guard<std::mutex> lock(messagesLock_);
    messages.emplace_back(text);
  }
  void postMessage(CStringView text, int32_t flags) override { showMessage(text, flags); }
  const HostTimeInfo* getHostTimeInfo(int32_t flags) override {
    lastTimeFlags = flags;
    return hasTime ? &time : nullptr;
  }
  interThreadQue* audioToGuiQueue() override { return guiQueue; }
  // As the application does: at most one request in flight per document module (its
  // refresh-pending flag); the test clears the flag where the panel would take the refresh.
  // The hook sees every request; the count, like the application, one per pending refresh.
  void requestRefresh(CUG* docObject, int32_t handle) override {
    if (onRefresh) onRefresh(docObject, handle);
    if (!docObject || docObject->refreshPending.exchange(true)) return;
    ++refreshRequests;
  }
  void setVstInput(ug_vst_in* m) override { vstIn = m; }
  void setVstOutput(ug_vst_out* m) override { vstOut = m; }
  bool isReplacing() override { return replacing; }
  ~TestEngineHost() override {
    std::error_code ec;
    if (!dataFolder_.empty()) std::filesystem::remove_all(dataFolder_, ec);
  }

  // The data folder (ending in "/"), created on first use.
  const std::string& dataFolder() {
    if (dataFolder_.empty()) {
      std::string pattern = (std::filesystem::temp_directory_path() / "tw_data_XXXXXX").string();
      if (::mkdtemp(pattern.data())) dataFolder_ = pattern + "/";
    }
    return dataFolder_;
  }
  std::string dataFile(const std::string& name) { return dataFolder() + name; }

  std::unique_ptr<ByteFile> openDataFile(CStringView name, CStringView extension) override {
    ++dataFileOpens;
    const std::string path = document_file_path(name, extension, dataFolder());
    try {
      return std::make_unique<DiskFile>(path, DiskFile::modeRead);
    } catch (const CFileException&) {}
    const std::string fileName = path.substr(path.find_last_of('/') + 1);
    if (auto it = embedded.find(fileName); it != embedded.end())
      return std::make_unique<MemoryFile>(it->second.data(), it->second.size());
    return nullptr;
  }
  bool resolveOutputFile(CStringView name, CStringView extension, std::string& path) override {
    return output_file_path(name, extension, dataFolder(), outputFolder, path);
  }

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
  // Files of the project by file name, found when the data folder has none of that name.
  std::map<std::string, std::vector<uint8_t>> embedded;
  std::string outputFolder;
  std::atomic<int32_t> dataFileOpens{0};
  // Refresh requests of document modules, and a hook that sees each one.
  int32_t refreshRequests = 0;
  std::function<void(CUG*, int32_t)> onRefresh;

 private:
  std::mutex messagesLock_;
  std::string dataFolder_;
};

}  // namespace tw_test
