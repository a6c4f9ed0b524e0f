#pragma once
// Everything a module type needs, in one header. A module type is two source files (its class
// in a header, its pin table, registration and routines in a .cpp) and a test; see "Writing a
// module" in engine/README.md for a complete example.
//
//   ug_base                 the module base: pins (getPlug, plugList), setProcess<>(),
//                           scheduleCallback<>(), cancelCallback<>(), processHold,
//                           processSleep, runOnceThenHold, sendPinValue, getSampleRate,
//                           getSharedTable; the hold countdown (resetStaticCount,
//                           sleepAfterHold, holdCounted), settleCheck<>(), the driver's
//                           services (audioToGuiQueue, eventPool, fileWorker)
//   PinTable, pin<>()       the pin table, one entry per value of the module's pin enum
//   TW_REGISTER_AUDIO_MODULE registration under the type's unique id
//   smart_output            an audio output that moves smoothly to new values
//   ULookup                 shared lookup tables (getSharedTable, getSincTable)
//   send_midi_message ...   MIDI helpers; gate_with_hysteresis, key_to_pitch
//   MidiRingBuffer          time-stamped MIDI records
//   truncate_to_int ...     float to int without touching the rounding mode
//   EventPool               events a module queues for itself (eventPool())
//   flush_denormal          keeps a recursion's state out of the denormal range
//   documentRole<>()        the module's document in a role it implements (found at open)
//   Lanes4 ...              voices side by side in lane routines
//   FileWorker, Handover, LatestValue   file modules' reading and writing off the audio thread
//   interThreadQue, my_output_stream   messages to and from the panel side; console texts;
//                           programs a module asks the application to start
//   PatternDocument, MidiBar            a sequencer's bars from its pattern document
//   AudioJoin, VoiceHead, ModuleHalves  roles the graph build asks of a module type
//
// Bases for families of modules: engine/modules/ug_midi_device.h (MIDI message by message),
// engine/modules/ug_control.h (modules behind panel controls), engine/modules/ug_notesource.h
// (voice heads), engine/modules/ug_generic_1_1.h and ug_math_base.h (one or two inputs, one
// output). A module needs nothing else of the engine (scripts/check_layers.sh keeps modules/
// to this header and those bases): what only graph building does is engine/module_graph.h's,
// the driver is engine/tw_audio_master.h's.

#include "engine/command_request.h"
#include "engine/console_print.h"
#include "engine/event_pool.h"
#include "engine/file_worker.h"
#include "engine/float_to_int.h"
#include "engine/handover.h"
#include "engine/inter_thread_queue.h"
#include "engine/lane_slots.h"
#include "engine/lanes.h"
#include "engine/latest_value.h"
#include "engine/lookup_table.h"
#include "engine/message_stream.h"
#include "engine/midi_bar.h"
#include "engine/midi_helpers.h"
#include "engine/midi_ring_buffer.h"
#include "engine/module_factory.h"
#include "engine/module_roles.h"
#include "engine/pin_table.h"
#include "engine/smart_output.h"
#include "engine/ug_base.h"
#include "engine/uplug.h"

// A recursion's state flushed of denormals: adding and taking away 1e-18 leaves values of
// magnitude 2^-35 and above unchanged and rounds smaller ones onto a grid of about 1e-25, so
// the smallest become 0 and a decaying state never reaches the slow denormal range.
inline float flush_denormal(float x) {
  constexpr float kTiny = 1e-18f;
  return (x + kTiny) - kTiny;
}
