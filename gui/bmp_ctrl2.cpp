/*
 * Binds a skin image to features: the position and file name come in, the pressed state and frame
 * count go out. onControlUpdate receives changes and passes a position to TakeValue, while
 * PublishValue writes the user's changes back. Values run from 0 to 1 here, and the position is
 * computed after the image is there.
 */
#include "gui/bmp_ctrl2.h"

#include <algorithm>
#include <cmath>

#include "gui/bitmap_control_parts.h"
#include "gui/skin.h"

CMyBmpCtrl2::CMyBmpCtrl2() {
  SetFlag(VO_CENTRE_X | VO_MENU_TO_PARENT | VO_TOOLTIP | VO_HINT_FROM_PARENT | 0x8000, true);
}

constexpr FeatureTable<CMyBmpCtrl2::kFeatureCount> CMyBmpCtrl2::featureTable() {
  return feature_table<kFeatureCount>({
      feature<&CMyBmpCtrl2::animation_>(kAnimationPosition, u"Animation Position").flag(1),
      feature<&CMyBmpCtrl2::filename_>(kFilename, u"Filename", u"bmp"),
      feature<&CMyBmpCtrl2::mouseDown_>(kMouseDown, u"Mouse Down"),
      feature<&CMyBmpCtrl2::frameCount_>(kFrameCount, u"Frame Count").flag(1),
  });
}

bool CMyBmpCtrl2::getFeatureInfo(int32_t index, FeatureInfo& info) {
  return feature_info<&CMyBmpCtrl2::featureTable>(this, index, info);
}

void CMyBmpCtrl2::EnsureImage() {
  if (image_) return;
  const CString name = filename_.getValue();
  SkinInfo* skin = name.empty() ? nullptr : GetSkin();
  if (skin) image_ = skin->FindImageFile(name, IMAGE_COLOUR);
  // lastFrame is an index, hence the 1 added. A failed fetch publishes 0 and is tried again at the
  // next call.
  frameCount_.setValue(image_ ? image_->lastFrame + 1 : 0);
}

int32_t CMyBmpCtrl2::ComputePosition() {
  if (!image_) return 0;
  const CAnimBitmap& im = *image_;
  switch (im.controlType) {
    case ANIM_KNOB:
      // Rounds to the nearest frame: lastFrame 30, value 0.5 and frames 40 high give frame 15, row
      // 600.
      return int32_t(std::floor(float(im.lastFrame) * value_ + 0.5f)) * im.frameSize.cy;
    case ANIM_BARGRAPH:
      return int32_t(float(im.segmentCount + 1) * value_) * im.handleRangeEnd +
             im.handleRangeStart - 1;
    default: return 0;
  }
}

void CMyBmpCtrl2::PublishValue(float v) {
  // Without an attached variable there is nothing to write to, and the change stays within the
  // control.
  if (animation_.isAttached()) animation_.typedVariable()->setValue(v, nullptr);
}

void CMyBmpCtrl2::onControlUpdate(generic_control* control) {
  if (control == &animation_) {
    TakeValue(animation_.getValue());
  } else if (control == &filename_ && TestFlag(VO_OPEN)) {
    // EnsureImage returns at once while an image is held, so the old one must go first.
    image_.release();
    position_ = 0;
    EnsureImage();
    position_ = ComputePosition();
    const ui::Rect r = GetRect();
    extent_ = GetPreferredSize();
    // Keeps the top-left corner and takes the new image's cell size.
    SetRect({r.left, r.top, r.left + extent_.cx, r.top + extent_.cy});
    InvalidateInParent();
  }
}

void CMyBmpCtrl2::Open() {
  EnsureImage();
  // The bound value may be out of range or NaN; ComputePosition converts it to an integer, so it
  // is limited first.
  if (animation_.isAttached()) value_ = bitmap_control::clamp_unit(animation_.getValue());
  extent_ = GetPreferredSize();
  CPaintObject::Open();
  position_ = ComputePosition();
}

ui::Size CMyBmpCtrl2::GetPreferredSize() {
  EnsureImage();
  return image_ ? image_->GetCellSize() : ui::Size{20, 20};
}

ui::Size CMyBmpCtrl2::RecalcExtent(int32_t, int32_t) { return extent_ = GetPreferredSize(); }

void CMyBmpCtrl2::OnDraw(ui::DeviceContext& dc) {
  if (!image_) {
    draw_missing_image(dc, GetLocalRect());
    return;
  }
  using bitmap_control::Blend;
  const ui::Point origin = FrameOrigin();
  if (image_->controlType == ANIM_KNOB)
    bitmap_control::draw_knob(*image_, dc, origin, position_, Blend::gamma);
  else if (image_->controlType == ANIM_BARGRAPH)
    bitmap_control::draw_bar_graph(*image_, dc, origin, position_, Blend::gamma);
}
