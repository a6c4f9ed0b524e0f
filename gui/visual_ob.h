#pragma once
// CVisualOb: the base of every panel object (controls, labels, groups, borders, cables, frames,
// views). Panel objects form a tree whose rectangles lie in their parent's coordinates; children
// are stored by the classes that hold them and handed out through iterators. The base supplies
// layering, hit testing, the process-wide focus, key sink and mouse captor, mouse and key travel
// through the tree, double clicks, dragging with grid snapping, hints, context-menu entry points
// and repaint requests that climb to the nearest window.
//
// Threads: a panel is used by the thread that holds its plug-in instance's GUI-side lock; the
// process-wide panel state is only touched under the panel lock (gui/panel_lock.h). Window
// messages and notifications enter through a PanelScope.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/doc_ob.h"
#include "core/enum_list.h"
#include "core/notifier.h"
#include "core/visual_ob_flags.h"
#include "platform/text.h"
#include "platform/ui/geometry.h"

namespace ui {
class DeviceContext;
class Window;
}  // namespace ui

class CVisualOb;
class CWndOb;
class CMyView_base;
class SkinInfo;
class IContextMenuBuilder;
class PanelHandleMap;

// View kinds (the document's placement kinds).
inline constexpr int32_t kPanelViewType = 128;
inline constexpr int32_t kStructureViewType = 256;
// 20000 by 20000 passed to RecalcExtent means unlimited.
inline constexpr int32_t kUnlimitedExtent = 20000;

// Context-menu command ids the panel objects share.
inline constexpr int32_t kEnumMenuFirstId = 34928;
inline constexpr int32_t kToParentFirstId = 35300;
inline constexpr int32_t kToParentLastId = 38300;

// An iterator over a panel object's children, with editing operations.
class it_visual_ob : public GenericIterator<CVisualOb> {
 public:
  // Removes the current item, moves to the following one and answers the removed object.
  virtual CVisualOb* removeCurrent() = 0;
  // Positions on the object; false when absent.
  virtual bool find(CVisualOb* object) = 0;
  virtual void addHead(CVisualOb* object) = 0;
  virtual void addTail(CVisualOb* object) = 0;
  // Before / after the current item.
  virtual void insertBefore(CVisualOb* object) = 0;
  virtual void insertAfter(CVisualOb* object) = 0;
  virtual void last() = 0;
  virtual void prev() = 0;
};

// Over a list owned by the container. With no current item, insertBefore inserts at the head
// and insertAfter at the tail.
class it_visual_ob_list : public it_visual_ob {
 public:
  explicit it_visual_ob_list(std::vector<CVisualOb*>& list) : list_(list) {}
  void first() override { pos_ = 0; }
  void next() override { ++pos_; }
  bool isDone() const override { return pos_ < 0 || pos_ >= int32_t(list_.size()); }
  CVisualOb* currentItem() override { return isDone() ? nullptr : list_[pos_]; }
  CVisualOb* removeCurrent() override;
  bool find(CVisualOb* object) override;
  void addHead(CVisualOb* object) override { list_.insert(list_.begin(), object); }
  void addTail(CVisualOb* object) override { list_.push_back(object); }
  void insertBefore(CVisualOb* object) override;
  void insertAfter(CVisualOb* object) override;
  void last() override { pos_ = int32_t(list_.size()) - 1; }
  void prev() override { --pos_; }

 private:
  std::vector<CVisualOb*>& list_;
  int32_t pos_ = -1;
};

// Over the single child pointer of a container (border, grab frame, scrolling frame).
class it_visual_ob_single : public it_visual_ob {
 public:
  explicit it_visual_ob_single(CVisualOb*& child) : child_(child) {}
  void first() override { moved_ = false; }
  void next() override { moved_ = true; }
  bool isDone() const override { return !child_ || moved_; }
  CVisualOb* currentItem() override { return isDone() ? nullptr : child_; }
  CVisualOb* removeCurrent() override;
  bool find(CVisualOb* object) override;
  void addHead(CVisualOb* object) override { child_ = object; }
  void addTail(CVisualOb* object) override { child_ = object; }
  void insertBefore(CVisualOb*) override {}
  void insertAfter(CVisualOb*) override {}
  void last() override { moved_ = false; }
  void prev() override { moved_ = true; }

 private:
  CVisualOb*& child_;
  bool moved_ = true;
};

// An iterator over nothing: first, next, isDone (true) and currentItem (null).
template <class T, class Base>
class EmptyIterator : public Base {
 public:
  void first() override {}
  void next() override {}
  bool isDone() const override { return true; }
  T* currentItem() override { return nullptr; }
};

// Children of a class without child storage: every operation does nothing.
class it_visual_ob_list_empty : public EmptyIterator<CVisualOb, it_visual_ob> {
 public:
  CVisualOb* removeCurrent() override { return nullptr; }
  bool find(CVisualOb*) override { return false; }
  void addHead(CVisualOb*) override {}
  void addTail(CVisualOb*) override {}
  void insertBefore(CVisualOb*) override {}
  void insertAfter(CVisualOb*) override {}
  void last() override {}
  void prev() override {}
};

class CVisualOb : public Notifiable {
 public:
  explicit CVisualOb(CDocOb* doc = nullptr);
  // Unsubscribes from its document object and clears the process-wide pointers naming it.
  // Neither deletes children nor leaves the parent (DeleteChild does both).
  ~CVisualOb() override;

  // ---- The 58 operations, in slot order (the destructor is slot 0) ----
  virtual void OnNotify(Notifier* source, int32_t code, intptr_t data);  // 1
  virtual ui::Point GetScrollOffset() { return {}; }                     // 2
  virtual void ReservedHook(intptr_t) {}                                 // 3
  virtual CString GetHint();                                             // 4
  virtual int32_t GetGridSize() { return 1; }                            // 5
  virtual SkinInfo* GetSkin();                                           // 6
  // A new iterator; the caller deletes it.
  virtual it_visual_ob* CreateChildIterator() { return new it_visual_ob_list_empty; }  // 7
  virtual ui::Window* GetParentWnd();                                                  // 8
  virtual void OnPanelKeyDown(int32_t key, int32_t repeat, uint32_t flags);            // 9
  virtual void OnPanelKeyUp(int32_t key, int32_t repeat, uint32_t flags);              // 10
  virtual void OnPanelChar(int32_t ch, int32_t repeat, uint32_t flags) {}              // 11
  virtual ui::Point PanelToScreen(int32_t x, int32_t y);                               // 12
  virtual void CaptureMouse();                                                         // 13
  virtual bool IsFocusable() { return TestFlag(VO_FOCUSABLE); }                        // 14
  virtual bool WantsMouse() { return false; }                                          // 15
  virtual void OnFocusLost();                                                          // 16
  virtual void KeepChildInside(CVisualOb* child);                                      // 17
  // The hit search: the deepest, front-most object under the point (own coordinates).
  virtual CVisualOb* ObjectAtPoint(ui::Point p, uint8_t* found);                         // 18
  virtual int32_t GetViewType();                                                         // 19
  virtual void MoveBy(ui::Point offset);                                                 // 20
  virtual void OnPointedAt(CVisualOb* asker) {}                                          // 21
  virtual void PointAtChild(int32_t x, int32_t y);                                       // 22
  virtual void OnChildClicked(CVisualOb* child, bool takeFocus);                         // 23
  virtual void OnChildReleased(CVisualOb* child);                                        // 24
  virtual void OnPanelLButtonDown(uint32_t flags, int32_t x, int32_t y);                 // 25
  virtual void OnPanelLButtonUp(uint32_t flags, int32_t x, int32_t y);                   // 26
  virtual void OnPanelMouseMove(uint32_t flags, int32_t x, int32_t y);                   // 27
  virtual void OnPanelLButtonDblClk(uint32_t flags, int32_t x, int32_t y) {}             // 28
  virtual void InvalidateAll(bool erase) = 0;                                            // 29
  virtual void Paint(ui::DeviceContext& dc) = 0;                                         // 30
  virtual void BringToFront();                                                           // 31
  virtual void SendToBack();                                                             // 32
  virtual void OnBroughtToFront();                                                       // 33
  virtual void OnSentToBack();                                                           // 34
  virtual void TakeFocus();                                                              // 35
  virtual CDocOb* GetDocObject() { return doc_; }                                        // 36
  virtual void SetDocObject(CDocOb* doc) { doc_ = doc; }                                 // 37
  virtual bool ReservedTrue() { return true; }                                           // 38
  virtual void SetSelected(bool selected);                                               // 39
  virtual bool IsSelected() { return TestFlag(VO_SELECTED); }                            // 40
  virtual void AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y);  // 41
  virtual void OnContextMenuCommand(int32_t id, int32_t x, int32_t y);                   // 42
  virtual void OnMoved(ui::Point offset);                                                // 43
  virtual void Close();                                                                  // 44
  virtual void Open();                                                                   // 45
  virtual void SetRect(const ui::Rect& r);                                               // 46
  virtual ui::Rect GetRect() { return rect_; }                                           // 47
  virtual ui::Rect GetLocalRect() = 0;                                                   // 48
  virtual int32_t GetLayer() { return 100; }                                             // 49
  // Inside GetLocalRect, right and bottom edges excluded.
  virtual bool HitTest(ui::Point p);                                   // 50
  virtual void InvalidateArea(const ui::Rect& r) {}                    // 51
  virtual ui::Size GetPreferredSize() { return {10, 10}; }             // 52
  virtual ui::Size RecalcExtent(int32_t maxWidth, int32_t maxHeight);  // 53
  virtual ui::Size GetExtent() { return extent_; }                     // 54
  virtual void AddChild(CVisualOb* child);                             // 55
  virtual void RemoveChild(CVisualOb* child);                          // 56
  virtual void OnChildRectChanged(CVisualOb* child);                   // 57

  // The panel view this object is, when it is one (panel views answer themselves).
  virtual CMyView_base* AsMyView() { return nullptr; }
  // The handle map a top-level view keeps (null for every other object).
  virtual PanelHandleMap* GetHandleMap() { return nullptr; }

  // ---- Non-virtual operations ----
  void AddOwnedChild(CVisualOb* child);
  void DeleteOwnedChildren();
  // Closes the child, deletes its owned children, unlinks and deletes it (inside a panel call:
  // when the call ends).
  void DeleteChild(CVisualOb* child);
  void OpenChildren();
  void CloseChildren();
  void ResizeBy(int32_t dw, int32_t dh);
  void OffsetBy(ui::Point offset);
  void SetFlag(uint32_t mask, bool on);
  bool TestFlag(uint32_t mask) const { return (flags_ & mask) != 0; }
  uint32_t GetFlags() const { return flags_; }
  void RaiseChild(CVisualOb* child);
  void LowerChild(CVisualOb* child);
  void KeepSelectedChildrenInside();
  // Converts a point of this object's coordinates into the other's.
  void MapPointTo(CVisualOb* other, ui::Point& p);
  void ReleaseMouse();
  // The nearest ancestor (not this object) that is a window object.
  CWndOb* GetWndOb();
  IDocument* GetDocument();
  int32_t GetDocHandle();
  // The top-most ancestor when it is the root view of a panel window (VO_ROOT), else null.
  CVisualOb* GetRootView();
  CMyView_base* GetMyView();
  ui::Size GetChildrenExtent();
  ui::Rect GetRectInWindow();
  void DragSelectionBy(ui::Point offset);
  void DragMove(uint32_t flags, int32_t x, int32_t y);
  // Tab and Shift+Tab move the focus; Enter moves it forward.
  void HandleTabKey(int32_t ch);
  void TabToNext(bool forward);
  // A pop-up of the enumeration list's entries, "%d:%s" with ids from 34928, at a screen point.
  void ShowEnumMenu(ui::Point screen, CStringView enumList);

  CVisualOb* GetParent() const { return parent_; }
  int32_t GetTabIndex() const { return tabIndex_; }
  void SetTabIndex(int32_t index) { tabIndex_ = index; }
  // The children in list order (front first).
  std::vector<CVisualOb*> Children();
  // Milliseconds of the clock that times this panel's presses (its display's).
  uint32_t ClockMs();

  // ---- Process-wide panel state (each takes the panel lock) ----
  static CVisualOb* GetFocusObject();
  static void SetFocusObject(CVisualOb* o);
  static CVisualOb* GetKeySink();
  static void SetKeySink(CVisualOb* o);
  static CVisualOb* GetMouseCaptor();
  static void SetMouseCaptor(CVisualOb* o);
  static CVisualOb* GetContextMenuObject();
  static void SetContextMenuObject(CVisualOb* o);
  static ui::Point GetPointerPoint();
  static void SetPointerPoint(ui::Point p);
  static uint32_t GetLastPressTime();
  static void SetLastPressTime(uint32_t t);
  static bool GetMovedMark();
  static void SetMovedMark(bool on);
  // Set while a right click tells the object under it that it was clicked: the focus moves as
  // for any click, but what a press would open (an editor, a dropped list) stays closed, so
  // that the click shows the context menu only.
  static bool InContextClick();
  static void SetContextClick(bool on);

  // Clears every process-wide pointer and menu entry that names this object.
  void ForgetProcessWideState();
  // Panel objects of the process alive now (any thread; tests of what a closed panel leaves).
  static int64_t LiveCount();

 protected:
  // The double-click rule shared by the press handlers: a press less than 200 ms after the
  // last single press is a double click, else the parent hears of the click.
  void PressWithDoubleClick(uint32_t flags, int32_t x, int32_t y);
  void SetParentLink(CVisualOb* parent) { parent_ = parent; }

  ui::Size extent_;
  ui::Rect rect_;

 private:
  void onNotify(Notifier* source, int32_t code, intptr_t data) final;
  bool ShiftHeld();

  CDocOb* doc_;
  uint32_t flags_ = 0;
  CVisualOb* parent_ = nullptr;
  int32_t tabIndex_ = -1;
};

// An invisible panel object: draws and repaints nothing, preferred size 0 by 0.
class NonVisualOb : public CVisualOb {
 public:
  explicit NonVisualOb(CDocOb* doc = nullptr) : CVisualOb(doc) {}
  void InvalidateAll(bool) override {}
  void Paint(ui::DeviceContext&) override {}
  void SetRect(const ui::Rect&) override {}
  ui::Rect GetLocalRect() override { return rect_.moveTo(0, 0); }
  ui::Size GetPreferredSize() override { return {0, 0}; }
};

// Paints the children of an object from the last to the first (back to front), each open one
// whose rectangle is visible, with the viewport origin at the child's top-left.
void paint_children(CVisualOb* parent, ui::DeviceContext& dc);
