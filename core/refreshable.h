#pragma once
// The side of a module's document object that its audio side may see: the refresh it asks for,
// and (by ug_base::documentRole<>()) the role interfaces the document implements.

#include <atomic>

class Refreshable {
 public:
  virtual ~Refreshable() = default;
  // Panel module documents redraw what the audio side changed.
  virtual void Refresh() {}

  // Set by the audio thread before it sends "refr"; cleared on the GUI thread when "refr"
  // arrives (and when the graph is built). At most one "refr" is in flight per module.
  std::atomic<bool> refreshPending{false};
};
