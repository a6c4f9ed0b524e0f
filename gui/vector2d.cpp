/*
 * Measures how far a point lies from a line by projecting vectors, and builds the segment hit test
 * on that distance.
 */
#include "gui/vector2d.h"

#include <algorithm>
#include <cmath>

double vector_dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
Vec2 vector_difference(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
double vector_length_squared(Vec2 a) { return a.x * a.x + a.y * a.y; }
double vector_length(Vec2 a) { return std::sqrt(vector_length_squared(a)); }

VectorProjection vector_projection(Vec2 w, Vec2 v) {
  VectorProjection r;
  // t is the share of v that w covers: w = (3, 4) and v = (10, 0) give t = 0.3, along (3, 0) and
  // across (0, 4).
  double t = vector_dot(w, v) / vector_dot(v, v);
  r.along = {t * v.x, t * v.y};
  r.across = vector_difference(w, r.along);
  r.alongLength = vector_length(r.along);
  r.acrossLength = vector_length(r.across);
  return r;
}

double vector_distance_to_line(Vec2 w, Vec2 v) {
  double t = vector_dot(w, v) / vector_dot(v, v);
  return vector_length(vector_difference(w, {t * v.x, t * v.y}));
}

double point_line_distance(Vec2 a, Vec2 b, Vec2 p) {
  return vector_projection(vector_difference(p, a), vector_difference(b, a)).acrossLength;
}

bool segment_hit_test(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t px, int32_t py,
                      int32_t width) {
  int32_t t = std::max(1, width / 2);
  // The line itself has no ends, so this box, grown by t, is what rejects points beyond the
  // segment.
  if (px < std::min(x1, x2) - t || px > std::max(x1, x2) + t) return false;
  if (py < std::min(y1, y2) - t || py > std::max(y1, y2) + t) return false;
  // Coinciding ends would make v zero and divide by zero in the projection.
  if (x1 == x2 && y1 == y2) return false;
  double d = point_line_distance({double(x1), double(y1)}, {double(x2), double(y2)},
                                 {double(px), double(py)});
  return d <= t;
}
