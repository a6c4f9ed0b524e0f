/*
 * Converts text between UTF-16, UTF-8 and code page 1252, and formats and parses numbers
 * independently of the process locale. UTF-8 work goes one code point at a time: decode_utf8 feeds
 * append_utf16, and to_utf8 joins surrogate pairs before append_utf8. Bad input is replaced rather
 * than reported. Formatting goes through vformat, which switches the calling thread's locale for
 * the call, while the parsers hand the same cached locale object straight to the C library.
 */
#include "platform/text.h"

#include <locale.h>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Bytes 0x80..0x9F of code page 1252; the undefined ones map to themselves.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void append_utf16(CString& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    // U+1F600 leaves 0xF600 here: the top ten bits (0x3D) give 0xD83D and the low ten (0x200) give
    // 0xDE00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Decodes one code point at s[i]; returns its length (at least 1). Invalid input gives U+FFFD.
size_t decode_utf8(std::string_view s, size_t i, char32_t& c) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    c = b0;
    return 1;
  }
  size_t len;
  // Smallest code point that needs this length; it exposes overlong forms such as C0 80, which
  // would decode to 0.
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, min = 0x80, c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, min = 0x800, c = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, min = 0x10000, c = b0 & 0x07;
  } else {
    c = kReplacement;
    return 1;
  }
  for (size_t k = 1; k < len; ++k) {
    if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
      c = kReplacement;
      // The offending byte is not consumed, so it is decoded afresh: E2 41 gives U+FFFD and then
      // 'A'.
      return k;
    }
    c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  }
  // The whole sequence is consumed here, so an encoded surrogate such as ED A0 80 becomes a single
  // U+FFFD.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  return len;
}

locale_t c_locale() {
  // Created once, on first use, and shared by all threads; C++ makes the initialisation of a local
  // static thread-safe.
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

// Switches this thread to the "C" locale for the lifetime of the object.
class CLocaleScope {
 public:
  // uselocale returns the previous setting, which the destructor puts back on every way out of the
  // scope.
  CLocaleScope() : old_(uselocale(c_locale())) {}
  ~CLocaleScope() { uselocale(old_); }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t old_;
};

}  // namespace

CString from_utf8(std::string_view utf8) {
  CString out;
  // Enough for any input, since no sequence yields more UTF-16 units than it has bytes.
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t c;
    i += decode_utf8(utf8, i, c);
    append_utf16(out, c);
  }
  return out;
}

std::string to_utf8(CStringView wide) {
  std::string out;
  out.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    char32_t c = wide[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra step of i skips the low
      // half.
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    append_utf8(out, c);
  }
  return out;
}

CString from_cp1252(std::string_view bytes) {
  CString out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    out.push_back(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : static_cast<char16_t>(b));
  }
  return out;
}

std::string to_cp1252(CStringView wide) {
  std::string out;
  out.reserve(wide.size());
  // Works by unit, so a surrogate pair comes out as two question marks.
  for (char16_t c : wide) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    char byte = '?';
    for (int k = 0; k < 32; ++k) {
      if (kCp1252High[k] == c) {
        byte = static_cast<char>(0x80 + k);
        break;
      }
    }
    out.push_back(byte);
  }
  return out;
}

size_t utf8_prefix_length(std::string_view utf8, size_t max_bytes) {
  if (utf8.size() <= max_bytes) return utf8.size();
  // utf8[n] is the first byte left out, and is in range because n is below the size. For 61 C3 A9
  // with a limit of 2, A9 is a continuation byte, so the cut moves back to 1.
  size_t n = max_bytes;
  // Step back over continuation bytes so that the cut falls before a lead byte.
  while (n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
  return n;
}

std::string vformat(const char* fmt, va_list args) {
  CLocaleScope scope;
  va_list copy;
  // The first pass uses up its argument list, so it gets a copy and args stays fresh for a second
  // pass.
  va_copy(copy, args);
  char small[256];
  const int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return {};
  // n excludes the terminator: 255 characters fit in the buffer, 256 need the second pass.
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), fmt, args);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string out = vformat(fmt, args);
  va_end(args);
  return out;
}

CString wformat(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string out = vformat(fmt, args);
  va_end(args);
  return from_utf8(out);
}

double parse_double(std::string_view s, size_t* end) {
  const std::string z(s);  // terminated copy for the C library
  char* stop = nullptr;
  const double v = strtod_l(z.c_str(), &stop, c_locale());
  // The copy has the same offsets as s, so this counts characters of s; it is 0 when no number was
  // found.
  if (end) *end = static_cast<size_t>(stop - z.c_str());
  return v;
}

long long parse_integer(std::string_view s, int base, size_t* end) {
  const std::string z(s);
  char* stop = nullptr;
  // Values out of range come back as LLONG_MIN or LLONG_MAX, as strtoll defines.
  const long long v = strtoll_l(z.c_str(), &stop, base, c_locale());
  if (end) *end = static_cast<size_t>(stop - z.c_str());
  return v;
}

std::string ascii_for_parsing(CStringView wide) {
  std::string out;
  out.reserve(wide.size());
  // One character per unit keeps positions equal, so an end offset from the parsers also indexes
  // the wide text.
  for (char16_t c : wide) out.push_back(c < 0x80 ? static_cast<char>(c) : '\x7F');
  return out;
}

}  // namespace text
