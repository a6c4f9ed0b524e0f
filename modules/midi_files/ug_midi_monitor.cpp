/*
 * Turns incoming MIDI events into lines of text for the panel's console. handleEvent filters by
 * channel, describe decodes the bytes into a ConsoleText, and print queues that text under the
 * module's handle. Other event types go on to the base class. The process routine stays the
 * sleeping one, so all the work after open is driven by events. open prepares the controller names
 * before describe looks them up.
 */
#include "modules/midi_files/ug_midi_monitor.h"

#include "engine/module.h"

TW_REGISTER_AUDIO_MODULE(u"MIDI Monitor", ug_midi_monitor);

ug_base* create_ug_midi_monitor() { return new ug_midi_monitor; }

constexpr PinTable<ug_midi_monitor::PN_COUNT> ug_midi_monitor::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_midi_monitor::midiIn_>(PN_MIDI_IN, u"MIDI In", DR_IN, u"", u"", 0,
                                     u"MIDI Input Plug"),
      pin<&ug_midi_monitor::channel_>(PN_CHANNEL, u"Channel", DR_IN, u"-1",
                                      u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
                                      PF_NONLINEAR_INPUT | PF_IGNORE_PATCH_CHANGE, u"MIDI Channel"),
  });
}
PinList ug_midi_monitor::pinList() const { return pin_list<&ug_midi_monitor::pinTable>(); }

ug_midi_monitor::ug_midi_monitor() { setProcess<&ug_base::processSleep>(); }

void ug_midi_monitor::open() {
  ug_base::open();
  build_controller_names();
  ConsoleText line;
  line.append("Sound ON");
  print(line);
  setProcess<&ug_base::processSleep>();
}

void ug_midi_monitor::handleEvent(TonweaverEvent* e) {
  if (e->eventType != UET_EVENT_MIDI) {
    ug_base::handleEvent(e);
    return;
  }
  const int32_t size = e->parm2;
  // An empty message has no status byte to read.
  if (size < 1) return;
  const uint8_t* bytes = e->data();
  const int32_t status = bytes[0];
  // A channel_ of -1 lets everything through. Otherwise it is compared with the low four bits of
  // the status, counted from 0: a channel_ of 2 passes 0x92 and drops 0x93. System messages, from
  // 0xF0 up, carry no channel and pass every setting.
  if (channel_ >= 0 && status < 0xF0 && (status & 0x0F) != channel_) return;
  ConsoleText line;
  describe(position, size, bytes, line);
  print(line);
}

void ug_midi_monitor::describe(uint32_t t, int32_t size, const uint8_t* bytes,
                               ConsoleText& line) const {
  line.clear();
  if (size < 1) return;
  const int32_t status = bytes[0];
  // Data bytes a short message lacks read as 0.
  const int32_t d1 = size > 1 ? bytes[1] : 0;
  const int32_t d2 = size > 2 ? bytes[2] : 0;
  int32_t kind = status & 0xF0;
  // A note-on of velocity 0 means note-off in MIDI, so 90 3C 00 is shown as Note Off ( 60,  0).
  if (kind == 0x90 && d2 == 0) kind = 0x80;

  line.appendTimePrefix(t, getSampleRate());
  if (status < 0xF0) line.append("C%2d ", (status & 0x0F) + 1);
  switch (kind) {
    case 0x00: line.append("Zeros bytes!"); break;
    case 0x80: line.append("Note Off (%3d,%3d)", d1, d2); break;
    case 0x90: line.append("Note On  (%3d,%3d)", d1, d2); break;
    case 0xA0: line.append("Poly After-touch (%d, %d)", d1, d2); break;
    case 0xB0:
      // Guards the table lookup below, since a malformed message can carry a data byte of up to
      // 255.
      if (d1 > 127) {
        line.append("Cntlr: ILEGAL CNTRLR");
      } else {
        // The controller's name from its "-" on (when the "-" is not the first character), cut
        // to 20 characters.
        const CString& entry = midi_controller_names()[static_cast<size_t>(d1)];
        const size_t dash = entry.find(u'-');
        const size_t from = dash != CString::npos && dash > 0 ? dash : 0;
        const size_t length = dash != CString::npos && dash > 0 ? 20 : entry.size();
        char name[64];
        size_t k = 0;
        // Besides the length chosen above, the copy stops at 63 characters to leave room for the
        // terminating zero.
        for (size_t i = from; i < entry.size() && k < length && k + 1 < sizeof(name); ++i) {
          const char16_t c = entry[i];
          name[k++] = c < 0x80 ? static_cast<char>(c) : '?';
        }
        name[k] = 0;
        line.append("CC%d %d %s", d1, d2, name);
      }
      break;
    case 0xC0: line.append("Prg change (%3d)", d1 + 1); break;
    case 0xD0: line.append("Channel Pressure (%3d)", d1); break;
    case 0xE0: {
      // The second data byte holds the high seven bits and 64 is the centre: 00 40 gives 0, 00 00
      // gives -8192 (shown as -1.000) and 7F 7F gives 8191 (shown as 1.000).
      const int32_t v = (d2 - 64) * 128 + d1;
      line.append("Bender (%.3d) %.3f", v, static_cast<double>(static_cast<float>(v) / 8192.0f));
      break;
    }
    case 0xF0:
      switch (status) {
        case 0xF0: {
          line.append("SYSEX");
          // Long dumps show their first 10 bytes, counting the F0, and then dots.
          const int32_t shown = size < 10 ? size : 10;
          for (int32_t i = 0; i < shown; ++i) line.append(" %02X", bytes[i]);
          if (size > 10) line.append("...");
          break;
        }
        case 0xF8: line.append("CLOCK"); break;
        case 0xFA: line.append("CLOCK - Start"); break;
        case 0xFB: line.append("CLOCK - Continue"); break;
        case 0xFC: line.append("CLOCK - Stop"); break;
        default: line.append("SYSTEM (%x)", status); break;
      }
      break;
    default: line.append("Byte = %02x %02x %02x", kind, d1, d2); break;
  }
  line.append("\n");
}

void ug_midi_monitor::print(const ConsoleText& text) {
  send_console_text(audioToGuiQueue(), handle, text);
}
