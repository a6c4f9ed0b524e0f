/*
 * Builds a small module graph in code, feeds it scripted input and records what comes out. The
 * setters queue timed commands in one source module, which splits each run at the command times so
 * that a change lands on its exact sample. One probe module, placed last in the processing order,
 * gathers samples and events by plug index. Maps keyed by module and plug lead from the caller's
 * view to the source and probe plugs. build() fixes structure and voices, start() opens the graph
 * and run() advances it; new modules, driven inputs and captures are refused once build() has run.
 */
#include "tests/support/module_test_bench.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/module_factory.h"

namespace tw_test {

// Drives the inputs of the modules under test: one output per driven input. An audio output's
// buffer is the driven input's too: the source keeps a copy of what it wrote and finds out when
// anything else wrote there (a module writing into its input).
class BenchSource : public ug_base {
 public:
  // The kind decides which of a command's value, fn and bytes is read: kStatic takes value,
  // kStream takes fn, kValue and kMidi take bytes.
  enum Kind { kStatic, kStream, kValue, kMidi };
  struct Command {
    uint32_t time;
    int32_t plug;
    Kind kind;
    float value;
    std::function<float(uint32_t)> fn;
    std::vector<uint8_t> bytes;
  };

  ug_base* create() override { return new BenchSource; }
  void open() override {
    ug_base::open();
    setProcess<&BenchSource::processRun>();
    // The first comparison in processRun() needs a reference, so the buffers are copied here
    // before any run. Outputs without an audio buffer keep an empty copy, which switches the check
    // off for them.
    const size_t n = static_cast<size_t>(getSubBlockSize());
    for (size_t i = 0; i < outs.size(); ++i) {
      const float* b = plugList()[i]->datatype == DT_VOLTS ? plugList()[i]->getBuffer() : nullptr;
      if (b) outs[i].written.assign(b, b + n);
    }
  }

  // Whether something other than the source wrote into output `plug`'s buffer.
  bool overwritten(int32_t plug) const { return outs.at(static_cast<size_t>(plug)).overwritten; }

  // outs grows in step with the plug list, so outs[i] describes plug i and the returned index
  // serves both.
  int32_t addOutput(PlugDatatype datatype) {
    auto* p = new UPlug(this, DR_OUT, datatype);
    p->setupBuffer();
    addPlug(p);
    outs.resize(plugList().size());
    return p->index;
  }

  // Values given for the start time are in their outputs when the graph opens, as a document's
  // values are (file modules read a file name then, to load the file before audio starts).
  void presetStartValues(uint32_t start) {
    // The commands stay queued, so the value is also sent as an event once processing starts. Of
    // several values for one plug at the start time, the last one scheduled remains.
    for (const Command& c : commands) {
      if (c.time == start && c.kind == kValue) storeValue(plugList()[c.plug], c.bytes);
    }
  }

  // The search begins at next, so a command never lands among those already applied; one whose
  // time has passed takes effect at the start of the next run. Equal times keep call order:
  // setStatic() at 100 followed by setStream() at 100 on one plug leaves it streaming.
  void schedule(Command c) {
    auto it = std::upper_bound(
        commands.begin() + static_cast<std::ptrdiff_t>(next), commands.end(), c.time,
        [](uint32_t t, const Command& x) { return clock_before(t, x.time); });
    commands.insert(it, std::move(c));
  }

 private:
  struct OutState {
    // fn is called only while this is true, so the empty fn of a fresh output is never invoked.
    bool streaming = false;
    float value = 0.0f;
    std::function<float(uint32_t)> fn;
    std::vector<float> written;  // the buffer as the source left it (a sub-block)
    // Latched: once set, the plug is no longer compared, and later writes by the source do not
    // clear it.
    bool overwritten = false;
  };

  // The comparison must come before the first write, while the buffers still hold what the
  // previous run left plus whatever was done to them since. It covers the whole sub-block, even
  // when count is only part of it.
  void processRun(int32_t offset, int32_t count) {
    for (size_t i = 0; i < outs.size(); ++i) {
      OutState& o = outs[i];
      if (o.written.empty() || o.overwritten) continue;
      // Bit by bit: the source writes NaN too.
      o.overwritten = std::memcmp(plugList()[i]->getBuffer(), o.written.data(),
                                  o.written.size() * sizeof(float)) != 0;
    }
    const uint32_t start = position;
    const uint32_t end = position + static_cast<uint32_t>(count);
    uint32_t cursor = start;
    // For a run of 64 samples from time 0 with a command at 10, samples 0 to 9 are written in the
    // old state, the command is applied, and 10 to 63 get the new state. Every command due is
    // applied before stop is chosen, so the next one lies after cursor and the loop advances.
    while (cursor != end) {  // times compare on the wrapping sample clock
      while (next < commands.size() && !clock_after(commands[next].time, cursor))
        apply(commands[next++], cursor);
      uint32_t stop = end;
      if (next < commands.size() && clock_before(commands[next].time, end))
        stop = commands[next].time;
      write(offset + static_cast<int32_t>(cursor - start), cursor, stop - cursor);
      cursor = stop;
    }
  }

  // offset indexes the sub-block buffer, while time is the absolute sample time handed to fn. The
  // copy in written has to follow each write, or the next comparison would take the source's own
  // samples for someone else's.
  void write(int32_t offset, uint32_t time, uint32_t n) {
    for (size_t i = 0; i < outs.size(); ++i) {
      UPlug* p = plugList()[i];
      if (p->datatype != DT_VOLTS) continue;
      float* b = p->getBuffer();
      OutState& o = outs[i];
      for (uint32_t k = 0; k < n; ++k) b[offset + k] = o.streaming ? o.fn(time + k) : o.value;
      if (!o.written.empty()) std::memcpy(o.written.data() + offset, b + offset, n * sizeof(float));
    }
  }

  // t is the position reached, later than c.time for a command that was scheduled late, so an
  // event is not stamped before the stretch it affects. For audio only the state changes here; the
  // samples follow in write().
  void apply(const Command& c, uint32_t t) {
    UPlug* p = plugList()[c.plug];
    OutState& o = outs[c.plug];
    switch (c.kind) {
      case kStatic:
        o.streaming = false;
        o.value = c.value;
        p->transmitState(t, ST_STATIC);
        break;
      case kStream:
        o.streaming = true;
        o.fn = c.fn;
        p->transmitState(t, ST_RUN);
        break;
      case kValue:
        storeValue(p, c.bytes);
        sendPinValue(t, p);
        break;
      case kMidi:
        send_to_connections(t, p, static_cast<int32_t>(c.bytes.size()), c.bytes.data());
        break;
    }
  }

  // The width copied comes from the plug's datatype, not from the length of bytes, so the setter
  // used must match the plug: 2 bytes for an enum, 8 for a double, 4 for whatever reaches the
  // default.
  static void storeValue(UPlug* p, const std::vector<uint8_t>& bytes) {
    switch (p->datatype) {
      case DT_STRING: {
        CString& s = p->valueAs<CString>();
        // Text arrives as two bytes per character, so 6 bytes make 3 characters; no bytes at all
        // clear the string.
        s.resize(bytes.size() / 2);
        if (!s.empty()) std::memcpy(s.data(), bytes.data(), s.size() * 2);
        break;
      }
      case DT_BLOB:
        p->valueAs<MpBlob>().setData(static_cast<int32_t>(bytes.size()), bytes.data());
        break;
      case DT_ENUM: std::memcpy(p->value, bytes.data(), 2); break;
      case DT_BOOL: p->valueAs<bool>() = bytes[0] != 0; break;
      case DT_DOUBLE: std::memcpy(p->value, bytes.data(), 8); break;
      default: std::memcpy(p->value, bytes.data(), 4); break;
    }
  }

  std::vector<Command> commands;
  size_t next = 0;
  std::vector<OutState> outs;
};

// Records what reaches the captured outputs.
class BenchProbe : public ug_base {
 public:
  ug_base* create() override { return new BenchProbe; }
  void open() override {
    ug_base::open();
    setProcess<&BenchProbe::processRun>();
  }
  int32_t addInput(PlugDatatype datatype) {
    auto* p = new UPlug(this, DR_IN, datatype);
    p->setupBuffer();
    addPlug(p);
    samples.resize(plugList().size());
    events.resize(plugList().size());
    return p->index;
  }
  // parm1 is used as the index of the receiving plug. Events outside the probe's plugs or of other
  // types go unrecorded, but every event still reaches the base class. Value and MIDI events have
  // their parm2 bytes copied; stream-state events are kept with time and type alone.
  void handleEvent(TonweaverEvent* e) override {
    if (e->parm1 >= 0 && e->parm1 < static_cast<int32_t>(events.size()) &&
        (is_pin_event(e->eventType) || e->eventType == UET_EVENT_MIDI)) {
      CapturedEvent c{e->timeStamp, e->eventType, {}};
      if (e->eventType == UET_EVENT_SETPIN || e->eventType == UET_EVENT_MIDI) {
        c.bytes.assign(e->data(), e->data() + e->parm2);
      }
      events[e->parm1].push_back(std::move(c));
    }
    ug_base::handleEvent(e);
  }

  std::vector<std::vector<float>> samples;
  std::vector<std::vector<CapturedEvent>> events;

 private:
  // Each run appends just its own slice, so a recording continues across sub-blocks and host
  // blocks without gaps or repeats. Plugs of other datatypes are recorded in handleEvent()
  // instead.
  void processRun(int32_t offset, int32_t count) {
    for (size_t i = 0; i < plugList().size(); ++i) {
      if (plugList()[i]->datatype != DT_VOLTS) continue;
      const float* b = plugList()[i]->getBuffer();
      samples[i].insert(samples[i].end(), b + offset, b + offset + count);
    }
  }
};

ModuleTestBench::ModuleTestBench(double sampleRate, int32_t subBlockSize) : host_(sampleRate) {
  master_ = std::make_unique<TwAudioMaster>(host_);
  master_->subBlockSize = subBlockSize;
  root_ = std::make_unique<ug_container>();
  root_->master = master_.get();
  master_->registerAnonymous(root_.get());
  // These two join the root container but not modules_, so build() does not look for pin defaults
  // on them.
  source_ = new BenchSource;
  probe_ = new BenchProbe;
  for (ug_base* m : {static_cast<ug_base*>(source_), static_cast<ug_base*>(probe_)}) {
    m->master = master_.get();
    root_->addModule(m);
    master_->registerAnonymous(m);
  }
}

// The graph goes before the engine, because the root and its modules hold a pointer to the master.
// host_, declared first, outlives both.
ModuleTestBench::~ModuleTestBench() {
  root_.reset();
  master_.reset();
}

// master is set first so that it is in place when the plugs are made, and the plugs must exist
// before their buffers. Entry in modules_ is what gets a module its default values in build().
ug_base* ModuleTestBench::addModule(ug_base* module, bool makePlugs) {
  if (built_) throw std::logic_error("add modules before start()");
  module->master = master_.get();
  root_->addModule(module);
  master_->registerAnonymous(module);
  if (makePlugs) {
    module->createPlugsFromPinList();
    module->setupPlugBuffers();
  }
  modules_.push_back(module);
  return module;
}

ug_base* ModuleTestBench::addById(CStringView id) {
  ug_base* m = create_audio_module(id);
  if (!m) return nullptr;
  addModule(m);
  return m;
}

// An input connected here counts as connected in build(), so it receives no default value.
void ModuleTestBench::connect(ug_base* from, int32_t outPlug, ug_base* to, int32_t inPlug) {
  connect_plugs(from->getPlug(outPlug), to->getPlug(inPlug));
}

// Each driven input has one source output, made on first use and found again afterwards. The
// lookup comes before the built_ check, which is why the setters still work after start() for
// inputs that were driven earlier, while a new input throws.
int32_t ModuleTestBench::sourcePlugFor(ug_base* m, int32_t plug) {
  auto key = std::make_pair(m, plug);
  auto it = driven_.find(key);
  if (it != driven_.end()) return it->second;
  UPlug* in = m->getPlug(plug);
  if (!in || in->direction != DR_IN) throw std::invalid_argument("not an input plug");
  if (built_) throw std::logic_error("drive inputs before start()");
  const int32_t s = source_->addOutput(in->datatype);
  connect_plugs(source_->getPlug(s), in);
  driven_[key] = s;
  return s;
}

// driven_ is ordered by module and then plug, so the indices come out ascending. A write is
// noticed when the source next runs, so one made in the last sub-block shows only after further
// processing.
std::vector<int32_t> ModuleTestBench::inputsWrittenInto(ug_base* m) const {
  std::vector<int32_t> plugs;
  for (const auto& [input, s] : driven_)
    if (input.first == m && source_->overwritten(s)) plugs.push_back(input.second);
  return plugs;
}

void ModuleTestBench::setStatic(uint32_t time, ug_base* m, int32_t plug, float value) {
  source_->schedule({time, sourcePlugFor(m, plug), BenchSource::kStatic, value, {}, {}});
}

void ModuleTestBench::setStream(uint32_t time, ug_base* m, int32_t plug,
                                std::function<float(uint32_t)> fn) {
  source_->schedule({time, sourcePlugFor(m, plug), BenchSource::kStream, 0.0f, std::move(fn), {}});
}

namespace {
// T must be trivially copyable. The bytes keep native order, since storeValue() copies them back
// unchanged.
template <typename T>
std::vector<uint8_t> bytes_of(const T& v) {
  std::vector<uint8_t> b(sizeof(T));
  std::memcpy(b.data(), &v, sizeof(T));
  return b;
}
}  // namespace

void ModuleTestBench::setFloat(uint32_t t, ug_base* m, int32_t plug, float v) {
  source_->schedule({t, sourcePlugFor(m, plug), BenchSource::kValue, 0.0f, {}, bytes_of(v)});
}
void ModuleTestBench::setInt(uint32_t t, ug_base* m, int32_t plug, int32_t v) {
  source_->schedule({t, sourcePlugFor(m, plug), BenchSource::kValue, 0.0f, {}, bytes_of(v)});
}
void ModuleTestBench::setEnum(uint32_t t, ug_base* m, int32_t plug, int16_t v) {
  source_->schedule({t, sourcePlugFor(m, plug), BenchSource::kValue, 0.0f, {}, bytes_of(v)});
}
void ModuleTestBench::setBool(uint32_t t, ug_base* m, int32_t plug, bool v) {
  source_->schedule(
      {t, sourcePlugFor(m, plug), BenchSource::kValue, 0.0f, {}, {static_cast<uint8_t>(v)}});
}
void ModuleTestBench::setDouble(uint32_t t, ug_base* m, int32_t plug, double v) {
  source_->schedule({t, sourcePlugFor(m, plug), BenchSource::kValue, 0.0f, {}, bytes_of(v)});
}
void ModuleTestBench::setText(uint32_t t, ug_base* m, int32_t plug, CStringView v) {
  std::vector<uint8_t> b(v.size() * 2);
  if (!b.empty()) std::memcpy(b.data(), v.data(), b.size());
  const int32_t s = sourcePlugFor(m, plug);
  // The source stores a text before it sends it: room for it now, so that storing it while the
  // engine runs allocates nothing (tests count what running modules allocate).
  CString& stored = source_->getPlug(s)->valueAs<CString>();
  // Room grows to the longest text scheduled for this plug; shorter ones leave it as it is.
  if (stored.capacity() < v.size()) stored.reserve(v.size());
  source_->schedule({t, s, BenchSource::kValue, 0.0f, {}, std::move(b)});
}
void ModuleTestBench::setBlob(uint32_t t, ug_base* m, int32_t plug, std::vector<uint8_t> v) {
  source_->schedule({t, sourcePlugFor(m, plug), BenchSource::kValue, 0.0f, {}, std::move(v)});
}
void ModuleTestBench::sendMidi(uint32_t t, ug_base* m, int32_t plug, std::vector<uint8_t> bytes) {
  source_->schedule({t, sourcePlugFor(m, plug), BenchSource::kMidi, 0.0f, {}, std::move(bytes)});
}

// Key 60 at velocity 100 on channel 1 gives the bytes 0x91, 60, 100. The channel is masked to 0 to
// 15, but key and velocity are only cast, so the caller keeps them within 0 to 127.
void ModuleTestBench::noteOn(uint32_t t, ug_base* m, int32_t key, int32_t velocity,
                             int32_t channel) {
  sendMidi(t, m, 0,
           {static_cast<uint8_t>(0x90 | (channel & 15)), static_cast<uint8_t>(key),
            static_cast<uint8_t>(velocity)});
}

void ModuleTestBench::noteOff(uint32_t t, ug_base* m, int32_t key, int32_t velocity,
                              int32_t channel) {
  sendMidi(t, m, 0,
           {static_cast<uint8_t>(0x80 | (channel & 15)), static_cast<uint8_t>(key),
            static_cast<uint8_t>(velocity)});
}

void ModuleTestBench::controller(uint32_t t, ug_base* m, int32_t number, int32_t value,
                                 int32_t channel) {
  sendMidi(t, m, 0,
           {static_cast<uint8_t>(0xB0 | (channel & 15)), static_cast<uint8_t>(number),
            static_cast<uint8_t>(value)});
}

void ModuleTestBench::pitchBend(uint32_t t, ug_base* m, int32_t value, int32_t channel) {
  // Shifts the range to 0 to 16383 and sends it as two 7-bit halves, low half first: value 0
  // becomes 8192, sent as 0 and 64, and 8191 becomes 16383, sent as 127 and 127.
  const int32_t v = value + 8192;
  sendMidi(t, m, 0,
           {static_cast<uint8_t>(0xE0 | (channel & 15)), static_cast<uint8_t>(v & 0x7F),
            static_cast<uint8_t>((v >> 7) & 0x7F)});
}

void ModuleTestBench::captureVoices(ug_base* m, int32_t plug) {
  UPlug* out = m->getPlug(plug);
  if (!out || out->direction != DR_OUT) throw std::invalid_argument("not an output plug");
  if (built_) throw std::logic_error("capture outputs before start()");
  voiceCaptureRequests_.emplace_back(m, plug);
}

// The first call adds a module, so it must come before build(); later calls return the same setter
// at any time.
RecordingVoiceSetter* ModuleTestBench::useVoiceSetter() {
  if (auto* s = dynamic_cast<RecordingVoiceSetter*>(root_->parameterSetter)) return s;
  auto* s = add(new RecordingVoiceSetter);
  root_->parameterSetter = s;
  return s;
}

// Counting starts at the clone original whichever copy is passed in, so voice 0 is the original
// itself.
ug_base* ModuleTestBench::voiceModule(ug_base* m, int32_t voice) {
  ug_base* c = m->getCloneOriginal();
  for (int32_t i = 0; c && i < voice; ++i) c = c->getNextClone();
  return c;
}

// m must be the pointer given to captureVoices(); an unknown module, plug or voice makes at()
// throw std::out_of_range.
const std::vector<float>& ModuleTestBench::voiceSamples(ug_base* m, int32_t plug,
                                                        int32_t voice) const {
  return probe_->samples.at(voiceCaptured_.at({m, plug, voice}));
}

std::vector<std::pair<uint32_t, int32_t>> ModuleTestBench::voiceStates(ug_base* m, int32_t plug,
                                                                       int32_t voice) const {
  return statesOf(probe_->events.at(voiceCaptured_.at({m, plug, voice})));
}

// Capturing the same output again does nothing, even after build(), because the lookup precedes
// the checks.
void ModuleTestBench::capture(ug_base* m, int32_t plug) {
  auto key = std::make_pair(m, plug);
  if (captured_.count(key)) return;
  UPlug* out = m->getPlug(plug);
  if (!out || out->direction != DR_OUT) throw std::invalid_argument("not an output plug");
  if (built_) throw std::logic_error("capture outputs before start()");
  const int32_t p = probe_->addInput(out->datatype);
  connect_plugs(out, probe_->getPlug(p));
  captured_[key] = p;
}

void ModuleTestBench::start() {
  if (started_) return;
  build();
  started_ = true;
  // Has to precede attachMainContainer(), which opens the graph: modules that read a value while
  // opening would otherwise miss it. startClock is read only here and on the next line, so later
  // changes to it have no effect.
  source_->presetStartValues(startClock);
  master_->attachMainContainer(root_.get(), startClock);
  master_->running = 1;
  captureStart_ = master_->clock;
}

void ModuleTestBench::build() {
  if (built_) return;
  built_ = true;
  for (ug_base* m : modules_) {
    InterfaceObjectArray pins;
    m->listPins(pins);
    // Connected inputs, which include the driven ones, keep what their source gives them. Pins are
    // matched by id rather than by position, and a plug without a matching pin is left alone.
    for (UPlug* p : std::vector<UPlug*>(m->plugList())) {
      if (p->direction != DR_IN || p->isConnected() || p->datatype == DT_MIDI) continue;
      for (const auto& pin : pins) {
        if (pin->getPlugId() == p->pinId) {
          p->setDefaultValue(pin->getDefault());
          break;
        }
      }
    }
  }
  // The order matters: the voice captures below walk the clone chains, which are complete only
  // after BuildVoices(). The probe connections they add come too late for sortModules(), so the
  // probe's place in the order is set by hand at the end.
  root_->prepareStructure();
  root_->sortModules();
  root_->BuildVoices();
  for (auto [m, plug] : voiceCaptureRequests_) {
    int32_t voice = 0;
    for (ug_base* c = m->getCloneOriginal(); c; c = c->getNextClone(), ++voice) {
      const int32_t p = probe_->addInput(c->getPlug(plug)->datatype);
      connect_plugs(c->getPlug(plug), probe_->getPlug(p));
      voiceCaptured_[{m, plug, voice}] = p;
    }
  }
  // The probe runs after every module it reads, the voices' copies included.
  probe_->sortOrder = -1000;
}

void ModuleTestBench::stop() {
  root_->close();
  master_->waitForFiles();
}

// Starts the bench if needed. The last block is cut short to fit: 256 samples in host blocks of
// 100 run as 100, 100 and 56.
void ModuleTestBench::run(int32_t samples, int32_t hostBlock) {
  if (!started_) start();
  if (hostBlock <= 0) hostBlock = master_->subBlockSize;
  while (samples > 0) {
    const int32_t n = samples < hostBlock ? samples : hostBlock;
    if (serviceQueuesEachBlock) master_->serviceQueues();
    master_->process(n);
    if (waitForFilesEachBlock) master_->waitForFiles();
    samples -= n;
  }
}

// The reference is to the probe's own recording, which later run() calls extend, so iterators and
// element pointers into it do not survive them. Asking for an output that was not captured throws
// std::out_of_range.
const std::vector<float>& ModuleTestBench::samples(ug_base* m, int32_t plug) const {
  return probe_->samples.at(captured_.at({m, plug}));
}

const std::vector<CapturedEvent>& ModuleTestBench::events(ug_base* m, int32_t plug) const {
  return probe_->events.at(captured_.at({m, plug}));
}

std::vector<std::pair<uint32_t, int32_t>> ModuleTestBench::states(ug_base* m, int32_t plug) const {
  return statesOf(events(m, plug));
}

// Keeps arrival order and passes over value and MIDI events. Repeated states are not merged, so
// two setStatic() commands on a source can show up as two ST_STATIC entries.
std::vector<std::pair<uint32_t, int32_t>> ModuleTestBench::statesOf(
    const std::vector<CapturedEvent>& events) {
  std::vector<std::pair<uint32_t, int32_t>> out;
  for (const auto& e : events) {
    if (e.type == UET_EVENT_STREAMING_START) out.emplace_back(e.time, ST_RUN);
    if (e.type == UET_EVENT_STREAMING_STOP) out.emplace_back(e.time, ST_STATIC);
  }
  return out;
}

}  // namespace tw_test
