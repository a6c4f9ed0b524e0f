#pragma once
// Room that the panel side makes for what a patch parameter's audio-side twin takes from its
// messages, so that the audio thread never allocates or frees to take them, whatever they carry:
// a text or blob value longer than the twin's slot holds, a new enumeration list.
//
// The panel side makes a room (make()), fills it and hands it over in a "room" message ahead of
// the message that needs it ("ppc", "meta"). The twin swaps its own storage with the room's, so
// that what it let go of sits in the room, and marks the room taken; the panel side frees taken
// rooms (collect()). A room whose message never arrives (the engine went first, or the twin is
// not there) waits in the ledger, which goes when both sides have let go of it: the panel side
// when it binds the next twin, the twin when it is destroyed (off the audio thread).
//
// "room" payload: int32 kind (kRoomValue: `bytes` is room for the value of the slot of int32
// voice and int32 program; kRoomEnumList: `table` is the list's values, and `text` the list the
// "meta" message that follows carries), int32 voice, int32 program, then the room's address
// (message_stream.h pointers).
//
// Threads: make(), unsent() and collect() on the panel side (the GUI side, one thread at a time);
// a room handed over is the audio thread's until it marks it taken.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/text.h"

// An enumeration list as the audio side uses it: the entries' values in order, or for a range
// ("range 0,127") its low bound and count, which may reach billions.
struct EnumTable {
  std::vector<int32_t> values;
  bool range = false;
  int32_t low = 0;
  int64_t count = 0;
};

// The table of a list text (allocates: panel side, or the thread that builds the graph).
EnumTable enum_table_of(CStringView list);

class TwinRooms {
 public:
  static constexpr int32_t kRoomValue = 0;
  static constexpr int32_t kRoomEnumList = 1;

  struct Room {
    std::vector<uint8_t> bytes;
    EnumTable table;
    CString text;
    // Set by the audio thread once it holds nothing of the room.
    std::atomic<bool> taken{false};
  };

  TwinRooms() = default;
  TwinRooms(const TwinRooms&) = delete;
  TwinRooms& operator=(const TwinRooms&) = delete;

  // Panel side: a new room, kept until it is taken and collected (the rooms taken so far are
  // freed first).
  Room& make();
  // Panel side: the room's message could not be sent; it goes now.
  void unsent(Room& room);
  // Panel side: frees the rooms the twin has taken.
  void collect();
  // Rooms not yet freed (tests).
  size_t outstanding() const { return rooms_.size(); }

 private:
  std::vector<std::unique_ptr<Room>> rooms_;
};
