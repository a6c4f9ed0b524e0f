#pragma once
// "Audio In": plays a WAV file (from the data folder, else the copy embedded in the project)
// through "Left Out" and "Right Out". A rising "Gate" starts the file from its beginning;
// "Pitch Shift" sets the rate at 1 V per octave, 5 V playing the file at its own pitch; a loop in
// the file's "smpl" chunk repeats while the gate stays high and the file plays on to its end once
// the gate falls (from the next refill on). A full-scale file plays at half scale (±5 V). Mode
// "Soundcard In" has no sound card in a plug-in: the outputs are static silence.
//
// The audio thread never touches the file: the file worker loads it (wave_file_job.h) and the
// player plays from memory, or from the worker's stream for a file longer than the worker keeps
// in memory. A name the graph opens with is loaded before audio starts; a later name plays once
// the worker has loaded it (until then the outputs are silent and the module stays awake, and a
// rise of the gate meanwhile starts the file when it arrives). What the stream has not delivered
// in time plays as silence (counted; the user is told once).

#include <cstdint>
#include <memory>

#include "engine/module.h"
#include "engine/modules/ug_soundcard_base.h"
#include "modules/midi_files/wave_file_job.h"
#include "modules/midi_files/wave_reader.h"

class ug_wave_in : public ug_soundcard_in_base {
 public:
  enum Pin : int32_t { PN_GATE, PN_PITCH, PN_LEFT, PN_RIGHT, PN_FILE_NAME, PN_MODE, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;
  static constexpr char16_t kFileHelp[] =
      u"Enter the .WAV filename.  Check the menu 'Audio - Preferences' for the default directory.";

  ~ug_wave_in() override;
  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

  // The phase increment (8.24 frames per output sample) for a "Pitch Shift" sample p (1.0 =
  // 10 V): 2^((p - 0.5) * 10) times the file's rate over the output rate, 2^24 at 5 V with equal
  // rates. Below 0 or not a number gives 0; at most just under 128 frames per sample, so that
  // one step never leaves the buffer's look-ahead.
  static uint32_t compute_increment(float pitch, float outputRate, uint32_t fileRate);
  static constexpr uint32_t kMaxIncrement = 0x7FFFFFFF;

  // State for tests.
  const WaveReader& reader() const { return reader_; }
  uint32_t phaseIncrement() const { return phaseIncrement_; }

 protected:
  // The pins' members; "Wave Player" binds its own table to them.
  float* gate_ = nullptr;
  float* pitch_ = nullptr;
  float* left_ = nullptr;
  float* right_ = nullptr;
  CString fileName_;
  int16_t mode_ = 0;  // "File" for "Wave Player", which has no "Mode"

 private:
  using PlayFn = void (ug_wave_in::*)(int32_t offset, int32_t count);

  // At the open time, after the first values of every pin: the mode, then the file and gate.
  void start();
  void fileNameChanged(uint32_t time);
  // A load the worker made (or the preload): plays from it, or stays silent after a refusal.
  void applyLoad(WaveLoad* load, uint32_t time);
  void restartPlayback(uint32_t time, int32_t offset);
  void choosePlayback();
  void stopOutputs(uint32_t time);
  uint32_t timeAt(int32_t offset) const { return position - getBlockPosition() + offset; }

  // Process routines.
  // Silence until the worker's load arrives.
  void processWaiting(int32_t offset, int32_t count);
  void processGated(int32_t offset, int32_t count);
  void processIdle(int32_t offset, int32_t count);
  template <int32_t Channels, bool PitchStreams>
  void processPlay(int32_t offset, int32_t count);
  void endOfData(int32_t offset, int32_t count);

  bool started_ = false;
  bool fileMode_ = false;
  bool gateHigh_ = false;
  int32_t gateState_ = 0;  // 0 static and scanned, 1 changed once (scan one piece), 2 streaming
  bool pitchStreams_ = false;
  PlayFn playback_ = &ug_wave_in::processIdle;
  WaveReader reader_;
  int32_t readIndex_ = 0;
  uint32_t phaseIncrement_ = 0;
  uint32_t phaseFraction_ = 0;
  const float* sinc_ = nullptr;
  uint32_t openTime_ = 0;
  std::shared_ptr<WaveFileJob> job_;  // made at open; its worker holds it too
  WaveLoad* load_ = nullptr;          // the load played (the job's)
};
