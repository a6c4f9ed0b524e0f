#include "modules/midi_files/ug_wave_out.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "modules/midi_files/wave_writer.h"

TW_REGISTER_AUDIO_MODULE(u"Audio Out", ug_wave_out,
                         {.nameId = 401,
                          .groupId = 323,
                          .flags = kModuleFlagStructureView | kModuleFlagHidden});

namespace {

double clock_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Samples in `seconds` at `rate`, truncated and kept within the sample clock's reach.
int64_t samples_in(double seconds, double rate) {
  const double n = rate * seconds;
  if (!(n > 0.0)) return 0;
  return n >= 2147483647.0 ? 2147483647 : static_cast<int64_t>(n);
}

}  // namespace

ug_wave_out::ug_wave_out() { flags |= UG_FLAG_POLYPHONIC_AGGREGATOR; }

ug_wave_out::~ug_wave_out() {
  if (!job_) return;
  // A graph taken down without a close still leaves its take in place.
  if (started_) job_->end();
  job_->release();
}

size_t ug_wave_out::ring_bytes(float sampleRate) {
  const double bytes = 2.0 * 8.0 * static_cast<double>(sampleRate);
  return bytes > 65536.0 && bytes < 1e9 ? static_cast<size_t>(bytes) : 65536;
}

constexpr PinTable<ug_wave_out::PN_COUNT> ug_wave_out::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_wave_out::left_>(PN_LEFT, u"Left (Mono)", DR_IN, u"", u"", PF_LINEAR_INPUT),
      pin<&ug_wave_out::right_>(PN_RIGHT, u"Right", DR_IN, u"", u"", PF_LINEAR_INPUT),
      pin<&ug_wave_out::fileName_>(PN_FILE_NAME, u"File Name", DR_IN, u"Wavefile", u"wav",
                                   PF_FILENAME, kFileHelp),
      pin<&ug_wave_out::mode_>(
          PN_MODE, u"Mode", DR_IN, u"1", u"File,Speaker,No Audio", 0,
          u"'File' mode directs output to a WAV file, 'Speaker' to the default DirectSound device"),
      pin<&ug_wave_out::sampleTime_>(PN_SAMPLE_TIME, u"Sample Time", DR_IN, u"4", u"", PF_MINIMISED,
                                     u"Sets length of WAV file, in seconds"),
      pin<&ug_wave_out::playWavefile_>(PN_PLAY_WAVEFILE, u"Play Wavefile", DR_IN, u"0", u"",
                                       PF_MINIMISED, u"Plays sound once it is written to file"),
      pin<&ug_wave_out::reportStats_>(PN_REPORT_STATS, u"Report Stats", DR_IN, u"0", u"",
                                      PF_MINIMISED,
                                      u"After writing to File, shows efficiency statistics"),
      pin<&ug_wave_out::format_>(PN_FORMAT, u"Format", DR_IN, u"0", u"16 bit, 32 bit float",
                                 PF_MINIMISED, u"Sets the file format"),
  });
}
PinList ug_wave_out::pinList() const { return pin_list<&ug_wave_out::pinTable>(); }

int16_t ug_wave_out::to_pcm16(float sample) {
  const float limited = std::max(-0.999f, std::min(0.999f, sample));
  return static_cast<int16_t>(std::lrint(limited * 32768.0f));
}

void ug_wave_out::open() {
  ug_base::open();
  openTime_ = position;
  framesWritten_ = 0;
  channels_ = getPlug(PN_RIGHT)->hasRealConnection() ? 2 : 1;
  setProcess<&ug_base::processNothing>();
  // The file job and its ring (the mode is read when audio starts).
  FileWorker& worker = fileWorker();
  job_ = std::make_shared<TakeJob>(worker, getDebugPath(), std::make_unique<WaveFileWriter>(),
                                   ring_bytes(getSampleRate()),
                                   TakeJob::Texts{u"wav", u"Error writing file header"});
  worker.add(job_);
  // The first values of every pin arrive at the open time, before this member event.
  scheduleCallback<&ug_wave_out::start>(position);
}

void ug_wave_out::start() {
  started_ = true;
  const uint32_t time = position;
  switch (mode_) {
    case MODE_SPEAKER:
      channels_ = 2;  // no sound card: nothing more
      setProcess<&ug_base::processSleep>();
      return;
    case MODE_FILE:
      isFloat_ = format_ == 1;
      bits_ = isFloat_ ? 32 : 16;
      if (channels_ == 2) {
        if (isFloat_) {
          setProcess<&ug_wave_out::processWrite<2, true>>();
        } else {
          setProcess<&ug_wave_out::processWrite<2, false>>();
        }
      } else if (isFloat_) {
        setProcess<&ug_wave_out::processWrite<1, true>>();
      } else {
        setProcess<&ug_wave_out::processWrite<1, false>>();
      }
      if (fileName_.empty() ||
          !job_->begin(fileName_, {channels_, isFloat_,
                                   static_cast<uint32_t>(std::max(0.0f, getSampleRate()))})) {
        setProcess<&ug_base::processSleep>();  // nothing to write; the end timer still runs
      }
      break;
    case MODE_NO_AUDIO: break;
    default: setProcess<&ug_base::processSleep>(); return;
  }
  startClockMs_ = clock_ms();
  const int64_t length = samples_in(sampleTime_, getSampleRate());
  if (mode_ == MODE_NO_AUDIO) {
    setProcess<&ug_base::processSleep>();  // the end timer wakes it
    framesWritten_ = static_cast<uint64_t>(length);
  }
  // On the last sample of the time (a time of 0 at once).
  scheduleCallback<&ug_wave_out::onTimeUp>(time +
                                           static_cast<uint32_t>(length > 0 ? length - 1 : 0));
}

void ug_wave_out::onTimeUp() { attention(); }

void ug_wave_out::attention() { setAttentionFlags(); }

template <int32_t Channels, bool Float>
void ug_wave_out::processWrite(int32_t offset, int32_t count) {
  if (job_->failed()) {  // the take could not be created (the worker said so)
    setProcess<&ug_base::processSleep>();
    return;
  }
  constexpr size_t kFrameBytes = (Float ? 4 : 2) * Channels;
  uint8_t chunk[2048];
  while (count > 0) {
    const size_t room = job_->room() / kFrameBytes;
    if (room == 0) {  // the worker is behind: these frames are lost, never waited for
      job_->countDropped(static_cast<uint64_t>(count));
      return;
    }
    const auto n = static_cast<int32_t>(
        std::min({static_cast<size_t>(count), room, sizeof chunk / kFrameBytes}));
    uint8_t* out = chunk;
    for (int32_t i = 0; i < n; ++i) {
      if constexpr (Float) {
        std::memcpy(out, &left_[offset + i], 4);
        if constexpr (Channels == 2) std::memcpy(out + 4, &right_[offset + i], 4);
      } else {
        const int16_t l = to_pcm16(left_[offset + i]);
        std::memcpy(out, &l, 2);
        if constexpr (Channels == 2) {
          const int16_t r = to_pcm16(right_[offset + i]);
          std::memcpy(out + 2, &r, 2);
        }
      }
      out += kFrameBytes;
    }
    job_->append(chunk, static_cast<size_t>(n) * kFrameBytes, static_cast<uint32_t>(n));
    framesWritten_ += static_cast<uint64_t>(n);
    offset += n;
    count -= n;
  }
}

void ug_wave_out::close() {
  if (started_) {
    const double elapsed = (clock_ms() - startClockMs_) / 1000.0;
    const bool stats = reportStats_ && (mode_ == MODE_FILE || mode_ == MODE_NO_AUDIO);
    if (mode_ == MODE_FILE) {
      // The worker completes the take and then says how fast it was rendered.
      job_->end(stats, elapsed, getSampleRate());
    } else if (stats) {
      const double rate = getSampleRate();
      const double sound = rate > 0.0 ? static_cast<double>(framesWritten_) / rate : 0.0;
      message(text::wformat("%.1f seconds of sound rendered in %.2f s.  Efficiency = %.2f%%\n",
                            sound, elapsed, sound * 100.0 / elapsed));
    }
    started_ = false;  // ended: the destructor ends nothing more
  }
  ug_base::close();
}

void ug_wave_out::onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) {
  // File name, mode and format are read when audio starts.
  // Pin 3 is "Mode" here and "Format" on "Wave Recorder".
  if (started_ && time - openTime_ > 5 && (plug->pinId == PN_FILE_NAME || plug->pinId == PN_MODE))
    message(u"For change to take effect, Restart sound");
}

double ug_wave_out::getElapsedSeconds() {
  const double rate = getSampleRate();
  return rate > 0.0 ? static_cast<double>(position) / rate : 0.0;
}

void ug_wave_out::stopWithFade() {
  outputGain = 0.0f;
  attention();
}
