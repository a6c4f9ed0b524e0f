#pragma once
// Lane slots: the state of clones that run side by side (engine/lanes.h), kept packed between
// pieces so that the next piece of the same clones loads it as vectors instead of gathering it
// from each clone. While a clone's state is held in a slot its own fields are stale: anything
// else that reads or changes the clone first calls its LaneSlotHold's sync(), which writes the
// slot back to all the slot's clones and frees it.
//
// A module's slot type derives from LaneSlot and gives what is its own: the packed fields and
// `void handBack(int32_t j, M* m)`, which writes lane j back to its clone m. Audio thread;
// caches are made in open().
//
// A wide lane file (engine/lanes_avx2.h) must share no code compiled with AVX2: a module's
// header declares `extern template struct LaneSlotHold<Slot>;` and the same for LaneSlotCache
// once its slot type is complete, and its ordinary file instantiates them, so that release()
// and take() are compiled there only.

#include <cstdint>
#include <memory>

#include "engine/lanes.h"

class ug_base;

// The slot a clone's state is held in, or null while its own fields are current.
template <typename Slot>
struct LaneSlotHold {
  Slot* slot = nullptr;

  void sync() {
    if (slot) release(slot);
  }
  // Writes the slot's lanes back to its clones and frees it.
  static void release(Slot* slot);
};

// Slots shared by the copies of one polyphonic module, handed out oldest first.
template <typename Slot>
struct LaneSlotCache {
  static constexpr int32_t kSlots = 4;
  Slot slots[kSlots];
  int32_t next = 0;

  // A free slot (the oldest one is written back first).
  Slot* take();
  // Makes `mine` the cache of the clone original (`original`, made there first).
  static void share(std::shared_ptr<LaneSlotCache>& mine,
                    std::shared_ptr<LaneSlotCache>& original) {
    if (mine) return;
    if (!original) original = std::make_shared<LaneSlotCache>();
    mine = original;
  }
};

// Base of a module's slot type: `M` is the module, `Hold` its LaneSlotHold member.
template <typename Slot, typename M, LaneSlotHold<Slot> M::*Hold, int32_t Lanes = 16>
struct LaneSlot {
  static constexpr int32_t kLanes = Lanes;
  int32_t width = 0;  // clones held, in lanes 0 to width - 1 (0: free)
  M* members[kLanes];

  // A clone's hold, for release() (forPack, instantiated in the wide files, reads it itself).
  static LaneSlotHold<Slot>& holdOf(M* m) { return m->*Hold; }

  // The slot a pack of `lanes` clones runs from with lane type V. When the lead's state is held
  // in a slot of this very pack (full, the same clones in the same lanes) that slot, as it is.
  // Otherwise the clones' held state is written back and the pack gathered, `gather(s, j, m)`
  // filling lane j of `s` from clone m (a pack of fewer clones repeats its first one): a full
  // pack into a slot of `cache` that it keeps, else into `local` for this piece only: null is
  // returned, and the routine ends with handBackLocal(). Only the lane type's templates and
  // the out-of-line functions are called here.
  template <typename V, typename Gather>
  [[gnu::always_inline]] static Slot* forPack(ug_base* const* pack, int32_t lanes, Slot& local,
                                              LaneSlotCache<Slot>* cache, Gather&& gather) {
    constexpr int32_t W = lane_count<V>;
    static_assert(W <= kLanes);
    M* lead = static_cast<M*>(pack[0]);
    Slot* slot = (lead->*Hold).slot;
    if (slot) {
      uintptr_t diff = static_cast<uintptr_t>(slot->width ^ W) | static_cast<uintptr_t>(lanes ^ W);
      for (int32_t j = 0; j < W; ++j) {
        diff |= reinterpret_cast<uintptr_t>(pack[j]) ^
                reinterpret_cast<uintptr_t>(static_cast<ug_base*>(slot->members[j]));
      }
      if (diff == 0) return slot;
    }
    for (int32_t j = 0; j < lanes; ++j) {
      Slot* held = (static_cast<M*>(pack[j])->*Hold).slot;
      if (held) LaneSlotHold<Slot>::release(held);
    }
    slot = lanes == W && cache ? cache->take() : nullptr;
    Slot& s = slot ? *slot : local;
    for (int32_t j = 0; j < W; ++j) {
      M* m = static_cast<M*>(pack[j]);
      s.members[j] = m;
      gather(s, j, m);
      if (slot) (m->*Hold).slot = slot;
    }
    s.width = slot ? W : lanes;
    return slot;
  }

  // The end of a piece run from forPack's result: a pack gathered into `local` (slot null)
  // hands its state back to its clones. (Slot::handBack is inlined here, as forPack's gather.)
  template <typename V>
  [[gnu::always_inline]] static void handBackLocal(Slot* slot, Slot& local, ug_base* const* pack,
                                                   int32_t lanes) {
    if (slot) return;
    for (int32_t j = 0; j < lanes; ++j) local.handBack(j, static_cast<M*>(pack[j]));
  }
};

template <typename Slot>
void LaneSlotHold<Slot>::release(Slot* slot) {
  for (int32_t j = 0; j < slot->width; ++j) {
    slot->handBack(j, slot->members[j]);
    Slot::holdOf(slot->members[j]).slot = nullptr;
  }
  slot->width = 0;
}

template <typename Slot>
Slot* LaneSlotCache<Slot>::take() {
  Slot* slot = &slots[next];
  next = next + 1 < kSlots ? next + 1 : 0;
  if (slot->width) LaneSlotHold<Slot>::release(slot);
  return slot;
}
