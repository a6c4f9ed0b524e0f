#pragma once
// The user's settings: a small "key = value" file, settings.conf in the plug-in data folder
// (core/plugin_folders.h). It is read once per process on the GUI thread and never changes
// afterwards, so any thread (the audio thread included) may read the settings without locking.
// A missing or unreadable file, an unknown key or an unreadable value leaves the defaults.
//
// File form: one "key = value" per line; blanks around key and value are ignored; lines that
// start with "#" or ";" and lines without "=" are ignored; a later line of the same key wins.
// Switches take 1/0, true/false, yes/no or on/off.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Adding a key is one line in this list: X(type, name, default value). The key in the file is
// the member's name; README.md lists the keys. Types: bool and std::string.
//   formula_environment: formula names that begin with "_" read the environment variable of the
//   rest of the name (as the environment was when the settings were read); off, such names are
//   unknown variables, so a patch's formula cannot read the user's environment.
//   output_folder: a folder where modules may write files besides the data folder (an absolute
//   path, or one starting with "~/" for the home folder); empty: the data folder only.
//   os_command: "OS Command" modules may start the programs their documents name; off, a
//   module that would start one says once that it may not.
//   hosted_vendor: the vendor name that plug-ins hosted in a patch ("VST Plugin" modules) are
//   told (at most 63 characters are passed).
#define TW_USER_SETTING_KEYS(X)       \
  X(bool, formula_environment, false) \
  X(std::string, output_folder, "")   \
  X(bool, os_command, false) X(std::string, hosted_vendor, "Tonweaver")

// Environment variables as formula variables: names lower-cased (formulas are matched in lower
// case), values converted as numbers (a text that is not a number reads as 0). Taken on the GUI
// thread; lookups allocate nothing and may run on any thread.
class FormulaEnvironment {
 public:
  // The current environment of the process. Names that no formula can spell (longer than 14
  // characters or with characters other than a-z, 0-9 and "_" once lower-cased) are left out;
  // of names that differ only in case the first in the environment is kept.
  static FormulaEnvironment fromProcess();
  // The given "NAME=value" entries, the same way (for tests).
  static FormulaEnvironment fromEntries(const std::vector<std::string>& entries);

  // The value of the variable of that (lower-case) name.
  bool lookup(std::string_view name, double& value) const;
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    char name[15];  // zero-padded
    double value;
  };
  std::vector<Entry> entries_;  // sorted by name
};

struct UserSettings {
#define TW_USER_SETTING_MEMBER(type, name, value) type name = value;
  TW_USER_SETTING_KEYS(TW_USER_SETTING_MEMBER)
#undef TW_USER_SETTING_MEMBER

  // Filled when formula_environment is on (load_user_settings), empty otherwise.
  FormulaEnvironment environment;
};

// Parses a settings file's text over the defaults (no environment snapshot).
UserSettings parse_user_settings(std::string_view text);
// The settings of the file at `path`; the defaults when it cannot be read.
UserSettings read_user_settings(const std::string& path);
// The settings file's path: settings.conf in the plug-in data folder.
std::string user_settings_path();

// GUI thread: reads the settings file (the first call in the process only), takes the
// environment snapshot if the settings ask for it, and publishes the result.
void load_user_settings();

// Any thread: the published settings; the defaults until load_user_settings has run.
const UserSettings& user_settings();

// Tests: publishes `settings` for the lifetime of the object, then restores what was there.
// Not for use while another thread reads the settings.
class ScopedUserSettingsForTest {
 public:
  explicit ScopedUserSettingsForTest(UserSettings settings);
  ~ScopedUserSettingsForTest();
  ScopedUserSettingsForTest(const ScopedUserSettingsForTest&) = delete;
  ScopedUserSettingsForTest& operator=(const ScopedUserSettingsForTest&) = delete;

 private:
  std::unique_ptr<UserSettings> settings_;
  const UserSettings* previous_;
};
