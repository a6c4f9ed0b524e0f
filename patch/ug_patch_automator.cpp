/*
 * Turns incoming MIDI into automation calls on the container's audio_patch_manager. onMidiData
 * sorts by status byte and hands control changes to controller() and F0 messages to
 * systemExclusive(); notes, aftertouch and bend are converted in place. Values are scaled to
 * floats and pass through automate(), which stamps them with position. State kept between messages
 * is the coarse and fine halves of controllers, the selected RPN or NRPN number and its data
 * entry, so the order of messages matters.
 */
#include "patch/ug_patch_automator.h"

#include "core/automation_kind.h"
#include "engine/module_factory.h"
#include "engine/tw_audio_master.h"
#include "engine/ug_container.h"
#include "patch/audio_patch_manager.h"

TW_REGISTER_AUDIO_MODULE(u"TW Patch Automator", ug_patch_automator);

namespace {

constexpr int32_t kController = automation_id(AK_CC);
constexpr int32_t kRpn = automation_id(AK_RPN);
constexpr int32_t kNrpn = automation_id(AK_NRPN);
constexpr int32_t kSysex = automation_id(AK_SYSEX);
constexpr int32_t kBender = automation_id(AK_BENDER);
constexpr int32_t kPitch = automation_id(AK_VOICE_PITCH);
constexpr int32_t kGate = automation_id(AK_VOICE_GATE);
constexpr int32_t kVelocityOn = automation_id(AK_VELOCITY_KEY_ON);
constexpr int32_t kVelocityOff = automation_id(AK_VELOCITY_KEY_OFF);
constexpr int32_t kAftertouch = automation_id(AK_POLY_AFTERTOUCH);

// Replaces bits 0 to 6 and keeps bits 7 to 13. The mask also clears bits 14 and 15, so an unset
// 0xFFFF becomes a 14-bit number: byte 5 gives 0x3F85.
void set_low7(uint16_t& v, int32_t byte) {
  v = static_cast<uint16_t>((v & 0x3F80) | (byte & 0x7F));
}
void set_high7(uint16_t& v, int32_t byte) {
  v = static_cast<uint16_t>((v & 0x7F) | ((byte & 0x7F) << 7));
}

// A large fine half can exceed the full scale of 127 * 128 = 16256: 16383 / 16256 is about 1.008.
float limit1(float x) { return x > 1.0f ? 1.0f : x; }

}  // namespace

ug_patch_automator::ug_patch_automator() { flags |= UG_FLAG_AUTOMATION_SOURCE; }

constexpr PinTable<ug_patch_automator::PN_COUNT> ug_patch_automator::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_patch_automator::midiChannel>(
          PN_CHANNEL, u"Channel", DR_IN, u"", u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
          PF_NONLINEAR_INPUT | PF_IGNORE_PATCH_CHANGE | PF_PRIVATE),
      pin<&ug_patch_automator::midiIn>(PN_MIDI_IN, u"MIDI In", DR_IN, u"0"),
      pin<&ug_patch_automator::midiOut_>(PN_MIDI_OUT, u"MIDI Out", DR_OUT),
      pin<&ug_patch_automator::hiddenOut_>(PN_HIDDEN_OUT, u"Hidden Output", DR_OUT, u"0", u"",
                                           PF_PRIVATE),
      pin<&ug_patch_automator::sendAll_>(PN_SEND_ALL, u"Send All On Patch Change", DR_IN, u"0", u"",
                                         PF_MINIMISED),
  });
}
PinList ug_patch_automator::pinList() const { return pin_list<&ug_patch_automator::pinTable>(); }

audio_patch_manager* ug_patch_automator::manager() { return audio_patch_manager_of(this); }

void ug_patch_automator::open() {
  ug_midi_device::open();
  if (sendAll_) {
    if (audio_patch_manager* m = manager()) m->applyProgram();
  }
}

void ug_patch_automator::automate(int32_t id, float value) {
  if (audio_patch_manager* m = manager()) m->onAutomation(position, id, value);
}

void ug_patch_automator::onMidiData(int32_t size, const uint8_t* bytes) {
  if (size < 1 || !bytes) return;
  if (bytes[0] == 0xF0) {
    systemExclusive(size, bytes);
    return;
  }
  const int32_t status = bytes[0] & 0xF0;
  const int32_t d1 = size > 1 ? (bytes[1] & 0x7F) : 0;
  const int32_t d2 = size > 2 ? (bytes[2] & 0x7F) : 0;
  // Note-on with velocity 0 counts as note-off. The release velocity goes out before the gate
  // closes.
  if (status == 0x80 || (status == 0x90 && d2 == 0)) {
    automate(kVelocityOff + d1, static_cast<float>(d2) / 127.0f);
    automate(kGate + d1, 0.0f);
    return;
  }
  switch (status) {
    case 0x90:
      automate(kGate + d1, 1.0f);
      // Twelve keys span 0.1, and key 69 gives (5.75 - 0.75) * 0.1 = 0.5.
      automate(kPitch + d1, (static_cast<float>(d1) / 12.0f - 0.75f) * 0.1f);
      automate(kVelocityOn + d1, static_cast<float>(d2) / 127.0f);
      return;
    case 0xA0: automate(kAftertouch + d1, static_cast<float>(d2) / 127.0f); return;
    case 0xB0: controller(d1, d2); return;
    case 0xC0:
      // A program the plug-in does not show the host is ignored there.
      if (audio_patch_manager* m = manager()) m->setProgram(d1);
      return;
    case 0xE0: automate(kBender, static_cast<float>(d1 + d2 * 128) / 16383.0f); return;
    default: return;
  }
}

void ug_patch_automator::controller(int32_t c, int32_t v) {
  switch (c) {
    // Selecting an NRPN unsets the RPN and the reverse, so at most one of the two differs from
    // 0xFFFF when data entry arrives.
    case 98:
      set_low7(nrpn_, v);
      rpn_ = 0xFFFF;
      return;
    case 99:
      set_high7(nrpn_, v);
      rpn_ = 0xFFFF;
      return;
    case 100:
      set_low7(rpn_, v);
      nrpn_ = 0xFFFF;
      return;
    case 101:
      set_high7(rpn_, v);
      nrpn_ = 0xFFFF;
      return;
    case 120:
    case 123:
      for (int32_t key = 0; key < 128; ++key) {
        automate(kVelocityOff + key, 0.5f);
        automate(kGate + key, 0.0f);
      }
      break;  // and on as an ordinary controller
    default: break;
  }
  if (c > 63) {
    automate(kController + c, limit1(static_cast<float>(v * 128) / 16256.0f));
    return;
  }
  if ((c & 31) == 6) {
    // NRPN numbers use slots 0 to 0x3FFF and RPN numbers 0x4000 to 0x7FFF. With neither selected,
    // 0xFFFF + 0x4000 wraps to 0x3FFF, so plain data entry keeps its halves in that slot.
    const uint16_t number = nrpn_ != 0xFFFF ? nrpn_ : static_cast<uint16_t>(rpn_ + 0x4000);
    uint16_t& entry = dataEntry_[number & 0x7FFF];
    if (c == 6) {
      set_high7(entry, v);
    } else {
      set_low7(entry, v);
    }
    const float value = static_cast<float>(entry) / 16383.0f;
    if (rpn_ != 0xFFFF) {
      automate(kRpn + rpn_, value);
    } else if (nrpn_ != 0xFFFF) {
      automate(kNrpn + nrpn_, value);
    } else {
      automate(kController + 6, value);
    }
    return;
  }
  // Controllers n and n + 32 share one 14-bit value, and both report under n. Controller 7 at 100
  // gives 12800; controller 39 at 64 then makes it 12864, sent as about 0.791.
  uint16_t& value = controllers_[c & 31];
  if (c < 32) {
    set_high7(value, v);
  } else {
    set_low7(value, v);
  }
  automate(kController + (c & 31), limit1(static_cast<float>(value) / 16256.0f));
}

void ug_patch_automator::systemExclusive(int32_t size, const uint8_t* bytes) {
  if (size < 2) return;
  int32_t manufacturer = bytes[1];
  // A zero id byte means a three-byte id, whose last two bytes are combined here.
  if (manufacturer == 0) {
    if (size < 4) return;
    manufacturer = (bytes[2] << 8) + bytes[3];
  }
  if (manufacturer == 0x41) {
    if (size < 4) return;  // F0, the id and at least one byte before the last two
    automate(kSysex, static_cast<float>(bytes[size - 3]) / 255.0f);
    return;
  }
  // The size test comes before the byte tests, so bytes[6] and bytes[7] exist; byte 6 holds the
  // key to release.
  if (manufacturer == 0x7F && size >= 8 && bytes[3] == 0x0A && bytes[7] == 0x78) {
    if (ug_container* c = getParentContainer()) c->NoteOffAutomation(position, bytes[6] & 0x7F);
  }
}
