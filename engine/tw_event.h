#pragma once
// One scheduled event of the engine and the event type codes.
// Events are made, queued and delivered on the audio thread only; they come from the engine
// driver's pools (event_pool.h) and go back there when handled.

#include <cstdint>

enum UetType : int32_t {
  UET_SUSPEND = 1,
  UET_RUN_FUNCTION = 3,
  UET_IO_FUNC = 4,
  UET_UI_NOTIFY = 5,
  UET_PROG_CHANGE = 6,
  UET_NOTE_ON = 7,
  UET_NOTE_OFF = 8,
  UET_PITCH_BEND = 10,
  UET_AFTERTOUCH = 11,
  UET_REPLAY_HELD_KEYS = 19,
  UET_RUN_MEMBER = 21,
  UET_HOST_TIMER = 22,
  UET_DEACTIVATE_VOICE = 23,
  UET_EVENT_SETPIN = 100,
  UET_EVENT_STREAMING_START = 101,
  UET_EVENT_STREAMING_STOP = 102,
  UET_EVENT_MIDI = 103,
  UET_OPEN = 104,
};

// Stream state of a plug.
enum StreamState : int32_t {
  ST_STOP = 0,    // not changing
  ST_STATIC = 1,  // changed once, static again
  ST_RUN = 2,     // changes every sample
};

// Display name of a stream state: "ST_STOP", "ST_STATIC", "ST_RUN" or "GetStatString ERROR".
const char16_t* stream_state_name(int32_t state);

inline bool is_pin_event(int32_t type) {
  return type >= UET_EVENT_SETPIN && type <= UET_EVENT_STREAMING_STOP;
}

// Sample times wrap after 2^32 samples (27 hours at 44.1 kHz): they compare by their signed
// distance, which holds while the times compared lie less than 2^31 samples apart.
inline bool clock_before(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }
inline bool clock_after(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }

struct TonweaverEvent {
  uint32_t timeStamp = 0;  // absolute sample time on the driver's clock
  int32_t eventType = 0;
  int32_t parm1 = 0;  // plug index, notification code, program
  int32_t parm2 = 0;  // data size, notification value
  int32_t parm3 = 0;  // the data itself when 4 bytes or fewer
  int32_t parm4 = 0;
  void* parmPtr = nullptr;       // pointer-sized argument: a voice, a member routine thunk
  uint8_t* extraData = nullptr;  // pooled copy of data longer than 4 bytes; owned by the event
  int32_t spare = 0;
  int32_t extraCapacity = 0;  // size class of extraData (pool bookkeeping)
  bool applied = false;       // a SETPIN value already stored in its plug

  // Event-list links (owned by the list the event is in).
  TonweaverEvent* prev = nullptr;
  TonweaverEvent* next = nullptr;

  // The bytes of a pin or MIDI event: inside the event when 4 or fewer, else the extra data.
  const uint8_t* data() const {
    return parm2 <= 4 ? reinterpret_cast<const uint8_t*>(&parm3) : extraData;
  }
};
