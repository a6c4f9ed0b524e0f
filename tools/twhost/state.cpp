#include "tools/twhost/state.h"

#include "tools/twhost/wav_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace twhost {

namespace {

constexpr intptr_t kMaxChunkBytes = intptr_t(1) << 30;

void put_be32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = static_cast<uint8_t>(x >> 24);
  v[at + 1] = static_cast<uint8_t>(x >> 16);
  v[at + 2] = static_cast<uint8_t>(x >> 8);
  v[at + 3] = static_cast<uint8_t>(x);
}
uint32_t get_be32(const std::vector<uint8_t>& v, size_t at) {
  return (static_cast<uint32_t>(v[at]) << 24) | (static_cast<uint32_t>(v[at + 1]) << 16) |
         (static_cast<uint32_t>(v[at + 2]) << 8) | v[at + 3];
}
uint32_t float_bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
float bits_float(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

std::string id_text(int32_t id) {
  const vst::FourChars c = vst::fourcc_text(id);
  std::string s;
  for (int i = 0; i < 4; ++i) s += c.text[i] >= ' ' && c.text[i] < 0x7f ? c.text[i] : '?';
  return "'" + s + "'";
}

bool has_extension(const std::string& path, const char* extension) {
  const size_t n = std::strlen(extension);
  if (path.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(path[path.size() - n + i])) != extension[i])
      return false;
  return true;
}

// Writes the common head of a program or bank record: magic, byte size (filled later), kind,
// format version, the plug-in's id and version, and a count.
void put_head(std::vector<uint8_t>& v, size_t at, int32_t kind, const vst::AEffect* effect,
              int32_t count) {
  put_be32(v, at + vst::kFxProgramChunkMagic, static_cast<uint32_t>(vst::cMagic));
  put_be32(v, at + vst::kFxProgramFxMagic, static_cast<uint32_t>(kind));
  put_be32(v, at + vst::kFxProgramVersion, 1);
  put_be32(v, at + vst::kFxProgramFxId, static_cast<uint32_t>(effect->uniqueID));
  put_be32(v, at + vst::kFxProgramFxVersion, static_cast<uint32_t>(effect->version));
  put_be32(v, at + vst::kFxProgramNumParams, static_cast<uint32_t>(count));
}

// The current program's name into a record's 28-byte name field (at most 27 bytes and a zero).
void put_name(std::vector<uint8_t>& v, size_t at, Plugin& plugin) {
  const std::string name = plugin.text(vst::effGetProgramName);
  std::memcpy(&v[at + vst::kFxProgramName], name.data(),
              std::min<size_t>(name.size(), vst::kFxProgramNameBytes - 1));
}

// A program record with parameter values, for the current program.
void append_program(std::vector<uint8_t>& v, Plugin& plugin) {
  const vst::AEffect* effect = plugin.effect();
  const int32_t count = std::max(effect->numParams, 0);
  const size_t at = v.size();
  v.resize(at + vst::kFxProgramHeaderBytes + 4 * static_cast<size_t>(count));
  put_head(v, at, vst::fMagic, effect, count);
  put_name(v, at, plugin);
  for (int32_t i = 0; i < count; ++i)
    put_be32(v, at + vst::kFxProgramHeaderBytes + 4 * static_cast<size_t>(i),
             float_bits(plugin.parameter(i)));
  put_be32(v, at + vst::kFxProgramByteSize, static_cast<uint32_t>(v.size() - at - 8));
}

// Applies a parameter-value program record at `at`; answers its size, or 0 when it is damaged.
size_t apply_program(const std::vector<uint8_t>& file, size_t at, Plugin& plugin,
                     std::string& error) {
  if (file.size() - at < vst::kFxProgramHeaderBytes) {
    error = "truncated program record";
    return 0;
  }
  if (get_be32(file, at) != static_cast<uint32_t>(vst::cMagic) ||
      get_be32(file, at + vst::kFxProgramFxMagic) != static_cast<uint32_t>(vst::fMagic)) {
    error = "damaged program record";
    return 0;
  }
  const uint32_t count = get_be32(file, at + vst::kFxProgramNumParams);
  if (count > (file.size() - at - vst::kFxProgramHeaderBytes) / 4) {
    error = "truncated program record";
    return 0;
  }
  char name[vst::kFxProgramNameBytes + 1] = {};
  std::memcpy(name, &file[at + vst::kFxProgramName], vst::kFxProgramNameBytes);
  plugin.dispatch(vst::effSetProgramName, 0, 0, name);
  const uint32_t n =
      std::min<uint32_t>(count, static_cast<uint32_t>(std::max(plugin.effect()->numParams, 0)));
  for (uint32_t i = 0; i < n; ++i)
    plugin.setParameter(
        static_cast<int32_t>(i),
        bits_float(get_be32(file, at + vst::kFxProgramHeaderBytes + 4 * size_t(i))));
  return vst::kFxProgramHeaderBytes + 4 * size_t(count);
}

std::vector<float> parameters(Plugin& plugin) {
  std::vector<float> v(static_cast<size_t>(std::max(plugin.effect()->numParams, 0)));
  for (size_t i = 0; i < v.size(); ++i) v[i] = plugin.parameter(static_cast<int32_t>(i));
  return v;
}

// What the plug-in writes on stderr is dropped while this lives (a second hand-over of a chunk
// would repeat what the plug-in said of the first).
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  ~QuietStderr() {
    std::fflush(stderr);
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

// Whether the plug-in takes `chunk` (given as `copy`, with zero bytes after it) although its
// state did not change when it was handed over: the chunk may hold just the state the plug-in
// had, a part of it aside (a section the plug-in found damaged and left out). With its
// parameters moved away, a plug-in that takes the chunk comes back from there; one that does
// not stays. Either way the plug-in ends in the state `before` it had. Unknown for a plug-in
// without parameters, or whose chunk does not show them: its state cannot tell.
enum class Taken { yes, no, unknown };
Taken takes_chunk(Plugin& plugin, StateKind kind, std::vector<uint8_t>& copy, size_t size,
                  std::vector<uint8_t>& before) {
  const std::vector<float> values = parameters(plugin);
  if (values.empty()) return Taken::unknown;
  for (size_t i = 0; i < values.size(); ++i) {
    const float v = values[i];
    plugin.setParameter(static_cast<int32_t>(i), v < 0.5f ? v + 0.375f : v - 0.375f);
  }
  std::vector<uint8_t> moved, again;
  std::string unused;
  Taken taken = Taken::unknown;
  if (get_chunk(plugin, kind, moved, unused) && moved != before) {
    const QuietStderr quiet;
    plugin.dispatch(vst::effSetChunk, kind == StateKind::program ? 1 : 0,
                    static_cast<intptr_t>(size), copy.data());
    taken = get_chunk(plugin, kind, again, unused) && again != moved ? Taken::yes : Taken::no;
  }
  if (taken == Taken::yes) {
    before.resize(before.size() + 16, 0);
    plugin.dispatch(vst::effSetChunk, kind == StateKind::program ? 1 : 0,
                    static_cast<intptr_t>(before.size() - 16), before.data());
  } else {
    for (size_t i = 0; i < values.size(); ++i)
      plugin.setParameter(static_cast<int32_t>(i), values[i]);
  }
  return taken;
}

}  // namespace

bool get_chunk(Plugin& plugin, StateKind kind, std::vector<uint8_t>& chunk, std::string& error) {
  if (!plugin.hasFlag(vst::effFlagsProgramChunks)) {
    error = "the plug-in does not keep its state in chunks";
    return false;
  }
  void* data = nullptr;
  const intptr_t size =
      plugin.dispatch(vst::effGetChunk, kind == StateKind::program ? 1 : 0, 0, &data);
  if (size <= 0 || !data) {
    error = "the plug-in gave no chunk";
    return false;
  }
  if (size > kMaxChunkBytes) {
    error = "the plug-in gave a chunk larger than 1 GiB";
    return false;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  chunk.assign(bytes, bytes + size);
  return true;
}

bool set_chunk(Plugin& plugin, StateKind kind, const std::vector<uint8_t>& chunk,
               std::string& error) {
  if (!plugin.hasFlag(vst::effFlagsProgramChunks)) {
    error = "the plug-in does not keep its state in chunks";
    return false;
  }
  if (chunk.empty()) {
    error = "the chunk is empty";
    return false;
  }
  if (chunk.size() > static_cast<size_t>(INT32_MAX)) {
    error = "the chunk is larger than 2 GiB";
    return false;
  }
  std::vector<uint8_t> before, after;
  std::string unused;
  const bool known = get_chunk(plugin, kind, before, unused);
  // A copy followed by zero bytes: some plug-ins read their chunk as text up to a zero byte that
  // their own effGetChunk did not count.
  std::vector<uint8_t> copy(chunk.size() + 16, 0);
  std::copy(chunk.begin(), chunk.end(), copy.begin());
  const intptr_t answer = plugin.dispatch(vst::effSetChunk, kind == StateKind::program ? 1 : 0,
                                          static_cast<intptr_t>(chunk.size()), copy.data());
  // Plug-ins answer effSetChunk in no agreed way (many answer 0 whatever happened, some 1 to
  // anything), so the state itself tells: one that took a state other than its own changed, or
  // comes back to it from elsewhere. Where the state cannot tell (no parameters to move), the
  // plug-in's answer does: one that says it took the chunk (it may have left a damaged part out,
  // and says so itself) is not reported as having taken nothing.
  if (known && chunk != before && get_chunk(plugin, kind, after, unused) && after == before) {
    const Taken taken = takes_chunk(plugin, kind, copy, chunk.size(), before);
    if (taken == Taken::no || (taken == Taken::unknown && answer == 0)) {
      error = "the plug-in did not take the state (it answered " + std::to_string(answer) +
              " and its state is unchanged)";
      return false;
    }
  }
  return true;
}

bool encode_fx(Plugin& plugin, StateKind kind, std::vector<uint8_t>& file, std::string& error) {
  const vst::AEffect* effect = plugin.effect();
  file.clear();
  if (plugin.hasFlag(vst::effFlagsProgramChunks)) {
    std::vector<uint8_t> chunk;
    if (!get_chunk(plugin, kind, chunk, error)) return false;
    const size_t head =
        kind == StateKind::program ? vst::kFxProgramHeaderBytes : vst::kFxBankHeaderBytes;
    file.resize(head + 4);
    if (kind == StateKind::program) {
      put_head(file, 0, vst::chunkPresetMagic, effect, std::max(effect->numParams, 0));
      put_name(file, 0, plugin);
    } else {
      put_head(file, 0, vst::chunkBankMagic, effect, std::max(effect->numPrograms, 0));
    }
    put_be32(file, head, static_cast<uint32_t>(chunk.size()));
    file.insert(file.end(), chunk.begin(), chunk.end());
  } else if (kind == StateKind::program) {
    append_program(file, plugin);
    return true;
  } else {
    const int32_t programs = std::max(effect->numPrograms, 0);
    file.resize(vst::kFxBankHeaderBytes);
    put_head(file, 0, vst::bankMagic, effect, programs);
    const intptr_t current = plugin.dispatch(vst::effGetProgram);
    for (int32_t p = 0; p < programs; ++p) {
      plugin.dispatch(vst::effSetProgram, 0, p);
      append_program(file, plugin);
    }
    plugin.dispatch(vst::effSetProgram, 0, current);
  }
  put_be32(file, vst::kFxBankByteSize, static_cast<uint32_t>(file.size() - 8));
  return true;
}

bool apply_fx(Plugin& plugin, const std::vector<uint8_t>& file, std::string& error) {
  const vst::AEffect* effect = plugin.effect();
  if (file.size() < 28 || get_be32(file, 0) != static_cast<uint32_t>(vst::cMagic)) {
    error = "not a program or bank file";
    return false;
  }
  const int32_t kind = static_cast<int32_t>(get_be32(file, vst::kFxProgramFxMagic));
  const uint32_t version = get_be32(file, vst::kFxProgramVersion);
  const int32_t id = static_cast<int32_t>(get_be32(file, vst::kFxProgramFxId));
  if (kind != vst::fMagic && kind != vst::chunkPresetMagic && kind != vst::bankMagic &&
      kind != vst::chunkBankMagic) {
    error = "unknown kind of program or bank file";
    return false;
  }
  if (version < 1 || version > 2) {
    error = "unknown format version " + std::to_string(version);
    return false;
  }
  if (id != effect->uniqueID) {
    error =
        "the file is for the plug-in " + id_text(id) + ", this one is " + id_text(effect->uniqueID);
    return false;
  }
  if (kind == vst::chunkPresetMagic || kind == vst::chunkBankMagic) {
    const size_t head =
        kind == vst::chunkPresetMagic ? vst::kFxProgramHeaderBytes : vst::kFxBankHeaderBytes;
    if (file.size() < head + 4 || get_be32(file, head) > file.size() - head - 4) {
      error = "truncated chunk";
      return false;
    }
    const std::vector<uint8_t> chunk(
        file.begin() + static_cast<ptrdiff_t>(head + 4),
        file.begin() + static_cast<ptrdiff_t>(head + 4 + get_be32(file, head)));
    if (kind == vst::chunkPresetMagic) {
      char name[vst::kFxProgramNameBytes + 1] = {};
      std::memcpy(name, &file[vst::kFxProgramName], vst::kFxProgramNameBytes);
      if (!set_chunk(plugin, StateKind::program, chunk, error)) return false;
      plugin.dispatch(vst::effSetProgramName, 0, 0, name);
      return true;
    }
    return set_chunk(plugin, StateKind::bank, chunk, error);
  }
  if (kind == vst::fMagic) return apply_program(file, 0, plugin, error) != 0;

  if (file.size() < vst::kFxBankHeaderBytes) {
    error = "truncated bank header";
    return false;
  }
  const uint32_t programs = get_be32(file, vst::kFxBankNumPrograms);
  const intptr_t current = plugin.dispatch(vst::effGetProgram);
  const uint32_t n =
      std::min<uint32_t>(programs, static_cast<uint32_t>(std::max(effect->numPrograms, 0)));
  size_t at = vst::kFxBankHeaderBytes;
  for (uint32_t p = 0; p < n; ++p) {
    plugin.dispatch(vst::effSetProgram, 0, static_cast<intptr_t>(p));
    const size_t used = apply_program(file, at, plugin, error);
    if (!used) {
      error = "program " + std::to_string(p) + ": " + error;
      plugin.dispatch(vst::effSetProgram, 0, current);
      return false;
    }
    at += used;
  }
  const uint32_t saved_current = get_be32(file, vst::kFxBankCurrentProgram);
  plugin.dispatch(vst::effSetProgram, 0,
                  version == 2 && saved_current < n ? intptr_t(saved_current) : current);
  return true;
}

bool save_state(Plugin& plugin, const std::string& path, StateKind kind, std::string& error) {
  std::vector<uint8_t> bytes;
  if (has_extension(path, ".fxp") || has_extension(path, ".fxb")) {
    if (!encode_fx(plugin, has_extension(path, ".fxp") ? StateKind::program : StateKind::bank,
                   bytes, error))
      return false;
  } else if (!get_chunk(plugin, kind, bytes, error)) {
    return false;
  }
  return write_file(path, bytes, error);
}

bool load_state(Plugin& plugin, const std::string& path, StateKind kind, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!read_file(path, bytes, error)) return false;
  if (bytes.empty()) {
    error = path + ": the file is empty";
    return false;
  }
  const bool ok = has_extension(path, ".fxp") || has_extension(path, ".fxb")
                      ? apply_fx(plugin, bytes, error)
                      : set_chunk(plugin, kind, bytes, error);
  if (!ok) error = path + ": " + error;
  return ok;
}

bool verify_round_trip(Plugin& plugin, StateKind kind, RoundTrip& result, std::string& error) {
  result = {};
  result.chunks = plugin.hasFlag(vst::effFlagsProgramChunks);
  std::vector<uint8_t> saved, again;
  if (result.chunks ? !get_chunk(plugin, kind, saved, error)
                    : !encode_fx(plugin, kind, saved, error))
    return false;
  result.bytes = saved.size();
  const std::vector<float> values = parameters(plugin);
  result.parameters = static_cast<int>(values.size());

  // Move every parameter well away from where it is.
  for (size_t i = 0; i < values.size(); ++i) {
    const float v = values[i];
    plugin.setParameter(static_cast<int32_t>(i), v < 0.5f ? v + 0.375f : v - 0.375f);
  }
  const std::vector<float> moved = parameters(plugin);
  for (size_t i = 0; i < values.size(); ++i)
    if (std::fabs(moved[i] - values[i]) > 1e-6f) ++result.changed;

  if (result.chunks ? !set_chunk(plugin, kind, saved, error) : !apply_fx(plugin, saved, error))
    return false;
  const std::vector<float> restored = parameters(plugin);
  for (size_t i = 0; i < values.size(); ++i) {
    if (std::fabs(restored[i] - values[i]) <= 1e-6f)
      ++result.restored;
    else
      result.misses.push_back({static_cast<int>(i), values[i], restored[i]});
  }
  if (result.chunks ? !get_chunk(plugin, kind, again, error)
                    : !encode_fx(plugin, kind, again, error))
    return false;
  result.identical = again == saved;
  return true;
}

}  // namespace twhost
