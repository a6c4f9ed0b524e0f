/*
 * Runs a loop on its own thread that services the jobs until a pass finds nothing to do, then
 * sleeps until a wake or the poll interval. add() leaves jobs in added_, and run() moves them to
 * its private list at the start of a pass, so no lock is held during file work. A ticket counter
 * tells waitUntilIdle() which quiet pass began late enough to have seen the caller's requests.
 */
#include "engine/file_worker.h"

#include <pthread.h>
#include <semaphore.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "engine/tw_audio_master.h"

namespace {

// How long the worker sleeps when nobody wakes it: writers' rings are drained at least this
// often without the audio thread asking.
constexpr long kPollNs = 10'000'000;

}  // namespace

// A POSIX semaphore: posting it is async-signal-safe and never blocks, so the audio thread may.
struct FileWorker::Signal {
  Signal() { ::sem_init(&sem, 0, 0); }
  ~Signal() { ::sem_destroy(&sem); }
  sem_t sem;
};

FileWorker::FileWorker(TwAudioMaster& master)
    : master_(master), signal_(std::make_unique<Signal>()) {}

FileWorker::~FileWorker() {
  if (!thread_.joinable()) return;
  stopping_.store(true);
  wake();
  thread_.join();
}

void FileWorker::add(std::shared_ptr<FileJob> job) {
  {
    std::lock_guard<std::mutex> lock(jobsLock_);
    added_.push_back(std::move(job));
  }
  if (!thread_.joinable()) thread_ = std::thread(&FileWorker::run, this);
  wake();
}

void FileWorker::wake() {
  // Posts just when the flag goes from false to true, so a burst of wakes before run() clears it
  // costs one post.
  if (!wakePending_.exchange(true, std::memory_order_acq_rel)) ::sem_post(&signal_->sem);
}

void FileWorker::waitUntilIdle() {
  if (!thread_.joinable()) return;
  // With syncTicket_ at 4 this call gets 5. A pass that loaded 4 may have looked at the jobs too
  // early, so its quiet end does not release this caller.
  const uint64_t ticket = syncTicket_.fetch_add(1, std::memory_order_acq_rel) + 1;
  wake();
  std::unique_lock<std::mutex> lock(idleLock_);
  idleChanged_.wait(lock, [&] { return idleTicket_ >= ticket || stopped_; });
}

void FileWorker::report(CStringView modulePath, CStringView text) {
  CString m(modulePath);
  m += u" : ";
  m += text;
  master_.host().postMessage(m, 0);
}

double FileWorker::cpuSeconds() const {
  if (!thread_.joinable()) return 0.0;
  clockid_t clock;
  timespec t{};
  if (::pthread_getcpuclockid(const_cast<std::thread&>(thread_).native_handle(), &clock) != 0 ||
      ::clock_gettime(clock, &t) != 0)
    return 0.0;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void FileWorker::sleepUntilWoken() {
  if (wakePending_.load(std::memory_order_acquire)) return;
  timespec until{};
  ::clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_nsec += kPollNs;
  // Carries into the seconds: 995,000,000 + 10,000,000 ns becomes one second more and 5,000,000
  // ns.
  if (until.tv_nsec >= 1'000'000'000) {
    until.tv_nsec -= 1'000'000'000;
    ++until.tv_sec;
  }
  // The deadline is absolute, so a retry after a signal does not lengthen the sleep.
  while (::sem_clockwait(&signal_->sem, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR) {}
}

void FileWorker::run() {
  ::pthread_setname_np(::pthread_self(), "tw-files");
  for (;;) {
    const uint64_t ticket = syncTicket_.load(std::memory_order_acquire);
    // Cleared before the jobs are serviced: a wake during the pass sets it again and
    // sleepUntilWoken() returns at once. Clearing it afterwards would lose that wake until the
    // poll.
    wakePending_.store(false, std::memory_order_release);
    if (held_.load() && !stopping_.load()) {
      sleepUntilWoken();
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(jobsLock_);
      for (auto& j : added_) jobs_.push_back(std::move(j));
      added_.clear();
    }
    bool busy = false;
    // The |= calls service() even when busy is already true; a short-circuiting || would starve
    // the jobs behind a busy one.
    for (const auto& job : jobs_) busy |= job->service(*this);
    // Once the engine goes, every job finishes (its module is gone or going with it).
    const bool stopping = stopping_.load();
    std::erase_if(jobs_, [stopping](const std::shared_ptr<FileJob>& j) {
      return (stopping || j->released()) && j->finished();
    });
    if (busy) continue;
    {
      std::lock_guard<std::mutex> lock(idleLock_);
      idleTicket_ = ticket;
      if (stopping) {
        // Nothing moved: what is left cannot finish (its take was never ended); it goes.
        jobs_.clear();
        stopped_ = true;
      }
    }
    idleChanged_.notify_all();
    if (stopping) return;
    sleepUntilWoken();
  }
}

std::unique_ptr<ByteFile> FileWorker::openDataFile(CStringView name, CStringView extension) {
  return master_.openDataFile(name, extension);
}

bool FileWorker::resolveFileName(CStringView name, CStringView extension, std::string& path) {
  return master_.resolveFileName(name, extension, path);
}

void FileWorker::setAttentionFlags() { master_.setAttentionFlags(); }
