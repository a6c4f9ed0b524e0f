// Reads arbitrary bytes as an ELF shared library: listing sections and finding a resource must
// never crash. Whatever the writer accepts must come out with the resource readable, every other
// section unchanged (name, type and bytes), and stamping the result again must give the same bytes.
//
// Seed inputs: TW_ELF_RESOURCE_FUZZ_SEEDS=<folder> fuzz_elf_resource writes the seeds there and
// exits.

#include "platform/resources.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "elf resource fuzz: %s\n", what);
  std::abort();
}

uint64_t get(std::span<const uint8_t> image, size_t at, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(image[at + i]) << (8 * i);
  return v;
}

// Index of the section-name table of an image that list_sections accepted.
uint64_t name_table_index(std::span<const uint8_t> image) {
  const uint64_t index = get(image, 0x3e, 2);
  return index == 0xffff ? get(image, get(image, 0x28, 8) + 40, 4) : index;
}

void check_writer(std::span<const uint8_t> image) {
  const std::span<const uint8_t> payload = image.first(std::min<size_t>(image.size(), 64));
  std::vector<uint8_t> out;
  if (!resources::set_resource(image, "TW1", 165, payload, out)) return;

  std::vector<uint8_t> data;
  if (resources::find_resource(out, "TW1", 165, data) != resources::Status::ok)
    fail("resource not readable");
  if (!std::equal(data.begin(), data.end(), payload.begin(), payload.end()))
    fail("resource differs");

  std::vector<resources::Section> before, after;
  if (resources::list_sections(image, before) != resources::Status::ok)
    return;  // a writer may accept more
  if (resources::list_sections(out, after) != resources::Status::ok)
    fail("output sections not listable");
  if (after.size() < before.size()) fail("sections lost");
  const uint64_t names = name_table_index(image);
  if (name_table_index(out) != names) fail("the section-name table moved");
  for (size_t i = 1; i < before.size(); ++i) {
    const resources::Section& a = before[i];
    const resources::Section& b = after[i];
    if (i == names || a.name.rfind(".tw_res.", 0) == 0) continue;
    if (a.name != b.name || a.type != b.type || a.size != b.size) fail("a section changed");
    // The bytes past the ELF header (whose table fields change, and which a hostile section
    // may cover) stay as they were.
    for (uint64_t k = 0; k < a.size; ++k)
      if (a.offset + k >= 64 && image[a.offset + k] != out[b.offset + k])
        fail("a section's bytes changed");
  }

  std::vector<uint8_t> again;
  if (!resources::set_resource(out, "TW1", 165, payload, again)) fail("output not writable");
  if (again != out) fail("stamping twice differs");
}

// ---- seeds: small hand-made ELF64 images ----

struct Image {
  std::vector<uint8_t> bytes;
  void put(size_t at, uint64_t value, size_t n) {
    if (bytes.size() < at + n) bytes.resize(at + n);
    for (size_t i = 0; i < n; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
  }
  size_t append(const std::string& s) {
    const size_t at = bytes.size();
    bytes.insert(bytes.end(), s.begin(), s.end());
    return at;
  }
};

struct SeedSection {
  std::string name;
  uint32_t type;
  std::string data;
};

// ELF header, one load segment over the first section's data, the sections, names, header table.
std::vector<uint8_t> build(const std::vector<SeedSection>& sections, bool extended) {
  Image im;
  im.bytes.resize(64 + 56);
  std::string names(1, '\0');
  std::vector<std::pair<size_t, size_t>> placed;  // offset, name offset
  for (const SeedSection& s : sections) {
    const size_t name_at = names.size();
    names += s.name + '\0';
    placed.emplace_back(im.append(s.type == 8 ? std::string() : s.data), name_at);
  }
  const size_t names_name = names.size();
  names += ".shstrtab";
  names += '\0';
  const size_t names_at = im.append(names);
  while (im.bytes.size() % 8) im.bytes.push_back(0);
  const size_t shoff = im.bytes.size();
  const size_t count = sections.size() + 2;  // null and names
  im.bytes.resize(shoff + count * 64);
  auto header = [&](size_t index, uint32_t name, uint32_t type, uint64_t offset, uint64_t size) {
    const size_t h = shoff + index * 64;
    im.put(h, name, 4);
    im.put(h + 4, type, 4);
    im.put(h + 24, offset, 8);
    im.put(h + 32, size, 8);
    im.put(h + 48, 1, 8);
  };
  for (size_t i = 0; i < sections.size(); ++i)
    header(i + 1, static_cast<uint32_t>(placed[i].second), sections[i].type, placed[i].first,
           sections[i].data.size());
  const size_t names_index = count - 1;
  header(names_index, static_cast<uint32_t>(names_name), 3, names_at, names.size());

  const uint8_t ident[16] = {0x7f, 'E', 'L', 'F', 2, 1, 1, 0};
  std::memcpy(im.bytes.data(), ident, 16);
  im.put(16, 3, 2);   // ET_DYN
  im.put(18, 62, 2);  // x86-64
  im.put(20, 1, 4);
  im.put(0x20, 64, 8);  // program headers
  im.put(0x28, shoff, 8);
  im.put(0x34, 64, 2);
  im.put(0x36, 56, 2);
  im.put(0x38, 1, 2);
  im.put(0x3a, 64, 2);
  im.put(0x3c, extended ? 0 : count, 2);
  im.put(0x3e, extended ? 0xffff : names_index, 2);
  if (extended) {
    im.put(shoff + 32, count, 8);        // section 0: the count
    im.put(shoff + 40, names_index, 4);  // and the name table's index
  }
  im.put(64, 1, 4);  // PT_LOAD over the first section
  im.put(64 + 8, placed.empty() ? 0 : placed[0].first, 8);
  im.put(64 + 32, sections.empty() ? 0 : sections[0].data.size(), 8);
  return im.bytes;
}

void write_seeds(const std::string& folder) {
  const std::pair<const char*, std::vector<uint8_t>> seeds[] = {
      {"plain",
       build({{".text", 1, std::string(40, '\x90')}, {".bss", 8, std::string(16, '\0')}}, false)},
      {"with_resources", build({{".text", 1, "code"},
                                {".tw_res.TW1.165", 1, "\xa7\x01project"},
                                {".comment", 1, "built"},
                                {".tw_res.PNG.7", 1, "png"}},
                               false)},
      {"extended", build({{".text", 1, "code"}, {".tw_res.TW1.165", 1, "old"}}, true)},
  };
  for (const auto& [name, bytes] : seeds) {
    std::vector<resources::Section> sections;
    if (resources::list_sections(bytes, sections) != resources::Status::ok)
      fail("a seed does not read");
    check_writer(bytes);
    std::ofstream out(folder + "/seed_" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) fail("cannot write a seed");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* folder = std::getenv("TW_ELF_RESOURCE_FUZZ_SEEDS")) {
    write_seeds(folder);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> image(data, size);
  std::vector<resources::Section> sections;
  std::vector<uint8_t> bytes;
  std::string error;
  resources::list_sections(image, sections, &error);
  resources::find_resource(image, "TW1", 165, bytes, &error);
  resources::find_section(image, ".shstrtab", bytes, &error);
  check_writer(image);
  return 0;
}
