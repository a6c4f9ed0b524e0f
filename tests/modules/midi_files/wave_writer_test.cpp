// "Audio Out" and "Wave Recorder": the file they leave (header, samples, mono or stereo, 16-bit or
// float), read back by sox and python3; the take written behind by the file worker; takes and their
// names; the stop's report.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "modules/midi_files/ug_wave_out.h"
#include "modules/midi_files/ug_wave_recorder.h"
#include "modules/midi_files/wave_writer.h"
#include "tests/support/module_test_bench.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wave_files.h"

namespace {

namespace fs = std::filesystem;
using tw_test::Bytes;
using tw_test::le16_at;
using tw_test::le32_at;
using tw_test::ModuleTestBench;

// Pin numbers are positions, so the order here must match the module's. The recorder shares the
// first three with "Audio Out" but not the rest: its format is pin 3, which is the mode here, so
// its other pins are set through RecorderPin.
enum OutPin {
  PN_LEFT,
  PN_RIGHT,
  PN_FILE_NAME,
  PN_MODE,
  PN_SAMPLE_TIME,
  PN_PLAY,
  PN_REPORT,
  PN_FORMAT
};
enum RecorderPin { PR_FORMAT = 3, PR_TIME_LIMIT = 4, PR_REPORT = 6 };

// The peak of 0.7 stays clear of the 16-bit limit, so the left channel checks plain conversion.
float left_at(uint32_t t) { return 0.7f * std::sin(0.01f * static_cast<float>(t)); }
// A ramp that repeats after 200 samples, from -1 to 0.99. Its lowest value reaches the limit of
// the 16-bit conversion, and its shape differs from the sine, so swapped channels would be
// noticed.
float right_at(uint32_t t) { return (t % 200) / 100.0f - 1.0f; }

// A recorder on the bench writing "take.wav" in the bench's data folder.
struct Recorder {
  explicit Recorder(bool stereo, bool isFloat = false, CStringView name = u"take")
      : bench(44100, 64) {
    m = bench.add(new ug_wave_recorder);
    bench.setText(0, m, PN_FILE_NAME, name);
    bench.setEnum(0, m, PR_FORMAT, isFloat ? 1 : 0);
    bench.setStream(0, m, PN_LEFT, left_at);
    // Without a stream the right input stays unconnected, which is what makes the module write a
    // mono file.
    if (stereo) bench.setStream(0, m, PN_RIGHT, right_at);
  }
  // The path stays "take.wav" whatever name the constructor was given. Tests with another name
  // build their own path.
  std::string path() { return bench.host().dataFile("take.wav"); }
  // Stops audio the way the application does.
  void stop() { bench.stop(); }
  std::vector<CString> messages() {
    std::vector<CString> out;
    for (const CString& t : bench.host().messages) {
      const size_t at = t.find(u" : ");
      out.push_back(at == CString::npos ? t : t.substr(at + 3));
    }
    return out;
  }
  ModuleTestBench bench;
  ug_wave_recorder* m = nullptr;
};

// Temporary takes left in a folder.
int temporary_files(const std::string& folder) {
  int n = 0;
  // Looks at the folder itself and not into its subfolders.
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().find(".tmp-") != std::string::npos) ++n;
  return n;
}

TEST(WaveRecorder, TwoSecondsOfStereo16BitHaveTheirHeaderAndSamples) {
  Recorder r(true);
  r.bench.start();
  r.bench.run(88200);
  EXPECT_FALSE(fs::exists(r.path()));  // the take has a temporary name until the stop
  r.stop();
  const Bytes f = tw_test::read_bytes(r.path());
  // 88200 frames of 4 bytes are 352800, after a header of 44. The check is fatal because the lines
  // below index into the bytes.
  ASSERT_EQ(f.size(), 44u + 352800u);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "RIFF");
  // The RIFF size leaves out the first 8 bytes of the file: 352800 + 44 - 8 = 352836.
  EXPECT_EQ(le32_at(f, 4), 352836u);
  EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(le32_at(f, 16), 16u);
  EXPECT_EQ(le16_at(f, 20), 1u);      // integer PCM
  EXPECT_EQ(le16_at(f, 22), 2u);      // channels
  EXPECT_EQ(le32_at(f, 24), 44100u);  // rate
  EXPECT_EQ(le32_at(f, 28), 176400u);
  EXPECT_EQ(le16_at(f, 32), 4u);
  EXPECT_EQ(le16_at(f, 34), 16u);
  EXPECT_EQ(std::string(f.begin() + 36, f.begin() + 40), "data");
  EXPECT_EQ(le32_at(f, 40), 352800u);
  for (uint32_t t = 0; t < 88200; ++t) {
    // A frame is 4 bytes, the left sample first: frame 1 has its left value at byte 48 and its
    // right one at byte 50.
    ASSERT_EQ(static_cast<int16_t>(le16_at(f, 44 + 4 * t)), ug_wave_out::to_pcm16(left_at(t))) << t;
    ASSERT_EQ(static_cast<int16_t>(le16_at(f, 46 + 4 * t)), ug_wave_out::to_pcm16(right_at(t)))
        << t;
  }
  EXPECT_EQ(temporary_files(r.bench.host().dataFolder()), 0);
  EXPECT_TRUE(r.messages().empty());
}

TEST(WaveRecorder, SixteenBitConversion) {
  // The scale is 32768 and the input is limited to 0.999 on both sides: 0.999 * 32768 = 32735.2,
  // hence 32735 for 1 and for 5. 0.5 gives 16384 exactly. NaN has to come out as the upper limit,
  // since converting it directly to an integer is undefined.
  const std::pair<float, int16_t> cases[] = {
      {1.0f, 32735},   {-1.0f, -32735}, {0.999f, 32735},   {5.0f, 32735}, {0.5f, 16384},
      {-0.5f, -16384}, {0.0f, 0},       {1.0f / 32768, 1}, {NAN, 32735},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ug_wave_out::to_pcm16(in), out) << in;

  Recorder r(true);
  // These static values replace the streams the constructor queued for the same time, so the whole
  // take sits at the limits.
  r.bench.setStatic(0, r.m, PN_LEFT, 1.0f);
  r.bench.setStatic(0, r.m, PN_RIGHT, -1.0f);
  r.bench.start();
  r.bench.run(1000);
  r.stop();
  const Bytes f = tw_test::read_bytes(r.path());
  ASSERT_EQ(f.size(), 44u + 4000u);
  for (size_t t = 0; t < 1000; ++t) {
    ASSERT_EQ(static_cast<int16_t>(le16_at(f, 44 + 4 * t)), 32735);
    ASSERT_EQ(static_cast<int16_t>(le16_at(f, 46 + 4 * t)), -32735);
  }
}

TEST(WaveRecorder, MonoFloatKeepsValuesBeyondFullScale) {
  Recorder r(false, true);
  // Both values are exact in a float and lie outside -1 to 1, so the file must hold them bit for
  // bit, without the limit of the 16-bit format.
  r.bench.setStream(0, r.m, PN_LEFT, [](uint32_t t) { return t % 2 ? 1.5f : -2.25f; });
  r.bench.start();
  r.bench.run(3000);
  r.stop();
  const Bytes f = tw_test::read_bytes(r.path());
  ASSERT_EQ(f.size(), 44u + 12000u);
  EXPECT_EQ(le16_at(f, 20), 3u);
  EXPECT_EQ(le16_at(f, 22), 1u);
  EXPECT_EQ(le32_at(f, 28), 176400u);
  EXPECT_EQ(le16_at(f, 32), 4u);
  EXPECT_EQ(le16_at(f, 34), 32u);
  for (size_t t = 0; t < 3000; ++t) {
    float v;
    // The bytes are copied into a float because reading them through a float pointer would break
    // the aliasing rules.
    std::memcpy(&v, &f[44 + 4 * t], 4);
    ASSERT_EQ(v, t % 2 ? 1.5f : -2.25f) << t;
  }
}

TEST(WaveRecorder, RightUnconnectedGivesAMonoFile) {
  for (bool stereo : {false, true}) {
    Recorder r(stereo);
    r.bench.start();
    r.bench.run(500);
    r.stop();
    const Bytes f = tw_test::read_bytes(r.path());
    EXPECT_EQ(le16_at(f, 22), stereo ? 2u : 1u);
    EXPECT_EQ(f.size(), 44u + 500u * (stereo ? 4 : 2));
  }
}

TEST(WaveRecorder, TheTakeOnDiskGrowsByWhatTheBlocksBeforeGaveIt) {
  struct Case {
    bool stereo, isFloat;
    uint64_t frameBytes;
  };
  // Frame size is channels times sample size, from 2 bytes for 16-bit mono to 8 for float stereo.
  for (const Case& c :
       {Case{false, false, 2}, Case{true, false, 4}, Case{false, true, 4}, Case{true, true, 8}}) {
    Recorder r(c.stereo, c.isFloat);
    // The bench waits for the file worker after each block: the take holds what came so far.
    r.bench.run(1000);
    EXPECT_EQ(r.m->framesWritten(), 1000u);
    const std::string folder = r.bench.host().dataFolder();
    uint64_t size = 0;
    // The take still has its temporary name, so its size is read from whatever the folder holds.
    // This works as long as the take is the one entry there.
    for (const auto& e : fs::directory_iterator(folder)) size = fs::file_size(e.path());
    // 1000 frames do not fill a buffer of 1024, so this also shows that a partly filled one
    // reaches the disk before the stop.
    EXPECT_EQ(size, 44u + 1000u * c.frameBytes);
    r.bench.run(536);
    EXPECT_EQ(r.m->framesWritten(), 1536u);
    r.stop();
    EXPECT_EQ(fs::file_size(r.path()), 44u + 1536u * c.frameBytes);
  }
}

// The file as another reader decodes it: sox to raw values of the file's own kind.
TEST(WaveRecorder, SoxAndPythonReadOurFilesBackSampleExact) {
  for (bool isFloat : {false, true}) {
    SCOPED_TRACE(isFloat ? "float" : "16-bit");
    Recorder r(true, isFloat);
    r.bench.start();
    r.bench.run(10000);
    r.stop();
    const Bytes file = tw_test::read_bytes(r.path());
    const Bytes ours(file.begin() + 44, file.end());
    // Without sox the test ends here as skipped, and the float round of the loop does not run
    // either.
    if (!tw_test::have_program("sox")) GTEST_SKIP() << "sox is not installed (scripts/deps.sh)";
    bool ok = false;
    const std::string encoding = isFloat ? "-e float -b 32" : "-e signed -b 16";
    const Bytes sox = tw_test::run_command("sox " + r.path() + " -t raw " + encoding + " -", ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(sox.size(), ours.size());
    if (isFloat) {
      // sox carries samples as 32-bit integers inside: floats come back within its resolution.
      for (size_t i = 0; i < ours.size(); i += 4) {
        float a, b;
        std::memcpy(&a, &ours[i], 4);
        std::memcpy(&b, &sox[i], 4);
        ASSERT_NEAR(a, b, 1e-6) << i / 4;
      }
    } else {
      EXPECT_EQ(sox, ours);
    }
    const Bytes info = tw_test::run_command("soxi " + r.path(), ok);
    ASSERT_TRUE(ok);
    // soxi counts samples per channel, so the 10000 stereo frames appear as 10000 and not 20000.
    EXPECT_NE(std::string(info.begin(), info.end()).find("10000 samples"), std::string::npos);
    if (isFloat) continue;  // python's wave module reads integer PCM only
    if (!tw_test::have_program("python3")) GTEST_SKIP() << "python3 is not installed";
    // The script stands in double quotes for the shell, so it must not contain any itself. A
    // failed assert ends python with an error, which shows up as ok == false, and the frames it
    // writes are compared with our data bytes.
    const Bytes py = tw_test::run_command(
        "python3 -c \"import sys, wave\nw = wave.open(sys.argv[1])\n"
        "assert (w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()) == "
        "(2, 2, 44100, 10000)\nsys.stdout.buffer.write(w.readframes(10000))\" " +
            r.path(),
        ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(py, ours);
  }
}

TEST(WaveRecorder, NamesThatCannotBeCreated) {
  struct Case {
    const char* what;
    CString name;
    std::string path;  // the path the message names; "@" stands for the data folder
  };
  // The expected paths also show how a name is resolved: the drive letter is dropped, backslashes
  // become slashes, and ".wav" is added where it is missing. "/take.wav" assumes that two steps up
  // from the data folder reach the root.
  const Case cases[] = {
      {"an absolute name elsewhere", u"/etc/tw_take", "/etc/tw_take.wav"},
      {"a drive name elsewhere", u"C:\\Windows\\take.wav", "/Windows/take.wav"},
      {"out of the data folder by ..", u"..\\..\\take", "/take.wav"},
      {"a folder that is a file", u"blocker/take.wav", "@blocker/take.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder r(true, false, c.name);
    // A plain file named like the folder that the last case needs, so the folder cannot be made.
    // In the other cases it plays no part.
    tw_test::write_bytes(r.bench.host().dataFile("blocker"), {1});
    r.bench.start();
    r.bench.run(3000);
    r.stop();
    std::string expected = c.path;
    if (expected[0] == '@') expected = r.bench.host().dataFolder() + expected.substr(1);
    EXPECT_EQ(r.messages(),
              std::vector<CString>{u"File open error : " + text::from_utf8(expected)});
    // A take that cannot be opened signals the engine once, though 3000 more samples arrive.
    EXPECT_EQ(r.bench.master().disturbed.load(), 1);
    EXPECT_EQ(temporary_files(r.bench.host().dataFolder()), 0);
  }
  // A process run as root could create these files, so their absence shows that the names were
  // refused and did not merely fail for lack of permission.
  EXPECT_FALSE(fs::exists("/etc/tw_take.wav"));
  EXPECT_FALSE(fs::exists("/take.wav"));
}

TEST(WaveRecorder, TheUsersOutputFolderAndSubfoldersOfTheDataFolderMayBeWritten) {
  const tw_test::TempFolder out("tw_out");
  const std::string target = out.file("mine.wav");
  {
    Recorder r(false, false, text::from_utf8(target));
    // An absolute name is accepted here because it lies in the host's output folder. The folder
    // has to be set before the start, when the take is opened.
    r.bench.host().outputFolder = out.path().string();
    r.bench.start();
    r.bench.run(100);
    r.stop();
    EXPECT_TRUE(r.messages().empty());
    EXPECT_EQ(fs::file_size(target), 44u + 200u);
  }
  {
    // The subfolder "takes" does not exist beforehand, so the module has to create it. The
    // backslash counts as a separator.
    Recorder r(false, false, u"takes\\one");
    r.bench.start();
    r.bench.run(100);
    r.stop();
    EXPECT_TRUE(r.messages().empty());
    EXPECT_EQ(fs::file_size(r.bench.host().dataFile("takes/one.wav")), 44u + 200u);
  }
}

// Audio starts and stops with no block between. An empty take must not replace an existing
// recording with a bare header.
TEST(WaveRecorder, ATakeWithoutFramesLeavesTheFileAlone) {
  Recorder r(true);
  tw_test::write_bytes(r.path(), {'o', 'l', 'd'});
  r.bench.start();
  r.stop();
  EXPECT_EQ(tw_test::read_bytes(r.path()), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(temporary_files(r.bench.host().dataFolder()), 0);
  EXPECT_TRUE(r.messages().empty());
}

TEST(WaveRecorder, ATakeReplacesTheLastOneOnlyAtItsEnd) {
  Recorder r(false);
  tw_test::write_bytes(r.path(), {'o', 'l', 'd'});
  r.bench.start();
  r.bench.run(5000);
  // The old file has to stay readable while the new take grows under its temporary name.
  EXPECT_EQ(tw_test::read_bytes(r.path()), (Bytes{'o', 'l', 'd'}));
  r.stop();
  EXPECT_EQ(fs::file_size(r.path()), 44u + 10000u);
}

// The name and the format are fixed when the take begins. Changing either gives one message and
// has no effect on the take, while the time limit may change without one.
TEST(WaveRecorder, SettingsChangedWhileRunningAskForARestart) {
  Recorder r(false);
  r.bench.setText(2000, r.m, PN_FILE_NAME, u"other");
  r.bench.setEnum(3000, r.m, PR_FORMAT, 1);
  r.bench.setDouble(4000, r.m, PR_TIME_LIMIT, 1.0);  // not one of them
  r.bench.start();
  r.bench.run(5000);
  r.stop();
  EXPECT_EQ(r.messages(), (std::vector<CString>{u"For change to take effect, Restart sound",
                                                u"For change to take effect, Restart sound"}));
  EXPECT_EQ(le16_at(tw_test::read_bytes(r.path()), 20), 1u);  // still 16-bit
  EXPECT_FALSE(fs::exists(r.bench.host().dataFile("other.wav")));
}

TEST(WaveRecorder, TheTimeLimitSignalsTheEngineAndTheFileGoesOn) {
  Recorder r(false);
  r.bench.setDouble(0, r.m, PR_TIME_LIMIT, 0.5);
  r.bench.start();
  // 22016 is 344 sub-blocks of 64. The limit of 0.5 s is 22050 samples, which falls in the next
  // sub-block, so the signal must be absent now and present 64 samples later.
  r.bench.run(22016);  // whole sub-blocks: the time is up in the next, at sample 22049
  EXPECT_EQ(r.bench.master().disturbed.load(), 0);
  r.bench.run(64);
  EXPECT_EQ(r.bench.master().disturbed.load(), 1);
  // 22016 + 64 + 9920 = 32000 frames, all of them expected in the file. The limit asks the engine
  // to stop but does not end the take itself.
  r.bench.run(9920);
  r.stop();
  EXPECT_EQ(fs::file_size(r.path()), 44u + 2u * 32000u);
}

TEST(AudioOut, NoAudioReportsTheSampleTimeAsRendered) {
  ModuleTestBench bench;
  auto* m = bench.add(new ug_wave_out);
  bench.setEnum(0, m, PN_MODE, ug_wave_out::MODE_NO_AUDIO);
  bench.setBool(0, m, PN_REPORT, true);
  // The report must repeat this value, although the 1000 samples of the run are far less than 2.5
  // seconds.
  bench.setDouble(0, m, PN_SAMPLE_TIME, 2.5);
  bench.start();
  bench.run(1000);
  bench.stop();
  ASSERT_EQ(bench.host().messages.size(), 1u);
  const std::string text = text::to_utf8(bench.host().messages[0]);
  // The time taken and the efficiency differ from run to run, so just the fixed text around them
  // is compared.
  const std::string expected = " : 2.5 seconds of sound rendered in ";
  EXPECT_NE(text.find(expected), std::string::npos) << text;
  EXPECT_NE(text.find(" s.  Efficiency = "), std::string::npos) << text;
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text[text.size() - 2], '%');
  EXPECT_EQ(bench.host().dataFileOpens, 0);
  EXPECT_TRUE(fs::is_empty(bench.host().dataFolder()));
}

TEST(AudioOut, FileModeWritesAndReports) {
  ModuleTestBench bench;
  auto* m = bench.add(new ug_wave_out);
  bench.setEnum(0, m, PN_MODE, ug_wave_out::MODE_FILE);
  bench.setEnum(0, m, PN_FORMAT, 1);
  bench.setText(0, m, PN_FILE_NAME, u"out");
  bench.setBool(0, m, PN_REPORT, true);
  bench.setStream(0, m, PN_LEFT, left_at);
  bench.start();
  bench.run(44100);
  bench.stop();
  const Bytes f = tw_test::read_bytes(bench.host().dataFile("out.wav"));
  EXPECT_EQ(le16_at(f, 20), 3u);
  // The right input is unconnected, so the float file is mono with 4 bytes per frame.
  EXPECT_EQ(le32_at(f, 40), 44100u * 4);
  ASSERT_EQ(bench.host().messages.size(), 1u);
  EXPECT_NE(bench.host().messages[0].find(u" : 1.0 seconds of sound rendered in "), CString::npos);
}

TEST(AudioOut, SpeakerModeByDefaultWritesNothing) {
  ModuleTestBench bench;
  auto* m = bench.add(new ug_wave_out);
  bench.setStream(0, m, PN_LEFT, left_at);
  bench.start();
  bench.run(5000);
  bench.stop();
  EXPECT_TRUE(fs::is_empty(bench.host().dataFolder()));
  EXPECT_TRUE(bench.host().messages.empty());
}

// At 51 minutes, 32 bits times 134946000 frames is 4318272000, just over 2^32, while the
// 1079568000 data bytes still fit. Four hours need 5080320000 bytes, which do not fit, so the size
// is limited to 0xFFFFFFD8.
TEST(WaveFileWriter, HeaderSizesAreClampedAt4GiB) {
  // 51 minutes of float stereo at 44100 Hz overflow bits x frames in 32 bits; four hours do not
  // fit the header.
  struct Case {
    uint64_t frames;
    uint32_t data;
  };
  const Case cases[] = {
      {44100ull * 60 * 51, 44100u * 60 * 51 * 8},
      {44100ull * 3600 * 4, 0xFFFFFFD8u},  // whole frames: (2^32 - 1 - 36) / 8 * 8
  };
  for (const Case& c : cases) {
    const auto h = WaveFileWriter::header(2, true, 44100, c.frames);
    const Bytes b(h.begin(), h.end());
    EXPECT_EQ(le32_at(b, 40), c.data) << c.frames;
    // The limit keeps 36 bytes free for this field. Added to 0xFFFFFFD8 they give 0xFFFFFFFC, so
    // the RIFF size does not wrap either.
    EXPECT_EQ(le32_at(b, 4), c.data + 36) << c.frames;
    EXPECT_EQ(le32_at(b, 28), 352800u);
    EXPECT_EQ(le16_at(b, 32), 8u);
  }
}

}  // namespace

namespace {

// The process may write files of at most `bytes` while it lives (writes beyond fail with EFBIG
// instead of raising SIGXFSZ).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // The signal is ignored before the limit is lowered, because by default SIGXFSZ ends the
    // process. The limit holds for the whole process, so other file writes must stay out of this
    // object's lifetime.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    // Just the soft limit changes. The hard one stays as it was, so the destructor can raise the
    // soft limit again without special rights.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    // Undone in reverse order: the signal gets its old handler back after the old limit is in
    // force again.
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
};

TEST(WaveRecorder, AWriteErrorKeepsTheFramesWrittenBeforeIt) {
  Recorder r(false);
  r.bench.start();
  {
    // Room for the header and two whole buffers (1024 frames each); the third write fails.
    const FileSizeLimit limit(44 + 2 * 2048 + 100);
    r.bench.run(5000);
    // The stop happens while the limit still holds, so finishing the header and giving the take
    // its name must work after the failed write.
    r.stop();
  }
  EXPECT_EQ(r.messages(), std::vector<CString>{u"Error writing file"});
  EXPECT_EQ(r.bench.master().disturbed.load(), 1);
  const Bytes f = tw_test::read_bytes(r.path());
  // The header counts the two complete buffers, 4096 bytes.
  EXPECT_EQ(le32_at(f, 40), 2u * 2048u);
  EXPECT_EQ(le32_at(f, 4), 2u * 2048u + 36u);
  // The file may be longer than the header says, since part of the failed buffer can have reached
  // the disk.
  ASSERT_GE(f.size(), 44u + 2u * 2048u);
  // Spot checks over both buffers; the step of 97 lands on different places in each.
  for (uint32_t t = 0; t < 2048; t += 97)
    EXPECT_EQ(static_cast<int16_t>(le16_at(f, 44 + 2 * t)), ug_wave_out::to_pcm16(left_at(t))) << t;
  EXPECT_EQ(temporary_files(r.bench.host().dataFolder()), 0);
}

}  // namespace
