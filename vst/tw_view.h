#pragma once
// The editor's view: the root of the panel's object tree in the window that the editor shows
// inside the host's parent window. CTonweaverViewBase is the window-backed root (VO_ROOT) that
// holds the one content object the root container builds into it (its patch automation
// decorator with the panel view below), keeps the set of the panel's objects with GUI pins (the
// handle map) and answers the skin "default"; CTonweaverViewVST is the editor's kind of it, a
// panel view (view kind 128). Window messages become panel input as PanelHost turns them:
// paint through the shared back buffer, a left press to the object under the point, moves and
// releases to the captor or the object under the point, keys to the focus object, a right
// click into a context menu, the chosen command by position (41301 to 41800) to the menu
// builder's entry or else to the recorded target, and tool tips from the hints of objects
// marked VO_TOOLTIP.
//
// Threads: made, used and destroyed by whoever holds the owning instance's GUI-side lock.

#include <cstdint>

#include "gui/panel_host.h"

class CContainer;
class CDocOb;

class CTonweaverViewBase : public PanelHost {
 public:
  // A root in a new top-level window of the display at the rectangle; `document` is the
  // document object whose contents it shows (not owned). The base stands for the structure
  // view.
  CTonweaverViewBase(ui::Display& display, const ui::Rect& rect, CDocOb* document);
  // Clears its view kind in the open views of its document object.
  ~CTonweaverViewBase() override;

  SkinInfo* GetSkin() override;
  // Closes the window-backed object and empties the set of panel objects.
  void Close() override;

  // The one content object (the first object built into the view), or null.
  CVisualOb* Content();
};

class CTonweaverViewVST : public CTonweaverViewBase {
 public:
  CTonweaverViewVST(ui::Display& display, const ui::Rect& rect, CContainer* root);

  // Builds the root container's contents into the view, lays them out for the window's size
  // and opens the view: what the editor's open does after the window exists.
  void Open() override;
  // The content object's rectangle first, then the view's own.
  void SetRect(const ui::Rect& r) override;
  ui::Size GetPreferredSize() override;

 private:
  CContainer* root_;
};
