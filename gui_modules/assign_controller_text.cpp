/*
 * Packs and unpacks controller ids and converts the text typed for them. An id carries its kind in
 * the top byte and its number in the low bits, with a width that depends on the kind. The text
 * helpers reshape sysex digits and read whole numbers strictly.
 */
#include "gui_modules/assign_controller_text.h"

#include <cstdint>

namespace assign_controller {

int32_t row_of_kind(int32_t kind) {
  for (int32_t r = 0; r < kControllerTypeCount; ++r)
    if (kControllerTypes[r].code == kind) return r;
  return -1;
}

int32_t number_of_id(int32_t id, int32_t previous) {
  // The signed cast makes a top byte of 0xFF read as -1 rather than 255.
  const int32_t kind = static_cast<int8_t>(static_cast<uint32_t>(id) >> 24);
  switch (kind) {
    case AK_NONE:
    case AK_SYSEX:
    case AK_BENDER:
    case AK_VIRTUAL_VOICE_ID: return 0;
    case AK_CC: return id & 0xFF;
    case AK_RPN:
    case AK_NRPN: return id & 0xFFFF;
    case AK_VOICE_PITCH:
    case AK_VOICE_GATE:
    case AK_VELOCITY_KEY_ON:
    case AK_VELOCITY_KEY_OFF:
    case AK_POLY_AFTERTOUCH:
    case AK_VOICE_TRIGGER: return id & 0x7F;
    default: return previous;
  }
}

int32_t id_of(int32_t code, int32_t number) {
  if (code == AK_NONE) return kAutomationNone;
  int32_t mask = 0xFF;
  if (code == AK_RPN || code == AK_NRPN) mask = 0xFFFF;
  if (code == AK_BENDER || code == AK_VIRTUAL_VOICE_ID) mask = 0;
  // Excess bits are cut off, not rejected: for AK_CC, 300 (0x12C) is stored as 44 (0x2C).
  return static_cast<int32_t>((static_cast<uint32_t>(code) << 24) +
                              static_cast<uint32_t>(number & mask));
}

CString sysex_from_typed(CStringView typed) {
  CString out;
  out.reserve(typed.size());
  for (char16_t c : typed) {
    if (c == u' ') continue;
    // Other characters pass through unchecked.
    out += c >= u'a' && c <= u'f' ? char16_t(c - 32) : c;
  }
  return out;
}

CString sysex_for_display(CStringView stored) {
  CString out;
  out.reserve(stored.size() + stored.size() / 2 + 1);
  for (size_t i = 0; i < stored.size(); ++i) {
    out += stored[i];
    // A space follows each full pair, the last included: "F07E" becomes "F0 7E ".
    if (i % 2 == 1) out += u' ';
  }
  return out;
}

bool parse_number(CStringView text, int32_t& out) {
  size_t i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  if (i >= text.size() || text[i] < u'0' || text[i] > u'9') return false;
  int64_t v = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    v = v * 10 + (text[i] - u'0');
    // Allows 2147483648 because its negative is INT32_MIN; stopping here also keeps v from
    // overflowing on long input.
    if (v > int64_t(INT32_MAX) + 1) return false;
  }
  while (i < text.size() && text[i] == u' ') ++i;
  if (i != text.size()) return false;
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  out = int32_t(v);
  return true;
}

}  // namespace assign_controller
