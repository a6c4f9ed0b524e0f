/*
 * Holds the parameters of one container's patch memory in a single owning list, along with the
 * current program, the program names and the clients that follow value changes. Parameters enter
 * the list from a document record, from a module's description or as host controls made on
 * request, and entries of the same owner stay next to each other. The document's handle registry
 * points at the same objects without owning them, so a parameter has to leave the registry before
 * it is destroyed. A program change is recorded first and then passed on to the audio side, the
 * container, the parameters and the host. Value changes go out through NotifyClients to the
 * clients and, for parameters in the host's list, to the host.
 */
#include "patch/patch_manager.h"

#include <algorithm>
#include <utility>

#include "core/doc_ob.h"
#include "core/document_version.h"
#include "core/handle_registry.h"
#include "core/interface_object.h"
#include "core/persistence.h"
#include "core/plug.h"
#include "core/plug_types.h"
#include "patch/dsp_messages.h"
#include "patch/gui_patch_automator.h"
#include "patch/host_control.h"
#include "patch/patch_mem_mapper.h"
#include "patch/patch_parameter.h"
#include "patch/typed_patch_parameter.h"

TW_IMPLEMENT_SERIAL(CPatchManager, CObject, 1)

namespace {

[[noreturn]] void damaged(const char* what) {
  throw CArchiveException(CArchiveException::genericException, {}, what);
}

// The parameter id a pin of an old document is bound to: its own, or that of its module type's
// description of the same plug id.
int32_t bound_parameter_id(IPlug* plug, CDocOb* module) {
  // A negative id means the pin carries none. The result is -1 when the module type cannot supply
  // one either, and adoptLegacyParameter then falls back to comparing names.
  const int32_t own = plug->getParameterId();
  if (own >= 0) return own;
  IModuleType* type = module ? module->GetModuleInfo() : nullptr;
  if (!type) return -1;
  InterfaceObject* d =
      plug->isGuiPlug() ? type->FindGuiPlug(plug->getPlugId()) : type->FindPlug(plug->getPlugId());
  return d ? d->getParameterId() : -1;
}

}  // namespace

// Iterates the parameters of one module, or of everything inside one container.
class PmParameterIterator final : public IGuiHostParameterIterator {
 public:
  PmParameterIterator(CPatchManager& manager, int32_t moduleHandle)
      : manager_(manager), handle_(moduleHandle) {}

  // The iterator is created with new in createParameterIterator and belongs to the caller, who
  // must not touch it after this call.
  int32_t release() override {
    delete this;
    return 0;
  }
  int32_t first() override {
    position_ = 0;
    // A fresh iterator stands at index 0 whether or not that entry matches, so first() has to run
    // before current() is meaningful. After that the position rests on a match or at the end.
    skip();
    return 0;
  }
  int32_t next() override {
    // Once at the end, further calls leave the position there instead of running past the list.
    if (position_ < manager_.entries_.size()) ++position_;
    skip();
    return 0;
  }
  int32_t isDone(bool* out) override {
    *out = position_ >= manager_.entries_.size();
    return 0;
  }
  int32_t current(IGuiHostParameter** out) override {
    *out = position_ < manager_.entries_.size()
               ? manager_.entries_[position_].parameter->guiHostParameter()
               : nullptr;
    return 0;
  }

 private:
  // The owner module, or one of its enclosing containers, has the handle.
  bool matches(const PatchParameter_base& p) const {
    // Climbing through the parents makes a container's handle match what lies inside it at any
    // depth. A parameter without an owner matches no handle.
    for (CDocOb* o = p.getOwner(); o;) {
      if (o->getHandle() == handle_) return true;
      IDocContainer* parent = o->GetParent();
      o = parent ? parent->asDocOb() : nullptr;
    }
    return false;
  }
  void skip() {
    while (position_ < manager_.entries_.size() &&
           !matches(*manager_.entries_[position_].parameter))
      ++position_;
  }

  CPatchManager& manager_;
  int32_t handle_;
  // An index survives a reallocation of the list, but not a shift: an entry inserted before it
  // makes next() return the same parameter again, and one removed before it makes next() pass one
  // over.
  size_t position_ = 0;
};

CPatchManager::CPatchManager(IDocContainer* owner) : owner_(owner) {}

CPatchManager::~CPatchManager() {
  // The registry is reached through owner_ and its document, so both must still be usable when the
  // manager is destroyed. Each parameter leaves the registry while it still exists.
  HandleRegistry* registry = handleRegistry();
  while (!entries_.empty()) {
    if (registry) registry->remove(entries_.back().parameter.get());
    entries_.pop_back();
  }
  // Its pins go, and with them the mappers attached to them.
  automator_.reset();
}

GuiPatchAutomator* CPatchManager::GetGuiPatchAutomator() {
  if (!automator_) automator_ = std::make_unique<GuiPatchAutomator>(this);
  return automator_.get();
}

void CPatchManager::CreatePatchMemMapper(IPlug* pin) {
  IPlugOwner* owner = pin ? pin->getOwner() : nullptr;
  if (!owner) return;
  // The parameter must already be in the list: a pin whose id finds nothing gets no mapper, and
  // the caller is not told.
  PatchParameter_base* parameter = FindParameter(owner->asDocOb(), pin->getParameterId());
  if (!parameter) return;
  create_patch_mem_mapper(*GetGuiPatchAutomator(), pin, parameter->getHandle());
}

// ---- the container ----

HandleRegistry* CPatchManager::handleRegistry() const {
  // Null when the container is missing or belongs to no document. Callers test for this and carry
  // on without registration.
  CDocOb* container = owner_ ? owner_->asDocOb() : nullptr;
  IDocument* document = container ? container->GetDocument() : nullptr;
  return document ? &document->handleRegistry() : nullptr;
}

IPluginShell* CPatchManager::shell() const {
  CDocOb* container = owner_ ? owner_->asDocOb() : nullptr;
  IDocument* document = container ? container->GetDocument() : nullptr;
  return document ? document->GetPluginShell() : nullptr;
}

IDspMessageSink* CPatchManager::dspSink() const {
  return owner_ ? owner_->GetDspMessageSink() : nullptr;
}

void CPatchManager::SendDspMessage(int32_t messageId, int32_t value) const {
  IDspMessageSink* sink = dspSink();
  CDocOb* container = owner_ ? owner_->asDocOb() : nullptr;
  // The container's newest program, channel or mode: the unread one gives way.
  if (sink && container) sink->sendLatestToDsp(container->getHandle(), messageId, 0, &value, 4);
}

void CPatchManager::RunPatchCommand(int32_t command) const {
  if (owner_) owner_->RunPatchCommand(command);
}

// ---- programs ----

void CPatchManager::SetProgram(int32_t program) { selectProgram(program, true, false); }

void CPatchManager::FollowAudioProgram(int32_t program, uint32_t hostRequest) {
  // A program the host chose that it has since replaced by another: that one comes next.
  if (hostRequest != 0) {
    IPluginShell* s = shell();
    // Without a shell the request cannot be checked, and the program is followed as it is.
    if (s && !s->followHostProgramRequest(hostRequest)) return;
  }
  // The audio side already plays this program, so it is not told again.
  selectProgram(program, false, hostRequest != 0);
}

int32_t CPatchManager::programCount() const {
  const IPluginShell* s = shell();
  // A host count of 0 becomes 1, and one above kParameterPrograms is cut to it, so program 0 can
  // be selected whatever the host reports.
  return s ? std::clamp(s->hostProgramCount(), 1, kParameterPrograms) : kParameterPrograms;
}

void CPatchManager::selectProgram(int32_t program, bool tellAudioSide, bool byHost) {
  if (program < 0 || program >= programCount()) return;
  // Lives to the end of the function, so that the notifications below happen within it.
  HostChangeScope hostChange(byHost ? shell() : nullptr);
  // Set before anyone is notified: a listener that asks for the current program or its name must
  // get the new one.
  currentProgram_ = program;
  if (tellAudioSide) SendDspMessage(patch_msg::setp, program);
  if (CDocOb* container = owner_ ? owner_->asDocOb() : nullptr) container->notify(DN_REDRAW);
  // By index: a listener may create host controls meanwhile.
  for (size_t i = 0; i < entries_.size(); ++i) entries_[i].parameter->onProgramChanged(program);
  if (IPluginShell* s = shell()) {
    // The host set its number when it asked for the program (and may have asked for a later
    // one since), and the audio side when it played its own change (a MIDI program change, which
    // the GUI side may follow after the host has chosen another): only the GUI side's own
    // changes set it here.
    if (!byHost && tellAudioSide) s->setCurrentProgram(program);
    s->updateHostDisplay();
  }
}

void CPatchManager::CopyProgram(int32_t first, int32_t last) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    entries_[i].parameter->copyCurrentToPrograms(currentProgram_, first, last);
  }
}

CString CPatchManager::GetProgramName(int32_t program) const {
  if (program == -1) program = currentProgram_;
  auto it = names_.find(program);
  if (it != names_.end()) return it->second;
  // Numbers shown to the user start at 1 and are padded to three places: program 4 without a name
  // gives "Patch   5".
  return text::wformat("Patch %3lld", static_cast<long long>(program) + 1);
}

void CPatchManager::SetProgramName(const CString& name, int32_t program) {
  if (program == -1) program = currentProgram_;
  // Only programs that were given a name have an entry; GetProgramName makes up the text for the
  // others.
  names_[program] = name;
  refreshProgramNames(program == currentProgram_);
}

void CPatchManager::refreshProgramNames(bool currentNamed) {
  // The list control rebuilds all 128 names for its listeners.
  if (PatchParameter_base* list = GetHostControl(u"ProgramNamesList", false))
    list->notifyFieldChanged(FT_VALUE, 0);
  if (!currentNamed) return;
  if (PatchParameter_base* current = GetHostControl(u"ProgramName", false))
    current->notifyFieldChanged(FT_VALUE, 0);
  if (IPluginShell* s = shell()) s->updateHostDisplay();
}

// ---- parameters ----

std::vector<PatchParameter_base*> CPatchManager::parameters() const {
  std::vector<PatchParameter_base*> out;
  out.reserve(entries_.size());
  for (const Entry& e : entries_) out.push_back(e.parameter.get());
  return out;
}

std::vector<PatchParameter_base*> CPatchManager::CollectVstParameters() const {
  std::vector<PatchParameter_base*> out;
  for (const Entry& e : entries_) {
    // GetHostControl marks its controls private, so they are left out here.
    if (!e.parameter->isPrivate()) out.push_back(e.parameter.get());
  }
  return out;
}

PatchParameter_base* CPatchManager::FindParameter(CDocOb* owner, int32_t parameterId) const {
  // A negative id identifies nothing. Several old records may carry one until adoptLegacyParameter
  // assigns a real id.
  if (parameterId < 0) return nullptr;
  for (const Entry& e : entries_) {
    if (e.owner == owner && e.parameter->getParameterId() == parameterId) return e.parameter.get();
  }
  return nullptr;
}

void CPatchManager::file(std::unique_ptr<PatchParameter_base> parameter) {
  // The entry keeps its own copy of the owner for searching. Changing the owner of a filed
  // parameter therefore means taking it out and filing it again, as adoptLegacyParameter does.
  CDocOb* owner = parameter->getOwner();
  auto last = std::find_if(entries_.rbegin(), entries_.rend(),
                           [&](const Entry& e) { return e.owner == owner; });
  if (last == entries_.rend()) {
    entries_.push_back(Entry{owner, std::move(parameter)});  // a new owner goes last
  } else {
    // base() of the reverse iterator is the place just after the owner's last entry. With A1 A2 B1
    // in the list, filing A3 gives A1 A2 A3 B1.
    entries_.insert(last.base(), Entry{owner, std::move(parameter)});
  }
}

void CPatchManager::AddParameter(std::unique_ptr<PatchParameter_base> parameter) {
  if (!parameter) return;
  parameter->setPatchManager(this);
  HandleRegistry* registry = handleRegistry();
  // Only a clash is settled here. A parameter whose handle is free is not registered by this call,
  // so the code that makes new parameters registers them beforehand.
  if (registry && registry->isTakenByOther(parameter.get()))
    registry->addWithNewHandle(parameter.get());
  file(std::move(parameter));
}

// Looks for a record of an old document that has neither owner nor id and whose pin sits on this
// module, then gives it both. Without this step GetOrCreateParameter would make a second parameter
// beside the stored one.
PatchParameter_base* CPatchManager::adoptLegacyParameter(CDocOb* owner, int32_t parameterId,
                                                         const CString& name) {
  if (!owner) return nullptr;
  for (size_t i = 0; i < entries_.size(); ++i) {
    PatchParameter_base& p = *entries_[i].parameter;
    if (entries_[i].owner || p.getParameterId() >= 0) continue;
    IPlug* plug = p.getPlug();
    IPlugOwner* module = plug ? plug->getOwner() : nullptr;
    if (!module || module->asDocOb() != owner) continue;
    const int32_t bound = bound_parameter_id(plug, owner);
    // A known id decides alone, even if the names agree; the name counts only when no id could be
    // found.
    if (bound >= 0 ? bound != parameterId : p.getName() != name) continue;
    // Moved out before the erase, which would otherwise destroy the parameter. It is filed again
    // because it now belongs to an owner's group.
    std::unique_ptr<PatchParameter_base> taken = std::move(entries_[i].parameter);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    taken->setOwner(owner);
    taken->setParameterId(parameterId);
    PatchParameter_base* raw = taken.get();
    file(std::move(taken));
    return raw;
  }
  return nullptr;
}

int32_t CPatchManager::setupHandle(HandleRegistry& registry, CDocOb* owner, int32_t parameterId) {
  // A parameter the document does not store is made anew by every instance of the project: its
  // handle comes from its module's stored handle and its id, so that each instance gives it the
  // same one and chunks (which name parameters by handle) find it in a fresh instance.
  if (owner && owner->getHandle() >= 0) {
    // Unsigned arithmetic wraps, so the result is the same on every run. Saved chunks hold handles
    // made this way: changing a constant or the order of these steps would leave them unable to
    // find their parameters.
    uint32_t h = static_cast<uint32_t>(owner->getHandle()) * 2654435761u;
    h ^= (static_cast<uint32_t>(parameterId) + 0x9E3779B9u) * 0x85EBCA6Bu;
    // On a collision the next numbers are tried, up to eight candidates in all. The result then
    // depends on what is already registered, and so on the order in which parameters are created.
    for (int probe = 0; probe < 8; ++probe, ++h) {
      // Clearing the top bit keeps the handle from being negative: 0x80000005 becomes 5.
      const auto candidate = static_cast<int32_t>(h & 0x7FFFFFFFu);
      if (!registry.find(candidate)) return candidate;
    }
  }
  // Reached when the owner is missing or has a negative handle, or when all eight candidates are
  // taken. This handle is not derived from the module and the id.
  return registry.newHandle();
}

PatchParameter_base* CPatchManager::GetOrCreateParameter(CDocOb* owner,
                                                         const ModuleParameterInfo& d) {
  PatchParameter_base* p = FindParameter(owner, d.id);
  // Adoption comes before creation, so that an old record is reused rather than doubled.
  if (!p) p = adoptLegacyParameter(owner, d.id, d.name);
  std::unique_ptr<PatchParameter_base> fresh;
  if (!p) {
    switch (d.datatype) {
      case DT_ENUM: fresh = std::make_unique<PatchParameterEnum>(owner, d); break;
      case DT_STRING: fresh = std::make_unique<PatchParameterText>(owner, d); break;
      case DT_BOOL: fresh = std::make_unique<PatchParameterBool>(owner, d); break;
      case DT_FLOAT: fresh = std::make_unique<PatchParameterFloat>(owner, d); break;
      case DT_INT: fresh = std::make_unique<PatchParameterInt>(owner, d); break;
      case DT_BLOB: fresh = std::make_unique<PatchParameterBlob>(owner, d); break;
      // An unsupported datatype returns before anything is registered or filed; the caller gets
      // null.
      default: return nullptr;
    }
    p = fresh.get();
  }
  // Done for found parameters as well as new ones, so the module's description overrides what a
  // document stored.
  p->setPolyphonic((d.flags & kParameterFlagPolyphonic) != 0);
  p->setPolyphonicGate((d.flags & kParameterFlagPolyphonicGate) != 0);
  IModuleType* type = owner ? owner->GetModuleInfo() : nullptr;
  p->setOwnerIsSdk1(type && type->GetModuleKind() == 1);
  // Empty metadata leaves the parameter's present list or file extension as it is.
  if (!d.metadata.empty()) {
    if (d.datatype == DT_ENUM) {
      if (auto* e = dynamic_cast<PatchParameterEnum*>(p)) e->metadata().setEnumList(d.metadata);
    } else if (d.datatype == DT_STRING) {
      if (auto* t = dynamic_cast<PatchParameterText*>(p))
        t->metadata().setFileExtension(d.metadata);
    }
  }
  if (!fresh) {
    // Records of old documents carry no values: such a parameter starts from the description's
    // default like a new one.
    if (p->voiceCount() == 0) {
      p->setDefaultText(d.defaultValue);
      p->allocateStorage(true, -1);
    }
    return p;
  }
  HandleRegistry* registry = handleRegistry();
  const int32_t handle =
      registry ? setupHandle(*registry, owner, d.id) : UniqueSnowflake::kNeverRegistered;
  // The automation id and the program-change flag are taken from the description only for a new
  // parameter; an existing one has returned above with its own.
  p->setAutomationId(d.automation);
  p->setIgnoreProgramChange((d.flags & kParameterFlagIgnoreProgramChange) != 0);
  p->setHandle(handle);
  // Registered under its handle before AddParameter, whose clash test then finds the parameter
  // itself and leaves the derived handle alone. The raw pointer p stays valid after the move,
  // since the list now owns the same object.
  if (registry) registry->add(p);
  AddParameter(std::move(fresh));
  p->allocateStorage(true, -1);
  return p;
}

PatchParameter_base* CPatchManager::GetHostControl(const CString& name, bool create) {
  // An empty name is not searched for, as it would match an entry that has no host control name.
  if (!name.empty()) {
    for (const Entry& e : entries_) {
      if (e.parameter->getHostControlName() == name) return e.parameter.get();
    }
  }
  if (!create) return nullptr;
  std::unique_ptr<PatchParameter_base> control = create_host_control(lookup_host_control(name));
  if (!control) return nullptr;
  control->setOwner(owner_ ? owner_->asDocOb() : nullptr);
  control->setHostControlName(name);
  // Not persistent, so SaveChunk leaves the control out; its handle can therefore be a new one in
  // every instance.
  control->setPersistent(false);
  control->setPrivate(true);
  if (HandleRegistry* registry = handleRegistry()) registry->addWithNewHandle(control.get());
  PatchParameter_base* raw = control.get();
  AddParameter(std::move(control));
  raw->allocateStorage(true, -1);
  return raw;
}

void CPatchManager::SetParameterRange(CDocOb* owner, int32_t parameterId, double minimum,
                                      double maximum) {
  PatchParameter_base* p = FindParameter(owner, parameterId);
  if (!p) return;
  const int32_t type = p->getFieldType(FT_RANGE_LO);
  // The type of the range field decides, not that of the value. Parameters whose range is neither
  // float nor int are left unchanged.
  if (type != DT_FLOAT && type != DT_INT) return;
  for (const auto& [field, v] :
       {std::pair{FT_RANGE_HI, maximum}, std::pair{FT_RANGE_LO, minimum}}) {
    if (type == DT_FLOAT) {
      const float f = static_cast<float>(v);
      p->setField(field, &f, 4, 0, -1);
      continue;
    }
    // Truncated toward zero, within the int32 range (not a number gives 0).
    int32_t i = 0;
    // The limits are tested before the cast because converting a double outside the int32 range is
    // undefined. 3e9 gives 2147483647, 2.9 gives 2 and -2.9 gives -2. Not a number fails all three
    // tests, the last being v == v, and keeps the 0.
    if (v >= 2147483647.0) {
      i = 2147483647;
    } else if (v <= -2147483648.0) {
      i = -2147483647 - 1;
    } else if (v == v) {
      i = static_cast<int32_t>(v);
    }
    p->setField(field, &i, 4, 0, -1);
  }
}

void CPatchManager::RemoveParameters(CDocOb* owner, int32_t parameterId) {
  HandleRegistry* registry = handleRegistry();
  // Runs from the back, so an erase does not shift the entries still to be visited. A parameterId
  // of -1 removes everything the owner has.
  for (size_t i = entries_.size(); i-- > 0;) {
    if (i >= entries_.size()) continue;  // a destructor may have removed others
    Entry& e = entries_[i];
    if (e.owner != owner || (parameterId != -1 && e.parameter->getParameterId() != parameterId))
      continue;
    if (registry) registry->remove(e.parameter.get());
    // The entry is erased while the parameter is still alive, and the parameter is destroyed at
    // the end of this pass. Its destructor then finds a list that no longer contains it. The
    // reference e is invalid after the erase.
    std::unique_ptr<PatchParameter_base> doomed = std::move(e.parameter);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void CPatchManager::EnumerateParameters(HandleRegistry& registry) {
  for (const Entry& e : entries_) registry.add(e.parameter.get());
}

void CPatchManager::ClearDspConnections() {
  for (const Entry& e : entries_) e.parameter->clearDspConnections();
}

void CPatchManager::NotifyClients(PatchParameter_base* parameter, int32_t field, int32_t voice,
                                  const void* data, int32_t size) {
  // Over a copy: a listener may remove itself.
  const std::vector<IPluginGui*> clients = clients_;
  for (IPluginGui* client : clients)
    client->onParameterUpdate(parameter->getHandle(), field, voice, data, size);
  const int32_t index = parameter->getHostParameterIndex();
  if (index < 0) return;  // not in the host's list
  // The host gets the current normalized value whichever field changed; the field itself goes only
  // to the clients.
  if (IPluginShell* s = shell()) s->automateParameter(index, parameter->getNormalized());
}

// ---- IGuiHost ----

int32_t CPatchManager::addClient(IPluginGui* client) {
  // The pointer is not owned, so a client must be removed before it is destroyed. One added twice
  // is called twice and needs two removals.
  clients_.push_back(client);
  return 0;
}

int32_t CPatchManager::removeClient(IPluginGui* client) {
  auto it = std::find(clients_.begin(), clients_.end(), client);
  if (it != clients_.end()) clients_.erase(it);
  return 0;
}

int32_t CPatchManager::getParameter(int32_t handle, IGuiHostParameter** out) {
  *out = nullptr;
  if (HandleRegistry* registry = handleRegistry()) {
    // The registry can hold other kinds of object, hence the cast. An unknown handle also returns
    // 0, so callers have to test *out.
    if (auto* p = dynamic_cast<PatchParameter_base*>(registry->find(handle)))
      *out = p->guiHostParameter();
  }
  return 0;
}

int32_t CPatchManager::createParameterIterator(int32_t moduleHandle,
                                               IGuiHostParameterIterator** out) {
  *out = new PmParameterIterator(*this, moduleHandle);
  return 0;
}

// ---- document record ----

void CPatchManager::Serialize(CArchive& ar) {
  // Reads only. The fields have no lengths or tags, so each version test below must match the
  // layout exactly or everything after it is read from the wrong place.
  require_loading(ar);
  const int32_t v = get_document_version();
  currentProgram_ = ar.Read<int32_t>();
  if (v >= 111000) {
    midiChannel_ = ar.Read<int32_t>();
    if (v == 111000) ar.Read<uint8_t>();  // a byte only this version carries
    if (v >= 111001) voiceMode_ = ar.Read<int32_t>();
  }
  const int32_t names = ar.Read<int32_t>();
  if (names < 0) damaged("negative program name count");
  ar.CheckAvailable(static_cast<uint64_t>(names) * 5u);  // a number and at least a length byte each
  for (int32_t i = 0; i < names; ++i) {
    const int32_t program = ar.Read<int32_t>();
    // If a program number occurs twice, the later name wins.
    names_[program] = ar.ReadString();
  }
  // Documents older than this hold no parameter list in the record, which ends here.
  if (v < 95311) return;
  int64_t count = -1;  // from 95321 on the list ends at a negative type id
  if (v < 95321) {
    count = ar.Read<int32_t>();
    if (count < 0) damaged("negative parameter count");
    ar.CheckAvailable(static_cast<uint64_t>(count) * 8u);  // a type id and a handle each
  }
  for (int64_t i = 0; count < 0 || i < count; ++i) {
    const int32_t type = ar.Read<int32_t>();
    // The same negative id is the regular end mark in a list without a count and damage in a
    // counted one.
    if (type < 0) {
      if (count < 0) break;
      damaged("negative parameter type id");
    }
    std::unique_ptr<PatchParameter_base> p =
        PersistenceRegistry::instance().create_as<PatchParameter_base>(type);
    // A record does not state its size, so one of an unknown type cannot be skipped and loading
    // stops.
    if (!p) throw CArchiveException(CArchiveException::badClass, {}, "unknown parameter type id");
    p->Serialize(ar);
    p->setPatchManager(this);
    // Filed after its record has been read, since file() asks the parameter for its owner to
    // choose the place.
    file(std::move(p));
  }
}
