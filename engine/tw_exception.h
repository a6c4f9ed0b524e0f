#pragma once
// The engine's exception: thrown only while the graph is built (never on the audio thread).

#include <cstdint>

class ug_base;

enum TwExceptionCode : int32_t {
  TW_EXCEPTION_FEEDBACK = 1,        // a feedback loop through `first` and `second`
  TW_EXCEPTION_NO_VOICE_MUTE = 2,   // a voice mute was needed and no such module type exists
  TW_EXCEPTION_MISSING_MODULE = 3,  // a module type the engine needs is not registered
  TW_EXCEPTION_BAD_CONNECTION = 4,  // from `first` to `second`, not from an output to an input
};

class TwException {
 public:
  TwException(int32_t code, ug_base* first, ug_base* second)
      : code(code), first(first), second(second) {}
  virtual ~TwException() = default;

  int32_t code;
  ug_base* first;
  ug_base* second;
};
