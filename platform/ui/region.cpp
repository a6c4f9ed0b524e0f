/*
 * Owns one cairo region handle, gives it value semantics and forwards the set operations to cairo.
 * The handle is never null, even after a move, so the methods use it without a check. Rectangles
 * go in through to_cairo as origin and size, and bounds and rects turn them back into edges.
 */
#include "platform/ui/region.h"

#include "platform/ui/cairo_functions.h"

#include <utility>

namespace ui {

namespace {
cairo_rectangle_int_t to_cairo(const Rect& r) { return {r.left, r.top, r.width(), r.height()}; }
}  // namespace

Region::Region() : region_(cairo_region_create()) {}
Region::Region(const Rect& r) : region_(cairo_region_create()) { add(r); }
Region::Region(const Region& o) : region_(cairo_region_copy(o.region_)) {}
Region& Region::operator=(const Region& o) {
  // The copy is taken before the old region is destroyed, so the handle is valid throughout.
  if (this != &o) {
    cairo_region_t* copy = cairo_region_copy(o.region_);
    cairo_region_destroy(region_);
    region_ = copy;
  }
  return *this;
}
// The source gets a new empty region because its methods and destructor still use the handle.
Region::Region(Region&& o) noexcept : region_(std::exchange(o.region_, cairo_region_create())) {}
Region& Region::operator=(Region&& o) noexcept {
  // The source leaves with this object's former pixels, not empty, and frees them when it is
  // destroyed.
  std::swap(region_, o.region_);
  return *this;
}
Region::~Region() { cairo_region_destroy(region_); }

bool Region::empty() const { return cairo_region_is_empty(region_); }

Rect Region::bounds() const {
  if (empty()) return {};
  cairo_rectangle_int_t e;
  cairo_region_get_extents(region_, &e);
  return {e.x, e.y, e.x + e.width, e.y + e.height};
}

std::vector<Rect> Region::rects() const {
  std::vector<Rect> out;
  int n = cairo_region_num_rectangles(region_);
  out.reserve(n);
  for (int i = 0; i < n; ++i) {
    cairo_rectangle_int_t e;
    cairo_region_get_rectangle(region_, i, &e);
    out.push_back({e.x, e.y, e.x + e.width, e.y + e.height});
  }
  return out;
}

bool Region::containsPoint(Point p) const { return cairo_region_contains_point(region_, p.x, p.y); }

bool Region::overlaps(const Rect& r) const {
  if (r.empty()) return false;
  cairo_rectangle_int_t c = to_cairo(r);
  return cairo_region_contains_rectangle(region_, &c) != CAIRO_REGION_OVERLAP_OUT;
}

void Region::clear() {
  // This replaces the handle, so a pointer taken earlier from native() dangles afterwards.
  cairo_region_destroy(region_);
  region_ = cairo_region_create();
}

void Region::add(const Rect& r) {
  if (r.empty()) return;
  cairo_rectangle_int_t c = to_cairo(r);
  cairo_region_union_rectangle(region_, &c);
}

void Region::add(const Region& o) { cairo_region_union(region_, o.region_); }

void Region::subtract(const Rect& r) {
  if (r.empty()) return;
  cairo_rectangle_int_t c = to_cairo(r);
  cairo_region_subtract_rectangle(region_, &c);
}

void Region::intersect(const Rect& r) {
  // Nothing intersected with anything is nothing, so an empty rectangle must clear here, while add
  // and subtract can ignore it.
  if (r.empty()) {
    clear();
    return;
  }
  cairo_rectangle_int_t c = to_cairo(r);
  cairo_region_intersect_rectangle(region_, &c);
}

void Region::intersect(const Region& o) { cairo_region_intersect(region_, o.region_); }

void Region::offset(int32_t dx, int32_t dy) { cairo_region_translate(region_, dx, dy); }

bool Region::operator==(const Region& o) const { return cairo_region_equal(region_, o.region_); }

}  // namespace ui
