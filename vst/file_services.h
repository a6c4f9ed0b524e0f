#pragma once
// Where the plug-in finds the files its modules name: the library's own folder, the data folder
// ($XDG_DATA_HOME/<library name>/, see core/plugin_folders.h), and the turning of a short name
// from a document (a bare file name, a name without extension, a path relative to the data
// folder, "\" separators) into a file-system path. Any thread.

#include <cstddef>
#include <memory>
#include <string>

#include "core/embedded_file.h"
#include "platform/byte_file.h"
#include "platform/text.h"

// The folder of the plug-in library itself, absolute, ending in "/" (empty when unknown).
std::string module_folder();

// The document name with the default extension appended when its last part has none (an empty
// default extension leaves the name as it is), as a file-system path: "\" becomes "/"; a name
// that starts with "/" is absolute; a drive ("C:") means nothing and what follows it is
// absolute; any other name, the empty one included, lies in the data folder.
std::string resolve_file_path(CStringView name, CStringView defaultExtension);

// The same name placed in `folder` (ending in "/") instead of the data folder; empty when the
// name is absolute.
std::string resolve_file_path_in(CStringView name, CStringView defaultExtension,
                                 const std::string& folder);

// Whether an embedded file is a media file ("mid", "wav", "sf2": read by modules from memory)
// rather than a module library.
bool is_media_file(CStringView fileName);

// The copy among a project's embedded files of the file the document name names (the file name of
// its resolved path, compared without regard to ASCII case), as a read-only view of its bytes
// (which must outlive it); null when there is none.
std::unique_ptr<ByteFile> open_embedded_copy(const EmbeddedFileList& files, CStringView name,
                                             CStringView defaultExtension);

// The folder the user's settings name for written files (output_folder, core/user_settings.h),
// besides the data folder; empty when none (or when it is not an absolute path).
std::string user_output_folder();

// Where a module may create the document file `name`: its path in the data folder, or an
// absolute path inside the data folder or the user's output folder (output_file_path,
// core/plugin_folders.h). False, with the path the name leads to, when it leads elsewhere.
bool resolve_output_path(CStringView name, CStringView defaultExtension, std::string& path);

// Once per process: the default skin the library carries (resource "SKIN" 1, see
// gui/skin_bundle.h) is written into the data folder's "skins/default/", file by file, where a
// file there is older than the library (the way embedded libraries are written). A library
// without the resource writes nothing. Answers how many skin files are in place.
size_t install_default_skin();
