// External modules of interface version 3: the cost of the host around a module's process call
// (the test library's echo module, a gated sine per voice, in 16 sounding voices) against a
// built-in module computing the same per voice; and reading a module description of 100 pins
// from its XML form.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/plugin_folders.h"
#include "engine/module.h"
#include "hosting/module_info3.h"
#include "hosting/xml_document.h"
#include "platform/user_message.h"
#include "tests/support/project_builder.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_audio_app.h"

namespace {

// The echo module's sound as a built-in module: a sine at "Pitch" (1 V per octave, 5 V at A4)
// while "Gate" is up, half of full scale.
class ug_bench_gated_sine : public ug_base {
 public:
  enum Pin : int32_t { PN_PITCH, PN_GATE, PN_OUT, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;
  ug_base* create() override { return new ug_bench_gated_sine; }
  void open() override {
    ug_base::open();
    setProcess<&ug_bench_gated_sine::processRun>();
  }

 private:
  void processRun(int32_t offset, int32_t count) {
    const float rate = getSampleRate();
    for (int32_t i = offset; i < offset + count; ++i) {
      const double frequency = 440.0 * std::pow(2.0, pitch_[i] * 10.0 - 5.0);
      phase_ += frequency / rate;
      phase_ -= std::floor(phase_);
      out_[i] =
          gate_[i] > 0.0f ? static_cast<float>(0.5 * std::sin(6.283185307179586 * phase_)) : 0.0f;
    }
  }
  float* pitch_ = nullptr;
  float* gate_ = nullptr;
  float* out_ = nullptr;
  double phase_ = 0.0;
};

TW_REGISTER_AUDIO_MODULE(u"TW Bench Gated Sine", ug_bench_gated_sine);

constexpr PinTable<ug_bench_gated_sine::PN_COUNT> ug_bench_gated_sine::pinTable() {
  return pin_table<ug_bench_gated_sine::PN_COUNT>({
      pin<&ug_bench_gated_sine::pitch_>(PN_PITCH, u"Pitch", DR_IN, u"5"),
      pin<&ug_bench_gated_sine::gate_>(PN_GATE, u"Gate", DR_IN, u"0"),
      pin<&ug_bench_gated_sine::out_>(PN_OUT, u"Audio Out", DR_OUT),
  });
}
PinList ug_bench_gated_sine::pinList() const { return pin_list<&ug_bench_gated_sine::pinTable>(); }

constexpr char16_t kEchoXml[] =
    uR"(<Plugin id="TW SDK3 Echo" name="SDK3 Echo">
  <Audio>
    <Pin id="0" name="Pitch" datatype="float" rate="audio" default="0.5"/>
    <Pin id="1" name="Gate" datatype="float" rate="audio"/>
    <Pin id="2" name="Audio Out" datatype="float" rate="audio" direction="out"/>
  </Audio>
</Plugin>)";

// The test module library in a data folder of the benchmark's own (once per process).
bool library_in_place() {
#ifdef TW_SDK3_MODULES_DIR
  static std::unique_ptr<tw_test::TempFolder> home;
  if (!home) {
    home = std::make_unique<tw_test::TempFolder>("tw_bench_sdk3");
    ::setenv("XDG_DATA_HOME", home->path().c_str(), 1);
    const std::filesystem::path folder = plugin_data_folder();
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(std::string(TW_SDK3_MODULES_DIR) + "/tw_sdk3_test.twm",
                               folder / "tw_sdk3_test.twm");
  }
  return true;
#else
  return false;
#endif
}

// "Midi to CV" drives the module per voice; 16 voices; the voices meet in "Voice Combiner".
std::vector<uint8_t> voices_project(bool external) {
  tw_test::ProjectBuilder b;
  if (external) b.describeXml(u"tw_sdk3_test", kEchoXml);
  auto& synth = b.container(u"Synth");
  CUG* keys = synth.module(u"Midi to CV", u"Keys");
  synth.set(keys, u"Polyphony", u"16");
  synth.input(keys, u"MIDI In");
  CUG* voice = synth.module(external ? u"TW SDK3 Echo" : u"TW Bench Gated Sine", u"Voice");
  CUG* mix = synth.module(u"Voice Combiner", u"Mix");
  synth.connect(keys, u"Pitch", voice, u"Pitch");
  synth.connect(keys, u"Gate", voice, u"Gate");
  synth.connect(voice, u"Audio Out", mix, u"In");
  synth.output(mix, u"Out");
  return b.bytes();
}

// One second of 16 held notes per iteration, in host blocks of 512.
void BM_Sdk3SixteenVoices(benchmark::State& state) {
  const bool external = state.range(0) != 0;
  if (external && !library_in_place()) {
    state.SkipWithError("the test module library is not built (tests are off)");
    return;
  }
  tw_test::TestAudioApp app(voices_project(external), 44100.0, 512);
  app.resume();
  for (int32_t k = 0; k < 16; ++k) app.queueMidi(k, {0x90, static_cast<uint8_t>(48 + k), 100});
  app.run(4096);
  for (auto _ : state) app.run(44100);
  state.SetLabel(external ? "version-3 module (ug_plugin3)" : "built-in module");
  state.SetItemsProcessed(state.iterations() * 44100 * 16);  // voice samples
}
BENCHMARK(BM_Sdk3SixteenVoices)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A description of 100 pins (audio and GUI) and 20 parameters read from its XML text, with
// nothing to complain of (defaults and linear inputs on input pins only).
void BM_Sdk3ReadDescriptionOf100Pins(benchmark::State& state) {
  CString xml = u"<Plugin id=\"Bench\" name=\"Bench\" graphicsApi=\"composited\"><Parameters>";
  for (int i = 0; i < 20; ++i)
    xml += text::wformat(
        "<Parameter id=\"%d\" name=\"P%d\" datatype=\"float\" default=\"0.5\" "
        "automation=\"CC\"/>",
        i, i);
  xml += u"</Parameters><Audio>";
  for (int i = 0; i < 80; ++i)
    xml += text::wformat("<Pin id=\"%d\" name=\"Pin %d\" datatype=\"float\" rate=\"audio\"%s/>", i,
                         i, i % 2 ? " direction=\"out\"" : " default=\"0.1\" linearInput=\"true\"");
  xml += u"</Audio><GUI>";
  for (int i = 0; i < 20; ++i)
    xml += text::wformat(
        "<Pin id=\"%d\" name=\"G%d\" datatype=\"float\" parameterId=\"%d\" "
        "private=\"true\"/>",
        i, i, i);
  xml += u"</GUI></Plugin>";
  for (auto _ : state) {
    XmlDocument document;
    document.load(xml);
    auto info = Module_Info3::describeFromXml(u"bench", *document.root());
    benchmark::DoNotOptimize(info->DspPinCount() + info->GuiPinCount());
  }
  state.SetItemsProcessed(state.iterations() * 100);
  state.SetLabel(text::format("%zu characters", xml.size()));
}
BENCHMARK(BM_Sdk3ReadDescriptionOf100Pins)->Unit(benchmark::kMicrosecond);

}  // namespace
