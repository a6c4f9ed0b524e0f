#pragma once
// A set of pixels made of rectangles (invalidated areas, clip regions). A value type over the
// drawing library's region; usable on any thread, one thread per object.

#include <vector>

#include "platform/ui/geometry.h"

typedef struct _cairo_region cairo_region_t;

namespace ui {

class Region {
 public:
  Region();
  explicit Region(const Rect& r);
  Region(const Region& o);
  Region& operator=(const Region& o);
  Region(Region&& o) noexcept;
  Region& operator=(Region&& o) noexcept;
  ~Region();

  bool empty() const;
  // The bounding rectangle; empty for an empty region.
  Rect bounds() const;
  std::vector<Rect> rects() const;
  bool containsPoint(Point p) const;
  // True when any pixel of the rectangle is in the region.
  bool overlaps(const Rect& r) const;

  void clear();
  void add(const Rect& r);
  void add(const Region& o);
  void subtract(const Rect& r);
  void intersect(const Rect& r);
  void intersect(const Region& o);
  void offset(int32_t dx, int32_t dy);

  bool operator==(const Region& o) const;

  cairo_region_t* native() const { return region_; }

 private:
  cairo_region_t* region_;
};

}  // namespace ui
