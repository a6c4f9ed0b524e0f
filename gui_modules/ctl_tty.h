#pragma once
// Ctl_tty: the document module of "Monitor" and "MIDI Monitor", a small text console. Their
// audio-side twins print texts to it with "prnt" messages (engine/console_print.h); it keeps the
// newest lines (at most seven) for the panel, which draws them. A text beginning with "<" is a
// command: "<CLS>" clears the console, any other is dropped. Line ends are removed: every text
// is one line. Neither list is stored in documents. It draws itself (a windowed owner-drawn
// panel object, at most 200 by 100): the lines in the skin font "tty", 12 pixels apart. GUI
// thread.

#include <cstdint>
#include <deque>
#include <vector>

#include "core/cug.h"

class Ctl_tty : public CUG, public hasOwnerDrawn {
  TW_DECLARE_SERIAL(Ctl_tty)

 public:
  static constexpr size_t kMaxLines = 7;

  static constexpr int32_t kLineSpacing = 12;

  // For the archive: no module type.
  Ctl_tty() : hasOwnerDrawn(this, true) {}
  explicit Ctl_tty(IModuleType* type) : CUG(type), hasOwnerDrawn(this, true) {}

  // Load only: the CUG part, then from document version 111000 the panel rectangle.
  void Serialize(CArchive& ar) override;
  DocRect GetPlacement(int32_t viewKind) override;
  void SetPlacement(int32_t viewKind, const DocRect& rect) override;
  // "prnt": the text (line ends removed) joins the pending lines, then Refresh; other ids as a
  // module's.
  void OnMessage(int32_t messageId, std::span<const uint8_t> payload) override;
  // Moves the pending lines onto the console, oldest first, then redraws (DN_REDRAW).
  void Refresh() override;
  // The console in the module's frame.
  void CreatePanelControls(CVisualOb* view, PanelHandleMap* handles) override;

  // ---- hasOwnerDrawn ----
  void paint(CVisualOb* object, ui::DeviceContext& dc) override;
  void getDefaultSize(int32_t& width, int32_t& height) override {
    width = 200;
    height = 100;
  }

  // The lines shown, oldest first.
  const std::deque<CString>& Lines() const { return lines_; }

 private:
  void addLine(const CString& text);

  std::deque<CString> lines_;
  std::vector<CString> pending_;
  DocRect panelRect_;
};

CDocOb* create_Ctl_tty(Module_Info* type);
