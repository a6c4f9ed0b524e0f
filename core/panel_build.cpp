// How document objects build their panel representation: modules (frame, title, controls and
// the binding of their GUI pins), panel modules made by their type's panel factory, and
// containers (their panel group on a parent's panel, and the contents of a view window with
// the wiring of the GUI pins built into it). The panel objects themselves are the panel layer's,
// reached through the panel bridge. GUI thread only.

#include <algorithm>

#include "core/container.h"
#include "core/doc_iterators.h"
#include "core/gui_array_pin.h"
#include "core/gui_bridges.h"
#include "core/module_flags.h"
#include "core/module_info.h"
#include "core/panel_bridge.h"
#include "core/panel_handle_map.h"
#include "core/special_modules.h"
#include "core/visual_ob_flags.h"

namespace {

constexpr uint32_t kModuleFlagGroupWithView = 0x4000;
constexpr uint32_t kNoFrameFlags = kModuleFlagNoPanelFrame | kModuleFlagGroupWithView;
constexpr uint32_t kSizableFlags = VO_SIZABLE_X | VO_SIZABLE_Y;

CUG* module_of(IPlug* plug) {
  IPlugOwner* owner = plug ? plug->getOwner() : nullptr;
  return owner ? dynamic_cast<CUG*>(owner->asDocOb()) : nullptr;
}

// Only membership counts: a handle stored with a null pin holder still answers true, so the wiring
// code tests the holder separately.
bool has_entry(const PanelHandleMap* map, CDocOb* doc) {
  return map && doc && map->count(doc->getHandle()) != 0;
}

// Panel coordinates from a document are kept within ±2^20 pixels (no panel is larger), so
// that margins, sums of widths and offsets computed from them cannot overflow.
constexpr int32_t kMaxPanelCoordinate = 1 << 20;
// For example 5,000,000 becomes 1,048,576, while 300 passes unchanged.
int32_t panel_coordinate(int32_t v) {
  return std::clamp(v, -kMaxPanelCoordinate, kMaxPanelCoordinate);
}
DocRect panel_rect(const DocRect& r) {
  return {panel_coordinate(r.left), panel_coordinate(r.top), panel_coordinate(r.right),
          panel_coordinate(r.bottom)};
}
DocPoint panel_point(const DocPoint& p) { return {panel_coordinate(p.x), panel_coordinate(p.y)}; }

// A missing plug may be passed as null and answers false.
bool plug_shows(IPlug* plug) {
  return plug && (plug->getDefault() == u"1" || plug->getConnectionCount() > 0);
}

}  // namespace

// ---- CUG ----

void CUG::BindGuiPins(CVisualOb* view, CVisualOb* object, PanelHandleMap* handles) {
  // Works in two passes over the same plugs: the first completes the object's set of pins, the
  // second gives them a parameter, a host control or a default text. Connections between pins are
  // left to WireGuiPinsToParameters, which finds the pins through the handle entry made here.
  PanelBridge* bridge = panel_bridge();
  HasGuiPins* pins = bridge && object ? bridge->guiPinsOf(object) : nullptr;
  if (!pins) return;
  if (handles) (*handles)[getHandle()] = pins;
  std::vector<IPlug*> guiPlugs;
  for (IPlug* plug : plugs_)
    if (plug->isGuiPlug() && !plug->isSpare() && !plug->isContainerIO()) guiPlugs.push_back(plug);
  for (IPlug* plug : guiPlugs) {
    const int32_t id = plug->getPlugId();
    // A pin the panel object registered itself is kept; only missing ids get one from the
    // datatype's factory.
    if (pins->getGuiPin(id)) continue;
    ClassFactory* factory = gui_pin_factory_for_datatype(plug->getDatatype());
    if (!factory) continue;
    IGuiPin* pin = factory->create(plug->getDirection(), plug->isPolyphonic());
    // A refused pin still belongs to this loop, which has to free it.
    if (!pins->registerGuiPin(id, pin, true)) {
      delete pin;
      continue;
    }
    if (auto* withDelegates = dynamic_cast<GuiPin*>(pin))
      withDelegates->addUpdateDelegate(new GuiPinUpdateDelegate_C(pins, id));
  }
  IDocPatchManager* manager = GetPatchManager();
  for (IPlug* plug : guiPlugs) {
    IGuiPin* pin = pins->getGuiPin(plug->getPlugId());
    if (!pin) continue;
    // The order of the branches is their precedence: a parameter-bound plug never looks at its
    // host connection or default.
    if (plug->isParameterBound()) {
      PatchParameter_base* parameter =
          manager ? manager->FindParameter(this, plug->getParameterId()) : nullptr;
      bridge->connectToParameter(view, pin, parameter, plug->getParameterField(),
                                 plug->isPolyphonic());
    } else if (plug->isHostConnected()) {
      CString name = plug->getHostConnectName();
      if (name.empty()) name = plug->getName();
      PatchParameter_base* control = manager ? manager->GetHostControl(name, false) : nullptr;
      if (control)
        bridge->connectToParameter(view, pin, control, plug->getParameterField(),
                                   plug->isPolyphonic());
    } else if (plug->getDirection() == DR_IN && !plug->isConnectedToEnabledModule()) {
      // Only an input that no enabled module feeds starts from the default text.
      pin->setValueFromText(plug->getDefault());
    }
  }
}

void CUG::BuildPanelView(CVisualOb* view, PanelHandleMap* handles) {
  PanelBridge* bridge = panel_bridge();
  IModuleType* type = GetModuleInfo();
  if (!bridge || !view || !type) return;
  const int32_t kind = bridge->viewType(view);
  const uint32_t flags = type->GetFlags();
  // View kinds double as bits of the type's flags: a type with only 256 (structure) set gives 256
  // & 128 = 0 in a panel view and builds nothing there.
  if (!(flags & uint32_t(kind))) return;
  if (kind != kPanelView) {
    // Any other view: the module in its frame at its structure placement, under its title.
    CVisualOb* frame = bridge->makeStructureFrame(this, panel_rect(GetPlacement(kStructureView)));
    bridge->addOwnedChild(view, frame);
    CVisualOb* group = bridge->makeTitleGroup();
    bridge->addOwnedChild(frame, group);
    bridge->addOwnedChild(group, bridge->makeTitle(this, true));
    // The frame holds one child: the controls go under the title.
    CreatePanelControls(group, handles);
    return;
  }
  CVisualOb* frame = nullptr;
  if (!(flags & kNoFrameFlags)) {
    // A local copy, because makeFrameGrab grows the rectangle in place; the stored placement keeps
    // its size.
    DocRect r = panel_rect(GetPlacement(kPanelView));
    frame = bridge->makeFrameGrab(this, r);
  }
  IPlug* showPlug = GetPlugByName(u"Show Title On Panel");
  // The plug, when present, overrides the module's own setting and always gets a title group:
  // default "1" shows the title, anything else a blank label. Without the plug, a false setting
  // makes no group at all.
  const bool wanted = showPlug || GetShowTitleOnPanel();
  const bool shown = showPlug ? showPlug->getDefault() == u"1" : GetShowTitleOnPanel();
  if (!frame) {
    CreatePanelControls(view, handles);
    return;
  }
  // The frame joins the view before the controls are made, because its view type is taken from the
  // view it sits in and CUG2::CreatePanelControls asks for it.
  bridge->addOwnedChild(view, frame);
  CVisualOb* group = nullptr;
  if (wanted) {
    group = bridge->makeTitleGroup();
    bridge->addOwnedChild(frame, group);
    CVisualOb* label = shown ? bridge->makeTitle(this, false) : bridge->makeLabel(u"   ", true);
    bridge->addOwnedChild(group, label);
  }
  // Passing the frame rather than the group lets the control's sizable flags reach the frame,
  // while controlsHolder still puts the control under the title.
  CreatePanelControls(frame, handles);
  // Read after the controls are made, so that sizable flags the group has by then are included.
  if (group) bridge->setFlag(frame, bridge->flags(group) & kSizableFlags, true);
  bridge->setSelected(frame, IsSelected());
}

// ---- CUG2 ----

void CUG2::CreatePanelControls(CVisualOb* view, PanelHandleMap* handles) {
  PanelBridge* bridge = panel_bridge();
  Module_Info* type = GetModuleType();
  CVisualOb* object = type && bridge ? type->CreateGuiObject() : nullptr;
  if (!object) return;
  const uint32_t flags = type->GetFlags();
  // groupWithView comes last in the condition because it rearranges the panel tree. When it
  // answers false nothing has moved, and the object is added in the ordinary way below.
  const bool grouped = (flags & kModuleFlagGroupWithView) && bridge->viewType(view) == kPanelView &&
                       bridge->groupWithView(view, object);
  if (!grouped) {
    bridge->addOwnedChild(bridge->controlsHolder(view), object);
    // In a panel view a module with this flag is built straight into the surrounding view, whose
    // sizable flags must not follow a single control.
    if (!(flags & kModuleFlagNoPanelFrame))
      bridge->setFlag(view, bridge->flags(object) & kSizableFlags, true);
  }
  BindGuiPins(view, object, handles);
  bridge->attachDocObject(object, this);
}

// ---- CContainer ----

bool CContainer::ShowsControlsOnParent() {
  // Plug 2 counts by its default or a connection, plug 0 by a connection alone. With one or two
  // plugs there is no plug 2, so plug 0 decides.
  IPlug* in = GetPlugCount() > 2 ? GetPlug(2) : nullptr;
  IPlug* out = GetPlugCount() > 0 ? GetPlug(0) : nullptr;
  return (in && in->getDefault() == u"1") || (in && in->getConnectionCount() > 0) ||
         (out && out->getConnectionCount() > 0);
}

void CContainer::BuildPanelView(CVisualOb* view, PanelHandleMap* handles) {
  PanelBridge* bridge = panel_bridge();
  if (!bridge || !view) return;
  if (bridge->viewType(view) != kPanelView) {
    CUG::BuildPanelView(view, handles);
    return;
  }
  // Returning here also skips DN_PANEL_FILLED, which CreatePanelControls sends even when it shows
  // nothing.
  if (!ShowsControlsOnParent()) return;
  DocRect r = panel_rect(panelRect_);
  CVisualOb* frame = bridge->makeFrameGrab(this, r);
  bridge->addOwnedChild(view, frame);
  CreatePanelControls(frame, handles);
  bridge->setSelected(frame, IsSelected());
}

void CContainer::CreatePanelControls(CVisualOb* view, PanelHandleMap* handles) {
  PanelBridge* bridge = panel_bridge();
  if (!bridge || !view) return;
  const int32_t kind = bridge->viewType(view);
  bool shown = false;
  if (kind == kPanelView)
    shown = ShowsControlsOnParent();
  else if (kind == kStructureView)
    shown = plug_shows(GetPlugCount() > 1 ? GetPlug(1) : nullptr);
  if (shown) {
    // Since -99999 lies within ±1,048,576, clamping would not alter that x; the test matters for
    // y, which is then passed on unclamped as well.
    const DocPoint origin = panelOrigin_.x == -99999 ? panelOrigin_ : panel_point(panelOrigin_);
    CVisualOb* group = bridge->makeContainerGroup(this, origin, panelGroupFlag_);
    bridge->setFlag(group, VO_CENTRE_X, true);
    CVisualOb* holder = group;
    // With its own patch manager, the container puts a decorator between view and group, so the
    // children's pins meet that automator first.
    if (patchManager_) {
      holder = bridge->makeAutomationDecorator(patchManager_.get());
      bridge->addOwnedChild(holder, group);
    }
    bridge->addOwnedChild(view, holder);
    // Binding starts from the view, not the group, so the container's own pins look for an
    // automator outside the decorator just made.
    BindGuiPins(view, group, handles);
    // Iterating over a copy keeps the loop valid if building a child changes children_.
    const std::vector<CDocOb*> children(children_.begin(), children_.end());
    for (CDocOb* child : children) child->BuildPanelView(group, handles);
  }
  notify(DN_PANEL_FILLED, reinterpret_cast<intptr_t>(&hideSpare_));
}

void CContainer::BuildContentsView(CVisualOb* view) {
  PanelBridge* bridge = panel_bridge();
  if (!bridge || !view) return;
  // Unlike CreatePanelControls, this makes a decorator in every case, over whatever
  // GetPatchManager answers.
  CVisualOb* decorator = bridge->makeAutomationDecorator(GetPatchManager());
  bridge->addOwnedChild(view, decorator);
  CVisualOb* panel = bridge->makeContentsView(this, view, decorator,
                                              panel_point(GetViewOrigin(bridge->viewType(view))));
  // Collects only the modules of this pass, so that wiring leaves alone those already in the
  // top-level map.
  PanelHandleMap built;
  const std::vector<CDocOb*> children(children_.begin(), children_.end());
  for (CDocOb* child : children) child->BuildPanelView(panel, &built);
  PanelHandleMap* top = bridge->rootHandleMap(view);
  // The merge must precede the wiring: otherwise two newly built modules would not find each other
  // in top, and their connection would be bound to the document-side plugs instead.
  if (top)
    for (const auto& [handle, pins] : built) (*top)[handle] = pins;
  if (IDocument* document = GetDocument())
    WireGuiPinsToParameters(document->handleRegistry(), built, top);
}

// Wires each connection by where its far end lives. If that module has an entry in top, the input
// pin attaches directly to the output pin; if not, the pin is bound to the far plug's own control
// or variable. With A feeding B and both just built, A's output is skipped and B's input makes the
// link. A null top sends every connection the second way.
void CContainer::WireGuiPinsToParameters(HandleRegistry& registry, PanelHandleMap& built,
                                         PanelHandleMap* top) {
  for (const auto& [handle, pins] : built) {
    auto* module = dynamic_cast<CUG*>(registry.get(handle));
    if (!module || !pins) continue;
    for (IPlug* plug : module->Plugs()) {
      if (!plug->isGuiPlug() || plug->isContainerIO()) continue;
      IGuiPin* pin = pins->getGuiPin(plug->getPlugId());
      if (plug->getDirection() == DR_OUT) {
        it_plug_destinations it(plug);
        for (it.first(); !it.isDone(); it.next()) {
          IPlug* to = it.currentItem();
          // Left to the input end, so that the link is not made from both sides.
          if (has_entry(top, module_of(to))) continue;
          generic_control* control = to->getGuiControl();
          if (control && pin && pin->asFeature())
            bind_gui_output_to_parameter(to->getDatatype(), control, pin->asFeature());
        }
        continue;
      }
      it_plug_destinations it(plug);
      for (it.first(); !it.isDone(); it.next()) {
        IPlug* from = it.currentItem();
        CUG* other = module_of(from);
        if (!has_entry(top, other)) {
          generic_feature* variable = from->getGuiVariable();
          if (pin && variable && pin->asControl())
            bind_gui_input_to_parameter(from->getDatatype(), pin->asControl(), variable);
          continue;
        }
        // at() finds its entry because has_entry has just confirmed top, other and the handle.
        HasGuiPins* otherPins = top->at(other->getHandle());
        IGuiPin* source = otherPins ? otherPins->getGuiPin(from->getPlugId()) : nullptr;
        if (!pin || !source || !pin->asControl() || !source->asFeature()) continue;
        // Each source replaces the one before, so an input with several sources on the panel ends
        // up attached to the last one visited.
        pin->asControl()->detach();
        pin->asControl()->attach(source->asFeature());
      }
    }
  }
}
