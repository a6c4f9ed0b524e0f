#pragma once
// Per-voice GUI pins and the pin factory. A per-voice pin carries one value for each of the 128
// voices: the output keeps the values inline (StoragePolicyOutput), an input refers to the output
// it is attached to (StoragePolicyInput). Raw forms are those of gui_pin.h, element by element;
// text is ignored. The factory makes the single-value or per-voice pin of a datatype and
// direction (gui_pin_factory_for_datatype).
//
// GUI thread only, like every GUI pin.

#include <cstdint>

#include "core/gui_pin.h"

template <class T, int32_t N>
class StoragePolicyInput;

// The values of a per-voice output and the list of inputs attached to it.
template <class T, int32_t N>
class StoragePolicyOutput : public generic_feature {
 public:
  // Voices outside 0 to N - 1 are never passed (the pins check them).
  const T& getElement(int32_t i) const { return elements_[i]; }
  // A different value is stored and every attached input's delegates hear onPinUpdate(i), in
  // attachment order; the output's own delegates do not. An equal value does nothing.
  void setElement(int32_t i, const T& value) {
    if (elements_[i] == value) return;
    elements_[i] = value;
    // By index: a delegate may detach an input meanwhile.
    for (size_t c = 0; c < this->controls_.size(); ++c) {
      if (auto* in = dynamic_cast<StoragePolicyInput<T, N>*>(this->controls_[c]))
        in->notifyVoiceUpdate(i);
    }
  }
  // An input wrote voice i (changed or not).
  virtual void onElementSetByInput(int32_t voice) = 0;

  void notifyControls(generic_control*) override {}
  void onValueSet() override {}

 private:
  T elements_[N]{};
};

// The input side: no values of its own, only the output it is attached to.
template <class T, int32_t N>
class StoragePolicyInput : public generic_control {
 public:
  using output_type = StoragePolicyOutput<T, N>;

  ~StoragePolicyInput() override { detach(); }

  // Attaches to a per-voice output of the same value type (leaving an earlier one), then tells
  // every delegate onPinUpdate for voice 0 to 127 in turn. Any other feature is refused: the
  // input stays detached and the answer is false.
  bool attach(generic_feature* feature) override {
    auto* output = dynamic_cast<output_type*>(feature);
    if (!output) return false;
    if (output_ != output) {
      if (isAttached()) detach();
      output_ = output;
      output->appendControl(this);
    }
    for (int32_t voice = 0; voice < N; ++voice) notifyVoiceUpdate(voice);
    return true;
  }
  void clearVariable() override { output_ = nullptr; }
  generic_feature* getVariable() override { return output_; }
  bool isAttached() override { return output_ != nullptr; }
  output_type* output() const { return output_; }

  // onPinUpdate(voice) on every delegate of the pin, first to last.
  virtual void notifyVoiceUpdate(int32_t voice) = 0;

 private:
  output_type* output_ = nullptr;
};

template <class T, template <class, int32_t> class Storage, int32_t N = kGuiPinVoices>
class GuiArrayPin;

// The per-voice output pin (a value source).
template <class T, int32_t N>
class GuiArrayPin<T, StoragePolicyOutput, N> : public GuiPin, public StoragePolicyOutput<T, N> {
 public:
  void setValueFromText(CStringView) override {}
  // setElement(voice, value): the attached inputs hear a change, this pin's delegates do not.
  int32_t setValueRaw(const void* data, int32_t size, int32_t voice) override {
    T value{};
    if (!voice_ok(voice) || !gui_pin_raw::decode(data, size, value)) return -1;
    this->setElement(voice, value);
    return 0;
  }
  int32_t getValueRaw(void** data, int32_t* size, int32_t voice) override {
    if (!voice_ok(voice)) return (*data = nullptr, *size = 0), -1;
    *data = gui_pin_raw::encode(this->getElement(voice), size);
    return 0;
  }
  int32_t getDatatype() override { return gui_pin_type<T>::datatype; }
  int32_t getDirection() override { return 1; }
  generic_feature* asFeature() override { return this; }
  void onElementSetByInput(int32_t voice) override { notifyVoice(voice); }

 private:
  static bool voice_ok(int32_t voice) { return voice >= 0 && voice < N; }
};

// The per-voice input pin (a value sink); read and written only while attached.
template <class T, int32_t N>
class GuiArrayPin<T, StoragePolicyInput, N> : public GuiPin, public StoragePolicyInput<T, N> {
 public:
  void setValueFromText(CStringView) override {}
  // Writes the attached output's voice (its inputs hear a change, this one included), then the
  // output's delegates hear the voice whether or not it changed. Refused while detached.
  int32_t setValueRaw(const void* data, int32_t size, int32_t voice) override {
    T value{};
    auto* output = this->output();
    if (!output || !voice_ok(voice) || !gui_pin_raw::decode(data, size, value)) return -1;
    output->setElement(voice, value);
    output->onElementSetByInput(voice);
    return 0;
  }
  // The attached output's voice; the type's default while detached.
  int32_t getValueRaw(void** data, int32_t* size, int32_t voice) override {
    if (!voice_ok(voice)) return (*data = nullptr, *size = 0), -1;
    auto* output = this->output();
    *data = gui_pin_raw::encode(output ? output->getElement(voice) : T{}, size);
    return 0;
  }
  int32_t getDatatype() override { return gui_pin_type<T>::datatype; }
  int32_t getDirection() override { return 0; }
  generic_control* asControl() override { return this; }
  void notifyVoiceUpdate(int32_t voice) override { notifyVoice(voice); }

 private:
  static bool voice_ok(int32_t voice) { return voice >= 0 && voice < N; }
};

// ---- The factory ----

class ClassFactory {
 public:
  virtual ~ClassFactory() = default;
  // A new pin, owned by the caller, with no delegates and registered nowhere: direction 1 an
  // output, any other an input; per-voice when isArray.
  virtual IGuiPin* create(int32_t direction, bool isArray) = 0;
};

template <class T>
class ClassFactoryImp final : public ClassFactory {
 public:
  IGuiPin* create(int32_t direction, bool isArray) override {
    if (isArray) {
      if (direction == 1) return new GuiArrayPin<T, StoragePolicyOutput>;
      return new GuiArrayPin<T, StoragePolicyInput>;
    }
    if (direction == 1) return new GuiPinOut<T>;
    return new GuiPinIn<T>;
  }
};

// The factory of a datatype code: DT_ENUM and DT_INT int pins (which report DT_INT),
// DT_STRING text, DT_DOUBLE, DT_BOOL, DT_FLOAT, DT_BLOB. Null for every other code (DT_MIDI,
// DT_VOLTS, codes without a datatype and codes outside 0 to 10).
ClassFactory* gui_pin_factory_for_datatype(int32_t code);
