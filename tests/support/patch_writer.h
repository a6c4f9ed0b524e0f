#pragma once
// The patch-memory record writer (tools/project_writer).

#include "tools/project_writer/patch_writer.h"
