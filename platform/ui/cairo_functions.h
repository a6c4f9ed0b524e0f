// The cairo functions the drawing layer calls, opened on first use
// (platform/ui/system_libraries.h).
#pragma once

#include "platform/ui/system_libraries.h"

#include <cairo-ft.h>
#include <cairo.h>

namespace ui {

// cairo_clip intersects the clip with the current path and then clears that path, so the clip can
// only shrink until cairo_reset_clip or cairo_restore widens it again.
TW_SYSTEM_FUNCTION(cairo, cairo_clip);
TW_SYSTEM_FUNCTION(cairo, cairo_create);
TW_SYSTEM_FUNCTION(cairo, cairo_destroy);
TW_SYSTEM_FUNCTION(cairo, cairo_fill);
TW_SYSTEM_FUNCTION(cairo, cairo_font_face_destroy);
// Options made here belong to the caller, who frees them with cairo_font_options_destroy; a scaled
// font made from them keeps its own copy.
TW_SYSTEM_FUNCTION(cairo, cairo_font_options_create);
TW_SYSTEM_FUNCTION(cairo, cairo_font_options_destroy);
TW_SYSTEM_FUNCTION(cairo, cairo_font_options_set_antialias);
TW_SYSTEM_FUNCTION(cairo, cairo_font_options_set_hint_metrics);
TW_SYSTEM_FUNCTION(cairo, cairo_font_options_set_hint_style);
TW_SYSTEM_FUNCTION(cairo, cairo_font_options_set_subpixel_order);
// Declared in cairo-ft.h, the FreeType and Fontconfig side of cairo; the other functions here come
// from cairo.h.
TW_SYSTEM_FUNCTION(cairo, cairo_ft_font_face_create_for_pattern);
TW_SYSTEM_FUNCTION(cairo, cairo_identity_matrix);
TW_SYSTEM_FUNCTION(cairo, cairo_image_surface_create);
// Gives back a surface object even when the file can't be read, so failure shows only in
// cairo_surface_status.
TW_SYSTEM_FUNCTION(cairo, cairo_image_surface_create_from_png);
// Direct access to the pixels goes between cairo_surface_flush, which finishes pending drawing,
// and cairo_surface_mark_dirty, which tells cairo that the memory changed.
TW_SYSTEM_FUNCTION(cairo, cairo_image_surface_get_data);
TW_SYSTEM_FUNCTION(cairo, cairo_image_surface_get_height);
// The stride counts bytes, not pixels, and may exceed the width times the pixel size, so rows are
// stepped by it.
TW_SYSTEM_FUNCTION(cairo, cairo_image_surface_get_stride);
TW_SYSTEM_FUNCTION(cairo, cairo_image_surface_get_width);
TW_SYSTEM_FUNCTION(cairo, cairo_line_to);
TW_SYSTEM_FUNCTION(cairo, cairo_matrix_init_identity);
TW_SYSTEM_FUNCTION(cairo, cairo_matrix_init_scale);
TW_SYSTEM_FUNCTION(cairo, cairo_move_to);
TW_SYSTEM_FUNCTION(cairo, cairo_new_path);
TW_SYSTEM_FUNCTION(cairo, cairo_paint);
TW_SYSTEM_FUNCTION(cairo, cairo_rectangle);
// Regions hold whole-number rectangles; the calls that change one work in place on their first
// argument.
TW_SYSTEM_FUNCTION(cairo, cairo_region_contains_point);
TW_SYSTEM_FUNCTION(cairo, cairo_region_contains_rectangle);
TW_SYSTEM_FUNCTION(cairo, cairo_region_copy);
TW_SYSTEM_FUNCTION(cairo, cairo_region_create);
TW_SYSTEM_FUNCTION(cairo, cairo_region_destroy);
TW_SYSTEM_FUNCTION(cairo, cairo_region_equal);
TW_SYSTEM_FUNCTION(cairo, cairo_region_get_extents);
TW_SYSTEM_FUNCTION(cairo, cairo_region_get_rectangle);
TW_SYSTEM_FUNCTION(cairo, cairo_region_intersect);
TW_SYSTEM_FUNCTION(cairo, cairo_region_intersect_rectangle);
TW_SYSTEM_FUNCTION(cairo, cairo_region_is_empty);
TW_SYSTEM_FUNCTION(cairo, cairo_region_num_rectangles);
TW_SYSTEM_FUNCTION(cairo, cairo_region_subtract_rectangle);
TW_SYSTEM_FUNCTION(cairo, cairo_region_translate);
TW_SYSTEM_FUNCTION(cairo, cairo_region_union);
TW_SYSTEM_FUNCTION(cairo, cairo_region_union_rectangle);
TW_SYSTEM_FUNCTION(cairo, cairo_reset_clip);
TW_SYSTEM_FUNCTION(cairo, cairo_restore);
TW_SYSTEM_FUNCTION(cairo, cairo_save);
TW_SYSTEM_FUNCTION(cairo, cairo_scaled_font_create);
TW_SYSTEM_FUNCTION(cairo, cairo_scaled_font_destroy);
TW_SYSTEM_FUNCTION(cairo, cairo_scaled_font_extents);
TW_SYSTEM_FUNCTION(cairo, cairo_scaled_font_text_extents);
TW_SYSTEM_FUNCTION(cairo, cairo_set_antialias);
TW_SYSTEM_FUNCTION(cairo, cairo_set_line_cap);
TW_SYSTEM_FUNCTION(cairo, cairo_set_line_join);
TW_SYSTEM_FUNCTION(cairo, cairo_set_line_width);
TW_SYSTEM_FUNCTION(cairo, cairo_set_operator);
TW_SYSTEM_FUNCTION(cairo, cairo_set_scaled_font);
TW_SYSTEM_FUNCTION(cairo, cairo_set_source_rgb);
// The coordinates say where the surface's own origin lands in user space, not which part of it is
// taken.
TW_SYSTEM_FUNCTION(cairo, cairo_set_source_surface);
// Takes zero-terminated UTF-8 and starts at the current point, which lies on the baseline.
TW_SYSTEM_FUNCTION(cairo, cairo_show_text);
TW_SYSTEM_FUNCTION(cairo, cairo_status_to_string);
TW_SYSTEM_FUNCTION(cairo, cairo_stroke);
TW_SYSTEM_FUNCTION(cairo, cairo_surface_destroy);
TW_SYSTEM_FUNCTION(cairo, cairo_surface_flush);
TW_SYSTEM_FUNCTION(cairo, cairo_surface_mark_dirty);
TW_SYSTEM_FUNCTION(cairo, cairo_surface_status);
TW_SYSTEM_FUNCTION(cairo, cairo_surface_write_to_png);
TW_SYSTEM_FUNCTION(cairo, cairo_translate);

}  // namespace ui
