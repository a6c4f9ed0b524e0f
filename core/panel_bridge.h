#pragma once
// What document objects ask of their panel objects. This layer sits below the panel layer and
// holds panel objects as opaque pointers; the panel layer installs the bridge from a static
// initialiser (gui/panel_bridge.cpp). Called on the GUI side, under the instance's GUI-side
// lock; the panel layer takes its own process-wide lock inside.

#include <cstdint>

#include "core/doc_interfaces.h"
#include "platform/text.h"

class CDocOb;
class CVisualOb;
class SkinInfo;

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
  // A pop-up menu of the list's entries ("%d:%s", ids from 34928); the choice comes back to the
  // object's document object as a command.
  virtual void showEnumMenu(CVisualOb* object, DocPoint screen, const CString& enumList) = 0;
  // A grab frame 8 units larger on every side than the rectangle (which is grown in place).
  virtual CVisualOb* makeFrameGrab(CDocOb* doc, DocRect& rect) = 0;
  // Closes, unlinks and deletes a panel object (after the panel call in progress, if any).
  virtual void deleteObject(CVisualOb* object) = 0;
  // The process-wide skin list's skin of that name (any case), else its fallback ("default",
  // else the first skin); null when the list holds none.
  virtual SkinInfo* findSkin(CStringView name) = 0;
};

void set_panel_bridge(PanelBridge* bridge);
// The installed bridge, or null (a build without the panel layer).
PanelBridge* panel_bridge();
