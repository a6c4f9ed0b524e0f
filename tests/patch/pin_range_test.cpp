// Pin range texts: the four numbers a text gives, the ranges pins answer, and the value range of
// a parameter made for a numeric pin, as the host sees it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/pin_range.h"
#include "engine/module.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter.h"
#include "patch/typed_patch_parameter.h"
#include "tests/support/project_builder.h"
#include "tests/support/test_audio_app.h"

namespace {

using tw_test::ProjectBuilder;
using tw_test::TestAudioApp;

struct RangeTextCase {
  const char16_t* text;
  PinRange expected;
};

const PinRange kDefaults(100, 0, 10, 0);

const RangeTextCase kRangeTexts[] = {
    {u"5,-5,5,-5", {5, -5, 5, -5}},
    {u"-100, 0, 0, -10", {-100, 0, 0, -10}},  // a blank after a comma separates nothing more
    {u"", kDefaults},
    {u"1,2,3", kDefaults},
    {u"1,,3,4", {1, 0, 3, 4}},  // a doubled comma is an empty token, read as 0
    {u"1 2 3 4", {1, 2, 3, 4}},
    {u"1,2,3,4,", {1, 2, 3, 4}},  // a trailing comma adds no token
    {u" 1,2,3,4", kDefaults},     // a leading blank makes an empty first token: five
    {u"1,2,3,4,5", kDefaults},
    {u"x,2.5,y,-1", {0, 2.5, 0, -1}},  // a token without a number reads 0
};

TEST(PinRange, TextsGiveTheirFourNumbersOrTheDefaults) {
  for (const RangeTextCase& c : kRangeTexts) {
    const PinRange r{CStringView(c.text)};
    EXPECT_EQ(r, c.expected) << "\"" << text::to_utf8(c.text) << "\" gives " << r.values[0] << ","
                             << r.values[1] << "," << r.values[2] << "," << r.values[3];
  }
  EXPECT_EQ(PinRange(u"5,-5,5,-5").maximum(), 5.0);
  EXPECT_EQ(PinRange(u"5,-5,5,-5").minimum(), -5.0);
}

TEST(PinRange, PinsAnswerTheirOwnRangeTextAndContainerPinsTheOneTheyLeadTo) {
  ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  CUG* clipper = synth.module(u"Clipper");
  CUG* mix = synth.module(u"X-Mix");
  EXPECT_EQ(clipper->GetPlugByName(u"Lo Limit")->getRange(), PinRange(-100, 0, 0, -10));
  EXPECT_EQ(clipper->GetPlugByName(u"Hi Limit")->getRange(), kDefaults);
  EXPECT_EQ(mix->GetPlugByName(u"Mix")->getRange(), PinRange(5, -5, 5, -5));
  IPlug* outer = synth.input(clipper, u"Lo Limit");
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(outer->getRange(), PinRange(-100, 0, 0, -10));
  IPlug* nowhere = nullptr;
  for (IPlug* p : synth.self().Plugs()) {
    if (p->isContainerIO() && p->isSpare()) nowhere = p;
  }
  ASSERT_NE(nowhere, nullptr);
  EXPECT_EQ(nowhere->getRange(), PinRange(10, 0, 10, 0));
}

// A module whose parameter-bound pins carry range texts: a float and an int (whose range is
// truncated toward zero), and a float with no range text.
class ug_ranged_params : public ug_base {
 public:
  enum Pin : int32_t { PN_LEVEL, PN_STEPS, PN_PLAIN, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;
  ug_base* create() override { return new ug_ranged_params; }

  float level = 0.0f;
  int32_t steps = 0;
  float plain = 0.0f;
};

constexpr PinTable<ug_ranged_params::PN_COUNT> ug_ranged_params::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_ranged_params::level>(PN_LEVEL, u"Level", DR_IN, u"2.5", u"5,-5,5,-5", PF_PARAMETER)
          .parameter(0),
      pin<&ug_ranged_params::steps>(PN_STEPS, u"Steps", DR_IN, u"0", u"5.8, -5.8, 5.8, -5.8",
                                    PF_PARAMETER)
          .parameter(1),
      pin<&ug_ranged_params::plain>(PN_PLAIN, u"Plain", DR_IN, u"4", u"", PF_PARAMETER)
          .parameter(2),
  });
}
PinList ug_ranged_params::pinList() const { return pin_list<&ug_ranged_params::pinTable>(); }

TW_REGISTER_AUDIO_MODULE(u"Test Ranged Params", ug_ranged_params);

template <typename T>
T field_of(PatchParameter_base* p, int32_t field) {
  const std::vector<uint8_t> bytes = p->getField(field, 0, -1);
  T v{};
  EXPECT_EQ(bytes.size(), sizeof(T));
  if (bytes.size() == sizeof(T)) std::memcpy(&v, bytes.data(), sizeof(T));
  return v;
}

TEST(PinRange, AParameterMadeForANumericPinTakesItsRangeAndTheHostItsNormalisedValue) {
  ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  synth.module(u"Test Ranged Params", u"Ranged");
  TestAudioApp app(b.bytes());
  CUG* m = app.module(u"Ranged");
  ASSERT_NE(m, nullptr);

  PatchParameter_base* level = app.patchManager().FindParameter(m, 0);
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(field_of<float>(level, FT_RANGE_LO), -5.0f);
  EXPECT_EQ(field_of<float>(level, FT_RANGE_HI), 5.0f);
  PatchParameter_base* steps = app.patchManager().FindParameter(m, 1);
  ASSERT_NE(steps, nullptr);
  EXPECT_EQ(field_of<int32_t>(steps, FT_RANGE_LO), -5);
  EXPECT_EQ(field_of<int32_t>(steps, FT_RANGE_HI), 5);
  PatchParameter_base* plain = app.patchManager().FindParameter(m, 2);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(field_of<float>(plain, FT_RANGE_LO), 0.0f);
  EXPECT_EQ(field_of<float>(plain, FT_RANGE_HI), 10.0f);

  // The host's values over those ranges: 2.5 of -5..5, 0 of -5..5, 4 of 0..10.
  const auto host_value = [&app](const char16_t* name) {
    const int32_t i = app.hostIndex(name);
    EXPECT_GE(i, 0) << text::to_utf8(name);
    return i >= 0 ? app.hostParameters().at(i)->getValue() : -1.0f;
  };
  EXPECT_FLOAT_EQ(host_value(u"Level"), 0.75f);
  EXPECT_FLOAT_EQ(host_value(u"Steps"), 0.5f);
  EXPECT_FLOAT_EQ(host_value(u"Plain"), 0.4f);
  // The host sets the middle of the range: 0 of -5..5.
  app.hostParameters().setParameter(app.hostIndex(u"Level"), 0.5f, true, nullptr);
  EXPECT_EQ(static_cast<PatchParameterFloat*>(level)->getValue(), 0.0f);
}

TEST(PinRange, AParameterThatAlreadyExistsKeepsItsOwnRange) {
  ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  CUG* built = synth.module(u"Test Ranged Params", u"Ranged");
  IDocPatchManager* manager = built->GetPatchManager();
  ASSERT_NE(manager, nullptr);
  PatchParameter_base* level = manager->FindParameter(built, 0);
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(field_of<float>(level, FT_RANGE_HI), 5.0f) << "made with the pin's range";
  // A range of its own (a stored record's, or one set since) outlives a later set-up.
  const float top = 7.0f;
  level->setField(FT_RANGE_HI, &top, 4, 0, -1);
  built->Setup(true);
  EXPECT_EQ(manager->FindParameter(built, 0), level);
  EXPECT_EQ(field_of<float>(level, FT_RANGE_HI), 7.0f);
  EXPECT_EQ(field_of<float>(level, FT_RANGE_LO), -5.0f);
}

}  // namespace
