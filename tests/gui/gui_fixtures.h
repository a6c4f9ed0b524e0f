/*
 * Test doubles whose overrides append what they receive to public vectors. The press, move,
 * repaint, click and menu overrides of Box and Group then hand the call on to CPaintObject, so the
 * real behaviour still runs. A test drives the objects and compares the vectors afterwards;
 * nothing here empties them, so it clears them itself between steps.
 */
#pragma once
// Small panel objects and a document object for the panel tests: a painted box that records
// its input, a group that holds a list of children and records repaint requests and clicks, and
// a document object that records commands.

#include <atomic>
#include <vector>

#include "core/doc_ob.h"
#include "gui/paint_object.h"
#include "platform/ui/dc.h"

namespace guitest {

class FakeDoc : public CDocOb {
 public:
  // Notifies here, while the FakeDoc overrides and members still exist for an observer that calls
  // back.
  ~FakeDoc() override { notifyUntilEmpty(DN_DESTROYING); }
  int32_t OnCommand(int32_t viewType, int32_t command) override {
    commands.push_back({viewType, command});
    return 1;
  }
  DocRect GetPlacement(int32_t viewKind) override { return placement; }
  std::vector<std::pair<int32_t, int32_t>> commands;  // (view type, id)
  DocRect placement;
};

class Box : public CPaintObject {
 public:
  explicit Box(CDocOb* doc = nullptr, ui::Colour fill = ui::rgb(90, 140, 200))
      : CPaintObject(doc), fill_(fill) {
    ++alive;
  }
  ~Box() override { --alive; }
  void OnDraw(ui::DeviceContext& dc) override { dc.fillSolidRect(GetLocalRect(), fill_); }
  void DoLButtonDown(uint32_t f, int32_t x, int32_t y) override {
    presses.push_back({x, y});
    CPaintObject::DoLButtonDown(f, x, y);
  }
  void DoLButtonDblClk(uint32_t, int32_t, int32_t) override { ++doubleClicks; }
  void OnMoved(ui::Point offset) override {
    moves.push_back(offset);
    CPaintObject::OnMoved(offset);
  }
  void OnContextMenuCommand(int32_t id, int32_t x, int32_t y) override {
    commands.push_back(id);
    CPaintObject::OnContextMenuCommand(id, x, y);
  }
  // Ignores the limits and answers with content. A changed content therefore reaches extent_ only
  // at the next call.
  ui::Size RecalcExtent(int32_t, int32_t) override { return extent_ = content; }

  std::vector<ui::Point> presses;
  std::vector<ui::Point> moves;
  std::vector<int32_t> commands;
  int32_t doubleClicks = 0;
  ui::Size content{50, 20};
  static inline std::atomic<int> alive{0};

 private:
  ui::Colour fill_;
};

class Group : public CPaintObject {
 public:
  explicit Group(CDocOb* doc = nullptr) : CPaintObject(doc) {}
  // The children must go here: once the base destructor runs, children is destroyed and virtual
  // calls no longer reach CreateChildIterator below.
  ~Group() override { DeleteOwnedChildren(); }
  it_visual_ob* CreateChildIterator() override { return new it_visual_ob_list(children); }
  void InvalidateArea(const ui::Rect& r) override {
    repaints.push_back(r);
    CPaintObject::InvalidateArea(r);
  }
  void OnChildClicked(CVisualOb* child, bool takeFocus) override {
    clicked.push_back(child);
    CPaintObject::OnChildClicked(child, takeFocus);
  }
  void OnContextMenuCommand(int32_t id, int32_t x, int32_t y) override {
    commands.push_back(id);
    CPaintObject::OnContextMenuCommand(id, x, y);
  }
  int32_t GetGridSize() override { return grid; }

  std::vector<CVisualOb*> children;
  std::vector<ui::Rect> repaints;
  std::vector<CVisualOb*> clicked;
  std::vector<int32_t> commands;
  int32_t grid = 1;
};

}  // namespace guitest
