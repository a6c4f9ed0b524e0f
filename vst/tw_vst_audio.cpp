// TwVst around and during audio: sample rate and block size, resume and suspend, the host's
// events, and one engine run per host block.

#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/container.h"
#include "engine/midi_helpers.h"
#include "engine/modules/ug_vst_in.h"
#include "engine/modules/ug_vst_out.h"
#include "engine/tw_audio_master.h"
#include "vst/tw_vst.h"

namespace {

// Controller 123 (all notes off) on channel 1.
constexpr uint32_t kAllNotesOff = 0x007BB0;

void clear_outputs(float** outputs, int32_t channels, int32_t frames) {
  if (!outputs) return;
  for (int32_t c = 0; c < channels; ++c)
    if (outputs[c]) std::memset(outputs[c], 0, static_cast<size_t>(frames) * sizeof(float));
}

}  // namespace

// Each of these is one change of state: with the host calling from several threads, one runs at
// a time (EngineGate::Change), and no other thread opens the gate while one waits for a block.

void TwVst::setSampleRate(float rate) {
  if (!(rate >= kMinSampleRate && rate <= kMaxSampleRate)) return;  // NaN too
  const EngineGate::Change change(gate_);
  if (rate == sampleRate_) return;
  sampleRate_ = rate;
  rateOrSizeChanged_ = true;
  // A host that changes the rate without suspending plays the next block at it: the engine is
  // built again at the new rate now, as a resume would (a pending resume does it when it ends).
  if (gate_.running()) resume();
}

void TwVst::setBlockSize(int32_t size) {
  if (size < 1) return;
  if (size > kMaxBlockSize) size = kMaxBlockSize;
  const EngineGate::Change change(gate_);
  if (size == blockSize_) return;
  blockSize_ = size;
  rateOrSizeChanged_ = true;
}

void TwVst::resume() {
  const EngineGate::Change change(gate_);
  resumePending_ = false;
  if (!gate_.close(EngineGate::Closing::resume)) {
    // The graph is not touched while the block runs: the rest waits for a later GUI-side call.
    resumePending_ = true;
    return;
  }
  finishResume();
}

void TwVst::finishPendingResume() {
  if (!resumePending_ || gate_.blockRunning()) return;
  // Another thread's change in progress settles the state itself.
  const EngineGate::Change change(gate_, std::try_to_lock);
  if (change.held() && resumePending_ && !gate_.blockRunning()) finishResume();
}

void TwVst::finishResume() {
  resumePending_ = false;
  // No block runs and no host thread queues: the host's changes still waiting in the ring, and
  // those kept meanwhile, are applied on the GUI side, which the engine then starts from.
  handOverHostChanges();
  if (rateOrSizeChanged_) {
    app_.StopAudioIfBuilt();
    rateOrSizeChanged_ = false;
  }
  app_.SetSampleRate(sampleRate_);
  hostEvents_.prepare();  // its memory in place before the first block
  pendingEventLists_.store(0);
  if (root_ && root_->FirstMidiInput()) callHostFromGuiSide(vst::audioMasterWantMidi, 0, 1, 0.0f);
  if (CContainer* top = document() ? document()->GetTopContainer() : nullptr) app_.ResumeAudio(top);
  TwAudioMaster* engine = app_.Engine();
  if (engine && vstInput_ && vstOutput_) {
    send_midi_message(vstInput_->midiOutPlug(), engine->clock, kAllNotesOff);
    ++allNotesOff_;
  }
  gate_.open(engine);
  if (!engine) return;
  // Changes kept by host threads that found no engine while this resume ran join its ring.
  handOverHostChanges();
}

void TwVst::suspend() {
  const EngineGate::Change change(gate_);
  resumePending_ = false;
  gate_.close(EngineGate::Closing::suspend);
  // The graph stays built; only the engine stops counting as running.
  if (TwAudioMaster* engine = app_.Engine()) engine->running.store(0);
  // The host's changes still waiting in the ring are applied on the GUI side (once no block
  // runs), so that a state saved while audio is stopped holds them.
  handOverHostChanges();
}

int32_t TwVst::processEvents(vst::VstEvents* events) {
  markAudioThread();
  if (!events) return 1;
  // The slot is written before the count that publishes it; a resume that empties the lists
  // meanwhile makes the count exchange fail and the list go into the first slot.
  int32_t n = pendingEventLists_.load();
  for (;;) {
    if (n >= kMaxEventListsPerBlock) {
      if (events->numEvents > 0) countDropped(static_cast<uint64_t>(events->numEvents));
      return 1;
    }
    pendingEvents_[static_cast<size_t>(n)] = events;
    if (pendingEventLists_.compare_exchange_weak(n, n + 1)) return 1;
  }
}

void TwVst::process(float** inputs, float** outputs, int32_t sampleFrames) {
  markAudioThread();
  replacingCall_ = false;
  const EngineGate::Block block(gate_);
  if (block.running() && sampleFrames > 0) runBlock(inputs, outputs, sampleFrames);
  // The host's event lists are valid only until this call returns, whether the block ran or not.
  pendingEventLists_.store(0);
}

void TwVst::processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
  markAudioThread();
  replacingCall_ = true;
  const EngineGate::Block block(gate_);
  if (sampleFrames > 0) {
    if (block.running()) {
      runBlock(inputs, outputs, sampleFrames);
    } else {
      // Replacing means the outputs are written, silence included.
      clear_outputs(outputs, numOutputs(), sampleFrames);
    }
  }
  pendingEventLists_.store(0);
}

void TwVst::runBlock(float** inputs, float** outputs, int32_t sampleFrames) {
  TwAudioMaster* engine = app_.Engine();
  ug_vst_in* in = vstInput_;
  ug_vst_out* out = vstOutput_;
  if (!engine || !in || !out) {
    if (replacingCall_) clear_outputs(outputs, numOutputs(), sampleFrames);
    return;
  }
  const uint32_t blockStart = engine->clock;
  out->copyHostOutputs(outputs, outputs ? numOutputs() : 0);
  in->copyHostInputs(inputs, inputs ? numInputs() : 0);
  sendHostEvents(blockStart, sampleFrames);
  engine->process(sampleFrames);
  takePatchMidi(blockStart, sampleFrames);
}

void TwVst::sendHostEvents(uint32_t blockStart, int32_t sampleFrames) {
  (void)sampleFrames;
  const int32_t lists = pendingEventLists_.exchange(0);
  // The engine orders events by time, so lists may interleave.
  for (int32_t list = 0; list < lists; ++list)
    sendHostEventList(pendingEvents_[static_cast<size_t>(list)], blockStart);
}

void TwVst::sendHostEventList(vst::VstEvents* events, uint32_t blockStart) {
  int32_t count = events->numEvents;
  if (count <= 0) return;
  if (count > kMaxHostEventsPerBlock) {
    countDropped(static_cast<uint64_t>(count - kMaxHostEventsPerBlock));
    count = kMaxHostEventsPerBlock;
  }
  vst::VstEvent* const* slots = vst::vst_event_slots(events);
  ug_vst_in* in = vstInput_;
  for (int32_t i = 0; i < count; ++i) {
    vst::VstEvent* e = slots[i];
    if (!e) continue;
    if (e->deltaFrames < 0) e->deltaFrames = 0;
    const int32_t delta = e->deltaFrames;
    if (e->type == vst::kVstMidiType) {
      const auto* m = reinterpret_cast<const vst::VstMidiEvent*>(e);
      const uint8_t bytes[3] = {static_cast<uint8_t>(m->midiData[0]),
                                static_cast<uint8_t>(m->midiData[1]),
                                static_cast<uint8_t>(m->midiData[2])};
      in->sendHostMidi(blockStart, delta, bytes, midi_message_length(bytes[0]));
    } else if (e->type == vst::kVstSysExType) {
      const auto* s = reinterpret_cast<const vst::VstMidiSysexEvent*>(e);
      if (!s->sysexDump || s->dumpBytes < 1 || s->dumpBytes > kMaxHostSysexBytes) {
        countDropped(1);
        continue;
      }
      in->sendHostMidi(blockStart, delta, reinterpret_cast<const uint8_t*>(s->sysexDump),
                       s->dumpBytes);
    }
  }
}

void TwVst::takePatchMidi(uint32_t blockStart, int32_t sampleFrames) {
  ug_vst_out* out = vstOutput_;
  if (out->midiOut.isEmpty()) return;
  hostEvents_.clear();
  out->takeMidiForHost(blockStart + static_cast<uint32_t>(sampleFrames),
                       [&](uint32_t time, const uint8_t* bytes, int32_t length) {
                         if (length < 1) return;
                         int32_t delta = static_cast<int32_t>(time - blockStart);
                         if (delta < 0) delta = 0;
                         if (bytes[0] == 0xF0) {
                           hostEvents_.addSysex(delta, bytes, length);
                         } else {
                           hostEvents_.addMidi(delta, bytes, length);
                         }
                       });
  if (hostEvents_.size() > 0) sendEventsToHost(hostEvents_.events());
}

const HostTimeInfo* TwVst::hostTimeInfo(int32_t flags) {
  const intptr_t answer = callHost(vst::audioMasterGetTime, 0, flags);
  if (!answer) return nullptr;
  static_assert(sizeof(HostTimeInfo) == sizeof(vst::VstTimeInfo));
  std::memcpy(&timeInfo_, reinterpret_cast<const void*>(answer), sizeof timeInfo_);
  return &timeInfo_;
}
