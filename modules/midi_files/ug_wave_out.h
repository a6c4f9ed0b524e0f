#pragma once
// "Audio Out": writes "Left (Mono)" and "Right" into a WAV file (16-bit integers or 32-bit
// floats) from the start of audio until it stops; at the stop the header is written and the file
// put in place. "Right" without a real connection makes a mono file. "Sample Time" seconds after
// the start the engine is signalled (the file keeps growing). "Report Stats" tells how fast the
// sound was rendered. Mode "No Audio" writes nothing and counts "Sample Time" seconds as
// rendered; mode "Speaker" has no sound card in a plug-in and does nothing. "Play Wavefile" would
// ask for the system's sound player, which a plug-in has none of: the pin is kept and ignored.
//
// The name is resolved by the application and must stay inside the data folder or the user's
// output folder. The audio thread converts the frames into the ring of its file job (take_job.h);
// the file worker creates the take, writes it behind and completes it when audio stops, so the
// audio thread never touches the file and never waits (frames that find the ring full are
// dropped, counted and reported once). Settings are read once, when audio starts.

#include <cstdint>
#include <memory>

#include "engine/module.h"
#include "engine/modules/ug_soundcard_base.h"
#include "modules/midi_files/take_job.h"

class ug_wave_out : public ug_soundcard_out_base {
 public:
  enum Pin : int32_t {
    PN_LEFT,
    PN_RIGHT,
    PN_FILE_NAME,
    PN_MODE,
    PN_SAMPLE_TIME,
    PN_PLAY_WAVEFILE,
    PN_REPORT_STATS,
    PN_FORMAT,
    PN_COUNT
  };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;
  static constexpr char16_t kFileHelp[] =
      u"Enter the .WAV filename.  Check the menu 'Audio - Preferences' for the default directory.";

  enum Mode : int16_t { MODE_FILE = 0, MODE_SPEAKER = 1, MODE_NO_AUDIO = 2 };

  ug_wave_out();
  ~ug_wave_out() override;
  void open() override;
  void close() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;
  double getElapsedSeconds() override;
  void stopWithFade() override;

  int32_t channels() const { return channels_; }
  // Frames handed to the file worker so far (those that did not fit its ring not counted).
  uint64_t framesWritten() const { return framesWritten_; }
  // The bytes the ring to the file worker holds: two seconds of stereo float at the rate.
  static size_t ring_bytes(float sampleRate);

  // The 16-bit value of a sample (1.0 = 10 V): limited to ±0.999 and rounded to the nearest
  // integer (rounding to nearest is the floating-point default, which the engine never changes),
  // so full scale is ±32735; not a number writes 32735.
  static int16_t to_pcm16(float sample);

 protected:
  float* left_ = nullptr;
  float* right_ = nullptr;
  CString fileName_;
  int16_t mode_ = MODE_FILE;  // "Wave Recorder" has no "Mode"
  int16_t format_ = 0;
  double sampleTime_ = 4.0;
  bool playWavefile_ = false;
  bool reportStats_ = false;

 private:
  // At the open time, after the first values of every pin.
  void start();
  void onTimeUp();
  // Signals the engine after slow or failed work.
  void attention();
  template <int32_t Channels, bool Float>
  void processWrite(int32_t offset, int32_t count);

  int32_t channels_ = 1;
  bool isFloat_ = false;
  int32_t bits_ = 16;
  uint64_t framesWritten_ = 0;
  std::shared_ptr<TakeJob> job_;  // made at open; its worker holds it too
  bool takeBegun_ = false;
  double startClockMs_ = 0.0;
  uint32_t openTime_ = 0;
  bool started_ = false;
};
