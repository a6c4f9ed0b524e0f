/*
 * Checks the two ways a wave shape is described: as a text of points and as a formula. Parsing
 * turns pairs of volts into screen-like coordinates, with malformed or extreme text giving bounded
 * numbers or leaving points untouched. Formulas are evaluated at one voltage or over the whole
 * table, and the table is compared with single evaluations so that the two paths cannot drift
 * apart.
 */
#include "core/wave_shape.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

namespace {

using Points = std::array<WaveShapePoint, kWaveShapePoints>;

// Eleven pairs, one for each point, running from -5 to 5 volts with y equal to x.
constexpr char16_t kIdentity[] =
    u"(-5.0,-5.0)(-4.0,-4.0)(-3.0,-3.0)(-2.0,-2.0)(-1.0,-1.0)(0.0,0.0)(1.0,1.0)(2.0,2.0)(3.0,3.0)"
    u"(4.0,4.0)(5.0,5.0)";

// For x, -1 would need -5.1 volts, which the filling cases do not use, so a point still holding it
// was not written.
Points marked() {
  Points p;
  p.fill(WaveShapePoint{-1.0f, -1.0f});
  return p;
}

TEST(WaveShapePoints, IdentityTextGivesTheDiagonal) {
  Points p = marked();
  wave_shape_parse_points(p, kIdentity);
  for (int k = 0; k < kWaveShapePoints; ++k) {
    // Volts become coordinates as x = (volts + 5) * 10 and y = (5 - volts) * 10, so y is turned
    // upside down. For k = 3 the pair (-2,-2) gives x 30 and y 70.
    EXPECT_FLOAT_EQ(p[k].x, 10.0f * k) << k;
    EXPECT_FLOAT_EQ(p[k].y, 100.0f - 10.0f * k) << k;
  }
}

TEST(WaveShapePoints, GroupsFillPointsInOrderAndStopAtTheEleventh) {
  const struct {
    std::u16string text;
    int filled;  // points written; the others keep their mark
    WaveShapePoint first;
  } cases[] = {
      {u"", 0, {}},
      {u"no parentheses at all", 0, {}},
      {u"(1.0,2.0", 0, {}},    // no ")": nothing
      {u")(1.0,2.0)", 0, {}},  // ")" first: stops
      {u"(1.0,2.0)", 1, {60, 30}},
      {u"( 1.5 , -2 )(3,4)", 2, {65, 70}},
      {u"(1)(2,3)", 2, {60, 50}},         // x reads "1)(2", y the empty text (","  after ")")
      {u"1,2)", 1, {60, 30}},             // no "(": x from the start
      {u"(7;8)", 1, {50, 50}},            // no ",": x empty, y "(7;8" from the start
      {u"(a,b)(\u00e9,1)", 2, {50, 50}},  // no number reads as 0
      {std::u16string(kIdentity) + u"(9,9)(9,9)", 11, {0, 100}},
  };
  for (const auto& c : cases) {
    Points p = marked();
    wave_shape_parse_points(p, c.text);
    for (int k = 0; k < kWaveShapePoints; ++k) {
      // Filled points are skipped here and only the first of them is compared below; this loop
      // proves that parsing did not run past the expected count.
      if (k < c.filled) continue;
      EXPECT_EQ(p[k].x, -1.0f) << k;
    }
    if (c.filled > 0) {
      EXPECT_FLOAT_EQ(p[0].x, c.first.x);
      EXPECT_FLOAT_EQ(p[0].y, c.first.y);
    }
  }
  Points p = marked();
  wave_shape_parse_points(p, std::u16string(kIdentity) + u"(9,9)");
  // The eleventh pair (5,5) gives 100; had (9,9) overwritten it, x would be 140.
  EXPECT_FLOAT_EQ(p[10].x, 100.0f);  // the twelfth group is ignored
}

TEST(WaveShapePoints, HostileNumbersGiveFiniteBoundedPoints) {
  // A 1 with 400 zeros is beyond the range of a double, so this covers overflow from plain digits
  // as well as from an exponent.
  const std::u16string huge = u"1" + std::u16string(400, u'0');
  const struct {
    std::u16string text;
    float volts_x;
    float volts_y;
  } cases[] = {
      {u"(nan,NAN(123))", 0.0f, 0.0f},
      {u"(inf,-Infinity)", 1e6f, -1e6f},
      {u"(1e999,-1e999)", 1e6f, -1e6f},
      {u"(1e-999,-0.0001e-400)", 0.0f, 0.0f},
      {u"(" + huge + u"," + u"-" + huge + u")", 1e6f, -1e6f},
      {u"(0x10,0x1p-2)", 16.0f, 0.25f},
      {u"(0x,-0xz)", 0.0f, 0.0f},
      {u"(+-2,--3)", 0.0f, 0.0f},
      {u"(\t\n 2.5e0xyz,\u2212"
       u"3)",
       2.5f, 0.0f},  // a minus sign outside ASCII is no number
      {u"(" + std::u16string(200, u' ') + u"4,5)", 4.0f, 5.0f},
  };
  for (const auto& c : cases) {
    Points p{};
    wave_shape_parse_points(p, c.text);
    // The limit of 1e6 applies to volts, before scaling. Hexadecimal text is read too: 0x10 is 16
    // volts and gives x 210, and 0x1p-2 is 0.25 volts and gives y 47.5.
    EXPECT_FLOAT_EQ(p[0].x, (c.volts_x + 5.0f) * 10.0f);
    EXPECT_FLOAT_EQ(p[0].y, (5.0f - c.volts_y) * 10.0f);
    EXPECT_TRUE(std::isfinite(p[0].x) && std::isfinite(p[0].y));
  }
}

TEST(WaveShapeFormula, ValuesAndFailuresAtOnePoint) {
  EXPECT_EQ(wave_shape_eval_formula(u"5 * sin(x/PI)", 0.0), 0.0f);
  EXPECT_FLOAT_EQ(wave_shape_eval_formula(u"5 * sin(x/PI)", 2.5), 5 * std::sin(2.5 / M_PI));
  // The variable name ignores case.
  EXPECT_FLOAT_EQ(wave_shape_eval_formula(u"X * 2", 1.25), 2.5f);
  EXPECT_EQ(wave_shape_eval_formula(u"y", 1.0), 0.0f);           // an error gives 0
  EXPECT_EQ(wave_shape_eval_formula(u"sqrt(-1)", 1.0), 0.0f);    // so does NaN
  EXPECT_EQ(wave_shape_eval_formula(u"x + \u00e9", 1.0), 0.0f);  // no character outside ASCII
  EXPECT_EQ(wave_shape_eval_formula(u"log(0)", 1.0), -std::numeric_limits<float>::infinity());
  // 10^300 fits a double and becomes infinite on conversion to float. Infinities are passed on,
  // unlike NaN.
  EXPECT_EQ(wave_shape_eval_formula(u"10^300", 1.0), std::numeric_limits<float>::infinity());

  // Starts at one character and grows by two, so 99 additions end exactly on the limit of 199
  // without changing the value.
  std::u16string text = u"x";
  while (text.size() < 199) text += u"+0";
  ASSERT_EQ(text.size(), 199u);
  EXPECT_EQ(wave_shape_eval_formula(text, 3.0), 3.0f);
  EXPECT_EQ(wave_shape_eval_formula(text + u" ", 3.0), 0.0f);  // longer than 199 characters
}

TEST(WaveShapeFormula, TableCoversMinusFiveToFiveVolts) {
  std::array<float, kWaveShapeTableSize> t{};
  wave_shape_formula_table(u"x", t);
  // Entry i stands for (i / 512 - 0.5) * 10 volts and the result is scaled by 0.1, so the formula
  // "x" gives i / 512 - 0.5.
  for (int i = 0; i < kWaveShapeTableSize; ++i) EXPECT_NEAR(t[i], i / 512.0 - 0.5, 1e-7) << i;
  EXPECT_EQ(t[0], -0.5f);
  EXPECT_EQ(t[256], 0.0f);
  EXPECT_EQ(t[512], 0.5f);

  // A point whose formula fails gives 0; the others are unaffected.
  wave_shape_formula_table(u"1 / x", t);
  EXPECT_EQ(t[256], 0.0f);
  // At -5 volts 1 / x is -0.2, and the table's scale of 0.1 makes it -0.02.
  EXPECT_FLOAT_EQ(t[0], -0.02f);
  EXPECT_FLOAT_EQ(t[512], 0.02f);

  // Each point is the formula evaluated afresh, as wave_shape_eval_formula does.
  for (const char16_t* formula :
       {u"5 * sin(x/PI)", u"(a = x * 2) + a", u"max(x, 0) ^ 2 % 3", u"sqrt(x)", u"a"}) {
    // The formulas that use "a" show that a variable assigned at one point must not be visible at
    // the next, and sqrt(x) covers the failing negative half.
    wave_shape_formula_table(formula, t);
    for (int i = 0; i < kWaveShapeTableSize; ++i) {
      // 0.001953125 is 1 / 512. The voltage is rounded to float before evaluation, and the exact
      // comparison below depends on that rounding.
      const float v = static_cast<float>((i * 0.001953125 - 0.5) * 10.0);
      EXPECT_EQ(t[i], static_cast<float>(wave_shape_eval_formula(formula, v) * 0.1))
          << i << " " << std::u16string(formula).size();
    }
  }

  // Filled with ones first, so the zeros must have been written and are not left over.
  t.fill(1.0f);
  wave_shape_formula_table(std::u16string(200, u'1'), t);  // too long: 0 everywhere
  for (float v : t) EXPECT_EQ(v, 0.0f);
}

}  // namespace
