// "OS Command" on the module bench, with the GUI side that starts the programs: which trigger
// movements queue a start (rises above 3.33 V after a fall below 1.67 V, two within one block),
// a real start writing a marker file, the failed start of an empty command, and the module that
// the user settings do not allow to start programs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/user_settings.h"
#include "engine/audio_to_gui_queue.h"
#include "engine/command_request.h"
#include "modules/signal/ug_system_command.h"
#include "platform/user_message.h"
#include "tests/support/module_test_bench.h"

namespace {

using tw_test::ModuleTestBench;
namespace fs = std::filesystem;

// The application's part: reads each "exec" request and carries it out.
class CommandRunner : public interThreadQueUser {
 public:
  void onQueMessage(int32_t handle, int32_t id, my_input_stream& stream) override {
    if (handle != kDriverHandle || id != msg_id::exec) return;
    CommandRequest r;
    ASSERT_TRUE(read_command_request(stream, r));
    requests.push_back(r);
    if (carry_out_command_request(r, u"OS Command")) ++started;
  }
  std::vector<CommandRequest> requests;
  int32_t started = 0;
};

struct CommandBench {
  explicit CommandBench(bool enabled, const std::u16string& command) : queue(1 << 16) {
    UserSettings s;
    s.os_command = enabled;
    settings = std::make_unique<ScopedUserSettingsForTest>(s);
    bench.host().guiQueue = &queue.queue();
    module = bench.add(new ug_system_command);
    bench.setText(0, module, ug_system_command::PN_COMMAND, command);
  }
  void run(int32_t samples) {
    bench.run(samples);
    queue.poll(runner);
  }
  std::unique_ptr<ScopedUserSettingsForTest> settings;
  ModuleTestBench bench{44100, 64};
  AudioToGuiQueue queue;
  CommandRunner runner;
  ug_system_command* module;
};

// How many starts a trigger shape queued ("true" is started for each).
size_t starts_for(const std::function<void(ModuleTestBench&, ug_base*)>& drive, int32_t samples) {
  user_message::Capture quiet;
  CommandBench c(true, u"true");
  drive(c.bench, c.module);
  c.bench.start();
  c.run(samples);
  for (const CommandRequest& r : c.runner.requests) EXPECT_EQ(r.kind, CommandRequest::kStart);
  EXPECT_EQ(c.runner.started, static_cast<int32_t>(c.runner.requests.size()));
  return c.runner.requests.size();
}

TEST(OsCommand, StartsOncePerRiseAfterAFall) {
  struct Case {
    const char* what;
    std::function<void(ModuleTestBench&, ug_base*)> drive;
    size_t starts;
  };
  const Case cases[] = {
      {"0 V to 5 V", [](ModuleTestBench& b, ug_base* m) { b.setStatic(100, m, 0, 0.5f); }, 1},
      {"stays at 5 V",
       [](ModuleTestBench& b, ug_base* m) {
         b.setStatic(100, m, 0, 0.5f);
         b.setStatic(2000, m, 0, 0.5f);
         b.setStatic(3000, m, 0, 0.45f);
       },
       1},
      {"falls below 1.67 V and rises again",
       [](ModuleTestBench& b, ug_base* m) {
         b.setStatic(100, m, 0, 0.5f);
         b.setStatic(2000, m, 0, 0.1f);
         b.setStatic(3000, m, 0, 0.5f);
       },
       2},
      {"wobbles between 1.67 V and 3.33 V after a rise",
       [](ModuleTestBench& b, ug_base* m) {
         b.setStatic(100, m, 0, 0.5f);
         b.setStream(2000, m, 0, [](uint32_t t) { return t % 7 < 3 ? 0.17f : 0.33f; });
       },
       1},
      {"crosses twice within one block",
       [](ModuleTestBench& b, ug_base* m) {
         b.setStream(0, m, 0, [](uint32_t t) {
           return (t >= 70 && t < 80) || (t >= 100 && t < 110) ? 0.5f : 0.0f;
         });
       },
       2},
      {"a value that is no number changes nothing",
       [](ModuleTestBench& b, ug_base* m) {
         b.setStatic(100, m, 0, 0.5f);
         b.setStatic(2000, m, 0, std::numeric_limits<float>::quiet_NaN());
         b.setStatic(3000, m, 0, 0.5f);
       },
       1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(starts_for(c.drive, 4096), c.starts) << c.what;
  }
}

std::string wait_for_file(const fs::path& path) {
  for (int i = 0; i < 3000; ++i) {
    std::ifstream in(path);
    std::string all, line;
    while (in && std::getline(in, line)) all += line + "\n";
    if (!all.empty()) return all;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

TEST(OsCommand, TheGuiSideStartsTheProgramAndReportsAFailedStart) {
  const fs::path dir = fs::temp_directory_path() / ("tw_oscmd_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string marker = (dir / "marker").string();
  user_message::Capture messages;
  {
    // The program is found through PATH; quotes keep the script one argument, no shell reads the
    // command text itself.
    CommandBench c(true, text::from_utf8("sh -c \"echo started >> " + marker + "\""));
    c.bench.setStatic(100, c.module, 0, 0.5f);
    c.bench.start();
    c.run(1024);
    EXPECT_EQ(c.runner.started, 1);
    EXPECT_EQ(wait_for_file(marker), "started\n");
  }
  EXPECT_TRUE(messages.texts().empty());
  {
    CommandBench c(true, u"");
    c.bench.setStatic(100, c.module, 0, 0.5f);
    c.bench.start();
    c.run(1024);
    EXPECT_EQ(c.runner.started, 0);
    ASSERT_EQ(messages.texts().size(), 1u);
    EXPECT_EQ(text::to_utf8(messages.texts()[0]),
              "OS Command : Could not start \"\": empty command");
  }
  fs::remove_all(dir);
}

TEST(OsCommand, SwitchedOffItStartsNothingAndSaysSoOnce) {
  user_message::Capture messages;
  CommandBench c(false, u"touch /tmp/should-not-exist");
  c.bench.setStatic(100, c.module, 0, 0.5f);
  c.bench.setStatic(1000, c.module, 0, 0.0f);
  c.bench.setStatic(2000, c.module, 0, 0.5f);
  c.bench.start();
  c.run(4096);
  EXPECT_EQ(c.runner.started, 0);
  ASSERT_EQ(c.runner.requests.size(), 1u) << "one notice, however often it is triggered";
  EXPECT_EQ(c.runner.requests[0].kind, CommandRequest::kDisabledNotice);
  ASSERT_EQ(messages.texts().size(), 1u);
  EXPECT_EQ(messages.texts()[0], CString(u"OS Command : ") + CString(command_disabled_text()));
  // A start request that arrives while the settings forbid it is not carried out either.
  CommandRequest forged{0, CommandRequest::kStart, u"touch /tmp/should-not-exist"};
  EXPECT_FALSE(carry_out_command_request(forged, u"OS Command"));
  EXPECT_TRUE(c.bench.isSleeping(c.module));
}

}  // namespace
