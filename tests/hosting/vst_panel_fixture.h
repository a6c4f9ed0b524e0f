#pragma once
// The panel of a "VST Plugin" module in tests: a project whose synth holds the hosting test
// plug-in, loaded into a document that runs its idle clients when asked and records the views
// and files it is asked for, and a search of a panel tree by kind.

#include <algorithm>
#include <functional>
#include <vector>

#include "core/container.h"
#include "gui/visual_ob.h"
#include "hosting/ctl_vst_plugin.h"
#include "tests/hosting/vst_hosted_fixture.h"
#include "tools/project_writer/project_builder.h"

namespace tw_test {

class PanelDocument : public projectkit::TestDocument {
 public:
  void AddIdleClient(IdleClient* client) override {
    if (std::find(idleClients.begin(), idleClients.end(), client) == idleClients.end())
      idleClients.push_back(client);
  }
  void RemoveIdleClient(IdleClient* client) override { std::erase(idleClients, client); }
  // One idle pass, as the application's timer runs it: clients answering false are dropped.
  void idle() {
    const std::vector<IdleClient*> clients = idleClients;
    for (IdleClient* c : clients)
      if (!c->onIdle()) RemoveIdleClient(c);
  }
  void OpenView(CDocOb* object, int32_t kind, const CString& caption, int32_t arg) override {
    views.push_back({object, kind, caption, arg});
  }
  void ChooseFile(bool forReading, const CString& extension, const CString& defaultName,
                  FileAnswer answer) override {
    files.push_back({forReading, extension, defaultName});
    if (answer) answer(!chosenFile.empty(), chosenFile.empty() ? defaultName : chosenFile);
  }

  struct View {
    CDocOb* object;
    int32_t kind;
    CString caption;
    int32_t arg;
  };
  struct File {
    bool forReading;
    CString extension;
    CString defaultName;
  };
  std::vector<IdleClient*> idleClients;
  std::vector<View> views;
  std::vector<File> files;
  // The file the chooser answers with (none: the choice is cancelled).
  CString chosenFile;
};

// A synth holding the test plug-in as "Hosted" at a panel rectangle, "Controls On Panel" set to
// `controlsOnPanel`.
inline std::vector<uint8_t> hosted_panel_project(CStringView controlsOnPanel,
                                                 DocRect placed = {8, 8, 208, 108}) {
  projectkit::ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  Ctl_VST_Plugin* hosted = synth.vstPlugin(hosted_plugin_path(), u"Hosted");
  hosted->GetPlugById(ug_vst_plugin::PN_CONTROLS_ON_PANEL)->setDefault(CString(controlsOnPanel));
  hosted->SetPlacement(kPanelView, placed);
  hosted->SetPlacement(kStructureView, {10, 10, 150, 70});
  return b.bytes();
}

// The project loaded from the data folder (which must exist first), and its hosted module.
struct LoadedPanelProject {
  explicit LoadedPanelProject(const std::vector<uint8_t>& bytes)
      : project(projectkit::load_project(bytes, doc)) {
    for (CDocOb* d : project.tree->hostContainer()->Children())
      if (auto* m = dynamic_cast<Ctl_VST_Plugin*>(d)) hosted = m;
  }
  CContainer* container() { return project.tree->hostContainer(); }

  PanelDocument doc;
  projectkit::LoadedProject project;
  Ctl_VST_Plugin* hosted = nullptr;
};

// Every panel object of kind T at or below `o`, in tree order.
template <class T>
std::vector<T*> find_objects(CVisualOb* o) {
  std::vector<T*> found;
  std::function<void(CVisualOb*)> walk = [&](CVisualOb* v) {
    if (auto* t = dynamic_cast<T*>(v)) found.push_back(t);
    for (CVisualOb* c : v->Children()) walk(c);
  };
  if (o) walk(o);
  return found;
}

template <class T>
T* find_object(CVisualOb* o) {
  std::vector<T*> found = find_objects<T>(o);
  return found.empty() ? nullptr : found.front();
}

}  // namespace tw_test
