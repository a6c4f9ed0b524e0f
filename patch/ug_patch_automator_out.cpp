/*
 * Converts normalised parameter values and program changes into MIDI bytes on the MIDI Out pin.
 * sendAutomation picks the message format from the kind in the top byte of the automation id;
 * controllers, RPN and NRPN go through controllerMessage, and the other handled kinds build their
 * bytes in place. Both paths end in sendBytes, which stamps the bytes with position. Apart from
 * program changes, a send records its time in lastSent_, which controllerMessage uses to drop late
 * values. open() puts the module to sleep, so senders call wake() first.
 */
#include "patch/ug_patch_automator_out.h"

#include "core/automation_kind.h"
#include "engine/midi_helpers.h"
#include "engine/module_factory.h"
#include "engine/tw_audio_master.h"
#include "patch/ug_patch_automator.h"

TW_REGISTER_AUDIO_MODULE(u"MIDI Automator Output", ug_patch_automator_out,
                         {.nameId = 491, .groupId = 32829, .flags = kModuleFlagHidden});

namespace {

int32_t truncate(double x) { return static_cast<int32_t>(x); }

// Lower-case letters are not digits here: they return -1, and sendAutomation skips such
// characters.
int32_t hex_value(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

constexpr PinTable<ug_patch_automator_out::PN_COUNT> ug_patch_automator_out::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_patch_automator_out::channelPin_>(
          PN_CHANNEL, u"Channel", DR_IN, u"0", u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
          PF_NONLINEAR_INPUT | PF_IGNORE_PATCH_CHANGE, u"MIDI Channel selection"),
      pin<&ug_patch_automator_out::hiddenIn_>(PN_HIDDEN_IN, u"Hidden Input", DR_IN, u"0"),
      pin<&ug_patch_automator_out::midiOut_>(PN_MIDI_OUT, u"MIDI Out", DR_OUT),
      pin<&ug_patch_automator_out::hiddenOut_>(PN_HIDDEN_OUT, u"Hidden Output", DR_OUT, u"0", u"",
                                               PF_PRIVATE),
      pin<&ug_patch_automator_out::sendAllPin_>(PN_SEND_ALL, u"Send All On Patch Change", DR_IN,
                                                u"0", u"", PF_MINIMISED),
  });
}
PinList ug_patch_automator_out::pinList() const {
  return pin_list<&ug_patch_automator_out::pinTable>();
}

void ug_patch_automator_out::open() {
  ug_base::open();
  setProcess<&ug_base::processSleep>();
}

void ug_patch_automator_out::sendBytes(const uint8_t* bytes, int32_t size) {
  send_midi_bytes(getPlug(PN_MIDI_OUT), position, bytes, size);
}

void ug_patch_automator_out::sendProgramChange(int32_t program) {
  wake();
  const uint8_t m[2] = {0xC0, static_cast<uint8_t>(program & 0x7F)};
  sendBytes(m, 2);
}

void ug_patch_automator_out::controllerMessage(int32_t c, int32_t number, float x) {
  UPlug* out = getPlug(PN_MIDI_OUT);
  if (c < 0 || !out || !out->isConnected() || !(flags & UG_FLAG_OPEN)) return;
  wake();
  // The signed difference still orders times when the 32-bit counter wraps: 5 after 0xFFFFFFF0
  // counts as 21 later. Equal times pass.
  if (sentAny_ && static_cast<int32_t>(position - lastSent_) < 0) return;  // earlier than the last
  lastSent_ = position;
  sentAny_ = true;
  const uint8_t status = static_cast<uint8_t>(0xB0 + channel());
  int32_t value = 0;
  // The parameter number goes out first, as two messages: 300 splits into 2 and 44. Then c becomes
  // 6, so the value follows as data entry on controllers 6 and 38.
  if (c == 99 || c == 101) {
    const uint8_t pair[6] = {
        status, static_cast<uint8_t>(c),     static_cast<uint8_t>((number >> 7) & 0x7F),
        status, static_cast<uint8_t>(c - 1), static_cast<uint8_t>(number & 0x7F)};
    sendBytes(pair, 3);
    sendBytes(pair + 3, 3);
    c = 6;
    value = truncate(x * 16383.0 + 0.5);
  } else {
    // Full scale is 127 * 128, so 1.0 sends high 127 and low 0, and 0.5 gives 8128, sent as 63 and
    // 64.
    value = truncate(x * 16256.0 + 0.5);
  }
  value &= 0x3FFF;
  const uint8_t high[3] = {status, static_cast<uint8_t>(c),
                           static_cast<uint8_t>((value >> 7) & 0x7F)};
  sendBytes(high, 3);
  if (c < 32) {
    const uint8_t low[3] = {status, static_cast<uint8_t>(c + 32),
                            static_cast<uint8_t>(value & 0x7F)};
    sendBytes(low, 3);
  }
}

void ug_patch_automator_out::sendAutomation(float x, int32_t id, CStringView sysex, bool resend) {
  // Resends pass only if an automator is linked and has its send-all pin set.
  if (resend && !(automator && automator->sendsAllOnPatchChange())) return;
  if (id < automation_id(AK_CC) || id >= automation_id(AK_VOICE_TRIGGER)) return;
  const int32_t ch = channel();
  switch (id >> 24) {
    case AK_CC: controllerMessage(id & 0x7F, 0, x); return;
    case AK_RPN: controllerMessage(101, id & 0x3FFF, x); return;
    case AK_NRPN: controllerMessage(99, id & 0x3FFF, x); return;
    case AK_SYSEX: {
      uint8_t bytes[64] = {};
      int32_t nibbles = 0;
      const int32_t v = truncate(x * 255.0 + 0.5) & 0xFF;
      // Two template characters make one byte, the first being the high nibble; characters other
      // than v, m or a digit are skipped. With x = 0.25, v is 64 and F07DvvF7 becomes F0 7D 40 F7.
      for (char16_t c : sysex) {
        int32_t nibble = -1;
        if (c == u'v') {
          nibble = (nibbles % 2 == 0) ? (v >> 4) & 0x0F : v & 0x0F;
        } else if (c == u'm') {
          nibble = ch;
        } else {
          nibble = hex_value(c);
        }
        if (nibble < 0) continue;
        if (nibbles / 2 >= static_cast<int32_t>(sizeof(bytes))) break;
        uint8_t& b = bytes[nibbles / 2];
        b = nibbles % 2 == 0 ? static_cast<uint8_t>(nibble << 4) : static_cast<uint8_t>(b | nibble);
        ++nibbles;
      }
      // An odd last nibble still makes a byte, with a low half of 0; a template with no usable
      // characters sends nothing.
      const int32_t n = (nibbles + 1) / 2;
      if (n <= 0) return;
      wake();
      lastSent_ = position;
      sentAny_ = true;
      sendBytes(bytes, n);
      return;
    }
    case AK_BENDER: {
      wake();
      lastSent_ = position;
      sentAny_ = true;
      // 0.5 gives 8192, the bend centre, sent as 0 then 64, low half first.
      const int32_t v = truncate(x * 16383.0 + 0.5);
      const uint8_t m[3] = {static_cast<uint8_t>(0xE0 + ch), static_cast<uint8_t>(v & 0x7F),
                            static_cast<uint8_t>((v >> 7) & 0x7F)};
      sendBytes(m, 3);
      return;
    }
    case AK_POLY_AFTERTOUCH: {
      wake();
      lastSent_ = position;
      sentAny_ = true;
      const uint8_t m[3] = {static_cast<uint8_t>(0xA0 + ch), static_cast<uint8_t>(id & 0x7F),
                            static_cast<uint8_t>(truncate(x * 127.0 + 0.5) & 0x7F)};
      sendBytes(m, 3);
      return;
    }
    default: return;
  }
}
