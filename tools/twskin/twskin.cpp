// twskin: draws the default skin (every image with its side-car file, and the style file
// "global.txt") and writes it into a folder, or stamps it into a plug-in library as the skin
// the plug-in writes into its data folder's "skins/default/" at start.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "gui/skin_bundle.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "tools/twskin/skin_art.h"

namespace {

constexpr const char* kUsage = R"(usage: twskin -o <folder>
       twskin --stamp <library>

Draws the default skin: the knobs, sliders, buttons, LED, bar graph, lines, background,
rotary switch, arrows and joystick knob as PNG images with their side-car .txt files, and the
style file global.txt with every text category the panel uses.

Options:
  -o, --output <folder>   write the skin's files into the folder (made when missing)
  --stamp <library>       carry the skin in the library (resource SKIN 1), in place
  --help                  this text

Exit status: 0 on success, 1 when a file cannot be written, 2 on a usage error.
)";

int usage_error(const std::string& text) {
  std::fprintf(stderr, "twskin: %s\n(twskin --help shows the options)\n", text.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string output, library;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "-o" || arg == "--output") {
      // The bound is checked before ++i steps onto the value, so argv is not read past its end.
      // The value is taken as it stands, even when it looks like an option: "-o --stamp" names a
      // folder "--stamp".
      if (i + 1 >= argc) return usage_error(arg + " needs a folder");
      output = argv[++i];
    } else if (arg == "--stamp") {
      if (i + 1 >= argc) return usage_error("--stamp needs a library");
      library = argv[++i];
    } else {
      return usage_error("unknown argument " + arg);
    }
  }
  // Equal flags mean that both targets were given or neither was. With "-o out --stamp lib" the
  // test is false == false, with no arguments true == true, and both end with status 2. An empty
  // value counts as not given.
  if (output.empty() == library.empty()) return usage_error("give either -o or --stamp");
  try {
    const std::vector<SkinFile> files = skinart::draw_default_skin();
    if (!output.empty()) {
      // File names are appended directly to the folder, so "out" has to become "out/" for
      // "out/global.txt" to land inside it.
      if (output.back() != '/') output += '/';
      files::create_folders(output);
      // A write that throws ends in the handler below with status 1; the files written before it
      // stay in the folder.
      for (const SkinFile& f : files) files::write_file_atomic(output + f.name, f.bytes);
      std::printf("wrote the default skin (%zu files) to %s\n", files.size(), output.c_str());
      return 0;
    }
    std::vector<uint8_t> block;
    std::string error;
    // Packing comes first and the || stops there on failure, so the library is not touched unless
    // the block is complete. Whichever step fails leaves its reason in error. The library path is
    // passed twice, as source and as target, which makes the stamping in place.
    if (!pack_skin_files(files, block, &error) ||
        !resources::stamp_resource(library, library, kSkinResourceType, kDefaultSkinResourceId,
                                   block, &error)) {
      std::fprintf(stderr, "twskin: %s\n", error.c_str());
      return 1;
    }
    std::printf("stamped the default skin (%zu files, %zu bytes) into %s\n", files.size(),
                block.size(), library.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "twskin: %s\n", e.what());
    return 1;
  }
}
