#pragma once
// Dialogs of the window layer: a window made from a template (controls placed in dialog units,
// which the dialog font's average character size turns into pixels), floating over the
// top-level window it belongs to (its owner) and taking that window's input while it is open:
// the owner is disabled until the last of its dialogs closes. A dialog never waits: it is
// started with a completion, which hears the result (IDOK, IDCANCEL or the dialog's own) when
// the dialog ends; the dialog then goes away by itself.
//
// Its controls are the layer's own (push buttons, edit boxes, list boxes, up-down controls,
// static texts); what the user does with them reaches the dialog as onCommand (id, code) in
// the classic notification codes. Tab and Shift+Tab move between the controls, Enter presses
// the focused push button or else the default one, Escape is Cancel; the dialog sees every
// other character typed at a control first (onItemChar). The caption bar, when the template has
// a caption, moves the dialog.
//
// Tests and tools answer dialogs through a process-wide hook that sees every dialog as it opens
// and may drive it (type into its fields, choose list items, press its buttons) like a user.
//
// Same thread rule as the display.

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/text.h"
#include "platform/ui/font.h"
#include "platform/ui/window.h"

namespace ui {

class DropDownList;
class EditBox;
class ListBox;
class PushButton;
class UpDown;

enum DialogResult : int32_t { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// Notification codes of onCommand.
enum DialogNotify : int32_t {
  BN_CLICKED = 0,
  LBN_SELCHANGE = 1,  // also a drop-down list's choice
  LBN_DBLCLK = 2,
  EN_CHANGE = 0x300,
};

struct DialogItem {
  enum class Kind { PushButton, DefPushButton, Edit, ListBox, Static, UpDown, DropDown };
  // Edit styles are EditBox's; a static's are its alignment (EditBox::kCentre, kRight or 0)
  // and kPathEllipsis; an up-down's are these.
  enum UpDownStyle : uint32_t { kAutoBuddy = 0x1, kSetBuddyInt = 0x2, kArrowKeys = 0x4 };
  // A static of one line that shows the end of a text too long for it after an ellipsis (a
  // path: DT_PATH_ELLIPSIS).
  static constexpr uint32_t kPathEllipsis = 0x100;
  Kind kind = Kind::Static;
  int32_t id = -1;
  CString text;
  int32_t x = 0, y = 0, width = 0, height = 0;  // dialog units
  uint32_t style = 0;
  bool hidden = false;
};

struct DialogTemplate {
  CString caption;  // empty: no caption bar
  // The template's font; the classic dialog faces are drawn with the sans face of Arial's
  // metrics.
  CString fontFace;
  int32_t pointSize = 8;
  int32_t width = 0, height = 0;  // dialog units
  std::vector<DialogItem> items;
};

// The dialog base units of a font: the average width of the 52 Latin letters and the cell
// height.
Size dialog_base_units(const Font& font);
// A rectangle in dialog units in pixels: x and width × the average width / 4, y and height ×
// the height / 8.
Rect dialog_units_to_pixels(int32_t x, int32_t y, int32_t width, int32_t height, Size base);
// The font of a template.
FontRef dialog_font(const DialogTemplate& t);

class Dialog : public Window {
 public:
  using Completion = std::function<void(int32_t result)>;
  using Hook = std::function<void(Dialog&)>;

  static constexpr int32_t kBorder = 3;
  static constexpr int32_t kCaptionHeight = 20;

  // Builds the dialog from the template over the owner's top-level window (centred over it,
  // kept within the screen's work area), hidden until start.
  Dialog(Window& owner, const DialogTemplate& t);
  ~Dialog() override;

  // Shows the dialog: onInitDialog, the focus to the first control that takes it (unless
  // onInitDialog gave it to a control), the owner disabled, then the test hook. `done` hears the
  // result when the dialog ends.
  void start(Completion done);
  // Ends the dialog: the owner is enabled again (when no other dialog of it stays), the
  // completion hears the result, and the dialog is deleted after the current pass. Later calls
  // do nothing.
  void end(int32_t result);
  bool ended() const { return ended_; }
  // A modeless dialog leaves its owner's input alone (call before start).
  void setModal(bool on) { modal_ = on; }
  bool isModal() const { return modal_; }
  int32_t result() const { return result_; }
  const DialogTemplate& dialogTemplate() const { return template_; }

  // The control of an id (null when none).
  Window* item(int32_t id) const;
  EditBox* edit(int32_t id) const;
  ListBox* listBox(int32_t id) const;
  PushButton* button(int32_t id) const;
  UpDown* upDown(int32_t id) const;
  DropDownList* dropDown(int32_t id) const;
  void showItem(int32_t id, bool on);
  bool itemShown(int32_t id) const;
  CString itemText(int32_t id) const;
  // Without onCommand.
  void setItemText(int32_t id, CStringView text);
  // The text read as a base-10 integer; false when it is not one.
  bool itemInt(int32_t id, int32_t& value) const;
  void setItemInt(int32_t id, int32_t value);
  // The control's rectangle in pixels within the dialog's client area.
  Rect itemRect(int32_t id) const;
  Size baseUnits() const { return base_; }
  FontRef font() const { return font_; }

  // What a user does, for scripts: a click on a push button, an edit box's whole text replaced
  // by typing, a list box item chosen. Each reaches onCommand as the user's action would.
  void clickButton(int32_t id);
  void typeInto(int32_t id, CStringView text);
  void chooseItem(int32_t listId, int32_t index);

  // The dialogs of a display now open, oldest first.
  static std::vector<Dialog*> openDialogs(Display& display);
  // Ends every open dialog of the display with IDCANCEL (an editor that closes).
  static void cancelAll(Display& display);
  // Every dialog that opens from now on is handed to the hook right after it showed (empty:
  // none). Process-wide; for tests and tools.
  static void setTestHook(Hook hook);

  // A control's action: calls onCommand; an unhandled click of IDOK or IDCANCEL runs onOK or
  // onCancel.
  void command(int32_t id, int32_t code);
  // Tab, Enter and Escape as the dialog treats them, other characters offered to onItemChar
  // (true: taken); controls call it first.
  bool navigationKey(Window& from, const Message& m);

  bool onMessage(const Message& m) override;

 protected:
  virtual void onInitDialog() {}
  // True when handled.
  virtual bool onCommand(int32_t id, int32_t code) { return false; }
  virtual void onOK() { end(IDOK); }
  virtual void onCancel() { end(IDCANCEL); }
  // A character (a Char message) typed at the control of an id, before the control handles it:
  // true when the dialog took it. Tab, Enter and Escape never come here.
  virtual bool onItemChar(int32_t id, const Message& m) { return false; }
  // The client area below the caption bar (the template's area).
  Rect templateArea() const;

 private:
  struct Entry {
    int32_t id;
    DialogItem::Kind kind;
    Window* window;
  };
  void build();
  void tabFrom(Window* from, bool forward);
  bool takesFocus(const Entry& e) const;
  void paint(DeviceContext& dc);

  DialogTemplate template_;
  FontRef font_;
  Size base_;
  std::vector<Entry> items_;
  Completion done_;
  uint32_t ownerId_;
  bool started_ = false;
  bool ended_ = false;
  bool modal_ = true;
  int32_t result_ = IDCANCEL;
  bool dragging_ = false;
  Point grab_;
};

// How a static text of that style (its alignment) draws its text: wrapped at blanks, a word
// wider than the static broken between characters, so that no text is cut at its sides; with
// kPathEllipsis one line whose end shows after an ellipsis when it is too long.
uint32_t static_text_format(uint32_t style);

// A static text of a dialog: a line or lines of text, left, centred or right.
class StaticText : public Window {
 public:
  StaticText(Display& display, Window* parent, const Rect& rect, CStringView text, uint32_t align);
  void setText(CStringView text);
  const CString& text() const { return text_; }
  void setFont(FontRef font);
  bool onMessage(const Message& m) override;

 private:
  CString text_;
  uint32_t align_;
  FontRef font_;
};

}  // namespace ui
