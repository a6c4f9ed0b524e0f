#pragma once
// GUI pins: the panel-side ends of GUI plugs, through which panel objects, non-visual GUI
// modules, the patch-memory mappers and the patch automator exchange values. An output pin is a
// variable (it keeps the list of input pins attached to it); an input pin is a control attached
// to one variable (or to its type's dummy while detached). Each pin also keeps an ordered list of
// update delegates, told when its value changed and when it lost its source. Objects that own
// pins derive from HasGuiPins.
//
// Values cross as raw blocks in machine order (gui_pin_raw below: int 4 bytes, float 4, double 8,
// bool 1, text as UTF-16 units without terminator, blob as its bytes) or as text. A raw block
// handed out is allocated with malloc; the receiver frees it.
//
// GUI thread only: nothing is locked and nothing is atomic.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <type_traits>
#include <vector>

#include "core/blob.h"
#include "core/conversion.h"
#include "core/pin_datatype.h"
#include "core/plug_types.h"
#include "core/value_binding.h"
#include "platform/text.h"

class HasGuiPins;

// Voices of a per-voice pin (gui_array_pin.h), and the voice range every raw access accepts.
inline constexpr int32_t kGuiPinVoices = 128;
inline bool gui_pin_voice_ok(int32_t voice) { return voice >= 0 && voice < kGuiPinVoices; }

// ---- Raw and text forms of the six value types ----

template <class T>
struct gui_pin_type {
  static constexpr int32_t datatype = value_datatype_v<T>;
};

namespace gui_pin_raw {

template <class T>
inline constexpr bool kFixedSize = !std::is_same_v<T, CString> && !std::is_same_v<T, MpBlob>;

// Bytes of the fixed-size forms (bool is one byte).
template <class T>
inline constexpr int32_t kRawSize = std::is_same_v<T, bool> ? 1 : static_cast<int32_t>(sizeof(T));

// Reads one value. Fixed-size types need at least their raw size (a smaller block is refused);
// text takes size / 2 units (an odd last byte is ignored, 0 or less is the empty text); a blob
// takes `size` bytes (0 or less is the empty blob). A null block with a size above 0 is refused.
// A bool is true for any byte other than 0.
template <class T>
bool decode(const void* data, int32_t size, T& out) {
  if (!data && size > 0) return false;
  if constexpr (std::is_same_v<T, bool>) {
    if (size < 1) return false;
    out = *static_cast<const uint8_t*>(data) != 0;
  } else if constexpr (kFixedSize<T>) {
    if (size < kRawSize<T>) return false;
    std::memcpy(&out, data, sizeof(T));
  } else if constexpr (std::is_same_v<T, CString>) {
    const int32_t count = size > 0 ? size / 2 : 0;
    out.resize(static_cast<size_t>(count));
    if (count > 0) std::memcpy(out.data(), data, static_cast<size_t>(count) * 2);
  } else {
    out.setData(size > 0 ? size : 0, data);
  }
  return true;
}

// A new malloc block holding `n` bytes (one byte is allocated for 0), its size in *size; null
// (size 0) only when memory ran out.
inline void* copy_block(const void* from, int32_t n, int32_t* size) {
  void* block = std::malloc(n > 0 ? static_cast<size_t>(n) : 1);
  *size = block ? n : 0;
  if (block && n > 0) std::memcpy(block, from, static_cast<size_t>(n));
  return block;
}

// A new malloc block with the value's raw form and its size.
template <class T>
void* encode(const T& value, int32_t* size) {
  if constexpr (std::is_same_v<T, bool>) {
    const uint8_t flag = value ? 1 : 0;
    return copy_block(&flag, 1, size);
  } else if constexpr (std::is_same_v<T, CString>) {
    return copy_block(value.data(), static_cast<int32_t>(value.size() * 2), size);
  } else if constexpr (std::is_same_v<T, MpBlob>) {
    return copy_block(value.getData(), value.getSize(), size);
  } else {
    return copy_block(&value, kRawSize<T>, size);
  }
}

// The text form: int and bool as wcstol base 10 reads them (bool: any number but 0 is true, so
// "true" reads false), double and float as wcstod, text as it is, and any text gives a blob the
// empty blob.
template <class T>
T from_text(CStringView text) {
  T value{};
  if constexpr (!std::is_same_v<T, MpBlob>) text_to_value(text, value);
  return value;
}

}  // namespace gui_pin_raw

// ---- Delegates ----

class IGuiPinUpdateDelegate {
 public:
  // Deletes the delegate.
  virtual void release() = 0;
  virtual void onPinUpdate(int32_t voice) = 0;
  // True when the delegate's action destroyed the pin: the pin then stops at once.
  virtual bool onPinDisconnect() = 0;
  virtual ~IGuiPinUpdateDelegate() = default;
};

class GuiPinDelegateBase : public IGuiPinUpdateDelegate {
 public:
  void release() override { delete this; }
  void onPinUpdate(int32_t) override {}
  bool onPinDisconnect() override { return false; }
};

// Calls a member of the target that takes no argument (the voice is not passed).
template <class Target>
class GuiPinUpdateDelegate_A final : public GuiPinDelegateBase {
 public:
  using Member = void (Target::*)();
  GuiPinUpdateDelegate_A(Target* target, Member member) : target_(target), member_(member) {}
  void onPinUpdate(int32_t) override { (target_->*member_)(); }

 private:
  Target* target_;
  Member member_;
};

// Calls member(handle, field): the patch automator's single-value pins.
template <class Target>
class GuiPinUpdateDelegate_B final : public GuiPinDelegateBase {
 public:
  using Member = void (Target::*)(int32_t handle, int32_t field);
  GuiPinUpdateDelegate_B(Target* target, Member member, int32_t handle, int32_t field)
      : target_(target), member_(member), handle_(handle), field_(field) {}
  void onPinUpdate(int32_t) override { (target_->*member_)(handle_, field_); }

 private:
  Target* target_;
  Member member_;
  int32_t handle_;
  int32_t field_;
};

// Forwards to the owner's onGuiPinUpdate(pinIndex, voice).
class GuiPinUpdateDelegate_C final : public GuiPinDelegateBase {
 public:
  GuiPinUpdateDelegate_C(HasGuiPins* owner, int32_t pinIndex) : owner_(owner), index_(pinIndex) {}
  void onPinUpdate(int32_t voice) override;

 private:
  HasGuiPins* owner_;
  int32_t index_;
};

// Calls member(handle, field, voice): the patch automator's per-voice pins.
template <class Target>
class GuiPinUpdateDelegate_D final : public GuiPinDelegateBase {
 public:
  using Member = void (Target::*)(int32_t handle, int32_t field, int32_t voice);
  GuiPinUpdateDelegate_D(Target* target, Member member, int32_t handle, int32_t field)
      : target_(target), member_(member), handle_(handle), field_(field) {}
  void onPinUpdate(int32_t voice) override { (target_->*member_)(handle_, field_, voice); }

 private:
  Target* target_;
  Member member_;
  int32_t handle_;
  int32_t field_;
};

// On disconnect calls a member of the target answering bool, as its last act, and answers the
// result; the member may delete the pin and this delegate with it.
template <class Target>
class GuiPinDisconnectDelegate final : public GuiPinDelegateBase {
 public:
  using Member = bool (Target::*)();
  GuiPinDisconnectDelegate(Target* target, Member member) : target_(target), member_(member) {}
  bool onPinDisconnect() override {
    Target* target = target_;
    const Member member = member_;
    return (target->*member)();
  }

 private:
  Target* target_;
  Member member_;
};

// ---- Pins ----

class IGuiPin {
 public:
  virtual ~IGuiPin() = default;
  virtual void setValueFromText(CStringView text) = 0;
  // Reads one value from `size` bytes (gui_pin_raw::decode) for a voice 0 to 127 (single-value
  // pins ignore the voice otherwise). Answers 0, or -1 when the block or the voice is refused
  // (nothing changes then).
  virtual int32_t setValueRaw(const void* data, int32_t size, int32_t voice) = 0;
  // A new malloc block holding the raw form, and its size; the caller frees it. -1 (null, 0)
  // for a voice outside 0 to 127.
  virtual int32_t getValueRaw(void** data, int32_t* size, int32_t voice) = 0;
  // Enters the pin in the owner's map under pinIndex (not owned), then adds the delegate when
  // there is one.
  virtual void initialize(HasGuiPins* owner, int32_t pinIndex, IGuiPinUpdateDelegate* delegate) = 0;
  virtual int32_t getDatatype() = 0;
  // 1 output (a variable), 0 input (a control).
  virtual int32_t getDirection() = 0;

  // The binding parts: an output pin's variable side, an input pin's control side (null when
  // the pin has none).
  virtual generic_feature* asFeature() { return nullptr; }
  virtual generic_control* asControl() { return nullptr; }
};

class GuiPin : public IGuiPin {
 public:
  GuiPin() = default;
  GuiPin(const GuiPin&) = delete;
  GuiPin& operator=(const GuiPin&) = delete;
  // Releases the delegates in list order.
  ~GuiPin() override;

  void initialize(HasGuiPins* owner, int32_t pinIndex, IGuiPinUpdateDelegate* delegate) override;
  // Appends the delegate; the pin owns it from now on.
  void addUpdateDelegate(IGuiPinUpdateDelegate* delegate);
  // onPinUpdate(0) on every delegate, first to last.
  void notifyUpdate() { notifyVoice(0); }
  // onPinDisconnect on the delegates, first to last, until one answers true: the pin is gone
  // then and nothing of it is touched again.
  void notifyDisconnect();

  size_t delegateCount() const { return delegates_.size(); }

 protected:
  void notifyVoice(int32_t voice);

 private:
  std::vector<IGuiPinUpdateDelegate*> delegates_;
};

// The output pin: a variable that tells its delegates when setValue changed it. A write made
// while the pin is still notifying from an earlier write is dropped, but for the value the
// parameter side answers a write with (setValueRaw): the pin keeps it quietly, so the inputs told
// next, and every later read, see the value the parameter took (a program it refused, a value it
// limited) rather than the one written.
template <class T>
class GuiPinOut : public variable<T, MetaData_none>, public GuiPin {
 public:
  GuiPinOut() = default;

  // setValue (no sender): a change reaches the delegates and every attached input.
  void setValueFromText(CStringView text) override { setValue(gui_pin_raw::from_text<T>(text)); }
  // updateValue: a change reaches every attached input; the pin's own delegates are not told,
  // so a value that arrives from the parameter side is not echoed back to it. While the pin
  // notifies, the value is only stored.
  int32_t setValueRaw(const void* data, int32_t size, int32_t voice) override {
    T value{};
    if (!gui_pin_voice_ok(voice) || !gui_pin_raw::decode(data, size, value)) return -1;
    if (notifying_) {
      this->setValueQuiet(value);
    } else {
      updateValue(value);
    }
    return 0;
  }
  int32_t getValueRaw(void** data, int32_t* size, int32_t voice) override {
    if (!gui_pin_voice_ok(voice)) return (*data = nullptr, *size = 0), -1;
    *data = gui_pin_raw::encode(this->value_, size);
    return 0;
  }
  int32_t getDatatype() override { return gui_pin_type<T>::datatype; }
  int32_t getDirection() override { return 1; }
  generic_feature* asFeature() override { return this; }

  // ---- as a variable ----
  // A changed value is stored, the delegates hear onPinUpdate(0), then every attached input
  // but the sender.
  void setValue(const T& value, generic_control* sender = nullptr) override {
    if (notifying_) return;
    notifying_ = true;
    variable<T, MetaData_none>::setValue(value, sender);
    notifying_ = false;
  }
  void updateValue(const T& value) { setValueAndNotifyAll(value); }
  void setValueAndNotifyAll(const T& value) override {
    if (notifying_) return;
    notifying_ = true;
    variable<T, MetaData_none>::setValueAndNotifyAll(value);
    notifying_ = false;
  }
  void onValueSet() override { notifyUpdate(); }
  // An input left: the delegates hear onPinDisconnect.
  void detachControl(generic_control* control) override {
    generic_feature::detachControl(control);
    notifyDisconnect();
  }

 private:
  bool notifying_ = false;
};

// The value holder an unattached input pin makes for itself when it is set from text. It
// deletes itself when its last control leaves.
template <class T>
class gui_default_variable final : public variable<T, MetaData_none> {
 public:
  void detachControl(generic_control* control) override {
    generic_feature::detachControl(control);
    if (!this->hasControls()) delete this;
  }
};

// The input pin: a control that tells its delegates when its variable's value changed (and once
// when it is attached), and tells them onPinDisconnect when the variable goes away.
template <class T>
class GuiPinIn : public control_std<T, MetaData_none>, public GuiPin {
 public:
  GuiPinIn() = default;

  // Attached: writes the variable with this pin as sender, then tells its own delegates
  // whether or not the value changed. Detached: attaches to a new default holder of the value.
  void setValueFromText(CStringView text) override {
    const T value = gui_pin_raw::from_text<T>(text);
    if (this->isAttached()) {
      this->variable_->setValue(value, this);
      notifyUpdate();
      return;
    }
    auto* holder = new gui_default_variable<T>;
    holder->setValueQuiet(value);
    if (!this->attach(holder)) delete holder;
  }
  // Writes the variable with no sender: a change reaches every control of it, this pin
  // included. A detached pin's dummy keeps nothing.
  int32_t setValueRaw(const void* data, int32_t size, int32_t voice) override {
    T value{};
    if (!gui_pin_voice_ok(voice) || !gui_pin_raw::decode(data, size, value)) return -1;
    this->variable_->setValue(value, nullptr);
    return 0;
  }
  // The variable's value (the type's default while detached).
  int32_t getValueRaw(void** data, int32_t* size, int32_t voice) override {
    if (!gui_pin_voice_ok(voice)) return (*data = nullptr, *size = 0), -1;
    *data = gui_pin_raw::encode(this->variable_->getValue(), size);
    return 0;
  }
  int32_t getDatatype() override { return gui_pin_type<T>::datatype; }
  int32_t getDirection() override { return 0; }
  generic_control* asControl() override { return this; }

  // ---- as a control ----
  void onValueChanged() override { notifyUpdate(); }
  // Falls back to the dummy first, so a delegate that destroys this pin leaves nothing behind.
  void onDetached() override {
    this->clearVariable();
    notifyDisconnect();
  }
};

// ---- Owners ----

class HasGuiPins {
 public:
  HasGuiPins() = default;
  HasGuiPins(const HasGuiPins&) = delete;
  HasGuiPins& operator=(const HasGuiPins&) = delete;
  virtual ~HasGuiPins() { clearGuiPins(); }
  // Called by GuiPinUpdateDelegate_C; owners that relay pin values override it.
  virtual void onGuiPinUpdate(int32_t pinIndex, int32_t voice) {}
  virtual void onGuiPinDisconnect(int32_t pinIndex) {}

  // The pin entered under exactly that index, or null.
  IGuiPin* getGuiPin(int32_t pinIndex) const;
  // Enters the pin; an owned pin is deleted with the map. An index already taken keeps its
  // first pin: the answer is false and the caller keeps the new one.
  bool registerGuiPin(int32_t pinIndex, IGuiPin* pin, bool owned);
  // Deletes the owned pins in ascending index order, then empties the map.
  void clearGuiPins();
  int32_t getGuiPinCount() const { return static_cast<int32_t>(pins_.size()); }
  // The n-th pin in index order, or null.
  IGuiPin* getGuiPinAt(int32_t n) const;

 private:
  struct Entry {
    IGuiPin* pin;
    bool owned;
  };
  std::map<int32_t, Entry> pins_;
};
