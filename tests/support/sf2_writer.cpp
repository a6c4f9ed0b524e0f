/*
 * Turns a description of presets, instruments and samples into the bytes of a SoundFont 2 file, in
 * memory only. Sample data and headers come from addSample; bytes() then flattens the nested zones
 * into index tables, applies the raw replacements and omissions, and wraps the chunks in RIFF
 * lists. References between presets, instruments and samples are plain indices that nothing here
 * checks, so a test can also describe a bank with broken ones.
 */
#include "tests/support/sf2_writer.h"

#include <cstring>

namespace tw_test {

namespace {

// Writes the low byte first, as RIFF asks, and drops everything above 16 bits; put32 builds on it
// with the low word first.
void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void put_name(std::vector<uint8_t>& out, const std::string& name) {
  char field[20] = {};
  // Shorter names are padded with zeros to 20 bytes; a name of 20 bytes or more is cut and has no
  // terminating zero.
  std::memcpy(field, name.data(), name.size() < 20 ? name.size() : 20);
  out.insert(out.end(), field, field + 20);
}
void put_chunk(std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& data) {
  out.insert(out.end(), id, id + 4);
  put32(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  // RIFF chunks start on even offsets. The pad byte is not counted in the size written above: 3
  // bytes of data give a size of 3 and occupy 4.
  if (data.size() & 1) out.push_back(0);
}

}  // namespace

uint16_t Sf2File::addSample(const std::string& name, uint32_t frames, uint16_t type) {
  Sf2Sample s;
  s.name = name;
  s.start = static_cast<uint32_t>(data.size());
  // The ramp climbs by 64 per frame, so 64 frames run from 0 to 4032. From frame 512 on the value
  // no longer fits 16 bits and wraps to negative.
  for (uint32_t i = 0; i < frames; ++i) data.push_back(static_cast<int16_t>(i * 64));
  s.end = s.start + frames;
  // Positions count from the start of the whole data, not of the sample. A second sample after one
  // of 64 frames starts at 64 + 46 = 110, and with 64 frames itself it loops from 142 to 174.
  s.loopStart = s.start + frames / 2;
  s.loopEnd = s.end;
  s.type = type;
  // The format asks for 46 zero words after each sample.
  data.insert(data.end(), 46, 0);
  samples.push_back(s);
  return static_cast<uint16_t>(samples.size() - 1);
}

std::vector<uint8_t> Sf2File::bytes() const {
  std::map<std::string, std::vector<uint8_t>> chunks;
  auto& smpl = chunks["smpl"];
  for (int16_t v : data) put16(smpl, static_cast<uint16_t>(v));

  auto& phdr = chunks["phdr"];
  auto& pbag = chunks["pbag"];
  auto& pgen = chunks["pgen"];
  // Each record stores only where its zones or generators begin; the next record's index marks the
  // end. Two zones of 2 and 1 generators write 0 and 2 to pbag, and the following preset starts at
  // bag 2 with generator 3.
  uint32_t bags = 0, gens = 0;
  for (const Sf2Preset& p : presets) {
    put_name(phdr, p.name);
    put16(phdr, p.program);
    put16(phdr, p.bank);
    put16(phdr, bags);
    put32(phdr, 0);
    put32(phdr, 0);
    put32(phdr, 0);
    for (const Sf2Zone& z : p.zones) {
      put16(pbag, gens);
      put16(pbag, 0);
      ++bags;
      for (const Sf2Gen& g : z.gens) {
        put16(pgen, g.oper);
        put16(pgen, g.amount);
        ++gens;
      }
    }
  }
  // The terminal record carries the final bag count, and the pbag entry after it the final
  // generator count. Without them the last preset and the last zone would have no end.
  put_name(phdr, "EOP");
  put16(phdr, 0);
  put16(phdr, 0);
  put16(phdr, bags);
  put32(phdr, 0);
  put32(phdr, 0);
  put32(phdr, 0);
  put16(pbag, gens);
  put16(pbag, 0);
  put32(pgen, 0);
  chunks["pmod"].assign(10, 0);

  auto& inst = chunks["inst"];
  auto& ibag = chunks["ibag"];
  auto& igen = chunks["igen"];
  // Instruments index their own ibag and igen tables, so both counts start again from zero.
  bags = gens = 0;
  for (const Sf2Instrument& in : instruments) {
    put_name(inst, in.name);
    put16(inst, bags);
    for (const Sf2Zone& z : in.zones) {
      put16(ibag, gens);
      put16(ibag, 0);
      ++bags;
      for (const Sf2Gen& g : z.gens) {
        put16(igen, g.oper);
        put16(igen, g.amount);
        ++gens;
      }
    }
  }
  put_name(inst, "EOI");
  put16(inst, bags);
  put16(ibag, gens);
  put16(ibag, 0);
  put32(igen, 0);
  chunks["imod"].assign(10, 0);

  auto& shdr = chunks["shdr"];
  for (const Sf2Sample& s : samples) {
    put_name(shdr, s.name);
    put32(shdr, s.start);
    put32(shdr, s.end);
    put32(shdr, s.loopStart);
    put32(shdr, s.loopEnd);
    put32(shdr, s.sampleRate);
    shdr.push_back(s.rootKey);
    shdr.push_back(static_cast<uint8_t>(s.correction));
    put16(shdr, s.link);
    put16(shdr, s.type);
  }
  put_name(shdr, "EOS");
  // The 20-byte name and 26 zeros make up a full 46-byte sample header.
  shdr.resize(shdr.size() + 26, 0);

  // Replacements go in after all tables are built, so they win over the generated bytes. An id
  // that is also in omit is still left out, and the INFO list below is affected by neither.
  for (const auto& [id, bytes] : raw) chunks[id] = bytes;

  auto list = [&](const char* type, std::initializer_list<const char*> ids) {
    std::vector<uint8_t> body(type, type + 4);
    for (const char* id : ids) {
      if (!omit.count(id)) put_chunk(body, id, chunks[id]);
    }
    std::vector<uint8_t> out;
    put_chunk(out, "LIST", body);
    return out;
  };
  std::vector<uint8_t> info;
  {
    std::vector<uint8_t> body{'I', 'N', 'F', 'O'};
    std::vector<uint8_t> version;
    put16(version, 2);
    put16(version, 1);
    put_chunk(body, "ifil", version);
    const std::string name = "Test Bank";
    put_chunk(body, "INAM", std::vector<uint8_t>(name.c_str(), name.c_str() + name.size() + 1));
    put_chunk(info, "LIST", body);
  }
  std::vector<uint8_t> form{'s', 'f', 'b', 'k'};
  form.insert(form.end(), info.begin(), info.end());
  const auto sdta = list("sdta", {"smpl"});
  form.insert(form.end(), sdta.begin(), sdta.end());
  const auto pdta =
      list("pdta", {"phdr", "pbag", "pmod", "pgen", "inst", "ibag", "imod", "igen", "shdr"});
  form.insert(form.end(), pdta.begin(), pdta.end());
  std::vector<uint8_t> file;
  put_chunk(file, "RIFF", form);
  return file;
}

Sf2File sf2_test_bank() {
  Sf2File f;
  f.addSample("Low", 64);
  f.addSample("High", 64);
  f.addSample("Rom", 64, 0x8001);
  const uint16_t right = f.addSample("Right", 64, 2);
  const uint16_t left = f.addSample("Left", 64, 4);
  // The two halves of the pair name each other, which is possible only once both indices are
  // known.
  f.samples[right].link = left;
  f.samples[left].link = right;
  constexpr uint16_t kKeys = 43, kVels = 44, kInst = 41, kSample = 53;
  // The literal sample numbers below rely on the order of the addSample calls above, just as the
  // presets rely on the order of this list. Inserting an entry in the middle shifts the references
  // after it.
  f.instruments = {
      {"LowInst", {{{sf2_range(kKeys, 0, 59), {kSample, 0}}}}},
      {"HighInst", {{{sf2_range(kKeys, 60, 127), {kSample, 1}}}}},
      {"GlobalInst",
       {{{sf2_gen(54, 1), sf2_gen(51, 7)}},
        {{sf2_range(kKeys, 0, 63), {kSample, 0}}},
        {{}},
        {{sf2_gen(60, 5), sf2_gen(99, 3), sf2_range(kKeys, 64, 127), {kSample, 1}}}}},
      {"RomInst", {{{{kSample, 2}}}}},
      {"StereoInst", {{{{kSample, right}}}, {{{kSample, left}}}}},
  };
  f.presets = {
      {"Split", 0, 0, {{{sf2_range(kKeys, 0, 127), {kInst, 0}}}, {{{kInst, 1}}}}},
      {"Narrow", 1, 0, {{{sf2_range(kKeys, 10, 20), {kInst, 0}}}}},
      {"Global", 2, 0, {{{{kInst, 2}}}}},
      {"Rom", 3, 0, {{{{kInst, 3}}}}},
      {"GlobalRange",
       5,
       0,
       {{{sf2_range(kKeys, 30, 90), sf2_range(kVels, 0, 100)}}, {{{kInst, 0}}}, {{{kInst, 1}}}}},
      {"Piano, Bright", 9, 0, {{{{kInst, 0}}}}},
      {"Stereo", 7, 1, {{{{kInst, 4}}}}},
      {"Drums", 0, 128, {{{{kInst, 1}}}}},
  };
  return f;
}

}  // namespace tw_test
