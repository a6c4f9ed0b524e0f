// Reads arbitrary bytes as the host's chunk into a document's patch memory and saves what was
// loaded; a program chunk's values then reach the running audio side. Nothing may crash, hang,
// throw or leak.
//
// Input: a selector byte, then the chunk. Selector bits 0 and 1:
//   0: a bank, into a document whose audio is stopped (a bank sends every program's values to
//      the audio side, the same message per program that a program chunk sends, so running
//      adds cost, not code);
//   1: a program chunk, into a running document;
//   2: a program chunk, into the stopped document;
//   3: a program chunk, into a running document whose container also carries the program
//      selector module with its host controls (program, name, names list, ...).
//
// Each document and its engine are built once per process and put back to their start after
// every input (tests/fuzz/patch_memory_world.h).
//
// Seed inputs: TW_CHUNK_FUZZ_SEEDS=<folder> fuzz_chunk writes them there and exits.

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/archive_values.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "platform/user_message.h"
#include "tests/fuzz/patch_memory_world.h"

namespace {

using patch_fuzz::kRunning;
using patch_fuzz::kSelector;
using patch_fuzz::kStopped;
using patch_fuzz::World;
using patch_fuzz::WorldKind;

user_message::Capture& quiet() {
  static user_message::Capture* capture = new user_message::Capture;  // the messages are expected
  return *capture;
}

World& world(WorldKind kind) {
  static World* worlds[] = {new World(kStopped, true), new World(kRunning, true),
                            new World(kSelector, true)};
  return *worlds[kind];
}

WorldKind kind_of(uint8_t selector) {
  switch (selector & 3) {
    case 1: return kRunning;
    case 3: return kSelector;
    default: return kStopped;
  }
}

void run(const uint8_t* data, size_t size) {
  if (size < 1) return;
  quiet().clear();
  const bool bank = (data[0] & 3) == 0;
  World& w = world(kind_of(data[0]));
  w.app.root().SetChunk(data + 1, static_cast<int32_t>(size - 1), !bank);
  w.check();
  w.reset(bank);
}

std::vector<uint8_t> chunk_of(uint8_t selector, const std::function<void(CArchive&)>& write) {
  MemoryFile file;
  {
    CArchive ar(file, CArchive::store);
    write(ar);
  }
  std::vector<uint8_t> bytes = file.Detach();
  bytes.insert(bytes.begin(), selector);
  return bytes;
}

void write_seeds(const std::string& folder) {
  std::vector<std::vector<uint8_t>> seeds;
  for (uint8_t selector : {0, 1, 3}) {
    World& w = world(kind_of(selector));
    std::vector<uint8_t> bytes = kind_of(selector) == kStopped ? w.bank : w.program;
    bytes.insert(bytes.begin(), selector);
    seeds.push_back(bytes);
  }
  World& w = world(kStopped);
  const int32_t handleA = w.app.patchManager().FindParameter(w.app.module(u"A"), 0)->getHandle();
  seeds.push_back(chunk_of(0, [&](CArchive& ar) {
    ar << int32_t{852173} << int32_t{2} << handleA << int32_t{4242};
    ar << int32_t{2};
    archive_write_wstring(ar, u"One");
    archive_write_wstring(ar, u"Two");
    ar << int32_t{6} << int32_t{1} << 7.0f;
    ar << int32_t{8} << int32_t{1} << int32_t{3};
  }));
  for (int32_t tag : {852171, 852172}) {
    seeds.push_back(chunk_of(0, [&](CArchive& ar) {
      ar << tag << int32_t{1} << int32_t{2} << int32_t{13} << int32_t{11} << int32_t{12};
      ar << int32_t{2};
      archive_write_wstring(ar, u"P0");
      archive_write_wstring(ar, u"P1");
      archive_write_wstring(ar, u"x");
      archive_write_wstring(ar, u"y");
      if (tag == 852172) ar << int32_t{6};
      ar << int32_t{2} << 1.5f << 2.5f;
      if (tag == 852172) ar << int32_t{0};
      ar << int32_t{2} << int16_t{5} << int16_t{0};
    }));
  }
  for (int32_t tag : {852154, 852170}) {
    seeds.push_back(chunk_of(1, [&](CArchive& ar) {
      ar << tag << int32_t{2} << int32_t{13} << int32_t{14};
      ar << int32_t{1};
      archive_write_wstring(ar, u"N");
      archive_write_wstring(ar, u"t1");
      archive_write_wstring(ar, u"t2");
    }));
  }
  seeds.push_back(chunk_of(0, [&](CArchive& ar) {
    ar << int32_t{852218} << int32_t{1};
    archive_write_wstring(ar, u"Text");
    ar << int32_t{1};
    archive_write_wstring(ar, u"N");
    archive_write_wstring(ar, u"hello");
  }));
  // The module section after the patch memory (the world's chunks above carry one): an entry
  // for a handle the document does not have (found by its place), and one whose own bytes are
  // damaged.
  {
    World& h = world(kRunning);
    MemoryFile memory;
    {
      CArchive ar(memory, CArchive::store);
      h.app.patchManager().SaveChunk(ar, true);
    }
    const size_t entry = static_cast<size_t>(memory.GetLength()) + 16;
    for (const auto& [offset, value] :
         {std::pair<size_t, int32_t>{0, 424242}, std::pair<size_t, int32_t>{12 + 4, 9}}) {
      std::vector<uint8_t> bytes = h.program;
      if (bytes.size() < entry + offset + 4) break;
      std::memcpy(&bytes[entry + offset], &value, 4);
      bytes.insert(bytes.begin(), uint8_t{1});
      seeds.push_back(bytes);
    }
  }
  for (size_t i = 0; i < seeds.size(); ++i) {
    std::ofstream out(folder + "/seed" + std::to_string(i), std::ios::binary);
    out.write(reinterpret_cast<const char*>(seeds[i].data()),
              static_cast<std::streamsize>(seeds[i].size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* folder = std::getenv("TW_CHUNK_FUZZ_SEEDS")) {
    write_seeds(folder);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  run(data, size);
  return 0;
}
