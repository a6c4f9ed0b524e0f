#pragma once
// Marks the stretches in which the process runs code that is not ours: a module library or a
// hosted plug-in being loaded (its constructors run), its entries, its factory, its dispatcher,
// its processing.
// A program that checks a project in a process of its own (twpack) sets an observer there and so
// learns which library or plug-in ended, crashed or hung that process. Without an observer a
// mark costs one relaxed atomic load: marks may stand on any thread, the audio thread included.

#include <cstdint>
#include <string_view>

namespace foreign_code {

enum class Kind : uint8_t { moduleLibrary, plugin };

// Told of every mark, on the thread that enters it. Marks nest; `left` ends the innermost.
class Observer {
 public:
  // `step` says what the code is doing ("as it was loaded", "in makeModule()", ...). Both texts
  // are valid during the call only.
  virtual void entered(Kind kind, std::string_view path, std::string_view step) = 0;
  virtual void left() = 0;

 protected:
  ~Observer() = default;
};

// The observer (null: none). Set it before any foreign code runs and keep it for the life of
// the process.
void set_observer(Observer* observer);

class Scope {
 public:
  Scope(Kind kind, std::string_view path, std::string_view step) noexcept;
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  Observer* observer_;
};

}  // namespace foreign_code
