// twpack: writes a project file into a copy of a built plug-in library as its embedded project
// (resource "TW1", id 165, scrambled), or reads the project back out of a library.

#include "platform/resources.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage = R"(usage: twpack <plugin.so> <project file> -o <out.so>
       twpack --extract <plugin.so> -o <project file>

Writes a project file into a copy of a built plug-in library as its embedded project
(resource TW1 165, scrambled), replacing the project the library carried. The copy keeps
the library's permissions; the library itself is left as it is unless it is also the output.
With --extract, writes the embedded project of a library back out as a project file.

Options:
  -o, --output <file>   the file to write
  --extract             read the project out of the library instead
  --help                this text

Exit status: 0 on success, 1 when a file fails, 2 on a usage error.
)";

constexpr uint64_t kMaxProjectBytes = uint64_t(1) << 30;

int usage_error(const std::string& text) {
  std::fprintf(stderr, "twpack: %s\n(twpack --help shows the options)\n", text.c_str());
  return 2;
}

int fail(const std::string& text) {
  std::fprintf(stderr, "twpack: %s\n", text.c_str());
  return 1;
}

bool read_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<uint64_t>(size) > kMaxProjectBytes) {
    error = path + ": cannot read (not a file, or larger than 1 GiB)";
    return false;
  }
  bytes.resize(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
    error = path + ": read error";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  std::string output;
  bool extract = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "-o" || arg == "--output") {
      if (i + 1 >= argc) return usage_error(arg + " needs a file");
      output = argv[++i];
    } else if (arg == "--extract") {
      extract = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage_error("unknown option " + arg);
    } else {
      files.push_back(arg);
    }
  }
  if (output.empty()) return usage_error("no output file given (-o)");
  if (files.size() != (extract ? 1u : 2u))
    return usage_error(extract ? "give one plug-in library"
                               : "give a plug-in library and a project file");

  std::string error;
  const std::string& library = files[0];
  if (extract) {
    std::vector<uint8_t> project;
    const auto status = resources::read_resource(library, resources::kProjectType,
                                                 resources::kProjectId, project, &error);
    if (status != resources::Status::ok) return fail(error);
    resources::unscramble_project(project);
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    if (out)
      out.write(reinterpret_cast<const char*>(project.data()),
                static_cast<std::streamsize>(project.size()));
    if (out) out.close();
    if (!out) return fail(output + ": cannot write: " + std::strerror(errno));
    std::printf("extracted the project of %s (%zu bytes) to %s\n", library.c_str(), project.size(),
                output.c_str());
    return 0;
  }

  std::vector<uint8_t> project;
  if (!read_file(files[1], project, error)) return fail(error);
  if (project.empty()) return fail(files[1] + ": the project file is empty");
  resources::scramble_project(project);
  if (!resources::stamp_resource(library, output, resources::kProjectType, resources::kProjectId,
                                 project, &error))
    return fail(error);
  std::printf("packed %s (%zu bytes) into %s\n", files[1].c_str(), project.size(), output.c_str());
  return 0;
}
