#pragma once
// The folder picker: our file chooser in folder mode over a window, starting in a given folder.
// The answer comes later (nothing waits): chosen, the folder's path followed by a backslash (the
// document form of a folder); not chosen, the folder as it was given. Without a window it
// answers "not chosen" at once and tells the user. GUI thread.

#include <functional>

#include "platform/text.h"

namespace ui {
class Window;
}

void browse_for_folder(ui::Window* owner, CStringView title, CStringView folder,
                       std::function<void(bool chosen, const CString& folder)> answer);
