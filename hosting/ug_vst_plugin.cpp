/*
 * Runs a hosted VST plug-in as an audio module. runSubBlock moves incoming MIDI out of the event
 * queue, either into midiIn_ or, for controllers with an assignment, back into the queue as
 * controller events that handleEvent turns into parameter changes. The routine picked by
 * chooseProcessRoutine then gives the plug-in the MIDI and the audio of a block, directly or
 * through 32-sample aligned blocks. Calls coming back from the plug-in are told apart by a
 * per-thread mark, and whatever comes from another thread goes through crossing_. The first
 * exception from a processing call switches to silence until the next open.
 */
#include "hosting/ug_vst_plugin.h"

#include <algorithm>
#include <cstring>

#include "core/automation_kind.h"
#include "engine/event_pool.h"
#include "engine/midi_helpers.h"
#include "engine/tw_audio_master.h"
#include "hosting/fixed_text.h"
#include "hosting/foreign_bounds.h"
#include "hosting/parameter_vst.h"
#include "hosting/vst_hosted_plugin.h"
#include "platform/foreign_code.h"

TW_REGISTER_AUDIO_MODULE(u"VST Plugin", ug_vst_plugin);

ug_base* create_ug_vst_plugin() { return new ug_vst_plugin; }

namespace {
// Message-box style of the failure report: the error icon.
constexpr int32_t kErrorStyle = 0x10;
}  // namespace

// The order matters: open takes the audio plugs to lie between PN_SIGNAL_IN and the last four, and
// onPlugStateChange finds the two fixes by counting from the end. A pin added after the audio pins
// has to be matched in both.
constexpr std::array<PinSpec, ug_vst_plugin::PN_COUNT> ug_vst_plugin::pinTable() {
  return {
      pin<&ug_vst_plugin::midiInPin_>(PN_MIDI_IN, u"MIDI In", DR_IN, u"", u"", 0,
                                      u"MIDI Input Plug"),
      pin<&ug_vst_plugin::channel_>(PN_CHANNEL, u"Channel", DR_IN, u"-1",
                                    u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
                                    PF_NONLINEAR_INPUT | PF_IGNORE_PATCH_CHANGE, u"MIDI Channel"),
      pin<&ug_vst_plugin::midiOutPin_>(PN_MIDI_OUT, u"MIDI Out", DR_OUT, u"", u"", 0,
                                       u"MIDI Output Plug"),
      unbound_pin(PN_SIGNAL_IN, DT_VOLTS, u"Signal in", DR_IN, u"0", u"",
                  PF_SPARE_0x40 | PF_NONLINEAR_INPUT),
      unbound_pin(PN_SIGNAL_OUT, DT_VOLTS, u"Signal Out", DR_OUT, u"", u"", PF_SPARE_0x40),
      pin<&ug_vst_plugin::replacingFix_>(
          PN_REPLACING_FIX, u"ProcessReplacing Fix", DR_IN, u"0", u"", PF_MINIMISED,
          u"Some Plugins malfunction in 'ProcessReplacing' mode. This works around the 'bug'"),
      pin<&ug_vst_plugin::alignmentFix_>(PN_ALIGNMENT_FIX, u"Data Alignment Fix", DR_IN, u"0", u"",
                                         PF_MINIMISED,
                                         u"Some Plugins expect audio aligned in memory. This fixes "
                                         u"the problem (with some performance overhead)"),
      pin<&ug_vst_plugin::midiAutomation_>(
          PN_MIDI_AUTOMATION, u"MIDI Automation", DR_IN, u"0", u"", PF_MINIMISED,
          u"Enables Automation of incoming MIDI to plugin's paramters"),
      pin<&ug_vst_plugin::controlsOnPanel_>(PN_CONTROLS_ON_PANEL, u"Controls On Panel", DR_IN, u"0",
                                            u"", PF_MINIMISED),
  };
}

PinList ug_vst_plugin::pinList() const { return pin_list<&ug_vst_plugin::pinTable>(); }

namespace {

// The module whose call of its plug-in runs on this thread, and whether the call is one of its
// processing (MIDI the plug-in sends from there goes straight out).
struct CallMark {
  ug_vst_plugin* module = nullptr;
  bool processing = false;
};
// One mark per thread, so a thread the plug-in started itself finds no module here and is not
// mistaken for the audio thread.
thread_local CallMark t_call;

// The previous mark is put back at the end, also when an exception passes through, so a call
// nested in another leaves the outer one's mark intact.
struct CallScope {
  CallScope(ug_vst_plugin* m, bool processing) : outer(t_call) { t_call = {m, processing}; }
  ~CallScope() { t_call = outer; }
  CallMark outer;
};

struct ProcessingScope : CallScope {
  explicit ProcessingScope(ug_vst_plugin* m) : CallScope(m, true) {}
};

bool passes_channel(uint8_t status, int16_t channel) {
  // Channel -1 lets all through, and status bytes from 0xF0 up carry no channel. Otherwise the low
  // four bits decide: 0x93 passes for channel 3 only.
  return channel < 0 || status >= 0xF0 || (status & 0x0F) == channel;
}

// The events of a plug-in's record that are read (at most the bound on them).
int32_t event_count(const vst::VstEvents* events) {
  return std::min(events->numEvents, foreign_bounds::kHostedEventsPerCall);
}

}  // namespace

ug_vst_plugin::ug_vst_plugin()
    : joined_(new uint8_t[kMidiRingBytes]()),
      events_(256, 4096, 0x00),
      ownCrossing_(std::make_unique<VstThreadCrossing>()),
      crossing_(ownCrossing_.get()) {
  events_.prepare();  // built away from the audio thread: its first block finds the room in memory
}

ug_vst_plugin::~ug_vst_plugin() = default;

void ug_vst_plugin::setCrossing(VstThreadCrossing* crossing) {
  // Null keeps the crossing made in the constructor. A crossing given here is not owned and must
  // outlive its use by this module, as close still writes to it.
  if (!crossing) return;
  crossing_ = crossing;
  ownCrossing_.reset();
}

ug_vst_plugin* ug_vst_plugin::callingModule(const VstHostedPlugin* plugin) {
  ug_vst_plugin* m = t_call.module;
  // The plug-in must match as well: while one module's plug-in runs, a call back from a different
  // one gets null.
  return m && plugin && m->plugin_ == plugin ? m : nullptr;
}

bool ug_vst_plugin::processingHere(const VstHostedPlugin* plugin) {
  return t_call.processing && callingModule(plugin);
}

void ug_vst_plugin::listPins(InterfaceObjectArray& list) {
  const PinList pins = pinList();
  for (size_t i = 0; i < pins.size(); ++i) {
    const PinInfo p = pins[i];
    void* member = pins.member(this, i);
    list.push_back(std::make_unique<InterfaceObject>(
        member, CString(p.name), p.direction, p.datatype, CString(p.defaultValue), CString(p.extra),
        p.flags, CString(p.help), nullptr));
    list.back()->setPlugIdField(p.id);
  }
}

void ug_vst_plugin::makePlugs(int32_t inputs, int32_t outputs) {
  InterfaceObjectArray list;
  listPins(list);
  for (const auto& pin : list) {
    // The two signal pins are repeated once per channel, the others made once. A plug-in with 2
    // inputs and 2 outputs gets 11 plugs: three before the audio, four audio plugs at 3 to 6, and
    // the settings at 7 to 10.
    const int32_t n = pin->getPlugId() == PN_SIGNAL_IN    ? inputs
                      : pin->getPlugId() == PN_SIGNAL_OUT ? outputs
                                                          : 1;
    for (int32_t i = 0; i < n; ++i) addPlug(new UPlug(this, *pin));
  }
  setupPlugBuffers();
}

void ug_vst_plugin::open() {
  ug_base::open();
  inputBase_.clear();
  outputBase_.clear();
  // The last four plugs are settings, so the audio plugs end before them. Their buffer starts are
  // kept here, and the process routines only add the offset.
  for (int32_t i = PN_SIGNAL_IN; i < plugCount() - 4; ++i) {
    UPlug* p = getPlug(i);
    if (p->datatype != DT_VOLTS) continue;
    (p->direction == DR_IN ? inputBase_ : outputBase_).push_back(p->getBuffer());
  }
  // The plug-in gets at least its own channel counts (a plug it has no pin for reads silence
  // and writes into scratch).
  const size_t ins = std::max<size_t>(inputBase_.size(), plugin_ ? plugin_->getNumInputs() : 0);
  const size_t outs = std::max<size_t>(outputBase_.size(), plugin_ ? plugin_->getNumOutputs() : 0);
  // Each list has one entry more than there are channels, left null at the end; the code that
  // fills the lists uses size() - 1 as the channel count.
  inputs_.assign(ins + 1, nullptr);
  outputs_.assign(outs + 1, nullptr);
  inBlocks_.assign((ins + 1) * kAlignBlock, 0.0f);
  outBlocks_.assign((outs + 1) * kAlignBlock, 0.0f);
  // One scratch buffer per direction serves all channels without a plug, so it has to hold a whole
  // sub-block.
  const size_t block = static_cast<size_t>(std::max(getSubBlockSize(), 1)) + 8;
  scratchIn_.assign(block, 0.0f);
  scratchOut_.assign(block, 0.0f);
  inFill_ = 0;
  aligned_ = false;
  // An assignment adds at most one entry to any one list, so this is room enough for a rebuild on
  // the audio thread without allocating.
  for (auto& list : controllerLists_) list.reserve(static_cast<size_t>(assignmentCount_) * 4);
  midiIn_.clear();
  // MIDI the plug-in sent while no module ran it is not heard; its other threads learn the
  // block size it runs at.
  crossing_->discardMidi();
  // The matching call in close sets 0, so other threads see a block size only while the module is
  // open.
  crossing_->setBlockSize(getSubBlockSize());
  failed_ = false;
  // The name a failure is reported with, taken here: the audio thread makes no text.
  name_.clear();
  if (plugin_ && plugin_->isLoaded()) {
    try {
      name_ = plugin_->getEffectName();
    } catch (...) {}
  }
  // Comes after the channel lists and blocks are sized, because choosing the routine may already
  // point inputs_ and outputs_ into them.
  startPlugin();
  rebuildControllerLists();
}

void ug_vst_plugin::close() {
  if (plugin_ && plugin_->isLoaded()) {
    // Marked as outside processing: MIDI the plug-in sends while suspending is queued in the
    // crossing and not sent into the graph.
    CallScope scope(this, false);
    plugin_->suspend();
  }
  crossing_->setBlockSize(0);
  crossing_->clearTime();
  ug_base::close();
}

void ug_vst_plugin::startPlugin() {
  if (!plugin_ || !plugin_->isLoaded()) {  // nothing to run: silent, then asleep
    for (UPlug* p : plugList())
      if (p->direction == DR_OUT && p->datatype == DT_VOLTS) p->transmitState(position, ST_STATIC);
    setProcess<&ug_vst_plugin::processSilent>();
    // The one run writes the zeros into the output buffers before the module holds.
    runOnceThenHold();
    return;
  }
  try {
    // As in close, MIDI sent from inside these calls is queued, and sendQueuedMidiOut passes it on
    // in the next sub-block.
    CallScope scope(this, false);
    plugin_->setSampleRate(getSampleRate());
    plugin_->setBlockSize(getSubBlockSize());
    plugin_->resume();
    plugin_->setSampleRate(getSampleRate());
    plugin_->setBlockSize(getSubBlockSize());
  } catch (...) {
    fail(u"resume");
    return;
  }
  for (UPlug* p : plugList())
    if (p->direction == DR_OUT && p->datatype == DT_VOLTS) p->transmitState(position, ST_RUN);
  chooseProcessRoutine();
}

void ug_vst_plugin::chooseProcessRoutine() {
  // Tested on every choice, so changing one of the fix pins cannot bring a failed plug-in back to
  // life.
  if (failed_ || !plugin_ || !plugin_->isLoaded()) {
    setProcess<&ug_vst_plugin::processSilent>();
    return;
  }
  const bool replacing = plugin_->canReplacing() && !replacingFix_;
  const size_t ins = inputs_.size() - 1, outs = outputs_.size() - 1;
  if (alignmentFix_) {
    // These pointers stay fixed while the aligned routines are in use, whereas processDirect sets
    // its own for every call.
    for (size_t i = 0; i < ins; ++i) inputs_[i] = &inBlocks_[i * kAlignBlock];
    for (size_t j = 0; j < outs; ++j) outputs_[j] = &outBlocks_[j * kAlignBlock];
    // Switching only between replacing and accumulating keeps the samples under way; coming from a
    // direct routine must clear them, or old output would be played.
    if (!aligned_) {  // the delay starts anew: silence until the first block is processed
      inFill_ = 0;
      std::fill(outBlocks_.begin(), outBlocks_.end(), 0.0f);
    }
    aligned_ = true;
    if (replacing)
      setProcess<&ug_vst_plugin::processAlignedReplacing>();
    else
      setProcess<&ug_vst_plugin::processAlignedAccumulating>();
  } else if (replacing) {
    aligned_ = false;
    setProcess<&ug_vst_plugin::processReplacing>();
  } else {
    aligned_ = false;
    setProcess<&ug_vst_plugin::processAccumulating>();
  }
}

void ug_vst_plugin::onPlugStateChange(uint32_t, UPlug* plug, int32_t) {
  const int32_t n = plugCount();
  // Counted from the end because the number of audio plugs varies: with 11 plugs these are 7, the
  // replacing fix, and 8, the alignment fix.
  if (plug->index == n - 4 || plug->index == n - 3) chooseProcessRoutine();
}

void ug_vst_plugin::onUiNotify(int32_t code, int32_t value) {
  if (code == UN_ASSIGNMENTS_CHANGED)
    rebuildControllerLists();
  else
    ug_base::onUiNotify(code, value);
}

void ug_vst_plugin::rebuildControllerLists() {
  for (auto& list : controllerLists_) list.clear();
  const auto add = [&](int32_t controller, VstControllerAssignment* a) {
    auto& list = controllerLists_[static_cast<size_t>(controller)];
    // A list that is full drops the entry: growing it would allocate on the audio thread.
    if (list.size() < list.capacity()) list.push_back(a);  // room made at open
  };
  for (int32_t i = assignmentCount_ - 1; i >= 0; --i) {
    VstControllerAssignment* a = &assignments_[i];
    const int32_t controller = a->controller.load(std::memory_order_relaxed);
    // The assignment is packed into one integer, the kind in bits 24 to 31 and the number below. A
    // negative value means no controller and is skipped.
    const int32_t kind = (controller >> 24) & 0xFF;
    const int32_t number = controller & 0xFF;
    if (controller < 0) continue;
    if (kind == AK_CC && number < 128) {
      add(number, a);
      // Controllers 0 to 31 have their low seven bits on the number 32 higher, so an assignment to
      // 7 is also listed under 39.
      if (number < 32) add(number + 32, a);
    } else if (kind == AK_RPN) {
      // 101 and 100 select the parameter, 6 and 38 carry its value. handleEvent does not walk the
      // lists of the selecting controllers; their entries are there because takeMidiIn diverts a
      // controller only when its list is not empty.
      for (int32_t c : {101, 100, 6, 38}) add(c, a);
    } else if (kind == AK_NRPN) {
      for (int32_t c : {99, 98, 6, 38}) add(c, a);
    }
  }
}

// ---------------------------------------------------------------------------- MIDI in

void ug_vst_plugin::runSubBlock(int32_t offset, int32_t count) {
  // A thread of the plug-in's own asked for the time: the host is asked here, on this thread.
  if (const int32_t wanted = crossing_->takeWantedTime(); wanted >= 0) hostTime(wanted);
  // Goes out at the start of the sub-block, before the plug-in runs and sends MIDI of its own for
  // it.
  sendQueuedMidiOut();
  // All MIDI up to the end of the sub-block is taken out first, so the base class does not cut the
  // audio at each note, while the controller events put back still take effect at their own time.
  takeMidiIn(position + static_cast<uint32_t>(count));
  ug_base::runSubBlock(offset, count);
}

void ug_vst_plugin::takeMidiIn(uint32_t end) {
  TonweaverEvent* e = eventsHead_;
  while (e && clock_before(e->timeStamp, end)) {
    // Read before the event is deleted, since its link is gone afterwards.
    TonweaverEvent* next = e->next;
    if (e->eventType != UET_EVENT_MIDI || e->parm1 != PN_MIDI_IN) {
      e = next;
      continue;
    }
    const uint8_t* bytes = e->data();
    const int32_t length = e->parm2;
    const uint32_t time = e->timeStamp;
    // Long messages and system exclusive skip the channel test and go to the plug-in unsplit.
    const bool longMessage = length > 4 || (length > 0 && bytes[0] == 0xF0);
    const bool passes = length > 0 && passes_channel(bytes[0], channel_);
    // Without a plug-in to read them, messages would only pile up in midiIn_.
    if (!plugin_ || failed_) {  // nothing takes MIDI
      deleteEvent(e);
      e = next;
      continue;
    }
    // Only a complete control change with at least one assignment is diverted, and it then no
    // longer reaches the plug-in as MIDI. For 0xB0 7 100, the controller event carries 7 and 100
    // at the same time stamp.
    if (midiAutomation_ && !longMessage && passes && length >= 3 && (bytes[0] & 0xF0) == 0xB0 &&
        bytes[1] < 128 && !controllerLists_[bytes[1]].empty()) {
      TonweaverEvent* c =
          master->eventPool().allocate(time, kControllerEvent, bytes[1], bytes[2] & 0x7F);
      deleteEvent(e);
      addEvent(c);
    } else {
      if (length > 0 && (longMessage || passes)) midiIn_.write(time, bytes, length);
      deleteEvent(e);
    }
    e = next;
  }
}

void ug_vst_plugin::handleEvent(TonweaverEvent* e) {
  if (e->eventType != kControllerEvent) {
    ug_base::handleEvent(e);
    return;
  }
  const int32_t c = e->parm1;
  const int32_t v = e->parm2 & 0x7F;
  switch (c) {
    case 98:
      // The number arrives in two halves, in either order: 99 with value 1 gives 128, then 98 with
      // value 8 gives 136. Each half keeps the other, and -1, meaning none selected, counts as 0.
      nrpnNumber_ = (std::max(nrpnNumber_, 0) & ~0x7F) | v;
      // Selecting one kind cancels the other, so the data controllers 6 and 38 act on the latest
      // selection only.
      rpnNumber_ = -1;
      return;
    case 99:
      nrpnNumber_ = (std::max(nrpnNumber_, 0) & 0x7F) | (v << 7);
      rpnNumber_ = -1;
      return;
    case 100:
      rpnNumber_ = (std::max(rpnNumber_, 0) & ~0x7F) | v;
      nrpnNumber_ = -1;
      return;
    case 101:
      rpnNumber_ = (std::max(rpnNumber_, 0) & 0x7F) | (v << 7);
      nrpnNumber_ = -1;
      return;
    default: break;
  }
  if (c < 0 || c >= 128) return;
  bool changed = false;
  for (VstControllerAssignment* a : controllerLists_[static_cast<size_t>(c)]) {
    const int32_t controller = a->controller.load(std::memory_order_relaxed);
    const int32_t kind = (controller >> 24) & 0xFF;
    int32_t high = -1;  // the controller of the assignment's high seven bits
    if (kind == AK_CC) high = controller & 0xFF;
    // Data entry counts only while the selected number equals the low 16 bits of the assignment;
    // otherwise high stays -1 and the assignment is passed over.
    if (kind == AK_RPN && rpnNumber_ == (controller & 0xFFFF)) high = 6;
    if (kind == AK_NRPN && nrpnNumber_ == (controller & 0xFFFF)) high = 6;
    if (high < 0) continue;
    if (c == high) {
      // The value has 14 bits, and each controller replaces its own seven: a high part of 100
      // gives 12800, and a low part of 5 then makes it 12805.
      a->value = static_cast<uint16_t>((a->value & 0x7F) | (v << 7));
    } else if (high < 32 && c == high + 32) {
      a->value = static_cast<uint16_t>((a->value & ~0x7F) | v);
    } else {
      continue;
    }
    // Tested for each assignment, so after a failure the remaining ones still store their values
    // but the plug-in is not called.
    if (plugin_ && !failed_) {
      try {
        // A plug-in that reports the change back (audioMasterAutomate) does so from inside us.
        ProcessingScope scope(this);
        parameter_vst::applyControllerValue(*plugin_, *a);
      } catch (...) {
        fail(u"setParameter");
      }
    }
    changed = true;
  }
  if (changed) requestRefresh();
}

void ug_vst_plugin::refreshIfProcessing() {
  // A parameter change the plug-in reports from another thread, or outside its processing, asks
  // for no refresh here.
  if (t_call.module == this && t_call.processing) requestRefresh();
}

const vst::VstTimeInfo* ug_vst_plugin::hostTime(int32_t flags) {
  static_assert(sizeof(HostTimeInfo) == sizeof(vst::VstTimeInfo));
  const HostTimeInfo* time = master ? master->getHostTime(flags) : nullptr;
  if (!time) return nullptr;
  const auto* info = reinterpret_cast<const vst::VstTimeInfo*>(time);
  // The copy lets the plug-in's other threads read the time without calling the host; the returned
  // pointer is the host's own record.
  crossing_->publishTime(*info);
  return info;
}

void ug_vst_plugin::buildMidiEvents(uint32_t start, int32_t count) {
  events_.clear();
  const uint32_t end = start + static_cast<uint32_t>(count);
  // Stops at the first message at or after the end, which waits for the next block.
  while (!midiIn_.isEmpty() && clock_before(midiIn_.peekTime(), end)) {
    uint32_t time = 0;
    const int32_t n = midiIn_.readJoined(time, joined_.get(), kMidiRingBytes);
    if (n <= 0) continue;
    // A place within the block: with start 1000, a message at 1010 gets 10. One already overdue
    // gets 0, as a negative place would lie before the block.
    const int32_t delta = clock_before(time, start) ? 0 : static_cast<int32_t>(time - start);
    if (joined_[0] == 0xF0)
      events_.addSysex(delta, joined_.get(), n);
    else
      events_.addMidi(delta, joined_.get(), std::min(n, 4));
  }
}

// ---------------------------------------------------------------------------- MIDI out

void ug_vst_plugin::onPluginMidiOut(const vst::VstEvents* events) {
  if (!events) return;
  // Another thread, or a call of the plug-in outside its processing: queued whole, or dropped
  // when there is no room.
  if (t_call.module != this || !t_call.processing) return crossing_->queueMidi(events);
  const auto* const* slots = vst::vst_event_slots(events);
  UPlug* out = getPlug(PN_MIDI_OUT);
  for (int32_t i = 0; i < event_count(events); ++i) {
    const vst::VstEvent* e = slots[i];
    if (!e) continue;
    // outTime_ is set just before the calls to the plug-in, to where the output of the block will
    // be heard, so MIDI out keeps step with the audio in the aligned routines too.
    const uint32_t time = outTime_ + static_cast<uint32_t>(std::max(e->deltaFrames, 0));
    if (e->type == vst::kVstMidiType) {
      const auto* m = reinterpret_cast<const vst::VstMidiEvent*>(e);
      const auto* b = reinterpret_cast<const uint8_t*>(m->midiData);
      send_midi_bytes(out, time, b, midi_message_length(b[0]));
    } else if (e->type == vst::kVstSysExType) {
      const auto* x = reinterpret_cast<const vst::VstMidiSysexEvent*>(e);
      if (x->sysexDump && x->dumpBytes > 0)
        send_midi_bytes(out, time, reinterpret_cast<const uint8_t*>(x->sysexDump), x->dumpBytes);
    }
  }
}

void ug_vst_plugin::sendQueuedMidiOut() {
  UPlug* out = getPlug(PN_MIDI_OUT);
  // A message can come in two pieces, which are sent as one, stamped with the start of the
  // sub-block.
  crossing_->takeMidi([&](const uint8_t* first, int32_t n1, const uint8_t* second, int32_t n2) {
    send_midi_bytes(out, position, first, n1, second, n2);
  });
}

// ---------------------------------------------------------------------------- processing

bool ug_vst_plugin::callProcessEvents() {
  // An empty list counts as success, and the plug-in is spared a call without events.
  if (events_.size() == 0) return true;
  try {
    ProcessingScope scope(this);
    plugin_->dispatch(vst::effProcessEvents, 0, 0, events_.events());
  } catch (...) {
    fail(u"processEvents");
    return false;
  }
  return true;
}

bool ug_vst_plugin::callProcess(float** in, float** out, int32_t count, bool replacing) {
  vst::AEffect* effect = plugin_->effect();
  auto* routine = replacing ? effect->processReplacing : effect->process;
  if (!routine) return true;
  try {
    ProcessingScope scope(this);
    const foreign_code::Scope calling(foreign_code::Kind::plugin, plugin_->path(),
                                      replacing ? "in its processReplacing()" : "in its process()");
    routine(effect, in, out, count);
  } catch (...) {
    fail(replacing ? u"processReplacing" : u"process");
    return false;
  }
  return true;
}

void ug_vst_plugin::fail(const char16_t* call) {
  failed_ = true;
  // Takes over from the next run; the routine that was interrupted silences its own span when it
  // sees false returned.
  setProcess<&ug_vst_plugin::processSilent>();
  // Said once: the plug-in is not called again until the graph opens anew. The text is made
  // without allocating and leaves the audio thread through the queue to the GUI.
  FixedText t;
  t << CStringView(u"VST Plugin '") << CStringView(name_) << CStringView(u"' failed in ")
    << CStringView(call) << CStringView(u" and is not run any more.");
  if (master) master->showMessage(t.view(), kErrorStyle);
}

void ug_vst_plugin::silence(int32_t offset, int32_t count) {
  // Only outputs with a plug are written, the full span of each, including parts the plug-in had
  // already filled.
  for (float* o : outputBase_) std::fill_n(o + offset, count, 0.0f);
}

void ug_vst_plugin::processSilent(int32_t offset, int32_t count) {
  silence(offset, count);
  // Messages nobody will read are dropped, so they are not played late if the plug-in runs again.
  midiIn_.clear();
}

void ug_vst_plugin::processReplacing(int32_t offset, int32_t count) {
  // setProcess takes the routine as a template argument, so each mode has a function of its own
  // and the choice is not repeated per block.
  processDirect(offset, count, true);
}
void ug_vst_plugin::processAccumulating(int32_t offset, int32_t count) {
  processDirect(offset, count, false);
}
void ug_vst_plugin::processAlignedReplacing(int32_t offset, int32_t count) {
  processAligned(offset, count, true);
}
void ug_vst_plugin::processAlignedAccumulating(int32_t offset, int32_t count) {
  processAligned(offset, count, false);
}

void ug_vst_plugin::processDirect(int32_t offset, int32_t count, bool replacing) {
  buildMidiEvents(position, count);
  // Channels the patch has no plug for read silence and write into scratch.
  for (size_t i = 0; i + 1 < inputs_.size(); ++i)
    inputs_[i] = i < inputBase_.size() ? inputBase_[i] + offset : scratchIn_.data();
  for (size_t j = 0; j + 1 < outputs_.size(); ++j)
    outputs_[j] = j < outputBase_.size() ? outputBase_[j] + offset : scratchOut_.data();
  // The accumulating call adds to what is in the buffer, so the outputs must start at zero; the
  // replacing call overwrites them.
  if (!replacing)
    for (float* o : outputBase_) std::fill_n(o + offset, count, 0.0f);
  // Must be set before the events are handed over, as the plug-in may send MIDI from within that
  // call.
  outTime_ = position;
  // The events go first, so the plug-in knows the notes of the block when it makes the audio. If
  // either call fails, the whole span is silenced.
  if (!callProcessEvents() || !callProcess(inputs_.data(), outputs_.data(), count, replacing))
    silence(offset, count);
}

// Every sample passes through one 32-sample block: a block is processed once its last input
// sample has arrived, and its output is played while the next block gathers. The output is thus
// the processed input exactly 32 samples later at every block size (silence for the first 32
// samples), and MIDI, given to the plug-in at its place in the block, goes through the same delay.
void ug_vst_plugin::processAligned(int32_t offset, int32_t count, bool replacing) {
  const size_t ins = inputs_.size() - 1, outs = outputs_.size() - 1;
  // The plug-in may have more outputs than the module has plugs; the extra ones are processed into
  // their blocks but not copied anywhere.
  const size_t played = std::min(outs, outputBase_.size());
  int32_t done = 0;
  while (done < count) {
    // As much as still fits into the block or is left of the span. With 8 samples gathered and a
    // count of 64, the rounds take 24, 32 and 8, the plug-in runs twice, and 8 samples stay for
    // the next span.
    const int32_t c = std::min(kAlignBlock - inFill_, count - done);
    for (size_t i = 0; i < ins; ++i) {
      float* block = &inBlocks_[i * kAlignBlock] + inFill_;
      if (i < inputBase_.size())
        std::copy_n(inputBase_[i] + offset + done, c, block);
      else
        std::fill_n(block, c, 0.0f);
    }
    // Output is read at the same place the input is written, before the plug-in overwrites the
    // block, so what is played is the result of the previous block.
    for (size_t j = 0; j < played; ++j)
      std::copy_n(&outBlocks_[j * kAlignBlock] + inFill_, c, outputBase_[j] + offset + done);
    inFill_ += c;
    done += c;
    if (inFill_ < kAlignBlock) break;
    inFill_ = 0;
    // The block may have begun in an earlier span: at position 1000 with 24 samples done, it
    // started at 992. The negative difference wraps in unsigned arithmetic and still gives that
    // time.
    const uint32_t blockStart = position + static_cast<uint32_t>(done - kAlignBlock);
    buildMidiEvents(blockStart, kAlignBlock);
    if (!replacing)
      for (size_t j = 0; j < outs; ++j) std::fill_n(outputs_[j], kAlignBlock, 0.0f);
    outTime_ = blockStart + kAlignBlock;  // where this block's output begins
    if (!callProcessEvents() ||
        !callProcess(inputs_.data(), outputs_.data(), kAlignBlock, replacing)) {
      // Also clears what this call had already copied out, so the whole span is silent and not cut
      // off in the middle.
      return silence(offset, count);
    }
  }
}
