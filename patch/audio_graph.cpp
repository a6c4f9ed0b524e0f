#include "patch/audio_graph.h"

#include <memory>
#include <string>
#include <vector>

#include "core/container.h"
#include "core/conversion.h"
#include "core/cug.h"
#include "core/doc_iterators.h"
#include "core/interface_object.h"
#include "core/line.h"
#include "core/module_info.h"
#include "core/plug_io4.h"
#include "core/special_modules.h"
#include "engine/module_factory.h"
#include "engine/module_graph.h"
#include "engine/module_roles.h"
#include "engine/tw_audio_master.h"
#include "engine/tw_exception.h"
#include "engine/ug_container.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter.h"
#include "patch/ug_patch_automator.h"
#include "patch/ug_patch_automator_out.h"
#include "patch/ug_patch_param_setter.h"

namespace {

// The pins that have an audio-side counterpart, in plug order (CUG::GetDspPlugIndex counts the
// same ones).
bool has_audio_side(IPlug* p) {
  return !p->isSpare() && !(p->isGuiPlug() && !p->testFlags0x8400());
}

class GraphBuilder {
 public:
  explicit GraphBuilder(TwAudioMaster& master) : master_(master) {}

  ug_container* buildRoot(CContainer& top) {
    ug_base* twin = createDspUnit(top);
    std::unique_ptr<ug_container> root(dynamic_cast<ug_container*>(twin));
    if (!root) {
      delete twin;
      top.ClearDspUnit();
      return nullptr;
    }
    root->setPatchContainer(root.get());
    try {
      buildTree(top, root.get(), root.get());  // a failure deletes what was built so far
    } catch (const TwException& e) {
      // The modules it names are still there: name their document modules now.
      throw AudioGraphError(e.code, document_module_for(e.first), document_module_for(e.second));
    }
    return root.release();
  }

 private:
  // The twin made by the type's factory, its plugs made from the document module's pins.
  ug_base* createDspUnit(CUG& doc) {
    ug_base* twin = doc.CreateDspUnit();
    if (!twin) return nullptr;
    twin->master = &master_;
    if (!pinsMatch(*twin, doc)) {
      delete twin;
      doc.ClearDspUnit();
      throw AudioGraphError(kGraphErrorModuleMismatch, &doc, nullptr);
    }
    createPlugsFromDocument(*twin, doc);
    return twin;
  }

  // A module finds its plugs by position: the document module's pins that have an audio side
  // must be the pins its type lists, in their order (same id, direction and datatype), followed
  // only by duplicated pins; repeated pins may stand anywhere. A damaged document that does not
  // match is refused rather than run with plugs where the module expects others.
  static bool pinsMatch(ug_base& twin, CUG& doc) {
    InterfaceObjectArray listed;
    twin.listPins(listed);
    std::vector<const InterfaceObject*> expected;
    for (const auto& pin : listed) {
      if (pin->isPanelOnly() || pin->testFlag0x40() || pin->isAutoDuplicate()) continue;
      expected.push_back(pin.get());
    }
    if (expected.empty()) return true;  // described by its type only (containers)
    size_t k = 0;
    for (IPlug* p : doc.Plugs()) {
      if (!has_audio_side(p)) continue;
      // Repeated pins (as many plugs as the module's channels) may stand between the others.
      if (p->testFlag0x40()) continue;
      if (k >= expected.size()) {
        if (!(p->testFlag0x40() || p->isAutoDuplicate())) return false;
        continue;
      }
      const InterfaceObject& e = *expected[k++];
      PlugDirection direction = e.getDirection();
      if (e.getFlags() & PF_PARAMETER_REVERSED) direction = direction == DR_OUT ? DR_IN : DR_OUT;
      if (p->getPlugId() != e.getPlugId() || p->getDatatype() != e.getDatatype() ||
          (p->getDirection() != direction && p->getDirection() != e.getDirection())) {
        return false;
      }
    }
    return k == expected.size();
  }

  void createPlugsFromDocument(ug_base& twin, CUG& doc) {
    addPlugsFromDocument(twin, doc);
    master_.registerHandle(&twin, doc.getHandle());
    twin.setDocument(&doc);
    twin.setupPlugBuffers();
  }

  // One plug per document pin that has an audio side, bound through the module's pin list.
  void addPlugsFromDocument(ug_base& twin, CUG& doc) {
    InterfaceObjectArray listed;
    twin.listPins(listed);
    Module_Info* type = doc.GetModuleType();
    for (IPlug* p : doc.Plugs()) {
      if (!has_audio_side(p)) continue;
      const auto direction = static_cast<PlugDirection>(p->getDirection());
      const auto datatype = static_cast<PlugDatatype>(p->getDatatype());
      UPlug* plug = nullptr;
      const int32_t id = p->getPlugId();
      if (p->testFlag0x40() || p->isAutoDuplicate()) {
        plug = new UPlug(&twin, direction, datatype);
      } else if (id >= 0 && static_cast<size_t>(id) < listed.size()) {
        plug = new UPlug(&twin, *listed[static_cast<size_t>(id)]);
      } else if (InterfaceObject* d = type ? type->FindPlug(id) : nullptr) {
        // Described by the type only: the plug keeps its own value unless the module binds one.
        plug = new UPlug(&twin, *d);
        plug->value = nullptr;
        plug->bufferMember = nullptr;
        twin.getValuePointer(id, plug);
      } else {
        plug = new UPlug(&twin, direction, datatype);  // keeps the positions aligned
      }
      plug->pinId = id;
      plug->name = p->getName();
      twin.addPlug(plug);
    }
  }

  // Inputs that need a value take their default, or their host control's binding.
  void applyPinDefaults(ug_base& twin, CUG& doc) {
    int32_t index = 0;
    for (IPlug* p : doc.Plugs()) {
      if (!has_audio_side(p)) continue;
      UPlug* plug = twin.getPlug(index++);
      if (!plug) continue;
      const bool needsValue = (p->getDirection() == DR_IN && !p->isConnectedToEnabledModule()) ||
                              p->hasOutputValue() || (p->isGuiPlug() && p->testFlags0x8400());
      if (!needsValue) continue;
      if (p->isHostConnected()) {
        CString name = p->getHostConnectName();
        if (name.empty()) name = p->getName();
        IDocPatchManager* manager = doc.GetPatchManager();
        if (PatchParameter_base* control =
                manager ? manager->GetHostControl(name, true) : nullptr) {
          control->addDspConnection(plug);
        }
        continue;
      }
      plug->setDefaultValue(p->getDefault());
    }
  }

  // A module that is not a container.
  void buildDsp(CUG& doc, ug_container& audio, ug_container& patch) {
    ug_base* twin = createDspUnit(doc);
    if (!twin) return;
    audio.addModule(twin);
    if (doc.GetModuleFlags() & kModuleFlagIoModule) {
      for (IPlug* p : doc.Plugs()) {
        auto* io = dynamic_cast<CPlugIO4*>(p);
        if (!io || io->isGuiPlug() || !io->getPartner()) continue;
        UPlug* mine = io->getDspPlug();
        UPlug* theirs = io->getPartner()->getDspPlug();
        if (mine && theirs) {
          mine->proxy = theirs;
          theirs->proxy = mine;
        }
      }
    }
    // A note source: the container gets its polyphony from the module's pins.
    if (doc.GetModuleFlags() & kModuleFlagPolyphonicSource) {
      if (IPlug* reserve = doc.GetPlugByName(u"Polyphony Reserve"))
        audio.SetPolyphonyReserve(string_to_int(reserve->getDefault()));
      if (IPlug* polyphony = doc.GetPlugByName(u"Polyphony"))
        audio.SetPolyphony(string_to_int(polyphony->getDefault()));
    }
    twin->setPatchContainer(&patch);
    applyPinDefaults(*twin, doc);
    if (auto* halves = dynamic_cast<ModuleHalves*>(twin))
      buildSecondHalf(*halves, doc, audio, patch);
  }

  // The second audio module of a document module that is two ("Feedback Delay"): plugs made
  // from the document module's pins (its inputs take no defaults: it has no input of its own),
  // joined to the first half before any connection is made, in the same container.
  void buildSecondHalf(ModuleHalves& halves, CUG& doc, ug_container& audio, ug_container& patch) {
    ug_base* second = halves.createSecondHalf();
    if (!second) return;
    second->master = &master_;
    addPlugsFromDocument(*second, doc);
    master_.registerAnonymous(second);
    second->setDocument(&doc);
    second->setupPlugBuffers();
    audio.addModule(second);
    second->setPatchContainer(&patch);
    halves.joinSecondHalf(second);
    if (auto* pair = dynamic_cast<CFeedbackDelay*>(&doc)) pair->delayOut = second;
  }

  void buildTree(CContainer& c, ug_container* audio, ug_container* patch) {
    auto* ownManager = dynamic_cast<CPatchManager*>(c.OwnPatchManager());
    auto* ownTwin = dynamic_cast<ug_container*>(c.GetDspUnit());
    if (ownManager && ownTwin) {
      patch = ownTwin;
      ownTwin->setPatchContainer(patch);
    }

    for (CUG* m = c.GetFirstModule(); m; m = c.GetNextModule(m)) {
      auto* sub = dynamic_cast<CContainer*>(m);
      if (!sub) {
        buildDsp(*m, *audio, *patch);
        continue;
      }
      ug_base* made = createDspUnit(*sub);
      auto* subTwin = dynamic_cast<ug_container*>(made);
      if (!subTwin) {
        delete made;
        sub->ClearDspUnit();
        continue;
      }
      audio->addModule(subTwin);
      subTwin->setPatchContainer(patch);
      if (sub->IsFlattenable()) {
        buildTree(*sub, audio, patch);
      } else {
        buildTree(*sub, subTwin, patch);
        patch_parameter_setter(subTwin);
      }
      applyPinDefaults(*subTwin, *sub);
    }

    ug_patch_automator* automator = nullptr;
    if (ownManager && ownTwin) {
      for (ug_base* m : audio->GetVoice(0)->modules) {
        if (auto* a = dynamic_cast<ug_patch_automator*>(m)) automator = a;
      }
      if (!automator) {
        automator = static_cast<ug_patch_automator*>(engineModule(*audio, u"TW Patch Automator"));
      }
      // The output takes its plugs from the document's automator when there is one.
      auto* output = dynamic_cast<ug_patch_automator_out*>(
          engineModule(*audio, u"MIDI Automator Output", automator->getDocObject()));
      if (!output) throw TwException(TW_EXCEPTION_MISSING_MODULE, audio, nullptr);
      output->automator = automator;
      if (UPlug* midiOut = automator->getPlug(ug_patch_automator::PN_MIDI_OUT))
        midiOut->redirect = output->findPlugByName(u"MIDI Out");
      audio->patchAutomator = automator;
      audio->automatorOutput = output;
    }

    // Connections, from every output, between twins that exist.
    for (CUG* m = c.GetFirstModule(); m; m = c.GetNextModule(m)) {
      if (!m->GetDspUnit()) continue;
      for (IPlug* p : m->Plugs()) {
        if (p->getDirection() != DR_OUT || p->isGuiPlug()) continue;
        for (CLine2* line : std::vector<CLine2*>(p->getConnections())) {
          IPlug* other = p->otherEnd(line);
          if (!other || other->ioPartnerTest()) continue;
          IPlugOwner* owner = other->getOwner();
          auto* otherModule = owner ? dynamic_cast<CUG*>(owner->asDocOb()) : nullptr;
          if (!otherModule || !otherModule->GetDspUnit()) continue;
          UPlug* from = p->getDspPlug();
          UPlug* to = other->getDspPlug();
          if (from && to) connect_plugs(from, to);
        }
      }
    }

    if (ownManager && ownTwin) {
      // The audio-side patch manager comes first, the hidden MIDI connections after it: binding
      // the parameters makes the container's parameter setter, which takes its "MIDI In" from
      // the automator's hidden output like every module flagged for it. Connected first, the setter
      // would not exist yet and would hear no MIDI automation.
      ownManager->CreateDspPatchManager(ownTwin);
      // Modules that take the automator's hidden MIDI run after it.
      if (UPlug* hidden =
              automator ? automator->getPlug(ug_patch_automator::PN_HIDDEN_OUT) : nullptr) {
        for (ug_base* m : std::vector<ug_base*>(audio->GetVoice(0)->modules)) {
          if (!(m->flags & UG_FLAG_AUTOMATOR_MIDI_IN)) continue;
          if (UPlug* in = m->findPlugByName(u"MIDI In")) connect_plugs(hidden, in);
        }
      }
    }
  }

  // A module the container needs by id, with the plugs of `doc`'s pins when given, else of its
  // own pin list.
  ug_base* engineModule(ug_container& audio, CStringView id, CUG* doc = nullptr) {
    ug_base* m = create_audio_module(id);
    if (!m) throw TwException(TW_EXCEPTION_MISSING_MODULE, &audio, nullptr);
    m->master = &master_;
    m->setPatchContainer(&audio);
    audio.addModule(m);
    if (doc) {
      createPlugsFromDocument(*m, *doc);
      return m;
    }
    master_.registerAnonymous(m);
    m->createPlugsFromPinList();
    m->setupPlugBuffers();
    return m;
  }

  TwAudioMaster& master_;
};

}  // namespace

ug_container* create_container_twin(CContainer& container, TwAudioMaster& master) {
  GraphBuilder builder(master);
  return builder.buildRoot(container);
}

void prepare_audio_graph(ug_container& root) {
  root.prepareStructure();
  root.sortModules();
  root.BuildVoices();
}

void clear_document_twins(CContainer& top) {
  top.ClearDspUnit();
  if (IDocPatchManager* m = top.OwnPatchManager()) m->ClearDspConnections();
  it_doc_ob_recursive it(&top);
  for (it.first(); !it.isDone(); it.next()) {
    auto* c = dynamic_cast<CContainer*>(it.currentItem());
    if (c && c->OwnPatchManager()) c->OwnPatchManager()->ClearDspConnections();
  }
}

namespace {

// A module's title in double quotes. Built by appending: GCC 12 warns falsely (-Wrestrict) about
// the insert at the front that `"\"" + std::string&&` makes.
std::string quoted(const CString& title) {
  std::string q(1, '"');
  q += text::to_utf8(title);
  q += '"';
  return q;
}

std::string graph_error_text(int32_t code, CUG* first, CUG* second) {
  if (code == TW_EXCEPTION_FEEDBACK) return "the patch contains a feedback path";
  if (code == kGraphErrorModuleMismatch && first) {
    IModuleType* type = first->GetModuleInfo();
    std::string text = "the module ";
    text += quoted(first->GetTitle());
    text += " does not match its module type ";
    text += quoted(type ? type->GetUniqueId() : CString());
    return text;
  }
  if (code == TW_EXCEPTION_BAD_CONNECTION) {
    // The modules at its ends; the ends a container's borders stand for may have no title.
    std::vector<std::string> ends;
    for (CUG* m : {first, second})
      if (m && !m->GetTitle().empty()) ends.push_back(quoted(m->GetTitle()));
    std::string text;
    if (ends.empty()) {
      text = "a connection";
    } else if (ends.size() == 1) {
      text = "a connection of the module " + ends[0];
    } else {
      text = "the connection from the module " + ends[0];
      text += " to the module ";
      text += ends[1];
    }
    text += " does not lead from an output to an input";
    return text;
  }
  return "the audio graph could not be built";
}

}  // namespace

AudioGraphError::AudioGraphError(int32_t code, CUG* first, CUG* second)
    : std::runtime_error(graph_error_text(code, first, second)),
      code(code),
      first(first),
      second(second) {}

std::unique_ptr<ug_container> build_audio_graph(CContainer& top, TwAudioMaster& master) {
  // Host controls collect their pins anew at every build.
  clear_document_twins(top);
  std::unique_ptr<ug_container> root;
  try {
    root.reset(create_container_twin(top, master));
    if (root) prepare_audio_graph(*root);
  } catch (const TwException& e) {
    // The modules it names go with the graph: name their document modules first.
    AudioGraphError error(e.code, document_module_for(e.first), document_module_for(e.second));
    clear_document_twins(top);
    root.reset();
    throw error;
  } catch (...) {
    clear_document_twins(top);
    root.reset();
    throw;
  }
  return root;
}

void release_audio_graph(CContainer& top, std::unique_ptr<ug_container> graph) {
  clear_document_twins(top);
  graph.reset();
}

CUG* document_module_for(ug_base* module) {
  if (!module) return nullptr;
  if (module->getDocObject()) return module->getDocObject();
  if (dynamic_cast<ug_patch_param_setter*>(module) && module->getParentContainer()) {
    Voice* first = module->getParentContainer()->GetVoice(0);
    ug_base* automator = first ? first->FindPatchAutomator() : nullptr;
    return automator ? automator->getDocObject() : nullptr;
  }
  ug_base* m = module;
  for (int step = 0; step < 4 && m; ++step) {
    m = ModuleGraph::firstOutputTarget(m);
    if (m && m->getDocObject()) return m->getDocObject();
  }
  return nullptr;
}
