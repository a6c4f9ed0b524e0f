#pragma once
// ui_system_command ("System Command2"): opens a file of the data folder with the desktop's
// opener when "Trigger" is released (on to off). Documents must not start programs by
// themselves, so nothing runs unless the user settings enable it (os_command, the switch of
// "OS Command" too); the file must lie inside the data folder; only the default verb (entry 0)
// and "open" mean anything here, the others are refused. The opener ("xdg-open") is started
// with an argument vector, never through a shell. Every refusal and failure is told the user.
//
// GUI thread only.

#include <functional>
#include <string>
#include <vector>

#include "gui_modules/gui_pin_module.h"

class ui_system_command : public GuiPinModule {
  TW_DECLARE_SERIAL(ui_system_command)

 public:
  enum Pin { kTrigger, kCommand, kFilename };
  ui_system_command() = default;
  explicit ui_system_command(IModuleType* type) : GuiPinModule(type) {}

  void onVariableChanged(generic_variable* variable) override;
  // Opens the file of "Filename" with the verb of "Command"; true when the opener started.
  bool onTrigger();

  // Starts a program detached: args, working folder, error text out. Tests replace it.
  using Launcher = std::function<bool(const std::vector<std::string>& args,
                                      const std::string& folder, std::string& error)>;
  static void setLauncherForTest(Launcher launcher);

 private:
  bool previous_ = false;
};

CDocOb* create_ui_system_command(Module_Info* type);
