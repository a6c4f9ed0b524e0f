#pragma once
// "Multistage Env": an envelope whose segments come from a table drawn on the panel. Each
// segment moves the level at its drawn slope (level units per second) to its own level; the
// gate logic, holds and ramps are those of ug_envelope_base. The table comes from the document
// module through a narrow interface (IEnvSegmentSource): the module holds a use of the newest
// table and takes the newest again when notified (UN_SEGMENTS_CHANGED), so every voice
// follows an edit. A module whose document has published no table rests at 0 V. Audio thread (open
// on the building thread).

#include <cstdint>

#include "core/env_segments.h"
#include "modules/tone/ug_envelope_base.h"

class ug_envelope_ms : public ug_envelope_base {
 public:
  // PN_SHAPE: the drawn envelope's text, kept per program as the module's patch parameter 0
  // (a panel-side pin; the document reads and writes it, the audio side never sees it).
  enum Pin : int32_t { PN_GATE, PN_OVERALL, PN_OUT, PN_IGNORE_PROGRAM_CHANGE, PN_SHAPE, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  ug_envelope_ms();
  ~ug_envelope_ms() override;
  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;
  void onUiNotify(int32_t code, int32_t value) override;
  void setupSegment() override;
  void nextSegment() override;

  // Where the tables come from when the document link offers none (tests, benchmarks); set
  // before open. Voice clones take their original's.
  void setSegmentSource(IEnvSegmentSource* source) { source_ = source; }
  int32_t sustainIndex() const { return sustainSegment; }
  int32_t endIndex() const { return endSegment; }

 private:
  // Gives back the table in use and takes the newest: the sustain index (the last sustain
  // entry, else the end), the end index (the first entry of kind 2).
  void loadSegments();
  void onSegmentsChanged();

  IEnvSegmentSource* source_ = nullptr;
  const EnvSegmentRecord* segmentRecord = nullptr;
  const ms_segment* segmentArray;
  float* gate_ = nullptr;
  float* overall_ = nullptr;
  float* out_ = nullptr;
};

ug_base* create_ug_envelope_ms();
