/*
 * Watches audio inputs through two cooperating routines: accumulate() updates a mean per input on
 * every sample, and tick() compares each mean with the one last reported and asks for a refresh.
 * Any plug change goes through restart(), which wakes the module and keeps a single chain of ticks
 * going.
 */
#include "modules/signal/ug_control_plugs.h"

#include <cmath>

#include "engine/module.h"

TW_REGISTER_AUDIO_MODULE(u"Control Plugs", ug_control_plugs);

ug_base* create_ug_control_plugs() { return new ug_control_plugs; }

constexpr PinTable<ug_control_plugs::PN_COUNT> ug_control_plugs::pinTable() {
  return pin_table<PN_COUNT>({
      unbound_pin(PN_SPARE, DT_VOLTS, u"", DR_OUT, u"", u"",
                  PF_PRIVATE | PF_AUTO_RENAME | PF_SPARE_0x40),
  });
}
PinList ug_control_plugs::pinList() const { return pin_list<&ug_control_plugs::pinTable>(); }

void ug_control_plugs::setupPlugBuffers() { setupAllPlugBuffers(); }

void ug_control_plugs::open() {
  rate_ = 10;
  period_ = static_cast<int32_t>(getSampleRate()) / rate_;
  // At 44100 Hz the period is 4410 samples; the minimum of 1 keeps each tick later than the one
  // before.
  if (period_ < 1) period_ = 1;
  ug_base::open();
  setProcess<&ug_control_plugs::accumulate>();
  watched_.clear();
  for (UPlug* p : plugList()) {
    // Index 0 is the declared spare output, so watching starts at plug 1.
    if (p->index < 1 || p->direction != DR_IN || p->datatype != DT_VOLTS) continue;
    watched_.push_back({p->getBuffer()});
  }
  scheduleCallback<&ug_control_plugs::tick>(0);  // overdue: runs at once
  timerOn_ = true;
}

void ug_control_plugs::accumulate(int32_t offset, int32_t count) {
  // A running mean weighed per sample, right for any length of call.
  for (Watch& w : watched_) {
    if (!w.buffer) continue;
    const float* in = w.buffer + offset;
    float a = w.average;
    // Each sample closes a thousandth of the gap: from 0, a constant 0.5 brings the mean to about
    // 0.316 after 1000 samples.
    for (int32_t i = 0; i < count; ++i) a += (in[i] - a) * 0.001f;
    w.average = a;
  }
}

void ug_control_plugs::tick() {
  bool changed = false;
  for (Watch& w : watched_) {
    const float d = std::fabs(w.reported - w.average);
    // A NaN fails the >= test, so it is checked for separately.
    if (d >= 0.00001f || std::isnan(d)) {
      w.reported = w.average;
      changed = true;
    }
    if (!std::isfinite(w.average)) w.average = 0.0f;  // a mean that is no number starts again
  }
  if (changed) requestRefresh();
  // stopNext_ is read before the last line can set it, so with static inputs one tick sets it and
  // the following tick makes a final comparison, then sleeps.
  if (stopNext_) {
    timerOn_ = false;
    setProcess<&ug_base::processSleep>();
  } else {
    setProcess<&ug_control_plugs::accumulate>();
    scheduleCallback<&ug_control_plugs::tick>(position + static_cast<uint32_t>(period_));
  }
  if (allStatic_) stopNext_ = true;
}

void ug_control_plugs::onPlugStateChange(uint32_t time, UPlug* plug, int32_t) {
  switch (plug->datatype) {
    case DT_VOLTS: break;
    case DT_STRING:
      sendText(plug);
      requestRefresh();
      break;
    default: requestRefresh(); break;
  }
  restart(time);
}

void ug_control_plugs::sendText(UPlug* plug) {
  interThreadQue* queue = audioToGuiQueue();
  if (!queue || !plug->value) return;
  const CString& text = plug->valueAs<CString>();
  const int32_t count = static_cast<int32_t>(text.size());
  my_msg_que_output_stream s(queue, handle, msg_id::updt);
  // The length counts what follows it: two 4-byte integers and 2 bytes per character, so 14 for
  // "abc".
  s.writeInt(8 + 2 * count);
  s.writeInt(plug->index);
  s.writeInt(count);
  s.write(text.data(), 2 * count);
  s.send();
}

void ug_control_plugs::restart(uint32_t time) {
  allStatic_ = true;
  for (auto it = plugList().rbegin(); it != plugList().rend(); ++it) {
    const UPlug* p = *it;
    if (p->direction == DR_IN && p->datatype == DT_VOLTS && p->state == ST_RUN) allStatic_ = false;
  }
  setProcess<&ug_control_plugs::accumulate>();
  // A tick already scheduled carries on; a second one would double the rate of checks.
  if (!timerOn_) {
    timerOn_ = true;
    scheduleCallback<&ug_control_plugs::tick>(time + static_cast<uint32_t>(period_));
  }
  stopNext_ = false;
}
