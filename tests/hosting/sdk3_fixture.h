#pragma once
// What the hosting tests share: a data folder of the test program's own holding the test module
// libraries (XDG_DATA_HOME points above it, so the host finds them where the plug-in writes a
// project's libraries), the report the test modules keep, and the XML descriptions of the test
// modules.

#include <gtest/gtest.h>

#include <string>

#include "hosting/module_info3.h"
#include "platform/text.h"
#include "tests/hosting/modules/sdk3_test_report.h"

namespace sdk3test {

// The data folder (made on first use, with every test library in it, removed at exit).
const std::string& data_folder();
// The test module library as the host loads it, and its report (reset to zero).
Report& report();
void reset_report();

// A description read from XML text; fails the test when the text holds no element.
std::unique_ptr<Module_Info3> describe(CStringView libraryFileName, CStringView xml);

// The library the test modules live in (resolved to "tw_sdk3_test.twm" in the data folder).
inline constexpr char16_t kLibrary[] = u"tw_sdk3_test";

// "TW SDK3 Echo": audio pins 0 Pitch, 1 Gate (audio in), 2 Audio Out, 3 Value In (float),
// 4 Value Out, 5 Text In (text), 6 Text Out, 7 MIDI In, 8 MIDI Out; GUI pins 0 GUI Value (float
// in), 1 GUI Text (text out); drawn into the panel.
inline constexpr char16_t kEchoXml[] =
    uR"(<Plugin id="TW SDK3 Echo" name="SDK3 Echo" category="Tests" graphicsApi="composited">
  <Audio>
    <Pin id="0" name="Pitch" datatype="float" rate="audio" default="0.5"/>
    <Pin id="1" name="Gate" datatype="float" rate="audio"/>
    <Pin id="2" name="Audio Out" datatype="float" rate="audio" direction="out"/>
    <Pin id="3" name="Value In" datatype="float"/>
    <Pin id="4" name="Value Out" datatype="float" direction="out"/>
    <Pin id="5" name="Text In" datatype="string"/>
    <Pin id="6" name="Text Out" datatype="string" direction="out"/>
    <Pin id="7" name="MIDI In" datatype="midi"/>
    <Pin id="8" name="MIDI Out" datatype="midi" direction="out"/>
  </Audio>
  <GUI>
    <Pin id="0" name="GUI Value" datatype="float"/>
    <Pin id="1" name="GUI Text" datatype="string" direction="out"/>
  </GUI>
</Plugin>)";

// The same module's GUI in a window of its own (no audio part).
inline constexpr char16_t kWindowXml[] =
    uR"(<Plugin id="TW SDK3 Window" name="SDK3 Window" graphicsApi="HWND">
  <GUI><Pin id="0" name="GUI Value" datatype="float"/></GUI>
</Plugin>)";

// A GUI that answers only the GUI module interface.
inline constexpr char16_t kBareXml[] =
    uR"(<Plugin id="TW SDK3 Bare GUI" name="SDK3 Bare" graphicsApi="composited">
  <GUI><Pin id="0" name="GUI Value" datatype="float"/></GUI>
</Plugin>)";

// A module of `id` in `library` with the echo module's pins (for the hostile cases).
CString echo_like_xml(CStringView id, CStringView graphicsApi = u"composited");

}  // namespace sdk3test
