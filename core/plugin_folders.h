#pragma once
// Where the plug-in keeps its files: the data folder $XDG_DATA_HOME/<library name without
// extension>/ (default ~/.local/share/<name>/), never beside the library, because hosts scan
// their plug-in folders and would load module libraries extracted there. Any thread.

#include <cstdint>
#include <string>

// The data folder, UTF-8, ending in "/". Not created.
std::string plugin_data_folder();
// Last-write time of the plug-in library itself in nanoseconds since the epoch; 0 when unknown.
int64_t plugin_library_time();
