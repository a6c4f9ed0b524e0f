// The panel side of the document objects (core/panel_bridge.h), installed at start-up.

#include "core/panel_bridge.h"

#include "gui/frame_grab.h"
#include "gui/panel_lock.h"
#include "gui/skin.h"
#include "gui/visual_ob.h"

namespace {

class GuiPanelBridge final : public PanelBridge {
 public:
  CVisualOb* parentOf(CVisualOb* o) override { return o ? o->GetParent() : nullptr; }
  void addOwnedChild(CVisualOb* parent, CVisualOb* child) override {
    PanelScope scope;
    parent->AddOwnedChild(child);
  }
  void removeChild(CVisualOb* parent, CVisualOb* child) override {
    PanelScope scope;
    parent->RemoveChild(child);
  }
  void setFlag(CVisualOb* o, uint32_t mask, bool on) override { o->SetFlag(mask, on); }
  void setSelected(CVisualOb* o, bool selected) override {
    PanelScope scope;
    o->SetSelected(selected);
  }
  void setDocObject(CVisualOb* o, CDocOb* doc) override { o->SetDocObject(doc); }
  int32_t viewType(CVisualOb* o) override { return o->GetViewType(); }
  void showEnumMenu(CVisualOb* o, DocPoint screen, const CString& list) override {
    PanelScope scope;
    o->ShowEnumMenu({screen.x, screen.y}, list);
  }
  CVisualOb* makeFrameGrab(CDocOb* doc, DocRect& rect) override {
    ui::Rect r{rect.left, rect.top, rect.right, rect.bottom};
    auto* frame = new control_frame_grab(doc, r);
    rect = {r.left, r.top, r.right, r.bottom};
    return frame;
  }
  void deleteObject(CVisualOb* o) override {
    if (!o) return;
    PanelScope scope;
    o->Close();
    o->DeleteOwnedChildren();
    if (CVisualOb* parent = o->GetParent()) parent->RemoveChild(o);
    delete_panel_object(o);
  }
  SkinInfo* findSkin(CStringView name) override { return get_skin_list().FindSkin(name); }
};

GuiPanelBridge g_bridge;
const bool g_installed = (set_panel_bridge(&g_bridge), true);

}  // namespace
