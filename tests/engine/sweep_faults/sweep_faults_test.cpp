// The module sweep finds what it looks for: types with a planted fault, registered in this
// program only (so that the real sweep never sees them), are each reported for their fault,
// and a sound type beside them for nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "engine/module.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/module_sweep.h"

namespace {

// A sound module: out = in; streams while its input streams, else computes one sample, holds it
// and sleeps.
class SweepCopy : public ug_base {
 public:
  enum Pin : int32_t { PN_IN, PN_OUT, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  ug_base* create() override { return new SweepCopy; }
  PinList pinList() const override;
  void open() override {
    ug_base::open();
    setProcess<&SweepCopy::processRun>();
  }
  void onPlugStateChange(uint32_t time, UPlug*, int32_t state) override {
    setProcess<&SweepCopy::processRun>();
    if (state == ST_RUN) {
      getPlug(PN_OUT)->transmitState(time, ST_RUN);
    } else {
      holdWhenStatic();
      getPlug(PN_OUT)->transmitState(time, ST_STATIC);
    }
  }
  virtual void holdWhenStatic() { runOnceThenHold(); }
  virtual void processRun(int32_t offset, int32_t count) {
    for (int32_t i = offset; i < offset + count; ++i) out[i] = sample(in[i]);
  }
  virtual float sample(float x) { return x; }

  float* in = nullptr;
  float* out = nullptr;
};

constexpr PinTable<SweepCopy::PN_COUNT> SweepCopy::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&SweepCopy::in>(PN_IN, u"In", DR_IN, u"0", u"", PF_LINEAR_INPUT),
      pin<&SweepCopy::out>(PN_OUT, u"Out", DR_OUT, u"0"),
  });
}
PinList SweepCopy::pinList() const { return pin_list<&SweepCopy::pinTable>(); }

// A sound rectifier: out = max(in, 0), which passes +infinity but neither NaN nor -infinity.
// Of the input's non-finite spikes only one in three comes through, so its output is
// non-finite in many separate stretches (more than the probe lists) while its linear input
// carries them.
class SweepRectifies : public SweepCopy {
 public:
  ug_base* create() override { return new SweepRectifies; }
  float sample(float x) override { return x > 0.0f ? x : 0.0f; }
};

// Puts a NaN into its output every 200 samples, whatever comes in, and never sleeps: more
// stretches than the probe lists, the last of them long after the input went back to its
// default.
class SweepFlickers : public SweepCopy {
 public:
  ug_base* create() override { return new SweepFlickers; }
  void holdWhenStatic() override {}
  float sample(float x) override {
    return ++count_ % 200 == 0 ? std::numeric_limits<float>::quiet_NaN() : x;
  }

 private:
  uint32_t count_ = 0;
};

// Divides by its input: silence gives NaN.
class SweepDivides : public SweepCopy {
 public:
  ug_base* create() override { return new SweepDivides; }
  float sample(float x) override { return 1.0f / x; }
};

// Allocates a scratch buffer for every stretch it processes.
class SweepAllocates : public SweepCopy {
 public:
  ug_base* create() override { return new SweepAllocates; }
  void processRun(int32_t offset, int32_t count) override {
    scratch_ = std::make_unique<float[]>(static_cast<size_t>(count));
    SweepCopy::processRun(offset, count);
  }

 private:
  std::unique_ptr<float[]> scratch_;
};

// Keeps processing a static input instead of holding and sleeping.
class SweepInsomniac : public SweepCopy {
 public:
  ug_base* create() override { return new SweepInsomniac; }
  void holdWhenStatic() override {}
};

// Smooths its input and never clears a non-finite state.
class SweepLatches : public SweepCopy {
 public:
  ug_base* create() override { return new SweepLatches; }
  void holdWhenStatic() override {}
  float sample(float x) override {
    state_ += 0.5f * (x - state_);
    return state_;
  }

 private:
  float state_ = 0.0f;
};

// Lists a duplicated pin before its own two, so that its plugs are not at their pins' places
// (a table made without pin_table(), which would refuse it while compiling).
class SweepMisplacesPins : public SweepCopy {
 public:
  ug_base* create() override { return new SweepMisplacesPins; }
  PinList pinList() const override;
  float* spare = nullptr;
  static constexpr PinTable<3> misplacedPins();
};

constexpr PinTable<3> SweepMisplacesPins::misplacedPins() {
  return {
      pin<&SweepMisplacesPins::spare>(0, u"Spare", DR_IN, u"0", u"", PF_AUTO_DUPLICATE),
      pin<&SweepCopy::in>(1, u"In", DR_IN, u"0", u"", PF_LINEAR_INPUT),
      pin<&SweepCopy::out>(2, u"Out", DR_OUT, u"0"),
  };
}
PinList SweepMisplacesPins::pinList() const {
  return pin_list<&SweepMisplacesPins::misplacedPins>();
}

// Its table lists "Out" (enum value 1) third, after a pin added later: the table does not follow
// the enum, and the code's getPlug(PN_OUT) finds another pin (again a table made without
// pin_table()).
class SweepStrayEnum : public SweepCopy {
 public:
  ug_base* create() override { return new SweepStrayEnum; }
  PinList pinList() const override;
  float* extra = nullptr;
  static constexpr PinTable<3> strayPins();
};

constexpr PinTable<3> SweepStrayEnum::strayPins() {
  return {
      pin<&SweepCopy::in>(PN_IN, u"In", DR_IN, u"0", u"", PF_LINEAR_INPUT),
      pin<&SweepStrayEnum::extra>(2, u"Extra", DR_IN, u"0", u"", PF_LINEAR_INPUT),
      pin<&SweepCopy::out>(PN_OUT, u"Out", DR_OUT, u"0"),
  };
}
PinList SweepStrayEnum::pinList() const { return pin_list<&SweepStrayEnum::strayPins>(); }

// Declares its output as an input (the table compiles: both are audio buffers), so it writes
// its result into the buffer of whatever feeds that "input".
class SweepOutputAsInput : public SweepCopy {
 public:
  ug_base* create() override { return new SweepOutputAsInput; }
  PinList pinList() const override;
  static constexpr PinTable<PN_COUNT> inwardPins();
};

constexpr PinTable<SweepCopy::PN_COUNT> SweepOutputAsInput::inwardPins() {
  return pin_table<PN_COUNT>({
      pin<&SweepCopy::in>(PN_IN, u"In", DR_IN, u"0", u"", PF_LINEAR_INPUT),
      pin<&SweepCopy::out>(PN_OUT, u"Out", DR_IN, u"0"),
  });
}
PinList SweepOutputAsInput::pinList() const { return pin_list<&SweepOutputAsInput::inwardPins>(); }

TW_REGISTER_AUDIO_MODULE(u"Sweep Sound Copy", SweepCopy);
TW_REGISTER_AUDIO_MODULE(u"Sweep Sound Rectifies", SweepRectifies);
TW_REGISTER_AUDIO_MODULE(u"Sweep Fault Output As Input", SweepOutputAsInput);
TW_REGISTER_AUDIO_MODULE(u"Sweep Fault Misplaces Pins", SweepMisplacesPins);
TW_REGISTER_AUDIO_MODULE(u"Sweep Fault Stray Enum", SweepStrayEnum);
TW_REGISTER_AUDIO_MODULE(u"Sweep Fault Divides", SweepDivides);
TW_REGISTER_AUDIO_MODULE(u"Sweep Fault Allocates", SweepAllocates);
TW_REGISTER_AUDIO_MODULE(u"Sweep Fault Insomniac", SweepInsomniac);
TW_REGISTER_AUDIO_MODULE(u"Sweep Fault Latches", SweepLatches);
TW_REGISTER_AUDIO_MODULE(u"Sweep Fault Flickers", SweepFlickers);

// The checks of each type's findings, in order of first appearance.
std::vector<std::string> checks_of(const std::vector<tw_test::SweepFinding>& findings,
                                   const std::string& type) {
  std::vector<std::string> checks;
  for (const auto& f : findings) {
    if (f.type == type && std::find(checks.begin(), checks.end(), f.check) == checks.end()) {
      checks.push_back(f.check);
    }
  }
  return checks;
}

using Checks = std::vector<std::string>;

TEST(ModuleSweepFaults, EachPlantedFaultIsReportedAndTheSoundTypeIsNot) {
  const std::vector<CString> ids = {
      u"Sweep Sound Copy",           u"Sweep Sound Rectifies",  u"Sweep Fault Divides",
      u"Sweep Fault Allocates",      u"Sweep Fault Insomniac",  u"Sweep Fault Latches",
      u"Sweep Fault Misplaces Pins", u"Sweep Fault Stray Enum", u"Sweep Fault Output As Input",
      u"Sweep Fault Flickers"};
  // Registered types join the sweep by themselves.
  const auto registered = tw_test::registered_audio_types();
  for (const CString& id : ids) {
    EXPECT_NE(std::find(registered.begin(), registered.end(), id), registered.end());
  }
  const auto findings = tw_test::sweep_module_types(ids, tw_test::SweepSettings{});
  const std::string all = tw_test::describe(findings);
  EXPECT_EQ(checks_of(findings, "Sweep Sound Copy"), Checks{}) << all;
  EXPECT_EQ(checks_of(findings, "Sweep Sound Rectifies"), Checks{}) << all;
  // Infinite at silence, and so again once back at the default.
  EXPECT_EQ(checks_of(findings, "Sweep Fault Divides"), (Checks{"finite", "recovery"})) << all;
  EXPECT_EQ(checks_of(findings, "Sweep Fault Allocates"),
            tw_test::allocation_counting_available() ? Checks{"allocation"} : Checks{})
      << all;
  EXPECT_EQ(checks_of(findings, "Sweep Fault Insomniac"), Checks{"sleep"}) << all;
  // Its input is a linear path, so NaN may pass while it lasts, but not after; and a state
  // that is not a number never settles.
  EXPECT_EQ(checks_of(findings, "Sweep Fault Latches"), (Checks{"recovery", "sleep"})) << all;
  // Its stretches past the probe's list are judged too: they go on after the input's default
  // came back.
  EXPECT_EQ(checks_of(findings, "Sweep Fault Flickers"), (Checks{"finite", "recovery", "sleep"}))
      << all;
  // Not run at all: its plugs would not be where its code looks.
  EXPECT_EQ(checks_of(findings, "Sweep Fault Misplaces Pins"), Checks{"pins"}) << all;
  EXPECT_EQ(checks_of(findings, "Sweep Fault Stray Enum"), Checks{"pins"}) << all;
  EXPECT_EQ(checks_of(findings, "Sweep Fault Output As Input"), Checks{"inputs"}) << all;
}

TEST(ModuleSweepFaults, AnExceptionExcusesItsTypeAndPinOnlyAndMustExcuseSomething) {
  tw_test::SweepSettings settings;
  settings.sampleRates = {44100.0};
  settings.hostBlocks = {64};
  settings.exceptions = {
      {"Sweep Fault Insomniac", "sleep", nullptr, "planted"},
      {"Sweep Sound Copy", "sleep", nullptr, "excuses nothing"},
      {"Sweep Fault Divides", "finite", "No Such Pin", "names another pin"},
  };
  const auto findings = tw_test::sweep_module_types(
      {u"Sweep Sound Copy", u"Sweep Fault Insomniac", u"Sweep Fault Divides"}, settings);
  const std::string all = tw_test::describe(findings);
  EXPECT_EQ(checks_of(findings, "Sweep Fault Insomniac"), Checks{}) << all;
  EXPECT_EQ(checks_of(findings, "Sweep Sound Copy"), Checks{"exception"}) << all;
  EXPECT_EQ(checks_of(findings, "Sweep Fault Divides"), (Checks{"finite", "recovery", "exception"}))
      << all;
}

}  // namespace
