/*
 * Gives document objects their shared behaviour: loading, handle registration, selection, deletion
 * and idle time. An object stores no document pointer; it asks its parent chain each time, so most
 * of these services quietly do nothing while it is detached.
 */
#include "core/doc_ob.h"

#include "core/document_version.h"
#include "platform/byte_file.h"

TW_IMPLEMENT_SERIAL(CDocOb, CObject, 1)

void require_loading(CArchive& ar) { ar.RequireLoading(); }

CDocOb::CDocOb(IModuleType* moduleInfo) : moduleInfo_(moduleInfo) {}

CDocOb::~CDocOb() = default;

void CDocOb::Serialize(CArchive& ar) {
  require_loading(ar);
  const int32_t version = get_document_version();
  // The comparison is strict: version 110000 itself carries neither field.
  if (version > 110000) {
    moduleInfo_ = read_object_as<IModuleType>(ar);
    int32_t handle = 0;
    ar >> handle;
    setHandle(handle);
  }
  // The result is unused, but the read moves the archive past the reference so that the next field
  // lines up.
  if (version < 59) read_object_as<IDocContainer>(ar);
}

void CDocOb::RegisterHandle(int32_t) {
  if (IDocument* doc = GetDocument()) doc->handleRegistry().add(this);
}

void CDocOb::Setup(bool loaded) {
  if (loaded) return;
  if (IDocument* doc = GetDocument()) doc->handleRegistry().addWithNewHandle(this);
}

// Climbs one parent per call; a root without a parent answers null unless its class overrides
// this.
IDocument* CDocOb::GetDocument() { return parent_ ? parent_->asDocOb()->GetDocument() : nullptr; }

void CDocOb::OpenObjectView() {
  IDocument* doc = GetDocument();
  if (!doc) return;
  CString caption = moduleInfo_ ? moduleInfo_->GetName() : CString();
  const CString title = GetTitle();
  // A type named Slider with the title Volume gives: Slider 'Volume'.
  if (title != caption) caption += u" '" + title + u"'";
  doc->OpenView(this, kObjectView, caption, -1);
}

void CDocOb::Delete() {
  IDocument* doc = GetDocument();
  const int32_t handle = getHandle();
  // Only this object's own entry is erased afterwards: a handle that another object holds
  // stays registered.
  const bool registered = doc && handle >= 0 && doc->handleRegistry().find(handle) == this;
  // The document was looked up first because it is found through the parent, which this step may
  // detach.
  if (parent_) parent_->RemoveChild(this);
  if (doc) doc->SetModified(true);
  delete this;
  // The object is gone here, so only the local copies may be used.
  if (registered) doc->handleRegistry().erase(handle);
}

void CDocOb::SetSelected(bool selected, bool exclusive) {
  // Runs before the unchanged-state test, so selecting an already selected object still deselects
  // its siblings.
  if (exclusive && parent_) parent_->asDocOb()->DeselectOthers(false, this);
  if (selected == selected_) return;
  selected_ = selected;
  notify(DN_SELECTION, selected ? 1 : 0);
}

uint32_t CDocOb::GetModuleFlags() { return moduleInfo_ ? moduleInfo_->GetFlags() : 0; }

IDocPatchManager* CDocOb::GetPatchManager() {
  return parent_ ? parent_->asDocOb()->GetPatchManager() : nullptr;
}

void CDocOb::SetModified() {
  if (IDocument* doc = GetDocument()) doc->SetModified(true);
}

void CDocOb::StartIdle() {
  if (IDocument* doc = GetDocument()) doc->AddIdleClient(this);
}

void CDocOb::StopIdle() {
  if (IDocument* doc = GetDocument()) doc->RemoveIdleClient(this);
}

std::unique_ptr<ByteFile> IDocument::OpenDataFile(CStringView, CStringView) { return nullptr; }
