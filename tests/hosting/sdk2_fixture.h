#pragma once
// What the tests of version-1 and version-2 module libraries share: the test libraries copied
// into the hosting tests' data folder, registered once through the module-file handler (with the
// messages that registration showed kept), and the report each library keeps.

#include <string>
#include <vector>

#include "tests/hosting/modules/sdk2_test_report.h"

namespace sdk2test {

// Full path of a test library in the data folder ("tw_sdk1_test" gives ".../tw_sdk1_test.twm").
std::string library_path(const char* name);
// Scans every test library into the process-wide registry (once); answers the messages shown
// meanwhile.
const std::vector<std::string>& registered();
// The report of a loaded test library (fails the test when it cannot be found).
Report& report_of(const char* name);

}  // namespace sdk2test
