// twdemo: writes the plug-in's default demo project (a polyphonic synthesizer) to a file, for
// twpack to pack into the plug-in library.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "platform/files.h"
#include "platform/text.h"
#include "tools/twdemo/demo_project.h"

namespace {

// Turns the command line into a DemoOptions, has demo_project_bytes build the project in memory
// and then writes those bytes to the output file. Arguments are handled from left to right: the
// first bad one ends the run with status 2, and --help ends it at once with 0 whatever follows.
// Settings without an option keep the defaults of DemoOptions, and an option given twice keeps its
// last value. Failures while building or writing arrive as exceptions and become status 1.
constexpr const char* kUsage = R"(usage: twdemo -o <project file> [options]

Writes the default demo project: a polyphonic synthesizer (MIDI -> "Midi to CV" -> saw
"Oscillator" -> low-pass filter -> "VCA" with an "ADSR" -> "Voice Combiner" -> two outputs).
Its host parameters are "Cutoff", "Resonance", "Attack", "Release" and "Volume", with values
of their own in each program. Pack it into the plug-in with twpack.

Options:
  -o, --output <file>   the project file to write
  --filter sv|moog      the low-pass filter: "SV Filter" (default) or "Moog Filter"
  --polyphony <n>       voices (1 to 128, default 8)
  --no-programs         no programs of its own (the host then sees one program)
  --mix <volts>         scales the voices' sum by a "Level Adj" at this level (0 to 10 V;
                        10 V leaves it unchanged, 2.5 V makes it a quarter)
  --name <text>         the name hosts show (default "Tonweaver Demo"; 1 to 31 characters)
  --id <four chars>     the unique id hosts tell plug-ins apart by (default TWdm; four
                        printable ASCII characters); give each plug-in you pack its own
  --help                this text

Exit status: 0 on success, 1 when the file cannot be written, 2 on a usage error.
)";

// Answers the exit status itself, so a check in main can report and leave in one return statement.
int usage_error(const std::string& text) {
  std::fprintf(stderr, "twdemo: %s\n(twdemo --help shows the options)\n", text.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string output;
  demo::DemoOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "-o" || arg == "--output") {
      // The value is the next argument, whatever it looks like; the ++i below steps over it so
      // that the loop does not read it as an option.
      if (i + 1 >= argc) return usage_error(arg + " needs a file");
      output = argv[++i];
    } else if (arg == "--filter") {
      if (i + 1 >= argc) return usage_error("--filter needs sv or moog");
      const std::string f = argv[++i];
      if (f == "sv") {
        options.filter = u"SV Filter";
      } else if (f == "moog") {
        options.filter = u"Moog Filter";
      } else {
        return usage_error("--filter takes sv or moog");
      }
    } else if (arg == "--polyphony") {
      if (i + 1 >= argc) return usage_error("--polyphony needs a number");
      // Text without a leading number gives 0 here, which the range check then turns away.
      const int n = std::atoi(argv[++i]);
      if (n < 1 || n > 128) return usage_error("--polyphony takes 1 to 128");
      options.polyphony = n;
    } else if (arg == "--mix") {
      if (i + 1 >= argc) return usage_error("--mix needs a level in volts");
      const std::string text = argv[++i];
      char* end = nullptr;
      // The end pointer shows how far the number reached: "2.5V" stops at the V and is refused.
      // Empty text needs its own test, because there the end already points at the terminator. The
      // negated range test also refuses NaN, for which every comparison is false.
      const double v = std::strtod(text.c_str(), &end);
      if (text.empty() || *end != '\0' || !(v >= 0.0 && v <= 10.0))
        return usage_error("--mix takes a level from 0 to 10 volts");
      // Stored as a fresh rendering of the number: "2.50" becomes "2.5". A level of 0 becomes "0",
      // which is not empty and so still adds the "Level Adj".
      options.mixLevel = text::wformat("%g", v);
    } else if (arg == "--no-programs") {
      options.programs = false;
    } else if (arg == "--name") {
      if (i + 1 >= argc) return usage_error("--name needs a text");
      const std::string name = argv[++i];
      options.name = text::from_utf8(name);
      // Measured after the conversion, so the limit does not count UTF-8 bytes.
      if (options.name.empty() || options.name.size() > 31)
        return usage_error("--name takes 1 to 31 characters");
    } else if (arg == "--id") {
      if (i + 1 >= argc) return usage_error("--id needs four characters");
      const std::string id = argv[++i];
      // Here bytes count: exactly four, each from the space to the tilde. Bytes of 0x80 and above
      // fail one of the two comparisons whether char is signed or not.
      if (id.size() != 4 ||
          !std::all_of(id.begin(), id.end(), [](char c) { return c >= ' ' && c < 0x7f; }))
        return usage_error("--id takes four printable ASCII characters");
      options.uniqueId = text::from_utf8(id);
    } else {
      return usage_error("unknown argument " + arg);
    }
  }
  if (output.empty()) return usage_error("no output file given (-o)");
  try {
    // The whole project exists before the output path is touched, so an exception while building
    // leaves an existing file as it was.
    const std::vector<uint8_t> bytes = demo::demo_project_bytes(options);
    files::write_file_atomic(output, bytes);
    std::printf("wrote the demo project (%zu bytes) to %s\n", bytes.size(), output.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "twdemo: %s\n", e.what());
    return 1;
  }
}
