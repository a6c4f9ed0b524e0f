#pragma once
// The application's file dialog: a file of one type chosen by the user for a name a document
// gives. The filter names the type (for "bmp" PNG images too); the chooser starts in the
// folder the name points at (a bare or relative name: inside the data folder, for images below
// its "skins/default"; no name: where a file of that type was last chosen); a chosen file
// inside the data folder comes back as a name relative to it ("sub\name.sf2"; an image as its
// bare name), any other as its absolute path. The chooser opens over the editor and never
// waits: the answer arrives later. GUI thread.

#include <functional>
#include <string>

#include "platform/text.h"

namespace ui {
class Window;
}

namespace file_dialog {

// The filter text of a type: "<description> (*.<ext>)", "*.<ext>", then all files; for "bmp"
// the patterns "*.bmp;*.png"; for no extension all files alone. Parts end with a zero
// character, the list with one more.
CString filter_text(CStringView description, CStringView extension);

struct Start {
  std::string folder;  // a file-system path
  CString fileName;
};
// Where the chooser starts for a document name (slashes already turned into backslashes), the
// type's last folder and the data folder (ending in "/").
Start start_of(CStringView name, CStringView extension, CStringView lastFolder,
               const std::string& dataFolder);

// The document name of a chosen file.
CString result_of(const std::string& chosen, CStringView extension, const std::string& dataFolder);

// Answers whether a file was chosen and the name: the chosen one, or (not chosen) the given
// name with its slashes turned into backslashes.
using Answer = std::function<void(bool chosen, const CString& name)>;

// Shows the chooser over `owner` for a file to open or to save; without an owner the answer is
// "not chosen" at once and the user is told why.
void browse_for_file(ui::Window* owner, bool open, CStringView extension, CStringView name,
                     Answer answer);

}  // namespace file_dialog
