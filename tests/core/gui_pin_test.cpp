// GUI pins: the raw and text forms of the six value types (with hostile block sizes), who hears
// of a change on output and input pins, default holders of unattached inputs, the re-entrancy
// guard, disconnects, the pin map of an owner, and the per-voice pins with the pin factory.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/gui_array_pin.h"
#include "core/gui_pin.h"

namespace {

using Log = std::vector<std::string>;

// Logs "<name> update <voice>" and "<name> disconnect"; answers `answer` to a disconnect.
class Recorder final : public GuiPinDelegateBase {
 public:
  Recorder(Log& log, std::string name, bool answer = false)
      : log_(log), name_(std::move(name)), answer_(answer) {}
  void onPinUpdate(int32_t voice) override {
    log_.push_back(name_ + " update " + std::to_string(voice));
  }
  bool onPinDisconnect() override {
    log_.push_back(name_ + " disconnect");
    return answer_;
  }

 private:
  Log& log_;
  std::string name_;
  bool answer_;
};

// The raw form of a pin's value (voice 0) as bytes.
std::vector<uint8_t> raw_of(IGuiPin& pin, int32_t voice = 0) {
  void* data = nullptr;
  int32_t size = -1;
  EXPECT_EQ(pin.getValueRaw(&data, &size, voice), 0);
  EXPECT_NE(data, nullptr) << "a block is allocated for every size";
  std::vector<uint8_t> bytes(static_cast<const uint8_t*>(data),
                             static_cast<const uint8_t*>(data) + size);
  std::free(data);
  return bytes;
}

template <class T>
std::vector<uint8_t> bytes_of(const T& v) {
  std::vector<uint8_t> b(sizeof(T));
  std::memcpy(b.data(), &v, sizeof(T));
  return b;
}

TEST(GuiPinForms, TextAndRawFormsOfEveryType) {
  const std::vector<uint8_t> empty;
  const struct {
    int32_t datatype;
    const char16_t* text;           // set from text when not null
    std::vector<uint8_t> raw;       // else set from these bytes
    std::vector<uint8_t> expected;  // getValueRaw afterwards
  } cases[] = {
      {DT_STRING, u"Ab", {}, {0x41, 0x00, 0x62, 0x00}},
      {DT_STRING, u"", {}, {}},
      {DT_STRING, nullptr, {0x41, 0x00, 0x62, 0x00, 0x63}, {0x41, 0x00, 0x62, 0x00}},
      {DT_INT, u"12abc", {}, bytes_of<int>(12)},
      {DT_INT, u"  -7", {}, bytes_of<int>(-7)},
      {DT_INT, u"abc", {}, bytes_of<int>(0)},
      {DT_ENUM, u"3", {}, bytes_of<int>(3)},
      {DT_BOOL, u"true", {}, {0}},
      {DT_BOOL, u"2", {}, {1}},
      {DT_BOOL, nullptr, {2}, {1}},
      {DT_DOUBLE, u"2.5e1x", {}, bytes_of<double>(25.0)},
      {DT_FLOAT, u"0.5", {}, bytes_of<float>(0.5f)},
      {DT_BLOB, u"anything", {}, {}},
      {DT_BLOB, nullptr, {1, 2, 3}, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    for (int32_t direction : {1, 0}) {
      SCOPED_TRACE(testing::Message() << "datatype " << c.datatype << " direction " << direction);
      ClassFactory* factory = gui_pin_factory_for_datatype(c.datatype);
      ASSERT_NE(factory, nullptr);
      std::unique_ptr<IGuiPin> out(factory->create(1, false));
      std::unique_ptr<IGuiPin> pin(direction == 1 ? nullptr : factory->create(0, false));
      // An input pin is read through the output it is attached to.
      if (pin) {
        ASSERT_TRUE(pin->asControl()->attach(out->asFeature()));
      }
      IGuiPin& target = pin ? *pin : *out;
      if (c.text) {
        target.setValueFromText(c.text);
      } else {
        EXPECT_EQ(target.setValueRaw(c.raw.data(), static_cast<int32_t>(c.raw.size()), 0), 0);
      }
      EXPECT_EQ(raw_of(target), c.expected);
      EXPECT_EQ(raw_of(*out), c.expected);
    }
  }
}

TEST(GuiPinForms, HostileBlocksAndVoicesAreRefused) {
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const struct {
    int32_t datatype;
    const void* data;
    int32_t size;
    int32_t voice;
    int32_t answer;
    std::vector<uint8_t> after;  // the value afterwards (it started at the type's default)
  } cases[] = {
      {DT_INT, bytes, 3, 0, -1, bytes_of<int>(0)},
      {DT_INT, bytes, -4, 0, -1, bytes_of<int>(0)},
      {DT_INT, nullptr, 4, 0, -1, bytes_of<int>(0)},
      {DT_INT, bytes, 8, 0, 0, {1, 2, 3, 4}},  // a larger block: the first four bytes
      {DT_BOOL, bytes, 0, 0, -1, {0}},
      {DT_DOUBLE, bytes, 7, 0, -1, bytes_of<double>(0.0)},
      {DT_FLOAT, bytes, 2, 0, -1, bytes_of<float>(0.0f)},
      {DT_STRING, bytes, -5, 0, 0, {}},
      {DT_STRING, bytes, 1, 0, 0, {}},
      {DT_STRING, nullptr, 0, 0, 0, {}},
      {DT_STRING, nullptr, 2, 0, -1, {}},
      {DT_BLOB, bytes, -1, 0, 0, {}},
      {DT_BLOB, nullptr, 3, 0, -1, {}},
      {DT_INT, bytes, 4, 128, -1, bytes_of<int>(0)},
      {DT_INT, bytes, 4, -1, -1, bytes_of<int>(0)},
  };
  for (const auto& c : cases) {
    for (bool array : {false, true}) {
      SCOPED_TRACE(testing::Message() << "datatype " << c.datatype << " size " << c.size
                                      << " voice " << c.voice << " array " << array);
      std::unique_ptr<IGuiPin> pin(gui_pin_factory_for_datatype(c.datatype)->create(1, array));
      EXPECT_EQ(pin->setValueRaw(c.data, c.size, c.voice), c.answer);
      EXPECT_EQ(raw_of(*pin), c.after);
    }
  }
  // Reading a voice outside 0 to 127 gives no block.
  for (bool array : {false, true}) {
    std::unique_ptr<IGuiPin> pin(gui_pin_factory_for_datatype(DT_FLOAT)->create(1, array));
    void* data = &data;
    int32_t size = 5;
    EXPECT_EQ(pin->getValueRaw(&data, &size, 128), -1);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0);
  }
}

TEST(GuiPinForms, FactoryTable) {
  for (int32_t code : {0, 8}) {
    std::unique_ptr<IGuiPin> pin(gui_pin_factory_for_datatype(code)->create(1, false));
    EXPECT_NE(dynamic_cast<GuiPinOut<int>*>(pin.get()), nullptr) << code;
    EXPECT_EQ(pin->getDatatype(), DT_INT) << code;
    EXPECT_EQ(pin->getDirection(), 1);
  }
  std::unique_ptr<IGuiPin> blob(gui_pin_factory_for_datatype(DT_BLOB)->create(0, true));
  using BlobInput = GuiArrayPin<MpBlob, StoragePolicyInput>;
  EXPECT_NE(dynamic_cast<BlobInput*>(blob.get()), nullptr);
  EXPECT_EQ(blob->getDirection(), 0);
  EXPECT_EQ(blob->getDatatype(), DT_BLOB);
  const struct {
    int32_t code, datatype;
  } made[] = {{1, DT_STRING}, {3, DT_DOUBLE}, {4, DT_BOOL}, {6, DT_FLOAT}};
  for (const auto& m : made) {
    for (int32_t direction : {1, 0, 7}) {
      std::unique_ptr<IGuiPin> pin(gui_pin_factory_for_datatype(m.code)->create(direction, false));
      EXPECT_EQ(pin->getDatatype(), m.datatype);
      EXPECT_EQ(pin->getDirection(), direction == 1 ? 1 : 0) << "any other direction: an input";
    }
  }
  for (int32_t code : {2, 5, 7, 9, -1, 11, 1000})
    EXPECT_EQ(gui_pin_factory_for_datatype(code), nullptr) << code;
}

// An output int pin with one delegate, and an input pin attached to it with its own.
struct Wired {
  Log log;
  GuiPinOut<int> out;
  GuiPinIn<int> in;
  Wired() {
    out.addUpdateDelegate(new Recorder(log, "out"));
    in.addUpdateDelegate(new Recorder(log, "in"));
    EXPECT_TRUE(in.attach(&out));
    log.clear();
  }
  void setRaw(IGuiPin& pin, int v) { EXPECT_EQ(pin.setValueRaw(&v, 4, 0), 0); }
};

TEST(GuiPinNotifications, OutputPinRawTellsControlsTextTellsBoth) {
  Wired w;
  w.setRaw(w.out, 0);
  EXPECT_TRUE(w.log.empty()) << "its own value: nobody";
  w.setRaw(w.out, 5);
  EXPECT_EQ(w.log, (Log{"in update 0"})) << "raw: the controls, not its delegates";
  w.log.clear();
  w.out.setValueFromText(u"6");
  EXPECT_EQ(w.log, (Log{"out update 0", "in update 0"}));
  w.log.clear();
  w.out.setValueFromText(u"6");
  EXPECT_TRUE(w.log.empty());
  // NaN differs from everything, itself included.
  Log log;
  GuiPinOut<float> f;
  f.addUpdateDelegate(new Recorder(log, "f"));
  f.setValueFromText(u"nan");
  f.setValueFromText(u"nan");
  EXPECT_EQ(log, (Log{"f update 0", "f update 0"}));
}

TEST(GuiPinNotifications, AttachedInputPin) {
  Wired w;
  w.setRaw(w.out, 3);
  w.log.clear();
  w.in.setValueFromText(u"3");
  EXPECT_EQ(w.log, (Log{"in update 0"})) << "from text: its delegates even for its own value";
  w.log.clear();
  w.setRaw(w.in, 3);
  EXPECT_TRUE(w.log.empty()) << "raw, its own value: nothing";
  w.setRaw(w.in, 4);
  EXPECT_EQ(w.log, (Log{"out update 0", "in update 0"})) << "raw, a change: the source and all";
  w.log.clear();
  w.in.setValueFromText(u"9");
  EXPECT_EQ(w.log, (Log{"out update 0", "in update 0"}));
  EXPECT_EQ(w.out.getValue(), 9);
  w.log.clear();
  // The owner writes its input: the source hears, the pin's own delegates do not.
  w.in.setValue(11);
  EXPECT_EQ(w.log, (Log{"out update 0"}));
  EXPECT_EQ(w.out.getValue(), 11);
}

TEST(GuiPinNotifications, DetachedInputPin) {
  Log log;
  {
    auto in = std::make_unique<GuiPinIn<CString>>();
    in->addUpdateDelegate(new Recorder(log, "in"));
    const char16_t x = u'x';
    EXPECT_EQ(in->setValueRaw(&x, 2, 0), 0);
    EXPECT_TRUE(raw_of(*in).empty()) << "raw on a detached pin: the dummy keeps nothing";
    EXPECT_TRUE(log.empty());
    in->setValueFromText(u"Ab");
    EXPECT_TRUE(in->isAttached()) << "a default holder";
    EXPECT_EQ(raw_of(*in), (std::vector<uint8_t>{0x41, 0, 0x62, 0}));
    EXPECT_EQ(log, (Log{"in update 0"}));
    // Another control on the holder keeps it alive past the pin; the holder goes with the last.
    auto* holder = in->typedVariable();
    control_std<CString, MetaData_none> probe;
    ASSERT_TRUE(probe.attach(holder));
    in.reset();
    EXPECT_EQ(probe.getValue(), u"Ab");
  }  // the probe leaves: the holder deletes itself (the leak checker sees it go)
  // Attaching a pin that has a holder elsewhere releases the holder.
  GuiPinOut<int> out;
  GuiPinIn<int> in;
  in.setValueFromText(u"4");
  ASSERT_TRUE(in.attach(&out));
  EXPECT_EQ(in.getValue(), 0);
}

TEST(GuiPinNotifications, WriteFromInsideOwnNotificationIsDropped) {
  GuiPinOut<int> out;
  struct Rewriter final : GuiPinDelegateBase {
    GuiPinOut<int>* pin;
    int calls = 0;
    void onPinUpdate(int32_t) override {
      ++calls;
      pin->setValue(99);
      pin->updateValue(98);
    }
  };
  auto* d = new Rewriter;
  d->pin = &out;
  out.addUpdateDelegate(d);
  out.setValueFromText(u"5");
  EXPECT_EQ(out.getValue(), 5);
  EXPECT_EQ(d->calls, 1);
  // Once the notification is over, writes are taken again.
  out.setValue(6);
  EXPECT_EQ(out.getValue(), 6);
  EXPECT_EQ(d->calls, 2);
}

// The parameter side answers a write with the value it took (a program it refused, a value it
// limited) through setValueRaw while the pin still notifies: the pin keeps that value quietly,
// and the inputs told after the delegates read it.
TEST(GuiPinNotifications, TheParameterSidesAnswerDuringTheNotificationIsKept) {
  Wired w;
  struct Refuser final : GuiPinDelegateBase {
    GuiPinOut<int>* pin;
    Log* log;
    void onPinUpdate(int32_t) override {
      const int kept = 7;
      EXPECT_EQ(pin->setValueRaw(&kept, 4, 0), 0);
      log->push_back("refused");
    }
  };
  auto* refuser = new Refuser;
  refuser->pin = &w.out;
  refuser->log = &w.log;
  w.out.addUpdateDelegate(refuser);
  w.setRaw(w.out, 7);
  w.log.clear();
  int readByInput = -1;
  struct Reader final : GuiPinDelegateBase {
    GuiPinIn<int>* pin;
    int* read;
    void onPinUpdate(int32_t) override { *read = pin->getValue(); }
  };
  auto* reader = new Reader;
  reader->pin = &w.in;
  reader->read = &readByInput;
  w.in.addUpdateDelegate(reader);
  w.out.setValue(8);
  EXPECT_EQ(w.out.getValue(), 7);
  EXPECT_EQ(w.log, (Log{"out update 0", "refused", "in update 0"}));
  EXPECT_EQ(readByInput, 7) << "the input told next reads the value kept";
}

TEST(GuiPinNotifications, DisconnectStopsAtTheFirstTrue) {
  Log log;
  GuiPinIn<int> pin;
  pin.addUpdateDelegate(new Recorder(log, "a", false));
  pin.addUpdateDelegate(new Recorder(log, "b", true));
  pin.addUpdateDelegate(new Recorder(log, "c", false));
  pin.notifyDisconnect();
  EXPECT_EQ(log, (Log{"a disconnect", "b disconnect"}));
}

TEST(GuiPinNotifications, DestroyingAnOutputDisconnectsEachInputOnce) {
  Log log;
  auto out = std::make_unique<GuiPinOut<float>>();
  out->addUpdateDelegate(new Recorder(log, "out"));
  GuiPinIn<float> a, b;
  a.addUpdateDelegate(new Recorder(log, "a"));
  b.addUpdateDelegate(new Recorder(log, "b"));
  ASSERT_TRUE(a.attach(out.get()));
  ASSERT_TRUE(b.attach(out.get()));
  log.clear();
  out.reset();
  EXPECT_EQ(log, (Log{"a disconnect", "b disconnect"}));
  EXPECT_FALSE(a.isAttached());
  EXPECT_FALSE(b.isAttached());
  // An input that leaves its output: the output's delegates hear of it.
  GuiPinOut<float> source;
  source.addUpdateDelegate(new Recorder(log, "source"));
  {
    GuiPinIn<float> c;
    ASSERT_TRUE(c.attach(&source));
    log.clear();
  }
  EXPECT_EQ(log, (Log{"source disconnect"}));
}

TEST(GuiPinNotifications, AttachRefusesAnotherValueType) {
  GuiPinOut<float> out;
  GuiPinIn<int> in;
  EXPECT_FALSE(in.attach(&out));
  EXPECT_FALSE(in.isAttached());
  GuiArrayPin<int, StoragePolicyOutput> array;
  EXPECT_FALSE(in.attach(&array));
}

TEST(HasGuiPinsMap, RegistrationLookupAndOwnership) {
  class Owner : public HasGuiPins {
   public:
    void onGuiPinUpdate(int32_t index, int32_t voice) override {
      updates.push_back(std::to_string(index) + "/" + std::to_string(voice));
    }
    Log updates;
  } owner;
  GuiPinOut<int> first, second;
  first.initialize(&owner, 3, nullptr);
  EXPECT_FALSE(owner.registerGuiPin(3, &second, false));
  EXPECT_EQ(owner.getGuiPin(3), &first);
  EXPECT_EQ(owner.getGuiPin(4), nullptr);
  // An owned pin made by the factory, forwarding its updates to the owner.
  auto* made = gui_pin_factory_for_datatype(DT_INT)->create(1, true);
  ASSERT_TRUE(owner.registerGuiPin(7, made, true));
  static_cast<GuiPin*>(made)->addUpdateDelegate(new GuiPinUpdateDelegate_C(&owner, 7));
  GuiArrayPin<int, StoragePolicyInput> in;
  ASSERT_TRUE(in.attach(made->asFeature()));
  owner.updates.clear();
  const int v = 1;
  EXPECT_EQ(in.setValueRaw(&v, 4, 9), 0);
  EXPECT_EQ(owner.updates, (Log{"7/9"}));
  EXPECT_EQ(owner.getGuiPinCount(), 2);
  EXPECT_EQ(owner.getGuiPinAt(1), made);
  owner.clearGuiPins();  // deletes the owned pin only
  EXPECT_FALSE(in.isAttached());
  EXPECT_EQ(owner.getGuiPin(3), nullptr);
}

// ---- per-voice pins ----

struct Voices {
  Log log;
  GuiArrayPin<int, StoragePolicyOutput> out;
  GuiArrayPin<int, StoragePolicyInput> a, b;
  Voices() {
    out.addUpdateDelegate(new Recorder(log, "out"));
    a.addUpdateDelegate(new Recorder(log, "a"));
    b.addUpdateDelegate(new Recorder(log, "b"));
    EXPECT_TRUE(a.attach(&out));
    EXPECT_TRUE(b.attach(&out));
    log.clear();
  }
};

TEST(GuiArrayPins, VoiceWritesReachTheRightListeners) {
  Voices v;
  const int five = 5;
  EXPECT_EQ(v.out.setValueRaw(&five, 4, 5), 0);
  EXPECT_EQ(v.log, (Log{"a update 5", "b update 5"})) << "inputs in attachment order";
  EXPECT_EQ(raw_of(v.a, 5), bytes_of(5));
  EXPECT_EQ(raw_of(v.a, 4), bytes_of(0));
  v.log.clear();
  EXPECT_EQ(v.out.setValueRaw(&five, 4, 5), 0);
  EXPECT_TRUE(v.log.empty());

  // Through an input, with the value the output holds: only the output's delegates.
  EXPECT_EQ(v.a.setValueRaw(&five, 4, 5), 0);
  EXPECT_EQ(v.log, (Log{"out update 5"}));
  v.log.clear();
  const int seven = 7;
  EXPECT_EQ(v.a.setValueRaw(&seven, 4, 7), 0);
  EXPECT_EQ(v.log, (Log{"a update 7", "b update 7", "out update 7"}));
  v.log.clear();

  // Text changes nothing.
  v.out.setValueFromText(u"3");
  v.a.setValueFromText(u"3");
  EXPECT_TRUE(v.log.empty());
  EXPECT_EQ(raw_of(v.out, 7), bytes_of(7));
  EXPECT_EQ(raw_of(v.out, 0), bytes_of(0));
}

TEST(GuiArrayPins, AttachingCallsEveryDelegateVoiceByVoice) {
  Log log;
  GuiArrayPin<float, StoragePolicyOutput> out;
  GuiArrayPin<float, StoragePolicyInput> in;
  in.addUpdateDelegate(new Recorder(log, "x"));
  in.addUpdateDelegate(new Recorder(log, "y"));
  ASSERT_TRUE(in.attach(&out));
  ASSERT_EQ(log.size(), 256u);
  for (int32_t voice = 0; voice < 128; ++voice) {
    EXPECT_EQ(log[2 * voice], "x update " + std::to_string(voice));
    EXPECT_EQ(log[2 * voice + 1], "y update " + std::to_string(voice));
  }
  // Another value type, or a single-value pin, is refused and leaves it detached.
  GuiArrayPin<int, StoragePolicyInput> other;
  EXPECT_FALSE(other.attach(&out));
  GuiPinOut<int> single;
  EXPECT_FALSE(other.attach(&single));
  EXPECT_FALSE(other.isAttached());
  const int one = 1;
  EXPECT_EQ(other.setValueRaw(&one, 4, 0), -1) << "a detached input is not written";
}

TEST(GuiArrayPins, DestroyingTheOutputDetachesWithoutDisconnect) {
  Log log;
  auto out = std::make_unique<GuiArrayPin<CString, StoragePolicyOutput>>();
  GuiArrayPin<CString, StoragePolicyInput> in;
  in.addUpdateDelegate(new Recorder(log, "in"));
  ASSERT_TRUE(in.attach(out.get()));
  const char16_t text[] = u"voice";
  EXPECT_EQ(out->setValueRaw(text, 10, 127), 0);
  EXPECT_EQ(raw_of(in, 127).size(), 10u);
  log.clear();
  out.reset();
  EXPECT_FALSE(in.isAttached());
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(raw_of(in, 127).empty()) << "detached: the type's default";
}

}  // namespace
