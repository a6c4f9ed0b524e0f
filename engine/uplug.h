#pragma once
// Audio-side pins, their connections and sample blocks.
// Plugs are built and connected on the thread that builds the graph, then used on the audio
// thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/interface_object.h"
#include "engine/tw_event.h"
#include "platform/text.h"

class ug_base;
class UPlug;

// Module member types bound to MIDI pins.
using midi_input = uint8_t;
using midi_output = UPlug*;

// Sets `n` samples from `samples` to `value`.
void fill_samples(float* samples, int32_t n, float value);
// out[i] = k * in[i] for `n` samples, four at a time (each product the scalar one; `out` may be
// `in`, not overlap it otherwise).
void scale_samples(float* out, const float* in, float k, int32_t n);

// One sub-block of float samples: 16-byte aligned, 8 samples longer than the sub-block so that
// vector code may run past the last sample. A new block is zeroed.
class USampBlock {
 public:
  explicit USampBlock(int32_t size);
  virtual ~USampBlock();
  USampBlock(const USampBlock&) = delete;
  USampBlock& operator=(const USampBlock&) = delete;

  void fill(float value, int32_t n) { fillRange(0, n, value); }
  void fillRange(int32_t start, int32_t n, float value);
  void fillRangeBits(int32_t start, int32_t n, uint32_t bits);
  float* data() const { return samples_; }
  int32_t size() const { return size_; }

 private:
  float* samples_ = nullptr;
  int32_t size_ = 0;
};

// One connection, listed in both plugs.
struct plug_link {
  UPlug* from;  // output
  UPlug* to;    // input
};

enum UPlugFlags : uint32_t {
  UPF_NON_LINEAR = 0x2,
  UPF_POLY_FED = 0x4,
  UPF_MULTI_INPUT = 0x10,
  UPF_PENDING = 0x20,
  UPF_OWNS_STORAGE = 0x40,
  UPF_PARAMETER = 0x80,
  UPF_HOST_CONNECTED = 0x100,
  UPF_TEXT_CONVERSION = 0x200,
  // A MIDI input whose module ignores what arrives (a note source's voice copies: the prototype
  // decodes the notes): senders skip it, so a message is not queued once per voice.
  UPF_MIDI_IGNORED = 0x400,
};

class UPlug {
 public:
  // From a pin description; a description with bit 0x8000 gives the opposite direction.
  UPlug(ug_base* owner, const InterfaceObject& pin);
  UPlug(ug_base* owner, PlugDirection direction, PlugDatatype datatype);
  // A copy for a clone or a further adder input: same direction, datatype, flags and pin id.
  UPlug(ug_base* owner, const UPlug& original);
  ~UPlug();
  UPlug(const UPlug&) = delete;
  UPlug& operator=(const UPlug&) = delete;

  // Prepares the value storage: a sample block for audio outputs, own storage for values.
  void setupBuffer();

  USampBlock* getSampleBlock() const;
  float* getBuffer() const;
  // The sample at the owning module's position in the sub-block.
  float currentSample() const;

  // Building thread, when the graph opens (an input): the value its source holds now, which is
  // the value the input receives first when the source sends at the open time (a document's
  // value, a default); null without a source of the same datatype, or one that holds no value.
  const void* sourceValue() const;
  template <typename T>
  const T* sourceValueAs() const {
    return static_cast<const T*>(sourceValue());
  }

  bool isConnected() const { return !links.empty(); }
  bool hasRealConnection() const;
  void removeConnection(plug_link* link);
  void deleteConnections();

  void setValueFromText(CStringView text);
  void setDefaultValue(CStringView text);
  // Announces a stream state to every connected input (outputs only).
  void transmitState(uint32_t time, int32_t state);
  // On the plug whose links go to the receivers: joins every source of the proxy to every
  // receiver directly and drops the links through the proxy pair.
  void bypass();

  // Typed access to the plug's value (module member or own storage).
  template <typename T>
  T& valueAs() const {
    return *static_cast<T*>(value);
  }

  ug_base* owner = nullptr;
  void* value = nullptr;
  float** bufferMember = nullptr;
  PlugDirection direction = DR_IN;
  PlugDatatype datatype = DT_VOLTS;
  UPlug* proxy = nullptr;
  uint32_t flags = 0;
  UPlug* redirect = nullptr;
  std::vector<plug_link*> links;
  // Zero-initialised through its widest member.
  union Storage {
    void* ptr;
    int32_t i32;
    int16_t i16;
    float f;
    bool b;
  } storage{nullptr};
  int32_t state = ST_STOP;
  uint32_t lastStaticTime = 0xFFFFFFFFu;
  int32_t pinId = -1;
  int32_t index = -1;
  CString name;  // the pin description's name

 private:
  void freeStorage();
};

// Makes a connection from an output to an input; a second audio source into one input is joined
// through an adder. Anything but an output feeding an input raises TwException
// (TW_EXCEPTION_BAD_CONNECTION). Build time only.
void connect_plugs(UPlug* output, UPlug* input);
// Removes one link from both plugs and deletes it.
void plug_link_remove(plug_link* link);
