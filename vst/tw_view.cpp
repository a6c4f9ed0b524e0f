/*
 * Implements the panel's root view and the editor's variant of it: opening fills the view from the
 * root container, resizing reaches the single content object, and closing empties the handle map.
 * The Open, Close and SetRect overrides each hold a PanelScope across their base call.
 */
#include "vst/tw_view.h"

#include "core/container.h"
#include "gui/panel_lock.h"
#include "gui/skin.h"

// ---- CTonweaverViewBase ----

CTonweaverViewBase::CTonweaverViewBase(ui::Display& display, const ui::Rect& rect, CDocOb* document)
    : PanelHost(display, nullptr, rect) {
  SetDocObject(document);
  SetViewType(kStructureViewType);
}

CTonweaverViewBase::~CTonweaverViewBase() {
  if (auto* container = dynamic_cast<CContainer*>(GetDocObject()))
    container->ClearOpenView(GetViewType());
}

SkinInfo* CTonweaverViewBase::GetSkin() { return get_skin_list().FindSkin(u"default"); }

void CTonweaverViewBase::Close() {
  PanelScope scope;
  PanelHost::Close();
  GetHandleMap()->clear();
}

CVisualOb* CTonweaverViewBase::Content() {
  const std::vector<CVisualOb*> children = Children();
  return children.empty() ? nullptr : children.front();
}

// ---- CTonweaverViewVST ----

CTonweaverViewVST::CTonweaverViewVST(ui::Display& display, const ui::Rect& rect, CContainer* root)
    : CTonweaverViewBase(display, rect, root), root_(root) {
  // Replaces the structure kind set by the base constructor; the base destructor reads the kind
  // again to clear the matching open view.
  SetViewType(kPanelViewType);
}

void CTonweaverViewVST::Open() {
  PanelScope scope;
  CTonweaverViewBase::Open();
  if (root_) ShowContents(root_);
}

void CTonweaverViewVST::SetRect(const ui::Rect& r) {
  PanelScope scope;
  // The content is placed relative to the view: a view at 100, 50 gives it the same size at 0, 0.
  if (CVisualOb* content = Content()) content->SetRect(r.moveTo(0, 0));
  CTonweaverViewBase::SetRect(r);
}

ui::Size CTonweaverViewVST::GetPreferredSize() {
  CVisualOb* content = Content();
  return content ? content->GetPreferredSize() : CTonweaverViewBase::GetPreferredSize();
}
