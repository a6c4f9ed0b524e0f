// Reads arbitrary bytes as a program (fxp) or bank (fxb) file into a document's patch memory:
// the first byte chooses the kind, the rest is the file. Nothing may crash, hang, throw or
// leak.
//
// The document is built once per process and put back to its start after every input
// (tests/fuzz/patch_memory_world.h). It does not run: what a file's chunk does to running
// audio is the chunk target's part.
//
// Seed inputs: TW_FX_FILE_FUZZ_SEEDS=<folder> fuzz_fx_file writes them there and exits.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/user_message.h"
#include "tests/fuzz/patch_memory_world.h"

namespace {

// Where this process writes its file: shared memory when it may write there (each input is a
// file written and read back at once), else the temporary folder.
std::string scratch_folder() {
  if (::access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
  return std::filesystem::temp_directory_path().string();
}

struct FxWorld {
  FxWorld()
      : document(patch_fuzz::kStopped),
        path(scratch_folder() + "/tw_fx_file_fuzz_" + std::to_string(::getpid())) {}
  ~FxWorld() { ::unlink(path.c_str()); }

  // The input as the file (a plain write: the load reads it back at once).
  void write(const uint8_t* data, size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
      std::fprintf(stderr, "fuzz_fx_file: cannot write %s: %s\n", path.c_str(),
                   std::strerror(errno));
      std::abort();
    }
    for (size_t done = 0; done < size;) {
      const ssize_t n = ::write(fd, data + done, size - done);
      if (n <= 0) std::abort();
      done += static_cast<size_t>(n);
    }
    ::close(fd);
  }

  user_message::Capture quiet;  // the messages are expected
  patch_fuzz::World document;
  std::string path;
};

FxWorld& world() {
  static FxWorld w;
  return w;
}

void write_seeds(const std::string& folder) {
  FxWorld& w = world();
  for (int kind = 0; kind < 2; ++kind) {
    const std::string file = folder + "/seed" + std::to_string(kind);
    w.document.app.root().SaveFxFile(kind == 1, text::from_utf8(file));
    std::vector<uint8_t> bytes = files::read_file(file);
    bytes.insert(bytes.begin(), static_cast<uint8_t>(kind));
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* folder = std::getenv("TW_FX_FILE_FUZZ_SEEDS")) {
    write_seeds(folder);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  FxWorld& w = world();
  w.quiet.clear();
  w.write(data + 1, size - 1);
  const bool program = (data[0] & 1) != 0;
  w.document.app.root().LoadFxFile(program, text::from_utf8(w.path));
  w.document.check();
  w.document.reset(!program);
  return 0;
}
