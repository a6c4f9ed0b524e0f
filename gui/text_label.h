#pragma once
// Text labels: windowless panel objects that draw one line of text in a skin font category.
// CMyTextLabel is a fixed caption, or one that shows a watched parameter's display text;
// CUGWndTitle is the title of a module on the panel or in the structure view: it follows the
// module's title (DN_TITLE), and in a structure view takes the active-caption colours
// while its module is selected. Same thread rule as CVisualOb.

#include "gui/paint_object.h"
#include "patch/param_watcher.h"

class CUG;

class CMyTextLabel : public CPaintObject, public ParamWatcher {
 public:
  enum Style : uint32_t {
    kTransparent = 0x1,  // the text is drawn without filling the background
    kIconRoom = 0x2,     // room for an icon; a title draws icon resource 139
    kCentred = 0x8,
    kIcon141 = 0x20,  // a title draws icon resource 141
  };
  // The colour that means: the font category's text colour, taken when the label opens.
  static constexpr ui::Colour kCategoryColour = 0xFFFFFF;

  CMyTextLabel(CString text, const ui::Rect& rect, bool transparent);

  void SetTransparent(bool on);
  void SetCentred(bool on);
  void SetText(CString text);
  void SetTextColour(ui::Colour c);
  void SetBackgroundColour(ui::Colour c);
  // No repaint.
  void SetFontCategory(CString name) { category_ = std::move(name); }

  const CString& GetText() const { return text_; }
  uint32_t GetStyle() const { return style_; }
  ui::Colour GetTextColour() const { return textColour_; }
  ui::Colour GetBackgroundColour() const { return backgroundColour_; }
  const CString& GetFontCategory() const { return category_; }

  // ---- CVisualOb / CPaintObject ----
  // DN_TITLE (data: the new text as a CString pointer) replaces the text.
  void OnNotify(Notifier* source, int32_t code, intptr_t data) override;
  // A text colour left at kCategoryColour becomes the category's text colour.
  void Open() override;
  // The text's extent in the category font (of one blank when empty); the request is ignored.
  ui::Size RecalcExtent(int32_t maxWidth, int32_t maxHeight) override;
  void OnDraw(ui::DeviceContext& dc) override;

  // ---- ParamWatcher ----
  void onValueChanged() override;

 protected:
  void SetStyleBit(uint32_t bit, bool on);
  void DrawLabel(ui::DeviceContext& dc);
  ui::Size TextExtent();

  uint32_t style_ = 0;
  CString text_;
  ui::Colour textColour_ = kCategoryColour;
  ui::Colour backgroundColour_ = 0xFF0000;
  CString category_ = u"control_label";
};

class CUGWndTitle : public CMyTextLabel {
 public:
  // Width and height of a small icon.
  static constexpr int32_t kSmallIcon = 16;

  // An empty, opaque title of the module (not subscribed yet: the builder subscribes it).
  explicit CUGWndTitle(CUG* module);
  ~CUGWndTitle() override;

  void SetShowIcon(bool on) { SetStyleBit(kIconRoom, on); }
  void SetIconId(int32_t id) { iconId_ = id; }
  int32_t GetIconId() const { return iconId_; }
  // Structure view only: active-caption colours while the module is selected, else those of an
  // inactive caption.
  void SelectionColours();

  // DN_SELECTION recolours; DN_SHOW_ICON sets the icon room bit and DN_PANEL_FILLED the icon-141
  // bit from the data byte; others as the label.
  void OnNotify(Notifier* source, int32_t code, intptr_t data) override;
  void Open() override;
  // The label's extent at least 6 wide, plus a small icon's width when an icon shows.
  ui::Size RecalcExtent(int32_t maxWidth, int32_t maxHeight) override;
  void OnDraw(ui::DeviceContext& dc) override;

 private:
  int32_t iconId_ = 0;
  CUG* module_;
};
