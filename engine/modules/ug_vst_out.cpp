/*
 * Ends the audio graph at the host's channel pointers and at a MIDI ring. open() caches the source
 * buffers and starts a timer event that keeps re-arming itself. copyHostOutputs() loads fresh
 * channel pointers for a block, and the process functions advance those pointers as sub-blocks go
 * by, so it must run again before the next block. MIDI events take a separate path through
 * handleEvent() into midiOut, with their time stamps.
 */
#include "engine/modules/ug_vst_out.h"

#include <cstring>

#include "engine/float_to_int.h"
#include "engine/module_factory.h"
#include "engine/tw_audio_master.h"

TW_REGISTER_AUDIO_MODULE(u"VST Output", ug_vst_out,
                         {.nameId = 495, .groupId = 32829, .flags = kModuleFlagHidden});

ug_vst_out::ug_vst_out() : joined_(new uint8_t[kMidiRingBytes]) {
  flags |= UG_FLAG_POLYPHONIC_AGGREGATOR;
}

constexpr PinTable<ug_vst_out::PN_COUNT> ug_vst_out::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_vst_out::midiIn>(PN_MIDI_IN, u"MIDI In", DR_IN, u"0"),
      pin<&ug_vst_out::firstAudio_>(PN_AUDIO, u"Audio", DR_IN, u"", u"",
                                    PF_AUTO_DUPLICATE | PF_LINEAR_INPUT | PF_SPARE_0x40),
  });
}
PinList ug_vst_out::pinList() const { return pin_list<&ug_vst_out::pinTable>(); }

int32_t ug_vst_out::timer_period(float sampleRate, int32_t subBlockSize) {
  if (subBlockSize < 1) subBlockSize = 1;
  const int32_t rate = truncate_to_int(sampleRate);
  // Integer division cuts to whole sub-blocks: 44100 Hz with 64 samples gives 44100 / 6400 = 6, so
  // 384 samples. At 1000 Hz the quotient is 0 and one sub-block is used instead.
  const int32_t period = rate / (100 * subBlockSize) * subBlockSize;
  return period > 0 ? period : subBlockSize;
}

void ug_vst_out::open() {
  master->host().setVstOutput(this);
  ug_midi_device::open();
  const int32_t n = audioChannelCount();
  // The array starts out all null, so a sub-block run before the first copyHostOutputs() writes
  // nothing.
  hostOutputs = std::make_unique<float*[]>(static_cast<size_t>(n > 0 ? n : 1));
  buffers_.assign(static_cast<size_t>(n > 0 ? n : 0), nullptr);
  for (int32_t i = 0; i < n; ++i)
    buffers_[static_cast<size_t>(i)] = getPlug(PN_AUDIO + i)->getBuffer();
  timerPeriod = timer_period(getSampleRate(), getSubBlockSize());
  master->serviceQueues();
  addEvent(
      master->eventPool().allocate(position + static_cast<uint32_t>(timerPeriod), UET_HOST_TIMER),
      true);
  if (n > 0) {
    setProcess<&ug_vst_out::processChoose>();
  } else {
    setProcess<&ug_base::processNothing>();
  }
}

void ug_vst_out::close() {
  master->host().setVstOutput(nullptr);
  ug_base::close();
}

void ug_vst_out::handleEvent(TonweaverEvent* e) {
  switch (e->eventType) {
    case UET_HOST_TIMER:
      master->serviceQueues();
      // Counted from the event's own stamp, not from the current position, so late handling does
      // not make the period drift.
      addEvent(master->eventPool().allocate(e->timeStamp + static_cast<uint32_t>(timerPeriod),
                                            UET_HOST_TIMER),
               true);
      return;
    case UET_EVENT_MIDI: midiOut.write(e->timeStamp, e->data(), e->parm2); return;
    default: ug_midi_device::handleEvent(e); return;
  }
}

void ug_vst_out::copyHostOutputs(float* const* outputs, int32_t count) {
  const int32_t n = audioChannelCount();
  for (int32_t i = 0; i < n; ++i) hostOutputs[i] = outputs && i < count ? outputs[i] : nullptr;
  // The host chooses per call whether the outputs are replaced or added to.
  if (n > 0) {
    if (master->host().isReplacing()) {
      setProcess<&ug_vst_out::processCopy>();
    } else {
      setProcess<&ug_vst_out::processAdd>();
    }
  }
}

void ug_vst_out::processChoose(int32_t offset, int32_t count) {
  if (master->host().isReplacing()) {
    setProcess<&ug_vst_out::processCopy>();
    // The new process function serves later sub-blocks; this one has to be rendered here or its
    // samples would be lost.
    processCopy(offset, count);
  } else {
    setProcess<&ug_vst_out::processAdd>();
    processAdd(offset, count);
  }
}

void ug_vst_out::processCopy(int32_t offset, int32_t count) {
  const size_t bytes = static_cast<size_t>(count) * sizeof(float);
  for (size_t i = 0; i < buffers_.size(); ++i) {
    if (!hostOutputs[i]) continue;
    std::memcpy(hostOutputs[i], buffers_[i] + offset, bytes);
    // Only the source is indexed by offset; the host pointer itself moves, so after 64 samples the
    // next sub-block lands at sample 64.
    hostOutputs[i] += count;
  }
}

void ug_vst_out::processAdd(int32_t offset, int32_t count) {
  for (size_t i = 0; i < buffers_.size(); ++i) {
    float* dst = hostOutputs[i];
    if (!dst) continue;
    const float* src = buffers_[i] + offset;
    for (int32_t k = 0; k < count; ++k) dst[k] += src[k];
    hostOutputs[i] += count;
  }
}
