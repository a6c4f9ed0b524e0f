// The libpng functions of the image codec, opened on first use (platform/ui/system_libraries.h).
#pragma once

#include "platform/ui/system_libraries.h"

#include <png.h>

namespace ui {

TW_SYSTEM_FUNCTION(png, png_create_info_struct);
TW_SYSTEM_FUNCTION(png, png_create_read_struct);
// The codec's decoder starts with this variant because it also accepts allocation callbacks, which
// is how libpng's memory gets counted against the budget.
TW_SYSTEM_FUNCTION(png, png_create_read_struct_2);
TW_SYSTEM_FUNCTION(png, png_create_write_struct);
TW_SYSTEM_FUNCTION(png, png_destroy_read_struct);
TW_SYSTEM_FUNCTION(png, png_destroy_write_struct);
TW_SYSTEM_FUNCTION(png, png_error);
TW_SYSTEM_FUNCTION(png, png_get_bit_depth);
TW_SYSTEM_FUNCTION(png, png_get_color_type);
TW_SYSTEM_FUNCTION(png, png_get_error_ptr);
TW_SYSTEM_FUNCTION(png, png_get_image_height);
TW_SYSTEM_FUNCTION(png, png_get_image_width);
TW_SYSTEM_FUNCTION(png, png_get_io_ptr);
// Gives the allocation callbacks the Io that was passed at creation; budget_malloc refuses a block
// when this is null.
TW_SYSTEM_FUNCTION(png, png_get_mem_ptr);
TW_SYSTEM_FUNCTION(png, png_get_rowbytes);
TW_SYSTEM_FUNCTION(png, png_longjmp);
TW_SYSTEM_FUNCTION(png, png_read_end);
TW_SYSTEM_FUNCTION(png, png_read_info);
TW_SYSTEM_FUNCTION(png, png_read_row);
// Has to follow the png_set_* transform calls: only then do the row size, colour type and bit
// depth that the decoder checks describe the converted rows.
TW_SYSTEM_FUNCTION(png, png_read_update_info);
TW_SYSTEM_FUNCTION(png, png_set_IHDR);
TW_SYSTEM_FUNCTION(png, png_set_bgr);
TW_SYSTEM_FUNCTION(png, png_set_chunk_cache_max);
TW_SYSTEM_FUNCTION(png, png_set_chunk_malloc_max);
TW_SYSTEM_FUNCTION(png, png_set_expand);
TW_SYSTEM_FUNCTION(png, png_set_interlace_handling);
TW_SYSTEM_FUNCTION(png, png_set_invert_alpha);
TW_SYSTEM_FUNCTION(png, png_set_keep_unknown_chunks);
// Not named in the codec, yet needed: libpng's png_jmpbuf macro, used in both setjmp calls,
// expands to a call of it.
TW_SYSTEM_FUNCTION(png, png_set_longjmp_fn);
TW_SYSTEM_FUNCTION(png, png_set_packing);
TW_SYSTEM_FUNCTION(png, png_set_read_fn);
TW_SYSTEM_FUNCTION(png, png_set_strip_16);
TW_SYSTEM_FUNCTION(png, png_set_user_limits);
TW_SYSTEM_FUNCTION(png, png_set_write_fn);
TW_SYSTEM_FUNCTION(png, png_write_end);
TW_SYSTEM_FUNCTION(png, png_write_info);
TW_SYSTEM_FUNCTION(png, png_write_row);

}  // namespace ui
