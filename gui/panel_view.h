#pragma once
// Panel views. CMyView_base shows the panel objects of one container: it observes the container
// and keeps its children in step with the container's children (a module added is built into
// the view, a module whose pins change is rebuilt at its place in the stacking order, a module
// removed goes), and lays its children out at their stored places when it opens. CMyView is the
// top view of a container: it paints the skin's "background" image (tiled or once, else the
// window colour), answers its container's skin, stores its scroll origin in its container,
// offers "About..." and takes the presses nothing else wants. CGraphicObject is an archived
// window panel object that carries only a rectangle.
//
// Same thread rule as CVisualOb.

#include <vector>

#include "gui/anim_bitmap.h"
#include "gui/paint_object.h"
#include "gui/wnd_ob.h"
#include "platform/archive.h"

class CContainer;

class CMyView_base : public CPaintObject {
 public:
  // Subscribes to the container (may be null).
  explicit CMyView_base(CContainer* container);
  // Leaves the container; the children are not deleted here (DeleteChild deletes owned ones).
  ~CMyView_base() override;

  CMyView_base* AsMyView() override { return this; }
  CContainer* GetContainer() const { return container_; }

  // 7 rebuilds a module's panel object at its place, 17 builds an added module (from the
  // view's container only), 18 removes one, 20 reopens every child.
  void OnNotify(Notifier* source, int32_t code, intptr_t data) override;
  // The document's grid (8 while snapping, which it does from the start).
  int32_t GetGridSize() override;
  it_visual_ob* CreateChildIterator() override { return new it_visual_ob_list(children_); }
  // A click stops here: the child takes the focus when it can, else the view.
  void OnChildClicked(CVisualOb* child, bool takeFocus) override;
  void OnChildReleased(CVisualOb*) override {}
  // Lays the children out, then opens as a painted object.
  void Open() override;
  void SetRect(const ui::Rect& r) override { CPaintObject::SetRect(r); }

  // Each child, last first, at its stored top-left: an empty rectangle takes the child's
  // extent; a sizable child keeps a stored size its content fits in.
  void LayoutChildren();
  // Builds a document object's panel objects into this view and wires their GUI pins.
  void BuildChild(CDocOb* doc);

 protected:
  CContainer* container_;
  std::vector<CVisualOb*> children_;

 private:
  void RebuildChild(CDocOb* doc);
  // Deletes a child built for a document object, and its pins' entries in the handle map.
  void DeleteBuiltChild(CVisualOb* child);
};

class CMyView : public CMyView_base {
 public:
  static constexpr int32_t kAboutCommand = 34923;
  static constexpr int32_t kAboutGroup = 200;

  explicit CMyView(CContainer* container);
  ~CMyView() override;

  // 13 stores the scroll origin (data: a ui::Point) in the container; 20 reloads the
  // background first.
  void OnNotify(Notifier* source, int32_t code, intptr_t data) override;
  // The container's skin in a panel view, else the parent's.
  SkinInfo* GetSkin() override;
  bool WantsMouse() override { return true; }
  // The ancestors' entries, then "About..." when the document has an about text.
  void AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) override;
  void OnContextMenuCommand(int32_t id, int32_t x, int32_t y) override;
  void Open() override;
  // Every child measured without limit; the view itself is 6000 by 6000.
  ui::Size RecalcExtent(int32_t maxWidth, int32_t maxHeight) override;
  void OnDraw(ui::DeviceContext& dc) override;
  void DoLButtonDown(uint32_t flags, int32_t x, int32_t y) override {
    CPaintObject::DoLButtonDown(flags, x, y);
  }

  // The skin's "background" image (panel views only).
  void LoadBackground();
  const AnimBitmapRef& Background() const { return background_; }

 private:
  AnimBitmapRef background_;
};

// An archived window panel object that carries a rectangle; it makes no window.
class CGraphicObject : public CObject, public CWndOb {
  TW_DECLARE_SERIAL(CGraphicObject)

 public:
  CGraphicObject() = default;
  ui::Window* GetWnd() override { return nullptr; }
  // Load only: from document version 8 an int32 (else -1), a CContainer reference (read and
  // dropped), the rectangle (16 bytes). Storing raises writeOnly.
  void Serialize(CArchive& ar) override;
  int32_t GetValue() const { return value_; }

 private:
  int32_t value_ = -1;
};
