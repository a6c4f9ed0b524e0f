// The panel side of the document objects (core/panel_bridge.h), installed at start-up.

#include "core/panel_bridge.h"

#include "core/container.h"
#include "core/cug.h"
#include "core/gui_pin.h"
#include "core/owner_drawn.h"
#include "core/panel_handle_map.h"
#include "gui/context_menu.h"
#include "gui/control_group.h"
#include "gui/ctl_wnd.h"
#include "gui/frame_grab.h"
#include "gui/group.h"
#include "gui/owner_drawn.h"
#include "gui/panel_lock.h"
#include "gui/patch_automation_decorator.h"
#include "gui/patch_list.h"
#include "gui/scroll_decorator.h"
#include "gui/skin.h"
#include "gui/text_label.h"
#include "gui/visual_ob.h"
#include "patch/gui_host.h"
#include "patch/patch_parameter.h"

namespace {

// Lets document code work on panel objects it handles as plain pointers. Methods that change the
// tree, move the capture or put up a menu open a PanelScope, so an object deleted through
// delete_panel_object in the course of the call stays alive until the thread's outermost scope
// ends. The plain getters and flag setters take no scope of their own.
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
  void showEnumMenu(CVisualOb* o, DocPoint at, const CString& list) override {
    PanelScope scope;
    o->ShowEnumMenu(o->PanelToScreen(at.x, at.y), list);
  }
  CVisualOb* makeFrameGrab(CDocOb* doc, DocRect& rect) override {
    ui::Rect r{rect.left, rect.top, rect.right, rect.bottom};
    // The rectangle goes through a local variable and back, so an adjustment the constructor makes
    // to r reaches the caller.
    auto* frame = new control_frame_grab(doc, r);
    rect = {r.left, r.top, r.right, r.bottom};
    return frame;
  }
  void deleteObject(CVisualOb* o) override {
    if (!o) return;
    PanelScope scope;
    // The object is closed while it still has its parent, then loses its owned children, then
    // leaves the parent's list, which would otherwise keep a dangling pointer. Because the scope
    // above is open, the deletion itself is queued: it happens when this method returns at the
    // earliest, or later if the caller is already inside a scope.
    o->Close();
    o->DeleteOwnedChildren();
    if (CVisualOb* parent = o->GetParent()) parent->RemoveChild(o);
    delete_panel_object(o);
  }
  SkinInfo* findSkin(CStringView name) override { return get_skin_list().FindSkin(name); }

  uint32_t flags(CVisualOb* o) override { return o->GetFlags(); }
  HasGuiPins* guiPinsOf(CVisualOb* o) override { return dynamic_cast<HasGuiPins*>(o); }
  PanelHandleMap* rootHandleMap(CVisualOb* o) override {
    // The handle map belongs to the top-level view, so the answer is null for an object whose root
    // keeps none.
    CVisualOb* root = o ? o->GetRootView() : nullptr;
    return root ? root->GetHandleMap() : nullptr;
  }
  CVisualOb* makeTitleGroup() override {
    auto* group = new CGroupStack;
    group->SetSpacing(0, 0);
    group->SetFlag(VO_OWNED | VO_NO_HIT | VO_HINT_FROM_PARENT, true);
    return group;
  }
  CVisualOb* makeTitle(CUG* module, bool structureView) override {
    auto* title = new CUGWndTitle(module);
    title->SetShowIcon(module->GetDisabledFlag());
    title->SetText(module->GetTitle());
    title->SetFontCategory(structureView ? u"module_title" : u"control_label");
    // The subscription lets the title receive the module's notifications; the text set above is
    // just the starting value.
    module->subscribe(title);
    if (!structureView) panelStyle(title);
    return title;
  }
  CVisualOb* makeLabel(const CString& text, bool panelView) override {
    auto* label = new CMyTextLabel(text, {}, false);
    if (panelView) panelStyle(label);
    return label;
  }
  CVisualOb* makeContainerGroup(CContainer* container, DocPoint placed, bool flag) override {
    auto* group = new control_group_auto_size(container, placed.x, placed.y);
    // Quietly: building the panel changes nothing in the document.
    const uint8_t value = flag ? 1 : 0;
    group->ControlsOnParentOut().setValueRaw(&value, 1, 0);
    group->SetFlag(VO_CENTRE_X, true);
    return group;
  }
  CVisualOb* makeAutomationDecorator(IDocPatchManager* manager) override {
    // The cast goes across to another interface and yields null when the manager does not
    // implement it; the decorator is made all the same.
    auto* decorator = new PatchAutomationDecorator_ui(dynamic_cast<IGuiHost*>(manager));
    decorator->SetFlag(VO_OWNED, true);
    return decorator;
  }
  CVisualOb* makeContentsView(CContainer* container, CVisualOb* view, CVisualOb* decorator,
                              DocPoint scroll) override {
    PanelScope scope;
    auto* panel = new CMyView(container);
    // A root view gets the panel directly under the decorator; elsewhere a scroll frame goes
    // between the two and takes the stored scroll position. The panel itself is returned in both
    // cases, so a caller that needs the frame has to go through the panel's parent, as
    // groupWithView does.
    if (view->TestFlag(VO_ROOT)) {
      decorator->AddOwnedChild(panel);
      return panel;
    }
    auto* frame = new ScrollDecorator;
    frame->SetContentMode(ScrollDecorator::kChildrenUnion0);
    frame->AddOwnedChild(panel);
    frame->SetScrollPosition(scroll.x, scroll.y);
    decorator->AddOwnedChild(frame);
    return panel;
  }
  bool connectToParameter(CVisualOb* view, IGuiPin* pin, PatchParameter_base* parameter,
                          int32_t field, bool polyphonic) override {
    GuiPatchAutomator* automator = find_gui_patch_automator(view);
    // False covers a missing automator, parameter or pin as well as a refusal by the automator.
    if (!automator || !parameter || !pin) return false;
    return automator->connectControl(parameter->getHandle(), field, pin, polyphonic);
  }
  CVisualOb* controlsHolder(CVisualOb* view) override {
    // For a frame whose child is a group, new controls belong in that group; a frame with another
    // kind of child is returned itself, like a plain view.
    if (auto* frame = dynamic_cast<control_frame_grab*>(view))
      if (auto* group = dynamic_cast<CGroup*>(frame->GetChild())) return group;
    return view;
  }
  void attachDocObject(CVisualOb* o, CDocOb* doc) override {
    o->SetDocObject(doc);
    doc->subscribe(o);
  }
  bool groupWithView(CVisualOb* view, CVisualOb* object) override {
    PanelScope scope;
    // Climbs from the given view to the nearest one that is a CMyView, and takes the scroll frame
    // round it if there is one, so that the object ends up beside the scrolled area and not inside
    // it. The two failure returns come before the first change to the tree.
    CVisualOb* target = view;
    while (target && !target->AsMyView()) target = target->GetParent();
    if (!target) return false;
    if (auto* frame = dynamic_cast<ScrollDecorator*>(target->GetParent())) target = frame;
    CVisualOb* holder = target->GetParent();
    if (!holder) return false;
    // The ownership flag and the rectangle are noted before the target leaves its holder. The flag
    // is set again before the target enters the group, and the group takes over the rectangle, so
    // the pair fills the place the target had alone.
    const bool owned = target->TestFlag(VO_OWNED);
    const ui::Rect place = target->GetRect();
    holder->RemoveChild(target);
    auto* group = new CGroup;
    group->SetSpacing(0, 0);
    group->SetFlag(VO_SIZE_FOLLOWS_CHILD, true);
    holder->AddOwnedChild(group);
    object->SetFlag(VO_OWNED, true);
    group->AddItem(object, 0, 0);
    target->SetFlag(VO_OWNED, owned);
    group->AddItem(target, 1, 0);
    group->SetRect(place);
    return true;
  }
  CVisualOb* makeOwnerDrawn(hasOwnerDrawn* owner, CVisualOb* parent) override {
    PanelScope scope;
    const bool sizable = parent->TestFlag(VO_SIZABLE_X | VO_SIZABLE_Y);
    CVisualOb* object = nullptr;
    if (owner->isWindowed()) {
      object = new CMyOwnerDrawn(owner, sizable);
    } else {
      object = new CMyOwnerDrawn2(owner, sizable);
    }
    parent->AddOwnedChild(object);
    object->SetFlag(VO_REPAINT_ON_RESIZE, true);
    // An owner without a notifier is accepted; its object then gets no notifications from it.
    if (Notifier* n = owner->ownerNotifier()) n->subscribe(object);
    return object;
  }
  bool skinFont(CVisualOb* o, CStringView category, ui::FontRef& font,
                uint32_t& textColour) override {
    SkinInfo* skin = o ? o->GetSkin() : nullptr;
    // Without an object or a skin the two output arguments keep the caller's values.
    if (!skin) return false;
    const SkinFontInfo* info = skin->GetFontInfo(category);
    font = info->GetFont();
    textColour = info->colour;
    return true;
  }
  DocRect paintPatchList(CUG_with_patches* module, CVisualOb* o, ui::DeviceContext& dc) override {
    return module ? paint_patch_list(*module, o, dc) : DocRect{};
  }
  void setKeySink(CVisualOb* o) override { CVisualOb::SetKeySink(o); }
  DocRect localRect(CVisualOb* o) override {
    if (!o) return {};
    const ui::Rect r = o->GetLocalRect();
    return {r.left, r.top, r.right, r.bottom};
  }
  void captureMouse(CVisualOb* o) override {
    PanelScope scope;
    o->CaptureMouse();
  }
  bool hasMouseCapture(CVisualOb* o) override { return o && CVisualOb::GetMouseCaptor() == o; }
  bool keyHeld(CVisualOb* o, int32_t key) override {
    ui::Window* w = o ? o->GetParentWnd() : nullptr;
    return w && w->display().isKeyDown(key);
  }
  void showMenu(CVisualOb* o, DocPoint at, const MenuItems& items) override {
    PanelScope scope;
    ui::Menu menu;
    for (const auto& [id, text] : items) menu.appendItem(id, text);
    // The process-wide context-menu object is set before the menu opens, so it is in place while
    // the menu runs. Without a window no menu appears, but the object stays set.
    CVisualOb::SetContextMenuObject(o);
    if (ui::Window* w = o->GetParentWnd())
      w->display().trackPopupMenu(menu, o->PanelToScreen(at.x, at.y), w);
  }
  void addContextMenuItem(IContextMenuBuilder* builder, CVisualOb* target, int32_t id,
                          CStringView text, int32_t group, bool checked) override {
    if (builder)
      builder->addItemWithId(target, id, text, group, checked ? CMK_CHECKED : CMK_COMMAND);
  }
  CVisualOb* makeStructureFrame(CUG* module, const DocRect& rect) override {
    return new Ctl_Wnd(module, ui::Rect{rect.left, rect.top, rect.right, rect.bottom});
  }

 private:
  static void panelStyle(CMyTextLabel* label) {
    label->SetTransparent(true);
    label->SetCentred(true);
    label->SetFlag(VO_NO_HIT, true);
  }
};

GuiPanelBridge g_bridge;
// The comma expression makes the installation part of initialising a constant, so it runs with the
// static initialisers. g_bridge has to stay declared above it, because objects of one source file
// are initialised in order.
const bool g_installed = (set_panel_bridge(&g_bridge), true);

}  // namespace
