/*
 * Relays patch selection between the host-connected pins and the pins offered to panel controls.
 * The constructor ties pin positions to handlers; a change on an input is copied to its output
 * with updateValue, and a change on an output goes back through write() to the variable of its
 * input. The buttons work on the edge from true to false, so each has a flag with its last state.
 * Program steps start from programIn_, the program in force, and are requested on programOut_.
 */
#include "gui_modules/patch_sel_decorator.h"

#include "core/module_registry.h"

CPatchSelDecorator::CPatchSelDecorator() {
  SetFlag(VO_OWNED | VO_FILL_X, true);
  using D = GuiPinUpdateDelegate_A<CPatchSelDecorator>;
  auto on = [this](void (CPatchSelDecorator::*member)()) { return new D(this, member); };
  programIn_.initialize(this, kProgramIn, on(&CPatchSelDecorator::OnProgramIn));
  programNameIn_.initialize(this, kProgramNameIn, on(&CPatchSelDecorator::OnProgramNameIn));
  programOut_.initialize(this, kProgramOut, on(&CPatchSelDecorator::OnProgramOut));
  programNameOut_.initialize(this, kProgramNameOut, on(&CPatchSelDecorator::OnProgramNameOut));
  increment_.initialize(this, kIncrement, on(&CPatchSelDecorator::OnIncrement));
  decrement_.initialize(this, kDecrement, on(&CPatchSelDecorator::OnDecrement));
  programNamesIn_.initialize(this, kProgramNamesListIn,
                             on(&CPatchSelDecorator::OnProgramNamesList));
  programNamesOut_.initialize(this, kProgramNamesListOut, nullptr);
  channelOut_.initialize(this, kChannelOut, on(&CPatchSelDecorator::OnChannelOut));
  channelItemList_.initialize(this, kChannelItemList, nullptr);
  midiChannelIn_.initialize(this, kMidiChannelIn, on(&CPatchSelDecorator::OnMidiChannelIn));
  copyButton_.initialize(this, kCopyButton, on(&CPatchSelDecorator::OnCopyButton));
  fileDropdown_.initialize(this, kFileDropdown, on(&CPatchSelDecorator::OnFileDropdown));
  // No handler here: OnPatchCommand reads this list when the command pin reports.
  commandListIn_.initialize(this, kPatchCommandListIn, nullptr);
  commandIn_.initialize(this, kPatchCommandIn, on(&CPatchSelDecorator::OnPatchCommand));
  commandListOut_.initialize(this, kPatchCommandListOut, nullptr);
  // The channel choices are fixed, so they are set once, after the pin has been initialized.
  channelItemList_.updateValue(kChannelList);
}

// The pins are members and are destroyed once this body has run. Left to the destructor of the
// HasGuiPins base, the clearing would come after they are gone.
CPatchSelDecorator::~CPatchSelDecorator() { clearGuiPins(); }

void CPatchSelDecorator::runCommand(int32_t command) {
  write(commandIn_, command);
  // The return to 0 makes a repeated command a change again: command 1 asked for twice writes 1,
  // 0, 1, 0.
  write(commandIn_, 0);
}

// The write must come first, because the value read back is the answer to it. If 90 is asked for
// and the memory stays at 12, programIn_ reads 12 and the output goes back to 12. With no attached
// input there is no answer to read, and the output keeps what was asked.
void CPatchSelDecorator::OnProgramOut() {
  write(programIn_, programOut_.getValue());
  // The patch memory selects only the programs the host sees: a program it refused is not
  // shown. The inputs attached to the output, told after this, read the program there is.
  if (programIn_.isAttached()) programOut_.setValueQuiet(programIn_.getValue());
}

void CPatchSelDecorator::OnFileDropdown() { runCommand(fileDropdown_.getValue()); }

// A copy only on a release: a repeated false (a control refreshing its value) asks nothing, so
// "Patch Copy" never opens without a press.
void CPatchSelDecorator::OnCopyButton() {
  const bool down = copyButton_.getValue();
  const bool released = copyDown_ && !down;
  // Stored before the command runs, so a button update that arrives during runCommand already sees
  // the button as up. The release is also used up when there is no root view, and no copy follows
  // later.
  copyDown_ = down;
  if (released && GetRootView()) runCommand(1);
}

void CPatchSelDecorator::OnIncrement() {
  const bool down = increment_.getValue();
  const int32_t program = programIn_.getValue();
  // At 126 a release asks for 127; at 127 it asks for nothing, and the flag below is still
  // updated.
  if (incrementDown_ && !down && program < 127) programOut_.setValue(program + 1);
  incrementDown_ = down;
}

void CPatchSelDecorator::OnDecrement() {
  const bool down = decrement_.getValue();
  const int32_t program = programIn_.getValue();
  // At 1 a release asks for 0; at 0 it asks for nothing.
  if (decrementDown_ && !down && program > 0) programOut_.setValue(program - 1);
  decrementDown_ = down;
}

CVisualOb* create_patch_sel_decorator(Module_Info*) { return new CPatchSelDecorator; }

namespace {

constexpr uint32_t kHost = PF_PRIVATE | PF_HOST_CONNECTED;

// The host-connected inputs are named after the host controls they bind to.
constexpr PinDescriptor kPatchAutomatorGuiPins[] = {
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
// Rows are matched to the Pin enum by position, and this checks only their number. Two swapped
// rows would still compile but would tie handlers to the wrong pins, so change the enum and the
// table together.
static_assert(std::size(kPatchAutomatorGuiPins) == CPatchSelDecorator::kPinCount);

TW_REGISTER_PANEL_SIDE(u"TW Patch Automator", kPatchAutomatorGuiPins, &create_patch_sel_decorator);

}  // namespace
