#include "gui/panel_lock.h"

#include <new>
#include <vector>

#include "gui/visual_ob.h"

namespace {
thread_local int t_depth = 0;
thread_local std::vector<CVisualOb*>* t_doomed = nullptr;
}  // namespace

std::recursive_mutex& panel_mutex() {
  // Built in static storage and never destroyed, so it outlives the static destructors that
  // may still take it; no heap object, so unloading the library leaks nothing.
  alignas(std::recursive_mutex) static unsigned char storage[sizeof(std::recursive_mutex)];
  static std::recursive_mutex* m = new (storage) std::recursive_mutex;
  return *m;
}

PanelScope::PanelScope() : lock_(panel_mutex()) { ++t_depth; }

PanelScope::~PanelScope() {
  if (t_depth == 1 && t_doomed) {
    // Deleting may open scopes again (destructors notify); keep the depth up meanwhile.
    while (t_doomed && !t_doomed->empty()) {
      std::vector<CVisualOb*> doomed;
      doomed.swap(*t_doomed);
      for (CVisualOb* o : doomed) delete o;
    }
    delete t_doomed;
    t_doomed = nullptr;
  }
  --t_depth;
}

bool in_panel_scope() { return t_depth > 0; }

void delete_panel_object(CVisualOb* object) {
  if (!object) return;
  if (t_depth == 0) {
    PanelScope scope;
    delete object;
    return;
  }
  object->ForgetProcessWideState();
  if (!t_doomed) t_doomed = new std::vector<CVisualOb*>;
  for (CVisualOb* o : *t_doomed)
    if (o == object) return;
  t_doomed->push_back(object);
}
