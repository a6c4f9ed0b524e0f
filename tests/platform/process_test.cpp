// Command texts split into arguments without a shell, and programs started on their own.
#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"

namespace {

namespace fs = std::filesystem;

TEST(SplitCommandLine, BlanksSeparateAndDoubleQuotesGroup) {
  struct Case {
    const char* text;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"", {}},
      {" \t ", {}},
      {"ls", {"ls"}},
      {"  touch   a\tb  ", {"touch", "a", "b"}},
      {"\"/my programs/run\" --x", {"/my programs/run", "--x"}},
      {"echo \"a b\"c d", {"echo", "a bc", "d"}},
      {"echo \"\" x", {"echo", "", "x"}},
      {"echo \"open to the end", {"echo", "open to the end"}},
      {"echo $HOME `id` a;b >f |g", {"echo", "$HOME", "`id`", "a;b", ">f", "|g"}},
      {"C:\\tools\\x.exe 'single'", {"C:\\tools\\x.exe", "'single'"}},
  };
  for (const Case& c : cases) EXPECT_EQ(process::split_command_line(c.text), c.args) << c.text;
}

// Waits (without a time limit that load could break) for a file the started program writes.
std::string wait_for_file(const fs::path& path) {
  for (int i = 0; i < 3000; ++i) {
    std::ifstream in(path);
    std::string line;
    if (in && std::getline(in, line) && !line.empty()) return line;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

TEST(StartDetached, RunsTheProgramInTheFolderWithoutAShell) {
  const fs::path dir = fs::temp_directory_path() / ("tw_process_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string error;
  // The shell here is the program itself, run by name through PATH; its own script writes the
  // working folder, so the argument vector reached it unchanged.
  ASSERT_TRUE(process::start_detached({"sh", "-c", "pwd > \"$0\"", (dir / "out").string()},
                                      dir.string(), error))
      << error;
  EXPECT_EQ(wait_for_file(dir / "out"), fs::canonical(dir).string());

  struct Failure {
    std::vector<std::string> args;
    std::string folder;
  };
  for (const Failure& f : {Failure{{}, dir.string()}, Failure{{""}, dir.string()},
                           Failure{{"tw-no-such-program-here"}, dir.string()},
                           Failure{{"sh", "-c", "true"}, (dir / "missing").string()}}) {
    error.clear();
    EXPECT_FALSE(process::start_detached(f.args, f.folder, error));
    EXPECT_FALSE(error.empty());
  }
  fs::remove_all(dir);
}

}  // namespace
