// Record layouts are checked at compile time in the header; here the codes and names.

#include "platform/vst/vst_abi.h"

#include <gtest/gtest.h>

#include <string>

TEST(VstAbi, FourCharacterCodes) {
  EXPECT_EQ(vst::kEffectMagic, 0x56737450);
  // The first character goes into the highest byte: 'C' is 0x43, 'c' 0x63, 'n' 0x6E and 'K' 0x4B.
  EXPECT_EQ(vst::fourcc("CcnK"), 0x43636E4B);
  EXPECT_EQ(vst::fourcc("ABCD"), 0x41424344);
  EXPECT_STREQ(vst::fourcc_text(vst::fourcc("TwSn")).text, "TwSn");
  EXPECT_STREQ(vst::fourcc_text(vst::chunkBankMagic).text, "FBCh");
  // Bytes above 0x7F keep their bits, so the code comes out as a negative int32_t; the cast gives
  // the literal the same type.
  EXPECT_EQ(vst::fourcc("\xff\xfe\x01\x00"), static_cast<int32_t>(0xFFFE0100u));
}

TEST(VstAbi, OpcodeNames) {
  const std::pair<int32_t, const char*> effects[] = {
      {vst::effOpen, "effOpen"},
      {vst::effGetChunk, "effGetChunk"},
      {vst::effProcessEvents, "effProcessEvents"},
      {vst::effCanDo, "effCanDo"},
      {vst::effGetVstVersion, "effGetVstVersion"},
      {79, "effGetNumMidiOutputChannels"},
  };
  for (const auto& [opcode, name] : effects) EXPECT_STREQ(vst::effect_opcode_name(opcode), name);
  const std::pair<int32_t, const char*> hosts[] = {
      {0, "audioMasterAutomate"},          {1, "audioMasterVersion"},
      {6, "audioMasterWantMidi"},          {7, "audioMasterGetTime"},
      {8, "audioMasterProcessEvents"},     {42, "audioMasterUpdateDisplay"},
      {45, "audioMasterOpenFileSelector"},
  };
  for (const auto& [opcode, name] : hosts) EXPECT_STREQ(vst::host_opcode_name(opcode), name);
  // An opcode without a name gives null, not a placeholder text, so callers must test before
  // printing. 80 is just past the last effect name checked above, 79.
  for (int32_t unnamed : {-1, 80, 1000}) EXPECT_EQ(vst::effect_opcode_name(unnamed), nullptr);
  // Gaps inside the range give null too: 5 has no name although 6 has one.
  for (int32_t unnamed : {-1, 5, 50}) EXPECT_EQ(vst::host_opcode_name(unnamed), nullptr);
}
