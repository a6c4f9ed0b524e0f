#pragma once
// Base of every document object (modules, containers, connections): an archivable object that
// notifies observers, owns features, carries a message handle and can receive idle time.
// Document objects live on the GUI thread.

#include <cstdint>

#include "core/doc_interfaces.h"
#include "core/handle_registry.h"
#include "core/notifier.h"
#include "core/value_binding.h"
#include "platform/archive.h"

class CVisualOb;
class IContextMenuBuilder;
class PanelHandleMap;

class CDocOb : public CObject,
               public Notifier,
               public has_features,
               public ui_msg_target,
               public IdleClient {
  TW_DECLARE_SERIAL(CDocOb)

 public:
  explicit CDocOb(IModuleType* moduleInfo = nullptr);
  // Subscribers hear DN_DESTROYING from the Notifier part, after the derived parts are gone:
  // derived classes send it themselves first thing in their destructors.
  ~CDocOb() override;

  // Load only. Documents above version 110000 carry the module type and the handle; below 59,
  // a reference to the container, read and dropped.
  void Serialize(CArchive& ar) override;
  // Enters the object in the document's handle registry under its stored handle (a clash
  // draws a new one).
  virtual void RegisterHandle(int32_t unused = 0);
  // A new object (loaded false) gets a new handle and is registered.
  virtual void Setup(bool loaded);
  virtual IDocument* GetDocument();
  // Asks the document to open an object view captioned with the type's name (and the title in
  // quotes when it differs).
  virtual void OpenObjectView();
  virtual int32_t OnCommand(int32_t, int32_t command) { return 0; }
  virtual DocRect GetViewRect(int32_t viewKind) { return {}; }
  virtual void SetViewRect(int32_t viewKind, const DocRect& rect) {}
  virtual void BuildContentsView(CVisualOb* view) {}
  virtual void BuildPanelView(CVisualOb* view, PanelHandleMap* handles) {}
  // The object's context-menu entries, aimed at the panel object that shows it (x, y in that
  // object's coordinates); the commands come back through OnCommand. None by default.
  virtual void BuildContextMenu(int32_t viewKind, IContextMenuBuilder* builder, CVisualOb* target,
                                int32_t x, int32_t y) {}
  // Leaves the parent, marks the document modified, deletes the object and erases its handle.
  virtual void Delete();
  virtual void OpenContentsView() {}
  virtual void SetParent(IDocContainer* parent) { parent_ = parent; }
  virtual void SetParentTree(IDocContainer* parent) { SetParent(parent); }
  virtual DocRect GetPlacement(int32_t viewKind) { return {}; }
  virtual void SetPlacement(int32_t viewKind, const DocRect& rect) {}
  virtual CString GetTitle() { return {}; }
  virtual void SetTitle(const CString& title) {}
  virtual void DeselectOthers(bool selected, CDocOb* keep) {}
  // Exclusive selection deselects the siblings first; a changed state notifies DN_SELECTION.
  virtual void SetSelected(bool selected, bool exclusive);
  virtual uint32_t GetModuleFlags();
  virtual DocPoint GetViewOrigin(int32_t viewKind) { return {}; }
  virtual IDocPatchManager* GetPatchManager();

  void SetModified();
  void StartIdle();
  void StopIdle();

  IModuleType* GetModuleInfo() const { return moduleInfo_; }
  void SetModuleInfo(IModuleType* type) { moduleInfo_ = type; }
  IDocContainer* GetParent() const { return parent_; }
  bool IsSelected() const { return selected_; }

 private:
  bool selected_ = false;
  IModuleType* moduleInfo_;
  IDocContainer* parent_ = nullptr;
};

// Archive readers of the document objects only load: a storing archive raises writeOnly.
void require_loading(CArchive& ar);
// Reads one object reference of any class and answers it as T, raising badClass when it is
// not one (and not null). The object is borrowed.
template <class T>
T* read_object_as(CArchive& ar) {
  CObject* object = ar.ReadObject(nullptr);
  if (!object) return nullptr;
  T* typed = dynamic_cast<T*>(object);
  if (!typed) throw CArchiveException(CArchiveException::badClass, {}, "unexpected object class");
  return typed;
}
