/*
 * Reads the user's settings file into a UserSettings and publishes it through one atomic pointer,
 * which other threads read without a lock. load_user_settings does this once: it parses the text
 * over the defaults, adds a snapshot of the environment if the settings ask for it, and only then
 * sets the pointer. Until then user_settings returns the defaults. The snapshot is a sorted array
 * of fixed-size names, so lookup is a binary search that allocates nothing.
 */
#include "core/user_settings.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "core/plugin_folders.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

// A formula name has at most 15 characters, the "_" included.
constexpr size_t kEnvNameMax = 14;

std::string_view trim(std::string_view s) {
  // Blank includes "\r", so files with Windows line ends parse the same.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Each parser leaves `out` as it is when the text is not a value of its type.
void parse_setting_value(std::string_view text, bool& out) {
  const std::string v = lower(text);
  if (v == "1" || v == "true" || v == "yes" || v == "on") out = true;
  if (v == "0" || v == "false" || v == "no" || v == "off") out = false;
}

// Text is taken as it stands, case included, so a line "output_folder =" stores an empty string.
[[maybe_unused]] void parse_setting_value(std::string_view text, std::string& out) {
  out.assign(text);
}

const UserSettings kDefaults{};
std::atomic<const UserSettings*> g_published{nullptr};

}  // namespace

// ---- Environment ----

FormulaEnvironment FormulaEnvironment::fromEntries(const std::vector<std::string>& entries) {
  FormulaEnvironment env;
  for (const std::string& entry : entries) {
    const size_t eq = entry.find('=');
    // Names of up to 14 characters pass, which leaves at least one zero at the end of the 15-byte
    // field.
    if (eq == std::string::npos || eq == 0 || eq > kEnvNameMax) continue;
    const std::string name = lower(std::string_view(entry).substr(0, eq));
    const bool spellable = std::all_of(name.begin(), name.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
    if (!spellable) continue;
    // Zero-filled because sorting and lookup compare all 15 bytes of the name.
    Entry e{};
    std::memcpy(e.name, name.data(), name.size());
    e.value = text::parse_double(std::string_view(entry).substr(eq + 1));
    env.entries_.push_back(e);
  }
  // Stable, so that of names equal once lower-cased the first one stays in front.
  std::stable_sort(env.entries_.begin(), env.entries_.end(), [](const Entry& a, const Entry& b) {
    return std::memcmp(a.name, b.name, sizeof a.name) < 0;
  });
  const auto same = [](const Entry& a, const Entry& b) {
    return std::memcmp(a.name, b.name, sizeof a.name) == 0;
  };
  // unique keeps the first of each run: with "Gain=1" before "GAIN=2", the name "gain" reads 1.
  env.entries_.erase(std::unique(env.entries_.begin(), env.entries_.end(), same),
                     env.entries_.end());
  return env;
}

FormulaEnvironment FormulaEnvironment::fromProcess() {
  std::vector<std::string> entries;
  for (char** p = environ; p && *p; ++p) entries.emplace_back(*p);
  return fromEntries(entries);
}

bool FormulaEnvironment::lookup(std::string_view name, double& value) const {
  // The length test must come before the memcpy into the 15-byte key.
  if (name.empty() || name.size() > kEnvNameMax) return false;
  Entry key{};
  std::memcpy(key.name, name.data(), name.size());
  const auto it =
      std::lower_bound(entries_.begin(), entries_.end(), key, [](const Entry& a, const Entry& b) {
        return std::memcmp(a.name, b.name, sizeof a.name) < 0;
      });
  if (it == entries_.end() || std::memcmp(it->name, key.name, sizeof key.name) != 0) return false;
  value = it->value;
  return true;
}

// ---- Settings ----

UserSettings parse_user_settings(std::string_view text) {
  UserSettings settings;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    // Only the first "=" splits the line, so a value may contain more of them.
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, eq));
    const std::string_view value = trim(line.substr(eq + 1));
// Expands to one test per key in the list, and the member's type picks the parse_setting_value
// overload. The key must match exactly, case included; an unreadable switch value keeps what an
// earlier line set.
#define TW_USER_SETTING_PARSE(type, name, def) \
  if (key == #name) parse_setting_value(value, settings.name);
    TW_USER_SETTING_KEYS(TW_USER_SETTING_PARSE)
#undef TW_USER_SETTING_PARSE
  }
  return settings;
}

UserSettings read_user_settings(const std::string& path) {
  // Most users have no settings file: no exception for the common case.
  if (!files::file_exists(path)) return UserSettings{};
  // The file can still vanish or fail to read after the check above.
  try {
    const std::vector<uint8_t> bytes = files::read_file(path);
    return parse_user_settings(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  } catch (const std::exception&) {
    return UserSettings{};
  }
}

std::string user_settings_path() { return plugin_data_folder() + "settings.conf"; }

void load_user_settings() {
  // Static storage, not the heap: the plug-in library may be unloaded and loaded again.
  static UserSettings loaded;
  static std::once_flag once;
  std::call_once(once, [] {
    loaded = read_user_settings(user_settings_path());
    if (loaded.formula_environment) loaded.environment = FormulaEnvironment::fromProcess();
    const UserSettings* expected = nullptr;
    // Publishes only if nothing is published yet, so settings put in place by a
    // ScopedUserSettingsForTest stay.
    g_published.compare_exchange_strong(expected, &loaded);
  });
}

const UserSettings& user_settings() {
  // Acquire makes everything written to the settings before publication visible to this thread.
  const UserSettings* s = g_published.load(std::memory_order_acquire);
  return s ? *s : kDefaults;
}

ScopedUserSettingsForTest::ScopedUserSettingsForTest(UserSettings settings)
    : settings_(std::make_unique<UserSettings>(std::move(settings))),
      previous_(g_published.load()) {
  g_published.store(settings_.get());
}

// The old pointer goes back before settings_ is freed, since members are destroyed after this
// body. Nested objects must end in reverse order of creation.
ScopedUserSettingsForTest::~ScopedUserSettingsForTest() { g_published.store(previous_); }
