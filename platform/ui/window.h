#pragma once
// Our window layer: a tree of in-process windows on a display. A display owns the top-level
// windows (front first), the keyboard focus, the mouse capture, the key state, timers, the
// invalidated regions (merged, and painted at the next paint pass), posted messages and deferred
// deletes. What differs between the headless and the X11 world sits behind `Backend`: the
// clock, where top-level pictures go, and where input comes from; a back end feeds input in
// through the display's input operations.
//
// Threads: a display with its windows is used by one thread at a time, the thread that holds
// the owning plug-in instance's GUI-side lock; displays are independent of each other.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/text.h"
#include "platform/ui/geometry.h"
#include "platform/ui/keys.h"
#include "platform/ui/pixels.h"
#include "platform/ui/region.h"

namespace ui {

class DeviceContext;
class Display;
class Menu;
class Window;

enum class MessageType {
  Paint,      // dc: clipped to the invalid area, origin at the client top-left
  Size,       // point: new client width and height
  Move,       // point: new position in the parent's client coordinates
  MouseMove,  // point: client coordinates; keyFlags: MK_*
  LButtonDown,
  LButtonUp,
  LButtonDblClk,  // the second press of a double click, to windows that ask for them
  RButtonDown,
  RButtonUp,
  MouseWheel,      // point: screen coordinates; code: delta in steps of WHEEL_DELTA
  ContextMenu,     // point: screen coordinates; other: the window clicked
  Char,            // code: the character (a UTF-16 unit); repeat; keyFlags
  KeyDown,         // code: virtual key; repeat; keyFlags (KF_REPEAT when it was down already)
  KeyUp,           // code: virtual key; keyFlags (KF_REPEAT | KF_UP)
  SetFocus,        // other: the window that lost it
  KillFocus,       // other: the window that gains it
  CaptureChanged,  // other: the new captor
  Timer,           // code: timer id
  Command,         // code: command id (menus)
  HScroll,         // code: SB_* request; pos: thumb position
  VScroll,
};

// Scroll requests.
enum ScrollCode : int32_t {
  SB_LINEUP = 0,
  SB_LINEDOWN = 1,
  SB_PAGEUP = 2,
  SB_PAGEDOWN = 3,
  SB_THUMBPOSITION = 4,
  SB_THUMBTRACK = 5,
  SB_TOP = 6,
  SB_BOTTOM = 7,
  SB_ENDSCROLL = 8,
};

// Pointer shapes. Inherit takes the parent window's shape (the arrow at the top).
enum class Cursor : int32_t { Inherit, Arrow, IBeam, Hand, SizeNS, SizeWE };

// The two text selections of a desktop: the clipboard (copy, cut, paste) and the primary
// selection (the text last selected).
enum class Selection : int32_t { Clipboard, Primary };

// Two presses on one window this close in time and place make a double click.
inline constexpr uint32_t kDoubleClickMs = 500;
inline constexpr int32_t kDoubleClickDistance = 4;

struct Message {
  MessageType type;
  Point point;
  int32_t code = 0;
  uint32_t keyFlags = 0;
  int32_t repeat = 1;
  int32_t pos = 0;
  Window* other = nullptr;
  DeviceContext* dc = nullptr;
};

// What a display asks of its platform. Called on the display's thread.
class Backend {
 public:
  virtual ~Backend() = default;
  // Milliseconds of a monotonic clock (wraps like a 32-bit counter).
  virtual uint32_t nowMs() = 0;
  // The screen's rectangle (pop-up menus keep inside it).
  virtual Rect screenRect() = 0;
  // The part of the screen that windows may take (the screen less the desktop's panels, where
  // the desktop says so); dialogs keep inside it.
  virtual Rect workArea() { return screenRect(); }
  // A top-level window appeared, changed place or size, or goes away.
  virtual void topLevelAdded(Window& w) {}
  virtual void topLevelChanged(Window& w) {}
  virtual void topLevelRemoved(Window& w) {}
  // A top-level window's title changed.
  virtual void titleChanged(Window& w) {}
  // A paint pass changed these pixels of a top-level window's picture (its client coordinates).
  virtual void present(Window& w, const Region& changed) {}
  // The mouse capture moved to a window or was released (null).
  virtual void captureChanged(Window* captor) {}
  // Reads pending platform input and feeds it to the display (nothing for headless).
  virtual void pumpEvents(Display& display) {}
  // Gives a window a native window of the platform at its place, for a foreign program (a
  // hosted editor) to draw into, and answers its native id; 0 where the back end has none.
  // The native window follows the window's place and visibility and goes with it.
  virtual uint64_t hostForeignWindow(Window& w) { return 0; }
  // The pointer over a top-level window is to take this shape.
  virtual void setCursor(Window& top, Cursor shape) {}
  // Texts of the selections. This default keeps them inside the process (the headless back
  // end); a desktop back end offers them to other programs and reads theirs. Reading answers
  // false when the selection holds no text.
  virtual void setSelectionText(Selection which, const CString& text);
  virtual bool selectionText(Selection which, CString& out);

 private:
  CString selections_[2];
  bool held_[2] = {false, false};
};

// A monotonic millisecond clock from the system.
uint32_t system_ms();

// Told by a display when the user's input is being handled, so that its owner can tell what the
// user changed from what changed otherwise. Called on the display's thread.
class InputObserver {
 public:
  virtual ~InputObserver() = default;
  // The user's input (a press or release, a move, the wheel, a key, a character) reaches the
  // windows: what they change from now until handlingEnded is the user's doing.
  virtual void userInput() = 0;
  // The handling pass that took the user's input has ended, with what it posted and deleted.
  // `buttonHeld`: a mouse button is still down (a drag goes on into later passes).
  virtual void handlingEnded(bool buttonHeld) = 0;
};

class Window {
 public:
  // A child at a rectangle in its parent's client coordinates, on top of its siblings; or, with
  // no parent, a top-level window at a screen rectangle in front of the others. A pop-up
  // (menus, tool tips) is a top-level window that floats over everything at screen
  // coordinates; other top-level windows may live inside a platform parent window. A top-level
  // window with an owner (a dialog) floats over its owner's top-level window as a window of the
  // desktop of its own, at screen coordinates, and takes the keyboard like any other.
  Window(Display& display, Window* parent, const Rect& rect, bool visible = true,
         bool popup = false, Window* owner = nullptr);
  // Destroys the window: Destroy is sent, focus and capture leave it, its area is repainted.
  // Child windows are detached and become dead (never shown or addressed again).
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // The handler; answers whether the message was handled. Unhandled context-menu and wheel
  // messages go on to the parent.
  virtual bool onMessage(const Message& m) { return false; }

  Display& display() const { return display_; }
  Window* parent() const { return parent_; }
  // Front first.
  const std::vector<Window*>& children() const { return children_; }
  bool isTopLevel() const { return !parent_ && !dead_; }
  bool isDead() const { return dead_; }
  bool isPopup() const { return popup_; }
  // The top-level window a dialog floats over, while it lives (null for other windows).
  Window* owner() const;
  bool isOwned() const { return ownerId_ != 0; }
  // The title a desktop shows for a top-level window (dialogs).
  void setTitle(CStringView title);
  const CString& title() const { return title_; }
  Window* topLevel();
  // A number that names the window while it lives (posted messages are addressed by it).
  uint32_t id() const { return id_; }

  // In the parent's client coordinates (screen coordinates for a top-level window).
  Rect rect() const { return rect_; }
  Rect clientRect() const { return {0, 0, rect_.width(), rect_.height()}; }
  Rect screenRect() const;
  Point clientToScreen(Point p) const;
  Point screenToClient(Point p) const;
  // Moves and sizes without changing the stacking order.
  void setRect(const Rect& r);
  void moveBy(int32_t dx, int32_t dy) { setRect(rect_.offset(dx, dy)); }
  // Top or bottom of its siblings (or of the top-level windows).
  void raise();
  void lower();

  // A disabled window receives no mouse or key input and cannot take the focus; disabling the
  // focus window hands the focus to its nearest enabled ancestor.
  void enable(bool on);
  bool isEnabled() const { return enabled_; }
  // Enabled itself and every ancestor enabled.
  bool isEnabledTree() const;
  // The pointer's shape over this window (Inherit: the parent's).
  void setCursor(Cursor shape);
  Cursor cursor() const { return cursor_; }
  // Whether a second press soon after a first one arrives as LButtonDblClk (off: another
  // LButtonDown).
  void setDoubleClicks(bool on) { doubleClicks_ = on; }
  bool wantsDoubleClicks() const { return doubleClicks_; }

  bool isVisible() const { return visible_; }
  // Visible itself and every ancestor visible.
  bool isShown() const;
  void show(bool visible);

  // Adds to the invalid region (client coordinates; empty: the whole client area).
  void invalidate(const Rect& r = {});
  // Paints now what is invalid in this window's top-level window.
  void update();

  void setCapture();
  void releaseCapture();
  bool hasCapture() const;
  void setFocus();
  bool hasFocus() const;

  // A repeating timer; the same id replaces the earlier one.
  void setTimer(int32_t timerId, uint32_t intervalMs);
  void killTimer(int32_t timerId);

  // Handled after the current input or paint pass, unless the window is gone by then.
  void post(const Message& m);
  // The top-level picture, for top-level windows (null otherwise).
  PixelBuffer* picture() { return picture_.get(); }

 private:
  friend class Display;
  void detachFromTree();
  void die();

  Display& display_;
  Window* parent_;
  std::vector<Window*> children_;
  Rect rect_;
  bool visible_;
  bool popup_;
  uint32_t ownerId_ = 0;
  CString title_;
  bool dead_ = false;
  bool enabled_ = true;
  bool doubleClicks_ = false;
  Cursor cursor_ = Cursor::Inherit;
  uint32_t id_;
  std::unique_ptr<PixelBuffer> picture_;  // top-level windows
  Region invalid_;                        // top-level windows, client coordinates
};

class Display {
 public:
  explicit Display(std::unique_ptr<Backend> backend);
  // Windows still alive are detached (their objects belong to their makers).
  ~Display();
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  Backend& backend() { return *backend_; }
  uint32_t nowMs() { return backend_->nowMs(); }

  // Front first; pop-up menus stay in front of the other top-level windows.
  const std::vector<Window*>& topLevels() const { return topLevels_; }
  // The deepest shown window under a screen point, or null.
  Window* windowAt(Point screen);
  Window* findWindow(uint32_t id) const;

  Window* focus() const { return focus_; }
  Window* capture() const { return capture_; }
  void setFocus(Window* w);
  void setCapture(Window* w);
  void releaseCapture();

  // Input from the back end, in screen coordinates. Button 1 is left, 3 right.
  void mouseMove(Point screen);
  void mouseButton(int32_t button, bool down, Point screen);
  void mouseWheel(Point screen, int32_t delta);
  void keyDown(int32_t vk);
  void keyUp(int32_t vk);
  void character(char16_t c);
  // Whether a key (VK_SHIFT, VK_CONTROL, a button) is held.
  bool isKeyDown(int32_t vk) const;
  // Told of the user's input from now on (null: nobody); not owned.
  void setInputObserver(InputObserver* observer) { observer_ = observer; }
  // MK_* flags of the buttons and modifiers held now.
  uint32_t mouseKeyFlags() const;
  Point cursor() const { return cursor_; }
  // The pointer shape shown now (that of the window under the pointer, or of the captor).
  Cursor pointerShape() const { return shape_; }
  // Shows the shape the window under the pointer asks for (after a window changed its own).
  void updatePointerShape();

  // Text through the selections (the back end's); empty when the selection holds no text.
  void setSelectionText(Selection which, CStringView text);
  CString selectionText(Selection which);

  // Fires every timer due by now, in due order.
  void runTimers();
  // The next time a timer is due, or false when none runs.
  bool nextTimerDue(uint32_t& due) const;
  // One paint pass over every top-level window with an invalid region.
  void paint();
  // Reads back-end input, runs timers and paints: one idle pass.
  void idle();

  // Deleted after the current input, timer or paint pass (at once outside of one).
  void deleteLater(Window* w);

  // Shows a pop-up menu with its top-left at a screen point; never blocks. A chosen item
  // reaches the owner later as a Command message; any press outside the menus closes them.
  // An open menu is closed first; a menu without items shows nothing.
  void trackPopupMenu(const Menu& menu, Point screen, Window* owner);
  void closeMenus();
  // The open menu windows, outermost first.
  std::vector<Window*> openMenus() const;
  // The menu shown by an open menu window (null for other windows).
  const Menu* menuOf(const Window* w) const;
  // The item under a client point of an open menu window, or -1.
  int32_t menuItemAt(const Window* w, Point client) const;

  // A scope of handling: posted messages and deferred deletes run when the outermost ends.
  class Pass {
   public:
    explicit Pass(Display& d);
    ~Pass();

   private:
    Display& d_;
  };

 private:
  friend class Window;
  friend class MenuWindow;
  struct TimerEntry {
    uint32_t windowId;
    int32_t id;
    uint32_t interval;
    uint32_t due;
  };
  void addTopLevel(Window* w);
  void removeWindow(Window* w);
  void invalidateScreenArea(Window* top, const Region& r);
  void paintTop(Window* top);
  void paintTree(Window* w, DeviceContext& dc, Point origin, const Rect& visible);
  void deliverMouse(MessageType type, Window* target, Point screen);
  void bubble(Window* w, const Message& m);
  void endPass();
  bool menuOwnsInput(MessageType type, Point screen);
  // The user's input arrived: the observer hears of it, and of the end of its handling pass.
  void noteUserInput();

  std::unique_ptr<Backend> backend_;
  std::vector<Window*> topLevels_;
  std::map<uint32_t, Window*> windows_;
  Window* focus_ = nullptr;
  Window* capture_ = nullptr;
  std::vector<TimerEntry> timers_;
  std::vector<std::pair<uint32_t, Message>> posted_;
  std::vector<Window*> doomed_;
  std::vector<std::unique_ptr<Window>> menus_;  // open pop-up menus, outermost first
  uint32_t nextId_ = 1;
  int32_t depth_ = 0;
  InputObserver* observer_ = nullptr;
  bool userInput_ = false;  // the current handling pass took the user's input
  bool creatingMenu_ = false;
  bool keys_[256] = {};
  Point cursor_;
  Cursor shape_ = Cursor::Arrow;
  uint32_t shapeTop_ = 0;  // the top-level window the shape was last set on
  // The last left press, for double clicks.
  uint32_t lastPressWindow_ = 0;
  uint32_t lastPressTime_ = 0;
  Point lastPressPoint_;
  bool lastWasDouble_ = false;
};

}  // namespace ui
