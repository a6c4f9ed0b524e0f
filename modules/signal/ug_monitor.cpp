/*
 * Copies the signal input to the output while checking that its announced stream states match its
 * samples, and turns the findings into console text. open() installs the routine for an input with
 * no state yet and starts the periodic callbacks; onPlugStateChange() then picks the process
 * routine for each announced state. The routines share lastInput_, which copyAndCount()
 * overwrites, so a check must read it before the copy. mayReport() limits the repeatable reports,
 * and statusTick() opens them again.
 */
#include "modules/signal/ug_monitor.h"

#include <cmath>
#include <cstring>

#include "engine/module.h"
#include "platform/kernel.h"

TW_REGISTER_AUDIO_MODULE(u"Monitor", ug_monitor);

ug_base* create_ug_monitor() { return new ug_monitor; }

constexpr PinTable<ug_monitor::PN_COUNT> ug_monitor::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_monitor::midiIn_>(PN_MIDI_IN, u"MIDI In", DR_IN, u"", u"", 0, u"MIDI Input Plug"),
      pin<&ug_monitor::channel_>(PN_CHANNEL, u"Channel", DR_IN, u"-1",
                                 u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
                                 PF_NONLINEAR_INPUT | PF_IGNORE_PATCH_CHANGE, u"MIDI Channel"),
      pin<&ug_monitor::in_>(PN_IN, u"Signal in", DR_IN, u"0", u"", PF_LINEAR_INPUT,
                            u"Signal to Monitor, passed direct through to Output"),
      pin<&ug_monitor::out_>(PN_OUT, u"Signal Out", DR_OUT, u""),
      pin<&ug_monitor::printTime_>(PN_PRINT_TIME, u"Print Time", DR_IN, u"0", u"", PF_MINIMISED,
                                   u"Time in seconds between debug window printouts. (0 for none"),
      pin<&ug_monitor::printChanges_>(PN_PRINT_CHANGES, u"Print Input Stat Changes", DR_IN, u"1",
                                      u"", PF_MINIMISED,
                                      u"Print changes in input status to debug window"),
      pin<&ug_monitor::printTicks_>(
          PN_PRINT_TICKS, u"Print 'tick' processing", DR_IN, u"0", u"", PF_MINIMISED,
          u"Prints debug info for every processed sample (passthru routine)"),
      pin<&ug_monitor::dispMode_>(PN_DISP_MODE, u"Disp Mode", DR_IN, u"2",
                                  u"Func List, Func Changes, In Voltage, Denormal Count"),
      pin<&ug_monitor::useTrace_>(PN_USE_TRACE, u"Use Trace Window", DR_IN, u"0", u"", PF_MINIMISED,
                                  u"Prints debug info to C++ trace window"),
      pin<&ug_monitor::overload_>(PN_OVERLOAD, u"Engine Overload test", DR_IN, u"0", u"",
                                  PF_MINIMISED, u"Overloads audio engine briefly when pressed"),
  });
}
PinList ug_monitor::pinList() const { return pin_list<&ug_monitor::pinTable>(); }

namespace {

// A denormal: not zero, exponent bits (20 to 30 of the pattern as the test reads them) zero.
bool is_denormal(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, 4);
  // The second mask drops the sign bit, so that -0.0 counts as zero and not as a denormal.
  return (bits & 0x7FF00000u) == 0 && (bits & 0x7FFFFFFFu) != 0;
}

// What the console calls each report kind when it tells how many were held back.
const char* const kReportNames[] = {"Inp", "Stat-ERR", "Unnesc ST_STATIC"};

}  // namespace

ug_monitor::ug_monitor() { flags |= UG_FLAG_VOICE_MONITOR_IGNORE; }

void ug_monitor::open() {
  ug_base::open();
  build_controller_names();
  // Stays installed until the first state arrives, so a process call that comes earlier reveals
  // the missing announcement.
  setProcess<&ug_monitor::passNoStatus>();
  // At 44100 Hz this is 4410 samples. A rate below 10 would give 0 and make statusTick()
  // reschedule itself for the same instant, hence the minimum of 1.
  statusPeriod_ = static_cast<int32_t>(getSampleRate()) / 10;
  if (statusPeriod_ < 1) statusPeriod_ = 1;
  schedulePrintTick();
  scheduleCallback<&ug_monitor::statusTick>(samplePosition() +
                                            static_cast<uint32_t>(statusPeriod_));
  ConsoleText t;
  t.append("Open");
  print(t);
}

void ug_monitor::schedulePrintTick() {
  // Dropping the pending tick first keeps a changed Print Time from leaving two chains of ticks
  // running.
  cancelCallback<&ug_monitor::printTick>();
  // 0.5 s at 44100 Hz gives 22050 samples; a Print Time of 0 gives a period of 0, which leaves the
  // tick off.
  const float period = getSampleRate() * static_cast<float>(printTime_);
  // A period that is no number, or beyond any sample count, prints nothing.
  printPeriod_ = period >= 1.0f && period < 2.0e9f ? static_cast<int32_t>(period) : 0;
  if (printPeriod_ > 0)
    scheduleCallback<&ug_monitor::printTick>(samplePosition() +
                                             static_cast<uint32_t>(printPeriod_));
}

void ug_monitor::print(const ConsoleText& text) {
  send_console_text(audioToGuiQueue(), handle, text);
}

bool ug_monitor::mayReport(Report kind) {
  // Of five reports of one kind between two status ticks, the first is printed and the other four
  // are counted in heldBack_.
  if (reported_[kind]) {
    ++heldBack_[kind];
    return false;
  }
  reported_[kind] = true;
  return true;
}

void ug_monitor::onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) {
  switch (plug->index) {
    case PN_IN: {
      // printChanges_ is tested first, so that reports switched off neither use up the allowance
      // nor count as held back.
      if (printChanges_ && mayReport(kStateChange)) {
        ConsoleText t;
        t.appendTimePrefix(time, getSampleRate());
        char name[16] = {};
        const char16_t* wide = stream_state_name(state);
        // Stops at 15 characters, which leaves the last zero of the array as terminator.
        for (size_t i = 0; i + 1 < sizeof name && wide[i]; ++i)
          name[i] = static_cast<char>(wide[i]);
        t.append("Inp %s.   %.3g V", name, static_cast<double>(plug->currentSample()) * 10.0);
        print(t);
        requestRefresh();
      }
      status_ = state;
      if (state == ST_RUN) {
        setProcess<&ug_monitor::passStreaming>();
      } else {
        // Also taken when a one-off change is announced while already static, so the first sample
        // after each announcement is checked for a real change.
        setProcess<&ug_monitor::passFirstStatic>();
      }
      getPlug(PN_OUT)->transmitState(time, state);
      break;
    }
    case PN_PRINT_TIME: schedulePrintTick(); break;
    case PN_OVERLOAD:
      if (overload_) kernel::sleep_ms(300);  // the test's purpose: stall the audio thread
      break;
    default: break;
  }
}

void ug_monitor::copyAndCount(int32_t offset, int32_t count) {
  const float* in = in_ + offset;
  float* out = out_ + offset;
  int32_t denormals = 0;
  for (int32_t i = 0; i < count; ++i) {
    denormals += is_denormal(in[i]) ? 1 : 0;
    out[i] = in[i];
  }
  denormals_ += denormals;
  // The next call compares against this sample. An empty run must leave it alone, as there is no
  // last sample to read.
  if (count > 0) lastInput_ = in[count - 1];
}

void ug_monitor::passStreaming(int32_t offset, int32_t count) { copyAndCount(offset, count); }

void ug_monitor::passNoStatus(int32_t offset, int32_t count) {
  // Needs no mayReport(): the routine replaces itself below, so it reports once per installation.
  ConsoleText t;
  t.append("Inp Status ERR. No Status received at startup.");
  print(t);
  // Reported once; the watch stays off until a state arrives.
  setProcess<&ug_monitor::passStreaming>();
  copyAndCount(offset, count);
}

void ug_monitor::passFirstStatic(int32_t offset, int32_t count) {
  // Reads a sample before any count test, so the run must hold at least one.
  const float x = in_[offset];
  if (x == lastInput_ && mayReport(kNeedlessStatic)) {
    ConsoleText t;
    t.appendTimePrefix(samplePosition(), getSampleRate());
    t.append("Unnesc ST_STATIC. Input %.2f V ->  %.2f V", static_cast<double>(lastInput_) * 10.0,
             static_cast<double>(x) * 10.0);
    print(t);
  }
  // Copying this one sample moves lastInput_ to the new value; otherwise passStatic() would take
  // the announced change for a broken rule.
  copyAndCount(offset, 1);
  setProcess<&ug_monitor::passStatic>();
  // The rest of the run is checked here, because the routine just installed serves later calls.
  if (count > 1) passStatic(offset + 1, count - 1);
}

void ug_monitor::passStatic(int32_t offset, int32_t count) {
  const float* in = in_ + offset;
  float last = lastInput_;
  for (int32_t i = 0; i < count; ++i) {
    const float x = in[i];
    // Written as a negated equality so that a sample that is not a number counts as a change.
    if (!(x == last) && mayReport(kStaticChanged)) {
      ConsoleText t;
      t.appendTimePrefix(samplePosition() + static_cast<uint32_t>(i), getSampleRate());
      t.append("Stat-ERR. Input %.4f V -> %.4f V", static_cast<double>(last) * 10.0,
               static_cast<double>(x) * 10.0);
      print(t);
    }
    // Advances even when the report is held back, so a single step counts once and not at every
    // sample after it.
    last = x;
  }
  copyAndCount(offset, count);
}

void ug_monitor::statusTick() {
  const uint32_t now = samplePosition();
  if (status_ != statusSent_) {
    requestRefresh();
    statusSent_ = status_;
  }
  // A one-off change is over by the next tick. The altered value differs from statusSent_, so that
  // tick requests one more refresh.
  if (status_ == ST_STATIC) status_ = ST_STOP;
  for (int32_t k = 0; k < kReportKinds; ++k) {
    if (heldBack_[k] > 0) {
      ConsoleText t;
      t.appendTimePrefix(now, getSampleRate());
      t.append("%s: %d more held back\n", kReportNames[k], heldBack_[k]);
      print(t);
    }
    // Clearing both arrays starts a new allowance for each kind, whether or not anything was
    // withheld.
    heldBack_[k] = 0;
    reported_[k] = false;
  }
  scheduleCallback<&ug_monitor::statusTick>(now + static_cast<uint32_t>(statusPeriod_));
}

void ug_monitor::printTick() {
  const uint32_t now = samplePosition();
  if (dispMode_ == kInVoltage) {
    const float v = getPlug(PN_IN)->currentSample();
    // voltsShown_ starts at 0, so an input resting at 0 V prints nothing; later a line appears
    // when the value differs from the last one printed.
    if (!(v == voltsShown_)) {
      voltsShown_ = v;
      ConsoleText t;
      t.append("%f Volts\n", static_cast<double>(v) * 10.0);
      print(t);
    }
  } else if (dispMode_ == kDenormalCount) {
    // denormalsShown_ starts at -1, so the first tick in this mode prints even a count of 0.
    if (denormals_ != denormalsShown_) {
      denormalsShown_ = denormals_;
      ConsoleText t;
      t.append("%d Denormals\n", denormals_);
      print(t);
    }
  }
  // The period is at least 1 here, because schedulePrintTick() cancels this callback before it can
  // set 0.
  scheduleCallback<&ug_monitor::printTick>(now + static_cast<uint32_t>(printPeriod_));
}

void ug_monitor::handleEvent(TonweaverEvent* event) {
  if (event->eventType == UET_EVENT_MIDI) {
    printMidi(event->timeStamp, event->parm2, event->data());
    return;
  }
  ug_base::handleEvent(event);
}

void ug_monitor::printMidi(uint32_t time, int32_t size, const uint8_t* bytes) {
  if (!bytes) size = 0;
  // Missing bytes read as 0, so an empty message ends in the "Zeros bytes!" case, and a note-on
  // cut off after its note number prints as a note-off.
  const uint32_t status = size > 0 ? bytes[0] : 0u;
  const uint32_t data1 = size > 1 ? bytes[1] : 0u;
  const uint32_t data2 = size > 2 ? bytes[2] : 0u;
  // Drops the low four bits, which carry the channel in channel messages: 0x93 becomes 0x90.
  uint32_t kind = status & 0xF0u;
  if (kind == 0x90u && data2 == 0) kind = 0x80u;  // a note-on of velocity 0 is a note-off

  ConsoleText t;
  t.appendTimePrefix(time, getSampleRate());
  switch (kind) {
    case 0x00: t.append("Zeros bytes!"); break;
    case 0x80: t.append("Note Off (%3u,%3u)", data1, data2); break;
    case 0x90: t.append("Note On  (%3u,%3u)", data1, data2); break;
    case 0xA0: t.append("Patern (%u)", data1); break;
    case 0xB0: {
      // Guards the name lookup: a malformed data byte of 128 or more must not index the table.
      if (data1 < 128) {
        char name[21] = {};
        const CString& wide = midi_controller_names()[data1];
        // At most 20 characters are copied, so the 21st stays zero and ends the string.
        for (size_t i = 0; i < 20 && i < wide.size(); ++i) {
          name[i] = wide[i] < 0x80 ? static_cast<char>(wide[i]) : '?';
        }
        t.append("Control (%s 0x%02x )", name, data2);
      } else {  // no name for a number beyond the table
        t.append("Control (%3u 0x%02x )", data1, data2);
      }
      break;
    }
    case 0xC0: t.append("Prg change (%3u)", data1); break;
    case 0xD0: t.append("Channel Pressure (%3u)", data1); break;
    case 0xE0: t.append("Bender (%3u)", data1); break;
    case 0xF0:
      // System messages differ in the low four bits, so the full status byte decides here.
      switch (status) {
        case 0xF0: {
          t.append("SYSEX");
          // A 12-byte message shows its first ten bytes and then "...".
          const int32_t shown = size < 10 ? size : 10;
          for (int32_t i = 0; i < shown; ++i) t.append(" %02X", bytes[i]);
          if (size > 10) t.append("...");
          break;
        }
        case 0xF8: t.append("CLOCK"); break;
        case 0xFA: t.append("CLOCK - Start"); break;
        case 0xFB: t.append("CLOCK - Continue"); break;
        case 0xFC: t.append("CLOCK - Stop"); break;
        default: t.append("SYSTEM (%x)", status); break;
      }
      break;
    // Reached by a first byte from 0x10 to 0x7F, which is no status byte.
    default: t.append("Byte = %02x %02x %02x", kind, data1, data2); break;
  }
  t.append("\n");
  print(t);
}
