/*
 * Owns a container's modules and lines and passes loading, handle registration, setup and host
 * chunks on to them. Serialize fills the child list without setting parents, which SetParentTree
 * does for the whole subtree. Only some containers hold a patch manager of their own;
 * GetPatchManager turns to the base class for the rest, while code that uses patchManager_
 * directly does nothing there. Questions such as HasPatchMemory go up through the parents until
 * one says yes.
 */
#include "core/container.h"

#include <algorithm>
#include <climits>

#include "core/chunk_modules.h"
#include "core/conversion.h"
#include "core/doc_iterators.h"
#include "core/document_version.h"
#include "core/line.h"
#include "core/module_registry.h"
#include "core/panel_bridge.h"
#include "platform/byte_file.h"

TW_IMPLEMENT_SERIAL(CContainer, CUG_with_patches, VERSIONABLE_SCHEMA | 95)

namespace {

void read_raw(CArchive& ar, DocRect& r) { ar >> r.left >> r.top >> r.right >> r.bottom; }
void read_raw(CArchive& ar, DocPoint& p) { ar >> p.x >> p.y; }

// Takes a child read by reference: a document object becomes the container's, anything else is
// left to the archive (an orphan the loader keeps until the document goes).
CDocOb* claim_child(CArchive& ar, CObject* object) {
  auto* child = dynamic_cast<CDocOb*>(object);
  if (child) ar.ClaimObject(object);
  return child;
}

}  // namespace

// The object stays in the unique_ptr until the cast has succeeded, so the throw for a wrong class
// still deletes it. A null object in the archive is passed on as "no manager".
IDocPatchManager* read_container_patch_manager(CArchive& ar) {
  const CRuntimeClass* cls = CRuntimeClass::FromName("CPatchManager");
  std::unique_ptr<CObject> object(ar.ReadOwnedObject(cls));
  if (!object) return nullptr;
  auto* manager = dynamic_cast<IDocPatchManager*>(object.get());
  if (!manager) throw CArchiveException(CArchiveException::badClass, {}, "not a patch manager");
  object.release();
  return manager;
}

// Gives null when the class is not found or is not a patch manager, so callers must test the
// result.
std::unique_ptr<IDocPatchManager> create_container_patch_manager(IDocContainer* owner) {
  const CRuntimeClass* cls = CRuntimeClass::FromName("CPatchManager");
  std::unique_ptr<CObject> object(cls ? cls->CreateObject() : nullptr);
  auto* manager = dynamic_cast<IDocPatchManager*>(object.get());
  if (!manager) return nullptr;
  object.release();
  manager->SetOwner(owner);
  return std::unique_ptr<IDocPatchManager>(manager);
}

CDocOb* create_CContainer(Module_Info* type) { return new CContainer(type); }

CContainer::CContainer() = default;

CContainer::CContainer(IModuleType* type) : CUG_with_patches(type) { GetSkin(); }

SkinInfo* CContainer::GetSkin() {
  PanelBridge* bridge = panel_bridge();
  return bridge ? bridge->findSkin(skinName_) : nullptr;
}

CContainer::~CContainer() {
  notifyUntilEmpty(DN_DESTROYING);
  IDocument* doc = GetDocument();
  while (!children_.empty()) {
    CDocOb* child = children_.back();
    // The child leaves the list before it is deleted, so nothing that runs during its destruction
    // can find it there.
    children_.pop_back();
    const int32_t handle = child->getHandle();
    // Worked out before the delete, while the child can still be asked for its handle. A registry
    // entry that leads to some other object is left in place.
    const bool registered = doc && handle >= 0 && doc->handleRegistry().find(handle) == child;
    delete child;
    if (registered) doc->handleRegistry().erase(handle);
  }
  // Released after the children, so the manager still exists while they are destroyed.
  patchManager_.reset();
}

// Fields are read in the order they lie in the archive, each under a limit on the document
// version. Moving a read or altering a limit shifts everything read after it.
void CContainer::Serialize(CArchive& ar) {
  CUG::Serialize(ar);
  const int32_t version = get_document_version();
  if (version > 9) {
    if (version > 95269) {
      if (version > 111340) panelGroupFlag_ = ar.Read<uint8_t>() != 0;
      patchManager_.reset(read_container_patch_manager(ar));
    }
    // From version 95321 on no count is stored, and INT_MAX lets the loop run until the null
    // object that ends the list. Older documents give a count, though a null object still ends the
    // loop early.
    int32_t count = INT_MAX;
    if (version < 95321) {
      ar >> count;
      if (count < 0)
        throw CArchiveException(CArchiveException::genericException, {}, "negative child count");
      // Asks for two bytes per counted child before the loop starts: a count of 1000 needs 2000
      // bytes available.
      ar.CheckAvailable(static_cast<uint64_t>(count) * 2);
    }
    for (int32_t i = 0; i < count; ++i) {
      CObject* object = ar.ReadObject(nullptr);
      if (!object) break;
      // InsertChild rather than AddChild: while loading, no parent is set and no DN_CHILD_ADDED is
      // sent.
      if (CDocOb* child = claim_child(ar, object)) InsertChild(child);
    }
  } else {
    // Version 9 and older: children are appended in file order, without the sorting that
    // InsertChild does.
    for (uint32_t n = ar.ReadCount(); n > 0; --n) {
      if (CDocOb* child = claim_child(ar, ar.ReadObject(nullptr))) children_.push_back(child);
    }
  }
  if (version > 94950) read_raw(ar, panelRect_);
  read_raw(ar, panelViewRect_);
  read_raw(ar, structureViewRect_);
  if (version > 27) {
    read_raw(ar, panelScroll_);
    read_raw(ar, structureScroll_);
  }
  if (version > 8) ar >> openViews_;
  // Stays in force for documents up to version 47, which carry no skin name.
  skinName_ = u"default";
  if (version > 47) skinName_ = ar.ReadString();
  GetSkin();
  if (version > 49 && version < 95270) {
    // Program memory of older documents: names, then the current program.
    std::vector<CString> names;
    for (uint32_t n = ar.ReadCount(); n > 0; --n) names.push_back(ar.ReadString());
    int32_t current = 0;
    ar >> current;
    // No manager was read above for these versions, so one is made to take the names. If that
    // fails, the names have still been read, which keeps the archive at the right place for the
    // fields that follow.
    if (!patchManager_) patchManager_ = create_container_patch_manager(this);
    if (patchManager_) {
      for (size_t i = 0; i < names.size(); ++i)
        patchManager_->SetProgramName(names[i], static_cast<int32_t>(i));
      patchManager_->SetProgram(current);
    }
  }
  if (version > 94950) {
    hideSpare_ = ar.Read<uint8_t>() != 0;
    if (version > 110000) read_raw(ar, panelOrigin_);
  }
  if (version < 94811) {
    if (Module_Info* type = ModuleRegistry::instance().find(u"Container")) SetModuleInfo(type);
  }
}

// Modules go to the front and lines to the back: inserting M1, L1, M2 gives M2, M1, L1. A reverse
// walk, as in RegisterHandle and Setup, therefore meets the lines first and then the modules in
// the order they were inserted.
void CContainer::InsertChild(CDocOb* child) {
  if (dynamic_cast<CLine2*>(child))
    children_.push_back(child);
  else
    children_.push_front(child);
}

void CContainer::AddChild(CDocOb* child) {
  InsertChild(child);
  // Set before the notification, so that listeners see a child that already knows its parent.
  child->SetParent(this);
  notify(DN_CHILD_ADDED, reinterpret_cast<intptr_t>(child));
}

// Takes the child out of the list without deleting it; from then on the destructor no longer
// reaches it, so the caller has to see to its lifetime. DN_DESTROYING goes out while the child is
// still listed.
void CContainer::RemoveChild(CDocOb* child) {
  child->notifyUntilEmpty(DN_DESTROYING);
  auto it = std::find(children_.begin(), children_.end(), child);
  if (it != children_.end()) children_.erase(it);
}

CDocOb* CContainer::GetChildAt(int32_t index) {
  return index >= 0 && index < GetChildCount() ? children_[static_cast<size_t>(index)] : nullptr;
}

// canConnect is not consulted here; a caller that wants its rules applied must ask beforehand. The
// line becomes a child before its Setup runs.
CLine2* CContainer::Connect(IPlug* a, IPlug* b) {
  auto* line = new CLine2(a, b, ModuleRegistry::instance().find(u"Line"));
  AddChild(line);
  line->Setup(false);
  return line;
}

CUG* CContainer::GetFirstModule() {
  for (CDocOb* child : children_)
    if (auto* module = dynamic_cast<CUG*>(child)) return module;
  return nullptr;
}

// Looks the module up from the start on each call, so a full walk takes time quadratic in the
// number of children. A module that is no longer listed ends the walk with null: when removing
// modules during a walk, fetch the next one first.
CUG* CContainer::GetNextModule(CUG* module) {
  auto it = std::find(children_.begin(), children_.end(), static_cast<CDocOb*>(module));
  if (it == children_.end()) return nullptr;
  for (++it; it != children_.end(); ++it)
    if (auto* next = dynamic_cast<CUG*>(*it)) return next;
  return nullptr;
}

void CContainer::RegisterHandle(int32_t) {
  IDocument* doc = GetDocument();
  // Tests patchManager_ and not GetPatchManager(), so a nested container without its own manager
  // does not enumerate another container's parameters again.
  if (patchManager_ && doc) patchManager_->EnumerateParameters(doc->handleRegistry());
  CDocOb::RegisterHandle();
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) (*it)->RegisterHandle();
}

void CContainer::Setup(bool loaded) {
  // A container without a parent, or one that holds a patch automator, needs its own manager; one
  // that loading has already supplied is kept.
  if ((!GetParent() || HasPatchAutomator()) && !patchManager_)
    patchManager_ = create_container_patch_manager(this);
  setupInProgress_ = true;
  try {
    CUG::Setup(loaded);
  } catch (...) {
    // Cleared on this path too, otherwise a failed setup would leave the container marked as still
    // being set up.
    setupInProgress_ = false;
    throw;
  }
  setupInProgress_ = false;
  if (loaded) {
    if (IPlug* spare = GetPlugByName(u"Spare")) spare->setMark(hideSpare_);
    // The walk uses a copy, because a child's Setup that adds or removes children would invalidate
    // iterators into children_.
    const std::deque<CDocOb*> current = children_;
    for (auto it = current.rbegin(); it != current.rend(); ++it) (*it)->Setup(true);
  } else if (GetParent()) {
    // Called for its side effect: a newly made nested container gets its IO module here. One
    // without a parent gets none.
    FindIoModule();
  }
}

IDocument* CContainer::GetDocument() { return document_ ? document_ : CDocOb::GetDocument(); }

DocRect CContainer::GetViewRect(int32_t viewKind) {
  if (viewKind == kPanelView) return panelViewRect_;
  if (viewKind == kStructureView) return structureViewRect_;
  return {};
}

void CContainer::SetViewRect(int32_t viewKind, const DocRect& rect) {
  if (viewKind == kPanelView) {
    panelViewRect_ = rect;
  } else if (viewKind == kStructureView) {
    structureViewRect_ = rect;
  } else {
    // An unknown view kind changes nothing, so the document is not marked as modified.
    return;
  }
  SetModified();
}

void CContainer::OpenContentsView() {
  if (IDocument* doc = GetDocument()) doc->OpenView(this, kStructureView, GetTitle(), -1);
}

void CContainer::SetParentTree(IDocContainer* parent) {
  SetParent(parent);
  // A manager read by Serialize has no owner set there; it gets one here.
  if (patchManager_) patchManager_->SetOwner(this);
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) (*it)->SetParentTree(this);
}

DocRect CContainer::GetPlacement(int32_t viewKind) {
  return viewKind == kPanelView ? panelRect_ : CUG::GetPlacement(viewKind);
}

void CContainer::SetPlacement(int32_t viewKind, const DocRect& rect) {
  if (viewKind != kPanelView) return CUG::SetPlacement(viewKind, rect);
  // An unchanged rectangle sends no notification, so a listener that sets the same value back
  // cannot start a loop.
  if (rect == panelRect_) return;
  panelRect_ = rect;
  notify(DN_PLACEMENT, kPanelView);
}

// Gives `selected` to every child except `keep`, so true selects the others and false deselects
// them. The copy keeps the walk valid if a child's reaction alters the list.
void CContainer::DeselectOthers(bool selected, CDocOb* keep) {
  const std::deque<CDocOb*> current = children_;
  for (CDocOb* child : current)
    if (child != keep) child->SetSelected(selected, false);
}

DocPoint CContainer::GetViewOrigin(int32_t viewKind) {
  if (viewKind == kPanelView) return panelScroll_;
  if (viewKind == kStructureView) return structureScroll_;
  return {};
}

void CContainer::SetViewOrigin(int32_t viewKind, int32_t x, int32_t y) {
  (viewKind == kPanelView ? panelScroll_ : structureScroll_) = DocPoint{x, y};
}

void CContainer::SetPanelGroupFlag(bool flag) {
  panelGroupFlag_ = flag;
  SetModified();
}

IDocPatchManager* CContainer::GetPatchManager() {
  return patchManager_ ? patchManager_.get() : CDocOb::GetPatchManager();
}

void CContainer::SetPatchManager(std::unique_ptr<IDocPatchManager> manager) {
  patchManager_ = std::move(manager);
  if (patchManager_) patchManager_->SetOwner(this);
}

// Returns the first module flagged as an IO module, or creates one. Null means the registry made
// nothing, or an object that is not a CUG, which is deleted.
IPlugOwner* CContainer::FindIoModule() {
  for (CUG* m = GetFirstModule(); m; m = GetNextModule(m))
    if (m->GetModuleFlags() & kModuleFlagIoModule) return m;
  CDocOb* created = ModuleRegistry::instance().create_doc_ob(u"IO Mod");
  auto* io = dynamic_cast<CUG*>(created);
  if (!io) {
    delete created;
    return nullptr;
  }
  AddChild(io);
  io->Setup(false);
  // Read after Setup, then shifted by 20 on both axes with the size kept: left 0, right 50 becomes
  // left 20, right 70.
  DocRect r = io->GetPlacement(kStructureView);
  r.left += 20;
  r.right += 20;
  r.top += 20;
  r.bottom += 20;
  io->SetPlacement(kStructureView, r);
  return io;
}

// Exchanges type objects that are not registered for the registry's own object with the same id.
// An object whose id the registry does not know keeps the type it has.
void CContainer::BindModuleInfos() {
  ModuleRegistry& registry = ModuleRegistry::instance();
  auto bind = [&registry](CDocOb* object) {
    IModuleType* type = object->GetModuleInfo();
    if (!type) return;
    auto* info = dynamic_cast<Module_Info*>(type);
    if (info && info->IsRegistered()) return;
    if (Module_Info* registered = registry.find(type->GetUniqueId()))
      object->SetModuleInfo(registered);
  };
  it_doc_ob_recursive it(this);
  for (it.first(); !it.isDone(); it.next()) bind(it.currentItem());
  bind(this);
}

// Types are compared by pointer, so an automator that still refers to an unregistered type object
// is not found until BindModuleInfos has exchanged it.
CDocOb* CContainer::HasPatchAutomator() {
  Module_Info* automator = ModuleRegistry::instance().find(u"TW Patch Automator");
  if (!automator) return nullptr;
  for (CDocOb* child : children_)
    if (child->GetModuleInfo() == automator) return child;
  return nullptr;
}

bool CContainer::HasPatchMemory() {
  if (HasPatchAutomator()) return true;
  auto* parent = GetParent() ? dynamic_cast<CContainer*>(GetParent()) : nullptr;
  return parent && parent->HasPatchMemory();
}

bool CContainer::GetIgnoreProgramChange() {
  // The pin is taken by index, so this relies on the container's pin order. A value of "1" here or
  // in any enclosing container makes the answer true.
  if (IPlug* plug = GetPlug(3); plug && plug->getDefault() == u"1") return true;
  auto* parent = GetParent() ? dynamic_cast<CContainer*>(GetParent()) : nullptr;
  return parent && parent->GetIgnoreProgramChange();
}

// Spare pins are left out, as in the two MIDI searches below.
int32_t CContainer::CountAudioPlugs(int32_t direction) {
  return static_cast<int32_t>(std::count_if(plugs_.begin(), plugs_.end(), [direction](IPlug* p) {
    return p->getDirection() == direction && p->getDatatype() == DT_VOLTS && !p->isSpare();
  }));
}

IPlug* CContainer::FirstMidiInput() {
  for (IPlug* p : plugs_)
    if (p->getDirection() == DR_IN && p->getDatatype() == DT_MIDI && !p->isSpare()) return p;
  return nullptr;
}

IPlug* CContainer::FirstMidiOutput() {
  for (IPlug* p : plugs_)
    if (p->getDirection() == DR_OUT && p->getDatatype() == DT_MIDI && !p->isSpare()) return p;
  return nullptr;
}

// ---- programs ----

void CContainer::CopyPatch(int32_t first, int32_t last) {
  auto* manager = GetPatchManager();
  if (!manager) return;
  // Fetched before the loop, which may rename the current program itself. With the name "Lead" and
  // programs 5 to 7, the new names run from "(Copy 1) Lead" to "(Copy 3) Lead".
  const std::string current = text::to_utf8(manager->GetProgramName(-1));
  int32_t n = 1;
  for (int32_t i = first; i <= last; ++i, ++n)
    manager->SetProgramName(text::wformat("(Copy %d) %s", n, current.c_str()), i);
  manager->CopyProgram(first, last);
}

int32_t CContainer::GetUniqueId() {
  IDocument* doc = GetDocument();
  return string_to_fourcc(doc ? doc->GetUniqueIdText() : CString());
}

int32_t CContainer::GetCurrentProgram() {
  auto* manager = GetPatchManager();
  return manager ? manager->GetProgram() : 0;
}

int32_t CContainer::GetSelectableProgramCount() {
  auto* manager = GetPatchManager();
  return manager ? manager->programCount() : GetProgramCount();
}

// Acts only on a manager of this container's own, whereas GetCurrentProgram also reads one found
// through the base class.
void CContainer::SetCurrentProgram(int32_t program) {
  if (patchManager_) patchManager_->SetProgram(program);
}

void CContainer::SetCurrentProgramName(const CString& name) {
  if (!patchManager_) return;
  patchManager_->SetProgramName(name, -1);
  NotifyPatchesChanged();
}

CString CContainer::GetCurrentProgramName() {
  return patchManager_ ? patchManager_->GetProgramName(-1) : CString();
}

CString CContainer::GetProgramName(int32_t index) {
  return patchManager_ ? patchManager_->GetProgramName(index) : CString();
}

// ---- chunks ----

int32_t CContainer::GetChunk(const uint8_t** data, bool programOnly) {
  *data = nullptr;
  // The pointer given to the host leads into this buffer, so it holds only until the next GetChunk
  // call or the container's end.
  chunkBuffer_.clear();
  chunkBuffer_.shrink_to_fit();
  IDocPatchManager* manager = GetPatchManager();
  if (!manager) return 0;
  try {
    MemoryFile file;
    {
      CArchive ar(file, CArchive::store);
      manager->SaveChunk(ar, programOnly);
      // Must directly follow the patch memory, because SetChunk looks for the section where
      // LoadChunk stopped reading.
      write_chunk_modules(ar, *this);
    }
    chunkBuffer_ = file.Detach();
  } catch (...) {
    // Nothing may reach the host: no chunk.
    chunkBuffer_.clear();
    return 0;
  }
  *data = chunkBuffer_.data();
  return static_cast<int32_t>(chunkBuffer_.size());
}

// Answers 1 when the patch memory was taken or at least one module entry was loaded, otherwise 0.
int32_t CContainer::SetChunk(const void* data, int32_t size, bool programOnly) {
  IDocPatchManager* manager = GetPatchManager();
  if (!manager || !data || size <= 0) return 0;
  bool took = false;
  try {
    MemoryFile file(static_cast<const uint8_t*>(data), static_cast<size_t>(size));
    CArchive ar(file, CArchive::load);
    took = manager->LoadChunk(ar, programOnly);
    // INT32_MAX is what the plug-in interface makes of a host's size beyond 32 bits: the bytes
    // past the patch memory are not known to exist, so no module section is looked for there.
    if (size < INT32_MAX && read_chunk_modules(ar, *this)) took = true;
  } catch (...) {
    // LoadChunk ends in an orderly way itself; nothing may reach the host.
  }
  return took ? 1 : 0;
}

// ---- audio graph ----

void CContainer::ClearDspUnit() {
  CUG::ClearDspUnit();
  for (CUG* m = GetFirstModule(); m; m = GetNextModule(m)) m->ClearDspUnit();
}

IDspMessageSink* CContainer::GetDspMessageSink() {
  if (!dspUnit_) return nullptr;
  IDocument* doc = GetDocument();
  return doc ? doc->GetDspMessageSink() : nullptr;
}

// False for a container with its own patch manager or with an enabled module that has flag 0x40.
// Disabled modules do not count, and only direct children are examined, not the contents of nested
// containers.
bool CContainer::IsFlattenable() {
  if (patchManager_) return false;
  for (CUG* m = GetFirstModule(); m; m = GetNextModule(m)) {
    if ((m->GetModuleFlags() & 0x40) && !m->IsDisabled()) return false;
  }
  return true;
}
