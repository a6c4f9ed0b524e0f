/*
 * Draws a titled frame from pieces of one skin image and registers it as a panel module. Open
 * fetches the image; HitTest and OnDraw both take their measures from it through Pieces and from
 * the title font's character height, so the band that takes presses follows the band that is
 * drawn. A new title, by pin or by notification, asks the parent for a repaint, and OnDraw then
 * reads the pin afresh.
 */
#include "gui/panel_box.h"

#include <algorithm>

#include "core/module_registry.h"
#include "gui/skin.h"
#include "platform/ui/dc.h"

constexpr GuiPinTable<CPanelBoxWnd::kPinCount> CPanelBoxWnd::guiPinTable() {
  return gui_pins<kPinCount>({
      gui_pin<&CPanelBoxWnd::text_>(kText, u"Text", u"Group").onUpdate<&CPanelBoxWnd::OnTextPin>(),
  });
}

namespace {

CVisualOb* panel_group_create(Module_Info*) { return new CPanelBoxWnd; }

TW_REGISTER_PANEL_SIDE(u"Panel Group2", gui_pin_descriptors<&CPanelBoxWnd::guiPinTable>,
                       &panel_group_create);

constexpr uint32_t kConstructionFlags =
    VO_SIZABLE_X | VO_FILL_X | VO_SIZABLE_Y | VO_OWNED | VO_REPAINT_ON_SELECT | VO_FILL_Y;

// The pieces of the "lines" image.
struct Pieces {
  // The line thickness is what the image has beyond one frame: a width of 24 with a frame of 20
  // gives d = 4, and an image no wider than its frame gives 0 rather than a negative size.
  explicit Pieces(const CAnimBitmap& image)
      : fw(image.frameSize.cx),
        fh(image.frameSize.cy),
        d(std::max(image.Width() - image.frameSize.cx, 0)),
        l(std::clamp(image.segmentCount, 0, CAnimBitmap::kMaxGeometry)),
        w2(fw / 2),
        h2(fh / 2) {}
  int32_t fw, fh, d, l, w2, h2;
};

}  // namespace

CPanelBoxWnd::CPanelBoxWnd() {
  SetFlag(kConstructionFlags, true);
  init_gui_pins<&CPanelBoxWnd::guiPinTable>(this);
  text_.setValueFromText(u"Group");
}

CPanelBoxWnd::~CPanelBoxWnd() { clearGuiPins(); }

void CPanelBoxWnd::OnNotify(Notifier* source, int32_t code, intptr_t data) {
  if (code == DN_TITLE) {
    InvalidateInParent();
    return;
  }
  CPaintObject::OnNotify(source, code, data);
}

void CPanelBoxWnd::Open() {
  SkinInfo* skin = GetSkin();
  image_ = skin ? skin->FindImageFile(u"lines", IMAGE_COLOUR) : AnimBitmapRef();
  if (image_) CPaintObject::Open();
}

int32_t CPanelBoxWnd::CharHeight() {
  SkinInfo* skin = GetSkin();
  return skin ? skin->GetFontInfo(u"panel_group")->GetAverageCharSize().cy : 0;
}

bool CPanelBoxWnd::HitTest(ui::Point p) {
  const ui::Rect local = GetLocalRect();
  if (!local.contains(p)) return false;
  const int32_t d = image_ ? Pieces(*image_).d : 0;
  const int32_t ch = CharHeight();
  // For a box of 100 by 60 with d = 4 and ch = 16 the inner area runs from (8, 16) to (92, 52).
  // The two ch / 4 terms must match y0 in OnDraw: with ch = 14 they add up to 6, where ch / 2
  // would be 7.
  const ui::Rect inner{local.left + d + 4, local.top + d + 4 + ch / 4 + ch / 4, local.right - d - 4,
                       local.bottom - d - 4};
  return !inner.contains(p);
}

ui::Size CPanelBoxWnd::RecalcExtent(int32_t width, int32_t height) {
  return SetExtentClamped(width, height, 100, 60, 16, 16);
}

void CPanelBoxWnd::OnDraw(ui::DeviceContext& dc) {
  if (!image_) return;
  const CAnimBitmap& im = *image_;
  const Pieces k(im);
  const int32_t ch = CharHeight();
  const ui::Rect local = GetLocalRect();
  const int32_t x0 = local.left + k.d / 2, x1 = local.right - k.d / 2;
  const int32_t y0 = local.top + ch / 4 + k.d / 2 + ch / 4, y1 = local.bottom - k.d / 2;
  auto piece = [&](int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy) {
    if (w > 0 && h > 0) im.DrawGamma(dc, x, y, w, h, sx, sy);
  };
  piece(x0, y0, k.w2, k.h2, 0, 0);
  piece(x1 - k.w2, y0, k.w2, k.h2, k.w2 + 1, 0);
  piece(x0, y1 - k.h2, k.w2, k.h2, 0, k.h2 + 1);
  piece(x1 - k.w2, y1 - k.h2, k.w2, k.h2, k.w2 + 1, k.h2 + 1);

  // A horizontal line's middle tiled from x up to the right corner. Without a middle (line ends
  // as long as half the frame) nothing is tiled. Only the tiles in the area being painted are
  // drawn (in their places), so that a paint costs what it shows however large the box is.
  const ui::Rect clip = dc.clipBox();
  const int32_t tile = k.fw - 2 * k.l;
  auto horizontal = [&](int32_t x, int32_t y) {
    if (tile <= 0) return;
    // Moves on by whole tiles, so the pattern keeps its phase whichever part is painted: x = 10,
    // tile = 20 and clip.left = 75 give 70.
    if (clip.left > x) x += (clip.left - x) / tile * tile;
    const int32_t end = std::min(x1 - k.w2, clip.right);
    for (; x < end; x += tile) piece(x, y, std::min(tile, x1 - k.w2 - x), k.d, k.l, k.fh);
  };
  const CString title = text_.getValue();
  if (title.empty()) {
    horizontal(x0 + k.w2, y0);
  } else {
    // The top line breaks off in a line end, then a gap of l pixels, then the title. With x0 = 2,
    // w2 = 10 and l = 3 the end covers 12 to 15 and the text starts at 18.
    piece(x0 + k.w2, y0, k.l, k.d, k.fw - k.l, k.fh);
    const int32_t xt = x0 + k.w2 + 2 * k.l;
    FontSelector font(GetSkin(), dc, u"panel_group");
    const int32_t cx = dc.textExtent(title).cx;
    dc.textOut(xt, 0, title);
    font.restore(dc);
    // Held at the right corner when the title is long; the tiling below then starts past its own
    // end and draws nothing.
    piece(std::min(x1 - k.w2 - k.l, xt + cx + k.l), y0, k.l, k.d, 0, k.fh);
    horizontal(xt + cx + 2 * k.l, y0);
  }
  horizontal(x0 + k.w2, y1 - k.d);

  // The strip's two ends of l pixels are left out, as in the horizontal line. The early return
  // makes this the last part to draw.
  const int32_t run = k.fh - 2 * k.l;
  if (run <= 0) return;
  int32_t y = y0 + k.h2;
  if (clip.top > y) y += (clip.top - y) / run * run;
  for (const int32_t end = std::min(y1 - k.h2, clip.bottom); y < end; y += run) {
    const int32_t h = std::min(run, y1 - k.h2 - y);
    piece(x1 - k.d, y, k.d, h, k.fw, k.l);
    piece(x0, y, k.d, h, k.fw, k.l);
  }
}
