#pragma once
// The project writer (tools/project_writer) under the tests' namespace.

#include "tools/project_writer/project_builder.h"

namespace tw_test {
using namespace projectkit;
}  // namespace tw_test
