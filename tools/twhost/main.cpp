// twhost: loads a Linux VST 2.x plug-in and prints its information, renders audio through it,
// and saves, restores and checks its state. One plug-in per process.

#include "platform/kernel.h"
#include "platform/text.h"
#include "tools/twhost/analysis.h"
#include "tools/twhost/midi_input.h"
#include "tools/twhost/plugin.h"
#include "tools/twhost/render.h"
#include "tools/twhost/screenshot.h"
#include "tools/twhost/state.h"
#include "tools/twhost/wav_file.h"

#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace twhost;

// Parses the arguments into Options, then carries the requested actions out on one loaded plug-in
// in a fixed order, whatever their order on the command line: load state, program, parameters,
// information, editor picture, state check, render, save state. Rendered audio streams through
// RenderSink, which writes the WAV file and updates Measure records owned by run(); the report is
// made from them afterwards. Steps answer false with an error text, which run() turns into status
// 1, while usage errors end with 2 before the plug-in is loaded.
constexpr const char* kUsage = R"(usage: twhost [options] <plugin.so>

Loads a Linux VST 2.x plug-in through its exported entry (VSTPluginMain, then main) and
prints its information, renders audio through it, or saves and restores its state. A
plug-in path without a slash is a file in the current folder.

Information:
  --info                    print names, id, inputs, outputs, flags, the editor's
                            rectangle (with an X display only), parameters and programs
                            (the default when no other action is given); a plug-in that
                            names only its current program is switched through its
                            programs and back to the current one

Editor (needs an X display):
  --screenshot <out.png>    open the plug-in's editor in a window of its own on the X
                            display, send the clicks, give it editor idle calls for the
                            wait and write the window as a PNG picture
  --wait <ms>               editor idle time after the clicks (default 500)
  --click <x>,<y>           a left click at a point of the editor window (through the
                            XTEST extension); may be given several times
  --right-click <x>,<y>     the same with the right button; clicks are sent in order

Rendering:
  --render <out.wav>        render to a WAV file
  --notes <list>            notes to play: "time:key:velocity:duration[:channel],..."
                            in seconds, e.g. "0:60:100:1.0,0.5:64:100:1.0"
  --midi <file.mid>         play a Standard MIDI File
  --input <in.wav>          audio input for effects (its rate is the default rate)
  --rate <Hz>               sample rate (default 44100)
  --block <frames>          block size (default 512)
  --duration <seconds>      length of the render (default: the last event or the
                            input's end, plus the tail)
  --tail <seconds>          time after the last event or the input's end (default 1)
  --format float|pcm16      WAV samples: 32-bit float (default) or 16-bit integer
  --no-progress             no progress bar (one is drawn for renders of ten seconds or
                            more when stderr is a terminal)
  --measure <from>:<to>     print the level and the pitch of the first output between
                            two times in seconds; may be given several times. The pitch
                            is searched from 20 Hz up to 0.45 times the sample rate (and
                            down only as far as two periods fit into the stretch), in the
                            stretch's first second. Also prints the processing time
  --measure time            print the processing time without measuring a stretch: the
                            seconds spent inside the plug-in (its process calls and the
                            events handed to it), its real-time factor (seconds of audio
                            per second of processing) and the seconds of the whole render

Parameters and programs (applied before rendering, in this order):
  --program <n>             select program n
  --param <index>=<value>   set a parameter (0 to 1); may be given several times

State:
  --chunk-kind bank|program what --save-chunk, --load-chunk and --verify-chunk handle
                            (default bank)
  --load-chunk <file>       restore the state before anything else; fails when the
                            plug-in does not take it (its state stays as it was)
  --save-chunk <file>       save the state after rendering
                            (.fxp or .fxb: a program or bank file, in chunk form when the
                            plug-in keeps chunks and in parameter form otherwise; any
                            other name: the raw chunk)
  --verify-chunk            save the state, move every parameter, restore the state and
                            check that parameters and state come back; fails otherwise

Other:
  --trace                   print every call the plug-in makes to the host
  --help                    this text

Exit status: 0 on success, 1 when the plug-in or a file fails, 2 on a usage error.
)";

// Filled by parse() and only read by run(). Some defaults stand for "not given": a rate of 0 falls
// back to the input file's rate or 44100, a program of -1 selects nothing, and an empty path
// leaves its action out.
struct Options {
  std::string plugin;
  bool info = false;
  std::string render_path;
  // The raw text stays beside the parsed list because its being non-empty is what tells later
  // checks that --notes was given.
  std::string notes;
  MidiSequence note_list;  // the notes, parsed
  std::string midi_path;
  std::string input_path;
  double rate = 0;
  int32_t block = 512;
  double duration = -1;
  double tail = 1.0;
  WavFormat format = WavFormat::float32;
  bool progress = true;
  int program = -1;
  // Kept in command-line order, so when an index is given twice the later value is set last and
  // stands.
  std::vector<std::pair<int32_t, float>> params;
  std::vector<std::pair<double, double>> measures;
  bool measure_time = false;  // any --measure
  StateKind kind = StateKind::bank;
  std::string load_chunk;
  std::string save_chunk;
  bool verify_chunk = false;
  bool trace = false;
  ScreenshotSettings screenshot;
  // wait_ms has a default, so its value cannot tell whether --wait was on the command line; this
  // lets parse() refuse --wait without --screenshot.
  bool wait_given = false;
};

// Answers 2, the status for usage errors, so that parse() can return the call directly.
int usage_error(const std::string& text) {
  std::fprintf(stderr, "twhost: %s\n(twhost --help shows the options)\n", text.c_str());
  return 2;
}

// Accepts a string only when the number uses all of it: "1.5x" and the empty string fail, and so
// do infinities and NaN. The output is written even on failure, so callers must look at the answer
// first.
bool parse_number(const std::string& s, double& out) {
  size_t used = 0;
  out = text::parse_double(s, &used);
  return !s.empty() && used == s.size() && std::isfinite(out);
}

// "<x>,<y>": two whole numbers from 0 to 32767.
bool parse_point(const std::string& s, int32_t& x, int32_t& y) {
  // Splits at the first comma: "120,45" gives x 120 and y 45.
  const size_t comma = s.find(',');
  double a = 0, b = 0;
  if (comma == std::string::npos || !parse_number(s.substr(0, comma), a) ||
      !parse_number(s.substr(comma + 1), b))
    return false;
  // Tested as doubles before the casts, so the casts cannot overflow. Whole numbers in another
  // spelling, such as "12.0", pass; "12.5" does not.
  if (a != std::floor(a) || b != std::floor(b) || a < 0 || b < 0 || a > 32767 || b > 32767)
    return false;
  x = static_cast<int32_t>(a);
  y = static_cast<int32_t>(b);
  return true;
}

// Parses the command line; answers -1 to go on, or an exit status.
int parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument as the option's value, even when it starts with a dash, and moves
    // the loop past it. With no argument left it answers false and changes nothing.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    // False for a missing value and for a malformed one alike, so one message per option covers
    // both.
    auto number = [&](double& out) {
      std::string s;
      return value(s) && parse_number(s, out);
    };
    double x = 0;
    std::string s;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--info") {
      o.info = true;
    } else if (arg == "--measure") {
      double from = 0, to = 0;
      const bool given = value(s);
      // Set for both forms: a stretch also prints the processing time, while "time" alone goes on
      // to the next argument without adding a stretch.
      o.measure_time = true;
      if (given && s == "time") continue;
      // A missing value is treated like one without a colon, so both end in the same message.
      // "0.5:1.5" measures from 0.5 to 1.5 seconds; equal times are refused, as the stretch would
      // be empty.
      const size_t colon = given ? s.find(':') : std::string::npos;
      if (colon == std::string::npos || !parse_number(s.substr(0, colon), from) ||
          !parse_number(s.substr(colon + 1), to) || from < 0 || to <= from)
        return usage_error("--measure needs <from>:<to> in seconds, from before to, or time");
      o.measures.emplace_back(from, to);
    } else if (arg == "--render") {
      if (!value(o.render_path)) return usage_error("--render needs a file");
    } else if (arg == "--notes") {
      if (!value(o.notes)) return usage_error("--notes needs a list");
      std::string error;
      // A repeated --notes starts from an empty list again, so the last one replaces the earlier
      // ones.
      o.note_list = {};
      if (!parse_notes(o.notes, o.note_list, error)) return usage_error("--notes: " + error);
    } else if (arg == "--midi") {
      if (!value(o.midi_path)) return usage_error("--midi needs a file");
    } else if (arg == "--input") {
      if (!value(o.input_path)) return usage_error("--input needs a file");
    } else if (arg == "--rate") {
      if (!number(x) || x < 1000 || x > 768000)
        return usage_error("--rate needs a rate from 1000 to 768000 Hz");
      o.rate = x;
    } else if (arg == "--block") {
      // The number test must come first: x holds a usable value only when it succeeds. A fraction
      // such as 512.5 is refused rather than rounded.
      if (!number(x) || x != std::floor(x) || x < 1 || x > 65536)
        return usage_error("--block needs a size from 1 to 65536");
      o.block = static_cast<int32_t>(x);
    } else if (arg == "--duration") {
      if (!number(x) || x < 0 || x > 86400)
        return usage_error("--duration needs seconds (0 to 86400)");
      o.duration = x;
    } else if (arg == "--tail") {
      if (!number(x) || x < 0 || x > 3600) return usage_error("--tail needs seconds (0 to 3600)");
      o.tail = x;
    } else if (arg == "--format") {
      if (!value(s) || (s != "float" && s != "pcm16"))
        return usage_error("--format is float or pcm16");
      o.format = s == "float" ? WavFormat::float32 : WavFormat::pcm16;
    } else if (arg == "--no-progress") {
      o.progress = false;
    } else if (arg == "--program") {
      // Only the form is checked here, with an upper bound that keeps the cast in range. Whether
      // the program exists is known once the plug-in is loaded, so run() checks that.
      if (!number(x) || x != std::floor(x) || x < 0 || x > INT32_MAX)
        return usage_error("--program needs a number");
      o.program = static_cast<int>(x);
    } else if (arg == "--param") {
      double index = 0, v = 0;
      // "3=0.25" sets parameter 3 to 0.25. The index must be a whole number that fits 32 bits;
      // run() compares it with the plug-in's parameter count.
      const size_t eq = value(s) ? s.find('=') : std::string::npos;
      if (eq == std::string::npos || !parse_number(s.substr(0, eq), index) ||
          index != std::floor(index) || index < 0 || index > INT32_MAX ||
          !parse_number(s.substr(eq + 1), v) || v < 0 || v > 1)
        return usage_error("--param needs <index>=<value> with a value from 0 to 1");
      o.params.emplace_back(static_cast<int32_t>(index), static_cast<float>(v));
    } else if (arg == "--chunk-kind") {
      if (!value(s) || (s != "bank" && s != "program"))
        return usage_error("--chunk-kind is bank or program");
      o.kind = s == "bank" ? StateKind::bank : StateKind::program;
    } else if (arg == "--load-chunk") {
      if (!value(o.load_chunk)) return usage_error("--load-chunk needs a file");
    } else if (arg == "--save-chunk") {
      if (!value(o.save_chunk)) return usage_error("--save-chunk needs a file");
    } else if (arg == "--verify-chunk") {
      o.verify_chunk = true;
    } else if (arg == "--trace") {
      o.trace = true;
    } else if (arg == "--screenshot") {
      if (!value(o.screenshot.path)) return usage_error("--screenshot needs a file");
    } else if (arg == "--wait") {
      if (!number(x) || x != std::floor(x) || x < 0 || x > 600000)
        return usage_error("--wait needs milliseconds (0 to 600000)");
      o.screenshot.wait_ms = static_cast<int32_t>(x);
      o.wait_given = true;
    } else if (arg == "--click" || arg == "--right-click") {
      EditorClick c;
      // X numbers the left button 1 and the right button 3.
      c.button = arg == "--click" ? 1 : 3;
      if (!value(s) || !parse_point(s, c.x, c.y))
        return usage_error(arg + " needs <x>,<y> in pixels of the editor window");
      o.screenshot.clicks.push_back(c);
    } else if (arg.size() > 1 && arg[0] == '-') {
      // Reached by arguments of two or more characters that start with a dash; a lone "-" goes on
      // and is taken as the plug-in path.
      return usage_error("unknown option " + arg);
    } else if (o.plugin.empty()) {
      o.plugin = arg;
    } else {
      return usage_error("more than one plug-in given");
    }
  }
  // Checks that involve several options wait until the whole command line is read, because the
  // options may come in any order.
  if (o.plugin.empty()) return usage_error("no plug-in given");
  if (!o.notes.empty() && !o.midi_path.empty())
    return usage_error("give --notes or --midi, not both");
  if (o.render_path.empty() && (!o.notes.empty() || !o.midi_path.empty() || !o.input_path.empty()))
    return usage_error("--notes, --midi and --input need --render");
  if (o.render_path.empty() && o.measure_time) return usage_error("--measure needs --render");
  if (o.screenshot.path.empty() && (o.wait_given || !o.screenshot.clicks.empty()))
    return usage_error("--wait, --click and --right-click need --screenshot");
  // With no action asked for, the information is the action. --program, --param and --trace do not
  // count as actions, so "--param 0=0.5" alone sets the parameter and then prints the information.
  if (o.render_path.empty() && o.save_chunk.empty() && o.load_chunk.empty() && !o.verify_chunk &&
      o.screenshot.path.empty())
    o.info = true;
  // Negative, so that it cannot be mistaken for an exit status: main() goes on to run() only for
  // this answer.
  return -1;
}

// Replaces control characters with "?" so that a name from the plug-in cannot break the line
// layout of the report. The comparison is unsigned because bytes from 0x80 up may be negative as
// char; they must pass for UTF-8 names to survive.
std::string printable(const std::string& s) {
  std::string out;
  for (char c : s) out += static_cast<unsigned char>(c) < ' ' ? '?' : c;
  return out;
}

// Joins the names of the set bits with commas, in table order. Bits outside the table are left out
// here; the caller prints the whole value in hexadecimal beside the names.
std::string flag_names(int32_t flags) {
  static const std::pair<int32_t, const char*> kNames[] = {
      {vst::effFlagsHasEditor, "editor"},
      {vst::effFlagsCanReplacing, "replacing"},
      {vst::effFlagsProgramChunks, "chunks"},
      {vst::effFlagsIsSynth, "synth"},
      {vst::effFlagsNoSoundInStop, "no-sound-in-stop"},
      {vst::effFlagsCanDoubleReplacing, "double-replacing"},
      {vst::effFlagsHasClip, "clip"},
      {vst::effFlagsHasVu, "vu"},
      {vst::effFlagsCanMono, "mono"},
  };
  std::string out;
  for (const auto& [bit, name] : kNames)
    if (flags & bit) out += (out.empty() ? "" : ", ") + std::string(name);
  return out;
}

// The category number is the index into the table, so the order of the names must stay as it is.
// Negative numbers and numbers past the end give "?".
const char* category_name(intptr_t c) {
  static const char* const kNames[] = {"unknown",     "effect",      "synth",   "analysis",
                                       "mastering",   "spatializer", "room fx", "surround fx",
                                       "restoration", "offline",     "shell",   "generator"};
  return c >= 0 && c < static_cast<intptr_t>(std::size(kNames)) ? kNames[c] : "?";
}

// Prints what the effect structure and the dispatcher answer at this moment; since run() has
// already applied state, program and parameters, those changes show. Text from the plug-in goes
// through printable(). Naming the programs may switch them, so the function remembers the current
// one and selects it again at the end.
void print_info(Plugin& plugin) {
  vst::AEffect* e = plugin.effect();
  const vst::FourChars id = vst::fourcc_text(e->uniqueID);
  std::string id_chars;
  // Control bytes in the id become "?" so that four characters are shown in any case; the number
  // printed beside them stays exact.
  for (int i = 0; i < 4; ++i)
    id_chars += static_cast<unsigned char>(id.text[i]) >= ' ' ? id.text[i] : '?';
  const intptr_t category = plugin.dispatch(vst::effGetPlugCategory);

  std::printf("path: %s\n", plugin.path().c_str());
  std::printf("entry: %s\n", plugin.entryName());
  std::printf("effect name: %s\n", printable(plugin.text(vst::effGetEffectName)).c_str());
  std::printf("vendor: %s\n", printable(plugin.text(vst::effGetVendorString)).c_str());
  std::printf("product: %s\n", printable(plugin.text(vst::effGetProductString)).c_str());
  std::printf("vendor version: %ld\n",
              static_cast<long>(plugin.dispatch(vst::effGetVendorVersion)));
  std::printf("vst version: %ld\n", static_cast<long>(plugin.dispatch(vst::effGetVstVersion)));
  std::printf("plug-in version: %d\n", e->version);
  std::printf("unique id: '%s' (%d)\n", id_chars.c_str(), e->uniqueID);
  std::printf("category: %ld (%s)\n", static_cast<long>(category), category_name(category));
  std::printf("inputs: %d\n", e->numInputs);
  std::printf("outputs: %d\n", e->numOutputs);
  std::printf("synth: %s\n", e->flags & vst::effFlagsIsSynth ? "yes" : "no");
  std::printf("flags: 0x%x (%s)\n", static_cast<unsigned>(e->flags), flag_names(e->flags).c_str());
  std::printf("initial delay: %d\n", e->initialDelay);
  // Plug-ins may build their window toolkit when asked for the rectangle, and some end the
  // process when there is no display: without one it is not asked.
  const char* display = std::getenv("DISPLAY");
  vst::ERect editor{};
  // The flag comes first: a plug-in that declares no editor is never asked for a rectangle,
  // display or not.
  if (!plugin.hasFlag(vst::effFlagsHasEditor)) {
    std::printf("editor: none\n");
  } else if (!display || !*display) {
    std::printf("editor: yes (its rectangle is asked with an X display only)\n");
  } else if (editor_rect(plugin, editor)) {
    std::printf("editor: %d x %d (top %d, left %d, bottom %d, right %d)\n",
                editor.right - editor.left, editor.bottom - editor.top, editor.top, editor.left,
                editor.bottom, editor.right);
  } else {
    std::printf("editor: yes (no rectangle)\n");
  }
  for (const char* can : {"receiveVstEvents", "receiveVstMidiEvent", "sendVstEvents",
                          "sendVstMidiEvent", "receiveVstTimeInfo", "bypass"})
    std::printf("can do %s: %ld\n", can, static_cast<long>(plugin.canDo(can)));

  // Caps the parameter list and the program list alike, so that a huge count does not flood the
  // output; a closing line tells how many were left out.
  constexpr int32_t kListed = 1000;
  // The count is the plug-in's own; a negative one is treated as none.
  const int32_t params = std::max(e->numParams, 0);
  std::printf("parameters: %d\n", params);
  for (int32_t i = 0; i < std::min(params, kListed); ++i) {
    std::printf("  parameter %d: name \"%s\" display \"%s\" label \"%s\" value %.6f%s\n", i,
                printable(plugin.text(vst::effGetParamName, i)).c_str(),
                printable(plugin.text(vst::effGetParamDisplay, i)).c_str(),
                printable(plugin.text(vst::effGetParamLabel, i)).c_str(),
                static_cast<double>(plugin.parameter(i)),
                plugin.dispatch(vst::effCanBeAutomated, i) == 1 ? "" : " (not automatable)");
  }
  // With 1200 parameters the list ends with "... 200 more".
  if (params > kListed) std::printf("  ... %d more\n", params - kListed);

  const int32_t programs = std::max(e->numPrograms, 0);
  // Must be read before the loop, which may select other programs to learn their names.
  const intptr_t current = plugin.dispatch(vst::effGetProgram);
  std::printf("programs: %d (current %ld)\n", programs, static_cast<long>(current));
  bool selected_another = false;
  for (int32_t i = 0; i < std::min(programs, kListed); ++i) {
    char buffer[1024] = {};
    std::string name;
    // An answer of 1 means the plug-in filled the buffer without changing programs. The last byte
    // is then set to zero, so reading the name as a C string ends inside the buffer even if the
    // plug-in filled all of it.
    if (plugin.dispatch(vst::effGetProgramNameIndexed, i, -1, buffer) == 1) {
      buffer[sizeof buffer - 1] = 0;
      name = buffer;
    } else {
      // Older plug-ins name only the current program.
      plugin.dispatch(vst::effSetProgram, 0, i);
      // Set only on this path, so a plug-in that names its programs by index gets no program
      // change at all.
      selected_another = true;
      name = plugin.text(vst::effGetProgramName);
    }
    std::printf("  program %d: \"%s\"\n", i, printable(name).c_str());
  }
  if (programs > kListed) std::printf("  ... %d more\n", programs - kListed);
  if (selected_another) plugin.dispatch(vst::effSetProgram, 0, current);
}

// Converts an amplitude to decibels relative to full scale: 1.0 gives 0 dB and 0.5 about -6.0 dB.
// Silence gives minus infinity without taking the logarithm of zero.
double dbfs(double level) { return level > 0 ? 20 * std::log10(level) : -INFINITY; }

// One --measure stretch of the first output, taken as the render streams past: level over the
// whole stretch, and the samples of its first second for the pitch.
struct Measure {
  // The times in seconds as given; they become frames in RenderSink::begin(), where the rate and
  // the length of the render are passed in.
  double from = 0, to = 0;
  int64_t start = 0, length = 0;  // frames
  double sum_squares = 0;
  // Frames that really went past, used as the divisor for the rms. It stays 0 for a stretch beyond
  // the end of the render.
  int64_t counted = 0;
  float peak = 0;
  // Capped at head_length, at most one second, because fundamental() analyses no more than that; a
  // long stretch therefore costs no more memory than a short one.
  std::vector<float> head;
  size_t head_length = 0;
};

// The rendered audio streams into the WAV file and past the measurements; nothing else keeps it.
class RenderSink : public RenderOutput {
 public:
  // Keeps a reference to the caller's measurements and puts the results there, so the vector must
  // outlive the sink and must not be resized while rendering.
  RenderSink(const std::string& path, WavFormat format, std::vector<Measure>& measures)
      : m_path(path), m_format(format), m_measures(measures) {}

  // Must run before the first write(): it turns the times into frame ranges and opens the WAV
  // file, whose failure is the answer.
  bool begin(int32_t channels, double rate, int64_t frames, std::string& error) override {
    for (Measure& m : m_measures) {
      // "0.5:1.5" at 44100 Hz starts at frame 22050 and is 44100 frames long; fractions of a frame
      // are dropped.
      m.start = static_cast<int64_t>(m.from * rate);
      // Cut to the end of the render. A stretch that starts after the end gets a negative length:
      // from 5 s in a render of 2 s at 44100 Hz it is at most 88200 - 220500 = -132300.
      m.length = std::min(static_cast<int64_t>((m.to - m.from) * rate), frames - m.start);
      // The clamp to 0 keeps such a negative length from turning into a huge size in the cast.
      m.head_length = static_cast<size_t>(
          std::clamp<int64_t>(m.length, 0, static_cast<int64_t>(std::ceil(rate))));
      m.head.reserve(m.head_length);
    }
    return m_writer.open(m_path, channels, rate, m_format, static_cast<uint64_t>(frames), error);
  }

  // Blocks must arrive in order and without gaps, since m_position is the only record of where a
  // block lies in the render.
  bool write(const float* const* channels, int32_t frames, std::string& error) override {
    const float* first = channels[0];
    for (Measure& m : m_measures) {
      // The overlap of stretch and block in frames of the whole render. For a stretch from frame
      // 22050 and a block of 512 frames at 22016 it runs from 22050 to 22528, that is indices 34
      // to 511 of the block. Without an overlap, or with a negative length, from is not below to
      // and the loop does nothing.
      const int64_t from = std::max(m.start, m_position);
      const int64_t to = std::min(m.start + m.length, m_position + frames);
      for (int64_t i = from; i < to; ++i) {
        const float x = first[i - m_position];
        m.sum_squares += double(x) * x;
        ++m.counted;
        m.peak = std::max(m.peak, std::fabs(x));
        if (m.head.size() < m.head_length) m.head.push_back(x);
      }
    }
    // Advanced only after all measurements have used the block's old position.
    m_position += frames;
    return m_writer.write(channels, static_cast<size_t>(frames), error);
  }

  // Not part of the overrides: run() calls it itself once render() has succeeded, and a failure
  // here counts as a failed render.
  bool finish(std::string& error) { return m_writer.finish(error); }

 private:
  std::string m_path;
  WavFormat m_format;
  std::vector<Measure>& m_measures;
  WavWriter m_writer;
  int64_t m_position = 0;
};

// Idle calls a little past the plug-in's idle period, so that it services its queues.
void settle_plugin(Plugin& plugin) {
  // Three pauses of 30 ms spread four idle calls over at least 90 ms. The last call follows the
  // last pause, so that work which became due during it is still served.
  for (int i = 0; i < 3; ++i) {
    plugin.dispatch(vst::effIdle);
    kernel::sleep_ms(30);
  }
  plugin.dispatch(vst::effIdle);
}

// Each step depends on what the earlier ones left in the plug-in, so their order matters. Apart
// from the state check, a step that fails ends the run at once with status 1, and the later steps
// do not happen.
int run(const Options& o) {
  std::string error;
  auto fail = [&](const std::string& text) {
    std::fprintf(stderr, "twhost: %s\n", text.c_str());
    return 1;
  };

  Audio input;
  // The files are read before the plug-in is loaded, because the input's rate may become the rate
  // the plug-in is loaded with; an unreadable file also ends the run without starting the plug-in.
  if (!o.input_path.empty() && !read_wav(o.input_path, input, error)) return fail(error);
  // Starts as the parsed --notes and is filled from the MIDI file instead if there is one; parse()
  // has made sure that not both are given.
  MidiSequence midi = o.note_list;
  if (!o.midi_path.empty() && !read_smf(o.midi_path, midi, error)) return fail(error);
  // An explicit --rate wins, then the rate of the input file, then 44100 Hz.
  const double rate = o.rate > 0 ? o.rate : !o.input_path.empty() ? input.sample_rate : 44100.0;
  // Keeps the file's tempo between 1 and 1000 beats per minute before it is handed to the plug-in
  // as the host's tempo.
  if (!o.midi_path.empty()) midi.tempo = std::clamp(midi.tempo, 1.0, 1000.0);

  Plugin plugin;
  // Before load(), so that calls the plug-in makes to the host while it is being loaded are traced
  // too.
  plugin.set_trace(o.trace);
  if (!plugin.load(o.plugin, rate, o.block, error)) return fail(error);
  plugin.time_info().tempo = o.midi_path.empty() ? 120.0 : midi.tempo;
  vst::AEffect* e = plugin.effect();

  // First of the changes, since restoring a state replaces the plug-in's settings; a program or
  // parameter from the command line is then applied on top of it.
  if (!o.load_chunk.empty()) {
    if (!load_state(plugin, o.load_chunk, o.kind, error)) return fail(error);
    std::printf("loaded state from %s\n", o.load_chunk.c_str());
  }
  if (o.program >= 0) {
    // Programs count from 0, so with 8 programs the last valid number is 7.
    if (o.program >= e->numPrograms)
      return fail(text::format("program %d does not exist (the plug-in has %d)", o.program,
                               e->numPrograms));
    plugin.dispatch(vst::effSetProgram, 0, o.program);
  }
  // After the program change, because selecting a program brings its own parameter values and
  // would replace those set here.
  for (const auto& [index, value] : o.params) {
    if (index >= e->numParams)
      return fail(
          text::format("parameter %d does not exist (the plug-in has %d)", index, e->numParams));
    plugin.setParameter(index, value);
  }
  if (o.info) print_info(plugin);

  if (!o.screenshot.path.empty()) {
    if (!editor_screenshot(plugin, o.screenshot, error)) return fail(error);
    std::printf("editor picture written to %s\n", o.screenshot.path.c_str());
  }

  bool ok = true;
  if (o.verify_chunk) {
    RoundTrip trip;
    if (!verify_round_trip(plugin, o.kind, trip, error)) return fail("state round trip: " + error);
    // All parameters must come back, not just the ones that were moved: 63 restored out of 64
    // prints FAILED, and the misses are listed below with both values.
    const bool restored = trip.restored == trip.parameters;
    std::printf(
        "state round trip (%s, %s): %zu bytes, %s, %d of %d parameters moved, %d restored: %s\n",
        o.kind == StateKind::bank ? "bank" : "program", trip.chunks ? "chunk" : "parameters",
        trip.bytes, trip.identical ? "saved again identical" : "saved again different",
        trip.changed, trip.parameters, trip.restored, restored ? "ok" : "FAILED");
    for (const RoundTrip::Miss& m : trip.misses)
      std::printf("  parameter %d: saved %.6f, restored %.6f\n", m.index,
                  static_cast<double>(m.saved), static_cast<double>(m.restored));
    // A failed check does not stop the run: rendering and saving still follow, and the status
    // becomes 1 only at the end.
    ok = restored;
  }

  if (!o.render_path.empty()) {
    RenderSettings settings;
    settings.duration = o.duration;
    settings.tail = o.tail;
    // A null pointer tells the render that there are no events or no audio input. Both pointers
    // lead to locals of this function, which live until the render is over.
    settings.midi = o.notes.empty() && o.midi_path.empty() ? nullptr : &midi;
    settings.input = o.input_path.empty() ? nullptr : &input;
    // The bar is drawn on stderr, so it is left out when stderr goes to a file or a pipe.
    settings.progress = o.progress && ::isatty(STDERR_FILENO);
    // Complete before the sink takes its reference; one entry for each stretch, in command-line
    // order, which is also the order of the report.
    std::vector<Measure> measures;
    for (const auto& [from, to] : o.measures) {
      Measure m;
      m.from = from;
      m.to = to;
      measures.push_back(std::move(m));
    }
    RenderSink sink(o.render_path, o.format, measures);
    RenderReport report;
    // finish() runs only after a complete render, and either failure leaves its text in error for
    // the message below.
    const bool rendered = render(plugin, settings, sink, report, error) && sink.finish(error);
    // The plug-in's idle time: what its audio side had to tell (a file it could not open)
    // reaches its messages, which it writes to stderr.
    settle_plugin(plugin);
    // Comes after the idle calls on purpose: when the render fails, the plug-in's own messages may
    // explain why.
    if (!rendered) return fail(error);
    const int32_t channels = e->numOutputs;
    std::printf(
        "rendered %.3f s (%lld frames, %zu blocks of %d at %g Hz, %zu events) to %s: %d %s, "
        "peak %.1f dBFS\n",
        static_cast<double>(report.frames) / rate, static_cast<long long>(report.frames),
        report.blocks, o.block, rate, report.events_sent, o.render_path.c_str(), channels,
        channels == 1 ? "channel" : "channels", dbfs(report.peak));
    if (report.non_finite) std::printf("warning: %zu samples are not finite\n", report.non_finite);
    // Float files keep samples above full scale, so the warning concerns the 16-bit format alone.
    if (report.over_full_scale && o.format == WavFormat::pcm16)
      std::printf(
          "warning: %zu samples above full scale were clipped in the 16-bit file (peak %+.1f "
          "dBFS); lower the level, or write --format float to keep them\n",
          report.over_full_scale, dbfs(report.peak));
    for (const Measure& m : measures) {
      // The root of the mean square over the frames counted. With none counted the level is 0,
      // printed as minus infinity, and no division by zero happens.
      const double level = m.counted ? std::sqrt(m.sum_squares / double(m.counted)) : 0.0;
      // The head already begins where the stretch does, hence the start of 0. Two periods must
      // fit, so at 44100 Hz a tone of 20 Hz needs about 4410 samples, a tenth of a second. A head
      // too short for the search gives 0 and prints "none".
      const double pitch = fundamental(m.head, 0, m.head.size(), rate);
      std::printf("measured %.3f-%.3f s: rms %.1f dBFS, peak %.1f dBFS, pitch ", m.from, m.to,
                  dbfs(level), dbfs(m.peak));
      if (pitch > 0) {
        std::printf("%.2f Hz (%s)\n", pitch, note_name(pitch).c_str());
      } else {
        std::printf("none\n");
      }
    }
    if (o.measure_time) {
      // Ten seconds of audio that took 0.5 s inside the plug-in give a real-time factor of 20.0;
      // if no processing time was measured, the factor is printed as 0.
      const double audio = static_cast<double>(report.frames) / rate;
      std::printf(
          "processing: %.3f s in the plug-in for %.3f s of audio, real-time factor %.1f; "
          "the render took %.3f s\n",
          report.process_seconds, audio,
          report.process_seconds > 0 ? audio / report.process_seconds : 0.0, report.render_seconds);
    }
    if (plugin.events_received())
      std::printf("the plug-in sent %d MIDI events\n", plugin.events_received());
  }

  // Saves the state that all earlier steps have left in the plug-in, including any changes made
  // while rendering.
  if (!o.save_chunk.empty()) {
    if (!save_state(plugin, o.save_chunk, o.kind, error)) return fail(error);
    std::printf("saved state to %s\n", o.save_chunk.c_str());
  }
  // The report leaves the output buffer before the plug-in is unloaded, so it is not lost should
  // the plug-in end the process at that point.
  std::fflush(stdout);
  plugin.unload();
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const int status = parse(argc, argv, options);
  // 0 after --help and 2 after a usage error; in both cases no plug-in has been loaded.
  if (status >= 0) return status;
  try {
    // Expected failures come back as a status from run(); the handler below gives exceptions the
    // same form, a line on stderr and status 1.
    return run(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "twhost: %s\n", e.what());
    return 1;
  }
}
