#pragma once
// Device contexts: drawing into a pixel buffer through the drawing library with the classic
// model the panel code is written for: a viewport origin, a clip box and clip region, a selected
// pen, brush and font, text and background colours, and aligned text. Coordinates are logical
// (the viewport origin is added); pixel (x, y) covers [x, x+1) by [y, y+1). Lines are drawn
// without anti-aliasing, like the panel's pens always were; text is anti-aliased.
// One thread at a time.

#include <cstdint>
#include <vector>

#include "platform/text.h"
#include "platform/ui/font.h"
#include "platform/ui/geometry.h"
#include "platform/ui/pixels.h"
#include "platform/ui/region.h"

typedef struct _cairo cairo_t;

namespace ui {

struct Pen {
  int32_t width = 1;  // 0 draws as 1
  Colour colour = 0;
  bool null = false;  // draws nothing
  bool operator==(const Pen&) const = default;
};

struct Brush {
  Colour colour = rgb(255, 255, 255);
  bool null = false;  // fills nothing
  bool operator==(const Brush&) const = default;
};

// Text alignment of textOut.
enum TextAlign : uint32_t {
  TA_LEFT = 0,
  TA_RIGHT = 2,
  TA_CENTER = 6,
  TA_TOP = 0,
  TA_BOTTOM = 8,
  TA_BASELINE = 24,
};

enum BkMode : int32_t { TRANSPARENT = 1, OPAQUE = 2 };

// drawText formats.
enum DrawTextFormat : uint32_t {
  DT_LEFT = 0x0,
  DT_CENTER = 0x1,
  DT_RIGHT = 0x2,
  DT_VCENTER = 0x4,  // with DT_SINGLELINE
  DT_BOTTOM = 0x8,   // with DT_SINGLELINE
  DT_WORDBREAK = 0x10,
  DT_SINGLELINE = 0x20,
  DT_NOCLIP = 0x100,
  DT_CALCRECT = 0x400,
  DT_NOPREFIX = 0x800,
  // With DT_WORDBREAK: a word wider than the rectangle is broken where a character begins, so
  // that no line is wider than the rectangle (unless one character is).
  DT_EDITCONTROL = 0x2000,
  // A line wider than the rectangle shows its end after an ellipsis, from a '/' where one fits
  // (a path: fit_path_with_ellipsis); DT_CALCRECT still measures the whole text.
  DT_PATH_ELLIPSIS = 0x4000,
  // A line wider than the rectangle ends at a character boundary with an ellipsis, so that it
  // fits (then aligned as asked); DT_CALCRECT still measures the whole text.
  DT_END_ELLIPSIS = 0x8000,
};

// The line as DT_END_ELLIPSIS draws it in `width` pixels with the font: unchanged when it fits,
// else its longest start that fits with an ellipsis (U+2026) after it, cut where a character
// begins (never inside a surrogate pair, before a combining mark or around a joiner) and
// without the blanks before the ellipsis. Just the ellipsis when not even one character fits.
CString fit_with_ellipsis(const Font& font, CStringView line, int32_t width);
// The line as DT_PATH_ELLIPSIS draws it in `width` pixels: unchanged when it fits, else an
// ellipsis followed by the longest end of the line that fits after it, begun at the first '/'
// of that end when it holds one (so that whole names of the path show), else where a character
// begins. Just the ellipsis when not even one character fits.
CString fit_path_with_ellipsis(const Font& font, CStringView line, int32_t width);

class DeviceContext {
 public:
  // Draws into the buffer, limited to `clip` (buffer coordinates; empty: the whole buffer).
  explicit DeviceContext(PixelBuffer& target, const Region& clip = Region());
  ~DeviceContext();
  DeviceContext(const DeviceContext&) = delete;
  DeviceContext& operator=(const DeviceContext&) = delete;

  PixelBuffer& target() { return target_; }

  // Logical (0, 0) lands on this buffer point.
  Point viewportOrigin() const { return state_.origin; }
  // Answers the previous origin.
  Point setViewportOrigin(Point p);
  Point offsetViewportOrigin(int32_t dx, int32_t dy);

  // The bounding box of the current clip region, in logical coordinates.
  Rect clipBox() const;
  // The clip region in logical coordinates.
  Region clipRegion() const;
  // Back to the clip the context was made with.
  void resetClip();
  void intersectClip(const Rect& logical);
  // The given region (logical coordinates) within the base clip.
  void selectClipRegion(const Region& logical);
  void excludeClip(const Rect& logical);
  // True when some pixel of the rectangle is inside the clip.
  bool rectVisible(const Rect& logical) const;

  // State saved and restored as a whole: origin, clip, pen, brush, font, colours, modes.
  void save();
  void restore();

  // Each answers the previous selection.
  Pen selectPen(const Pen& pen);
  Brush selectBrush(const Brush& brush);
  FontRef selectFont(FontRef font);
  const Pen& pen() const { return state_.pen; }
  const Brush& brush() const { return state_.brush; }
  // The selected font (the window layer's default font until one is selected).
  FontRef font() const;
  Colour setTextColour(Colour c);
  Colour setBkColour(Colour c);
  int32_t setBkMode(int32_t mode);
  uint32_t setTextAlign(uint32_t align);
  Colour textColour() const { return state_.textColour; }
  Colour bkColour() const { return state_.bkColour; }

  // Lines with the selected pen; lineTo leaves out its end point, like the panel expects.
  Point moveTo(int32_t x, int32_t y);
  void lineTo(int32_t x, int32_t y);
  void polyline(const Point* points, size_t count);
  void polyline(const std::vector<Point>& points) { polyline(points.data(), points.size()); }
  // Outline with the pen, inside filled with the brush; right and bottom excluded.
  void rectangle(const Rect& r);
  // A closed polygon through the points (pixel centres): filled with the brush, then outlined
  // with the pen.
  void polygon(const Point* points, size_t count);
  void fillRect(const Rect& r, const Brush& brush);
  void fillSolidRect(const Rect& r, Colour c) { fillRect(r, Brush{c, false}); }
  // A one-pixel frame inside the rectangle in the brush's colour.
  void frameRect(const Rect& r, const Brush& brush);
  // Three-dimensional frame: top-left in one colour, bottom-right in the other.
  void draw3dRect(const Rect& r, Colour topLeft, Colour bottomRight);

  // Text at a point with the selected font, alignment, colours and background mode.
  void textOut(int32_t x, int32_t y, CStringView text);
  // Formatted text in a rectangle; answers the height of the text. DT_CALCRECT only measures
  // and widens or lowers `r` to the text.
  int32_t drawText(CStringView text, Rect& r, uint32_t format);
  Size textExtent(CStringView text) const;

  // Copies buffer pixels (no blending) to a logical point, within the clip.
  void blit(const PixelBuffer& src, const Rect& srcRect, Point dest);

  // The drawing library's context, with the clip applied and the viewport origin as its
  // translation, for drawing this class does not offer.
  cairo_t* native();

 private:
  struct State {
    Point origin;
    Region clip;  // buffer coordinates
    Pen pen;
    Brush brush;
    FontRef font;
    Colour textColour = 0;
    Colour bkColour = rgb(255, 255, 255);
    int32_t bkMode = OPAQUE;
    uint32_t textAlign = TA_LEFT | TA_TOP;
    Point current;
  };
  void applyClip();
  void setSourceColour(Colour c);
  void strokePath(const Point* pts, size_t n, bool skipLast);
  void drawLine(CStringView text, int32_t x, int32_t y, bool opaque, int32_t cellWidth);

  PixelBuffer& target_;
  cairo_t* cr_;
  Region base_;
  State state_;
  std::vector<State> saved_;
  bool clipApplied_ = false;
};

}  // namespace ui
