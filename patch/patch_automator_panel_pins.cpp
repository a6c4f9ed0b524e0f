// Panel-side pins of the program selector of "TW Patch Automator"; the host-connected inputs
// are named after the host controls they bind to.

#include "core/module_registry.h"

namespace {

constexpr uint32_t kHost = PF_PRIVATE | PF_HOST_CONNECTED;

// A name alone does not identify a row: Program is both an input and an output, and PatchCommands
// is a string input, an integer input and a string output.
const PinDescriptor kPatchAutomatorGuiPins[] = {
    {u"Program", DR_IN, DT_INT, u"", u"", kHost, u""},
    {u"ProgramName", DR_IN, DT_STRING, u"", u"", kHost, u""},
    {u"Program", DR_OUT, DT_INT, u"", u"", PF_PRIVATE, u""},
    {u"Program Name", DR_OUT, DT_STRING, u"", u"", PF_PRIVATE, u""},
    {u"I", DR_IN, DT_BOOL, u"", u"", PF_PRIVATE, u""},
    {u"D", DR_IN, DT_BOOL, u"", u"", PF_PRIVATE, u""},
    {u"ProgramNamesList", DR_IN, DT_STRING, u"", u"", kHost, u""},
    {u"Program Names List", DR_OUT, DT_STRING, u"", u"", PF_PRIVATE, u""},
    {u"Channel", DR_OUT, DT_INT, u"", u"", 0, u""},
    {u"Channel Item List", DR_OUT, DT_STRING, u"", u"", 0, u""},
    {u"MidiChannelIn", DR_IN, DT_INT, u"", u"", kHost, u""},
    {u"Copy Button", DR_OUT, DT_BOOL, u"", u"", PF_PRIVATE, u""},
    {u"File Dropdown", DR_OUT, DT_INT, u"", u"", PF_PRIVATE, u""},
    {u"PatchCommands", DR_IN, DT_STRING, u"", u"", kHost, u"{FT_ENUM_LIST}"},
    {u"PatchCommands", DR_IN, DT_INT, u"", u"", kHost, u""},
    {u"PatchCommands", DR_OUT, DT_STRING, u"", u"", PF_PRIVATE, u""},
};

// No row count is passed beside the table, so adding a row needs no change here.
TW_REGISTER_PANEL_SIDE(u"TW Patch Automator", kPatchAutomatorGuiPins, nullptr);

}  // namespace
