#pragma once
// "Monitor": a debugging module. It passes "Signal in" to "Signal Out" bit for bit (the output
// streams exactly when the input does) and reports on the panel's text console ("prnt"
// messages, engine/console_print.h): "Open" at every open; the input's stream-state changes; the
// stream-state rules the input breaks (no state at start-up, a static input whose value changes,
// a one-off change that changed nothing); every "Print Time" seconds the input voltage or the
// count of denormal input samples ("Disp Mode"); and every MIDI message it receives, after the
// time prefix "minutes:seconds+samples ". "Engine Overload test" switched on stalls the audio
// thread for 300 ms.
//
// Reports of one kind come at most once per status tick (a tenth of a second); the tick then
// tells how many were held back, so a signal that breaks a rule at every sample cannot flood
// the queue. The module never sleeps. Audio thread.

#include <cstdint>

#include "engine/module.h"

class ug_monitor : public ug_base {
 public:
  enum Pin : int32_t {
    PN_MIDI_IN,
    PN_CHANNEL,
    PN_IN,
    PN_OUT,
    PN_PRINT_TIME,
    PN_PRINT_CHANGES,
    PN_PRINT_TICKS,
    PN_DISP_MODE,
    PN_USE_TRACE,
    PN_OVERLOAD,
    PN_COUNT
  };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  // "Disp Mode" values that print periodically.
  static constexpr int16_t kInVoltage = 2;
  static constexpr int16_t kDenormalCount = 3;

  ug_monitor();
  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;
  void handleEvent(TonweaverEvent* event) override;

 private:
  // The kinds of report limited to one per status tick.
  enum Report : int32_t { kStateChange, kStaticChanged, kNeedlessStatic, kReportKinds };

  // Pass-through routines, one per state of the stream-state watch.
  void passNoStatus(int32_t offset, int32_t count);
  void passFirstStatic(int32_t offset, int32_t count);
  void passStatic(int32_t offset, int32_t count);
  void passStreaming(int32_t offset, int32_t count);
  void copyAndCount(int32_t offset, int32_t count);

  void statusTick();
  void printTick();
  void schedulePrintTick();
  void printMidi(uint32_t time, int32_t size, const uint8_t* bytes);
  // Whether a report of the kind may be printed now (else it is counted as held back).
  bool mayReport(Report kind);
  void print(const ConsoleText& text);

  midi_input midiIn_ = 0;
  int16_t channel_ = -1;  // filters nothing
  float* in_ = nullptr;
  float* out_ = nullptr;
  double printTime_ = 0.0;
  bool printChanges_ = true;
  bool printTicks_ = false;
  int16_t dispMode_ = kInVoltage;
  bool useTrace_ = false;
  bool overload_ = false;

  int32_t status_ = 0;
  int32_t statusSent_ = 0;
  int32_t denormals_ = 0;
  int32_t denormalsShown_ = -1;
  int32_t printPeriod_ = 0;
  int32_t statusPeriod_ = 4410;
  float voltsShown_ = 0.0f;
  float lastInput_ = 0.0f;
  bool reported_[kReportKinds] = {};
  int32_t heldBack_[kReportKinds] = {};
};

ug_base* create_ug_monitor();
