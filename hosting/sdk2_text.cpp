/*
 * Converts text between the char strings of modules and the host's UTF-16, one code point at a
 * time, into buffers the caller provides. In both directions a code point passes through a
 * char32_t, so surrogate pairs are joined or split on the way. One unit of each buffer is kept
 * back for the terminator, and a character that no longer fits whole ends the output. A null
 * buffer or a capacity of 0 or less returns 0 with nothing written.
 */
#include "hosting/sdk2_text.h"

namespace sdk2text {

namespace {

// Code page 1252's bytes 0x80 to 0x9F; the five undefined ones widen to themselves.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Searches the table backwards: U+20AC sits at index 0 and gives 0x80. Characters the code page
// lacks become '?'.
char to_cp1252(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == c) return static_cast<char>(0x80 + i);
  return '?';
}

}  // namespace

size_t bounded_length(const char* text, size_t max) {
  size_t n = 0;
  if (text)
    while (n < max && text[n] != '\0') ++n;
  return n;
}

// Here `max` counts UTF-16 units, so the default bound spans 2048 bytes.
size_t bounded_length(const char16_t* text, size_t max) {
  size_t n = 0;
  if (text)
    while (n < max && text[n] != u'\0') ++n;
  return n;
}

int32_t widen(const char* text, bool cp1252, char16_t* out, int32_t capacity) {
  if (!out || capacity <= 0) return 0;
  const size_t n = bounded_length(text);
  const auto* s = reinterpret_cast<const uint8_t*>(text);
  int32_t w = 0;
  auto put = [&](char32_t c) {
    if (c >= 0x10000) {
      if (w + 2 > capacity - 1) return false;
      c -= 0x10000;
      out[w++] = static_cast<char16_t>(0xD800 + (c >> 10));
      // U+1F600 leaves 0xF600 after the subtraction and is written as D83D DE00.
      out[w++] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
      return true;
    }
    if (w + 1 > capacity - 1) return false;
    out[w++] = static_cast<char16_t>(c);
    return true;
  };
  for (size_t i = 0; i < n;) {
    const uint8_t b = s[i];
    // These defaults stand when a sequence fails the checks below: one U+FFFD, then decoding
    // resumes at the very next byte, so E2 82 41 gives two U+FFFD and "A".
    char32_t c = 0xFFFD;
    size_t len = 1;
    if (cp1252) {
      c = b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b;
    } else if (b < 0x80) {
      c = b;
    } else {
      const size_t need = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
      // Keeps the continuation reads inside the measured length.
      if (need > 0 && i + need <= n) {
        // The mask strips the length bits of the lead byte. For E2 82 AC, v goes 0x2, 0x82,
        // 0x20AC.
        char32_t v = b & (0x7F >> need);
        bool ok = true;
        for (size_t k = 1; k < need; ++k) {
          if ((s[i + k] & 0xC0) != 0x80) ok = false;
          v = (v << 6) | (s[i + k] & 0x3F);
        }
        const bool overlong = (need == 3 && v < 0x800) || (need == 4 && v < 0x10000);
        const bool surrogate = v >= 0xD800 && v < 0xE000;
        if (ok && !overlong && !surrogate && v <= 0x10FFFF) {
          c = v;
          len = need;
        }
      }
    }
    if (!put(c)) break;
    i += len;
  }
  out[w] = u'\0';
  return w;
}

int32_t narrow(CStringView text, bool cp1252, char* out, int32_t capacity) {
  if (!out || capacity <= 0) return 0;
  int32_t w = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      // An unpaired surrogate has no valid encoding; in code page 1252 it ends up as '?'.
      c = 0xFFFD;
    }
    char bytes[4];
    int32_t len = 0;
    if (cp1252) {
      bytes[len++] = to_cp1252(c);
    } else if (c < 0x80) {
      bytes[len++] = static_cast<char>(c);
    } else if (c < 0x800) {
      bytes[len++] = static_cast<char>(0xC0 | (c >> 6));
      bytes[len++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      bytes[len++] = static_cast<char>(0xE0 | (c >> 12));
      bytes[len++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes[len++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      bytes[len++] = static_cast<char>(0xF0 | (c >> 18));
      bytes[len++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      bytes[len++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes[len++] = static_cast<char>(0x80 | (c & 0x3F));
    }
    // Tested for the whole character before any byte is copied: the three bytes of U+20AC need a
    // capacity of at least 4.
    if (w + len > capacity - 1) break;
    for (int32_t k = 0; k < len; ++k) out[w++] = bytes[k];
  }
  out[w] = '\0';
  return w;
}

int32_t copy_wide(CStringView text, char16_t* out, int32_t capacity) {
  if (!out || capacity <= 0) return 0;
  auto n = static_cast<int32_t>(text.size());
  if (n > capacity - 1) {
    n = capacity - 1;
    if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] < 0xDC00) --n;  // no half pair
  }
  for (int32_t i = 0; i < n; ++i) out[i] = text[i];
  out[n] = u'\0';
  return n;
}

}  // namespace sdk2text
