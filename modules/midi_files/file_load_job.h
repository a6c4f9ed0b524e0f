#pragma once
// What the players' file jobs share ("Wave Player", "Audio In", "MIDI Player"): the player asks
// for a file by name (the newest name wins), the worker loads it and hands the load over, and the
// player takes it without waiting; the worker frees the loads the player has moved past. A file
// named when the graph opens is loaded at once on the building thread (preload()), so that the
// first notes of a project sound as they always did; what it has to say to the user is said once
// the player has used it.
//
// Threads: preload() on the building thread before the job is added to the worker; usePreload(),
// request() and take() on the audio thread; service() on the worker thread.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/module.h"
#include "platform/text.h"

// A file name as a request carries it, in room made with the job (no allocation on the audio
// thread). A longer name is cut and marked: it cannot name a file the system could open.
struct FileNameRequest {
  static constexpr size_t kMaxName = 2048;
  uint32_t serial = 0;
  uint32_t length = 0;
  bool cut = false;
  char16_t name[kMaxName];

  void set(uint32_t number, CStringView text) {
    serial = number;
    cut = text.size() > kMaxName;
    length = static_cast<uint32_t>(cut ? kMaxName : text.size());
    if (length) std::memcpy(name, text.data(), length * sizeof(char16_t));
  }
  CStringView view() const { return CStringView(name, length); }
};

// `Load` is what a load gives the player; it has a `uint32_t request` (the request it answers;
// 0 for a preload) and a `CString name`.
template <typename Load>
class FileLoadJob : public FileJob {
 public:
  // Building thread, before the job is added: loads `name` as the worker would, silently.
  void preload(CStringView name) {
    preloaded_ = load(name);
    if (preloaded_) preloaded_->request = 0;
  }
  // Audio thread: the preloaded load when it is for `name` (the player holds it from now on, and
  // the worker says what it has to say), else null (and the preload goes).
  Load* usePreload(CStringView name) {
    if (!preloaded_ || preloadState_.load(std::memory_order_relaxed) != kPreloadWaiting)
      return nullptr;
    if (preloaded_->name != name) {
      preloadState_.store(kPreloadDone, std::memory_order_release);
      return nullptr;
    }
    preloadState_.store(kPreloadInUse, std::memory_order_release);
    reportPreload_.store(true, std::memory_order_release);
    if (worker_) worker_->wake();
    return preloaded_.get();
  }
  // Audio thread: the preload is not wanted (the worker frees it).
  void dropPreload() {
    if (preloadState_.load(std::memory_order_relaxed) == kPreloadWaiting)
      preloadState_.store(kPreloadDone, std::memory_order_release);
  }
  // Audio thread: asks for `name`; answers the request's number. Never blocks or allocates.
  uint32_t request(CStringView name) {
    requests_.back().set(++lastRequest_, name);
    requests_.publish();
    if (worker_) worker_->wake();
    return lastRequest_;
  }
  // Audio thread: the load that answers the newest request, once it has arrived; else null.
  Load* take() {
    Load* l = loads_.take();
    if (!l) return nullptr;
    preloadState_.store(kPreloadDone, std::memory_order_release);
    return l->request == lastRequest_ ? l : nullptr;
  }

  // Worker thread.
  bool service(FileWorker& worker) override {
    bool did = false;
    loads_.collect();
    if (reportPreload_.exchange(false, std::memory_order_acq_rel) && preloaded_) {
      report(worker, *preloaded_);
      did = true;
    }
    if (preloaded_ && preloadState_.load(std::memory_order_acquire) == kPreloadDone) {
      preloaded_.reset();
      did = true;
    }
    if (requests_.take()) {
      const FileNameRequest& r = requests_.front();
      std::unique_ptr<Load> l = load(r.view());
      if (l) {
        l->request = r.serial;
        report(worker, *l);
        loads_.deliver(std::move(l));
      }
      did = true;
    }
    return serviceMore(worker) || did;
  }

 protected:
  explicit FileLoadJob(FileWorker* worker) : worker_(worker) {}
  // Worker thread (building thread for the preload): loads the file `name` names.
  virtual std::unique_ptr<Load> load(CStringView name) = 0;
  // Worker thread: tells the user what the load has to say.
  virtual void report(FileWorker& worker, const Load& load) = 0;
  // Worker thread: the job's further work; true when it did something.
  virtual bool serviceMore(FileWorker&) { return false; }

  FileWorker* worker_;

 private:
  enum : int { kPreloadWaiting, kPreloadInUse, kPreloadDone };
  LatestValue<FileNameRequest> requests_;
  Handover<Load> loads_;
  std::unique_ptr<Load> preloaded_;
  std::atomic<int> preloadState_{kPreloadWaiting};
  std::atomic<bool> reportPreload_{false};
  uint32_t lastRequest_ = 0;  // audio thread
};
