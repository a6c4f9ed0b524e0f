// The pin-value codec: one layout per datatype for pin events and one for patch memory, and
// values of either layout arriving at a plug of the datatype.
#include "engine/pin_value.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/blob.h"

namespace {

template <typename T>
T read_as(const PinBytes& b) {
  T v{};
  EXPECT_EQ(b.size, static_cast<int32_t>(sizeof v));
  if (b.size == static_cast<int32_t>(sizeof v)) std::memcpy(&v, b.data(), sizeof v);
  return v;
}

TEST(PinValue, EachDatatypeHasOneEventAndOnePatchLayout) {
  // {datatype, event size, patch size}: pin events as the plug table gives them; patch memory
  // keeps booleans in one byte and doubles as floats.
  const struct {
    PlugDatatype datatype;
    int32_t event, patch;
  } sizes[] = {{DT_ENUM, 4, 4},   {DT_BOOL, 4, 1},   {DT_FLOAT, 4, 4},
               {DT_INT, 4, 4},    {DT_DOUBLE, 8, 4}, {DT_STRING, -1, -1},
               {DT_BLOB, -1, -1}, {DT_MIDI, 0, 0},   {DT_VOLTS, 0, 0}};
  for (const auto& s : sizes) {
    EXPECT_EQ(pin_value_size(s.datatype, PinLayout::event), s.event) << s.datatype;
    EXPECT_EQ(pin_value_size(s.datatype, PinLayout::patch), s.patch) << s.datatype;
  }

  const double d = 2.5;
  EXPECT_EQ(read_as<double>(pin_value_bytes(DT_DOUBLE, &d, PinLayout::event)), 2.5);
  EXPECT_EQ(read_as<float>(pin_value_bytes(DT_DOUBLE, &d, PinLayout::patch)), 2.5f);
  const bool t = true;
  EXPECT_EQ(read_as<int32_t>(pin_value_bytes(DT_BOOL, &t, PinLayout::event)), 1);
  EXPECT_EQ(read_as<uint8_t>(pin_value_bytes(DT_BOOL, &t, PinLayout::patch)), 1);
  const int16_t e = -3;
  EXPECT_EQ(read_as<int32_t>(pin_value_bytes(DT_ENUM, &e, PinLayout::event)), -3);
  const CString text = u"abc";
  const PinBytes tb = pin_value_bytes(DT_STRING, &text, PinLayout::event);
  EXPECT_EQ(tb.size, 6);
  EXPECT_EQ(std::memcmp(tb.data(), text.data(), 6), 0);
}

// A double reads 8 bytes as a double and 4 as a float (patch memory's form); both layouts of
// every scalar come back as the value.
TEST(PinValue, AValueOfEitherLayoutIsStored) {
  double d = 0;
  const double eight = 1.0 / 3.0;
  const float four = 0.75f;
  EXPECT_TRUE(pin_value_store(DT_DOUBLE, &d, &eight, 8));
  EXPECT_EQ(d, 1.0 / 3.0);
  EXPECT_TRUE(pin_value_store(DT_DOUBLE, &d, &four, 4));
  EXPECT_EQ(d, 0.75);
  EXPECT_FALSE(pin_value_store(DT_DOUBLE, &d, &four, 2));
  EXPECT_EQ(d, 0.75) << "a size of neither layout changes nothing";

  for (PinLayout layout : {PinLayout::event, PinLayout::patch}) {
    bool b = false, on = true;
    int16_t e = 0, seven = 7;
    float f = 0, half = 0.5f;
    double x = 0, quarter = 0.25;
    PinBytes bytes = pin_value_bytes(DT_BOOL, &on, layout);
    EXPECT_TRUE(pin_value_store(DT_BOOL, &b, bytes.data(), bytes.size) && b);
    bytes = pin_value_bytes(DT_ENUM, &seven, layout);
    EXPECT_TRUE(pin_value_store(DT_ENUM, &e, bytes.data(), bytes.size) && e == 7);
    bytes = pin_value_bytes(DT_FLOAT, &half, layout);
    EXPECT_TRUE(pin_value_store(DT_FLOAT, &f, bytes.data(), bytes.size) && f == 0.5f);
    bytes = pin_value_bytes(DT_DOUBLE, &quarter, layout);
    EXPECT_TRUE(pin_value_store(DT_DOUBLE, &x, bytes.data(), bytes.size) && x == 0.25);
  }

  MpBlob blob;
  blob.reserve(16);
  const uint8_t raw[3] = {1, 2, 3};
  EXPECT_TRUE(pin_value_store(DT_BLOB, &blob, raw, 3));
  EXPECT_EQ(blob.getSize(), 3);
  EXPECT_EQ(blob.capacity(), 16) << "the room made before is kept";
  EXPECT_TRUE(pin_value_store(DT_BLOB, &blob, raw, 0));
  EXPECT_EQ(blob.getData(), nullptr);
}

TEST(PinValue, OldChunkTextsBecomePatchValues) {
  bool ok = false;
  EXPECT_EQ(patch_value_from_text(DT_DOUBLE, u"1.5", ok),
            patch_value_from_text(DT_FLOAT, u"1.5", ok));
  EXPECT_TRUE(ok);
  EXPECT_EQ(patch_value_from_text(DT_DOUBLE, u"1.5", ok).size(), 4u);
  EXPECT_EQ(patch_value_from_text(DT_ENUM, u"12", ok), (std::vector<uint8_t>{12, 0, 0, 0}));
  EXPECT_EQ(patch_value_from_text(DT_STRING, u"ab", ok), (std::vector<uint8_t>{'a', 0, 'b', 0}));
  EXPECT_TRUE(patch_value_from_text(DT_BOOL, u"1", ok).empty());
  EXPECT_FALSE(ok);
}

}  // namespace
