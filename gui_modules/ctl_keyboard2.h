#pragma once
// Ctl_Keyboard2: the document module of "KeyBoard", an on-screen MIDI keyboard played with the
// mouse or the computer keyboard. White keys start at note 36; a white key is W / 50 + 4 pixels
// wide, black keys sit in the upper half; only whole keys are drawn (and played by a click),
// the strip right of the last one is a plain face. Each press and release goes to the audio-side
// keyboard as a UI notification (UN_KEY_DOWN, UN_KEY_UP, the note as value); nothing is
// sent while audio is stopped. The "T" in the top-left corner switches toggle mode, in which a
// press latches until the key is pressed again. The typing keys play two octaves from note 48
// (Z row) and 60 (Q row); Shift or Control held, and auto-repeated key downs, play nothing.
// GUI thread.

#include <array>
#include <cstdint>

#include "core/cug.h"
#include "core/owner_drawn.h"

class Ctl_Keyboard2 : public CUG, public hasOwnerDrawn {
  TW_DECLARE_SERIAL(Ctl_Keyboard2)

 public:
  static constexpr int32_t kLowestNote = 36;
  // The toggle button: the top-left corner up to x 10 and y 10.
  static constexpr int32_t kToggleCorner = 10;

  // For the archive: no module type.
  Ctl_Keyboard2();
  explicit Ctl_Keyboard2(IModuleType* type);

  // Load only: the CUG part, then the panel rectangle (four int32).
  void Serialize(CArchive& ar) override;
  DocRect GetPlacement(int32_t viewKind) override;
  // Panel view: a different rectangle is stored and the module notifies DN_PLACEMENT with 128.
  void SetPlacement(int32_t viewKind, const DocRect& rect) override;
  bool GetShowTitleOnPanel() override { return true; }
  // Makes the frame sizable both ways, then the keyboard in it.
  void CreatePanelControls(CVisualOb* view, PanelHandleMap* handles) override;
  // Every held key is forgotten (audio is gone) and the keyboard redrawn.
  void ClearDspUnit() override;
  void Refresh() override;

  // ---- hasOwnerDrawn ----
  void onLButtonDown(CVisualOb* object, uint32_t flags, int32_t x, int32_t y) override;
  void onMouseMove(CVisualOb* object, uint32_t flags, int32_t x, int32_t y) override;
  void onLButtonUp(CVisualOb* object, uint32_t flags, int32_t x, int32_t y) override;
  void onKeyDown(CVisualOb* object, int32_t key, int32_t repeat, uint32_t flags) override;
  void onKeyUp(CVisualOb* object, int32_t key, int32_t repeat, uint32_t flags) override;
  void paint(CVisualOb* object, ui::DeviceContext& dc) override;
  // The keyboard becomes the panel's key sink, so typed keys reach it.
  void onVisualCreated(CVisualOb* object) override;
  void getDefaultSize(int32_t& width, int32_t& height) override {
    width = 120;
    height = 19;
  }

  // ---- geometry (width and height of the keyboard) ----
  static int32_t whiteKeyWidth(int32_t width) { return width / 50 + 4; }
  // The width the keys take: as many whole white keys as fit from the left edge (the rest of
  // the keyboard is a plain face, never a sliver of a key).
  static int32_t keysWidth(int32_t width) {
    const int32_t k = whiteKeyWidth(width);
    return width > 0 ? width / k * k : 0;
  }
  // The note under a point, 0 to 127.
  static int32_t noteAt(int32_t x, int32_t y, int32_t width, int32_t height);
  // The note of a typing key (either case), or -1.
  static int32_t noteOfKey(int32_t key);

  bool isHeld(int32_t note) const { return note >= 0 && note < 128 && held_[note] != 0; }
  bool toggleMode() const { return toggle_; }
  int32_t currentKey() const { return currentKey_; }

 private:
  void pressDown(int32_t note);
  void pressUp(int32_t note);
  void release(int32_t note);
  void releaseAll();
  void send(int32_t code, int32_t note);
  void redraw() { notify(DN_REDRAW); }
  // Keys typed with Shift or Control held play nothing.
  static bool modifierHeld(CVisualOb* object);

  DocRect panelRect_;
  bool toggle_ = false;
  int32_t currentKey_ = -1;
  std::array<uint8_t, 128> held_{};
};

class Module_Info;
CDocOb* create_Ctl_Keyboard2(Module_Info* type);
