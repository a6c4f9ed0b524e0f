#pragma once
// "VST Input": brings the host's input channels and the host's MIDI into the graph. Its "Audio"
// pin is duplicated by the document, one plug per host channel (plug i carries channel i - 1).
//
// The plug-in shell, on the audio thread before each block: copyHostInputs(), then the block's
// MIDI through sendHostMidi(). Open and close (building thread) register the module with the
// plug-in object (EngineHost::setVstInput).

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/module.h"

class ug_vst_in : public ug_base {
 public:
  // "Audio" is duplicated by the document: plug PN_AUDIO + i carries host channel i.
  enum Pin : int32_t { PN_MIDI_OUT, PN_AUDIO, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  void open() override;
  void close() override;

  // The host's input channels for the next block; channels beyond `count` (or null ones) read as
  // silence.
  void copyHostInputs(const float* const* inputs, int32_t count);
  // One host MIDI message, stamped at the block start plus its delta (a negative delta counts as
  // 0), to every input connected to "MIDI Out".
  void sendHostMidi(uint32_t blockStart, int32_t deltaFrames, const uint8_t* bytes, int32_t length);
  UPlug* midiOutPlug() const { return getPlug(PN_MIDI_OUT); }
  int32_t audioChannelCount() const { return static_cast<int32_t>(plugList().size()) - PN_AUDIO; }

 private:
  void processCopy(int32_t offset, int32_t count);

  midi_output midiOut = nullptr;
  float* firstAudio_ = nullptr;
  std::unique_ptr<const float*[]> hostInputs;
  std::vector<float*> buffers_;
};
