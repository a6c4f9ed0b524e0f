/*
 * Presents a skin image as a panel module whose position, file name, hint and menu are pins. The
 * constructor ties the pins to their indexes and loads the table's defaults; afterwards the two
 * pins with handlers drive the picture, and the others are read or written when needed. User
 * changes go back to the position pin through PublishValue. EnsureImage also sets the control's
 * rectangle and the frame count pins, so it has to run before sizes or positions are used.
 */
#include "gui/bmp_ctrl3.h"

#include <algorithm>
#include <cmath>

#include "core/enum_list.h"
#include "core/module_registry.h"
#include "gui/bitmap_control_parts.h"
#include "gui/context_menu.h"
#include "gui/skin.h"

namespace {

// A row's place is its pin index, so the order must match the indexes the constructor uses. Two
// names appear once in each direction, and the code writes both pins of such a pair.
constexpr PinDescriptor kImage2Pins[] = {
    {u"Animation Position", DR_IN, DT_FLOAT, u"", u"", 0, u""},
    {u"Filename", DR_IN, DT_STRING, u"knob_sm", u"bmp", PF_FILENAME, u""},
    {u"Hint", DR_IN, DT_STRING, u"", u"", 0, u""},
    {u"Menu Items", DR_IN, DT_STRING, u"", u"", 0, u""},
    {u"Menu Selection", DR_IN, DT_INT, u"", u"", 0, u""},
    {u"Mouse Down", DR_OUT, DT_BOOL, u"", u"", PF_PRIVATE, u""},
    {u"Mouse Down", DR_IN, DT_BOOL, u"", u"", 0, u""},
    {u"Frame Count", DR_IN, DT_INT, u"", u"", PF_PRIVATE, u""},
    {u"Frame Count", DR_OUT, DT_INT, u"", u"", 0, u""},
};
// Checks the number of rows only; rows in the wrong order would still compile.
static_assert(std::size(kImage2Pins) == CMyBmpCtrl3::kPinCount);

constexpr uint32_t kConstructionFlags =
    VO_CENTRE_X | VO_REPAINT_ON_SELECT | VO_TOOLTIP | VO_HINT_FROM_PARENT | VO_KEPT_0x8000;

CVisualOb* image2_create(Module_Info*) { return new CMyBmpCtrl3; }

TW_REGISTER_PANEL_SIDE(u"Image2", kImage2Pins, &image2_create);

}  // namespace

bool image2_get_pin(int32_t index, PinDescriptor& pin) {
  return gui_pin_table<kImage2Pins>(index, pin);
}

CMyBmpCtrl3::CMyBmpCtrl3() {
  SetFlag(kConstructionFlags, true);
  using D = GuiPinUpdateDelegate_A<CMyBmpCtrl3>;
  animation_.initialize(this, kAnimationPosition,
                        new D(this, &CMyBmpCtrl3::OnAnimationPositionPin));
  filename_.initialize(this, kFilename, new D(this, &CMyBmpCtrl3::OnFilenamePin));
  hint_.initialize(this, kHint, nullptr);
  menuItems_.initialize(this, kMenuItems, nullptr);
  menuSelection_.initialize(this, kMenuSelection, nullptr);
  mouseDownOut_.initialize(this, kMouseDownOut, nullptr);
  mouseDownIn_.initialize(this, kMouseDownIn, nullptr);
  frameCountIn_.initialize(this, kFrameCountIn, nullptr);
  frameCountOut_.initialize(this, kFrameCountOut, nullptr);
  // Comes last because the defaults are written into pins that must already be initialized. A
  // handler called this early finds the control closed and without an image, and does nothing.
  SetPinDefaults(&image2_get_pin);
}

CMyBmpCtrl3::~CMyBmpCtrl3() {
  // The pins are members: the map lets go of them before they go.
  clearGuiPins();
}

void CMyBmpCtrl3::SetPinDefaults(gui_pin_callback pins) {
  PinDescriptor d{};
  // The descriptor is cleared for each round so that no field of the previous pin remains; the
  // callback's false past the last row ends the loop.
  for (int32_t i = 0; pins(i, d); ++i, d = PinDescriptor{}) {
    if (d.direction != DR_IN) continue;
    if (IGuiPin* pin = getGuiPin(i)) pin->setValueFromText(d.defaultValue ? d.defaultValue : u"");
  }
}

ui::Size CMyBmpCtrl3::CellSize() { return image_ ? image_->GetCellSize() : ui::Size{20, 20}; }

ui::Point CMyBmpCtrl3::GetHandleOffset() {
  return image_ ? image_->GetPaddingOffset() : ui::Point{};
}

void CMyBmpCtrl3::EnsureImage() {
  if (image_) return;
  const CString name = filename_.getValue();
  SkinInfo* skin = name.empty() ? nullptr : GetSkin();
  if (skin) image_ = skin->FindImageFile(name, IsTinted() ? IMAGE_GREY_MAP : IMAGE_COLOUR);
  const ui::Rect r = GetRect();
  const ui::Size cell = CellSize();
  // Runs after a failed fetch too, shrinking or growing the control to the 20 by 20 of the
  // missing-image picture.
  SetRect({r.left, r.top, r.left + cell.cx, r.top + cell.cy});
  const int32_t frames = image_ ? image_->lastFrame + 1 : 0;
  frameCountOut_.setValue(frames);
  write_gui_input(frameCountIn_, frames);
}

int32_t CMyBmpCtrl3::ComputePosition() {
  if (!image_) return 0;
  const CAnimBitmap& im = *image_;
  const float a = float(im.handleRangeStart), b = float(im.handleRangeEnd);
  float p = 0.0f;
  switch (im.controlType) {
    case ANIM_SLIDER:
      // The vertical case is reversed because rows count downward: with a range of 0 to 50, value
      // 0.25 gives 37.5, rounded to 38 below.
      p = im.mouseResponse == MR_VERTICAL ? b - (b - a) * value_ : a + (b - a) * value_;
      break;
    case ANIM_KNOB:
      p = std::floor(float(im.lastFrame) * value_ + 0.5f) * float(im.frameSize.cy);
      break;
    case ANIM_BARGRAPH:
      // Rounds to the nearest segment, where CMyBmpCtrl cuts off: with 5 segments, 0.45 gives 2.7
      // and lights 3 instead of 2.
      p = std::floor(float(im.segmentCount + 1) * value_ + 0.5f) * b + a - 1.0f;
      break;
    default: return 0;
  }
  // The cast drops the fraction toward zero, so a bar graph's -1, from value 0 and a range start
  // of 0, becomes 0.
  return int32_t(p + 0.5f);
}

void CMyBmpCtrl3::OnAnimationPositionPin() {
  if (image_) TakeValue(animation_.getValue());
}

void CMyBmpCtrl3::OnFilenamePin() {
  if (!TestFlag(VO_OPEN)) return;
  // Repaints the area of the old image; EnsureImage may change the rectangle, so a second call
  // below covers the new one.
  InvalidateInParent();
  image_.release();
  position_ = 0;
  EnsureImage();
  if (image_) position_ = ComputePosition();
  InvalidateInParent();
}

void CMyBmpCtrl3::PublishValue(float v) { write_gui_input(animation_, v); }

void CMyBmpCtrl3::SetMouseDown(bool down) {
  mouseDownOut_.setValue(down);
  write_gui_input(mouseDownIn_, down);
}

CString CMyBmpCtrl3::GetHint() { return hint_.getValue(); }

bool CMyBmpCtrl3::WantsMouse() {
  // Without an image the answer is false, unlike CMyBmpCtrl, which answers true.
  return image_ && image_->controlType != ANIM_BARGRAPH && image_->mouseResponse != MR_NONE;
}

void CMyBmpCtrl3::AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) {
  CBoundBitmapControl::AddContextMenuItems(builder, x, y);
  // The list is read from the pin each time a menu is built, so a changed text shows at the next
  // opening.
  it_enum_list it(menuItems_.getValue());
  for (it.first(); !it.isDone(); it.next()) {
    const enum_entry* e = it.currentItem();
    // An entry whose value lies outside the commands' range could not be told apart from the
    // base class's commands (or would overflow): it is left out.
    if (e->value < 0 || e->value > kMenuItemCommandLast - kMenuItemCommandBase) continue;
    builder->addItem(this, kMenuItemCommandBase + e->value, e->name, 101, CMK_COMMAND);
  }
}

void CMyBmpCtrl3::OnContextMenuCommand(int32_t id, int32_t x, int32_t y) {
  // Commands outside the range set aside for the entries belong to the base class; inside it,
  // taking off the base gives back the entry's value.
  if (id < kMenuItemCommandBase || id > kMenuItemCommandLast) {
    CBoundBitmapControl::OnContextMenuCommand(id, x, y);
    return;
  }
  // The chosen entry, then back to 0; an entry of value 0 is reported all the same.
  write_gui_input(menuSelection_, id - kMenuItemCommandBase, true);
  // Choosing entry 3 twice gives 3, 0, 3, 0, so the second choice is a change as well.
  write_gui_input(menuSelection_, 0);
}

void CMyBmpCtrl3::Open() {
  EnsureImage();
  // Decided once the image is known: a bar graph or an image without mouse response lets the
  // pointer through.
  if (image_) SetFlag(VO_NO_HIT, !WantsMouse());
  extent_ = CellSize();
  CBoundBitmapControl::Open();
  // Reads the pin now because its handler ignores values that arrive while there is no image.
  OnAnimationPositionPin();
}

ui::Size CMyBmpCtrl3::RecalcExtent(int32_t, int32_t) {
  EnsureImage();
  return extent_ = CellSize();
}

void CMyBmpCtrl3::OnDraw(ui::DeviceContext& dc) {
  if (!image_) {
    draw_missing_image(dc, GetLocalRect());
    return;
  }
  using bitmap_control::Blend;
  const ui::Point origin = GetHandleOffset();
  switch (image_->controlType) {
    case ANIM_KNOB: bitmap_control::draw_knob(*image_, dc, origin, position_, Blend::gamma); break;
    case ANIM_BARGRAPH:
      bitmap_control::draw_bar_graph(*image_, dc, origin, position_, Blend::gamma);
      break;
    case ANIM_SLIDER: bitmap_control::draw_slider(*image_, dc, origin, position_); break;
    default: break;
  }
}
