#pragma once
// Free helpers shared by every subsystem: four-character codes, bits and bytes, time, number
// text, narrow and wide text, document paths, typed values from text, name lookup and the
// inverse gamma search of skin blending.
//
// All are stateless, take no locks and may be called from any thread; lookup_code reports an
// unknown name through the user-message sink. Number text ignores the process locale.
// "Narrow" text is UTF-8 unless a function says code page 1252.

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/blob.h"
#include "core/enum_list.h"
#include "platform/text.h"

// ---- Codes, bits and bytes ----

// Four narrow characters, the first in the most significant byte ("noti" -> 0x6E6F7469).
int32_t read_fourcc(const char* four);
// The first four UTF-16 units of the text padded with blanks, each shifted in by 8 bits in
// 32-bit arithmetic (units above 255 overlap their neighbours): "ab" -> 0x61622020.
int32_t string_to_fourcc(CStringView text);
// The four bytes of the code, most significant first, widened from UTF-8; a zero byte ends it.
CString fourcc_to_string(int32_t code);

// Sets (on) or clears the mask bits; true when the word was already in that state.
template <std::integral T>
bool set_flag_bits(T& word, std::type_identity_t<T> mask, bool on) {
  const T before = word;
  word = on ? static_cast<T>(word | mask) : static_cast<T>(word & ~mask);
  return word == before;
}

// Reverses the byte order of each of `count` 32-bit words in place (no alignment needed).
void swap_bytes32_array(void* words, int32_t count);
// Reverses the four bytes of one 32-bit word in place.
void swap_be32(void* word);
// The same for the first two 32-bit words of a record (bytes 0-3, then 4-7); nothing beyond
// byte 7 is touched. Used on chunk headers {code, length} of big-endian files.
void swap_be32_pair(void* record);
inline void swap_be32_pair2(void* record) { swap_be32_pair(record); }

// Not zero, the bits under 0x7FF00000 all zero and the bits under 0x000FFFFF not all zero: the
// exact bit test the denormal modules and the interpolation table rely on (it misses single
// precision denormals whose three top fraction bits are not all zero, as intended).
bool is_denormal(float x);

// rate * (ms / 1000) + rate * (ms % 1000) / 1000, divisions truncating toward zero; computed in
// 64 bits and limited to the int32 range.
int32_t ms_to_samples(int32_t ms, int32_t sample_rate);

// ---- Text to number (C library conversions in the "C" locale) ----

// Leading white space, sign, digits, point, exponent; stops at the first other character; no
// number gives 0.
double string_to_double(CStringView text);
float string_to_float(CStringView text);
// Integer in the given base (as strtol reads it), limited to the int32 range; no digits give 0.
int32_t string_to_int(CStringView text, int base = 10);

// ---- Number to text ----

CString int_to_string(int32_t n);  // "%d"
// "%.*f" with `decimals`; a negative count picks it from |x|: 1 for 0, 4 below 0.1, 2 up to 10,
// 1 up to 100, 0 above (2 for NaN). A minus sign in front of a value that prints as zero
// ("-0.0000") is dropped.
CString float_to_string(float x, int32_t decimals);
// The same text as float_to_string for up to kMostFloatDecimals decimals (more are taken as
// that many), narrow, terminated, into out[0..size): its length, or -1 (nothing written) when it
// does not fit. Never allocates or locks: for any thread.
inline constexpr int32_t kMostFloatDecimals = 149;  // every float's exact decimal expansion
int32_t float_text(float x, int32_t decimals, char* out, int32_t size);
// "%d" into out[0..size), terminated: its length, or -1 when it does not fit. Any thread.
int32_t int_text(int32_t n, char* out, int32_t size);

// ---- Typed values from text ----

void text_to_value(CStringView text, int32_t& value);  // string_to_int base 10
void text_to_value(CStringView text, bool& value);     // string_to_int != 0 ("true" is false)
void text_to_value(CStringView text, float& value);
void text_to_value(CStringView text, double& value);
void text_to_value(CStringView text, CString& value);  // a copy
void text_to_value(CStringView text, MpBlob& value);   // unchanged: blobs have no text form

// ---- Narrow and wide text ----

// Wide text into a caller buffer of n bytes as UTF-8, always terminated, never past n, cut on a
// code point boundary. Answers the bytes written including the terminator when the whole text
// fits; 0 when the text is empty or had to be cut (the buffer then holds the longest prefix that
// fits in n - 1 bytes). n <= 0 writes nothing.
int32_t to_narrow(CStringView text, char* buffer, int32_t n);
// The same in code page 1252 (one byte per character), without a result.
void to_narrow_text(CStringView text, char* buffer, int32_t n);
// Code page 1252 to wide, one character per byte.
CString to_wide_text(std::string_view narrow);
// UTF-8 to wide; invalid sequences become U+FFFD.
CString to_wide_string(std::string_view narrow);
// Wide to UTF-8, the whole text.
std::string to_narrow_string(CStringView text);
// The whole text (the standard wide string and the class-library string are one type here).
CString to_std_wstring(CStringView text);
// The characters up to the first zero character.
CString to_cstring(CStringView text);
// The text and a terminator into a buffer of n units; when they do not fit, the first n - 1
// units (one fewer when that would split a surrogate pair) and a terminator. n <= 0 writes
// nothing.
void copy_to_wide_buffer(CStringView text, char16_t* buffer, int32_t n);

// ---- Document paths (separator "\"; "/" also ends an extension search) ----

// Joined with exactly one "\" between a non-empty folder and the name.
CString combine_path(CStringView folder, CStringView name);
// The part after the last "\" (the whole path when there is none).
CString file_name_of_path(CStringView path);
// Up to the last "." after the last "/" or "\" (a "." at position 0 does not count).
CString remove_extension(CStringView path);
// Lower-cased (ASCII) text after that "."; empty when there is none.
CString file_extension(CStringView path);
// extension = file_extension(path); name = file_name_of_path(remove_extension(path)); folder =
// the rest of remove_extension(path) before the name (it keeps its final "\").
void split_path(CStringView path, CString& folder, CString& name, CString& extension);
// True when the path names a file that can be opened for reading ("\" is read as "/"); false
// for an empty path and for folders.
bool file_exists(CStringView path);

// ---- Name lookup ----

struct lookup_entry {
  const char16_t* name;
  int32_t code;
};
// Empty text: the default at once. Otherwise the code of the first entry whose name equals the
// text; when none does, `message` is shown as an error message to the user and the default is
// returned.
int32_t lookup_code(CStringView text, const lookup_entry* table, int32_t count,
                    int32_t default_code, CStringView message);

// ---- Inverse gamma ----

// Skin gamma tables: gamma_to_linear[i] = round(16384 * (i / 255)^2.2); gamma_midpoints[0] = 0,
// gamma_midpoints[i] = (gamma_to_linear[i - 1] + gamma_to_linear[i]) / 2.
extern const int32_t gamma_to_linear[256];
extern const int32_t gamma_midpoints[256];

// The 8-bit code whose linear value is nearest to v (a tie goes to the lower code): the largest
// i in 1..255 with gamma_midpoints[i] < v, else 0. Eight comparisons, no allocation.
inline int32_t sorted_table_index(int32_t v) {
  int32_t i = v > gamma_midpoints[128] ? 128 : 0;
  for (int32_t step = 64; step > 0; step >>= 1) {
    if (v > gamma_midpoints[i + step]) i += step;
  }
  return i;
}
