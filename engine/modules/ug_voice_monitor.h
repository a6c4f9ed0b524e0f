#pragma once
// "VoiceMonitor": inserted by the engine into every voice whose audio leaves the polyphonic part
// (voice_list.cpp). It watches the voice's outputs; once they have all gone static after the
// key's release it ends the voice (UET_DEACTIVATE_VOICE at a sub-block end) and about one
// sub-block later has it suspended (UET_SUSPEND), both through the voice's head. A voice is
// wound down the same way once its outputs settle after the graph opens; until then it is
// marked unplayed, so that a note may take it at once. Audio thread.

#include <cstdint>

#include "engine/modules/ug_adder2.h"

class Voice;

class ug_voice_monitor : public ug_adder2, public VoiceWatcher {
 public:
  ug_voice_monitor();

  void runSubBlock(int32_t offset, int32_t count) override;
  void handleEvent(TonweaverEvent* event) override;
  // The clone watches the voice being built (the newest voice of the container).
  ug_base* clone() override;
  void open() override;
  void watchVoice(Voice* watched) override { voice = watched; }

  Voice* voice = nullptr;
  int32_t streaming = 0;  // 2 while any input streams
  bool deactivated = false;
  // The deactivation under way began while the voice was still unplayed.
  bool deactivatedUnplayed = false;
  int32_t countdown = 0;

 private:
  // runSubBlock's piece while the voice does not stream, or with events (out of line: the
  // piece of a playing voice passes without a frame).
  [[gnu::noinline]] void watchPiece(int32_t offset, int32_t count);
};

ug_base* create_ug_voice_monitor();
