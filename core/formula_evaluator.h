#pragma once
// Formula evaluator: the value of an arithmetic expression written as text, with up to 50 named
// variables, the constants pi and e, 22 functions, and environment variables behind names that
// begin with "_" (only when the user settings enable them, core/user_settings.h).
//
// A recursive-descent parser that evaluates while it parses. It works in fixed buffers inside the
// object, never allocates and never throws: an error stops the parse at once and comes back as
// an error code with the result 0.0. So the wave shaper can rebuild its curve on the audio thread.
// An evaluator is used by one thread at a time; evaluators on different threads share nothing.
//
// Grammar, loosest binding first (the text is lower-cased first; blanks and tabs separate):
//   assignment: name "=" [sum]   (nothing after "=" removes the variable)
//   sum:        product { ("+" | "-") product }
//   product:    power { ("*" | "/" | "%") power }
//   power:      ["+" | "-"] primary [ "^" ["+" | "-"] primary ]   (-2^2 is 4; 2^3^2 is 8)
//   primary:    "(" assignment ")" | number | name | name "(" assignment {"," assignment} [")"]
// Tokens left over after the expression are ignored ("2 3" is 2).

#include <cstdint>
#include <string_view>

class Evaluator {
 public:
  static constexpr int32_t kMaxVariables = 50;
  static constexpr int32_t kMaxNameLength = 15;   // longer names are cut
  static constexpr int32_t kMaxTextLength = 299;  // longer texts are a syntax error
  static constexpr int32_t kMaxTokenLength = 31;  // longer numbers are read from their start

  enum Error : int32_t {
    kNoError = 0,
    kSyntaxError = 1,
    kUnbalancedParenthesis = 2,
    kDivisionByZero = 3,
    kUnknownVariable = 4,
    kMaxVariablesExceeded = 5,
    kUnknownFunction = 6,
    kWrongArgumentCount = 7,
    kMissingArgument = 8,
    kEmptyExpression = 9,
  };

  Evaluator();

  // Evaluates `text`. Answers 0 with the value in `result` and whether the expression was an
  // assignment in `assigned`, or an error code (1 to 9) with `result` 0.0 and the error details
  // set. Variables persist between calls.
  int32_t evaluate(std::string_view text, double& result, bool& assigned);
  int32_t evaluate(std::string_view text, double& result);

  // The same in two steps, for evaluating one text many times with other variable values:
  // setText keeps a lower-cased working copy, evaluateText evaluates it.
  void setText(std::string_view text);
  int32_t evaluateText(double& result, bool& assigned);

  // Removes a variable of that name if there is one, then stores the name (cut to 15
  // characters) and the value in the first free slot; false when all 50 slots are taken.
  bool setVariable(std::string_view name, double value);
  // A name that begins with "_" reads the environment (when enabled); otherwise the variables by
  // exact name, then the constants pi and e.
  bool getVariable(std::string_view name, double& value) const;
  // Frees the slot of that name; false when there is none.
  bool removeVariable(std::string_view name);
  void clearVariables();

  // Details of the last failed evaluation: the code, the offset in the working copy where the
  // parse stood (minus one), and the offending token's text.
  int32_t errorCode() const { return errorCode_; }
  int32_t errorPosition() const { return errorPosition_; }
  std::string_view errorToken() const { return std::string_view(errorToken_, errorTokenLength_); }
  // "Syntax error", "Unbalanced parenthesis", ...; "" for 0 and unknown codes.
  static const char* errorText(int32_t code);

 private:
  // The text is cut into tokens once (setText); an evaluation walks them. The tokenizer reads
  // the whole text, but a character outside the token rules only fails when the parse reaches
  // it, as a tokenizer that reads on demand would.
  enum class Kind : uint8_t { kEnd, kName, kDelimiter, kNumber, kInvalid };
  struct Name {  // zero-padded, so that names compare as two words
    char bytes[16];
  };
  struct Token {
    union {
      Name name;      // kName: cut to 15 characters
      double number;  // kNumber
    };
    int16_t start;   // offset in the working copy
    int16_t length;  // of the token's text, cut to 31 characters
    int16_t end;     // offset after the token and the blanks that follow it
    Kind kind;
    char c;            // kDelimiter, kInvalid: the character
    char follow;       // the character after the token and its blanks
    int8_t function;   // kName followed by "(": the function, or -1 when there is none
    uint8_t constant;  // kName: 1 pi, 2 e, else 0
  };
  struct Slot {
    Name name;
    double value;
  };

  void tokenize();
  void next();
  double assignment();
  double sum();
  double product();
  double power();
  double primary();
  double call();
  double fail(int32_t code);
  double fail(int32_t code, const Token& token);
  static Name nameOf(std::string_view text);
  bool lookup(const Token& token, double& value) const;
  bool find(const Name& name, double& value) const;
  bool store(const Name& name, double value);
  bool remove(const Name& name);
  bool tokenIs(char c) const { return token_->kind == Kind::kDelimiter && token_->c == c; }

  // Working copy: lower-cased text and a terminating zero (a zero inside the text is replaced,
  // so that it is a character outside the token rules).
  char text_[kMaxTextLength + 1] = {};
  bool textTooLong_ = false;
  // At most one token per character, then the end (or the invalid character).
  Token tokens_[kMaxTextLength + 1];  // written by setText
  const Token* token_ = tokens_;      // the current token
  bool failed_ = false;
  bool assigned_ = false;

  Slot slots_[kMaxVariables] = {};  // a slot with an empty name is free
  int32_t slotsEnd_ = 0;            // one past the last used slot

  int32_t errorCode_ = 0;
  int32_t errorPosition_ = 0;
  int32_t errorTokenLength_ = 0;
  char errorToken_[kMaxTokenLength + 1] = {};
};
