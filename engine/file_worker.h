#pragma once
// The file worker of one engine: a thread of its own that opens, reads ahead, writes behind and
// closes the files of the file modules ("Wave Player", "Audio In", "MIDI Player", "Wave
// Recorder", "Audio Out", "MIDI Recorder"), so that the audio thread never calls the file system,
// allocates a file buffer or waits on a file. Each module has a job (FileJob) made when the graph
// opens; the module and its job talk only through lock-free single-producer single-consumer rings
// and mailboxes inside the job (engine/latest_value.h, engine/handover.h, lock_free_fifo), and
// the worker never takes a lock the audio thread takes.
//
// The worker starts with the engine's first job and is joined when the engine goes: before that it
// finishes what its jobs still have to do (writers complete their takes), so that the files are in
// place once audio has stopped. Messages for the user go to the application by its locked side
// path for other threads (EngineHost::postMessage), never into the audio thread's queue.
//
// Threads: add() and setLimits() on the thread that builds the graph; wake() on any thread, the
// audio thread too; waitUntilIdle() on any thread but the audio thread; report() and the jobs'
// service() on the worker thread.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/text.h"

class ByteFile;
class FileWorker;
class TwAudioMaster;

// One module's work for the worker: a player's loads and stream, a writer's take.
class FileJob {
 public:
  virtual ~FileJob() = default;
  // Worker thread: does what is due; true when it did something (the worker then looks again at
  // once), false when nothing is left to do until its module asks again.
  virtual bool service(FileWorker& worker) = 0;
  // Worker thread, after release(): true when nothing is left to finish and the job may go.
  virtual bool finished() { return true; }

  // The module's thread (building or GUI thread, no block runs): the module is going; the worker
  // finishes what is left (a take is completed) and then lets the job go.
  void release() { released_.store(true, std::memory_order_release); }
  bool released() const { return released_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> released_{false};
};

// How much of a file a player keeps in memory.
struct FileLimits {
  // A file whose sample data fits is read whole when it is loaded.
  size_t residentBytes = size_t{32} << 20;
  // Of a longer file, its beginning and the beginning of its loop stay in memory (the whole
  // loop when it fits the rest of residentBytes); the rest streams through a ring of
  // streamBytes, read streamReadBytes at a time ahead of the play position.
  size_t headBytes = size_t{2} << 20;
  size_t streamBytes = size_t{2} << 20;
  size_t streamReadBytes = size_t{64} << 10;
};

class FileWorker {
 public:
  explicit FileWorker(TwAudioMaster& master);
  // Finishes what every job has left to do, then stops the thread.
  ~FileWorker();
  FileWorker(const FileWorker&) = delete;
  FileWorker& operator=(const FileWorker&) = delete;

  // Building thread: the worker services the job from now on (the first job starts the thread).
  void add(std::shared_ptr<FileJob> job);
  // Any thread: the worker looks at its jobs soon. Never blocks, never allocates.
  void wake();
  // Not the audio thread: returns once every job has had nothing to do since the call began (a
  // request, ring or take posted before the call has been dealt with).
  void waitUntilIdle();

  // Tests: while held, the worker does no job's work, as a file system that stalls; do not wait
  // for it meanwhile. Any thread.
  void hold(bool held) {
    held_.store(held);
    wake();
  }

  // Building thread, before the first job.
  void setLimits(const FileLimits& limits) { limits_ = limits; }
  const FileLimits& limits() const { return limits_; }
  TwAudioMaster& master() { return master_; }
  // What the jobs ask of the application through the driver (TwAudioMaster's functions of
  // these names): a data file to read, the path of a file to create (false when the name leads
  // outside the folders modules may write in), and a call after slow work.
  std::unique_ptr<ByteFile> openDataFile(CStringView name, CStringView extension);
  bool resolveFileName(CStringView name, CStringView extension, std::string& path);
  void setAttentionFlags();

  // Worker thread (or the building thread while it loads for a job not yet added): a message for
  // the user, "<module path> : <text>".
  void report(CStringView modulePath, CStringView text);

  // The worker thread's processor time so far, in seconds (benchmarks); 0 before it starts.
  double cpuSeconds() const;

 private:
  void run();
  void sleepUntilWoken();

  TwAudioMaster& master_;
  FileLimits limits_;
  std::mutex jobsLock_;  // the list between add() and the worker; never the audio thread
  std::vector<std::shared_ptr<FileJob>> added_;
  std::vector<std::shared_ptr<FileJob>> jobs_;  // worker thread
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> held_{false};
  std::atomic<bool> wakePending_{false};
  std::atomic<uint64_t> syncTicket_{0};
  std::mutex idleLock_;
  std::condition_variable idleChanged_;
  uint64_t idleTicket_ = 0;  // under idleLock_
  bool stopped_ = false;     // under idleLock_
  struct Signal;
  std::unique_ptr<Signal> signal_;
};
