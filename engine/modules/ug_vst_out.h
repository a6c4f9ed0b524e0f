#pragma once
// "VST Output": carries the graph's audio into the host's output channels (copying for the
// replacing process call, adding for the accumulating one, chosen at every copyHostOutputs and
// on the first sub-block after open) and collects the graph's MIDI for the host in a ring of
// time-stamped records. Its own timer event, a whole number of sub-blocks lasting at most 10 ms of
// audio, is where the audio thread services the message queues (TwAudioMaster::serviceQueues).
//
// The plug-in shell, on the audio thread: copyHostOutputs() before each block; after the engine
// has run the block, takeMidiForHost() for the MIDI due before the block's end. Open and close
// (building thread) register the module with the plug-in object (EngineHost::setVstOutput).

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/midi_ring_buffer.h"
#include "engine/modules/ug_midi_device.h"

class ug_vst_out : public ug_midi_device {
 public:
  static constexpr int32_t kMidiRingBytes = 1024;

  // "Audio" is duplicated by the document: plug PN_AUDIO + i feeds host channel i.
  enum Pin : int32_t { PN_MIDI_IN, PN_AUDIO, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  ug_vst_out();
  void handleEvent(TonweaverEvent* event) override;
  void open() override;
  void close() override;

  // The host's output channels for the next block; channels beyond `count` (or null ones) are
  // skipped.
  void copyHostOutputs(float* const* outputs, int32_t count);
  // Hands every MIDI record stamped before `blockEnd` to f(time, bytes, length), oldest first,
  // each message whole (a record that wraps in the ring is joined first).
  template <typename F>
  void takeMidiForHost(uint32_t blockEnd, F&& f) {
    while (!midiOut.isEmpty() && static_cast<int32_t>(midiOut.peekTime() - blockEnd) < 0) {
      uint32_t t = 0;
      const int32_t n = midiOut.readJoined(t, joined_.get(), midiOut.maxMessageLength());
      if (n < 0) break;
      f(t, static_cast<const uint8_t*>(joined_.get()), n);
    }
  }
  // Samples between two queue services: the sample rate divided by 100 sub-blocks, cut to whole
  // sub-blocks, times the sub-block size; at least one sub-block.
  static int32_t timer_period(float sampleRate, int32_t subBlockSize);

  int32_t audioChannelCount() const { return static_cast<int32_t>(plugList().size()) - PN_AUDIO; }

  MidiRingBuffer midiOut{kMidiRingBytes};
  int32_t timerPeriod = 0;

 private:
  void processChoose(int32_t offset, int32_t count);
  void processCopy(int32_t offset, int32_t count);
  void processAdd(int32_t offset, int32_t count);

  float* firstAudio_ = nullptr;
  std::unique_ptr<float*[]> hostOutputs;
  std::vector<const float*> buffers_;
  std::unique_ptr<uint8_t[]> joined_;
};
