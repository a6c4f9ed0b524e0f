// The host's display texts on its audio thread: the text a parameter's form makes of a value is
// the text the parameter shows once it holds that value, for every kind of value the host sets;
// and texts read while the GUI side publishes new ones and new forms (also under
// ThreadSanitizer).

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "patch/patch_manager.h"
#include "patch/typed_patch_parameter.h"
#include "tests/support/patch_fakes.h"
#include "vst/host_displays.h"
#include "vst/host_texts.h"

namespace {

using patchfake::parameter_info;
using patchfake::PatchWorld;

// The text the host reads of the parameter as it holds a value now.
std::string shown(const PatchParameter_base& p) {
  char text[HostDisplays::kBytes];
  host_text(p.getValueText(), HostDisplays::kBytes - 1, text, HostDisplays::kBytes);
  return text;
}

TEST(HostDisplays, AFormWritesTheTextTheParameterShowsOnceItHoldsTheValue) {
  PatchWorld world;
  objfake::FakeModule* module = world.addModule(u"Module");
  int32_t next = 0;
  auto make = [&](int32_t datatype, CString metadata = {}) {
    return world.manager->GetOrCreateParameter(
        module, parameter_info(next++, datatype, u"P", {}, 0x1000000, std::move(metadata)));
  };
  struct Case {
    const char* what;
    PatchParameter_base* parameter;
  };
  std::vector<Case> cases;
  const std::pair<float, float> floatRanges[] = {
      {0, 10}, {-5, 5}, {0, 1}, {20, 20000}, {10, 0}, {0.001f, 0.002f}, {-1e30f, 1e30f}, {4, 4}};
  for (auto [lo, hi] : floatRanges) {
    auto* p = static_cast<PatchParameterFloat*>(make(DT_FLOAT));
    p->metadata().minimum = lo;
    p->metadata().maximum = hi;
    cases.push_back({"float", p});
  }
  const std::pair<int, int> intRanges[] = {{0, 10}, {-10, 10}, {INT_MIN, INT_MAX}, {0, 127}};
  for (auto [lo, hi] : intRanges) {
    auto* p = static_cast<PatchParameterInt*>(make(DT_INT));
    p->metadata().minimum = lo;
    p->metadata().maximum = hi;
    cases.push_back({"int", p});
  }
  cases.push_back({"bool", make(DT_BOOL)});
  for (const char16_t* list :
       {u"Off,Low=5,High", u"range 10,20", u"range -3,100000", u"range 5,1", u"", u"A=1,B=1,C=2",
        u" Sine , Saw ,Square,", u"Eine sehr lange Überschrift mit Umlauten äöü=3,Kurz",
        u"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三=0,x"}) {
    cases.push_back({"enumeration", make(DT_ENUM, list)});
  }
  std::vector<float> values;
  for (int i = 0; i <= 2000; ++i) values.push_back(static_cast<float>(i) / 2000.0f);
  for (float x : {0.1f, 0.3f, 0.7f, 0.9999999f, 1e-7f, 0.49999997f, 0.5f}) values.push_back(x);
  for (const Case& c : cases) {
    const HostDisplays::Format format(c.parameter->normalisedTextForm());
    for (float x : values) {
      c.parameter->setNormalizedIn(-1, x);
      char made[HostDisplays::kBytes];
      ASSERT_TRUE(format.write(x, made)) << c.what;
      ASSERT_EQ(std::string(made), shown(*c.parameter)) << c.what << " at " << x;
    }
  }
  // A text's display does not follow from a normalised value: no text is made.
  char made[HostDisplays::kBytes];
  EXPECT_FALSE(HostDisplays::Format(make(DT_STRING)->normalisedTextForm()).write(0.5f, made));
}

// Published texts and forms that change (a new enumeration list) while other threads read: a
// read shows the published text for a version it shows, else a text the form of that moment
// makes, never anything else; under the sanitizers no read meets a form let go of.
TEST(HostDisplays, ReadsWhileTheGuiSidePublishesNewTextsAndForms) {
  HostDisplays displays(2);
  NormalisedTextForm lists[2];
  lists[0].kind = lists[1].kind = NormalisedTextForm::Kind::enumeration;
  lists[0].enumList = u"a0,a1,a2,a3";
  lists[1].enumList = u"b0,b1,b2,b3,b4";
  displays.publish(0, "start", 0, lists[0]);
  displays.publish(1, "start", 0, lists[1]);
  std::set<std::string> allowed = {"start", "published"};
  for (const char* t : {"a0", "a1", "a2", "a3", "b0", "b1", "b2", "b3", "b4"}) allowed.insert(t);
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&, r] {
      int64_t reads = 0;
      while (!done.load() || reads < 1000) {
        char text[HostDisplays::kBytes];
        displays.read(static_cast<int32_t>(reads % 2), static_cast<float>(reads % 7) / 7.0f,
                      static_cast<HostVersion>(r == 0 ? 1 : UINT64_MAX), text);
        if (!allowed.count(text)) wrong.fetch_add(1);
        ++reads;
      }
    });
  }
  for (int i = 0; i < 20000; ++i)
    displays.publish(i % 2, "published", static_cast<HostVersion>(i % 3), lists[(i / 2) % 2]);
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(wrong.load(), 0);
  char text[HostDisplays::kBytes];
  displays.read(0, 0.0f, 0, text);
  EXPECT_STREQ(text, "published");
}

}  // namespace
