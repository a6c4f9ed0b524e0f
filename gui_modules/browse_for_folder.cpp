/*
 * Converts the folder to the chooser's form, UTF-8 with forward slashes, and the chosen path back
 * to a CString ending in a backslash.
 */
#include "gui_modules/browse_for_folder.h"

#include <algorithm>

#include "platform/ui/file_chooser.h"

void browse_for_folder(ui::Window* owner, CStringView title, CStringView folder,
                       std::function<void(bool chosen, const CString& folder)> answer) {
  ui::FileChooser::Options o;
  o.mode = ui::FileChooser::Mode::Folder;
  o.title = CString(title);
  CString start(folder);
  std::replace(start.begin(), start.end(), u'\\', u'/');
  o.folder = text::to_utf8(start);
  // An owned copy, because the callback can run after the caller's view has gone.
  const CString given(folder);
  ui::FileChooser::Run(owner, o, [given, answer](bool chosen, const std::string& path) {
    if (!answer) return;
    if (!chosen) {
      answer(false, given);
      return;
    }
    answer(true, text::from_utf8(path) + u"\\");
  });
}
