#pragma once
// The file worker's job of one wave player ("Audio In", "Wave Player"): it loads the file the
// player names (whole, or its beginning and loop with the rest streamed: wave_reader.h), streams a
// long file ahead of the play position, and tells the user what went wrong: a file that cannot be
// opened (once per name for a module and its voices' copies, until the name changes), a file that
// is refused (its reason), a stream that fell behind (once). Loaded files are shared by the jobs
// that load the same unchanged file, whichever instance they belong to.
//
// Threads: as FileLoadJob; the stream's player side on the audio thread.

#include <memory>
#include <mutex>

#include "modules/midi_files/file_load_job.h"
#include "modules/midi_files/wave_reader.h"

struct WaveLoad {
  uint32_t request = 0;
  CString name;
  WaveLoadResult result = WaveLoadResult::cannotOpen;
  std::shared_ptr<const WaveFileData> data;  // null unless ok
  // The job's stream when the data streams, else null.
  WaveStream* stream = nullptr;
};

class WaveFileJob : public FileLoadJob<WaveLoad> {
 public:
  // Who was told that a name cannot be opened: shared by a module and its voices' copies.
  struct CannotOpenReport {
    std::mutex lock;  // the worker and the building thread; never the audio thread
    CString name;
    bool shown = false;
  };

  // Building thread. `modulePath` starts the module's messages; `report` is the voice-0 copy's.
  WaveFileJob(FileWorker& worker, CString modulePath, std::shared_ptr<CannotOpenReport> report);
  const std::shared_ptr<CannotOpenReport>& cannotOpenReport() const { return cannotOpen_; }

 protected:
  std::unique_ptr<WaveLoad> load(CStringView name) override;
  void report(FileWorker& worker, const WaveLoad& load) override;
  bool serviceMore(FileWorker& worker) override;

 private:
  const CString path_;
  std::shared_ptr<CannotOpenReport> cannotOpen_;
  // The streamed file: opened by the load that streams, read ahead on the worker thread.
  std::unique_ptr<WaveStream> stream_;
  std::unique_ptr<ByteFile> streamFile_;
  std::shared_ptr<const WaveFileData> streamData_;
  bool underrunReported_ = false;
};
