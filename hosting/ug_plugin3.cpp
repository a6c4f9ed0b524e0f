/*
 * Hosts a version-3 module on the audio side and answers the calls the module makes back. open
 * sizes the event arrays, hands over the buffers and queues the starting input values before the
 * module's own open. After that runSubBlock gathers engine events into taken_, processSpan
 * translates them into the linked records of chain_ for one process call, and the engine events
 * then go back to the pool. bufferOffset_ ties the two directions together: it says where the
 * module's buffers start and is part of the time given to values it sends through setPin. Once
 * failed_ is set, processing yields silence instead of calls.
 */
#include "hosting/ug_plugin3.h"

#include <cmath>
#include <cstring>

#include "core/conversion.h"
#include "core/cug.h"
#include "core/plugin_folders.h"
#include "engine/message_stream.h"
#include "engine/module_graph.h"
#include "engine/pin_value.h"
#include "engine/tw_audio_master.h"
#include "hosting/fixed_text.h"
#include "hosting/foreign_bounds.h"
#include "hosting/module_info3.h"
#include "platform/foreign_code.h"

namespace {

// Message-box style of the reports: the error icon.
constexpr int32_t kErrorStyle = 0x10;

// For these types parm1 is a plug index, which processSpan replaces with the pin id the module
// knows.
bool is_pin_or_midi_event(int32_t type) { return is_pin_event(type) || type == UET_EVENT_MIDI; }

}  // namespace

ug_plugin3::ug_plugin3(Module_Info3* description) : description_(description) {}

ug_plugin3::~ug_plugin3() {
  // The pointer is cleared before the release, so a call that comes back in meanwhile finds no
  // module. The exception is swallowed because one leaving a destructor would end the program.
  if (gmpi::IMpAudioModule* m = module_) {
    module_ = nullptr;
    try {
      m->release();
    } catch (...) {}
  }
}

// ---------------------------------------------------------------------------- reports

void ug_plugin3::report(CStringView text) {
  if (master) master->showMessage(text, kErrorStyle);
}

// A missing description, an unknown id, a wrong direction and a wrong datatype all end in the same
// refusal.
int32_t ug_plugin3::checkPins(int32_t pinId, int32_t direction, int32_t datatype) {
  InterfaceObject* pin = description_ ? description_->FindPlug(pinId) : nullptr;
  if (pin && pin->getDirection() == direction && pin->getDatatype() == datatype) return 0;
  reportPinMismatch(pinId);
  return gmpi::MP_FAIL;
}

void ug_plugin3::reportPinMismatch(int32_t pinId) {
  // The flag belongs to this object, so a module that repeats the mistake in every block queues
  // one message, while a clone still reports for itself.
  if (!reportedPin_) {
    reportedPin_ = true;
    FixedText t;
    t << CStringView(u"SDK3 Module '") << CStringView(displayName_) << CStringView(u"'. pin ")
      << pinId << CStringView(u" : XML file don't match InitPin()");
    report(t.view());
  }
}

void ug_plugin3::fail(const char16_t* call) {
  // Set before the report: giveBuffers, processSpan and onMessage test it and leave the module
  // alone from here on.
  failed_ = true;
  FixedText t;
  t << CStringView(u"SDK3 Module '") << CStringView(displayName_) << CStringView(u"' failed in ")
    << CStringView(call) << CStringView(u" and is not run any more.");
  report(t.view());
}

// ---------------------------------------------------------------------------- lifecycle

ug_base* ug_plugin3::clone() {
  // The description makes the voice's object together with its module; the plain object below has
  // no module, so processSpan fills its outputs with silence.
  ug_base* copy = description_ ? description_->CreateDspUnit() : nullptr;
  if (!copy) copy = new ug_plugin3(description_);  // silent in that voice
  ModuleGraph::addClone(this, copy);
  return copy;
}

void ug_plugin3::open() {
  ug_base::open();
  if (description_) {
    // Descriptions read from a project carry no display name: the id names the module then.
    displayName_ = description_->GetName();
    if (displayName_.empty()) displayName_ = description_->GetUniqueId();
  }
  if (CUG* doc = getDocObject())
    if (IDocument* document = doc->GetDocument()) registeredName_ = document->GetUniqueIdText();
  // The arrays get their full size here because runSubBlock and processSpan index them without
  // checking or growing them, and onMessage resizes message_ only within the reserved room.
  chain_.resize(kMaxEventsPerCall);
  taken_.resize(kMaxEventsPerCall);
  message_.reserve(gmpi::MP_MAX_MESSAGE_TO_AUDIO);
  // The module gets its buffers before its own open runs, so it may already look at them there.
  giveBuffers(0);
  // The module holds no copy of its inputs: each value input's value at the start reaches it as
  // an event of its first process call.
  for (UPlug* p : plugList()) {
    if (p->direction != DR_IN || p->datatype == DT_VOLTS || p->datatype == DT_MIDI || !p->value)
      continue;
    // Stamped with the current position, the value falls at the start of the first span, ahead of
    // any later event.
    const PinBytes bytes = pin_value_bytes(p->datatype, p->value, PinLayout::event);
    queuePinEvent(position, p->index, p->datatype, bytes.data(), bytes.size);
  }
  if (gmpi::IMpAudioModule* m = module_) {
    try {
      const foreign_code::Scope calling(foreign_code::Kind::moduleLibrary, libraryPath(),
                                        "in open()");
      m->open();
    } catch (...) {
      fail(u"open");
    }
  }
}

std::string_view ug_plugin3::libraryPath() const {
  return description_ ? std::string_view(description_->loadedLibraryPath()) : std::string_view();
}

void ug_plugin3::giveBuffers(int32_t offset) {
  // Stored even when there is no module or it has failed, since silence uses this offset to find
  // the span in the output buffers.
  bufferOffset_ = offset;
  gmpi::IMpAudioModule* m = module_;
  if (!m || failed_) return;
  for (UPlug* p : plugList()) {
    if (p->datatype != DT_VOLTS) continue;
    float* b = p->getBuffer();
    if (!b) continue;
    try {
      // Audio pins of both directions are told, by pin id and not by plug index.
      m->setBuffer(p->pinId, b + offset);
    } catch (...) {
      fail(u"setBuffer");
      return;
    }
  }
}

// ---------------------------------------------------------------------------- processing

void ug_plugin3::runSubBlock(int32_t offset, int32_t count) {
  // Each round gathers up to kMaxEventsPerCall events, makes one process call and moves on. For a
  // span from 1000 to 1064 with 300 events, the 257th at 1020, the first call covers 20 samples
  // with the events before 1020; any gathered event at exactly 1020 waits for the next call, so
  // events of one sample are not handed over after that sample has been processed.
  const uint32_t end = position + static_cast<uint32_t>(count);
  int32_t n = 0;  // events gathered for the next call
  for (;;) {
    while (eventsHead_ && clock_before(eventsHead_->timeStamp, end) && n < kMaxEventsPerCall) {
      TonweaverEvent* e = eventsHead_;
      unlinkEvent(e);
      // Without this the time relative to the span's start would come out negative in processSpan.
      if (clock_before(e->timeStamp, position)) e->timeStamp = position;  // overdue: now
      switch (e->eventType) {
        case UET_SUSPEND:
        case UET_UI_NOTIFY:
        case UET_DEACTIVATE_VOICE: ug_base::handleEvent(e); break;
        case UET_EVENT_SETPIN:
          // The applied mark keeps a value from being stored in the pin twice; the event still
          // goes on to the module.
          if (!e->applied) {
            applyPinEvent(e);
            e->applied = true;
          }
          break;
        default: break;
      }
      taken_[n++] = e;
    }
    // With more events in the span than one call takes, the call ends where the next waits.
    uint32_t stop = end;
    if (n == kMaxEventsPerCall && eventsHead_ && clock_before(eventsHead_->timeStamp, end))
      stop = eventsHead_->timeStamp;
    // Events are in time order, so stepping back from the end finds how many lie before stop.
    int32_t k = n;
    while (k > 0 && !clock_before(taken_[k - 1]->timeStamp, stop)) --k;
    // When the 256 gathered events and the next one all sit at the current sample, stop equals
    // position and k would be 0. Handing over all n with a count of 0 empties the array, so the
    // loop goes forward.
    if (stop == position) k = n;  // all at this one sample: a call of no samples takes them
    // Later rounds of one span start further into the buffers, so the module needs new pointers
    // before the call.
    if (offset != bufferOffset_) giveBuffers(offset);
    const auto stretch = static_cast<int32_t>(stop - position);
    processSpan(stretch, k);
    position = stop;
    offset += stretch;
    // Events held back move to the front, and the next round gathers behind them, which keeps the
    // order by time.
    for (int32_t i = k; i < n; ++i) taken_[i - k] = taken_[i];
    n -= k;
    if (position == end && n == 0) break;
  }
}

void ug_plugin3::processSpan(int32_t count, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const TonweaverEvent* e = taken_[i];
    gmpi::MpEvent& r = chain_[i];
    // Relative to the start of this call, which is still position here: runSubBlock advances it
    // only afterwards. An event at 1010 in a call from 1000 gets 10.
    r.timeDelta = static_cast<int32_t>(e->timeStamp - position);
    r.eventType = e->eventType;
    r.parm1 = e->parm1;
    r.parm2 = e->parm2;
    r.parm3 = e->parm3;
    r.parm4 = e->parm4;
    r.extraData = nullptr;
    if (is_pin_or_midi_event(e->eventType)) {
      const UPlug* plug = getPlug(e->parm1);
      // An index without a plug becomes -1, an id that setPin and setPinStreaming would look up
      // the same way as any other.
      r.parm1 = plug ? plug->pinId : -1;
      // parm2 is the length in bytes. Up to four bytes the record carries no pointer and the value
      // is in the parameters; beyond that the pointer leads into the engine event itself.
      if (e->parm2 > 4) r.extraData = e->extraData;
    }
    r.next = i + 1 < n ? &chain_[i + 1] : nullptr;
  }
  gmpi::IMpAudioModule* m = module_;
  if (m && !failed_) {
    try {
      const foreign_code::Scope calling(foreign_code::Kind::moduleLibrary, libraryPath(),
                                        "in process()");
      m->process(count, n > 0 ? chain_.data() : nullptr);
    } catch (...) {
      fail(u"process");
    }
  }
  // Covers a call that failed just now as well as an earlier failure, so half-written output is
  // not heard.
  if (!m || failed_) silence(bufferOffset_, count);
  EventPool& pool = master->eventPool();
  // The events go back only after the call, because extraData in the records points into them.
  // They go back after a failure too, or the pool would run dry.
  for (int32_t i = 0; i < n; ++i) pool.release(taken_[i]);
}

void ug_plugin3::silence(int32_t offset, int32_t count) {
  for (UPlug* p : plugList()) {
    if (p->direction != DR_OUT || p->datatype != DT_VOLTS) continue;
    if (float* b = p->getBuffer()) fill_samples(b + offset, count, 0.0f);
    // The state change is sent on the first silent span only, while the zeros are written on every
    // one; silent_ is set after the loop so that each audio output sends its own.
    if (!silent_) p->transmitState(position, ST_STATIC);
  }
  silent_ = true;
  ug_base::sleepIfIdle();
}

// ---------------------------------------------------------------------------- messages

void ug_plugin3::onMessage(int32_t id, my_input_stream& stream) {
  ug_base::onMessage(id, stream);
  if (id != msg_id::sdk) return;
  const int32_t messageId = stream.readInt();
  const int32_t size = stream.readInt();
  // The length comes from the stream, so it is checked against what is left in it and against the
  // reserved room before anything is copied. On a mismatch the rest is skipped, and the next
  // message starts at the right place.
  if (stream.overrun() || size < 0 || size > stream.remaining() ||
      size > gmpi::MP_MAX_MESSAGE_TO_AUDIO) {
    stream.skipRest();
    return;
  }
  message_.resize(static_cast<size_t>(size));  // within the room made at open
  if (size > 0) stream.read(message_.data(), size);
  // Starts from the original whichever clone received the message, so each voice gets it once. All
  // of them read the bytes from this object's message_, and one that fails does not keep the
  // others from receiving it.
  for (ug_base* c = getCloneOriginal(); c; c = c->getNextClone()) {
    auto* p = static_cast<ug_plugin3*>(c);
    if (!p->isSuspended() && p->sleeping) p->wake();
    gmpi::IMpAudioModule* m = p->module_;
    if (!m || p->failed_) continue;
    try {
      m->receiveMessageFromGui(messageId, size, message_.data());
    } catch (...) {
      p->fail(u"receiveMessageFromGui");
    }
  }
}

// ---------------------------------------------------------------------------- gmpi::IMpHost

int32_t ug_plugin3::queryInterface(const gmpi::MpGuid& iid, void** object) {
  if (!object) return gmpi::MP_FAIL;
  // No reference is counted for the caller: addRef and release do nothing, and the engine decides
  // how long this object lives. A module must therefore not use the pointer after its own release.
  if (iid == gmpi::MP_IID_UNKNOWN || iid == gmpi::MP_IID_HOST) {
    *object = static_cast<gmpi::IMpHost*>(this);
    return gmpi::MP_OK;
  }
  *object = nullptr;
  return gmpi::MP_NOSUPPORT;
}

int32_t ug_plugin3::setPin(int32_t time, int32_t pinId, int32_t size, const void* data) {
  UPlug* plug = findPlugById(pinId);
  // Audio outputs are refused because their samples go through the buffers; their state is sent
  // with setPinStreaming.
  if (!plug || plug->direction != DR_OUT || plug->datatype == DT_VOLTS) {
    reportPinMismatch(pinId);
    return gmpi::MP_FAIL;
  }
  if (size < 0 || (size > 0 && !data)) return gmpi::MP_FAIL;
  const auto* bytes = static_cast<const uint8_t*>(data);
  int32_t truth = 0;
  const int32_t fixed = pin_value_size(plug->datatype, PinLayout::event);
  // A bool arrives as at least one byte and leaves as a four-byte 0 or 1: a single byte 5 is sent
  // as the integer 1. The integer must stay alive until send_to_connections below has read it.
  if (plug->datatype == DT_BOOL) {
    if (size < 1) return gmpi::MP_FAIL;
    truth = bytes[0] != 0 ? 1 : 0;
    bytes = reinterpret_cast<const uint8_t*>(&truth);
    size = 4;
  } else if (fixed > 0) {
    // A block shorter than the datatype would be read past its end, so it is refused.
    if (size < fixed) return gmpi::MP_FAIL;
    size = fixed;  // a longer block: only the value is read
  } else if (size > gmpi::MP_MAX_AUDIO_PIN_VALUE) {
    return gmpi::MP_FAIL;
  }
  if (time < 0) time = 0;
  // The module counts time from the start of its current buffers. With the sub-block at 5000,
  // buffers given at offset 16 and a time of 3, the value is sent for 5019.
  const uint32_t at =
      master->subBlockStart + static_cast<uint32_t>(bufferOffset_) + static_cast<uint32_t>(time);
  send_to_connections(at, plug, size, bytes);
  return gmpi::MP_OK;
}

int32_t ug_plugin3::setPinStreaming(int32_t time, int32_t pinId, int32_t streaming) {
  UPlug* plug = findPlugById(pinId);
  if (!plug || plug->direction != DR_OUT || plug->datatype != DT_VOLTS) {
    reportPinMismatch(pinId);
    return gmpi::MP_FAIL;
  }
  // A negative time counts as the start of the current call, as in setPin.
  if (time < 0) time = 0;
  plug->transmitState(position + static_cast<uint32_t>(time), streaming ? ST_RUN : ST_STATIC);
  return gmpi::MP_OK;
}

int32_t ug_plugin3::sleepIfIdle() {
  ug_base::sleepIfIdle();
  return gmpi::MP_OK;
}

int32_t ug_plugin3::sendMessageToGui(int32_t id, int32_t size, const void* data) {
  if (size < 0 || size > gmpi::MP_MAX_MESSAGE_TO_GUI || (size > 0 && !data)) return gmpi::MP_FAIL;
  interThreadQue* queue = master ? master->audioToGuiQueue() : nullptr;
  if (!queue) return gmpi::MP_FAIL;
  my_msg_que_output_stream s(queue, handle, msg_id::sdk);
  // The leading number counts what follows it: two four-byte integers and the data. A message of
  // 10 bytes is written as 18, the id, 10 and then the bytes.
  s.writeInt(size + 8);
  s.writeInt(id);
  s.writeInt(size);
  if (size > 0) s.write(data, size);
  return s.send() ? gmpi::MP_OK : gmpi::MP_FAIL;
}

int32_t ug_plugin3::getBlockSize(int32_t* size) {
  if (!size) return gmpi::MP_FAIL;
  *size = getSubBlockSize();
  return gmpi::MP_OK;
}

int32_t ug_plugin3::getSampleRate(float* rate) {
  if (!rate) return gmpi::MP_FAIL;
  *rate = ug_base::getSampleRate();
  return gmpi::MP_OK;
}

int32_t ug_plugin3::getHandle(int32_t* h) {
  if (!h) return gmpi::MP_FAIL;
  *h = handle;
  return gmpi::MP_OK;
}

int32_t ug_plugin3::getHostId(int32_t maxChars, char16_t* text) {
  if (!text || maxChars <= 0) return gmpi::MP_FAIL;
  copy_to_wide_buffer(gmpi::MP_HOST_ID, text, maxChars);
  return gmpi::MP_OK;
}

int32_t ug_plugin3::getHostVersion(int32_t* version) {
  if (!version) return gmpi::MP_FAIL;
  *version = gmpi::MP_HOST_VERSION;
  return gmpi::MP_OK;
}

int32_t ug_plugin3::getRegisteredName(int32_t maxChars, char16_t* text) {
  if (!text || maxChars <= 0) return gmpi::MP_FAIL;
  copy_to_wide_buffer(registeredName_, text, maxChars);
  return gmpi::MP_OK;
}

int32_t ug_plugin3::getFlag13(int32_t* value) {
  if (!value) return gmpi::MP_FAIL;
  *value = 0;
  return gmpi::MP_OK;
}

int32_t ug_plugin3::getModuleFlag2(int32_t* value) {
  if (!value) return gmpi::MP_FAIL;
  *value = (flags & UG_FLAG_POLYPHONIC) ? 1 : 0;
  // Reduces the flag bit to exactly 0 or 1, whatever its place in flags.
  return gmpi::MP_OK;
}

int32_t ug_plugin3::getFlag15(int32_t* value) {
  if (!value) return gmpi::MP_FAIL;
  *value = 0;
  return gmpi::MP_OK;
}

int32_t ug_plugin3::allocateSharedMemory(const char16_t* name, void** data, float sampleRate,
                                         int32_t count, int32_t* needsFilling) {
  if (!name || !data || !needsFilling || count < 0) return gmpi::MP_FAIL;
  // The rate is part of the table's key and loses its fraction: 44100.7 and 44100.2 share a table.
  // Infinite, undefined or huge rates get -1, since converting a float that does not fit an
  // int32_t is undefined.
  const int32_t rateKey = std::isfinite(sampleRate) && std::fabs(sampleRate) < 2e9f
                              ? static_cast<int32_t>(sampleRate)
                              : -1;
  ULookup* table = nullptr;
  getSharedTable(CStringView(name), table, rateKey);
  if (!table) return gmpi::MP_FAIL;
  // The first request for a name and rate allocates the table and is told to fill it; later ones
  // get the same data with needsFilling 0. Only tables this object made count towards its bound.
  if (!table->ready) {
    // What one module may have made in all is bounded.
    if (count > foreign_bounds::kSharedTableEntries - sharedEntries_) return gmpi::MP_FAIL;
    sharedEntries_ += count;
    table->allocate(count);
    table->ready = 1;
    *needsFilling = 1;
  } else {
    if (table->size < count) return gmpi::MP_FAIL;  // another user made it smaller
    *needsFilling = 0;
  }
  *data = table->data.get();
  return gmpi::MP_OK;
}

int32_t ug_plugin3::resolveFilename(const char16_t* name, int32_t maxChars, char16_t* path) {
  if (!name || !path || maxChars <= 0) return gmpi::MP_FAIL;
  // The path is worked out in UTF-8 and converted for the module's buffer, with maxChars as the
  // limit given to the copy.
  const std::string full = document_file_path(CStringView(name), u"", plugin_data_folder());
  copy_to_wide_buffer(text::from_utf8(full), path, maxChars);
  return gmpi::MP_OK;
}
