/*
 * Shows a container's modules as panel objects and keeps them in step with the document. The
 * container's notifications arrive in OnNotify, which builds, deletes, rebuilds or reopens
 * children. BuildChild enters new pins in the root view's handle map and wires them to parameters;
 * DeleteBuiltChild takes them out before the child goes. Opening lays out the children first and
 * then hands over to the base class. The derived view adds the container's skin, a background
 * picture, the saved scroll origin and an About command.
 */
#include "gui/panel_view.h"

#include <algorithm>

#include "core/container.h"
#include "core/document_version.h"
#include "core/gui_pin.h"
#include "core/panel_handle_map.h"
#include "gui/context_menu.h"
#include "gui/panel_lock.h"
#include "gui/skin.h"
#include "platform/ui/dc.h"

namespace {

// Every panel object with GUI pins in the subtree (the object itself included).
void collect_pins(CVisualOb* o, std::vector<HasGuiPins*>& out) {
  if (auto* pins = dynamic_cast<HasGuiPins*>(o)) out.push_back(pins);
  for (CVisualOb* c : o->Children()) collect_pins(c, out);
}

// Rounds down to a multiple of step, below zero too, where % alone would round towards zero: with
// step 8, 21 gives 16 and -5 gives -8. The step must be positive.
int32_t floor_mod_start(int32_t v, int32_t step) {
  int32_t m = v % step;
  if (m < 0) m += step;
  return v - m;
}

}  // namespace

// ---- CMyView_base ----

CMyView_base::CMyView_base(CContainer* container) : CPaintObject(nullptr), container_(container) {
  if (container_) container_->subscribe(this);
}

CMyView_base::~CMyView_base() {
  if (container_) container_->unsubscribe(this);
}

int32_t CMyView_base::GetGridSize() {
  IDocument* doc = GetDocument();
  // The view's own document comes first, then the container's; a view with neither falls back to a
  // grid of 8.
  if (!doc && container_) doc = container_->GetDocument();
  return doc ? doc->GetGridSize() : 8;
}

void CMyView_base::OnChildClicked(CVisualOb* child, bool takeFocus) {
  if (takeFocus) {
    if (child->IsFocusable())
      child->TakeFocus();
    else
      TakeFocus();
  }
  SetMovedMark(false);
}

void CMyView_base::OnNotify(Notifier* source, int32_t code, intptr_t data) {
  // This pointer is meaningful just for the codes that carry a document object; the other cases
  // must not use it.
  auto* doc = reinterpret_cast<CDocOb*>(data);
  switch (code) {
    case DN_PLUGS_CHANGED: RebuildChild(doc); break;
    case DN_DESTROYING:
      // Forgetting the container keeps the destructor from unsubscribing from an object that no
      // longer exists.
      if (container_ && source == static_cast<Notifier*>(container_)) container_ = nullptr;
      CPaintObject::OnNotify(source, code, data);
      break;
    case DN_CHILD_ADDED:
      if (container_ && source == static_cast<Notifier*>(container_) && doc) BuildChild(doc);
      break;
    case DN_CHILD_REMOVED:
      for (CVisualOb* c : Children()) {
        if (c->GetDocObject() == doc) {
          DeleteBuiltChild(c);
          break;
        }
      }
      break;
    case DN_REOPEN:
      for (CVisualOb* c : Children()) {
        // Closed children stay closed. Closing and opening the others makes them fetch their skin
        // images again, as CPanelBoxWnd::Open does.
        if (!c->TestFlag(VO_OPEN)) continue;
        c->Close();
        c->Open();
      }
      InvalidateInParent();
      break;
    default: CPaintObject::OnNotify(source, code, data); break;
  }
}

void CMyView_base::RebuildChild(CDocOb* doc) {
  if (!doc) return;
  auto it = std::find_if(children_.begin(), children_.end(),
                         [doc](CVisualOb* c) { return c->GetDocObject() == doc; });
  if (it == children_.end()) return;
  // The neighbour is noted before the deletion makes the iterator invalid. With children A, B, C
  // and a rebuilt B it is A, and the new object is moved to stand right after A. A first child has
  // no neighbour and stays where the build puts it.
  CVisualOb* before = it == children_.begin() ? nullptr : *(it - 1);
  DeleteBuiltChild(*it);
  // Taken after the deletion, so a new object that happens to get the deleted one's address still
  // counts as new.
  const std::vector<CVisualOb*> old = children_;
  BuildChild(doc);
  if (!before) return;
  // The rebuilt object goes back to its place in the stacking order, right after the child
  // that was before it.
  CVisualOb* rebuilt = nullptr;
  for (CVisualOb* c : children_)
    if (std::find(old.begin(), old.end(), c) == old.end()) rebuilt = rebuilt ? rebuilt : c;
  if (!rebuilt) return;
  std::erase(children_, rebuilt);
  auto at = std::find(children_.begin(), children_.end(), before);
  children_.insert(at == children_.end() ? at : at + 1, rebuilt);
}

void CMyView_base::DeleteBuiltChild(CVisualOb* child) {
  // The top-level view's handle map must not keep pins that go with the child.
  CVisualOb* root = GetRootView();
  if (PanelHandleMap* top = root ? root->GetHandleMap() : nullptr) {
    std::vector<HasGuiPins*> going;
    // Covers nested controls as well, and has to run while the child is alive because it walks the
    // objects themselves.
    collect_pins(child, going);
    std::erase_if(*top, [&going](const auto& entry) {
      return std::find(going.begin(), going.end(), entry.second) != going.end();
    });
  }
  DeleteChild(child);
}

void CMyView_base::BuildChild(CDocOb* doc) {
  PanelHandleMap created;
  const std::vector<CVisualOb*> old = children_;
  doc->BuildPanelView(this, &created);
  CVisualOb* root = GetRootView();
  PanelHandleMap* top = root ? root->GetHandleMap() : nullptr;
  // The new pins are in the root's map before the wiring, which is given both maps.
  if (top)
    for (const auto& [handle, pins] : created) (*top)[handle] = pins;
  IDocument* document = container_ ? container_->GetDocument() : GetDocument();
  if (document) CContainer::WireGuiPinsToParameters(document->handleRegistry(), created, top);
  // In a closed view the new child is not sized yet; LayoutChildren does that when the view opens.
  if (!TestFlag(VO_OPEN)) return;
  std::vector<CVisualOb*> children = Children();
  for (auto c = children.rbegin(); c != children.rend(); ++c) {
    CVisualOb* child = *c;
    if (child->TestFlag(VO_OPEN)) continue;
    const ui::Rect stored = child->GetRect();
    const ui::Size e = child->RecalcExtent(kUnlimitedExtent, kUnlimitedExtent);
    const ui::Rect r{stored.left, stored.top, stored.left + e.cx, stored.top + e.cy};
    // An empty stored rectangle means the object has no size yet, so the computed one is written
    // back to the document for this view type. Stored (40, 20, 40, 20) with an extent of 100 by 60
    // becomes (40, 20, 140, 80).
    if (stored.empty()) {
      if (CDocOb* d = child->GetDocObject())
        d->SetPlacement(GetViewType(), {r.left, r.top, r.right, r.bottom});
    }
    child->SetRect(r);
    child->Open();
  }
}

void CMyView_base::LayoutChildren() {
  std::vector<CVisualOb*> children = Children();
  for (auto c = children.rbegin(); c != children.rend(); ++c) {
    CVisualOb* child = *c;
    ui::Rect r = child->GetRect();
    if (r.empty()) {
      const ui::Size e = child->RecalcExtent(kUnlimitedExtent, kUnlimitedExtent);
      r = {r.left, r.top, r.left + e.cx, r.top + e.cy};
    } else {
      const ui::Size e = child->RecalcExtent(r.width(), r.height());
      int32_t w = r.width(), h = r.height();
      // The extent is a lower limit on an axis the child can be sized along and the exact size on
      // the other. A CPanelBoxWnd stored as 200 by 90 answers 100 by 60 but, being sizable both
      // ways, keeps 200 by 90.
      if (w < e.cx || !child->TestFlag(VO_SIZABLE_X)) w = e.cx;
      if (h < e.cy || !child->TestFlag(VO_SIZABLE_Y)) h = e.cy;
      r = {r.left, r.top, r.left + w, r.top + h};
    }
    child->SetRect(r);
  }
}

void CMyView_base::Open() {
  // Children need their final rectangles before the base class opens the view.
  LayoutChildren();
  CPaintObject::Open();
}

// ---- CMyView ----

CMyView::CMyView(CContainer* container) : CMyView_base(container) {
  SetFlag(VO_FOCUSABLE | VO_FILL_Y | VO_OWNED | 0x80 | VO_FILL_X, true);
}

CMyView::~CMyView() { background_.release(); }

void CMyView::OnNotify(Notifier* source, int32_t code, intptr_t data) {
  if (code == DN_SCROLL_POSITION) {
    // The new origin is stored under the current view type, and the notification ends here.
    if (container_ && data) {
      const auto* p = reinterpret_cast<const ui::Point*>(data);
      container_->SetViewOrigin(GetViewType(), p->x, p->y);
    }
    return;
  }
  // The background is loaded first, so the repaint the base class asks for already shows the new
  // picture.
  if (code == DN_REOPEN) LoadBackground();
  CMyView_base::OnNotify(source, code, data);
}

SkinInfo* CMyView::GetSkin() {
  if (container_ && GetViewType() == kPanelViewType) return container_->GetSkin();
  return CMyView_base::GetSkin();
}

void CMyView::AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) {
  CMyView_base::AddContextMenuItems(builder, x, y);
  IDocument* doc = container_ ? container_->GetDocument() : GetDocument();
  if (doc && !doc->GetAboutText().empty())
    builder->addItemWithId(this, kAboutCommand, u"About...", kAboutGroup, CMK_COMMAND);
}

void CMyView::OnContextMenuCommand(int32_t id, int32_t x, int32_t y) {
  if (id == kAboutCommand) {
    IDocument* doc = container_ ? container_->GetDocument() : GetDocument();
    if (doc) doc->ShowAbout();
    return;
  }
  CMyView_base::OnContextMenuCommand(id, x, y);
}

void CMyView::Open() {
  LoadBackground();
  CMyView_base::Open();
}

ui::Size CMyView::RecalcExtent(int32_t, int32_t) {
  // The size asked for is ignored. The children still recompute their own extents, but the view
  // answers a fixed 6000 by 6000.
  std::vector<CVisualOb*> children = Children();
  for (auto c = children.rbegin(); c != children.rend(); ++c)
    (*c)->RecalcExtent(kUnlimitedExtent, kUnlimitedExtent);
  extent_ = {6000, 6000};
  return extent_;
}

void CMyView::LoadBackground() {
  if (GetViewType() != kPanelViewType) return;
  SkinInfo* skin = GetSkin();
  AnimBitmapRef image = skin ? skin->FindImageFile(u"background", IMAGE_COLOUR) : AnimBitmapRef();
  // An image the skin lacks clears the old picture, and OnDraw then fills with the window colour.
  background_ = image;
  if (background_) background_->CreateGdiBitmap();
}

void CMyView::OnDraw(ui::DeviceContext& dc) {
  if (!TestFlag(VO_OPEN)) return;
  const ui::Rect clip = dc.clipBox();
  const ui::Colour window = ui::sys_colour(ui::COLOR_WINDOW);
  const ui::PixelBuffer* picture = background_ ? background_->CreateGdiBitmap() : nullptr;
  if (!picture) {
    dc.fillSolidRect(clip, window);
    return;
  }
  int32_t cx = background_->frameSize.cx, cy = background_->frameSize.cy;
  // A cell without width or height is drawn once as the whole image (a step of 0 never ends).
  const bool emptyCell = cx <= 0 || cy <= 0;
  if (emptyCell) cx = picture->width(), cy = picture->height();
  if (background_->mouseResponse == MR_VERTICAL && !emptyCell) {
    // Tiles are counted from the panel's origin and not from the clip box, so partial repaints
    // join up: with cx = 64 and clip.left = 130 the first column starts at 128.
    for (int32_t y = floor_mod_start(clip.top, cy); y < clip.bottom; y += cy)
      for (int32_t x = floor_mod_start(clip.left, cx); x < clip.right; x += cx)
        dc.blit(*picture, {0, 0, cx, cy}, {x, y});
    return;
  }
  dc.blit(*picture, {0, 0, cx, cy}, {0, 0});
  // The picture stands once at the origin; these two fills cover the area below it and the area to
  // its right.
  if (cy < clip.bottom) dc.fillSolidRect({clip.left, cy, clip.right, clip.bottom}, window);
  if (cx < clip.right) dc.fillSolidRect({cx, 0, clip.right, cy}, window);
}

// ---- CGraphicObject ----

TW_IMPLEMENT_SERIAL(CGraphicObject, CObject, 1)

void CGraphicObject::Serialize(CArchive& ar) {
  if (!ar.IsLoading()) throw CArchiveException(CArchiveException::writeOnly, {}, "load only");
  // Documents before version 8 do not hold this value, so nothing is read for them and -1 stands
  // in.
  if (get_document_version() >= 8)
    ar >> value_;
  else
    value_ = -1;
  // The result is not kept, but the object must be read to bring the archive to the four
  // coordinates behind it.
  ar.ReadObject(TW_RUNTIME_CLASS(CContainer));
  int32_t r[4];
  ar >> r[0] >> r[1] >> r[2] >> r[3];
  // Kept within ±2^20 like every panel coordinate from a document (widths cannot overflow).
  for (int32_t& v : r) v = std::clamp(v, -(1 << 20), 1 << 20);
  rect_ = {r[0], r[1], r[2], r[3]};
}
