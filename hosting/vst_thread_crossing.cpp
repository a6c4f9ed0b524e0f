/*
 * Passes a plug-in's MIDI and the host's transport record between threads, the first through a
 * byte ring, the second through a sequence-counted copy. queueWrite_ and queueRead_ keep counting
 * past the ring's size; put takes them modulo kQueueBytes, and their difference is the number of
 * bytes waiting. storeTime writes the record for publishTime and clearTime alike, and readTime
 * repeats its copy until no write fell into it.
 */
#include "hosting/vst_thread_crossing.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "engine/midi_helpers.h"
#include "hosting/foreign_bounds.h"

VstThreadCrossing::VstThreadCrossing() : queue_(new uint8_t[kQueueBytes]()) {}

void VstThreadCrossing::queueMidi(const vst::VstEvents* events) {
  if (!events) return;
  const auto* const* slots = vst::vst_event_slots(events);
  const int32_t count = std::min(events->numEvents, foreign_bounds::kHostedEventsPerCall);
  std::lock_guard<std::mutex> hold(writers_);
  for (int32_t i = 0; i < count; ++i) {
    const vst::VstEvent* e = slots[i];
    if (!e) continue;
    const uint8_t* bytes = nullptr;
    int32_t n = 0;
    if (e->type == vst::kVstMidiType) {
      bytes =
          reinterpret_cast<const uint8_t*>(reinterpret_cast<const vst::VstMidiEvent*>(e)->midiData);
      n = midi_message_length(bytes[0]);
    } else if (e->type == vst::kVstSysExType) {
      const auto* x = reinterpret_cast<const vst::VstMidiSysexEvent*>(e);
      bytes = reinterpret_cast<const uint8_t*>(x->sysexDump);
      n = bytes ? x->dumpBytes : 0;
    }
    if (n <= 0 || n > 0xFFFF) continue;
    // The writers' lock makes a relaxed load enough here; the acquire on queueRead_ ensures the
    // reader is done with the bytes about to be overwritten.
    const uint32_t write = queueWrite_.load(std::memory_order_relaxed);
    const uint32_t read = queueRead_.load(std::memory_order_acquire);
    // A record takes two length bytes besides its message: 3 bytes need 5 free, and 4094 is the
    // longest message an empty ring can take.
    if (kQueueBytes - (write - read) < static_cast<uint32_t>(n) + 2) break;
    const auto put = [&](uint32_t at, uint8_t b) { queue_[at % kQueueBytes] = b; };
    put(write, static_cast<uint8_t>(n & 0xFF));
    put(write + 1, static_cast<uint8_t>(n >> 8));
    for (int32_t k = 0; k < n; ++k) put(write + 2 + static_cast<uint32_t>(k), bytes[k]);
    queueWrite_.store(write + 2 + static_cast<uint32_t>(n), std::memory_order_release);
  }
}

bool VstThreadCrossing::readTime(vst::VstTimeInfo& out) const {
  uint64_t words[kTimeWords];
  for (;;) {
    const uint32_t before = timeSequence_.load(std::memory_order_acquire);
    if (before & 1) {  // the audio object is writing it: a few stores
      std::this_thread::yield();
      continue;
    }
    const bool valid = timeValid_.load(std::memory_order_relaxed);
    for (int i = 0; i < kTimeWords; ++i) words[i] = timeWords_[i].load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (timeSequence_.load(std::memory_order_relaxed) != before) continue;
    if (!valid) return false;
    std::memcpy(&out, words, sizeof out);
    return true;
  }
}

void VstThreadCrossing::storeTime(const vst::VstTimeInfo* time) {
  uint64_t words[kTimeWords] = {};
  if (time) std::memcpy(words, time, sizeof words);
  // A plain load and store, so one thread at a time may write. The release fence keeps the odd
  // count ahead of the new words: a reader that copied one of them finds the count changed.
  const uint32_t s = timeSequence_.load(std::memory_order_relaxed);
  timeSequence_.store(s + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  timeValid_.store(time != nullptr, std::memory_order_relaxed);
  for (int i = 0; i < kTimeWords; ++i) timeWords_[i].store(words[i], std::memory_order_relaxed);
  timeSequence_.store(s + 2, std::memory_order_release);
}

void VstThreadCrossing::publishTime(const vst::VstTimeInfo& time) { storeTime(&time); }

void VstThreadCrossing::clearTime() {
  storeTime(nullptr);
  wanted_.store(0, std::memory_order_relaxed);
}
