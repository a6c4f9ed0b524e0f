/*
 * Converts between numbers, text and byte orders, takes document paths apart, maps names to codes
 * and holds two constant gamma tables. Text to number runs through one double parser and one
 * integer parser, whose results are then narrowed to the type wanted. Number to text writes into a
 * caller's buffer, and the string versions are built on top of that or on the formatting helpers.
 * No function here keeps state between calls, so they can be called in any order. Paths use the
 * backslash as separator, and it is turned into a slash only when the file system is asked.
 */
#include "core/conversion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/user_message.h"

namespace {

// Saturates instead of wrapping: 3000000000 becomes 2147483647.
int32_t clamp_to_int32(long long v) {
  return static_cast<int32_t>(std::clamp<long long>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Works byte by byte, so the word needs no alignment. It swaps whatever the host's byte order is,
// and a second call restores the original.
void reverse4(uint8_t* p) {
  std::swap(p[0], p[3]);
  std::swap(p[1], p[2]);
}

// True when every digit of a formatted number is 0 (the text shows a zero value).
bool shows_zero(std::string_view s) {
  // At least one digit must be seen, so text such as "nan" does not count as zero, while "-0.00"
  // does.
  bool digit = false;
  for (char c : s) {
    if (c >= '1' && c <= '9') return false;
    digit |= c == '0';
  }
  return digit;
}

// Changes A to Z only; accented and other non-ASCII letters pass through unchanged.
char16_t ascii_lower(char16_t c) { return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c; }

// Position of the extension's "." (after the last "/" or "\", not at position 0), or npos.
size_t extension_dot(CStringView path) {
  const size_t dot = path.find_last_of(u'.');
  if (dot == CStringView::npos || dot == 0) return CStringView::npos;
  // A dot in a folder name is no extension: in "a.b\c" the separator comes after the dot, so the
  // answer is npos.
  const size_t sep = path.find_last_of(u"/\\");
  if (sep != CStringView::npos && sep > dot) return CStringView::npos;
  return dot;
}

}  // namespace

// ---- Codes, bits and bytes ----

int32_t read_fourcc(const char* four) {
  if (!four) return 0;
  uint32_t v = 0;
  // The first character lands in the highest byte, so "abcd" gives 0x61626364. The cast to uint8_t
  // keeps bytes above 0x7F from sign-extending over the bytes already shifted in. Exactly four
  // bytes are read and no terminator is needed.
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(four[i]);
  return static_cast<int32_t>(v);
}

// Text shorter than four units is padded with spaces, so "ab" gives 0x61622020; units after the
// fourth are ignored.
int32_t string_to_fourcc(CStringView text) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) {
    const uint32_t unit = i < text.size() ? text[i] : u' ';
    v = v * 256u + unit;
  }
  return static_cast<int32_t>(v);
}

// Reads from the highest byte down and stops at the first zero byte, so code 0 gives an empty
// string. Padding spaces are kept: 0x61622020 comes back as "ab" followed by two spaces.
CString fourcc_to_string(int32_t code) {
  std::string bytes;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((static_cast<uint32_t>(code) >> shift) & 0xFF);
    if (c == 0) break;
    bytes.push_back(c);
  }
  return text::from_utf8(bytes);
}

void swap_bytes32_array(void* words, int32_t count) {
  auto* p = static_cast<uint8_t*>(words);
  // The offset is computed in size_t so that a large count does not overflow 32-bit arithmetic. A
  // zero or negative count changes nothing.
  for (int32_t i = 0; i < count; ++i) reverse4(p + 4 * static_cast<size_t>(i));
}

void swap_be32(void* word) { reverse4(static_cast<uint8_t*>(word)); }

void swap_be32_pair(void* record) {
  auto* p = static_cast<uint8_t*>(record);
  reverse4(p);
  reverse4(p + 4);
}

bool is_denormal(float x) {
  const auto bits = std::bit_cast<uint32_t>(x);
  return x != 0.0f && (bits & 0x7FF00000u) == 0 && (bits & 0x000FFFFFu) != 0;
}

int32_t ms_to_samples(int32_t ms, int32_t sample_rate) {
  const int64_t rate = sample_rate;
  // Whole seconds and the remaining milliseconds are scaled separately in 64 bits, and the
  // fraction is cut off: 1500 ms at 44100 gives 44100 + 22050 = 66150, and 1 ms gives 44. A result
  // beyond 32 bits is clamped on return.
  const int64_t samples = rate * (ms / 1000) + rate * (ms % 1000) / 1000;
  return clamp_to_int32(samples);
}

// ---- Text to number ----

double string_to_double(CStringView text) {
  return text::parse_double(text::ascii_for_parsing(text));
}

float string_to_float(CStringView text) { return static_cast<float>(string_to_double(text)); }

int32_t string_to_int(CStringView text, int base) {
  return clamp_to_int32(text::parse_integer(text::ascii_for_parsing(text), base));
}

// ---- Number to text ----

CString int_to_string(int32_t n) { return text::wformat("%d", n); }

namespace {

// Picks fewer decimals as the magnitude grows: 0.05 gets 4, 5 gets 2, 50 gets 1 and 500 gets 0.
// Exact zero is tested before the small range, so it gets 1 and not 4.
int32_t automatic_decimals(float x) {
  const float d = std::fabs(x);
  if (std::isnan(x)) return 2;
  if (d == 0.0f) return 1;
  if (d < 0.1f) return 4;
  if (d <= 10.0f) return 2;
  if (d <= 100.0f) return 1;
  return 0;
}

}  // namespace

// Answers the length without the terminator, or -1 when there is no buffer or the text does not
// fit; after -1 the buffer holds no usable text. Negative decimals ask for the automatic choice,
// and larger counts are capped at kMostFloatDecimals.
int32_t float_text(float x, int32_t decimals, char* out, int32_t size) {
  if (decimals < 0) decimals = automatic_decimals(x);
  decimals = std::min(decimals, kMostFloatDecimals);
  if (!out || size <= 0) return -1;
  // Fixed notation as printf's "%.*f" writes it, without its locale or allocation.
  const auto r = std::to_chars(out, out + size - 1, static_cast<double>(x),
                               std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return -1;
  auto n = static_cast<int32_t>(r.ptr - out);
  // A small negative value that prints as zero loses its sign; one that rounds to -1 keeps it.
  if (n > 0 && out[0] == '-' && x > -1.0f && shows_zero(std::string_view(out, n))) {
    // With 2 decimals, -0.004 is first written as "-0.00" and becomes "0.00" here. The ranges
    // overlap, hence memmove; the terminator is added only afterwards, at the shortened length.
    std::memmove(out, out + 1, static_cast<size_t>(n - 1));
    --n;
  }
  out[n] = 0;
  return n;
}

// Same contract as float_text: length without terminator, or -1. The longest value, -2147483648,
// needs 12 bytes with its terminator.
int32_t int_text(int32_t n, char* out, int32_t size) {
  if (!out || size <= 0) return -1;
  const auto r = std::to_chars(out, out + size - 1, n);
  if (r.ec != std::errc()) return -1;
  *r.ptr = 0;
  return static_cast<int32_t>(r.ptr - out);
}

CString float_to_string(float x, int32_t decimals) {
  if (decimals <= kMostFloatDecimals) {
    // The 64 extra characters cover the sign, up to 39 digits before the point, the point itself
    // and the terminator, so the largest float fits. Negative decimals also take this branch.
    char text[kMostFloatDecimals + 64];
    const int32_t n = float_text(x, decimals, text, static_cast<int32_t>(sizeof text));
    return text::from_utf8(std::string_view(text, n > 0 ? static_cast<size_t>(n) : 0));
  }
  // More decimals than any float has: the rest are zeros, as printf writes them.
  std::string s = text::format("%.*f", decimals, static_cast<double>(x));
  // A small negative value that prints as zero loses its sign; one that rounds to -1 keeps it.
  if (!s.empty() && s[0] == '-' && x > -1.0f && shows_zero(s)) s.erase(0, 1);
  return text::from_utf8(s);
}

// ---- Typed values from text ----

void text_to_value(CStringView text, int32_t& value) { value = string_to_int(text, 10); }
void text_to_value(CStringView text, bool& value) { value = string_to_int(text, 10) != 0; }
void text_to_value(CStringView text, float& value) { value = string_to_float(text); }
void text_to_value(CStringView text, double& value) { value = string_to_double(text); }
void text_to_value(CStringView text, CString& value) { value.assign(text); }
// A blob has no text form here: the text is ignored and the value keeps what it held.
void text_to_value(CStringView, MpBlob&) {}

// ---- Narrow and wide text ----

namespace {

// Writes `bytes` and a terminator into buffer[0..n) and answers the count written; when they do
// not fit, writes the first `fit_when_cut` bytes, zeros to the end of the buffer, and answers 0.
int32_t write_narrow(std::string_view bytes, size_t fit_when_cut, char* buffer, int32_t n) {
  const auto size = static_cast<size_t>(n);
  // The terminator counts towards both the fit and the answer: "abc" needs 4 bytes and answers 4.
  if (bytes.size() + 1 <= size) {
    std::memcpy(buffer, bytes.data(), bytes.size());
    buffer[bytes.size()] = '\0';
    return static_cast<int32_t>(bytes.size() + 1);
  }
  // Callers pass a cut of at most n - 1, which leaves room for at least one zero. "hello" cut at 3
  // in a 4-byte buffer leaves "hel" and a terminator.
  std::memcpy(buffer, bytes.data(), fit_when_cut);
  std::memset(buffer + fit_when_cut, 0, size - fit_when_cut);
  return 0;
}

}  // namespace

// Writes UTF-8. An answer of 0 can mean empty text, text that was cut, or an unusable buffer, so a
// caller who must tell them apart has to check the input too.
int32_t to_narrow(CStringView text, char* buffer, int32_t n) {
  if (!buffer || n <= 0) return 0;
  if (text.empty()) {
    buffer[0] = '\0';
    return 0;
  }
  const std::string utf8 = text::to_utf8(text);
  return write_narrow(utf8, text::utf8_prefix_length(utf8, static_cast<size_t>(n) - 1), buffer, n);
}

// Code page 1252 uses one byte per character, so the cut can fall after any byte. The caller is
// not told when text was cut.
void to_narrow_text(CStringView text, char* buffer, int32_t n) {
  if (!buffer || n <= 0) return;
  const std::string bytes = text::to_cp1252(text);
  write_narrow(bytes, std::min(bytes.size(), static_cast<size_t>(n) - 1), buffer, n);
}

// Takes code page 1252 bytes, the encoding to_narrow_text writes, whereas to_wide_string takes
// UTF-8. The two agree on ASCII only, so the choice depends on where the bytes came from.
CString to_wide_text(std::string_view narrow) { return text::from_cp1252(narrow); }

CString to_wide_string(std::string_view narrow) { return text::from_utf8(narrow); }

std::string to_narrow_string(CStringView text) { return text::to_utf8(text); }

CString to_std_wstring(CStringView text) { return CString(text); }

// Ends at the first null unit, unlike to_std_wstring, which keeps embedded nulls. Without one,
// find answers npos and the whole text is copied.
CString to_cstring(CStringView text) { return CString(text.substr(0, text.find(u'\0'))); }

void copy_to_wide_buffer(CStringView text, char16_t* buffer, int32_t n) {
  if (!buffer || n <= 0) return;
  size_t keep = text.size();
  if (keep + 1 > static_cast<size_t>(n)) {
    // n counts the terminator. For "a" plus a surrogate pair with n = 3, keep starts at 2, which
    // would split the pair, so it drops to 1 and only "a" is written.
    keep = static_cast<size_t>(n) - 1;
    // Do not leave the high half of a surrogate pair at the end.
    if (keep > 0 && text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF && text[keep] >= 0xDC00 &&
        text[keep] <= 0xDFFF)
      --keep;
  }
  std::copy_n(text.data(), keep, buffer);
  buffer[keep] = u'\0';
}

// ---- Document paths ----

CString combine_path(CStringView folder, CStringView name) {
  CString out(folder);
  // Leaves a single backslash at the join whether folder, name or both bring one. An empty folder
  // gets none, so the result is then the name without its leading backslash.
  if (!out.empty() && out.back() != u'\\') out.push_back(u'\\');
  if (!name.empty() && name.front() == u'\\') name.remove_prefix(1);
  out.append(name);
  return out;
}

CString file_name_of_path(CStringView path) {
  // Only the backslash separates here, so "a/b.txt" comes back whole; a path ending in a backslash
  // gives an empty name.
  const size_t sep = path.find_last_of(u'\\');
  return CString(sep == CStringView::npos ? path : path.substr(sep + 1));
}

CString remove_extension(CStringView path) {
  const size_t dot = extension_dot(path);
  return CString(dot == CStringView::npos ? path : path.substr(0, dot));
}

CString file_extension(CStringView path) {
  const size_t dot = extension_dot(path);
  if (dot == CStringView::npos) return {};
  CString ext(path.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), ascii_lower);
  return ext;
}

void split_path(CStringView path, CString& folder, CString& name, CString& extension) {
  // The path is read again after this assignment, so it must not be a view into the extension
  // argument.
  extension = file_extension(path);
  CString stem = remove_extension(path);
  name = file_name_of_path(stem);
  // The name is the tail of the stem, so cutting its length leaves the folder with its final
  // backslash. "C:\Dir\Song.TXT" gives "C:\Dir\", "Song" and "txt".
  stem.resize(stem.size() - name.size());
  folder = std::move(stem);
}

bool file_exists(CStringView path) {
  if (path.empty()) return false;
  CString native(path);
  std::replace(native.begin(), native.end(), u'\\', u'/');
  const std::string utf8 = text::to_utf8(native);
  // An embedded null would end the C string early and test a different, shorter path.
  if (utf8.find('\0') != std::string::npos) return false;
  // Opening for reading means a file the process cannot read counts as absent. O_NONBLOCK keeps
  // the open from waiting for a writer when the path is a named pipe.
  const int fd = ::open(utf8.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  const bool ok = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  ::close(fd);
  return ok;
}

// ---- Name lookup ----

int32_t lookup_code(CStringView text, const lookup_entry* table, int32_t count,
                    int32_t default_code, CStringView message) {
  // Empty text is a quiet default, while an unknown name also shows the message. Matching is exact
  // and case-sensitive, and the first of duplicate names wins.
  if (text.empty()) return default_code;
  for (int32_t i = 0; table && i < count; ++i) {
    if (table[i].name && text == table[i].name) return table[i].code;
  }
  user_message::show(user_message::Type::error, message);
  return default_code;
}

// ---- Inverse gamma ----

const int32_t gamma_to_linear[256] = {
    0,     0,     0,     1,     2,     3,     4,     6,     8,     10,    13,    16,    20,
    23,    28,    32,    37,    42,    48,    54,    61,    67,    75,    82,    90,    99,
    108,   117,   127,   137,   148,   159,   170,   182,   195,   207,   221,   234,   249,
    263,   278,   294,   310,   326,   343,   361,   379,   397,   416,   435,   455,   475,
    496,   517,   539,   561,   584,   607,   630,   654,   679,   704,   730,   756,   783,
    810,   838,   866,   894,   924,   953,   984,   1014,  1046,  1077,  1110,  1142,  1176,
    1210,  1244,  1279,  1314,  1350,  1387,  1424,  1461,  1499,  1538,  1577,  1617,  1657,
    1698,  1739,  1781,  1824,  1866,  1910,  1954,  1999,  2044,  2089,  2136,  2182,  2230,
    2278,  2326,  2375,  2425,  2475,  2526,  2577,  2629,  2681,  2734,  2788,  2842,  2896,
    2951,  3007,  3064,  3121,  3178,  3236,  3295,  3354,  3414,  3474,  3535,  3597,  3659,
    3721,  3785,  3849,  3913,  3978,  4044,  4110,  4177,  4244,  4312,  4380,  4450,  4519,
    4590,  4660,  4732,  4804,  4877,  4950,  5024,  5098,  5173,  5249,  5325,  5402,  5480,
    5558,  5637,  5716,  5796,  5876,  5957,  6039,  6121,  6204,  6288,  6372,  6457,  6542,
    6628,  6715,  6802,  6890,  6978,  7067,  7157,  7247,  7338,  7429,  7522,  7614,  7708,
    7802,  7896,  7992,  8087,  8184,  8281,  8379,  8477,  8576,  8676,  8776,  8877,  8978,
    9080,  9183,  9287,  9391,  9495,  9601,  9707,  9813,  9920,  10028, 10137, 10246, 10355,
    10466, 10577, 10688, 10801, 10914, 11027, 11141, 11256, 11372, 11488, 11605, 11722, 11840,
    11959, 12078, 12198, 12319, 12440, 12562, 12685, 12808, 12932, 13057, 13182, 13308, 13434,
    13561, 13689, 13818, 13947, 14077, 14207, 14338, 14470, 14602, 14736, 14869, 15004, 15139,
    15274, 15411, 15548, 15686, 15824, 15963, 16103, 16243, 16384,
};
// Runs alongside gamma_to_linear, with values lying between neighbours there: entry 254 is 16173,
// halfway between 16103 and 16243. A change to one table therefore calls for the same change in
// the other.
const int32_t gamma_midpoints[256] = {
    0,     0,     0,     0,     1,     2,     3,     5,     7,     9,     11,    14,    18,
    21,    25,    30,    34,    39,    45,    51,    57,    64,    71,    78,    86,    94,
    103,   112,   122,   132,   142,   153,   164,   176,   188,   201,   214,   227,   241,
    256,   270,   286,   302,   318,   334,   352,   370,   388,   406,   425,   445,   465,
    485,   506,   528,   550,   572,   595,   618,   642,   666,   691,   717,   743,   769,
    796,   824,   852,   880,   909,   938,   968,   999,   1030,  1061,  1093,  1126,  1159,
    1193,  1227,  1261,  1296,  1332,  1368,  1405,  1442,  1480,  1518,  1557,  1597,  1637,
    1677,  1718,  1760,  1802,  1845,  1888,  1932,  1976,  2021,  2066,  2112,  2159,  2206,
    2254,  2302,  2350,  2400,  2450,  2500,  2551,  2603,  2655,  2707,  2761,  2815,  2869,
    2923,  2979,  3035,  3092,  3149,  3207,  3265,  3324,  3384,  3444,  3504,  3566,  3628,
    3690,  3753,  3817,  3881,  3945,  4011,  4077,  4143,  4210,  4278,  4346,  4415,  4484,
    4554,  4625,  4696,  4768,  4840,  4913,  4987,  5061,  5135,  5211,  5287,  5363,  5441,
    5519,  5597,  5676,  5756,  5836,  5916,  5998,  6080,  6162,  6246,  6330,  6414,  6499,
    6585,  6671,  6758,  6846,  6934,  7022,  7112,  7202,  7292,  7383,  7475,  7568,  7661,
    7755,  7849,  7944,  8039,  8135,  8232,  8330,  8428,  8526,  8626,  8726,  8826,  8927,
    9029,  9131,  9235,  9339,  9443,  9548,  9654,  9760,  9866,  9974,  10082, 10191, 10300,
    10410, 10521, 10632, 10744, 10857, 10970, 11084, 11198, 11314, 11430, 11546, 11663, 11781,
    11899, 12018, 12138, 12258, 12379, 12501, 12623, 12746, 12870, 12994, 13119, 13245, 13371,
    13497, 13625, 13753, 13882, 14012, 14142, 14272, 14404, 14536, 14669, 14802, 14936, 15071,
    15206, 15342, 15479, 15617, 15755, 15893, 16033, 16173, 16313,
};
