#pragma once
// Writing Standard MIDI Files for "MIDI Recorder": format 0, one track, one tick per millisecond
// (division 25 frames per second of 40 ticks). The take is written under a temporary name with a
// placeholder for the two chunk headers, the events appended as they come (encode_event makes
// them), and at the close End of Track is added, the headers written and the take renamed over the
// file's name. A take without events leaves an existing file of that name alone (without one it
// is written: a header chunk, a track header and End of Track, 26 bytes).
//
// The recorder's file job (take_job.h) uses one on the file worker's thread; nothing throws.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "modules/midi_files/take_file_writer.h"

class MidiFileWriter : public TakeFileWriter {
 public:
  // The header chunk (14 bytes) and the track chunk's header (8).
  static constexpr size_t kHeaderBytes = 22;
  // The largest delta four 7-bit groups hold.
  static constexpr uint32_t kMaxDelta = 0x0FFFFFFF;
  // The longest event: a delta, a status and two data bytes.
  static constexpr int32_t kMaxEventBytes = 7;
  // The track length field holds 32 bits; events that would pass it are not recorded.
  static constexpr uint64_t kMaxTrackBytes = 0xFFFFFFFFull - 4;

  MidiFileWriter();

  // Starts a take for `path` (its folder is created when missing). openError when the temporary
  // file cannot be created or the placeholder not written.
  Status open(const std::string& path, const TakeFormat& format = {}) override;
  // Appends `n` bytes of `events` whole events. writeError once a write has failed (the events
  // after it are dropped).
  Status append(const uint8_t* bytes, size_t n, uint32_t events) override;
  // close(): ends the track, writes the headers and puts the take in place. headerError: the
  // headers could not be written (the take is removed); writeError: events were lost, those
  // before the loss are in place.

  // Event bytes of the track so far (End of Track not counted).
  uint64_t trackBytes() const { return trackBytes_; }
  uint64_t items() const override { return events_; }

  // One event into `out` (kMaxEventBytes): the delta (clamped to kMaxDelta), then the status and
  // `dataBytes` data bytes (each kept to 7 bits, so that a stray byte cannot turn into a status in
  // the file). Answers its length.
  static int32_t encode_event(uint32_t delta, uint8_t status, const uint8_t* data,
                              int32_t dataBytes, uint8_t* out);
  // The 22 bytes of the headers for a track of `trackLength` bytes.
  static std::array<uint8_t, kHeaderBytes> header(uint32_t trackLength);
  // A variable-length number (clamped to kMaxDelta) into `out`; answers its length (1 to 4).
  static int32_t put_number(uint32_t value, uint8_t* out);

 private:
  bool dropsTake() const override;
  void finish(files::ReplacingFile& file, bool lost) override;

  std::string path_;
  uint64_t trackBytes_ = 0;
  uint64_t events_ = 0;
};
