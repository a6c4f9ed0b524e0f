/*
 * Feeds formula texts to Evaluator and checks the code, result and assigned flag it hands back,
 * and for failures the token and position it keeps. The table cases build a new Evaluator for each
 * text, so no variable or error carries over; the assignment and slot tests keep one instance,
 * because variables last from one evaluate call to the next. Names with a leading underscore
 * depend on the current user settings as well, so those tests put a FormulaEnvironment snapshot in
 * force through ScopedUserSettingsForTest, which has to be alive while evaluate runs.
 */
#include "core/formula_evaluator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "core/user_settings.h"

namespace {

constexpr double kPi = 3.141592653589793;

TEST(Evaluator, ErrorsGiveTheirCodeTextAndZero) {
  ScopedUserSettingsForTest defaults(UserSettings{});
  // Without this scope the "_home" row would depend on whatever settings happen to be current in
  // the process.
  const struct {
    const char* text;
    int32_t code;
    const char* message;
  } cases[] = {
      {"#", 1, "Syntax error"},
      {"1 + * 2", 1, "Syntax error"},
      {"2 #", 1, "Syntax error"},  // the tokenizer reads one token ahead
      {"--2", 1, "Syntax error"},
      {"(", 1, "Syntax error"},
      {"1\n", 1, "Syntax error"},
      {"(1 + 2", 2, "Unbalanced parenthesis"},
      {"2 * (3", 2, "Unbalanced parenthesis"},
      {"1 / 0", 3, "Division by zero"},
      {"5 % (x - x)", 3, "Division by zero"},
      {"1 / -0", 3, "Division by zero"},
      {"y + 1", 4, "Unknown variable"},
      {"_home", 4, "Unknown variable"},  // the environment is off by default
      {"nosuch(1)", 6, "Unrecognised funtion"},
      {"hypot(1)", 7, "Wrong number of arguments to funtion"},
      {"max(1, 2, 3, 4)", 7, "Wrong number of arguments to funtion"},
      {"sin(1, 2)", 7, "Wrong number of arguments to funtion"},
      {"sin()", 8, "Missing an argument"},
      {"hypot(1, )", 8, "Missing an argument"},
      {"()", 8, "Missing an argument"},
      {"", 9, "Empty expression"},
      {"   \t ", 9, "Empty expression"},
  };
  for (const auto& c : cases) {
    Evaluator ev;
    // The row "5 % (x - x)" needs x to exist: its divisor is then 2 - 2 = 0, and the error is the
    // division, not an unknown variable.
    ev.setVariable("x", 2.0);
    // Both outputs start at values a failing call has to overwrite; one that left them alone would
    // show up as 1.0 and true.
    double result = 1.0;
    bool assigned = true;
    EXPECT_EQ(ev.evaluate(c.text, result, assigned), c.code) << c.text;
    EXPECT_EQ(result, 0.0) << c.text;
    EXPECT_FALSE(assigned) << c.text;
    EXPECT_EQ(ev.errorCode(), c.code) << c.text;
    EXPECT_STREQ(Evaluator::errorText(c.code), c.message);
  }
  // Code 0 and a code past the table's highest give an empty string, not a null pointer, which
  // EXPECT_STREQ would tell apart.
  EXPECT_STREQ(Evaluator::errorText(0), "");
  EXPECT_STREQ(Evaluator::errorText(10), "");
}

TEST(Evaluator, Values) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"5 * sin(x/PI)", 0.0},  // x = 0; upper case is lower-cased
      {"-2^2", 4.0},           // the sign belongs to the base
      {"2^-1", 0.5},
      {"2^3^2", 8.0},  // a second "^" ends the parse
      {"2 3", 2.0},    // tokens left over are ignored
      {"1)", 1.0},
      {"1 - 2 - 3", -4.0},  // left to right
      {"8 / 4 / 2", 1.0},
      {"2 + 3 * 4", 14.0},
      {"(2 + 3) * 4", 20.0},
      {"2 * -3", -6.0},
      {"-7 % 3", -1.0},  // the C library's fmod
      {"7.5 % 2", 1.5},
      {"1.2.3", 1.2},  // a number reads up to its second dot
      {".5 + 5.", 5.5},
      {".", 0.0},
      {"1e5", 1.0},  // 1, then the name e5, left over
      {"E", 2.718281828459045},
      {"2 * pi", 2 * kPi},
      {"  42  ", 42.0},
      {"sin(0", 0.0},  // a final ")" may be missing
      {"max(1, 2", 2.0},
      {"hypot(3, 4)", 5.0},
      {"min(2, 3) + max(2, 3)", 5.0},
      {"sgn(-0.5) + 10 * sgn(0)", 9.0},
      {"deg(pi)", 180.0},
      {"rad(180)", kPi},
      {"floor(-1.5) + ceil(1.2) + abs(-3)", 3.0},
      {"log10(1000) + exp(0) + log(e)", 5.0},
      {"sqrt(16) + cos(0) + tan(0) + asin(0) + acos(1) + atan(0)", 5.0},
      {"sinh(0) + cosh(0) + tanh(0)", 1.0},
      {"sin(((1)))", std::sin(1.0)},
      {"12345678901234567890123456789012345", 1234567890123456789012345678901.0},  // 31 digits
  };
  for (const auto& c : cases) {
    Evaluator ev;
    ev.setVariable("x", 0.0);
    double result = -1.0;
    // Starts as true so that a plain expression is seen to clear it.
    bool assigned = true;
    ASSERT_EQ(ev.evaluate(c.text, result, assigned), 0) << c.text;
    // Compares within a few units in the last place, since results such as rad(180) are rounded.
    // The 35-digit row still tells a number cut at 31 digits, about 1.23e30, from the full one,
    // about 1.23e34.
    EXPECT_DOUBLE_EQ(result, c.value) << c.text;
    EXPECT_FALSE(assigned) << c.text;
  }
}

TEST(Evaluator, LibraryResultsOutsideTheDomainComeBackAsTheyAre) {
  Evaluator ev;
  double r = 0.0;
  // A domain problem is not an evaluator error: the code stays 0, so a caller that needs a finite
  // number has to test the result itself.
  ASSERT_EQ(ev.evaluate("sqrt(-1)", r), 0);
  EXPECT_TRUE(std::isnan(r));
  ASSERT_EQ(ev.evaluate("log(0)", r), 0);
  EXPECT_EQ(r, -std::numeric_limits<double>::infinity());
  ASSERT_EQ(ev.evaluate("sgn(sqrt(-1))", r), 0);  // NaN is not >= 0
  EXPECT_EQ(r, -1.0);
}

TEST(Evaluator, AssignmentRemovalAndPersistence) {
  Evaluator ev;
  double r = 0.0;
  bool assigned = false;
  ASSERT_EQ(ev.evaluate("a = 3", r, assigned), 0);
  EXPECT_EQ(r, 3.0);
  EXPECT_TRUE(assigned);
  ASSERT_EQ(ev.evaluate("A + 1", r, assigned), 0);  // variables persist; names are lower case
  EXPECT_EQ(r, 4.0);
  EXPECT_FALSE(assigned);
  ASSERT_EQ(ev.evaluate("b = (a = 5) * 2", r, assigned), 0);
  EXPECT_EQ(r, 10.0);
  EXPECT_TRUE(assigned);
  // The nested assignment above left a at 5, so this is 1 + 5 = 6.
  ASSERT_EQ(ev.evaluate("(c = 1) + a", r, assigned), 0);  // not an assignment at the top
  EXPECT_EQ(r, 6.0);
  EXPECT_FALSE(assigned);

  ASSERT_EQ(ev.evaluate("a =", r, assigned), 0);  // nothing after "=": removes a
  EXPECT_EQ(r, 0.0);
  EXPECT_TRUE(assigned);
  EXPECT_EQ(ev.evaluate("a + 1", r, assigned), Evaluator::kUnknownVariable);
  EXPECT_EQ(ev.errorToken(), "a");
  // b holds the number computed when it was assigned, 5 * 2 = 10, not the formula, so removing a
  // leaves it alone.
  ASSERT_EQ(ev.evaluate("b", r), 0);
  EXPECT_EQ(r, 10.0);

  ASSERT_EQ(ev.evaluate("pi = 3", r), 0);  // variables come before the constants
  ASSERT_EQ(ev.evaluate("pi", r), 0);
  EXPECT_EQ(r, 3.0);
  ASSERT_EQ(ev.evaluate("sin = 2", r), 0);  // a name followed by "(" is still the function
  ASSERT_EQ(ev.evaluate("sin(0) + sin", r), 0);
  // sin(0) calls the function and gives 0, the bare sin reads the variable: 0 + 2.
  EXPECT_EQ(r, 2.0);
}

TEST(Evaluator, NamesMatchByTheirFirst15Characters) {
  Evaluator ev;
  double r = 0.0;
  ASSERT_EQ(ev.evaluate("abcdefghijklmnop = 2", r), 0);
  // Both spellings share the first 15 characters, a to o, with the name assigned above, so one
  // variable is read twice: 2 + 2.
  ASSERT_EQ(ev.evaluate("abcdefghijklmnoq + abcdefghijklmno", r), 0);
  EXPECT_EQ(r, 4.0);
  EXPECT_TRUE(ev.getVariable("abcdefghijklmnoXYZ", r));
  EXPECT_TRUE(ev.removeVariable("abcdefghijklmno"));
  EXPECT_FALSE(ev.removeVariable("abcdefghijklmno"));
}

TEST(Evaluator, The51stVariableExceedsTheSlots) {
  Evaluator ev;
  double r = 0.0;
  for (int i = 1; i <= 50; ++i) {
    const std::string number = std::to_string(i);
    const std::string text = "v" + number + " = " + number;
    ASSERT_EQ(ev.evaluate(text, r), 0) << text;
  }
  EXPECT_EQ(ev.evaluate("v51 = 51", r), Evaluator::kMaxVariablesExceeded);
  EXPECT_EQ(r, 0.0);
  // The refused assignment leaves nothing behind under its name.
  EXPECT_EQ(ev.evaluate("v51", r), Evaluator::kUnknownVariable);
  ASSERT_EQ(ev.evaluate("v7 = 70", r), 0);  // a variable that exists takes its own slot again
  ASSERT_EQ(ev.evaluate("v7 + v50", r), 0);
  EXPECT_EQ(r, 120.0);
  ASSERT_EQ(ev.evaluate("v3 =", r), 0);  // a freed slot takes the next one
  ASSERT_EQ(ev.evaluate("v51 = 51", r), 0);
  // v51 took the slot v3 gave up, so all 50 are in use again; setVariable reports the full table
  // by its return value.
  EXPECT_FALSE(ev.setVariable("v52", 52));
  ev.clearVariables();
  EXPECT_EQ(ev.evaluate("v7", r), Evaluator::kUnknownVariable);
}

TEST(Evaluator, ErrorDetailsNameTheTokenAndPosition) {
  // Positions count from 0 and can lie past the faulty token: in "1 + foo * 2" index 7 is the
  // blank after foo. In the last row the token is cut to 15 characters while the position, 20, is
  // that of the last of the 21 letters.
  const struct {
    const char* text;
    int32_t code;
    const char* token;
    int32_t position;
  } cases[] = {
      {"1 + foo * 2", 4, "foo", 7},  // the parse stands after "foo "
      {"1 + nosuch(2)", 6, "nosuch", 9},
      {"hypot(1) + 2", 7, "hypot", 10},  // the function, after the argument list
      {"3 * #", 1, "#", 4},
      {"1 / (2 - 2)", 3, "", 10},  // at the end of the text
      {"averyveryverylongname", 4, "averyveryverylo", 20},
  };
  for (const auto& c : cases) {
    Evaluator ev;
    double r = 0.0;
    ASSERT_EQ(ev.evaluate(c.text, r), c.code) << c.text;
    EXPECT_EQ(ev.errorToken(), c.token) << c.text;
    EXPECT_EQ(ev.errorPosition(), c.position) << c.text;
  }
}

TEST(Evaluator, TextsLongerThan299CharactersAreASyntaxError) {
  Evaluator ev;
  double r = 1.0;
  // One "1" and 149 times "+1" make 299 characters and a sum of 150.
  std::string text = "1";
  while (text.size() < 299) text += "+1";
  ASSERT_EQ(text.size(), 299u);
  ASSERT_EQ(ev.evaluate(text, r), 0);
  EXPECT_EQ(r, 150.0);
  // Even a trailing blank counts towards the limit, although blanks mean nothing to the parse.
  text += " ";
  EXPECT_EQ(ev.evaluate(text, r), Evaluator::kSyntaxError);
  EXPECT_EQ(r, 0.0);
  EXPECT_EQ(ev.evaluate(std::string(100000, '('), r), Evaluator::kSyntaxError);

  // Nesting as deep as the longest text allows.
  EXPECT_EQ(ev.evaluate(std::string(149, '(') + "2" + std::string(149, ')'), r), 0);
  // 149 + 1 + 149 = 299 characters, just within the limit.
  EXPECT_EQ(r, 2.0);
  // This text is not too long; it fails as the single "(" does, for want of an operand.
  EXPECT_EQ(ev.evaluate(std::string(299, '('), r), Evaluator::kSyntaxError);
}

TEST(Evaluator, CharactersOutsideTheTokenRulesAreSyntaxErrors) {
  // The explicit length 4 keeps the embedded zero byte in the second text. Built without it, the
  // string would end after "1" and evaluate without error.
  for (const std::string& text :
       {std::string("1 + \xC3\xA9"), std::string("1\0+2", 4), std::string("{1}")}) {
    Evaluator ev;
    double r = 0.0;
    EXPECT_EQ(ev.evaluate(text, r), Evaluator::kSyntaxError) << text;
  }
}

TEST(Evaluator, UnderscoreNamesReadTheEnvironmentOnlyWhenEnabled) {
  setenv("TW_EVAL_LEVEL", "2.5", 1);
  UserSettings on;
  on.formula_environment = true;
  on.environment = FormulaEnvironment::fromProcess();
  // With the variable gone from the process, the value read below can only come from the snapshot.
  unsetenv("TW_EVAL_LEVEL");
  setenv("TW_EVAL_LATER", "7", 1);  // after the snapshot: never seen

  Evaluator ev;
  double r = 0.0;
  {
    ScopedUserSettingsForTest scope(on);
    ASSERT_EQ(ev.evaluate("_TW_EVAL_LEVEL * 2", r), 0);
    EXPECT_EQ(r, 5.0);
    EXPECT_EQ(ev.evaluate("_tw_eval_later", r), Evaluator::kUnknownVariable);
    EXPECT_EQ(ev.evaluate("_", r), Evaluator::kUnknownVariable);
  }
  // Leaves the process environment as the other tests expect it.
  unsetenv("TW_EVAL_LATER");

  UserSettings off = on;  // a snapshot without the switch reads nothing
  off.formula_environment = false;
  ScopedUserSettingsForTest scope(off);
  // The same evaluator read this name as 2.5 under the other settings; the name is looked up anew
  // and was not kept as a variable.
  EXPECT_EQ(ev.evaluate("_tw_eval_level", r), Evaluator::kUnknownVariable);
}

TEST(FormulaEnvironment, NamesAreLowerCasedAndValuesReadAsNumbers) {
  const FormulaEnvironment env = FormulaEnvironment::fromEntries({
      "LEVEL=3.5",
      "level=9",               // the first of names equal once lower-cased
      "TEXT=abc",              // not a number: 0
      "HEXA= 0x10",            // as atof reads it
      "A_VERY_LONG_NAME_X=1",  // too long to spell after "_" in 15 characters
      "HAS-DASH=1",
      "=5",
      "NOEQUALS",
  });
  // Of the eight entries only level, text and hexa remain.
  EXPECT_EQ(env.size(), 3u);
  double v = -1.0;
  EXPECT_TRUE(env.lookup("level", v));
  EXPECT_EQ(v, 3.5);
  EXPECT_TRUE(env.lookup("text", v));
  EXPECT_EQ(v, 0.0);
  EXPECT_TRUE(env.lookup("hexa", v));
  EXPECT_EQ(v, 16.0);
  // lookup does not fold case itself: callers have to pass the name in lower case.
  EXPECT_FALSE(env.lookup("LEVEL", v));
  // These are the first 14 characters of the long name, all that fits after "_". The entry was
  // left out, not stored under a cut name.
  EXPECT_FALSE(env.lookup("a_very_long_na", v));
  EXPECT_FALSE(env.lookup("", v));
}

}  // namespace
