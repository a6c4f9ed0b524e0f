/*
 * Runs a foreign module through two function pointers, a dispatcher and a process function, and
 * answers the calls it makes back into the engine. The order matters: attach supplies the
 * pointers, listPins learns the pins through them, setupPlugBuffers makes the text and message
 * room that later calls rely on, and open announces rate, block size and first outputs before
 * runSubBlock starts delivering events and audio. Text pins are kept twice, wide in the plug and
 * narrow in pendingTexts_, so code that changes the one must refresh the other. failed_ ties the
 * calls together: once an exception sets it, dispatch answers 0 and runSubBlock writes silence.
 */
#include "hosting/ug_plugin.h"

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
#include "hosting/module_info_plugin.h"
#include "hosting/sdk2_text.h"
#include "platform/foreign_code.h"

namespace {

// Message-box style of the reports: the error icon.
constexpr int32_t kErrorStyle = 0x10;
// Room for a text (narrow copies, widened module texts), in bytes or units.
constexpr int32_t kTextRoom = static_cast<int32_t>(sdk2text::kMaxModuleText) + 1;
// Registered-name buffer of host opcode 11.
constexpr int32_t kRegisteredNameBytes = 50;

// Five words a module passes for a call of the plug-in's host.
struct HostCallRecord {
  // The opcode and the index are narrowed to 32 bits when the record is passed on; value keeps its
  // full width.
  intptr_t opcode;
  intptr_t index;
  intptr_t value;
  void* pointer;
  float option;
};

// Accepts null, so the result of pinAt or getPlug can be tested without a check of its own.
bool is_text_pin(const UPlug* p) { return p && p->datatype == DT_STRING; }

}  // namespace

// With no description and no descriptor, dispatch answers 0 and listPins adds nothing until attach
// is called.
ug_base* create_ug_plugin() { return new ug_plugin; }

ug_plugin::ug_plugin(Module_Info_Plugin* description) : description_(description) {}

// The module's variables are not touched here: the module may have freed them already.
ug_plugin::~ug_plugin() = default;

// Must come before listPins and open, which reach the module only through the dispatcher copied
// here.
void ug_plugin::attach(sdk2::Sdk1AudioDescriptor* d) {
  descriptor_ = d;
  d->host = this;
  process_ = d->process;
  dispatcher_ = d->dispatcher;
}

// Callers read the 0 given for a missing or failed module as a plain "no": the pin listing ends,
// and canSleep answers false.
intptr_t ug_plugin::dispatch(int32_t opcode, intptr_t index, intptr_t value, void* pointer,
                             float option) {
  if (!dispatcher_ || failed_) return 0;
  try {
    // The mark ends when the try block is left, also by an exception, so fail below runs as host
    // code and not as the module's.
    const foreign_code::Scope calling(foreign_code::Kind::moduleLibrary, libraryPath(),
                                      "in its dispatcher");
    return dispatcher_(descriptor_, opcode, index, value, pointer, option);
  } catch (...) {
    fail(u"its dispatcher");
    return 0;
  }
}

std::string_view ug_plugin::libraryPath() const {
  return description_ ? std::string_view(description_->libraryPathUtf8()) : std::string_view();
}

void ug_plugin::fail(const char16_t* call) {
  // Set first, so that nothing reached from the report can enter the module again. Nothing in this
  // class clears it.
  failed_ = true;
  FixedText t;
  t << CStringView(u"TW Plugin '");
  if (description_) t << CStringView(description_->GetUniqueId());
  t << CStringView(u"' failed in ") << CStringView(call)
    << CStringView(u" and is not run any more.");
  // A module can fail before it has a master, for instance while its pins are listed; then the
  // failure is recorded without a message.
  if (master) master->showMessage(t.view(), kErrorStyle);
}

// ---------------------------------------------------------------------------- pins

void ug_plugin::listPins(InterfaceObjectArray& list) {
  if (!dispatcher_) return;
  const bool ck = description_ && description_->GetUniqueId().find(u"CK") != CString::npos;
  // Three separate counts: k numbers the audio-side pins, g the parameters of GUI pins, d those of
  // the audio side. The module's own pin number is n, which counts both sides.
  int32_t k = 0, g = 0, d = 0;
  tooManyPins_ = false;
  for (int32_t n = 0;; ++n) {
    sdk2::SdkPinProperties p{};
    // The record is zeroed for each pin, so fields the module leaves alone read as 0 or null and
    // not as the previous pin's.
    if (dispatch(sdk2::kAudioGetPin, n, 0, &p) == 0) break;
    if (n == foreign_bounds::kPinsPerModule) {
      // More pins than any real module has: the listing stops here, and the description refuses
      // the module.
      tooManyPins_ = true;
      // The bound is tested only after the module has answered for pin n, so a module with exactly
      // kPinsPerModule pins answers 0 at that number and leaves the loop above without the flag.
      break;
    }
    int32_t flags = p.flags;
    const auto datatype = static_cast<PlugDatatype>(p.datatype);
    if (datatype == DT_STRING && (flags & 0x8100) == 0x8100 && ck) flags |= PF_TEXT_CONVERSION;
    PlugDirection direction;
    // The same number means opposite things on the two sides: direction 0 is an output for a GUI
    // pin and an input for an audio pin. For audio pins 3 is also an input, but one without
    // automation.
    if (flags & PF_GUI) {
      direction = p.direction == 1 ? DR_IN : DR_OUT;
      if (p.direction != 0 && p.direction != 1) flags |= PF_NO_AUTOMATION;
    } else if (p.direction == 3) {
      direction = DR_IN;
      flags |= PF_NO_AUTOMATION;
    } else {
      direction = p.direction == 0 ? DR_IN : DR_OUT;
    }
    void* variable = p.variable;
    float** buffer = nullptr;
    if (datatype == DT_VOLTS) {
      if (!(flags & PF_LINEAR_INPUT)) flags |= PF_NONLINEAR_INPUT;
      // For audio the module's variable is itself a pointer to samples, so it is bound as the
      // buffer and not as the value.
      buffer = static_cast<float**>(variable);
      variable = nullptr;
    }
    // Our plugs hold what the module cannot: MIDI and blob values; blobs have no module form.
    if (datatype == DT_MIDI || datatype == DT_BLOB) variable = nullptr;
    // A reversed GUI pin also counts as audio side, so it takes a number in k.
    const bool audioSide = (flags & PF_PARAMETER_REVERSED) || !(flags & PF_GUI);
    if (audioSide && datatype == DT_STRING) {
      // A repeated listing finds the entry by its number and only aims it at the new variable.
      // Entries are held by pointer, so &t->text stays valid when the vector grows.
      SdkPendingText* t = pendingFor(k);
      if (!t) {
        pendingTexts_.push_back(std::make_unique<SdkPendingText>());
        t = pendingTexts_.back().get();
        t->pinIndex = k;
      }
      t->target = variable ? static_cast<char**>(variable) : &t->text;
      t->cp1252 = (flags & PF_TEXT_CONVERSION) != 0;
      // The plug must not bind the module's char* as its value: the plug holds a CString, and
      // refreshPendingText alone writes the module's pointer.
      variable = nullptr;
    }
    auto text = [](const char* s) {
      return text::from_utf8(std::string_view(s ? s : "", sdk2text::bounded_length(s)));
    };
    auto pin = std::make_unique<InterfaceObject>(variable, text(p.name), direction, datatype,
                                                 text(p.defaultText), text(p.extraText), flags,
                                                 CString(), buffer);
    pin->setPlugIdField(n);
    // Only a pin on the value field moves the count on, so pins on other fields share the number
    // of the value pin that follows. With g at 0, a GUI pin on another field and then a value pin
    // both get 0, and the next value pin gets 1.
    if (pin->isParameterBound()) {
      const bool otherField = pin->getParameterField() != FT_VALUE;
      if (flags & PF_GUI) {
        pin->setParameterIdField(g);
        if (!otherField) ++g;
        if (flags & PF_PARAMETER_REVERSED) ++d;
      } else {
        pin->setParameterIdField(d);
        if (!otherField) ++d;
      }
    }
    list.push_back(std::move(pin));
    // k has to match the index in plugList, because setupPlugBuffers and refreshPendingText look
    // the text entries up by that index.
    if (audioSide) ++k;
  }
}

SdkPendingText* ug_plugin::pendingFor(int32_t plugIndex) {
  for (auto& t : pendingTexts_)
    if (t->pinIndex == plugIndex) return t.get();
  return nullptr;
}

const SdkPendingText* ug_plugin::pendingText(int32_t pinIndex) const {
  for (const auto& t : pendingTexts_)
    if (t->pinIndex == pinIndex) return t.get();
  return nullptr;
}

void ug_plugin::setupPlugBuffers() {
  ug_base::setupPlugBuffers();
  const auto& plugs = plugList();
  for (auto i = static_cast<int32_t>(plugs.size()) - 1; i >= 0; --i) {
    UPlug* p = plugs[static_cast<size_t>(i)];
    if (p->datatype != DT_VOLTS) p->setupBuffer();
    if (p->datatype != DT_STRING) continue;
    SdkPendingText* t = pendingFor(i);
    // A text plug that the listing did not register on this object gets an entry that points at
    // itself, so later code can write through target without a special case.
    if (!t) {
      pendingTexts_.push_back(std::make_unique<SdkPendingText>());
      t = pendingTexts_.back().get();
      t->pinIndex = i;
      t->target = &t->text;
    }
    // Made once and kept on a repeated call, so a pointer the module already holds stays good.
    if (!t->storage) {
      t->storage = std::make_unique<char[]>(kTextRoom);
      t->storage[0] = '\0';
    }
    // Two bytes for each UTF-16 unit, reserved now so that a text of full length can be stored
    // later without allocating.
    if (p->value) pin_value_reserve(p, kTextRoom * 2);
  }
  // Its presence also tells textToPin and the shared-table call that set-up has been done; both
  // refuse to work without it.
  if (!wide_) wide_ = std::make_unique<char16_t[]>(kTextRoom);
  message_.reserve(kMaxMessage);
}

void ug_plugin::refreshPendingText(int32_t plugIndex) {
  SdkPendingText* t = pendingFor(plugIndex);
  const UPlug* p = getPlug(plugIndex);
  // Before setupPlugBuffers there is no storage, and the call does nothing.
  if (!t || !t->storage || !is_text_pin(p) || !p->value) return;
  // The copy is rewritten in place, so its address stays the same from one text to the next while
  // the characters behind it change.
  sdk2text::narrow(p->valueAs<CString>(), t->cp1252, t->storage.get(), kTextRoom);
  t->text = t->storage.get();
  if (t->target) *t->target = t->text;
}

bool ug_plugin::textToPin(UPlug* plug, const char* text, bool cp1252) {
  if (!is_text_pin(plug) || !plug->value || !wide_) return false;
  // The text is widened into wide_ before the narrow copy is rewritten, so a module may pass the
  // very copy it was given. The length is in units and the store takes bytes: "abc" gives 3 units
  // and 6 bytes.
  const int32_t n = sdk2text::widen(text, cp1252, wide_.get(), kTextRoom);
  pin_value_store(DT_STRING, plug->value, wide_.get(), n * 2);
  refreshPendingText(plug->index);
  return true;
}

// ---------------------------------------------------------------------------- lifecycle

ug_base* ug_plugin::clone() {
  // createAudioObject may give null. A plain object without a dispatcher then stands in, so the
  // voice still has a member in the clone chain.
  ug_plugin* copy = description_ ? description_->createAudioObject() : nullptr;
  if (!copy) copy = new ug_plugin(description_);  // silent in that voice
  copy->flags |= description_ ? description_->ugFlags() : 0;
  ModuleGraph::addClone(this, copy);
  return copy;
}

void ug_plugin::open() {
  ug_base::open();
  // The name is fetched once here, so that the host call for it only has to copy. Without a
  // document it stays empty.
  if (CUG* doc = getDocObject())
    if (IDocument* document = doc->GetDocument()) registeredName_ = document->GetUniqueIdText();
  // The module's text variables must point at real copies before the first dispatcher call below,
  // in which the module may read them.
  for (const auto& t : pendingTexts_) refreshPendingText(t->pinIndex);
  dispatch(sdk2::kAudioSampleRate, 0, 0, nullptr, getSampleRate());
  dispatch(sdk2::kAudioBlockSize, 0, getSubBlockSize());
  // Each output announces its first state before the module hears that it is open: audio as
  // static, values by sending them. MIDI outputs have no value to send.
  const auto& plugs = plugList();
  for (auto i = static_cast<int32_t>(plugs.size()) - 1; i >= 0; --i) {
    UPlug* p = plugs[static_cast<size_t>(i)];
    if (p->direction != DR_OUT || p->datatype == DT_MIDI) continue;
    if (p->datatype == DT_VOLTS) {
      p->transmitState(position, ST_STATIC);
    } else {
      sendPinValue(position, p);
    }
  }
  dispatch(sdk2::kAudioOpened, 0, 1);
}

void ug_plugin::close() {
  for (auto& t : pendingTexts_) {
    // Done before kAudioClose, because the module may free its variables in that call and writing
    // through target afterwards would touch freed memory.
    if (t->target) *t->target = nullptr;
    t->text = nullptr;
  }
  if (descriptor_) dispatch(sdk2::kAudioClose);
  ug_base::close();
}

void ug_plugin::wake() {
  ug_base::wake();
  // The index tells the two uses of this opcode apart: 0 after a sleep, 1 from resume.
  dispatch(sdk2::kAudioWake, 0);
}

void ug_plugin::resume() {
  ug_base::resume();
  // A module that is still asleep is not told now; it gets the call with 0 when wake runs.
  if (!sleeping) dispatch(sdk2::kAudioWake, 1);
}

void ug_plugin::programChange(uint32_t time, int32_t program) {
  // Only the latest program change stays queued. It reaches the module as an ordinary event record
  // in runSubBlock.
  discardDuplicateEvents(UET_PROG_CHANGE);
  addEvent(master->eventPool().allocate(time, UET_PROG_CHANGE, program));
}

// Only an answer of exactly 1 counts as consent.
bool ug_plugin::canSleep() { return dispatch(sdk2::kAudioCanSleep) == 1; }

void ug_plugin::onMessage(int32_t id, my_input_stream& stream) {
  ug_base::onMessage(id, stream);
  if (id != msg_id::sdk) return;
  const int32_t messageId = stream.readInt();
  const int32_t size = stream.readInt();
  // The size comes from the stream, so it is checked against what is left and against the reserved
  // room before anything is copied. A message of exactly kMaxMessage bytes still passes.
  if (stream.overrun() || size < 0 || size > stream.remaining() || size > kMaxMessage) {
    stream.skipRest();
    return;
  }
  message_.resize(static_cast<size_t>(size));  // within the room made at set-up
  if (size > 0) stream.read(message_.data(), size);
  // Starts at the original, whichever clone received the message, so each voice in the chain gets
  // the same bytes. The cast below relies on the clones all being ug_plugin objects.
  for (ug_base* c = getCloneOriginal(); c; c = c->getNextClone()) {
    auto* p = static_cast<ug_plugin*>(c);
    // A sleeping voice is woken first, so the module hears kAudioWake before the message. A
    // suspended voice gets the message without being woken.
    if (!p->isSuspended() && p->sleeping) p->wake();
    p->dispatch(sdk2::kAudioGuiMessage, size, messageId, message_.data());
  }
}

// ---------------------------------------------------------------------------- processing

void ug_plugin::makeRecord(const TonweaverEvent& e, sdk2::SdkEventRecord& r) const {
  r = {static_cast<int32_t>(e.timeStamp), e.eventType, e.parm1, e.parm2, e.parm3, 0};
  if (is_pin_event(e.eventType)) {
    const int32_t state = e.eventType == UET_EVENT_STREAMING_START ? ST_RUN : ST_STATIC;
    // Pin events are recast: type 0, then the stream state, parm3 and the pin number. A streaming
    // start on pin 2 becomes {time, 0, ST_RUN, parm3, 2, 0}; other events keep their type and
    // parameters in order.
    r = {static_cast<int32_t>(e.timeStamp), 0, state, e.parm3, e.parm1, 0};
  }
}

void ug_plugin::takeEvent(TonweaverEvent* e) {
  switch (e->eventType) {
    case UET_SUSPEND:
    case UET_UI_NOTIFY:
    case UET_RUN_MEMBER:
    case UET_DEACTIVATE_VOICE: ug_base::handleEvent(e); break;
    case UET_EVENT_SETPIN:
    case UET_EVENT_STREAMING_START:
    case UET_EVENT_STREAMING_STOP:
      if (UPlug* p = getPlug(e->parm1)) {
        // The applied mark keeps a value from being stored twice when the event was already
        // carried out elsewhere. The state below is set in either case.
        if (e->eventType == UET_EVENT_SETPIN && !e->applied) {
          applyPinEvent(e);
          e->applied = true;
          if (is_text_pin(p)) refreshPendingText(p->index);
        }
        // Setting a value and stopping a stream both leave the pin static; only a streaming start
        // makes it run.
        p->state = e->eventType == UET_EVENT_STREAMING_START ? ST_RUN : ST_STATIC;
      }
      break;
    default: break;
  }
}

void ug_plugin::runSubBlock(int32_t offset, int32_t count) {
  // The span excludes its end: with position 1000 and count 64, an event at 1063 is delivered now
  // and one at 1064 waits. position itself moves only at the bottom, so host calls made meanwhile
  // see the start of the span.
  const uint32_t end = position + static_cast<uint32_t>(count);
  EventPool& pool = master->eventPool();
  while (eventsHead_ && clock_before(eventsHead_->timeStamp, end)) {
    TonweaverEvent* e = eventsHead_;
    // Unlinked before the module runs, because the module may schedule new events from inside the
    // dispatcher. The loop rereads the head, so one that falls in this span is still delivered in
    // it.
    unlinkEvent(e);
    // The engine's part comes first, so the pin's variable and text already hold the new value
    // when the module is told of the event.
    takeEvent(e);
    sdk2::SdkEventRecord r{};
    makeRecord(*e, r);
    dispatch(sdk2::kAudioEvent, 0, 0, &r);
    pool.release(e);
  }
  // failed_ is tested again because an event delivered just above may have failed the module.
  if (process_ && !failed_) {
    try {
      const foreign_code::Scope calling(foreign_code::Kind::moduleLibrary, libraryPath(),
                                        "in its process function");
      process_(descriptor_, offset, count);
    } catch (...) {
      fail(u"its process function");
    }
  }
  // Also covers the span in which the process call threw, overwriting whatever it had written to
  // the outputs by then.
  if (failed_ || !process_) silence(offset, count);
  position = end;
}

void ug_plugin::silence(int32_t offset, int32_t count) {
  for (UPlug* p : plugList()) {
    if (p->direction != DR_OUT || p->datatype != DT_VOLTS) continue;
    if (float* b = p->getBuffer()) fill_samples(b + offset, count, 0.0f);
    // The buffers are filled on each call, but the static state is announced only on the first,
    // since it does not change after that.
    if (!silent_) p->transmitState(position, ST_STATIC);
  }
  silent_ = true;
}

// ---------------------------------------------------------------------------- host callback

intptr_t ug_plugin::Sdk1HostCallback(int32_t opcode, intptr_t index, intptr_t value, void* pointer,
                                     float option) {
  using namespace sdk2;
  // The module may call from inside "main", before there is a master or any plugs, so the cases
  // that need the master test for it. Index, value and pointer change meaning with the opcode.
  switch (opcode) {
    case kHostOutputChanged: {
      UPlug* p = pinAt(index);
      // The pointer argument carries a time here, not an address. A time before position is
      // refused, whereas MIDI and scheduled events that are late are moved up to position.
      const auto time = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
      if (!p || p->direction != DR_OUT || clock_before(time, position) || !master) return 0;
      if (p->datatype == DT_VOLTS) {
        if (value >= ST_STOP && value <= ST_RUN)
          p->transmitState(time, static_cast<int32_t>(value));
      } else if (p->datatype != DT_MIDI) {
        sendPinValue(time, p);
      }
      return 0;
    }
    case kHostIsConnected: {
      const UPlug* p = pinAt(index);
      return p && p->hasRealConnection() ? 1 : 0;
    }
    case kHostSetText:
      // The text comes in value, not in pointer. It is stored in the pin but not sent on;
      // kHostSetTextAndSend does both.
      textToPin(pinAt(index), reinterpret_cast<const char*>(value), false);
      return 0;
    case kHostPosition: return static_cast<intptr_t>(position);
    case kHostSendMidi: {
      UPlug* p = pinAt(index);
      if (!p || p->datatype != DT_MIDI || p->direction != DR_OUT || !master) return 0;
      auto time = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
      if (clock_before(time, position)) time = position;
      send_midi_message(p, time, static_cast<uint32_t>(value));
      return 0;
    }
    case kHostInputCount:
    case kHostOutputCount: {
      intptr_t n = 0;
      // Adds 1 when "is an input" agrees with "inputs were asked for", so one loop serves both
      // opcodes.
      for (const UPlug* p : plugList()) n += (p->direction == DR_IN) == (opcode == kHostInputCount);
      return n;
    }
    case kHostPinBuffer: {
      const UPlug* p = pinAt(index);
      return p && p->datatype == DT_VOLTS ? reinterpret_cast<intptr_t>(p->getBuffer()) : 0;
    }
    case kHostBlockStart: return master ? static_cast<intptr_t>(master->subBlockStart) : 0;
    case kHostTime:
      return master ? reinterpret_cast<intptr_t>(master->getHostTime(static_cast<int32_t>(value)))
                    : 0;
    case kHostSleep:
      if (master) sleepIfIdle();
      return 1;
    case kHostRegisteredName:
      if (!pointer) return 0;
      // The module passes no size, so its buffer must have room for kRegisteredNameBytes.
      sdk2text::narrow(registeredName_, false, static_cast<char*>(pointer), kRegisteredNameBytes);
      return 1;
    case kHostOriginal:
    case kHostNextClone: {
      if (!pointer) return 0;
      // The module gets the descriptor of the other clone, not the host object. At the end of the
      // chain it gets null, still with the answer 1.
      ug_base* other = opcode == kHostOriginal ? getCloneOriginal() : getNextClone();
      auto* plugin = static_cast<ug_plugin*>(other);
      *static_cast<void**>(pointer) = plugin ? plugin->descriptor_ : nullptr;
      return 1;
    }
    case kHostPinCount: return plugCount();
    case kHostCallPluginHost: {
      const auto* call = static_cast<const HostCallRecord*>(pointer);
      if (!call || !master) return 0;
      return master->callHost(static_cast<int32_t>(call->opcode), static_cast<int32_t>(call->index),
                              call->value, call->pointer, call->option);
    }
    case kHostResolvePinFile: {
      const UPlug* p = pinAt(index);
      if (!is_text_pin(p) || !p->value || !pointer || value <= 0) return 0;
      CString extension;
      if (description_)
        if (const InterfaceObject* d = description_->FindPlug(p->pinId))
          extension = d->getExtraText();
      const std::string full =
          document_file_path(p->valueAs<CString>(), extension, plugin_data_folder());
      // The room is capped before it is narrowed to 32 bits; a plain cast would turn 4294967296
      // into 0.
      sdk2text::narrow(text::from_utf8(full), false, static_cast<char*>(pointer),
                       static_cast<int32_t>(std::min<intptr_t>(value, INT32_MAX)));
      return 0;
    }
    case kHostSendToGui: {
      if (index < 0 || index > kMaxMessage || (index > 0 && !pointer)) return 0;
      interThreadQue* queue = master ? master->audioToGuiQueue() : nullptr;
      if (!queue) return 0;
      const auto size = static_cast<int32_t>(index);
      my_msg_que_output_stream s(queue, handle, msg_id::sdk);
      // The length counts what follows it: two four-byte integers and the data, so 10 bytes of
      // data give 18. onMessage expects the same order of id, size and bytes in the other
      // direction.
      s.writeInt(size + 8);
      s.writeInt(static_cast<int32_t>(value));
      s.writeInt(size);
      if (size > 0) s.write(pointer, size);
      s.send();
      return 0;
    }
    case kHostHandle: return handle;
    case kHostScheduleEvent: {
      // The pointer must lead to five 32-bit words: time, event type and the three parameters.
      const auto* w = static_cast<const int32_t*>(pointer);
      if (!w || !master) return 0;
      auto time = static_cast<uint32_t>(w[0]);
      if (clock_before(time, position)) time = position;
      TonweaverEvent* e = master->eventPool().allocate(time, w[1], w[2], w[3]);
      e->parm3 = w[4];
      addEvent(e);
      return 0;
    }
    case kHostSharedTable: {
      // Here index is the address that receives the table pointer, value the number of entries
      // wanted and option the sample rate.
      auto** out = reinterpret_cast<void**>(index);
      const auto* name = static_cast<const char*>(pointer);
      if (!out || !name || !master || value < 0 || !wide_) return 0;
      const int32_t n = sdk2text::widen(name, false, wide_.get(), kTextRoom);
      // Converting a float outside the integer range is undefined, so a NaN, an infinity or a huge
      // rate becomes the key -1, while 44100.0 gives 44100.
      const int32_t rateKey =
          std::isfinite(option) && std::fabs(option) < 2e9f ? static_cast<int32_t>(option) : -1;
      ULookup* table = nullptr;
      getSharedTable(CStringView(wide_.get(), static_cast<size_t>(n)), table, rateKey);
      if (!table) return 0;
      intptr_t fresh = 0;
      // The first user makes the table and gets 1, the sign that it has to fill it; later users
      // get 0 with the same data. The bound is compared by subtraction, so a huge request cannot
      // overflow a sum.
      if (!table->ready) {
        // What one module may have made in all is bounded.
        if (value > foreign_bounds::kSharedTableEntries - sharedEntries_) return 0;
        sharedEntries_ += value;
        table->allocate(static_cast<int32_t>(value));
        table->ready = 1;
        fresh = 1;
      } else if (table->size < value) {
        *out = nullptr;  // another user made it smaller
        return 0;
      }
      *out = table->data.get();
      return fresh;
    }
    case kHostSetTextAndSend: {
      UPlug* p = pinAt(index);
      const SdkPendingText* t = p ? pendingFor(p->index) : nullptr;
      // Nothing is sent unless the text was stored. Unlike kHostSetText, this takes outputs only
      // and reads the text in the pin's own code page.
      if (!p || p->direction != DR_OUT || !master ||
          !textToPin(p, static_cast<const char*>(pointer), t && t->cp1252))
        return 0;
      sendPinValue(position, p);
      return 0;
    }
    case kHostReloadProcess: return 0;
    case kHostResolveFile: {
      const auto* name = reinterpret_cast<const char16_t*>(index);
      auto* out = static_cast<char16_t*>(pointer);
      if (!name || !out || value <= 0) return 0;
      const CStringView wide(name, sdk2text::bounded_length(name));
      // With no pin to ask, the extension is taken from the name itself, unlike
      // kHostResolvePinFile, which uses the pin's extra text.
      const CString extension = file_extension(wide);
      const std::string full = document_file_path(wide, extension, plugin_data_folder());
      sdk2text::copy_wide(text::from_utf8(full), out,
                          static_cast<int32_t>(std::min<intptr_t>(value, INT32_MAX)));
      return 0;
    }
    case kHostVersion: return kHostVersionNumber;
    default: return 0;
  }
}
