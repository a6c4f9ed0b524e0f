/*
 * Builds the value table of an enumeration list and keeps the ledger of rooms lent to the audio
 * thread, sweeping out the taken ones before a new one is added.
 */
#include "patch/twin_rooms.h"

#include <algorithm>

#include "core/enum_list.h"

EnumTable enum_table_of(CStringView list) {
  EnumTable table;
  it_enum_list it(list);
  // A range names every whole number between its bounds: kept as its bounds.
  table.range = it.isRange();
  table.low = it.rangeLow();
  if (table.range) {
    table.count = it.count();
    return table;
  }
  for (it.first(); !it.isDone(); it.next()) table.values.push_back(it.currentItem()->value);
  table.count = static_cast<int64_t>(table.values.size());
  return table;
}

TwinRooms::Room& TwinRooms::make() {
  collect();
  // Each room is allocated separately, so its address, which goes out in a message, survives
  // growth of the vector.
  rooms_.push_back(std::make_unique<Room>());
  return *rooms_.back();
}

void TwinRooms::unsent(Room& room) {
  std::erase_if(rooms_, [&](const std::unique_ptr<Room>& r) { return r.get() == &room; });
}

void TwinRooms::collect() {
  std::erase_if(rooms_, [](const std::unique_ptr<Room>& r) {
    // Acquire makes what the other thread wrote before a releasing store of the flag visible
    // before the room is destroyed.
    return r->taken.load(std::memory_order_acquire);
  });
}
