/*
 * Gives pins their value storage and wires them into a graph. setupBuffer() must run before
 * connect_plugs(), because linking hands the input its source's sample block or a first copy of a
 * plain value. A plug_link is listed by both its plugs, so plug_link_remove() takes it out of both
 * before deleting it. A second audio source into one input brings in an adder, and redirect then
 * leads later sources to that adder. While audio runs, transmitState() turns stream states into
 * events for the linked receivers.
 */
#include "engine/uplug.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "core/conversion.h"
#include "core/pin_datatype.h"
#include "engine/lanes.h"
#include "engine/module_roles.h"
#include "engine/tw_audio_master.h"
#include "engine/tw_exception.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"

// ---------------------------------------------------------------------------- USampBlock

USampBlock::USampBlock(int32_t size) : size_(size > 0 ? size : 1) {
  // size_ is at least 1 here, so a request for 0 or fewer samples still allocates nine floats, 36
  // bytes.
  const size_t bytes = (static_cast<size_t>(size_) + 8) * sizeof(float);
  samples_ = static_cast<float*>(::operator new(bytes, std::align_val_t(16)));
  std::memset(samples_, 0, bytes);
}

USampBlock::~USampBlock() { ::operator delete(samples_, std::align_val_t(16)); }

void fill_samples(float* samples, int32_t n, float value) {
  int32_t i = 0;
  // With n = 10 this loop sets samples 0 to 7 and the next one sets 8 and 9.
  for (; i + 4 <= n; i += 4) {
    samples[i] = value;
    samples[i + 1] = value;
    samples[i + 2] = value;
    samples[i + 3] = value;
  }
  for (; i < n; ++i) samples[i] = value;
}

void scale_samples(float* out, const float* in, float k, int32_t n) {
  int32_t i = 0;
#if TW_LANES_SSE2
  const __m128 kv = _mm_set1_ps(k);
  for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, _mm_mul_ps(kv, _mm_loadu_ps(in + i)));
#endif
  for (; i < n; ++i) out[i] = k * in[i];
}

void USampBlock::fillRange(int32_t start, int32_t n, float value) {
  fill_samples(samples_ + start, n, value);
}

void USampBlock::fillRangeBits(int32_t start, int32_t n, uint32_t bits) {
  float v;
  // Copying the bytes keeps the exact pattern without a numeric conversion: bits 0x3F800000 give
  // 1.0.
  std::memcpy(&v, &bits, 4);
  fillRange(start, n, v);
}

// ---------------------------------------------------------------------------- helpers

namespace {

uint32_t plug_flags_from_pin(int32_t pinFlags) {
  uint32_t f = 0;
  if (!(pinFlags & PF_LINEAR_INPUT)) f |= UPF_NON_LINEAR;
  if (pinFlags & PF_MULTI_INPUT) f |= UPF_MULTI_INPUT;
  if (pinFlags & (PF_PARAMETER | PF_PARAMETER_REVERSED)) f |= UPF_PARAMETER;
  if (pinFlags & PF_HOST_CONNECTED) f |= UPF_HOST_CONNECTED;
  if (pinFlags & PF_TEXT_CONVERSION) f |= UPF_TEXT_CONVERSION;
  return f;
}

}  // namespace

// ---------------------------------------------------------------------------- UPlug

UPlug::UPlug(ug_base* owner, const InterfaceObject& pin)
    : owner(owner),
      value(pin.getVariablePtr()),
      bufferMember(pin.getValuePtr()),
      direction(pin.getDirection()),
      datatype(pin.getDatatype()),
      flags(plug_flags_from_pin(pin.getFlags())),
      pinId(pin.getPlugId()),
      name(pin.getName()) {
  // The flip comes before the test below, so a pin described as an output but reversed into an
  // input keeps its UPF_NON_LINEAR mark.
  if (pin.getFlags() & PF_PARAMETER_REVERSED) direction = direction == DR_OUT ? DR_IN : DR_OUT;
  // An output is never "non-linear"; the mark only matters on inputs.
  if (direction != DR_IN) flags &= ~UPF_NON_LINEAR;
}

UPlug::UPlug(ug_base* owner, PlugDirection direction, PlugDatatype datatype)
    : owner(owner), direction(direction), datatype(datatype) {}

// The copy has no value, storage or links yet. If it inherited UPF_OWNS_STORAGE, setupBuffer()
// would take it as prepared and leave value null.
UPlug::UPlug(ug_base* owner, const UPlug& original)
    : owner(owner),
      direction(original.direction),
      datatype(original.datatype),
      flags(original.flags & ~(UPF_OWNS_STORAGE | UPF_PENDING)),
      pinId(original.pinId),
      name(original.name) {}

UPlug::~UPlug() {
  deleteConnections();
  freeStorage();
}

// Deletes with the type that setupBuffer() allocated, so the two switches must change together. An
// audio input borrows its source's block without UPF_OWNS_STORAGE and returns at once.
void UPlug::freeStorage() {
  if (!(flags & UPF_OWNS_STORAGE)) return;
  switch (datatype) {
    case DT_VOLTS: delete static_cast<USampBlock*>(storage.ptr); break;
    case DT_STRING: delete static_cast<CString*>(storage.ptr); break;
    case DT_DOUBLE: delete static_cast<double*>(storage.ptr); break;
    case DT_BLOB: delete static_cast<MpBlob*>(storage.ptr); break;
    case DT_MIDI:
      if (direction == DR_OUT) {
        delete static_cast<midi_output*>(storage.ptr);
      } else {
        delete static_cast<midi_input*>(storage.ptr);
      }
      break;
    default: break;
  }
  storage.ptr = nullptr;
  flags &= ~UPF_OWNS_STORAGE;
}

void UPlug::setupBuffer() {
  if (flags & UPF_OWNS_STORAGE) return;  // already prepared
  switch (datatype) {
    case DT_VOLTS:
      if (direction == DR_OUT) {
        auto* block = new USampBlock(owner->master->blockLengthForNewBuffers());
        storage.ptr = block;
        value = &storage;
        flags |= UPF_OWNS_STORAGE;
      } else {
        // An audio input allocates nothing; storage.ptr stays null until connect_plugs() points it
        // at the source's block.
        value = &storage;
      }
      return;
    default: break;
  }
  if (value) return;  // bound to a module member
  switch (datatype) {
    case DT_ENUM:
    case DT_BOOL:
    case DT_FLOAT:
    case DT_INT: value = &storage; break;
    case DT_STRING:
      value = storage.ptr = new CString;
      flags |= UPF_OWNS_STORAGE;
      break;
    case DT_DOUBLE:
      value = storage.ptr = new double(0.0);
      flags |= UPF_OWNS_STORAGE;
      break;
    case DT_BLOB:
      value = storage.ptr = new MpBlob;
      flags |= UPF_OWNS_STORAGE;
      break;
    case DT_MIDI:
      if (direction == DR_OUT) {
        value = storage.ptr = new midi_output(nullptr);
      } else {
        value = storage.ptr = new midi_input(0);
      }
      flags |= UPF_OWNS_STORAGE;
      break;
    default: break;
  }
}

USampBlock* UPlug::getSampleBlock() const {
  // storage is a union, so in a DT_INT plug the same bytes can hold a number that must not be read
  // as a pointer.
  if (datatype != DT_VOLTS) return nullptr;
  return static_cast<USampBlock*>(storage.ptr);
}

float* UPlug::getBuffer() const {
  USampBlock* b = getSampleBlock();
  return b ? b->data() : nullptr;
}

float UPlug::currentSample() const {
  const float* b = getBuffer();
  return b ? b[owner->getBlockPosition()] : 0.0f;
}

const void* UPlug::sourceValue() const {
  if (direction != DR_IN || links.empty()) return nullptr;
  const UPlug* from = links.front()->from;
  return from->datatype == datatype ? from->value : nullptr;
}

bool UPlug::hasRealConnection() const {
  if (links.empty()) return false;
  if (direction == DR_OUT) return true;
  // setDefaultValue() can place a default's source on a connection module, so an input fed from
  // there does not count as really connected.
  return !(links.front()->from->owner->flags & UG_FLAG_IO_MOD);
}

void UPlug::removeConnection(plug_link* link) {
  auto it = std::find(links.begin(), links.end(), link);
  if (it != links.end()) links.erase(it);
}

void UPlug::deleteConnections() {
  while (!links.empty()) plug_link_remove(links.back());
}

void plug_link_remove(plug_link* link) {
  link->from->removeConnection(link);
  link->to->removeConnection(link);
  delete link;
}

void UPlug::setValueFromText(CStringView text) {
  if (!value) return;
  switch (datatype) {
    case DT_ENUM: valueAs<int16_t>() = static_cast<int16_t>(string_to_int(text)); break;
    case DT_STRING: valueAs<CString>() = CString(text); break;
    case DT_DOUBLE: valueAs<double>() = string_to_double(text); break;
    case DT_BOOL: valueAs<bool>() = string_to_int(text) != 0; break;
    case DT_VOLTS:
      if (USampBlock* b = getSampleBlock()) {
        // Text for audio is in volts and ten volts are 1.0, so "5" fills the block with 0.5.
        b->fill(static_cast<float>(string_to_double(text)) / 10.0f, owner->getSubBlockSize());
      }
      break;
    case DT_FLOAT: valueAs<float>() = static_cast<float>(string_to_double(text)); break;
    case DT_INT: valueAs<int32_t>() = string_to_int(text); break;
    default: break;
  }
}

// Sets the value on whatever drives this plug. An output holds it itself, an unconnected input
// gets a new output as its source, and a connected input changes its first source, which affects
// that source's other receivers too.
void UPlug::setDefaultValue(CStringView text) {
  if (datatype == DT_MIDI || (flags & UPF_HOST_CONNECTED)) return;
  if (direction == DR_OUT) {
    setValueFromText(text);
    flags |= UPF_PENDING;
    owner->queueUiNotify(UN_SEND_PENDING, 0);
    return;
  }
  // Once the branch below has redirected the proxy to a new output, later defaults update that
  // output instead of making a second one.
  if (proxy && proxy->redirect) {
    proxy->redirect->setDefaultValue(text);
    return;
  }
  if (links.empty()) {
    ug_container* container = owner->getParentContainer();
    if (!container) return;
    ug_base* source = nullptr;
    if (flags & UPF_PARAMETER) source = container->getPatchParameterSetter();
    if (!source) source = container->getDefaultSource(owner);
    auto* out = new UPlug(source, DR_OUT, datatype);
    // Storage must exist before setValueFromText(), which ignores a plug without a value, and
    // before connect_plugs(), which shares the block or copies the value.
    out->setupBuffer();
    source->addPlug(out);
    out->setValueFromText(text);
    connect_plugs(out, this);
    if (!(flags & UPF_PARAMETER)) out->flags |= UPF_PENDING;
    if (proxy) proxy->redirect = out;
    return;
  }
  UPlug* far = links.front()->from;
  far->setValueFromText(text);
  far->flags |= UPF_PENDING;
  far->owner->queueUiNotify(UN_SEND_PENDING, 0);
}

void UPlug::transmitState(uint32_t time, int32_t newState) {
  if (newState == state && newState != ST_STATIC) return;
  // After ST_RUN at time 100, an ST_STATIC at 100 is still sent because the stream has to stop. A
  // second ST_STATIC at 100 finds the plug stopped with the same time stamp and is dropped.
  if (newState == ST_STATIC && datatype == DT_VOLTS && state != ST_RUN && lastStaticTime == time) {
    return;  // at most one one-off change per time stamp
  }
  state = newState;
  const int32_t type = newState == ST_RUN ? UET_EVENT_STREAMING_START : UET_EVENT_STREAMING_STOP;
  for (plug_link* link : links) {
    UPlug* to = link->to;
    ug_base* receiver = to->owner;
    if (receiver->isSuspended()) receiver->discardSupersededPinEvents(to->index);
    receiver->addEvent(receiver->master->eventPool().allocate(time, type, to->index), true);
  }
  if (newState == ST_STATIC) {
    // The plug rests in ST_STOP after a one-off change, so a following ST_STOP is a repeat and
    // sends nothing.
    state = ST_STOP;
    lastStaticTime = time;
  } else {
    lastStaticTime = 0;
  }
}

void UPlug::bypass() {
  if (!proxy) return;
  // Sources feeding the proxy, receivers fed by this plug.
  std::vector<UPlug*> sources;
  for (plug_link* l : proxy->links) {
    if (l->to == proxy) sources.push_back(l->from);
  }
  std::vector<UPlug*> receivers;
  for (plug_link* l : links) {
    if (l->from == this) receivers.push_back(l->to);
  }
  if (sources.empty() || receivers.empty()) return;
  // Walks a copy, because plug_link_remove() erases from links itself.
  for (plug_link* l : std::vector<plug_link*>(links)) {
    if (l->from == this) plug_link_remove(l);
  }
  for (plug_link* l : std::vector<plug_link*>(proxy->links)) {
    if (l->to == proxy) plug_link_remove(l);
  }
  // Two sources and three receivers give six direct connections; an audio receiver gets its second
  // source through an adder.
  for (UPlug* r : receivers) {
    for (UPlug* s : sources) connect_plugs(s, r);
  }
}

void connect_plugs(UPlug* output, UPlug* input) {
  while (output->redirect) output = output->redirect;
  while (input->redirect) input = input->redirect;
  // Only an output feeds an input: anything else (two outputs joined, say) would leave a plug
  // both feeding and fed, which no module reads and the adder below cannot merge.
  if (output->direction != DR_OUT || input->direction != DR_IN) {
    throw TwException(TW_EXCEPTION_BAD_CONNECTION, output->owner, input->owner);
  }

  if (!input->links.empty() && input->datatype == DT_VOLTS) {
    if (input->flags & UPF_MULTI_INPUT) {
      if (auto* adder = dynamic_cast<AudioJoin*>(input->owner)) {
        adder->addInput(output);
        return;
      }
    }
    ug_container* container = input->owner->getParentContainer();
    if (container) {
      // The new source and every source already there are summed by one adder, which then
      // feeds the input alone and takes the input's later sources.
      ug_base* adder = container->createAdder(DT_VOLTS);
      auto* join = dynamic_cast<AudioJoin*>(adder);
      join->addInput(output);
      // If A feeds the input and B arrives, the adder takes B and then A. A's direct link goes
      // first, or A would be heard both directly and through the adder.
      while (!input->links.empty()) {
        plug_link* old = input->links.front();
        UPlug* previous = old->from;
        plug_link_remove(old);
        join->addInput(previous);
      }
      // Later sources now land on the adder. The link made below still goes to input itself, since
      // redirects were resolved at the top; following this one would feed the adder from its own
      // output.
      input->redirect = adder->getPlug(AudioJoin::kInPlug);
      output = adder->getPlug(AudioJoin::kOutPlug);
    }
    // No container to hold an adder: a plain link (the last source wins).
  }

  auto* link = new plug_link{output, input};
  output->links.push_back(link);
  input->links.push_back(link);

  // A midi_output holds a plug pointer, so the module's member is given its own output plug to
  // send through once that plug has a link.
  if (output->datatype == DT_MIDI && output->direction == DR_OUT && output->value) {
    output->valueAs<midi_output>() = output;
  }
  if (!output->value || !input->value || output->datatype != input->datatype) return;
  if (input->datatype == DT_VOLTS) {
    // The input reads the source's samples in place; no audio is copied between linked plugs.
    input->storage.ptr = output->storage.ptr;
    return;
  }
  visit_datatype(input->datatype, [input, output](auto tag) {
    using T = typename decltype(tag)::type;
    // A blob is not copied: its bytes travel as values.
    if constexpr (!std::is_void_v<T> && !std::is_same_v<T, MpBlob>) {
      input->valueAs<T>() = output->valueAs<T>();
    }
  });
}
