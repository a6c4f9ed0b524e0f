#pragma once
// The byte layouts of a pin value, decided once per datatype. A value has two layouts:
//
//   event  a pin event between modules (sendPinValue, applyPinEvent): DT_ENUM and DT_BOOL as a
//          32-bit integer, DT_FLOAT float, DT_INT int32, DT_DOUBLE an 8-byte double, DT_STRING
//          its UTF-16 units (no terminator), DT_BLOB its bytes.
//   patch  patch memory, chunks and the parameters' messages: as the event layout, except
//          DT_BOOL one byte and DT_DOUBLE a 4-byte float (stored chunks convert a double
//          parameter's text to a float, so that is what patch memory holds).
//
// Reading takes either layout: a DT_DOUBLE value of 4 bytes is a float, of 8 a double. Text and
// blob values are copied into the plug's storage, which the graph build sizes
// (pin_value_reserve) so that values up to that size need no allocation on the audio thread.
// Everything here runs on whatever thread owns the value; nothing locks.

#include <cstdint>
#include <vector>

#include "core/plug_types.h"
#include "platform/text.h"

class UPlug;

enum class PinLayout { event, patch };

// The bytes of one value in a layout: a view of the value's own storage (text, blob) or of a
// converted copy kept inside (scalars). Valid while the value and this object are unchanged.
struct PinBytes {
  const void* data() const { return inside ? scalar : external; }
  int32_t size = 0;
  const void* external = nullptr;
  bool inside = false;  // the bytes are `scalar`'s (so a copy carries them along)
  alignas(8) uint8_t scalar[8] = {};
};

// The fixed size of a datatype's value in a layout; -1 for text and blob (their own size), 0
// for datatypes without a value (DT_MIDI, DT_VOLTS).
int32_t pin_value_size(PlugDatatype datatype, PinLayout layout);

// The bytes of the value at `value` (a module member or plug storage of `datatype`).
PinBytes pin_value_bytes(PlugDatatype datatype, const void* value, PinLayout layout);

// Stores `size` bytes in either layout into the value at `value`; false (value unchanged) when
// the size fits neither layout.
bool pin_value_store(PlugDatatype datatype, void* value, const void* data, int32_t size);

// Converts bytes of the patch layout into the event layout (a parameter's value sent to pins).
PinBytes pin_value_patch_to_event(PlugDatatype datatype, const void* data, int32_t size);

// The value of a text in the patch layout (old chunks keep values as text): DT_ENUM and DT_INT a
// decimal integer, DT_STRING the text, DT_FLOAT and DT_DOUBLE a decimal number as a float.
// `convertible` is false for other datatypes.
std::vector<uint8_t> patch_value_from_text(PlugDatatype datatype, CStringView text,
                                           bool& convertible);

// Building thread: a text or blob value of the plug gets room for `bytes` bytes, so that values
// up to that size are stored without allocating.
void pin_value_reserve(UPlug* plug, int32_t bytes);

// Room every text and blob plug gets when its module opens.
inline constexpr int32_t kPinValueReserve = 1024;
