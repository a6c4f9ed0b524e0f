/*
 * Checks how settings text becomes a UserSettings value, first through parse_user_settings on
 * strings, then through read_user_settings on files in a scratch folder. The last test covers the
 * process-wide copy: load_user_settings fills it and user_settings returns it. That copy lasts for
 * the whole process, so the test must prepare XDG_DATA_HOME, the file and the environment variable
 * before it loads.
 */
#include "core/user_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/formula_evaluator.h"

namespace {

namespace fs = std::filesystem;

TEST(UserSettings, ParsedFromKeyValueLines) {
  const struct {
    const char* text;
    bool formula_environment;
  } cases[] = {
      {"", false},
      {"formula_environment = on", true},
      {"  formula_environment=TRUE\r\n", true},
      {"formula_environment = yes", true},
      {"formula_environment = 1", true},
      {"formula_environment = on\nformula_environment = off", false},   // the last line wins
      {"formula_environment = on\nformula_environment = maybe", true},  // not a switch: ignored
      {"# formula_environment = on", false},
      {"; formula_environment = on", false},
      {"formula_environment on", false},    // no "="
      {"Formula_Environment = on", false},  // keys are exact
      {"unknown = 1\n\nformula_environment = on\n", true},
  };
  // The input text is streamed into the failure message, because the cases share one assertion and
  // could not be told apart otherwise.
  for (const auto& c : cases)
    EXPECT_EQ(parse_user_settings(c.text).formula_environment, c.formula_environment) << c.text;
  EXPECT_EQ(parse_user_settings("").output_folder, "");
  // The blank inside the value survives, while the one before the line end is trimmed.
  EXPECT_EQ(parse_user_settings("output_folder = /home/u/My Takes \n").output_folder,
            "/home/u/My Takes");
}

class UserSettingsFile : public ::testing::Test {
 protected:
  // The process id and the test name make the folder unique, so test processes running side by
  // side do not overwrite each other's files.
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("tw_settings_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(UserSettingsFile, MissingOrUnreadableFilesGiveTheDefaults) {
  EXPECT_FALSE(read_user_settings((folder_ / "none.conf").string()).formula_environment);
  EXPECT_FALSE(read_user_settings(folder_.string()).formula_environment);  // a folder
  std::ofstream(folder_ / "settings.conf") << "formula_environment = on\n";
  // Proves that the two false results above come from the unusable paths and not from a reader
  // that returns defaults for everything.
  EXPECT_TRUE(read_user_settings((folder_ / "settings.conf").string()).formula_environment);
}

// The only test of this program that loads the process's settings: they cannot be unloaded.
TEST_F(UserSettingsFile, LoadedOnceFromTheDataFolderWithTheEnvironmentSnapshot) {
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", folder_.c_str(), 1);
  const fs::path path = user_settings_path();
  EXPECT_EQ(path.parent_path().parent_path(), folder_);
  EXPECT_EQ(path.filename(), "settings.conf");
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "# written by a test\nformula_environment = on\n";
  setenv("TW_SETS_TEST", "12", 1);

  EXPECT_FALSE(user_settings().formula_environment);  // defaults until loaded
  load_user_settings();
  // The variable is removed after loading, so the evaluator below can find 12 only in the snapshot
  // taken by load_user_settings.
  unsetenv("TW_SETS_TEST");
  std::ofstream(path) << "formula_environment = off\n";
  load_user_settings();  // once per process: the file is not read again

  EXPECT_TRUE(user_settings().formula_environment);
  Evaluator ev;
  double r = 0.0;
  ASSERT_EQ(ev.evaluate("_tw_sets_test + 1", r), 0);
  EXPECT_EQ(r, 13.0);
  {
    // With default settings in force the same name is unknown; the loaded settings return when the
    // scope ends.
    ScopedUserSettingsForTest scope(UserSettings{});
    EXPECT_EQ(ev.evaluate("_tw_sets_test", r), Evaluator::kUnknownVariable);
  }
  EXPECT_TRUE(user_settings().formula_environment);

  if (old) {
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
}

}  // namespace
