#pragma once
// A tool tip: a small top-level window that shows a hint beside the pointer after it rests on a
// tool for a moment. The owner window relays its mouse messages (relayEvent); the tip asks the
// owner's hit test which tool lies under the pointer and, once the pointer has rested on one for
// `kToolTipDelayMs`, asks for the text and shows it, wrapped at the maximum tip width when one is
// set. Any press, or moving onto another tool or off every tool, hides it. Same thread rule as
// the display.

#include <cstdint>
#include <functional>

#include "platform/text.h"
#include "platform/ui/window.h"

namespace ui {

inline constexpr uint32_t kToolTipDelayMs = 500;

class ToolTip : public Window {
 public:
  // Which tool lies under a client point of the owner (null: none).
  using HitTest = std::function<const void*(Point client)>;
  // The text of the tool under a client point; empty shows nothing.
  using NeedText = std::function<CString(ToolTip& tip, Point client)>;

  ToolTip(Display& display, Window& owner, HitTest hitTest, NeedText needText);
  ~ToolTip() override;

  // A message the owner received (client coordinates for mouse messages).
  void relayEvent(const Message& m);
  // 0 or less: no wrapping.
  void setMaxTipWidth(int32_t width) { maxWidth_ = width; }
  int32_t maxTipWidth() const { return maxWidth_; }
  // The text shown (empty while hidden).
  const CString& text() const { return text_; }
  void hide();

  bool onMessage(const Message& m) override;

 private:
  void popUp();

  Window& owner_;
  uint32_t ownerId_;
  HitTest hitTest_;
  NeedText needText_;
  const void* tool_ = nullptr;
  Point point_;
  CString text_;
  int32_t maxWidth_ = 0;
};

}  // namespace ui
