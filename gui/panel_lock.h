#pragma once
// The process-wide panel lock. The panel state shared by every panel of every plug-in instance
// (focus object, key sink, mouse captor, context-menu object, pointer point, last press time,
// moved mark, the context-menu builder) is only touched under it, and hosts call from several
// threads. Lock order: an instance's GUI-side lock first, then this one.
//
// A `PanelScope` is one panel call (a window message, a notification): it holds the lock, and
// panel objects deleted during it (an editor deleting itself on focus loss, a panel object whose
// document object goes) are deleted when the outermost scope of this thread ends, after the
// handler that asked has returned.

#include <mutex>

class CVisualOb;

std::recursive_mutex& panel_mutex();

class PanelScope {
 public:
  PanelScope();
  ~PanelScope();
  PanelScope(const PanelScope&) = delete;
  PanelScope& operator=(const PanelScope&) = delete;

 private:
  std::unique_lock<std::recursive_mutex> lock_;
};

// Deletes a panel object now, or at the end of this thread's outermost panel scope.
void delete_panel_object(CVisualOb* object);
// True while this thread is inside a panel scope.
bool in_panel_scope();
