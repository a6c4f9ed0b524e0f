#pragma once
// Two-dimensional vectors of doubles and the point-to-segment tests the cables use. Pure
// functions, any thread.

#include <cstdint>

struct Vec2 {
  double x = 0, y = 0;
};

struct VectorProjection {
  Vec2 along;   // p = t * v
  Vec2 across;  // q = w - p
  double alongLength = 0, acrossLength = 0;
};

double vector_dot(Vec2 a, Vec2 b);
Vec2 vector_difference(Vec2 a, Vec2 b);
double vector_length_squared(Vec2 a);
double vector_length(Vec2 a);
// The parts of w along and across v (v must not be the zero vector).
VectorProjection vector_projection(Vec2 w, Vec2 v);
double vector_distance_to_line(Vec2 w, Vec2 v);
// Distance of p from the line through a and b.
double point_line_distance(Vec2 a, Vec2 b, Vec2 p);
// Whether (px, py) lies within width / 2 (at least 1) of the segment; a segment whose ends
// coincide is never hit.
bool segment_hit_test(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t px, int32_t py,
                      int32_t width);
