/*
 * Turns the release of a trigger into one attempt to open a file of the data folder.
 * onVariableChanged finds the edge and calls onTrigger, which tests the user setting, the verb and
 * the path in that order; a failed test ends in a message and false. Only a request that passes
 * all three reaches the launcher.
 */
#include "gui_modules/ui_system_command.h"

#include "core/enum_list.h"
#include "core/module_registry.h"
#include "core/plugin_folders.h"
#include "core/user_settings.h"
#include "platform/process.h"
#include "platform/user_message.h"

using namespace gui_pin_types;

TW_IMPLEMENT_SERIAL(ui_system_command, CUG, 1)

CDocOb* create_ui_system_command(Module_Info* type) { return new ui_system_command(type); }

namespace {

// Made at first use and empty until a test sets it; while it is empty, onTrigger starts the
// program through process::start_detached.
ui_system_command::Launcher& launcher() {
  static ui_system_command::Launcher l;
  return l;
}

}  // namespace

void ui_system_command::setLauncherForTest(Launcher l) { launcher() = std::move(l); }

void ui_system_command::onVariableChanged(generic_variable* variable) {
  auto* trigger = pinVariable<BoolVar>(kTrigger);
  if (!trigger || variable != trigger) return CUG::onVariableChanged(variable);
  const bool now = trigger->getValue();
  const bool released = previous_ && !now;
  // Stored before onTrigger runs, so a change reported during the call is compared with the new
  // state and cannot count the same release twice.
  previous_ = now;
  if (released) onTrigger();
}

bool ui_system_command::onTrigger() {
  auto* command = pinVariable<EnumVar>(kCommand);
  auto* filename = pinVariable<TextVar>(kFilename);
  if (!command || !filename) return false;
  auto tell = [this](const std::string& text) {
    CString message = GetPath();
    message.append(u" : ").append(text::from_utf8(text));
    user_message::show(user_message::Type::error, message);
  };
  if (!user_settings().os_command) {
    tell("Opening files is switched off (os_command in the user settings); nothing was opened.");
    return false;
  }
  const CString verb =
      enum_list_entry_text(command->getMetaData().getEnumList(), command->getValue());
  if (!verb.empty() && verb != u"open") {
    std::string text = "The command \"";
    text.append(text::to_utf8(verb)).append("\" is not available here; only \"open\" is.");
    tell(text);
    return false;
  }
  const std::string folder = plugin_data_folder();
  // The path is normalised before it is tested, so a name with ".." steps is judged by the place
  // it leads to and not by how it begins.
  const std::string path =
      lexically_normal_path(document_file_path(filename->getValue(), u"", folder));
  const CString name = filename->getValue();
  // A name that leads to the folder itself, such as ".", is refused too, because it names no file.
  if (name.empty() || !path_is_inside(path, folder) || path == lexically_normal_path(folder)) {
    std::string text = "\"";
    text.append(text::to_utf8(name))
        .append("\" is not a file in the data folder; nothing was opened.");
    tell(text);
    return false;
  }
  const std::vector<std::string> args = {"xdg-open", path};
  std::string error;
  const bool started =
      launcher() ? launcher()(args, folder, error) : process::start_detached(args, folder, error);
  if (!started) {
    std::string text = "Could not open \"";
    text.append(path).append("\": ").append(error);
    tell(text);
  }
  return started;
}

TW_REGISTER_DOCUMENT_CLASS(u"System Command2", create_ui_system_command);
