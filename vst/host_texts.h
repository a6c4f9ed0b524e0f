#pragma once
// Texts and codes the plug-in hands its host: UTF-16 texts cut to a number of characters and
// narrowed (UTF-8, cut on a code-point boundary, always terminated) into the host's fixed
// buffers; host texts widened from at most a buffer's bytes; the speaker arrangement type of a
// channel count. Any thread.

#include <cstdint>
#include <string_view>

#include "platform/text.h"

// The first `maxChars` UTF-16 units of the text (one fewer when that would split a surrogate
// pair), narrowed into `bytes` bytes.
void host_text(CStringView text, int32_t maxChars, char* out, int32_t bytes);
// A zero-terminated host text read within `bytes` bytes, widened (invalid UTF-8 becomes U+FFFD).
CString widen_host_text(const char* text, int32_t bytes);
// A capability text read within `bytes` bytes.
std::string_view host_capability(const char* text, int32_t bytes);

// The arrangement type for a channel count: 0 -> -1 (empty), 1 mono, 2 stereo, 3 (3.0 music) 7,
// 4 -> 9, 5 -> 13, 6 -> 15, 7 -> 19, 8 -> 22, 9 -> 27, 10 -> 28, others -2 (user defined).
int32_t speaker_arrangement_type_for(int32_t channels);
