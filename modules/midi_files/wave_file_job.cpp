#include "modules/midi_files/wave_file_job.h"

#include <map>
#include <tuple>

namespace {

// Loaded files by what was loaded: a disk file by its path and identity (an unchanged file), a
// memory file (a project's embedded copy) by its bytes; with the limits it was loaded by.
struct DataKey {
  std::string path;
  FileIdentity identity;
  const void* memory = nullptr;
  uint64_t memorySize = 0;
  size_t residentBytes = 0;
  size_t headBytes = 0;
  auto tied() const {
    return std::tie(path, identity.device, identity.inode, identity.size, identity.modifiedNs,
                    memory, memorySize, residentBytes, headBytes);
  }
  bool operator<(const DataKey& other) const { return tied() < other.tied(); }
};

// Process-wide: the worker threads of every instance and the threads that build graphs. An entry
// goes with its data, so that nothing is left once the files are freed (the library may be
// unloaded then).
std::mutex g_sharedLock;
std::map<DataKey, std::weak_ptr<const WaveFileData>>& shared_data() {
  static std::map<DataKey, std::weak_ptr<const WaveFileData>> map;
  return map;
}

// New data for a file; a shareable one leaves the list when it is freed (never on the audio
// thread: players hand their loads back to be freed elsewhere).
std::shared_ptr<WaveFileData> new_data(bool shareable, const DataKey& key) {
  if (!shareable) return std::make_shared<WaveFileData>();
  return std::shared_ptr<WaveFileData>(new WaveFileData, [key](WaveFileData* data) {
    delete data;
    std::lock_guard<std::mutex> lock(g_sharedLock);
    auto it = shared_data().find(key);
    if (it != shared_data().end() && it->second.expired()) shared_data().erase(it);
  });
}

// The key of a file that can be shared, or false.
bool key_of(ByteFile& file, const FileLimits& limits, DataKey& key) {
  key.residentBytes = limits.residentBytes;
  key.headBytes = limits.headBytes;
  if (auto* disk = dynamic_cast<DiskFile*>(&file)) {
    try {
      key.identity = disk->Identity();
    } catch (const CFileException&) {
      return false;
    }
    key.path = disk->GetFilePath();
    return true;
  }
  if (auto* memory = dynamic_cast<MemoryFile*>(&file)) {
    key.memory = memory->data();
    key.memorySize = memory->size();
    return true;
  }
  return false;
}

}  // namespace

WaveFileJob::WaveFileJob(FileWorker& worker, CString modulePath,
                         std::shared_ptr<CannotOpenReport> report)
    : FileLoadJob(&worker),
      path_(std::move(modulePath)),
      cannotOpen_(report ? std::move(report) : std::make_shared<CannotOpenReport>()) {}

std::unique_ptr<WaveLoad> WaveFileJob::load(CStringView name) {
  auto l = std::make_unique<WaveLoad>();
  l->name = CString(name);
  // A new load ends the stream of the one before (its player waits for this one meanwhile).
  streamFile_.reset();
  streamData_.reset();
  std::unique_ptr<ByteFile> file = worker_->openDataFile(name, u"wav");
  if (!file) return l;
  const FileLimits& limits = worker_->limits();
  DataKey key;
  const bool shareable = key_of(*file, limits, key);
  if (shareable) {
    std::lock_guard<std::mutex> lock(g_sharedLock);
    auto it = shared_data().find(key);
    if (it != shared_data().end()) l->data = it->second.lock();
  }
  if (l->data) {
    l->result = WaveLoadResult::ok;
  } else {
    auto data = new_data(shareable, key);
    l->result = load_wave_file(*file, limits, *data);
    if (l->result != WaveLoadResult::ok) return l;
    l->data = data;
    if (shareable) {
      std::lock_guard<std::mutex> lock(g_sharedLock);
      shared_data()[key] = data;
    }
  }
  if (l->data->streamed()) {
    if (!stream_)
      stream_ = std::make_unique<WaveStream>(limits.streamBytes, limits.streamReadBytes, worker_);
    streamFile_ = std::move(file);
    streamData_ = l->data;
    l->stream = stream_.get();
  }
  return l;
}

void WaveFileJob::report(FileWorker& worker, const WaveLoad& load) {
  bool tell = false;
  {
    // "Can't open" once per name for the module and its voices: a new name (loaded or not)
    // makes it due again.
    std::lock_guard<std::mutex> lock(cannotOpen_->lock);
    if (load.name != cannotOpen_->name) {
      cannotOpen_->shown = false;
      cannotOpen_->name = load.name;
    }
    if (load.result == WaveLoadResult::cannotOpen && !cannotOpen_->shown) {
      cannotOpen_->shown = true;
      tell = true;
    }
  }
  if (tell) {
    worker.report(path_, u"Can't open: " + load.name +
                             u". Check: filename is correct, check it's a WAVE file");
  } else if (load.result != WaveLoadResult::ok && load.result != WaveLoadResult::cannotOpen) {
    worker.report(path_, wave_load_message(load.result));
  }
}

bool WaveFileJob::serviceMore(FileWorker& worker) {
  bool did = false;
  if (stream_ && streamFile_ && streamData_) did = stream_->fill(*streamFile_, *streamData_);
  if (stream_ && !underrunReported_ && stream_->underruns() > 0) {
    underrunReported_ = true;
    worker.report(path_, u"The file could not be read in time: silence played in its place");
  }
  return did;
}
