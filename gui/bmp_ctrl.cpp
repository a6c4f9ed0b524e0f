/*
 * Shows a percentage as a frame, bar length or handle position of a skin image and changes it by
 * mouse and keys. User input goes through SetValuePercent, which tells the mapper; a change of the
 * parameter comes in through SetNormalizedValue, which does not, so the two cannot chase each
 * other. Both lead to Refresh, which caches the position that OnDraw uses. The image must be
 * fetched before a position means anything, so Open does that first and gives up without one.
 */
#include "gui/bmp_ctrl.h"

#include <algorithm>
#include <cmath>

#include "gui/bitmap_control_parts.h"
#include "gui/control_mapper.h"
#include "gui/skin.h"
#include "platform/ui/keys.h"

namespace {

constexpr uint32_t kConstructionFlags =
    VO_CENTRE_X | VO_MENU_TO_PARENT | VO_TOOLTIP | VO_HINT_FROM_PARENT | VO_KEPT_0x8000;

// From 0 these factors keep the smoothing between -1 and 1. Near 1 it takes three contrary moves
// to change over: 0.5, 0.125, then about -0.16.
constexpr bitmap_control::RotaryTuning kRotary{0.75f, 0.25f, false, 1.0f};

// The arrow keys step by one, up and right up, down and left down.
int32_t key_step(int32_t key) {
  switch (key) {
    case ui::VK_UP:
    case ui::VK_RIGHT: return 1;
    case ui::VK_DOWN:
    case ui::VK_LEFT: return -1;
    default: return 0;
  }
}

}  // namespace

CMyBmpCtrl::CMyBmpCtrl(CString imageName, control_mapper_bmc* mapper)
    : imageName_(std::move(imageName)), mapper_(mapper) {
  SetFlag(kConstructionFlags, true);
  if (mapper_) mapper_->setControl(this);
}

CMyBmpCtrl::~CMyBmpCtrl() {
  // The mapper is a member and outlives this body, so it has to forget the control before the
  // control is taken apart.
  if (mapper_) mapper_->setControl(nullptr);
}

bool CMyBmpCtrl::FetchImage() {
  if (!image_) {
    // A failed search leaves the reference empty, so the next call tries again; a found image is
    // kept.
    if (SkinInfo* skin = GetSkin()) image_ = skin->FindImageFile(imageName_, IMAGE_COLOUR);
  }
  return bool(image_);
}

void CMyBmpCtrl::SetNormalizedValue(float x) {
  value_ = x * 100.0f;
  if (TestFlag(VO_OPEN)) Refresh();
}

void CMyBmpCtrl::SetValuePercent(float v) {
  // Stops repeated input, such as dragging on at the end of the range, from reaching the mapper
  // again.
  if (v == value_) return;
  value_ = v;
  if (!TestFlag(VO_OPEN)) return;
  if (mapper_) {
    mapper_->setValue(v * 0.01f);
  } else {
    Refresh();
  }
}

void CMyBmpCtrl::Refresh() {
  const int32_t p = ComputePosition();
  // Many values share one position, so a small change often needs no repaint.
  if (p == position_) return;
  position_ = p;
  InvalidateInParent();
}

int32_t CMyBmpCtrl::ComputePosition() {
  if (!image_) return 0;
  const CAnimBitmap& im = *image_;
  // The value is not limited when stored. It is clamped as a float first, because converting a
  // float beyond the integer range is undefined, and then to whole percent.
  const int32_t c = std::clamp(int32_t(std::clamp(value_ + 0.5f, -1.0e6f, 1.0e6f)), 0, 100);
  const float n = std::clamp(value_ * 0.01f, 0.0f, 1.0f);
  const int32_t last = std::max(im.lastFrame, 0);
  const auto [a, b] = im.GetHandleRange();
  switch (im.controlType) {
    case ANIM_KNOB: {
      int32_t frame = 0;
      if (rotationScale == 0.0f) {
        // Rounds to the nearest frame: with last = 10, 25 percent gives (250 + 50) / 100 = 3.
        frame = (c * last + 50) / 100;
      } else {
        const float m = mapper_ ? mapper_->getValue() : value_ * 0.01f;
        float q = 0.0f;
        // Turns the value into an item index spread over 0 to 1. With 4 items and m = 0.34 the
        // index is 1 and q is 1/3; at scale 0.75 and offset 0 a strip of 32 frames then shows
        // frame 8. The small amount taken off the count keeps m = 1 on the last item, and fewer
        // than 2 items would divide by zero.
        if (enumItemCount >= 2)
          q = std::floor((float(enumItemCount) - 0.00001f) * m) / float(enumItemCount - 1);
        float r = rotationScale * q + rotationOffset;
        if (r < 0.0f) r += 1.0f;
        if (r > 1.0f) r -= 1.0f;
        r = std::clamp(r, 0.0f, 1.0f);
        // The strip's last step wraps to its first frame.
        frame = int32_t(r * float(last + 1) + 0.5f);
        if (frame > last) frame = 0;
      }
      return frame * im.frameSize.cy;
    }
    // Here the range's end is the rows per segment and its start an offset. With 5 segments, start
    // 3 and end 4, n = 0.5 lights 3 * 4 + 3 - 1 = 14 rows. The cast cuts off, so a segment lights
    // only once it is reached.
    case ANIM_BARGRAPH: return int32_t(n * float(im.segmentCount + 1)) * b + a - 1;
    case ANIM_SLIDER:
      // Rows count downward, so a vertical slider runs backwards: with a range of 0 to 50, 20
      // percent stands at 40 and 100 percent at 0.
      if (im.mouseResponse == MR_VERTICAL)
        return int32_t(float(b) - float(b - a) * float(c) * 0.01f);
      return int32_t(float(a) + float(b - a) * float(c) * 0.01f);
    default: return 0;
  }
}

CString CMyBmpCtrl::GetHint() { return mapper_ ? mapper_->getHint() : CPaintObject::GetHint(); }

bool CMyBmpCtrl::WantsMouse() {
  if (!image_) return true;
  return image_->controlType != ANIM_BARGRAPH && image_->mouseResponse != MR_NONE;
}

void CMyBmpCtrl::OnContextMenuCommand(int32_t id, int32_t x, int32_t y) {
  if (mapper_) {
    mapper_->onContextCommand(GetViewType(), id);
    return;
  }
  CPaintObject::OnContextMenuCommand(id, x, y);
}

void CMyBmpCtrl::Open() {
  if (!FetchImage()) return;
  // The parameter may have changed while the control was closed, so the mapper's value is read
  // before the position is computed.
  if (mapper_) value_ = mapper_->getValue() * 100.0f;
  extent_ = GetPreferredSize();
  CPaintObject::Open();
  position_ = ComputePosition();
}

ui::Size CMyBmpCtrl::GetPreferredSize() {
  if (!FetchImage()) return {20, 20};
  return image_->GetCellSize();
}

ui::Size CMyBmpCtrl::RecalcExtent(int32_t, int32_t) { return extent_ = GetPreferredSize(); }

void CMyBmpCtrl::OnDraw(ui::DeviceContext& dc) {
  if (!image_ || !TestFlag(VO_OPEN)) return;
  using bitmap_control::Blend;
  const ui::Point origin = image_->GetPaddingOffset();
  switch (image_->controlType) {
    case ANIM_KNOB: bitmap_control::draw_knob(*image_, dc, origin, position_, Blend::linear); break;
    case ANIM_BARGRAPH:
      bitmap_control::draw_bar_graph(*image_, dc, origin, position_, Blend::linear);
      break;
    case ANIM_SLIDER: bitmap_control::draw_slider(*image_, dc, origin, position_); break;
    default: break;
  }
}

// Moves to the next frame by setting the percentage that shows it. With last = 3 the values run 0,
// 33, 66, 100 and back to 0. The caller must have checked the image; a strip of one frame returns
// early, since last is a divisor below.
void CMyBmpCtrl::Step() {
  const int32_t last = image_->lastFrame;
  if (last <= 0) return;
  const float old = value_;
  const int32_t startPosition = position_;
  // A step that lands on the frame shown (rounding) steps again, at most once round the strip.
  for (int32_t tries = 0; tries <= last + 1; ++tries) {
    const int32_t c = std::min(std::max(int32_t(std::clamp(value_, -1.0e6f, 1.0e6f)), 0), 100);
    int32_t frame = (c * last + 50) / 100 + 1;
    if (frame > last) frame = 0;
    const int32_t v = frame * 100 / last;
    SetValuePercent(float(v));
    // Ends once the picture has moved or the value is back where it began.
    if (v == int32_t(old) || position_ != startPosition) break;
  }
}

void CMyBmpCtrl::DoLButtonDown(uint32_t flags, int32_t x, int32_t y) {
  // A bar graph or an image that ignores the mouse takes no press.
  if (image_ && !TestFlag(VO_READ_ONLY) && WantsMouse()) {
    // The capture marks the press as taken: DoMouseMove and DoLButtonUp act only while this
    // control holds it.
    CaptureMouse();
    switch (image_->mouseResponse) {
      case MR_CLICK: SetValuePercent(toggleMode && value_ != 0.0f ? 0.0f : 100.0f); break;
      case MR_STEP: Step(); break;
      default:
        bitmap_control::drag_point() = {x, y};
        smoothing_ = 0.0f;
        break;
    }
  }
  CPaintObject::DoLButtonDown(flags, x, y);
}

void CMyBmpCtrl::DoLButtonUp(uint32_t flags, int32_t x, int32_t y) {
  if (GetMouseCaptor() == this) {
    ReleaseMouse();
    if (image_ && image_->mouseResponse == MR_CLICK && !toggleMode) SetValuePercent(0.0f);
  }
  CPaintObject::DoLButtonUp(flags, x, y);
}

void CMyBmpCtrl::DoMouseMove(uint32_t flags, int32_t x, int32_t y) {
  if (GetMouseCaptor() != this || !image_) return;
  ui::Point& previous = bitmap_control::drag_point();
  float v = value_;
  if (!bitmap_control::drag_value(*image_, v, GetRect().size(), {x, y}, previous,
                                  (flags & ui::MK_CONTROL) != 0, kRotary, smoothing_))
    return;
  previous = {x, y};
  // The limit applies at each move and the overshoot is forgotten. Without a mapper, 98 dragged up
  // 10 pixels stops at 100, and 2 pixels back down give 99 at once.
  SetValuePercent(std::clamp(v, 0.0f, 100.0f));
}

void CMyBmpCtrl::DoKeyDown(int32_t key, int32_t repeat, uint32_t flags) {
  // A read-only control changes by neither mouse nor keys.
  if (image_ && !TestFlag(VO_READ_ONLY)) {
    const int32_t step = key_step(key);
    switch (image_->mouseResponse) {
      case MR_CLICK:
        if (key == ui::VK_SPACE) SetValuePercent(toggleMode && value_ != 0.0f ? 0.0f : 100.0f);
        break;
      case MR_VERTICAL:
      case MR_HORIZONTAL:
      case MR_ROTARY:
        if (step != 0) SetValuePercent(std::clamp(value_ + float(step), 0.0f, 100.0f));
        break;
      default: break;
    }
  }
  CPaintObject::DoKeyDown(key, repeat, flags);
}

void CMyBmpCtrl::DoKeyUp(int32_t key, int32_t repeat, uint32_t flags) {
  // Mirrors the mouse release: a momentary switch drops to 0 when the space bar comes up, while a
  // toggle keeps its state.
  if (image_ && image_->mouseResponse == MR_CLICK && key == ui::VK_SPACE && !toggleMode &&
      !TestFlag(VO_READ_ONLY))
    SetValuePercent(0.0f);
  CPaintObject::DoKeyUp(key, repeat, flags);
}
