/*
 * Pins down the results of the conversion helpers, from character codes and byte order through
 * number text, narrow and wide text and paths to name lookup and gamma tables. Tables of inputs
 * and expected values carry the edge cases, so a change in rounding, clamping or cutting shows up
 * as one failing row. The number text tests run once per locale through a fixture that switches
 * the process-wide locale and puts it back. The buffer tests fill their memory with a guard value
 * first, so that a write past the given size is seen.
 */
#include "core/conversion.h"

#include "platform/user_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>
#include "tests/support/temp_folder.h"

namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// ---- Codes, bits and bytes ----

TEST(FourCC, ReadAndStringForms) {
  EXPECT_EQ(read_fourcc("noti"), 0x6E6F7469);
  EXPECT_EQ(read_fourcc("MThd"), 0x4D546864);
  // Zero bytes are part of the code and do not end it. The first character becomes the top byte,
  // so this value is negative as an int32_t.
  EXPECT_EQ(read_fourcc("\xFF\x00\x00\x01"), static_cast<int32_t>(0xFF000001u));

  // Short text is padded with spaces (0x20) and text after the fourth unit is ignored. The last
  // row shows that the units are added, not ORed: 0x0142 in second place adds 0x01420000 to
  // 0x61000000, which turns 61 into 62.
  const struct {
    CString text;
    uint32_t code;
  } cases[] = {
      {u"ab", 0x61622020},      {u"abcdef", 0x61626364}, {u"A", 0x41202020}, {u"", 0x20202020},
      {u"abcd", 0x61626364},    {u"\u0100", 0x00202020},  // the unit's high part falls off the top
      {u"a\u0142", 0x62422020},                           // a unit above 255 overlaps its neighbour
  };
  for (const auto& c : cases)
    EXPECT_EQ(static_cast<uint32_t>(string_to_fourcc(c.text)), c.code) << text::to_utf8(c.text);

  EXPECT_EQ(fourcc_to_string(0x6E6F7469), u"noti");
  EXPECT_EQ(fourcc_to_string(0x41420043), u"AB");  // a zero byte ends the text
  EXPECT_EQ(fourcc_to_string(0), u"");
}

TEST(Bits, SetFlagBitsAnswersWhetherUnchanged) {
  // The answer is true only if the word already had the wanted state in every masked bit. For 0101
  // with mask 0110 switched on, bit 2 is set already but bit 1 is not, so the word becomes 0111
  // and the answer is false.
  const struct {
    uint32_t word;
    uint32_t mask;
    bool on;
    uint32_t after;
    bool unchanged;
  } cases[] = {
      {0b0101, 0b0100, true, 0b0101, true},
      {0b0101, 0b0010, true, 0b0111, false},
      {0b0101, 0b0001, false, 0b0100, false},
      {0b0101, 0b1000, false, 0b0101, true},
      {0b0101, 0b0110, true, 0b0111, false},
      {0, 0x80000000u, true, 0x80000000u, false},
      {0xFFFFFFFFu, 0x80000001u, false, 0x7FFFFFFEu, false},
  };
  for (const auto& c : cases) {
    uint32_t w = c.word;
    EXPECT_EQ(set_flag_bits(w, c.mask, c.on), c.unchanged);
    EXPECT_EQ(w, c.after);
    // The same row runs again on a signed word, where a mask with the top bit set is a negative
    // number.
    int32_t s = static_cast<int32_t>(c.word);
    EXPECT_EQ(set_flag_bits(s, static_cast<int32_t>(c.mask), c.on), c.unchanged);
    EXPECT_EQ(static_cast<uint32_t>(s), c.after);
  }
}

TEST(Bytes, SwapsWorkInPlaceAndTouchNothingElse) {
  // The fifth byte lies outside the word and would show a swap that reaches too far.
  uint8_t word[5] = {0x12, 0x34, 0x56, 0x78, 0xAA};
  swap_be32(word);
  EXPECT_EQ(std::vector<uint8_t>(word, word + 5),
            (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12, 0xAA}));
  swap_be32(word);
  EXPECT_EQ(std::vector<uint8_t>(word, word + 5),
            (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78, 0xAA}));

  // A track chunk header {"MTrk", 8} in host order, then big-endian as the file wants it.
  for (auto swap : {&swap_be32_pair, &swap_be32_pair2}) {
    // The bytes are "MTrk" and 8 as a little-endian machine stores them. The assertion below
    // confirms that premise before the swap is judged.
    uint8_t rec[9] = {0x6B, 0x72, 0x54, 0x4D, 0x08, 0x00, 0x00, 0x00, 0xEE};
    int32_t code = 0;
    std::memcpy(&code, rec, 4);
    ASSERT_EQ(code, read_fourcc("MTrk"));
    swap(rec);
    EXPECT_EQ(std::vector<uint8_t>(rec, rec + 9),
              (std::vector<uint8_t>{0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x08, 0xEE}));
  }

  // Unaligned words, count respected, a negative count does nothing.
  uint8_t arr[14] = {0xEE, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0xEE};
  swap_bytes32_array(arr + 1, 3);
  EXPECT_EQ(std::vector<uint8_t>(arr, arr + 14),
            (std::vector<uint8_t>{0xEE, 4, 3, 2, 1, 8, 7, 6, 5, 12, 11, 10, 9, 0xEE}));
  swap_bytes32_array(arr + 1, -1);
  swap_bytes32_array(arr + 1, 0);
  // The first word is still in its swapped order. One more swap would have brought the 1 back to
  // this place.
  EXPECT_EQ(arr[1], 4);
}

TEST(Bits, IsDenormalIsTheExactBitTest) {
  // A denormal has exponent bits 23 to 30 all zero and a fraction that is not zero. The rows hold
  // the function to a narrower range: bit 19 alone counts, bit 20 alone does not.
  const struct {
    uint32_t bits;
    bool expected;
  } cases[] = {
      {0x00000000, false},  // +0
      {0x80000000, false},  // -0
      {0x00000001, true},   // smallest denormal
      {0x80000001, true},   // negative denormal
      {0x00080000, true},
      {0x000FFFFF, true},  // largest one the test catches
      {0x800FFFFF, true},
      {0x00100000, false},  // a denormal with fraction bit 20 set: outside the mask's reach
      {0x007FFFFF, false},  // largest denormal, likewise
      {0x00800000, false},  // smallest normal
      {0x3F800000, false},  // 1.0
      {0x7F800001, false},  // NaN
      {0x7F800000, false},  // infinity
  };
  // The float is made straight from its bit pattern, so no arithmetic or text parsing can alter a
  // denormal on the way in.
  for (const auto& c : cases)
    EXPECT_EQ(is_denormal(std::bit_cast<float>(c.bits)), c.expected) << std::hex << c.bits;
}

TEST(Time, MsToSamples) {
  // The result is ms * rate / 1000, so 1 ms at 44100 is 44.1 and comes out as 44. The product
  // needs more than 32 bits: 2147483 * 48000 is about 1.03e11, although the final 103079184 fits.
  // Results outside the int32_t range stop at its ends.
  const struct {
    int32_t ms, rate, samples;
  } cases[] = {
      {1500, 44100, 66150},   {1, 44100, 44},
      {0, 48000, 0},          {0, 0, 0},
      {999, 1000, 999},       {2147483, 48000, 103079184},
      {-1500, 44100, -66150}, {kMax, 192000, kMax},  // limited, not wrapped
      {kMin, 192000, kMin},   {1000, kMax, kMax},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ms_to_samples(c.ms, c.rate), c.samples) << c.ms << " ms at " << c.rate;
}

// ---- Number text, in the "C" locale and in one with a decimal comma ----

class NumberText : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // A null locale only asks for the current one. The returned text may be overwritten by the
    // next setlocale() call, so it is copied into saved_ before the switch.
    const char* had = std::setlocale(LC_ALL, nullptr);
    saved_ = had ? had : "C";
    if (!std::setlocale(LC_ALL, GetParam()))
      GTEST_SKIP() << "locale " << GetParam()
                   << " is not installed (scripts/deps.sh generates de_DE.UTF-8)";
  }
  // GoogleTest runs this after a skipped SetUp() too. The locale belongs to the whole process, so
  // one left switched would reach the tests that follow.
  void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }

 private:
  std::string saved_;
};

TEST_P(NumberText, LocaleIsInForce) {
  // Checks the premise of the second run: unless the comma is really in force, the other tests
  // would pass there without proving anything.
  if (std::string(GetParam()) != "C") {
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.1f", 1.5);
    EXPECT_STREQ(buf, "1,5");  // the C library itself would write a comma here
  }
}

TEST_P(NumberText, FloatToString) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // With -1 the size of the number picks the decimals: four for 0.05 and 0.09, two up to and
  // including 10, one up to and including 100, none above that. Exact zero is always "0.0". A
  // minus sign is dropped when the rounded digits are all zero, so -0.4 without decimals is "0"
  // while -0.7 is "-1".
  const struct {
    float x;
    int32_t decimals;
    const char16_t* expected;
  } cases[] = {
      {0.0f, -1, u"0.0"},      {0.05f, -1, u"0.0500"},   {5.0f, -1, u"5.00"},
      {10.0f, -1, u"10.00"},   {10.5f, -1, u"10.5"},     {50.0f, -1, u"50.0"},
      {250.0f, -1, u"250"},    {-0.04f, -1, u"-0.0400"}, {-0.00001f, -1, u"0.0000"},
      {0.1f, -1, u"0.10"},     {0.09f, -1, u"0.0900"},   {100.0f, -1, u"100.0"},
      {-100.25f, -1, u"-100"}, {-250.0f, -1, u"-250"},   {-0.0f, -1, u"0.0"},
      {nan, -1, u"nan"},       {1.23456f, 3, u"1.235"},  {2.0f, 0, u"2"},
      {-0.4f, 0, u"0"},        {-0.004f, 2, u"0.00"},    {-5.0f, 2, u"-5.00"},
      {-0.96f, 1, u"-1.0"},  // rounds to -1: keeps its sign
      {-0.7f, 0, u"-1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(float_to_string(c.x, c.decimals), CString(c.expected))
        << c.x << " with " << c.decimals;
}

TEST_P(NumberText, TextToNumber) {
  // Leading blanks are skipped, reading stops at the first character that does not fit, and text
  // without a number gives 0. These values must be the same in both locales, so "1,5" is 1 even
  // where the comma is the decimal sign.
  const struct {
    const char16_t* text;
    double value;
  } doubles[] = {
      {u"2.5", 2.5}, {u"  -3.25e2xyz", -325.0},
      {u"1,5", 1.0},  // a comma ends the number
      {u"", 0.0},    {u"abc", 0.0},
      {u".5", 0.5},  {u"7\u00B0", 7.0},
      {u"+4.", 4.0},
  };
  for (const auto& c : doubles) {
    EXPECT_DOUBLE_EQ(string_to_double(c.text), c.value) << text::to_utf8(c.text);
    EXPECT_FLOAT_EQ(string_to_float(c.text), static_cast<float>(c.value));
  }

  // Out-of-range text stops at the nearest limit in any of the bases used here: FFFFFFFF in base
  // 16 is 4294967295 and gives kMax, not -1. "12.7" ends at the point and gives 12.
  const struct {
    const char16_t* text;
    int base;
    int32_t value;
  } ints[] = {
      {u"42", 10, 42},
      {u"  -42abc", 10, -42},
      {u"12.7", 10, 12},
      {u"", 10, 0},
      {u"x1", 10, 0},
      {u"2147483647", 10, kMax},
      {u"2147483648", 10, kMax},  // clamped, not wrapped
      {u"-2147483648", 10, kMin},
      {u"-2147483649", 10, kMin},
      {u"99999999999999999999999", 10, kMax},
      {u"-99999999999999999999999", 10, kMin},
      {u"ff", 16, 255},
      {u"0x10", 16, 16},
      {u"777", 8, 511},
      {u"FFFFFFFF", 16, kMax},
  };
  for (const auto& c : ints)
    EXPECT_EQ(string_to_int(c.text, c.base), c.value) << text::to_utf8(c.text);

  // kMin has no positive counterpart in 32 bits, so a conversion that negates the number first
  // would overflow here.
  EXPECT_EQ(int_to_string(kMin), u"-2147483648");
  EXPECT_EQ(int_to_string(1234567), u"1234567");  // no grouping
}

TEST_P(NumberText, TextToValue) {
  // A bool is read as a whole number and is true when that is not 0. So "0.9" stops at the point
  // and is false, and the word "true" has no digits and is false as well.
  const struct {
    const char16_t* text;
    bool expected;
  } bools[] = {{u"1", true},    {u"-3", true},    {u"0", false},  {u"", false},
               {u"yes", false}, {u"true", false}, {u" 7x", true}, {u"0.9", false}};
  for (const auto& c : bools) {
    // Starting from the opposite value makes a call that leaves b alone fail.
    bool b = !c.expected;
    text_to_value(c.text, b);
    EXPECT_EQ(b, c.expected) << text::to_utf8(c.text);
  }

  int32_t i = 5;
  text_to_value(u"-17", i);
  EXPECT_EQ(i, -17);
  text_to_value(u"3000000000", i);
  EXPECT_EQ(i, kMax);
  float f = 0;
  text_to_value(u"0.25", f);
  // 0.25 and the -1.125 below are exact in binary, so a plain equality test is enough.
  EXPECT_EQ(f, 0.25f);
  double d = 0;
  text_to_value(u"-1.125", d);
  EXPECT_EQ(d, -1.125);
  CString s = u"old";
  text_to_value(u"new, text", s);
  EXPECT_EQ(s, u"new, text");
  const uint8_t bytes[] = {1, 2, 3};
  // Text does not change a blob: its three old bytes must survive the call.
  MpBlob blob(3, bytes);
  text_to_value(u"4,5", blob);
  EXPECT_TRUE(blob.equals(bytes, 3));
}

// GoogleTest allows only letters, digits and underscores in these names, so "de_DE.UTF-8" can't be
// used as it is.
INSTANTIATE_TEST_SUITE_P(Locales, NumberText, testing::Values("C", "de_DE.UTF-8"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "C" ? "C" : "DecimalComma";
                         });

// ---- Narrow and wide text ----

constexpr char kGuard = 0x55;

// One buffer size with what it must yield. The result counts the terminator when the whole text
// fits and is 0 when the text was cut.
struct NarrowCase {
  int32_t n;
  int32_t result;
  std::string contents;  // up to the terminator
};

TEST(NarrowText, ToNarrowAtTheBufferEdges) {
  // "a", "é" (2 bytes), "€" (3 bytes): 6 bytes of UTF-8.
  const CString text = u"a\u00E9\u20AC";
  const NarrowCase cases[] = {
      {16, 7, "a\xC3\xA9\xE2\x82\xAC"},
      {7, 7, "a\xC3\xA9\xE2\x82\xAC"},
      {6, 0, "a\xC3\xA9"},  // the euro sign would need the terminator's byte
      {5, 0, "a\xC3\xA9"},
      {4, 0, "a\xC3\xA9"},
      {3, 0, "a"},
      {2, 0, "a"},
      {1, 0, ""},
  };
  for (const auto& c : cases) {
    std::array<char, 24> buf;
    buf.fill(kGuard);
    EXPECT_EQ(to_narrow(text, buf.data(), c.n), c.result) << "n = " << c.n;
    EXPECT_EQ(std::string(buf.data()), c.contents) << "n = " << c.n;
    for (size_t k = c.n; k < buf.size(); ++k) ASSERT_EQ(buf[k], kGuard) << "wrote past n";
    // After a cut, the buffer is zero from the end of the kept text up to n, so no part of a split
    // character stays behind.
    if (c.result == 0) {
      for (size_t k = c.contents.size(); k < static_cast<size_t>(c.n); ++k) EXPECT_EQ(buf[k], '\0');
    }
  }

  // A code point outside the BMP (surrogate pair, 4 bytes of UTF-8).
  const CString keys = u"x\U0001F3B9";
  std::array<char, 8> buf;
  buf.fill(kGuard);
  // 1 + 4 + 1 bytes fit exactly. One byte less drops the whole character, never half of its
  // surrogate pair.
  EXPECT_EQ(to_narrow(keys, buf.data(), 6), 6);
  EXPECT_EQ(std::string(buf.data()), "x\xF0\x9F\x8E\xB9");
  buf.fill(kGuard);
  EXPECT_EQ(to_narrow(keys, buf.data(), 5), 0);
  EXPECT_EQ(std::string(buf.data()), "x");

  buf.fill(kGuard);
  // Empty text also returns 0, so 0 alone does not prove a cut. Here only the terminator is
  // written and the byte after it keeps its guard.
  EXPECT_EQ(to_narrow(u"", buf.data(), 4), 0);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(buf[1], kGuard);
  buf.fill(kGuard);
  // With n = 0 there is no room even for a terminator, so nothing is written.
  EXPECT_EQ(to_narrow(u"abc", buf.data(), 0), 0);
  EXPECT_EQ(buf[0], kGuard);
  EXPECT_EQ(to_narrow(u"abc", nullptr, 8), 0);
}

TEST(NarrowText, CodePage1252) {
  std::array<char, 8> buf;
  buf.fill(kGuard);
  // In code page 1252 the euro sign is 80 and the accented letter E9, while the third character
  // has no code and becomes a question mark. Four bytes hold all three and the terminator; three
  // bytes lose the last one.
  to_narrow_text(u"\u20AC\u00E9\u4E2D", buf.data(), 4);
  EXPECT_EQ(std::string(buf.data()), "\x80\xE9?");
  buf.fill(kGuard);
  to_narrow_text(u"\u20AC\u00E9\u4E2D", buf.data(), 3);
  EXPECT_EQ(std::string(buf.data()), "\x80\xE9");
  EXPECT_EQ(buf[3], kGuard);
  buf.fill(kGuard);
  to_narrow_text(u"", buf.data(), 2);
  EXPECT_EQ(buf[0], '\0');

  // The literal is split because a hex escape takes every hex digit that follows, and "A" would
  // become part of it.
  EXPECT_EQ(to_wide_text("\x80\xE9"
                         "A"),
            u"\u20AC\u00E9A");
  EXPECT_EQ(to_wide_string("a\xC3\xA9\xE2\x82\xAC"), u"a\u00E9\u20AC");
  // FF can't occur in UTF-8, and E2 82 is a euro sign without its last byte. Each gives one
  // U+FFFD, and the "b" between them is kept.
  EXPECT_EQ(to_wide_string("a\xFF"
                           "b\xE2\x82"),
            u"a\uFFFDb\uFFFD");
  EXPECT_EQ(to_narrow_string(u"Osc \u00E9\u20AC"), "Osc \xC3\xA9\xE2\x82\xAC");
}

TEST(WideText, ZerosAndBuffers) {
  // The length is given because a constructor that looks for the terminator would stop at the
  // inner zero. to_cstring() cuts the text there, to_std_wstring() keeps all five units.
  const CString with_zero(u"ab\0cd", 5);
  EXPECT_EQ(to_cstring(with_zero), u"ab");
  EXPECT_EQ(to_std_wstring(with_zero), with_zero);
  EXPECT_EQ(to_cstring(u"plain"), u"plain");

  // n counts 16-bit units with the terminator. "abc" and a surrogate pair take 5 units, so n = 6
  // holds them, while n = 5 leaves room for only half the pair and both halves are dropped.
  const struct {
    CString text;
    int32_t n;
    CString expected;
  } cases[] = {
      {u"0123456789", 10, u"012345678"},  // 10 characters into 10: 9 and the terminator
      {u"0123456789", 11, u"0123456789"},      {u"0123456789", 1, u""}, {u"", 3, u""},
      {u"abc\U0001F3B9", 5, u"abc"},  // the pair is not split
      {u"abc\U0001F3B9", 6, u"abc\U0001F3B9"},
  };
  for (const auto& c : cases) {
    std::array<char16_t, 16> buf;
    buf.fill(u'#');
    copy_to_wide_buffer(c.text, buf.data(), c.n);
    EXPECT_EQ(CString(buf.data()), c.expected) << c.n;
    for (size_t k = c.n; k < buf.size(); ++k) ASSERT_EQ(buf[k], u'#') << "wrote past n";
  }
  std::array<char16_t, 2> buf{u'#', u'#'};
  copy_to_wide_buffer(u"abc", buf.data(), 0);
  EXPECT_EQ(buf[0], u'#');
}

// ---- Paths ----

TEST(Paths, DocumentPathHelpers) {
  // Folder and name are joined by one backslash. A single backslash at the end of the folder and a
  // single one at the start of the name are absorbed; a second one in the name stays, as the last
  // row shows. An empty folder adds no separator.
  const struct {
    const char16_t* folder;
    const char16_t* name;
    const char16_t* joined;
  } joins[] = {
      {u"C:\\a", u"b.wav", u"C:\\a\\b.wav"},
      {u"C:\\a\\", u"\\b.wav", u"C:\\a\\b.wav"},
      {u"", u"b.wav", u"b.wav"},
      {u"", u"\\b.wav", u"b.wav"},
      {u"C:\\a", u"", u"C:\\a\\"},
      {u"C:\\a\\", u"\\\\b", u"C:\\a\\\\b"},
  };
  for (const auto& c : joins) EXPECT_EQ(combine_path(c.folder, c.name), c.joined);

  // The stem keeps the folder, the name does not, and the extension comes in lower case without
  // its dot. Only a backslash separates folders, so "a/b/c.Txt" is one file name. A forward slash
  // after the last dot still stops that dot from starting an extension, as in "a/b.c/d".
  const struct {
    const char16_t* path;
    const char16_t* file_name;
    const char16_t* stem;
    const char16_t* extension;
    const char16_t* folder;
    const char16_t* name;
  } paths[] = {
      {u"C:\\x.y\\Name.WAV", u"Name.WAV", u"C:\\x.y\\Name", u"wav", u"C:\\x.y\\", u"Name"},
      {u"C:\\x.y\\Name", u"Name", u"C:\\x.y\\Name", u"", u"C:\\x.y\\", u"Name"},
      {u"Name.tar.GZ", u"Name.tar.GZ", u"Name.tar", u"gz", u"", u"Name.tar"},
      {u".wav", u".wav", u".wav", u"", u"", u".wav"},  // a dot at position 0 does not count
      {u"a/b.c/d", u"a/b.c/d", u"a/b.c/d", u"", u"", u"a/b.c/d"},
      {u"a/b/c.Txt", u"a/b/c.Txt", u"a/b/c", u"txt", u"", u"a/b/c"},
      {u"C:\\dir\\", u"", u"C:\\dir\\", u"", u"C:\\dir\\", u""},
      {u"Name.", u"Name.", u"Name", u"", u"", u"Name"},
      {u"", u"", u"", u"", u"", u""},
  };
  for (const auto& c : paths) {
    const std::string p = text::to_utf8(c.path);
    EXPECT_EQ(file_name_of_path(c.path), c.file_name) << p;
    EXPECT_EQ(remove_extension(c.path), c.stem) << p;
    EXPECT_EQ(file_extension(c.path), c.extension) << p;
    // The outputs start as "?" so that a part which should be empty has to be written, not just
    // left alone.
    CString folder = u"?", name = u"?", ext = u"?";
    split_path(c.path, folder, name, ext);
    EXPECT_EQ(folder, c.folder) << p;
    EXPECT_EQ(name, c.name) << p;
    EXPECT_EQ(ext, c.extension) << p;
  }
}

TEST(Paths, FileExistsOnTheRealFileSystem) {
  namespace fs = std::filesystem;
  const tw_test::TempFolder folder("tw_conversion");
  const fs::path dir = folder.path();
  const fs::path file = dir / "sample file.wav";
  std::ofstream(file) << "RIFF";

  const auto wide = [](const fs::path& p) { return text::from_utf8(p.string()); };
  // The same path with backslashes must find the file, even where the file system itself uses
  // forward slashes.
  CString backslashed = wide(file);
  std::replace(backslashed.begin(), backslashed.end(), u'/', u'\\');

  EXPECT_TRUE(file_exists(wide(file)));
  EXPECT_TRUE(file_exists(backslashed));
  EXPECT_FALSE(file_exists(wide(dir / "missing.wav")));
  EXPECT_FALSE(file_exists(wide(dir)));  // a folder is not a file
  EXPECT_FALSE(file_exists(u""));
  // A C file call would stop at the zero and find the real file, so text with a zero inside has to
  // be refused.
  EXPECT_FALSE(file_exists(wide(file) + CString(1, u'\0') + u"x"));
  fs::remove_all(dir);
  EXPECT_FALSE(file_exists(wide(file)));
}

// ---- Name lookup ----

TEST(Lookup, LookupCodeReportsUnknownNames) {
  // The name "Program" is there twice with different codes, which shows that the search stops at
  // the first match.
  static const lookup_entry table[] = {
      {u"PatchCommands", 0}, {u"MidiChannelIn", 1}, {u"Program", 3}, {u"Program", 9}};
  const CString message = u"ERROR. module XML: parameter id 'Programm' unknown HOST CONTROL.";
  user_message::Capture capture;

  EXPECT_EQ(lookup_code(u"Program", table, 4, -1, message), 3);  // the first match
  EXPECT_EQ(lookup_code(u"MidiChannelIn", table, 4, -1, message), 1);
  EXPECT_EQ(lookup_code(u"", table, 4, -1, message), -1);
  EXPECT_TRUE(capture.messages().empty()) << "found names and empty text stay quiet";

  // With a count of 2 the search ends before the first "Program" at index 2.
  EXPECT_EQ(lookup_code(u"Program", table, 2, -1, message), -1);  // beyond count
  EXPECT_EQ(lookup_code(u"program", table, 4, -1, message), -1);  // case matters
  // With a count of 0 the null table is not read, and the caller's own default, here 7, comes
  // back.
  EXPECT_EQ(lookup_code(u"x", nullptr, 0, 7, message), 7);
  const auto shown = capture.messages();
  // The three failed lookups above report one message each. The empty name also got the default
  // but added no message.
  ASSERT_EQ(shown.size(), 3u);
  for (const auto& m : shown) {
    EXPECT_EQ(m.type, user_message::Type::error);
    EXPECT_EQ(m.text, message);
  }
}

// ---- Inverse gamma ----

TEST(Gamma, TablesFollowTheirDefinition) {
  // Code i stands for 16384 * (i / 255) ^ 2.2, rounded. Each midpoint is halfway between a code
  // and the one before it, rounded down: code 254 is 16243 and code 255 is 16384, so the last
  // midpoint is 16313.
  for (int i = 0; i < 256; ++i) {
    const auto g = static_cast<int32_t>(std::lround(16384.0 * std::pow(i / 255.0, 2.2)));
    ASSERT_EQ(gamma_to_linear[i], g) << i;
    ASSERT_EQ(gamma_midpoints[i], i == 0 ? 0 : (gamma_to_linear[i - 1] + g) / 2) << i;
  }
  EXPECT_EQ(gamma_to_linear[255], 16384);
}

TEST(Gamma, SortedTableIndexIsTheNearestCode) {
  for (int32_t v = 0; v <= 16384; ++v) {
    int best = 0;
    for (int i = 1; i < 256; ++i) {
      // The strict comparison keeps the lowest code on a tie. This matters at the dark end, where
      // codes 0, 1 and 2 all round to 0 and v = 0 must give code 0.
      if (std::abs(gamma_to_linear[i] - v) < std::abs(gamma_to_linear[best] - v)) best = i;
    }
    ASSERT_EQ(sorted_table_index(v), best) << "v = " << v;
  }
  // Values outside 0 to 16384 give the nearest end of the table.
  EXPECT_EQ(sorted_table_index(-5), 0);
  EXPECT_EQ(sorted_table_index(kMin), 0);
  EXPECT_EQ(sorted_table_index(16385), 255);
  EXPECT_EQ(sorted_table_index(kMax), 255);
}

}  // namespace
