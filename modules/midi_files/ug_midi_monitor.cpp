#include "modules/midi_files/ug_midi_monitor.h"

#include <cstdio>
#include <cstring>

#include "engine/message_stream.h"
#include "engine/tw_audio_master.h"

TW_REGISTER_AUDIO_MODULE(u"MIDI Monitor", ug_midi_monitor);

ug_base* create_ug_midi_monitor() { return new ug_midi_monitor; }

ug_base* ug_midi_monitor::create() { return create_ug_midi_monitor(); }

const PinTable<ug_midi_monitor::PN_COUNT> ug_midi_monitor::kPins = pin_table<PN_COUNT>({
    pin<&ug_midi_monitor::midiIn_>(PN_MIDI_IN, u"MIDI In", DR_IN, u"", u"", 0, u"MIDI Input Plug"),
    pin<&ug_midi_monitor::channel_>(PN_CHANNEL, u"Channel", DR_IN, u"-1",
                                    u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
                                    PF_NONLINEAR_INPUT | PF_IGNORE_PATCH_CHANGE, u"MIDI Channel"),
});

namespace {
constexpr int32_t kLineCapacity = 160;
}

ug_midi_monitor::ug_midi_monitor() { setProcess<&ug_base::processSleep>(); }

void ug_midi_monitor::open() {
  ug_base::open();
  build_controller_names();
  static const char kSoundOn[] = "Sound ON";
  print(kSoundOn, static_cast<int32_t>(sizeof(kSoundOn) - 1));
  setProcess<&ug_base::processSleep>();
}

void ug_midi_monitor::handleEvent(TonweaverEvent* e) {
  if (e->eventType != UET_EVENT_MIDI) {
    ug_base::handleEvent(e);
    return;
  }
  const int32_t size = e->parm2;
  if (size < 1) return;
  const uint8_t* bytes = e->data();
  const int32_t status = bytes[0];
  if (channel_ >= 0 && status < 0xF0 && (status & 0x0F) != channel_) return;
  char line[kLineCapacity];
  const int32_t n = describe(position, size, bytes, line, kLineCapacity);
  print(line, n);
}

int32_t ug_midi_monitor::describe(uint32_t t, int32_t size, const uint8_t* bytes, char* line,
                                  int32_t capacity) const {
  if (capacity < 1) return 0;
  line[0] = 0;
  if (size < 1) return 0;
  const int32_t status = bytes[0];
  // Data bytes a short message lacks read as 0.
  const int32_t d1 = size > 1 ? bytes[1] : 0;
  const int32_t d2 = size > 2 ? bytes[2] : 0;
  int32_t kind = status & 0xF0;
  if (kind == 0x90 && d2 == 0) kind = 0x80;

  const auto rate = static_cast<uint32_t>(getSampleRate());
  const uint32_t r = rate > 0 ? rate : 1;
  const uint32_t s = t / r;
  int32_t n =
      std::snprintf(line, static_cast<size_t>(capacity), "%01u:%02u+%05u ", s / 60, s % 60, t % r);
  auto add = [&](const char* format, auto... args) {
    if (n < 0 || n >= capacity) return;
    const int32_t m = std::snprintf(line + n, static_cast<size_t>(capacity - n), format, args...);
    if (m > 0) n = n + m < capacity ? n + m : capacity - 1;
  };
  if (status < 0xF0) add("C%2d ", (status & 0x0F) + 1);
  switch (kind) {
    case 0x00: add("Zeros bytes!"); break;
    case 0x80: add("Note Off (%3d,%3d)", d1, d2); break;
    case 0x90: add("Note On  (%3d,%3d)", d1, d2); break;
    case 0xA0: add("Poly After-touch (%d, %d)", d1, d2); break;
    case 0xB0:
      if (d1 > 127) {
        add("Cntlr: ILEGAL CNTRLR");
      } else {
        // The controller's name from its "-" on (when the "-" is not the first character), cut
        // to 20 characters.
        const CString& entry = midi_controller_names()[static_cast<size_t>(d1)];
        const size_t dash = entry.find(u'-');
        const size_t from = dash != CString::npos && dash > 0 ? dash : 0;
        const size_t length = dash != CString::npos && dash > 0 ? 20 : entry.size();
        char name[64];
        size_t k = 0;
        for (size_t i = from; i < entry.size() && k < length && k + 1 < sizeof(name); ++i) {
          const char16_t c = entry[i];
          name[k++] = c < 0x80 ? static_cast<char>(c) : '?';
        }
        name[k] = 0;
        add("CC%d %d %s", d1, d2, name);
      }
      break;
    case 0xC0: add("Prg change (%3d)", d1 + 1); break;
    case 0xD0: add("Channel Pressure (%3d)", d1); break;
    case 0xE0: {
      const int32_t v = (d2 - 64) * 128 + d1;
      add("Bender (%.3d) %.3f", v, static_cast<double>(static_cast<float>(v) / 8192.0f));
      break;
    }
    case 0xF0:
      switch (status) {
        case 0xF0: {
          add("SYSEX");
          const int32_t shown = size < 10 ? size : 10;
          for (int32_t i = 0; i < shown; ++i) add(" %02X", bytes[i]);
          if (size > 10) add("...");
          break;
        }
        case 0xF8: add("CLOCK"); break;
        case 0xFA: add("CLOCK - Start"); break;
        case 0xFB: add("CLOCK - Continue"); break;
        case 0xFC: add("CLOCK - Stop"); break;
        default: add("SYSTEM (%x)", status); break;
      }
      break;
    default: add("Byte = %02x %02x %02x", kind, d1, d2); break;
  }
  add("\n");
  return n < 0 ? 0 : n;
}

void ug_midi_monitor::print(const char* text, int32_t length) {
  interThreadQue* queue = master ? master->audioToGuiQueue() : nullptr;
  if (!queue) return;
  char16_t units[kLineCapacity];
  if (length > kLineCapacity) length = kLineCapacity;
  for (int32_t i = 0; i < length; ++i) units[i] = static_cast<unsigned char>(text[i]);
  my_msg_que_output_stream s(queue, handle, msg_id::prnt);
  s.writeInt(my_output_stream::textSize(CStringView(units, static_cast<size_t>(length))));
  s.writeWString(CStringView(units, static_cast<size_t>(length)));
  s.send();
}
