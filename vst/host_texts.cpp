/*
 * Converts texts between UTF-16 and the host's byte buffers, maps channel counts to arrangement
 * codes, and carries a short text between threads. SharedHostText does the last with a sequence
 * count: store makes it odd, writes the words and makes it even again, while load repeats its copy
 * until the count was even and unchanged, or its tries run out.
 */
#include "vst/host_texts.h"

#include <cstring>

#include "core/conversion.h"

void host_text(CStringView text, int32_t maxChars, char* out, int32_t bytes) {
  if (!out || bytes <= 0) return;
  if (maxChars < 0) maxChars = 0;
  size_t keep = text.size();
  if (keep > static_cast<size_t>(maxChars)) {
    keep = static_cast<size_t>(maxChars);
    // A high surrogate whose partner is cut off goes too.
    if (keep > 0 && text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) --keep;
  }
  to_narrow(text.substr(0, keep), out, bytes);
}

CString widen_host_text(const char* text, int32_t bytes) {
  if (!text || bytes <= 0) return {};
  return text::from_utf8(std::string_view(text, ::strnlen(text, static_cast<size_t>(bytes))));
}

std::string_view host_capability(const char* text, int32_t bytes) {
  if (!text || bytes <= 0) return {};
  return std::string_view(text, ::strnlen(text, static_cast<size_t>(bytes)));
}

int32_t speaker_arrangement_type_for(int32_t channels) {
  static constexpr int32_t kTypes[] = {-1, 0, 1, 7, 9, 13, 15, 19, 22, 27, 28};
  if (channels < 0 || channels > 10) return -2;
  return kTypes[channels];
}

void SharedHostText::store(const char* text) {
  char bytes[kBytes] = {};
  // At most 31 bytes go into the zeroed buffer, so a terminator remains and nothing of a longer
  // earlier text survives.
  const size_t n = ::strnlen(text, kBytes - 1);
  std::memcpy(bytes, text, n);
  // Odd while the words change.
  sequence_.fetch_add(1);
  for (size_t i = 0; i < words_.size(); ++i) {
    uint64_t w = 0;
    std::memcpy(&w, bytes + 8 * i, 8);
    words_[i].store(w);
  }
  sequence_.fetch_add(1);
}

void SharedHostText::load(char* out) const {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const uint32_t before = sequence_.load();
    for (size_t i = 0; i < words_.size(); ++i) {
      const uint64_t w = words_[i].load();
      std::memcpy(out + 8 * i, &w, 8);
    }
    // A count of 4 before and after accepts the copy; 5 before, or 4 and then 6, means a store
    // overlapped it.
    if (before % 2 == 0 && sequence_.load() == before) break;
  }
  out[kBytes - 1] = 0;
}
