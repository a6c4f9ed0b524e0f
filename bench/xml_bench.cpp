// The XML reader of module descriptions: its time grows with the length of the text, for
// well-formed descriptions and for the hostile shape that once made it grow with the square
// (processing instructions inside an element, then a comment that is never closed). Each runs at
// several sizes; Google Benchmark fits the growth (BigO in the report: N for both).
#include <benchmark/benchmark.h>

#include "hosting/xml_document.h"
#include "platform/text.h"

namespace {

// A description with `pins` audio pins.
CString description(int64_t pins) {
  CString xml = u"<Plugin id=\"Bench\" name=\"Bench\"><Audio>";
  for (int64_t i = 0; i < pins; ++i)
    xml += text::wformat("<Pin id=\"%lld\" name=\"Pin %lld\" datatype=\"float\" rate=\"audio\"/>",
                         static_cast<long long>(i), static_cast<long long>(i));
  xml += u"</Audio></Plugin>";
  return xml;
}

// An element holding `count` processing instructions of 20 attributes each, then a comment that
// is never closed.
CString instructions_then_open_comment(int64_t count) {
  CString xml = u"<r>";
  for (int64_t i = 0; i < count; ++i) {
    xml += u"<?p";
    for (int a = 0; a < 20; ++a) xml += text::wformat(" a%d=\"1\"", a);
    xml += u"?>";
  }
  xml += u"<!-- never closed";
  return xml;
}

void read(benchmark::State& state, const CString& xml) {
  for (auto _ : state) {
    XmlDocument document;
    benchmark::DoNotOptimize(document.load(xml));
  }
  state.SetComplexityN(static_cast<int64_t>(xml.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(xml.size() * 2));
  state.SetLabel(text::format("%zu characters", xml.size()));
}

void BM_XmlReadDescription(benchmark::State& state) { read(state, description(state.range(0))); }
BENCHMARK(BM_XmlReadDescription)
    ->RangeMultiplier(4)
    ->Range(16, 4096)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);

void BM_XmlReadInstructionsThenOpenComment(benchmark::State& state) {
  read(state, instructions_then_open_comment(state.range(0)));
}
BENCHMARK(BM_XmlReadInstructionsThenOpenComment)
    ->RangeMultiplier(4)
    ->Range(16, 4096)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
