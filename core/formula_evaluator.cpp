#include "core/formula_evaluator.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/user_settings.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kE = 2.718281828459045;

// Character classes of the tokenizer, on lower-cased text.
enum : uint8_t { kBlank = 1, kDelimiter = 2, kNumberChar = 4, kNameStart = 8, kNameChar = 16 };

constexpr std::array<uint8_t, 256> kClass = [] {
  std::array<uint8_t, 256> t{};
  t[' '] = t['\t'] = kBlank;
  for (char c : std::string_view("%()*+,-/=^")) t[static_cast<uint8_t>(c)] = kDelimiter;
  for (int c = '0'; c <= '9'; ++c) t[c] = kNumberChar | kNameChar;
  t['.'] = kNumberChar;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = kNameStart | kNameChar;
  t['_'] = kNameStart | kNameChar;
  return t;
}();

inline uint8_t char_class(const char* p) { return kClass[static_cast<uint8_t>(*p)]; }

inline const char* skip_blanks(const char* p) {
  while (char_class(p) & kBlank) ++p;
  return p;
}

// The working copy's form of a text byte: lower case; a zero byte (which would end the copy)
// becomes 0x01, a character outside the token rules like any other.
constexpr std::array<char, 256> kLower = [] {
  std::array<char, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  t[0] = '\x01';
  return t;
}();

uint64_t word(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

enum class Fn : uint8_t {
  kSin,
  kCos,
  kTan,
  kAsin,
  kAcos,
  kAtan,
  kSinh,
  kCosh,
  kTanh,
  kExp,
  kLog,
  kLog10,
  kSqrt,
  kFloor,
  kCeil,
  kAbs,
  kHypot,
  kDeg,
  kRad,
  kSgn,
  kMin,
  kMax,
};

struct Function {
  char name[8];  // zero-padded
  Fn fn;
  int32_t arguments;
};

constexpr Function kFunctions[] = {
    {"sin", Fn::kSin, 1},   {"cos", Fn::kCos, 1},     {"tan", Fn::kTan, 1},
    {"asin", Fn::kAsin, 1}, {"acos", Fn::kAcos, 1},   {"atan", Fn::kAtan, 1},
    {"sinh", Fn::kSinh, 1}, {"cosh", Fn::kCosh, 1},   {"tanh", Fn::kTanh, 1},
    {"exp", Fn::kExp, 1},   {"log", Fn::kLog, 1},     {"log10", Fn::kLog10, 1},
    {"sqrt", Fn::kSqrt, 1}, {"floor", Fn::kFloor, 1}, {"ceil", Fn::kCeil, 1},
    {"abs", Fn::kAbs, 1},   {"hypot", Fn::kHypot, 2}, {"deg", Fn::kDeg, 1},
    {"rad", Fn::kRad, 1},   {"sgn", Fn::kSgn, 1},     {"min", Fn::kMin, 2},
    {"max", Fn::kMax, 2},
};

double apply(Fn fn, const double* a) {
  const double x = a[0];
  switch (fn) {
    case Fn::kSin: return std::sin(x);
    case Fn::kCos: return std::cos(x);
    case Fn::kTan: return std::tan(x);
    case Fn::kAsin: return std::asin(x);
    case Fn::kAcos: return std::acos(x);
    case Fn::kAtan: return std::atan(x);
    case Fn::kSinh: return std::sinh(x);
    case Fn::kCosh: return std::cosh(x);
    case Fn::kTanh: return std::tanh(x);
    case Fn::kExp: return std::exp(x);
    case Fn::kLog: return std::log(x);
    case Fn::kLog10: return std::log10(x);
    case Fn::kSqrt: return std::sqrt(x);
    case Fn::kFloor: return std::floor(x);
    case Fn::kCeil: return std::ceil(x);
    case Fn::kAbs: return std::fabs(x);
    case Fn::kHypot: return std::hypot(x, a[1]);
    case Fn::kDeg: return x * 180.0 / kPi;
    case Fn::kRad: return x * kPi / 180.0;
    case Fn::kSgn: return x >= 0.0 ? 1.0 : -1.0;
    case Fn::kMin: return x < a[1] ? x : a[1];
    case Fn::kMax: return x > a[1] ? x : a[1];
  }
  return 0.0;
}

// A number token (digits and dots) as the C library's atof reads it: up to a second dot; "."
// alone is 0.
double number_value(const char* p, int32_t length) {
  double v = 0.0;
  const auto r = std::from_chars(p, p + length, v, std::chars_format::fixed);
  return r.ec == std::errc() ? v : 0.0;
}

}  // namespace

const char* Evaluator::errorText(int32_t code) {
  static constexpr const char* kTexts[] = {
      "",
      "Syntax error",
      "Unbalanced parenthesis",
      "Division by zero",
      "Unknown variable",
      "Maximum variables exceeded",
      "Unrecognised funtion",
      "Wrong number of arguments to funtion",
      "Missing an argument",
      "Empty expression",
  };
  return code >= 0 && code <= kEmptyExpression ? kTexts[code] : "";
}

// ---- Variables ----

bool Evaluator::find(const Name& name, double& value) const {
  const uint64_t lo = word(name.bytes), hi = word(name.bytes + 8);
  for (int32_t i = 0; i < slotsEnd_; ++i) {
    const Slot& s = slots_[i];
    if (word(s.name.bytes) == lo && word(s.name.bytes + 8) == hi) {
      value = s.value;
      return true;
    }
  }
  return false;
}

bool Evaluator::remove(const Name& name) {
  const uint64_t lo = word(name.bytes), hi = word(name.bytes + 8);
  for (int32_t i = 0; i < slotsEnd_; ++i) {
    Slot& s = slots_[i];
    if (word(s.name.bytes) == lo && word(s.name.bytes + 8) == hi) {
      s.name = Name{};
      while (slotsEnd_ > 0 && slots_[slotsEnd_ - 1].name.bytes[0] == 0) --slotsEnd_;
      return true;
    }
  }
  return false;
}

bool Evaluator::store(const Name& name, double value) {
  remove(name);
  for (int32_t i = 0; i < kMaxVariables; ++i) {
    Slot& s = slots_[i];
    if (s.name.bytes[0] == 0) {
      s.name = name;
      s.value = value;
      if (i >= slotsEnd_) slotsEnd_ = i + 1;
      return true;
    }
  }
  return false;
}

Evaluator::Name Evaluator::nameOf(std::string_view text) {
  Name n{};
  std::memcpy(n.bytes, text.data(), std::min<size_t>(text.size(), kMaxNameLength));
  return n;
}

bool Evaluator::setVariable(std::string_view name, double value) {
  if (name.empty() || name.front() == '\0') return false;
  return store(nameOf(name), value);
}

bool Evaluator::getVariable(std::string_view name, double& value) const {
  name = name.substr(0, kMaxNameLength);
  if (!name.empty() && name.front() == '_') {
    const UserSettings& settings = user_settings();
    return settings.formula_environment && settings.environment.lookup(name.substr(1), value);
  }
  if (!name.empty() && find(nameOf(name), value)) return true;
  if (name == "pi") {
    value = kPi;
    return true;
  }
  if (name == "e") {
    value = kE;
    return true;
  }
  return false;
}

bool Evaluator::removeVariable(std::string_view name) {
  return !name.empty() && remove(nameOf(name));
}

void Evaluator::clearVariables() {
  for (int32_t i = 0; i < slotsEnd_; ++i) slots_[i].name = Name{};
  slotsEnd_ = 0;
}

// ---- Tokens ----

Evaluator::Evaluator() { setText({}); }

void Evaluator::setText(std::string_view text) {
  textTooLong_ = text.size() > static_cast<size_t>(kMaxTextLength);
  const size_t n = textTooLong_ ? 0 : text.size();
  for (size_t i = 0; i < n; ++i) text_[i] = kLower[static_cast<uint8_t>(text[i])];
  text_[n] = '\0';
  tokenize();
}

void Evaluator::tokenize() {
  const char* p = skip_blanks(text_);
  Token* t = tokens_;
  for (;; ++t) {
    t->name = Name{};
    t->start = static_cast<int16_t>(p - text_);
    t->c = *p;
    t->function = -1;
    t->constant = 0;
    const char* begin = p;
    const uint8_t c = char_class(p);
    if (*p == '\0') {
      t->kind = Kind::kEnd;
      t->length = 0;
      t->end = t->start;
      t->follow = '\0';
      return;
    }
    if (c & kDelimiter) {
      t->kind = Kind::kDelimiter;
      ++p;
    } else if (c & kNumberChar) {
      t->kind = Kind::kNumber;
      while (char_class(p) & kNumberChar) ++p;
    } else if (c & kNameStart) {
      t->kind = Kind::kName;
      while (char_class(p) & kNameChar) ++p;
    } else {
      t->kind = Kind::kInvalid;  // the parse fails when it gets here
      t->length = 1;
      t->end = static_cast<int16_t>(t->start + 1);
      t->follow = '\0';
      return;
    }
    const int32_t limit = t->kind == Kind::kName ? kMaxNameLength : kMaxTokenLength;
    t->length = static_cast<int16_t>(std::min(static_cast<int32_t>(p - begin), limit));
    p = skip_blanks(p);
    t->end = static_cast<int16_t>(p - text_);
    t->follow = *p;
    if (t->kind == Kind::kNumber) {
      t->number = number_value(begin, t->length);
    } else if (t->kind == Kind::kName) {
      std::memcpy(t->name.bytes, begin, static_cast<size_t>(t->length));
      const uint64_t lo = word(t->name.bytes), hi = word(t->name.bytes + 8);
      if (hi == 0 && t->follow == '(') {
        for (size_t f = 0; f < std::size(kFunctions); ++f) {
          if (word(kFunctions[f].name) == lo) {
            t->function = static_cast<int8_t>(f);
            break;
          }
        }
      }
      if (t->length == 2 && begin[0] == 'p' && begin[1] == 'i') t->constant = 1;
      if (t->length == 1 && begin[0] == 'e') t->constant = 2;
    }
  }
}

// ---- Parsing ----

[[gnu::cold]] double Evaluator::fail(int32_t code) { return fail(code, *token_); }

[[gnu::cold]] double Evaluator::fail(int32_t code, const Token& token) {
  if (failed_) return 0.0;
  failed_ = true;
  errorCode_ = code;
  errorPosition_ = token_->end - 1;
  errorTokenLength_ = token.length;
  std::memcpy(errorToken_, text_ + token.start, static_cast<size_t>(errorTokenLength_));
  errorToken_[errorTokenLength_] = '\0';
  return 0.0;
}

inline void Evaluator::next() {
  if (token_->kind != Kind::kEnd) ++token_;
  if (token_->kind == Kind::kInvalid) [[unlikely]]
    fail(kSyntaxError);
}

bool Evaluator::lookup(const Token& token, double& value) const {
  if (token.name.bytes[0] == '_') {
    const UserSettings& settings = user_settings();
    return settings.formula_environment &&
           settings.environment.lookup(
               std::string_view(token.name.bytes + 1, static_cast<size_t>(token.length - 1)),
               value);
  }
  if (find(token.name, value)) return true;
  if (token.constant == 1) value = kPi;
  if (token.constant == 2) value = kE;
  return token.constant != 0;
}

[[gnu::always_inline]] inline double Evaluator::power() {
  bool negate = false;
  if (tokenIs('+') || tokenIs('-')) {
    negate = token_->c == '-';
    next();
    if (failed_) return 0.0;
  }
  double v = primary();
  if (failed_) return 0.0;
  if (negate) v = -v;
  if (tokenIs('^')) {
    next();
    if (failed_) return 0.0;
    bool negateExponent = false;
    if (tokenIs('+') || tokenIs('-')) {
      negateExponent = token_->c == '-';
      next();
      if (failed_) return 0.0;
    }
    const double e = primary();
    if (failed_) return 0.0;
    v = std::pow(v, negateExponent ? -e : e);
  }
  return v;
}

[[gnu::always_inline]] inline double Evaluator::product() {
  double v = power();
  while (!failed_ && (tokenIs('*') || tokenIs('/') || tokenIs('%'))) {
    const char op = token_->c;
    next();
    if (failed_) break;
    const double r = power();
    if (failed_) break;
    if (op == '*') {
      v *= r;
    } else if (r == 0.0) {
      return fail(kDivisionByZero);
    } else {
      v = op == '/' ? v / r : std::fmod(v, r);
    }
  }
  return failed_ ? 0.0 : v;
}

double Evaluator::sum() {
  double v = product();
  while (!failed_ && (tokenIs('+') || tokenIs('-'))) {
    const char op = token_->c;
    next();
    if (failed_) break;
    const double r = product();
    v = op == '+' ? v + r : v - r;
  }
  return failed_ ? 0.0 : v;
}

double Evaluator::assignment() {
  if (token_->kind == Kind::kName && token_->follow == '=') {
    const Name name = token_->name;
    ++token_;  // the "="
    next();
    if (failed_) return 0.0;
    if (token_->kind == Kind::kEnd) {
      remove(name);
      assigned_ = true;
      return 0.0;
    }
    const double v = sum();
    if (failed_) return 0.0;
    if (!store(name, v)) return fail(kMaxVariablesExceeded);
    assigned_ = true;
    return v;
  }
  const double v = sum();
  assigned_ = false;
  return v;
}

double Evaluator::primary() {
  switch (token_->kind) {
    case Kind::kNumber: {
      const double v = token_->number;
      next();
      return v;
    }
    case Kind::kName: {
      if (token_->follow == '(') return call();
      double v = 0.0;
      if (!lookup(*token_, v)) return fail(kUnknownVariable);
      next();
      return v;
    }
    case Kind::kDelimiter:
      if (token_->c == '(') {
        next();
        if (failed_) return 0.0;
        if (tokenIs(')')) return fail(kMissingArgument);
        const double v = assignment();
        if (failed_) return 0.0;
        if (!tokenIs(')')) return fail(kUnbalancedParenthesis);
        next();
        return v;
      }
      return fail(kSyntaxError);
    case Kind::kEnd:
    case Kind::kInvalid: break;
  }
  return fail(kSyntaxError);
}

double Evaluator::call() {
  const Token& name = *token_;
  if (name.function < 0) return fail(kUnknownFunction);
  const Function& f = kFunctions[name.function];
  ++token_;  // the "("
  double args[4] = {};
  int32_t n = 0;
  do {
    next();
    if (failed_) return 0.0;
    if (tokenIs(')') || tokenIs(',')) return fail(kMissingArgument);
    args[n++] = assignment();
    if (failed_) return 0.0;
  } while (tokenIs(',') && n < 4);
  next();  // passes over the closing ")", whatever stands there
  if (failed_) return 0.0;
  if (n != f.arguments) return fail(kWrongArgumentCount, name);
  return apply(f.fn, args);
}

// ---- Evaluation ----

int32_t Evaluator::evaluateText(double& result, bool& assigned) {
  result = 0.0;
  assigned = false;
  failed_ = false;
  assigned_ = false;
  token_ = tokens_;
  if (textTooLong_) {
    // The text would overrun the working copy: a syntax error at its first character that
    // does not fit.
    failed_ = true;
    errorCode_ = kSyntaxError;
    errorPosition_ = kMaxTextLength;
    errorTokenLength_ = 0;
    errorToken_[0] = '\0';
    return errorCode_;
  }
  if (token_->kind == Kind::kInvalid) fail(kSyntaxError);
  if (!failed_ && token_->kind == Kind::kEnd) fail(kEmptyExpression);
  if (failed_) return errorCode_;
  const double v = assignment();
  if (failed_) return errorCode_;
  result = v;
  assigned = assigned_;
  return kNoError;
}

int32_t Evaluator::evaluate(std::string_view text, double& result, bool& assigned) {
  setText(text);
  return evaluateText(result, assigned);
}

int32_t Evaluator::evaluate(std::string_view text, double& result) {
  bool assigned = false;
  return evaluate(text, result, assigned);
}
