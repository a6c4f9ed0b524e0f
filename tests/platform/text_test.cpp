/*
 * Checks conversions between UTF-16 strings and UTF-8 or code page 1252, cutting UTF-8 to a byte
 * limit, and number formatting and parsing. The cases stand alone, but one switches the
 * process-wide numeric locale and restores it at its end.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <clocale>

TEST(Text, Utf8RoundTripAndReplacement) {
  const std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB9";  // a é € 🎹
  const CString w = text::from_utf8(s);
  ASSERT_EQ(w.size(), 5u);  // the last one is a surrogate pair
  EXPECT_EQ(w[1], u'\u00E9');
  EXPECT_EQ(w[2], u'\u20AC');
  EXPECT_EQ(text::to_utf8(w), s);
  // Truncated and invalid sequences, overlong forms and lone surrogates.
  EXPECT_EQ(text::from_utf8("\xE2\x82"), CString(1, u'\uFFFD'));
  // An overlong '/': both bytes together give one replacement character.
  EXPECT_EQ(text::from_utf8("\xC0\xAF"), CString(1, u'\uFFFD'));
  EXPECT_EQ(text::from_utf8("\xFF"
                            "x"),
            CString(u"\uFFFDx"));
  EXPECT_EQ(text::to_utf8(CString(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Text, Cp1252BothWays) {
  // 0x81 has no assigned character in the code page and maps to U+0081.
  EXPECT_EQ(text::from_cp1252("\x80\x9F\xE9\x81"), CString(u"\u20AC\u0178\u00E9\u0081"));
  EXPECT_EQ(text::to_cp1252(u"\u20AC\u00E9\u4E2D"), std::string("\x80\xE9?"));
}

TEST(Text, Utf8PrefixCutsOnCodePointBoundary) {
  const std::string s = "ab\xE2\x82\xAC";
  EXPECT_EQ(text::utf8_prefix_length(s, 10), 5u);
  // Four bytes would split the euro sign, which fills offsets 2 to 4, so the cut falls back to 2.
  EXPECT_EQ(text::utf8_prefix_length(s, 4), 2u);
  EXPECT_EQ(text::utf8_prefix_length(s, 2), 2u);
}

TEST(Text, NumbersIgnoreProcessLocale) {
  const char* had = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the returned string.
  const std::string saved = had ? had : "C";
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
    GTEST_SKIP() << "no locale with a decimal comma is installed";
  EXPECT_EQ(text::format("%.2f", 1.5), "1.50");
  EXPECT_DOUBLE_EQ(text::parse_double("2.25xyz"), 2.25);
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(Text, ParseStopsAtFirstForeignCharacter) {
  size_t end = 0;
  EXPECT_EQ(text::parse_integer("  -42abc", 10, &end), -42);
  EXPECT_EQ(end, 5u);
  EXPECT_EQ(text::parse_integer("xyz", 10, &end), 0);
  // An end of 0 tells "no digits" from a parsed zero.
  EXPECT_EQ(end, 0u);
  EXPECT_DOUBLE_EQ(text::parse_double(text::ascii_for_parsing(u"3.5\u00B0")), 3.5);
}
