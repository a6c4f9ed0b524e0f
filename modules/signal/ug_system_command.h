#pragma once
// "OS Command": starts the program of its "Command" text each time "Trigger in" rises above
// 3.33 V (logic hysteresis: it must fall below 1.67 V before the next rise counts), checked
// sample by sample while the trigger streams, so two rises within one block start two programs.
// The audio thread only queues the start (engine/command_request.h); the GUI side splits the
// command into arguments and starts the program without a shell, in the plug-in library's
// folder, without waiting for it, and reports a failure to start. Starting programs is off
// unless the user settings enable it; a module that may not start one says so once.
//
// A one-off change of either input is checked at once and followed by one sub-block of scanning;
// then the module sleeps until an input changes again. While the trigger streams, every sample
// is scanned whichever input changed. Audio thread.

#include <cstdint>

#include "engine/module.h"

class ug_system_command : public ug_base {
 public:
  enum Pin : int32_t { PN_TRIGGER, PN_COMMAND, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

 private:
  // Scans the trigger for changes of the logic state.
  void scanStreaming(int32_t offset, int32_t count);
  // The same, counting down one sub-block after a one-off change, then sleep.
  void scanThenSleep(int32_t offset, int32_t count);
  void scan(int32_t offset, int32_t count);
  // The trigger's sample at `time` changed the logic state when it rose: start the command.
  void onGateChange(uint32_t time);

  float* trigger_ = nullptr;
  CString command_;
  bool gate_ = false;
  bool enabled_ = false;  // the user settings let it start programs (read at open)
  bool toldDisabled_ = false;
};

ug_base* create_ug_system_command();
