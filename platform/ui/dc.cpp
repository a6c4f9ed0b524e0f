/*
 * Draws lines, shapes, text and pixel copies into a buffer through one cairo context. Origin,
 * clip, pen, brush, font and colours live in state_, not in cairo: setters only change state_, and
 * each drawing call brings cairo up to date through applyClip and sets its own source colour. The
 * clip is kept in buffer coordinates while callers pass logical ones, so the methods shift by the
 * origin on the way in and out. Text is split, shortened and aligned first, then reaches cairo
 * line by line through drawLine.
 */
#include "platform/ui/dc.h"

#include "platform/ui/cairo_functions.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ui {

namespace {

// Removes the mnemonic marks: "&x" shows x, "&&" shows "&".
CString strip_prefix(CStringView text) {
  // The unit after a mark is copied without being looked at, which is how "&&" leaves one "&"; a
  // lone "&" at the very end is dropped. "a&&b &x&" becomes "a&b x".
  CString out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size())
      ++i;
    else if (text[i] == u'&')
      continue;
    out.push_back(text[i]);
  }
  return out;
}

// Units that belong to the character before them: the second half of a surrogate pair,
// combining marks, variation selectors and the zero-width joiner (which also binds the next).
bool continues_character(char16_t c) {
  return (c >= 0xDC00 && c < 0xE000) || (c >= 0x0300 && c < 0x0370) ||
         (c >= 0x1AB0 && c < 0x1B00) || (c >= 0x1DC0 && c < 0x1E00) ||
         (c >= 0x20D0 && c < 0x2100) || (c >= 0xFE00 && c < 0xFE10) ||
         (c >= 0xFE20 && c < 0xFE30) || c == 0x200D;
}

// The units of the longest start of `line` no wider than `width` that ends where a character
// ends: at least one character, even when that is wider.
size_t fitting_start(const Font& font, CStringView line, int32_t width) {
  // Binary search for the largest count that fits, relying on the width growing with the text. The
  // middle is rounded up so that lo = mid always advances: with lo 3 and hi 4, rounding down would
  // test 3 for ever.
  size_t lo = 0, hi = line.size();
  while (lo < hi) {
    const size_t mid = (lo + hi + 1) / 2;
    if (font.textExtent(line.substr(0, mid)).cx <= width) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  // The search counts units, so the cut may fall inside a character; it moves back to where one
  // begins.
  size_t n = lo;
  while (n > 0 && n < line.size() && (continues_character(line[n]) || line[n - 1] == 0x200D)) --n;
  // Not even one character fits: take the whole first one anyway, so that a caller cutting pieces
  // off in a loop always gets ahead.
  if (n == 0) {
    n = 1;
    while (n < line.size() && (continues_character(line[n]) || line[n - 1] == 0x200D)) ++n;
  }
  return n;
}

}  // namespace

CString fit_with_ellipsis(const Font& font, CStringView line, int32_t width) {
  if (font.textExtent(line).cx <= width) return CString(line);
  static constexpr char16_t kEllipsis[] = u"\u2026";
  // Start and ellipsis are measured as one string, so the test is on exactly what will be drawn.
  auto fits = [&](size_t n) {
    return font.textExtent(CString(line.substr(0, n)) + kEllipsis).cx <= width;
  };
  // The longest start that fits (the width grows with the start).
  size_t lo = 0, hi = line.size();
  while (lo < hi) {
    const size_t mid = (lo + hi + 1) / 2;
    if (fits(mid)) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  // When nothing fits lo is 0 and only the ellipsis is returned, even if that is itself wider than
  // the width.
  size_t n = lo;
  while (n > 0 && n < line.size() && (continues_character(line[n]) || line[n - 1] == 0x200D)) --n;
  while (n > 0 && line[n - 1] == u' ') --n;
  return CString(line.substr(0, n)) + kEllipsis;
}

CString fit_path_with_ellipsis(const Font& font, CStringView line, int32_t width) {
  if (font.textExtent(line).cx <= width) return CString(line);
  static constexpr char16_t kEllipsis[] = u"\u2026";
  // Built by appending: GCC 12 warns falsely (-Wrestrict) about a literal + an rvalue string.
  auto withEllipsis = [&](size_t start) {
    CString text(kEllipsis);
    text.append(line.substr(start));
    return text;
  };
  auto fits = [&](size_t start) { return font.textExtent(withEllipsis(start)).cx <= width; };
  // The shortest cut that fits (the width shrinks as the end does).
  size_t lo = 0, hi = line.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (fits(mid)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  // The cut moves forward, not back: going back would lengthen the text beyond the width just
  // found to fit.
  size_t n = lo;
  while (n < line.size() && (continues_character(line[n]) || (n > 0 && line[n - 1] == 0x200D))) ++n;
  // With "/home/user/file.txt" and a cut inside "user", the next slash gives the ellipsis followed
  // by "/file.txt". Without a later slash the cut stays where it is, inside the last name.
  const size_t slash = line.find(u'/', n);
  if (slash != CStringView::npos) n = slash;
  return withEllipsis(n);
}

DeviceContext::DeviceContext(PixelBuffer& target, const Region& clip)
    : target_(target), cr_(cairo_create(target.surface())) {
  // base_ is the outer limit that resetClip and selectClipRegion return to. An empty clip means no
  // limit, but one that lies wholly outside the buffer leaves base_ empty, and then nothing is
  // drawn.
  Rect whole{0, 0, target.width(), target.height()};
  if (clip.empty()) {
    base_ = Region(whole);
  } else {
    base_ = clip;
    base_.intersect(whole);
  }
  state_.clip = base_;
  // Concerns shapes only; cairo takes the smoothing of text from the font's options.
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
}

DeviceContext::~DeviceContext() {
  // The context is finished before the buffer is told that its pixels changed. The buffer is held
  // by reference and must outlive this object.
  cairo_destroy(cr_);
  target_.markDirty();
}

Point DeviceContext::setViewportOrigin(Point p) {
  // The clip region stays where it is in the buffer; only cairo's translation becomes stale, hence
  // the cleared flag.
  Point old = state_.origin;
  state_.origin = p;
  clipApplied_ = false;
  return old;
}

Point DeviceContext::offsetViewportOrigin(int32_t dx, int32_t dy) {
  return setViewportOrigin({state_.origin.x + dx, state_.origin.y + dy});
}

Rect DeviceContext::clipBox() const {
  // Shifting back by the origin: a clip starting at buffer x 30 under an origin of 10 is reported
  // from logical x 20.
  return state_.clip.bounds().offset(-state_.origin.x, -state_.origin.y);
}

Region DeviceContext::clipRegion() const {
  Region r = state_.clip;
  r.offset(-state_.origin.x, -state_.origin.y);
  return r;
}

void DeviceContext::resetClip() {
  state_.clip = base_;
  clipApplied_ = false;
}

void DeviceContext::intersectClip(const Rect& logical) {
  state_.clip.intersect(logical.offset(state_.origin));
  clipApplied_ = false;
}

void DeviceContext::selectClipRegion(const Region& logical) {
  // Replaces the current clip rather than narrowing it, so it can widen it again, though never
  // beyond base_.
  Region r = logical;
  r.offset(state_.origin.x, state_.origin.y);
  r.intersect(base_);
  state_.clip = r;
  clipApplied_ = false;
}

void DeviceContext::excludeClip(const Rect& logical) {
  state_.clip.subtract(logical.offset(state_.origin));
  clipApplied_ = false;
}

bool DeviceContext::rectVisible(const Rect& logical) const {
  return state_.clip.overlaps(logical.offset(state_.origin));
}

// Only state_ is stacked, with no cairo_save: applyClip can rebuild the cairo side from state_ at
// any time.
void DeviceContext::save() { saved_.push_back(state_); }

void DeviceContext::restore() {
  // A restore without a matching save does nothing.
  if (saved_.empty()) return;
  state_ = std::move(saved_.back());
  saved_.pop_back();
  clipApplied_ = false;
}

Pen DeviceContext::selectPen(const Pen& pen) { return std::exchange(state_.pen, pen); }
Brush DeviceContext::selectBrush(const Brush& brush) { return std::exchange(state_.brush, brush); }
FontRef DeviceContext::selectFont(FontRef font) { return std::exchange(state_.font, font); }
// Before a font is selected state_.font is null, and selectFont answers that null; selecting it
// again brings the default font back.
FontRef DeviceContext::font() const { return state_.font ? state_.font : default_ui_font(); }
Colour DeviceContext::setTextColour(Colour c) { return std::exchange(state_.textColour, c); }
Colour DeviceContext::setBkColour(Colour c) { return std::exchange(state_.bkColour, c); }
int32_t DeviceContext::setBkMode(int32_t mode) { return std::exchange(state_.bkMode, mode); }
uint32_t DeviceContext::setTextAlign(uint32_t align) {
  return std::exchange(state_.textAlign, align);
}

void DeviceContext::applyClip() {
  // Several changes of clip or origin in a row cost one update, made at the next drawing call.
  if (clipApplied_) return;
  // The old clip must go first, because cairo_clip can only narrow it. The identity matrix comes
  // next, since the rectangles are in buffer coordinates.
  cairo_reset_clip(cr_);
  cairo_identity_matrix(cr_);
  cairo_new_path(cr_);
  // An empty region adds no rectangles, and clipping to an empty path shuts out all drawing, as it
  // should.
  for (const Rect& r : state_.clip.rects())
    cairo_rectangle(cr_, r.left, r.top, r.width(), r.height());
  cairo_clip(cr_);
  // The translation is set after the clip; set before, it would shift the clip rectangles by the
  // origin as well.
  cairo_translate(cr_, state_.origin.x, state_.origin.y);
  clipApplied_ = true;
}

cairo_t* DeviceContext::native() {
  // The flag stays set afterwards, so a caller that alters cairo's clip or matrix should wrap this
  // in cairo_save and cairo_restore, or later drawing here inherits the change.
  applyClip();
  return cr_;
}

void DeviceContext::setSourceColour(Colour c) {
  cairo_set_source_rgb(cr_, red_of(c) / 255.0, green_of(c) / 255.0, blue_of(c) / 255.0);
}

Point DeviceContext::moveTo(int32_t x, int32_t y) { return std::exchange(state_.current, {x, y}); }

void DeviceContext::lineTo(int32_t x, int32_t y) {
  Point pts[2] = {state_.current, {x, y}};
  strokePath(pts, 2, true);
  // The current point moves on even when a null pen draws nothing.
  state_.current = {x, y};
}

void DeviceContext::polyline(const Point* points, size_t count) {
  if (count < 2) return;
  strokePath(points, count, true);
}

// Pixel-exact strokes: odd widths run through pixel centres, even widths along pixel edges.
// A one-pixel pen has square caps so that every point is drawn, except that an axis-aligned
// last segment stops one pixel short of its end point.
void DeviceContext::strokePath(const Point* pts, size_t n, bool skipLast) {
  const Pen& pen = state_.pen;
  if (pen.null || n < 2) return;
  applyClip();
  int32_t w = std::max(1, pen.width);
  // A line of width 1 at y 5 runs along 5.5 and fills just row 5; one of width 2 runs along 5 and
  // fills rows 4 and 5.
  double off = (w % 2) ? 0.5 : 0.0;
  cairo_new_path(cr_);
  cairo_set_line_width(cr_, w);
  cairo_set_line_cap(cr_, w == 1 ? CAIRO_LINE_CAP_SQUARE : CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr_, w == 1 ? CAIRO_LINE_JOIN_MITER : CAIRO_LINE_JOIN_ROUND);
  cairo_move_to(cr_, pts[0].x + off, pts[0].y + off);
  for (size_t i = 1; i < n; ++i) {
    double x = pts[i].x, y = pts[i].y;
    // From (0,0) to (5,0) the end becomes x 4, stroked from 0.5 to 4.5; the square caps add half a
    // pixel at each side, which fills pixels 0 to 4. Slanted segments keep their end point.
    if (skipLast && i == n - 1 && w == 1) {
      const Point& a = pts[i - 1];
      if (a.y == pts[i].y && a.x != pts[i].x)
        x += (a.x < pts[i].x) ? -1 : 1;
      else if (a.x == pts[i].x && a.y != pts[i].y)
        y += (a.y < pts[i].y) ? -1 : 1;
    }
    cairo_line_to(cr_, x + off, y + off);
  }
  setSourceColour(pen.colour);
  cairo_stroke(cr_);
}

void DeviceContext::fillRect(const Rect& r, const Brush& brush) {
  if (brush.null || r.empty()) return;
  applyClip();
  cairo_new_path(cr_);
  cairo_rectangle(cr_, r.left, r.top, r.width(), r.height());
  setSourceColour(brush.colour);
  cairo_fill(cr_);
}

void DeviceContext::frameRect(const Rect& r, const Brush& brush) {
  if (r.empty()) return;
  // The side strips leave out the top and bottom rows, already painted. In a rectangle one or two
  // pixels high they come out empty, and fillRect skips them.
  fillRect({r.left, r.top, r.right, r.top + 1}, brush);
  fillRect({r.left, r.bottom - 1, r.right, r.bottom}, brush);
  fillRect({r.left, r.top + 1, r.left + 1, r.bottom - 1}, brush);
  fillRect({r.right - 1, r.top + 1, r.right, r.bottom - 1}, brush);
}

void DeviceContext::draw3dRect(const Rect& r, Colour topLeft, Colour bottomRight) {
  if (r.empty()) return;
  // The light strips stop one pixel short, so the top-right and bottom-left corners take the
  // bottomRight colour.
  fillRect({r.left, r.top, r.right - 1, r.top + 1}, Brush{topLeft});
  fillRect({r.left, r.top, r.left + 1, r.bottom - 1}, Brush{topLeft});
  fillRect({r.right - 1, r.top, r.right, r.bottom}, Brush{bottomRight});
  fillRect({r.left, r.bottom - 1, r.right, r.bottom}, Brush{bottomRight});
}

void DeviceContext::rectangle(const Rect& r) {
  if (r.empty()) return;
  const Pen& pen = state_.pen;
  int32_t w = pen.null ? 0 : std::max(1, pen.width);
  // The fill is inset by the pen width and the pen's frames go inside the edge: width 2 fills from
  // inset 2 and frames at insets 0 and 1. In a small rectangle the insets become empty and are
  // skipped.
  fillRect(r.inflate(-w, -w), state_.brush);
  if (w == 0) return;
  Brush edge{pen.colour};
  for (int32_t i = 0; i < w; ++i) frameRect(r.inflate(-i, -i), edge);
}

void DeviceContext::polygon(const Point* points, size_t count) {
  if (count < 2) return;
  // Two points enclose no area and get an outline only. cairo_fill closes the path by itself,
  // whereas the outline needs the first point repeated.
  if (!state_.brush.null && count >= 3) {
    applyClip();
    cairo_new_path(cr_);
    cairo_move_to(cr_, points[0].x + 0.5, points[0].y + 0.5);
    for (size_t i = 1; i < count; ++i) cairo_line_to(cr_, points[i].x + 0.5, points[i].y + 0.5);
    setSourceColour(state_.brush.colour);
    cairo_fill(cr_);
  }
  std::vector<Point> outline(points, points + count);
  outline.push_back(points[0]);
  // Here skipLast is false, since the last segment ends on the starting corner, which must be
  // drawn.
  strokePath(outline.data(), outline.size(), false);
}

Size DeviceContext::textExtent(CStringView text) const { return font()->textExtent(text); }

// One line of text with its top-left at (x, y) in logical coordinates.
void DeviceContext::drawLine(CStringView text, int32_t x, int32_t y, bool opaque,
                             int32_t cellWidth) {
  FontRef f = font();
  applyClip();
  // The background goes first, under the glyphs, and sets cairo's source colour, so the text
  // colour must be set after it.
  if (opaque) {
    cairo_new_path(cr_);
    cairo_rectangle(cr_, x, y, cellWidth, f->height());
    setSourceColour(state_.bkColour);
    cairo_fill(cr_);
  }
  if (text.empty()) return;
  std::string utf8 = text::to_utf8(text);
  cairo_set_scaled_font(cr_, f->native());
  setSourceColour(state_.textColour);
  cairo_new_path(cr_);
  // cairo places text by its baseline, so the ascent is added to the top edge.
  cairo_move_to(cr_, x, y + f->ascent());
  cairo_show_text(cr_, utf8.c_str());
  if (f->logical().underline) {
    int32_t thick = std::max(1, f->height() / 14);
    int32_t uy = y + f->ascent() + std::max(1, f->descent() / 2);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, x, uy, cellWidth, thick);
    cairo_fill(cr_);
  }
}

void DeviceContext::textOut(int32_t x, int32_t y, CStringView text) {
  FontRef f = font();
  int32_t w = f->textExtent(text).cx;
  uint32_t align = state_.textAlign;
  int32_t left = x;
  // TA_CENTER (6) contains the bit of TA_RIGHT (2), and TA_BASELINE (24) that of TA_BOTTOM (8), so
  // the wider value is compared in full and tested first.
  if ((align & TA_CENTER) == TA_CENTER)
    left = x - w / 2;
  else if (align & TA_RIGHT)
    left = x - w;
  int32_t top = y;
  if ((align & TA_BASELINE) == TA_BASELINE)
    top = y - f->ascent();
  else if (align & TA_BOTTOM)
    top = y - f->height();
  drawLine(text, left, top, state_.bkMode == OPAQUE, w);
}

int32_t DeviceContext::drawText(CStringView input, Rect& r, uint32_t format) {
  FontRef f = font();
  CString text = (format & DT_NOPREFIX) ? CString(input) : strip_prefix(input);
  std::vector<CString> lines;
  if (format & DT_SINGLELINE) {
    // A line break becomes a blank, so "\r\n" leaves two.
    for (char16_t& c : text)
      if (c == u'\r' || c == u'\n') c = u' ';
    lines.push_back(text);
  } else {
    size_t start = 0;
    while (true) {
      // Each "\n" starts a new line, so "a\n" gives "a" and an empty line, and empty text still
      // counts as one line high.
      size_t nl = text.find(u'\n', start);
      CString para = text.substr(start, nl == CString::npos ? CString::npos : nl - start);
      if (!para.empty() && para.back() == u'\r') para.pop_back();
      if (!(format & DT_WORDBREAK)) {
        lines.push_back(para);
      } else {
        // Greedy wrapping at blanks; a word wider than the rectangle stays whole, or with
        // DT_EDITCONTROL is broken where a character begins.
        CString line;
        size_t i = 0;
        bool any = false;
        while (i < para.size()) {
          size_t ws = i;
          while (i < para.size() && para[i] == u' ') ++i;
          size_t we = i;
          while (we < para.size() && para[we] != u' ') ++we;
          // The candidate keeps the blanks before the word. If it is too wide, the line so far is
          // finished and the word starts the next without them: "one two" becomes "one" and "two".
          CString candidate = line + para.substr(ws, we - ws);
          if (!line.empty() && f->textExtent(candidate).cx > r.width()) {
            lines.push_back(line);
            line = para.substr(i, we - i);
          } else {
            line = candidate;
          }
          if (format & DT_EDITCONTROL) {
            while (line.size() > 1 && f->textExtent(line).cx > r.width()) {
              const size_t n = fitting_start(*f, line, r.width());
              // A single character of several units may take up the whole line; stopping here
              // avoids cutting off an empty remainder.
              if (n >= line.size()) break;
              lines.push_back(line.substr(0, n));
              line.erase(0, n);
            }
          }
          any = true;
          i = we;
        }
        while (!line.empty() && line.back() == u' ') line.pop_back();
        if (any || para.empty()) lines.push_back(line);
      }
      if (nl == CString::npos) break;
      start = nl + 1;
    }
  }
  int32_t lineHeight = f->height();
  int32_t total = lineHeight * int32_t(lines.size());
  // Measuring ends before anything is clipped or drawn. The right edge is set to the widest line,
  // so the rectangle may also become narrower.
  if (format & DT_CALCRECT) {
    int32_t maxw = 0;
    for (const CString& l : lines) maxw = std::max(maxw, f->textExtent(l).cx);
    r.right = r.left + maxw;
    r.bottom = r.top + total;
    return total;
  }
  int32_t y = r.top;
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER)
      y = r.top + (r.height() - lineHeight) / 2;
    else if (format & DT_BOTTOM)
      y = r.bottom - lineHeight;
  }
  bool clip = !(format & DT_NOCLIP);
  if (clip) {
    // The clip is narrowed inside a save and restore pair, so the caller's clip comes back
    // unchanged.
    save();
    intersectClip(r);
  }
  for (CString& l : lines) {
    // Shortening comes before measuring, so that centring and right alignment use the width really
    // drawn.
    if (format & DT_END_ELLIPSIS) l = fit_with_ellipsis(*f, l, r.width());
    if (format & DT_PATH_ELLIPSIS) l = fit_path_with_ellipsis(*f, l, r.width());
    int32_t w = f->textExtent(l).cx;
    int32_t x = r.left;
    if (format & DT_CENTER)
      x = r.left + (r.width() - w) / 2;
    else if (format & DT_RIGHT)
      x = r.right - w;
    drawLine(l, x, y, state_.bkMode == OPAQUE, w);
    y += lineHeight;
  }
  if (clip) restore();
  // For a single line the answer runs from the top of the rectangle to the bottom of the text: a
  // 14-pixel line centred in 20 starts at 3 and answers 17.
  return (format & DT_SINGLELINE) ? y - r.top : total;
}

void DeviceContext::blit(const PixelBuffer& src, const Rect& srcRect, Point dest) {
  if (srcRect.empty()) return;
  applyClip();
  // Operator and source surface are set only within this pair; otherwise later fills would go on
  // replacing pixels instead of blending.
  cairo_save(cr_);
  cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
  // The whole surface is shifted so that the wanted corner lands on dest: with srcRect.left 10 and
  // dest.x 50 its origin goes to 40, and the rectangle below cuts out the part.
  cairo_set_source_surface(cr_, src.surface(), dest.x - srcRect.left, dest.y - srcRect.top);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, dest.x, dest.y, srcRect.width(), srcRect.height());
  cairo_fill(cr_);
  cairo_restore(cr_);
}

}  // namespace ui
