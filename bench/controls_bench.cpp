// The panel control modules ("Slider", "List Entry", "Text Entry"), the value conversion
// modules ("Fixed Values", "FloatToVolts", "VoltsToFloat", "Voltage To List") and "Control
// Plugs": cost of one second of audio while they work and asleep (see tone_rig.h; items are
// samples, so items/s gives the cost per sample). Then the demo plug-in through its entry with
// the host moving the cutoff in every block from its audio thread.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/tone_rig.h"
#include "modules/signal/ug_combobox.h"
#include "modules/signal/ug_control_plugs.h"
#include "modules/signal/ug_float_to_volts.h"
#include "modules/signal/ug_slider.h"
#include "modules/signal/ug_text_entry.h"
#include "modules/signal/ug_voltage_to_enum.h"
#include "modules/signal/ug_volts_to_float.h"
#include "platform/resources.h"
#include "platform/vst/vst_abi.h"
#include "tools/twdemo/demo_project.h"
#include "vst/app_vst.h"
#include "vst/tw_vst.h"

namespace {

using namespace tone_bench;

// Sends a new value on its output every `period` samples, alternating between two.
template <typename T>
class Changer : public ug_base {
 public:
  Changer(T a, T b, int32_t period) : a_(a), b_(b), period_(period) {}
  ug_base* create() override { return new Changer(a_, b_, period_); }
  enum Pin : int32_t { PN_OUT, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;
  void open() override {
    ug_base::open();
    setProcess<&ug_base::processSleep>();
    scheduleCallback<&Changer::change>(position);
  }

 private:
  void change() {
    value_ = value_ == a_ ? b_ : a_;
    sendPinValue(position, getPlug(PN_OUT));
    scheduleCallback<&Changer::change>(position + static_cast<uint32_t>(period_));
  }
  T a_, b_;
  int32_t period_;
  T value_{};
};
template <typename T>
constexpr PinTable<Changer<T>::PN_COUNT> Changer<T>::pinTable() {
  return pin_table<Changer<T>::PN_COUNT>({
      pin<&Changer<T>::value_>(Changer<T>::PN_OUT, u"Out", DR_OUT),
  });
}
template <typename T>
PinList Changer<T>::pinList() const {
  return pin_list<&Changer<T>::pinTable>();
}

template <typename T>
void change(Rig& r, ug_base* m, int32_t pin, T a, T b, int32_t period) {
  auto* c = r.bench.add(new Changer<T>(a, b, period));
  r.bench.connect(c, 0, m, pin);
}

// ------------------------------------------------------------------ panel controls
// A slider moving all the time (a new value as each ramp ends), or holding its value.
ug_base* slider(Rig& r, bool moving) {
  auto* m = r.bench.add(new ug_slider);
  r.sink(m, ug_slider::PN_SIGNAL_OUT);
  if (moving) {
    change(r, m, ug_slider::PN_PATCH_VALUE, 2.0f, 8.0f, 1378);
  } else {
    r.bench.setFloat(0, m, ug_slider::PN_PATCH_VALUE, 5.0f);
  }
  return m;
}
TONE_BENCH(SliderMoving, [](Rig& r) { return slider(r, true); });
TONE_BENCH(SliderAsleep, [](Rig& r) { return slider(r, false); });

// A list entry and a text entry taking a value in every sub-block, or none.
TONE_BENCH(ListEntryEverySubBlock, [](Rig& r) {
  auto* m = r.bench.add(new ug_combobox);
  change<int16_t>(r, m, ug_combobox::PN_PATCH_VALUE, 1, 2, 128);
  return static_cast<ug_base*>(m);
});
TONE_BENCH(ListEntryAsleep, [](Rig& r) {
  auto* m = r.bench.add(new ug_combobox);
  r.bench.setEnum(0, m, ug_combobox::PN_PATCH_VALUE, 2);
  return static_cast<ug_base*>(m);
});
TONE_BENCH(TextEntryEverySubBlock, [](Rig& r) {
  auto* m = r.bench.add(new ug_text_entry);
  change<CString>(r, m, ug_text_entry::PN_PATCH_VALUE, u"first", u"second", 128);
  return static_cast<ug_base*>(m);
});
TONE_BENCH(TextEntryAsleep, [](Rig& r) {
  auto* m = r.bench.add(new ug_text_entry);
  r.bench.setText(0, m, ug_text_entry::PN_PATCH_VALUE, u"text");
  return static_cast<ug_base*>(m);
});

// ------------------------------------------------------------------ value conversion
TONE_BENCH(FixedValuesAsleep, [](Rig& r) {
  ug_base* m = r.bench.addById(u"Fixed Values");
  for (const char16_t* value : {u"2.5", u"-1"}) {
    auto* p = new UPlug(m, DR_OUT, DT_VOLTS);
    m->addPlug(p);
    p->setupBuffer();
    p->setDefaultValue(value);
    r.sink(m, p->index);
  }
  return m;
});

ug_base* float_to_volts(Rig& r, bool moving) {
  ug_base* m = r.bench.addById(u"FloatToVolts");
  r.sink(m, ug_float_to_volts::PN_VOLTS_OUT);
  if (moving) {
    change(r, m, ug_float_to_volts::PN_FLOAT_IN, 1.0f, 9.0f, 1378);
  } else {
    r.bench.setFloat(0, m, ug_float_to_volts::PN_FLOAT_IN, 5.0f);
  }
  return m;
}
TONE_BENCH(FloatToVoltsMoving, [](Rig& r) { return float_to_volts(r, true); });
TONE_BENCH(FloatToVoltsAsleep, [](Rig& r) { return float_to_volts(r, false); });

// "VoltsToFloat" by response: 0 "dB VU" (RMS), 2 "dB Peak", 5 " Volts DC Average".
ug_base* volts_to_float(Rig& r, int16_t response, bool streaming) {
  ug_base* m = r.bench.addById(u"VoltsToFloat");
  r.bench.setEnum(0, m, ug_volts_to_float::PN_RESPONSE, response);
  if (streaming) {
    r.feed(m, ug_volts_to_float::PN_VOLTS_IN, audio());
  } else {
    r.bench.setStatic(0, m, ug_volts_to_float::PN_VOLTS_IN, 0.3f);
  }
  return m;
}
TONE_BENCH(VoltsToFloatRmsStreaming, [](Rig& r) { return volts_to_float(r, 0, true); });
TONE_BENCH(VoltsToFloatPeakStreaming, [](Rig& r) { return volts_to_float(r, 2, true); });
TONE_BENCH(VoltsToFloatAverageStreaming, [](Rig& r) { return volts_to_float(r, 5, true); });
TONE_BENCH(VoltsToFloatAsleep, [](Rig& r) { return volts_to_float(r, 0, false); });

// "Voltage To List" over eight entries, scanning a slow sweep or holding a static input.
ug_base* voltage_to_list(Rig& r, bool streaming) {
  auto* m = r.bench.add(new ug_voltage_to_enum);
  m->setList({0, 1, 2, 3, 4, 5, 6, 7});
  if (streaming) {
    r.feed(m, ug_voltage_to_enum::PN_SIGNAL_IN, sweep(0.0f, 1.0f));
  } else {
    r.bench.setStatic(0, m, ug_voltage_to_enum::PN_SIGNAL_IN, 0.5f);
  }
  return m;
}
TONE_BENCH(VoltageToListStreaming, [](Rig& r) { return voltage_to_list(r, true); });
TONE_BENCH(VoltageToListAsleep, [](Rig& r) { return voltage_to_list(r, false); });

// "Control Plugs" watching four audio inputs.
ug_base* control_plugs(Rig& r, bool streaming) {
  auto* m = r.bench.add(new ug_control_plugs);
  auto* spare = new UPlug(m, DR_OUT, DT_VOLTS);
  m->addPlug(spare);
  spare->setupBuffer();
  for (int i = 0; i < 4; ++i) {
    auto* p = new UPlug(m, DR_IN, DT_VOLTS);
    m->addPlug(p);
    p->setupBuffer();
    if (streaming) {
      r.feed(m, p->index, audio());
    } else {
      r.bench.setStatic(0, m, p->index, 0.5f);
    }
  }
  return m;
}
TONE_BENCH(ControlPlugsStreaming, [](Rig& r) { return control_plugs(r, true); });
TONE_BENCH(ControlPlugsAsleep, [](Rig& r) { return control_plugs(r, false); });

// ------------------------------------------------------------------ the demo, automated

intptr_t host(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  return opcode == vst::audioMasterVersion ? vst::kVstVersion : 0;
}

// The demo plug-in holding an eight-note chord for 10 s at 44.1 kHz in host blocks of 512,
// the host setting the "Cutoff" parameter (index 1) before every block from its audio thread
// (the instance is made on another thread, its GUI thread, as hosts do). rtf = seconds of audio
// per second of processing.
void BM_DemoCutoffAutomatedEveryBlock(benchmark::State& state) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("tw_bench_controls_" + std::to_string(::getpid()) + ".so"))
                               .string();
  std::vector<uint8_t> project = demo::demo_project_bytes();
  resources::scramble_project(project);
  std::string error;
  if (!resources::stamp_resource(TW_BARE_PLUGIN, path, resources::kProjectType,
                                 resources::kProjectId, project, &error)) {
    state.SkipWithError("cannot stamp the demo project");
    return;
  }
  CTonweaverAppVST::SetProjectLibraryForTesting(path);
  vst::AEffect* e = nullptr;
  std::thread([&] { e = tw_vst_create(&host); }).join();
  if (!e) {
    state.SkipWithError("no instance");
    return;
  }
  constexpr int32_t kBlock = 512;
  constexpr int64_t kFrames = 10 * 44100;
  e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
  e->dispatcher(e, vst::effSetBlockSize, 0, kBlock, nullptr, 0.0f);
  e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
  std::vector<float> left(kBlock), right(kBlock);
  float* outputs[2] = {left.data(), right.data()};
  vst::VstMidiEvent notes[8] = {};
  alignas(8) unsigned char bytes[vst::vst_events_bytes(8)] = {};
  auto* events = reinterpret_cast<vst::VstEvents*>(bytes);
  for (int k = 0; k < 8; ++k) {
    notes[k].type = vst::kVstMidiType;
    notes[k].byteSize = vst::kVstMidiEventByteSize;
    notes[k].midiData[0] = static_cast<char>(0x90);
    notes[k].midiData[1] = static_cast<char>(48 + 3 * k);
    notes[k].midiData[2] = 100;
    vst::vst_event_slots(events)[k] = reinterpret_cast<vst::VstEvent*>(&notes[k]);
  }
  events->numEvents = 8;
  e->dispatcher(e, vst::effProcessEvents, 0, 0, events, 0.0f);
  double seconds = 0;
  int64_t block = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int64_t done = 0; done < kFrames; done += kBlock, ++block) {
      // A slow sweep of the cutoff between 0.5 and 0.9.
      e->setParameter(e, 1, 0.5f + 0.4f * static_cast<float>(block % 200) / 200.0f);
      e->processReplacing(e, nullptr, outputs, kBlock);
      benchmark::ClobberMemory();
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["rtf"] = 10.0 * static_cast<double>(state.iterations()) / seconds;
  state.SetItemsProcessed(state.iterations() * kFrames);
  e->dispatcher(e, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
  e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
  CTonweaverAppVST::SetProjectLibraryForTesting({});
  std::error_code ec;
  std::filesystem::remove(path, ec);
}
BENCHMARK(BM_DemoCutoffAutomatedEveryBlock)->Unit(benchmark::kMillisecond);

}  // namespace
