#pragma once
// What document objects ask of their panel objects. This layer sits below the panel layer and
// holds panel objects as opaque pointers; the panel layer installs the bridge from a static
// initialiser (gui/panel_bridge.cpp). Called on the GUI side, under the instance's GUI-side
// lock; the panel layer takes its own process-wide lock inside.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/doc_interfaces.h"
#include "platform/text.h"

class CContainer;
class CDocOb;
class CUG;
class CUG_with_patches;
class CVisualOb;
class HasGuiPins;
class IGuiPin;
class IDocPatchManager;
class PanelHandleMap;
class PatchParameter_base;
class SkinInfo;
class hasOwnerDrawn;
class IContextMenuBuilder;
namespace ui {
class DeviceContext;
class Font;
}  // namespace ui

class PanelBridge {
 public:
  virtual ~PanelBridge() = default;
  // The containing panel object, or null.
  virtual CVisualOb* parentOf(CVisualOb* object) = 0;
  // Marks the child as owned by the parent (deleted with it) and adds it.
  virtual void addOwnedChild(CVisualOb* parent, CVisualOb* child) = 0;
  // Takes the child out without deleting it.
  virtual void removeChild(CVisualOb* parent, CVisualOb* child) = 0;
  virtual void setFlag(CVisualOb* object, uint32_t mask, bool on) = 0;
  virtual void setSelected(CVisualOb* object, bool selected) = 0;
  virtual void setDocObject(CVisualOb* object, CDocOb* doc) = 0;
  // 128 panel, 256 structure (taken from the object's view).
  virtual int32_t viewType(CVisualOb* object) = 0;
  // A pop-up menu of the list's entries ("%d:%s", ids from 34928) at a point of the object (its
  // own coordinates); the choice comes back to the object's document object as a command.
  virtual void showEnumMenu(CVisualOb* object, DocPoint at, const CString& enumList) = 0;
  // A grab frame 8 units larger on every side than the rectangle (which is grown in place).
  virtual CVisualOb* makeFrameGrab(CDocOb* doc, DocRect& rect) = 0;
  // Closes, unlinks and deletes a panel object (after the panel call in progress, if any).
  virtual void deleteObject(CVisualOb* object) = 0;
  // The process-wide skin list's skin of that name (any case), else its fallback ("default",
  // else the first skin); null when the list holds none.
  virtual SkinInfo* findSkin(CStringView name) = 0;

  // ---- Building panels (the document objects decide what is made; the panel layer makes it)
  virtual uint32_t flags(CVisualOb* object) = 0;
  // The GUI pins a panel object holds, or null when it holds none.
  virtual HasGuiPins* guiPinsOf(CVisualOb* object) = 0;
  // The handle map of the top-level view above the object, or null.
  virtual PanelHandleMap* rootHandleMap(CVisualOb* object) = 0;
  // A one-column group for a module's title: no gaps, owned, never hit, its hint its parent's.
  virtual CVisualOb* makeTitleGroup() = 0;
  // The module's title in the font category "control_label" ("module_title" in a structure
  // view), subscribed to the module; in a panel view transparent, centred and never hit.
  virtual CVisualOb* makeTitle(CUG* module, bool structureView) = 0;
  // A plain label standing in for a hidden title (panel view: transparent, centred, not hit).
  virtual CVisualOb* makeLabel(const CString& text, bool panelView) = 0;
  // The container's panel group at its placed position, its first pin holding `flag`.
  virtual CVisualOb* makeContainerGroup(CContainer* container, DocPoint placed, bool flag) = 0;
  // A decorator whose patch automator serves the controls inside it (over the patch manager's
  // parameters; none: nothing can be bound through it).
  virtual CVisualOb* makeAutomationDecorator(IDocPatchManager* manager) = 0;
  // The container's panel view under the decorator: directly in a top-level view, else inside
  // a scrolling frame at the given scroll position. Answers the panel view.
  virtual CVisualOb* makeContentsView(CContainer* container, CVisualOb* view, CVisualOb* decorator,
                                      DocPoint scroll) = 0;
  // The nearest patch automator above the view binds the pin to a parameter's field.
  virtual bool connectToParameter(CVisualOb* view, IGuiPin* pin, PatchParameter_base* parameter,
                                  int32_t field, bool polyphonic) = 0;
  // Where a module's panel object goes in the view it is built into: the title group a grab
  // frame already holds (a frame holds one child, and adding another would drop the group),
  // else the view itself.
  virtual CVisualOb* controlsHolder(CVisualOb* view) = 0;
  // The panel object takes the document object and hears its notifications.
  virtual void attachDocObject(CVisualOb* object, CDocOb* doc) = 0;
  // The nearest panel view at or above `view` (or the scrolling frame that holds it) leaves its
  // parent; a new group (no gaps, its size following its children) takes its place there and
  // holds the object above the view. False (nothing changed) when there is no such view.
  virtual bool groupWithView(CVisualOb* view, CVisualOb* object) = 0;

  // ---- Owner-drawn panel objects (core/owner_drawn.h)
  // The owner's panel object (window-backed or windowless as the owner says), an owned child of
  // the parent with the parent's sizable flags, subscribed to the owner's notifier.
  virtual CVisualOb* makeOwnerDrawn(hasOwnerDrawn* owner, CVisualOb* parent) = 0;
  // The font and text colour (0x00BBGGRR) of a font category of the object's skin; false when
  // the object has no skin.
  virtual bool skinFont(CVisualOb* object, CStringView category,
                        std::shared_ptr<const ui::Font>& font, uint32_t& textColour) = 0;
  // Paints the program list of a module with patch memory into its panel object (the picture
  // CUG_with_patches describes) and answers where "EDIT" was drawn.
  virtual DocRect paintPatchList(CUG_with_patches* module, CVisualOb* object,
                                 ui::DeviceContext& dc) = 0;

  // ---- Self-drawing document objects (keyboards, displays)
  // The object becomes the process-wide key sink: typed keys reach it wherever the focus is.
  virtual void setKeySink(CVisualOb* object) = 0;
  // The object's own rectangle (0, 0, width, height).
  virtual DocRect localRect(CVisualOb* object) = 0;
  // The object (and its window, if it has one) holds the mouse until the button is released.
  virtual void captureMouse(CVisualOb* object) = 0;
  virtual bool hasMouseCapture(CVisualOb* object) = 0;
  // Whether the key (a virtual-key code) is held down on the display the object is shown on.
  virtual bool keyHeld(CVisualOb* object, int32_t key) { return false; }
  // A pop-up menu of (command id, text) items at a point of the object (its own coordinates),
  // owned by its window; the choice comes back to the object's document object as a command.
  using MenuItems = std::vector<std::pair<int32_t, CString>>;
  virtual void showMenu(CVisualOb* object, DocPoint at, const MenuItems& items) = 0;
  // A context-menu entry shown under its own command id, aimed at the target panel object; a
  // checked entry shows a check mark.
  virtual void addContextMenuItem(IContextMenuBuilder* builder, CVisualOb* target, int32_t id,
                                  CStringView text, int32_t group, bool checked = false) = 0;

  // ---- The structure view
  // The frame that shows a module in a view other than the panel: at the rectangle, subscribed
  // to the module, selected when the module is.
  virtual CVisualOb* makeStructureFrame(CUG* module, const DocRect& rect) = 0;
};

void set_panel_bridge(PanelBridge* bridge);
// The installed bridge, or null (a build without the panel layer).
PanelBridge* panel_bridge();
