#pragma once
// Where the plug-in keeps its files: the data folder $XDG_DATA_HOME/<library name without
// extension>/ (default ~/.local/share/<name>/), never beside the library, because hosts scan
// their plug-in folders and would load module libraries extracted there; and how a file name from
// a document becomes a path. Any thread.

#include <cstdint>
#include <string>

#include "platform/text.h"

// The data folder, UTF-8, ending in "/". Not created.
std::string plugin_data_folder();
// The data folder of the plug-in library at `libraryPath` (for a tool that prepares one).
std::string plugin_data_folder_of(const std::string& libraryPath);
// Last-write time of the plug-in library itself in nanoseconds since the epoch; 0 when unknown.
int64_t plugin_library_time();

// A document's file name as a file-system path: the default extension appended when the name's
// last part has none (an empty default extension leaves the name as it is); "\" becomes "/"; a
// name that starts with "/" is absolute; a drive ("C:") means nothing and what follows it is
// absolute. Any other name, the empty one included, is placed in `folder` (ending in "/").
// `absolute` (when given) tells which it was.
std::string document_file_path(CStringView name, CStringView defaultExtension,
                               const std::string& folder, bool* absolute = nullptr);

// The path with "." and ".." parts resolved and repeated "/" joined, without looking at the file
// system. ".." above the root stays at the root.
std::string lexically_normal_path(const std::string& path);
// Whether the (absolute) path lies inside the folder, both taken lexically normal.
bool path_is_inside(const std::string& path, const std::string& folder);

// Where a module may create the document file `name`: its path (document_file_path in
// `dataFolder`) when that lies inside `dataFolder` or inside `outputFolder` (the user's own
// folder for written files; empty: none). `path` is set either way (for the message); false
// when the name leads elsewhere (an absolute name outside both, or ".." out of them), so that
// a document cannot overwrite the user's other files.
bool output_file_path(CStringView name, CStringView defaultExtension, const std::string& dataFolder,
                      const std::string& outputFolder, std::string& path);
