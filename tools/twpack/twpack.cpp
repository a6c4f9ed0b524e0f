// twpack: writes a project file into a copy of the built plug-in library as its embedded
// project (resource "TW1", id 165, scrambled), or reads the project back out of a library. A
// project is read first the way the plug-in reads it (its embedded files written out into a
// private data folder first), and one the plug-in would refuse is not packed; what the plug-in
// would say of one it takes is said. Only the plug-in library (the bare one, or one packed from
// it) takes a project.

#include "core/container.h"
#include "core/doc_iterators.h"
#include "core/document_version.h"
#include "core/plugin_folders.h"
#include "hosting/module_info3.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "platform/user_message.h"
#include "vst/app_vst.h"
#include "vst/document.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage = R"(usage: twpack <plugin.so> <project file> -o <out.so>
       twpack --extract <plugin.so> -o <project file>

Writes a project file into a copy of the plug-in library as its embedded project
(resource TW1 165, scrambled), replacing the project the library carried. The library is
tonweaver-bare.so (built beside tonweaver.so) or a plug-in packed from it; other libraries
are refused. The project is read the way the plug-in reads it first, with the module
libraries and plug-ins it carries written into a temporary data folder and loaded from
there: a project the plug-in would refuse is not packed, and the plug-in's message says
why; what the plug-in would say of a project it takes (a library or plug-in that will not
load) is printed, with the paths of the plug-in's data folder. The copy keeps the
library's permissions; the library itself is left as it is unless it is also the output.
With --extract, writes the embedded project of a library back out as a project file.

Options:
  -o, --output <file>   the file to write
  --extract             read the project out of the library instead
  --help                this text

Exit status: 0 on success, 1 when a file is refused or fails, 2 on a usage error.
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

// Whether `library` is the plug-in library (it carries the plug-in's mark section).
bool is_plugin_library(const std::string& library, std::string& error) {
  std::vector<uint8_t> mark;
  std::string why;
  const auto status = resources::read_section(library, resources::kPluginMarkSection, mark, &why);
  if (status == resources::Status::ok &&
      std::string_view(reinterpret_cast<const char*>(mark.data()), mark.size())
              .substr(0, resources::kPluginMarkText.size()) == resources::kPluginMarkText)
    return true;
  if (status == resources::Status::ok || status == resources::Status::not_found)
    error = library +
            ": not the plug-in library (a project goes into tonweaver-bare.so or a plug-in "
            "packed from it)";
  else
    error = why;
  return false;
}

// The first four bytes of a project are its version number (little-endian).
bool looks_like_project(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 4) return false;
  const uint32_t first = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                         uint32_t(bytes[3]) << 24;
  return is_document_version(static_cast<int32_t>(first));
}

// For the life of the check, the data folder is a fresh temporary folder (XDG_DATA_HOME points
// into it): the project's embedded files are written out there, as the plug-in writes them into
// its own data folder, and nothing of the user's is read or touched. The folder is removed
// afterwards.
class PrivateDataFolder {
 public:
  PrivateDataFolder() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME")) previous_ = xdg;
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "twpack.XXXXXX").string();
    if (::mkdtemp(pattern.data())) home_ = pattern;
    if (!home_.empty()) ::setenv("XDG_DATA_HOME", home_.c_str(), 1);
  }
  ~PrivateDataFolder() {
    if (home_.empty()) return;
    if (previous_) {
      ::setenv("XDG_DATA_HOME", previous_->c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }
  PrivateDataFolder(const PrivateDataFolder&) = delete;
  PrivateDataFolder& operator=(const PrivateDataFolder&) = delete;
  bool made() const { return !home_.empty(); }

 private:
  std::string home_;
  std::optional<std::string> previous_;
};

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The libraries of the version-3 types the document uses: each is loaded and asked for its
// factory, as the plug-in does for the first module of the type it makes (a failure is said the
// plug-in's way).
void load_version3_libraries(CContainer& top) {
  std::vector<Module_Info3*> seen;
  it_doc_ob_recursive it(&top);
  for (it.first(); !it.isDone(); it.next()) {
    auto* module = dynamic_cast<CUG*>(it.currentItem());
    auto* type = module ? dynamic_cast<Module_Info3*>(module->GetModuleType()) : nullptr;
    if (!type || (!type->HasAudioPart() && !type->HasGuiPart())) continue;
    if (std::find(seen.begin(), seen.end(), type) != seen.end()) continue;
    seen.push_back(type);
    type->checkLibrary();
  }
}

// Reads the project as the plug-in will when it starts from the library `output`, the project's
// module libraries and hosted plug-ins written out and registered first, then loads the
// libraries of its version-3 modules; false with the plug-in's own message when it would refuse
// the project. What the plug-in would say about a project it takes is printed, a line for each
// message, with the paths of the plug-in's own data folder.
bool plugin_takes(const std::vector<uint8_t>& project, const std::string& output,
                  std::string& error) {
  const std::string dataFolder = plugin_data_folder_of(output);
  PrivateDataFolder privateFolder;
  if (!privateFolder.made()) {
    error = std::string("cannot make a temporary folder: ") + std::strerror(errno);
    return false;
  }
  const std::string checkFolder = plugin_data_folder();
  user_message::Capture capture;  // the reader's messages are said here, not on stderr
  CTonweaverAppVST app(nullptr);
  app.RecordGuiThread();
  CTonweaverDocVST document(&app);
  const std::string name = std::filesystem::path(output).stem().string();
  bool ok = document.LoadProjectBytes(project, name) == 1;
  if (ok && document.GetRootContainer()) load_version3_libraries(*document.GetTopContainer());
  std::vector<std::string> said;
  for (const CString& text : capture.texts()) {
    said.push_back(text::to_utf8(text));
    replace_all(said.back(), checkFolder, dataFolder);
  }
  if (ok && !document.GetRootContainer()) {
    ok = false;
    if (said.empty()) said.push_back("the project has no container for the host to play");
  }
  if (!ok) {
    error.clear();
    for (const std::string& text : said) error += (error.empty() ? "" : " ") + text;
    if (error.empty()) error = "the project cannot be read";
    return false;
  }
  for (const std::string& text : said)
    std::fprintf(stderr, "twpack: the plug-in will say: %s\n", text.c_str());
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
    if (status == resources::Status::not_found)
      return fail(library + ": the library carries no project");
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

  if (!is_plugin_library(library, error)) return fail(error);
  std::vector<uint8_t> project;
  if (!read_file(files[1], project, error)) return fail(error);
  if (project.empty()) return fail(files[1] + ": the project file is empty");
  if (!looks_like_project(project))
    return fail(files[1] + ": not a Tonweaver project (it does not begin with a version number)");
  if (!plugin_takes(project, output, error))
    return fail(files[1] + ": the plug-in would refuse this project: " + error);
  resources::scramble_project(project);
  if (!resources::stamp_resource(library, output, resources::kProjectType, resources::kProjectId,
                                 project, &error))
    return fail(error);
  std::printf("packed %s (%zu bytes) into %s\n", files[1].c_str(), project.size(), output.c_str());
  return 0;
}
