#pragma once
// Shared by the control-module tests: the process's skin "default" drawn by the art tool (the
// panel's containers take their skin from the process-wide list), a search for a panel object
// of a type, and a loaded project of control modules shown on a headless panel.

#include <functional>
#include <memory>

#include "core/container.h"
#include "core/cug.h"
#include "gui/panel_lock.h"
#include "gui/skin.h"
#include "gui/skin_bundle.h"
#include "tests/support/panel_test_bench.h"
#include "tests/support/project_builder.h"
#include "tools/twskin/skin_art.h"

namespace ctltest {

inline void use_default_skin() {
  use_test_fonts();
  SkinList& list = get_skin_list();
  if (!list.FindSkin(u"default"))
    list.AddSkin(skin_from_files(&list, u"default", skinart::draw_default_skin()));
}

template <class T>
T* find(CVisualOb* o) {
  if (auto* t = dynamic_cast<T*>(o)) return t;
  for (CVisualOb* c : o->Children())
    if (T* t = find<T>(c)) return t;
  return nullptr;
}

template <class T>
void find_all(CVisualOb* o, std::vector<T*>& out) {
  if (auto* t = dynamic_cast<T*>(o)) out.push_back(t);
  for (CVisualOb* c : o->Children()) find_all(c, out);
}

// The module of that title in the project's host container.
inline CUG* module_titled(const tw_test::LoadedProject& project, CStringView title) {
  for (CDocOb* d : project.tree->hostContainer()->Children())
    if (auto* m = dynamic_cast<CUG*>(d); m && m->GetTitle() == title) return m;
  return nullptr;
}

// A project written by `build` into the container "Synth", loaded into a `Document` and shown on
// a bench.
template <class Document = tw_test::TestDocument>
struct ShownProjectIn {
  Document doc;
  tw_test::LoadedProject project;
  PanelTestBench bench;
  CMyView* view = nullptr;
  ShownProjectIn(ui::Rect rect, const std::function<void(tw_test::ContainerBuilder&)>& build)
      : bench(rect) {
    use_default_skin();
    tw_test::ProjectBuilder b;
    build(b.container(u"Synth"));
    project = tw_test::load_project(b.bytes(), doc);
    view = bench.showProject(project);
  }
  CUG* module(CStringView title) { return module_titled(project, title); }
};
using ShownProject = ShownProjectIn<>;

}  // namespace ctltest
