#pragma once
// "Voice Combiner": sums the voices of a polyphonic signal into one shared signal. It is the
// adder, marked as an aggregator (polyphony and voice ids stop at it) that needs no voice mute.

#include "engine/modules/ug_adder2.h"

class ug_voice_combiner : public ug_adder2, public VoiceCombining {
 public:
  ug_voice_combiner() { flags |= UG_FLAG_POLYPHONIC_AGGREGATOR | UG_FLAG_VOICE_MONITOR_IGNORE; }
};
