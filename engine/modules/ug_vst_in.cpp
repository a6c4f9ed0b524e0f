/*
 * Feeds host audio and MIDI into the graph. open() sizes the channel arrays from the number of
 * audio plugs, so it must run before copyHostInputs(). That call stores only pointers;
 * processCopy() reads the samples later, so the host's buffers must stay valid until the block is
 * done.
 */
#include "engine/modules/ug_vst_in.h"

#include <cstring>

#include "engine/midi_helpers.h"
#include "engine/module_factory.h"
#include "engine/tw_audio_master.h"

TW_REGISTER_AUDIO_MODULE(u"VST Input", ug_vst_in,
                         {.nameId = 494, .groupId = 32829, .flags = kModuleFlagHidden});

constexpr PinTable<ug_vst_in::PN_COUNT> ug_vst_in::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_vst_in::midiOut>(PN_MIDI_OUT, u"MIDI Out", DR_OUT, u"0"),
      pin<&ug_vst_in::firstAudio_>(PN_AUDIO, u"Audio", DR_OUT, u"", u"", PF_AUTO_DUPLICATE),
  });
}
PinList ug_vst_in::pinList() const { return pin_list<&ug_vst_in::pinTable>(); }

void ug_vst_in::open() {
  master->host().setVstInput(this);
  ug_base::open();
  const int32_t n = audioChannelCount();
  // The new entries are null, so channels read as silence until the first copyHostInputs().
  hostInputs = std::make_unique<const float*[]>(static_cast<size_t>(n > 0 ? n : 1));
  buffers_.assign(static_cast<size_t>(n > 0 ? n : 0), nullptr);
  for (int32_t i = 0; i < n; ++i) {
    UPlug* audio = getPlug(PN_AUDIO + i);
    buffers_[static_cast<size_t>(i)] = audio->getBuffer();
    audio->transmitState(position, ST_RUN);
  }
  if (n > 0) {
    setProcess<&ug_vst_in::processCopy>();
  } else {
    setProcess<&ug_base::processSleep>();
  }
}

void ug_vst_in::close() {
  master->host().setVstInput(nullptr);
  ug_base::close();
}

void ug_vst_in::copyHostInputs(const float* const* inputs, int32_t count) {
  const int32_t n = audioChannelCount();
  for (int32_t i = 0; i < n; ++i) hostInputs[i] = inputs && i < count ? inputs[i] : nullptr;
}

void ug_vst_in::sendHostMidi(uint32_t blockStart, int32_t deltaFrames, const uint8_t* bytes,
                             int32_t length) {
  // A message at block start 1000 with delta 20 is stamped 1020; with delta -5 it is stamped 1000.
  const uint32_t t = blockStart + static_cast<uint32_t>(deltaFrames > 0 ? deltaFrames : 0);
  send_midi_bytes(midiOutPlug(), t, bytes, length);
}

void ug_vst_in::processCopy(int32_t offset, int32_t count) {
  const size_t bytes = static_cast<size_t>(count) * sizeof(float);
  for (size_t i = 0; i < buffers_.size(); ++i) {
    float* dst = buffers_[i] + offset;
    if (hostInputs[i]) {
      std::memcpy(dst, hostInputs[i], bytes);
      // Moves on so that the next piece of the same block continues where this one ended; the
      // offset applies to the graph's buffer only. The pointers therefore have to be set again for
      // each block.
      hostInputs[i] += count;
    } else {
      std::memset(dst, 0, bytes);
    }
  }
}
