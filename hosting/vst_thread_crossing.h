#pragma once
// VstThreadCrossing: where the calls a hosted plug-in makes of its host from threads of its own
// (a worker, its editor, any thread but the one running its module's call of it) meet the
// module's audio object. The module's document owns it, so it outlives every audio object that
// runs the plug-in: such a call never touches an audio object or the engine, which the GUI side
// deletes when audio stops, and never asks the outer host anything.
//
// What crosses:
//   - MIDI the plug-in sends: queued whole (dropped when there is no room); the audio object
//     sends it out at its next piece, and drops what waits when it opens.
//   - The transport: the record the audio object last had from the host, copied out under a
//     sequence count; a call from another thread asks for a newer one, which the audio object
//     asks the host for at its next piece, on its own thread.
//   - The block size the plug-in runs at while an audio object is open, and the document's
//     sample rate as the GUI side last saw it (the document itself is the GUI side's).
//
// Threads: queueMidi, readTime, wantTime, blockSize and sampleRate: any thread (queueMidi's
// writers share a lock, nothing else locks or waits); setSampleRate: the GUI side. Everything
// else: the thread running the audio object (the audio thread; the building thread when it
// opens and closes).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/vst/vst_abi.h"

class VstThreadCrossing {
 public:
  static constexpr uint32_t kQueueBytes = 4096;

  VstThreadCrossing();

  // ---- MIDI ----
  // Any thread: short messages and system exclusive dumps of the record, each as a (length,
  // bytes) record; the first that finds no room ends the call.
  void queueMidi(const vst::VstEvents* events);
  // Each queued message, oldest first, as its bytes in one or two pieces (the second where the
  // ring wraps, else empty): send(first, firstLength, second, secondLength).
  template <class Send>
  void takeMidi(Send&& send) {
    uint32_t read = queueRead_.load(std::memory_order_relaxed);
    const uint32_t write = queueWrite_.load(std::memory_order_acquire);
    if (read == write) return;
    while (read != write) {
      const int32_t n = queue_[read % kQueueBytes] | (queue_[(read + 1) % kQueueBytes] << 8);
      const uint32_t at = (read + 2) % kQueueBytes;
      const int32_t first =
          n < static_cast<int32_t>(kQueueBytes - at) ? n : static_cast<int32_t>(kQueueBytes - at);
      send(&queue_[at], first, &queue_[0], n - first);
      read += 2 + static_cast<uint32_t>(n);
    }
    queueRead_.store(read, std::memory_order_release);
  }
  // Drops what waits.
  void discardMidi() {
    queueRead_.store(queueWrite_.load(std::memory_order_acquire), std::memory_order_release);
  }

  // ---- the transport ----
  // Any thread: the last record published into `out`; false when none is (no audio object has
  // had one from the host since it opened).
  bool readTime(vst::VstTimeInfo& out) const;
  // Any thread: asks the audio object for a record of the host's with these flags.
  void wantTime(int32_t flags) {
    wanted_.fetch_or(kWanted | (static_cast<uint32_t>(flags) & ~kWanted),
                     std::memory_order_relaxed);
  }
  // The flags asked for since the last call, or -1 when nobody asked.
  int32_t takeWantedTime() {
    if (wanted_.load(std::memory_order_relaxed) == 0) return -1;
    const uint32_t w = wanted_.exchange(0, std::memory_order_relaxed);
    return w ? static_cast<int32_t>(w & ~kWanted) : -1;
  }
  void publishTime(const vst::VstTimeInfo& time);
  void clearTime();

  // ---- what the plug-in runs at ----
  // The block size of the open audio object (0 while none is open).
  int32_t blockSize() const { return blockSize_.load(std::memory_order_relaxed); }
  void setBlockSize(int32_t size) { blockSize_.store(size, std::memory_order_relaxed); }
  // The document's sample rate; -1 while the GUI side has not told one.
  int32_t sampleRate() const { return sampleRate_.load(std::memory_order_relaxed); }
  void setSampleRate(int32_t rate) { sampleRate_.store(rate, std::memory_order_relaxed); }

 private:
  static constexpr uint32_t kWanted = 0x80000000u;
  static constexpr int kTimeWords = sizeof(vst::VstTimeInfo) / sizeof(uint64_t);
  static_assert(sizeof(vst::VstTimeInfo) % sizeof(uint64_t) == 0);
  void storeTime(const vst::VstTimeInfo* time);

  std::mutex writers_;
  std::unique_ptr<uint8_t[]> queue_;
  std::atomic<uint32_t> queueWrite_{0};
  std::atomic<uint32_t> queueRead_{0};

  // The record as words, valid while `timeValid_` is set, written between two steps of an
  // even count (odd while a write is under way).
  std::atomic<uint32_t> timeSequence_{0};
  std::atomic<uint64_t> timeWords_[kTimeWords] = {};
  std::atomic<bool> timeValid_{false};
  std::atomic<uint32_t> wanted_{0};

  std::atomic<int32_t> blockSize_{0};
  std::atomic<int32_t> sampleRate_{-1};
};
