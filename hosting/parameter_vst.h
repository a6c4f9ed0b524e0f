#pragma once
// The parameters of a plug-in hosted in a "VST Plugin" module, as panel objects reach them
// through the module's IGuiHost: parameter_vst, one per plug-in parameter (its handle is the
// plug-in's parameter index), and VstHostParameter, the five fixed extra parameters with the
// handles 10000 to 10004 that carry the plug-in's programs and the patch commands.
// VstParameterIterator lists them all in handle order.
//
// Field values cross as raw bytes (patch/gui_host.h): texts as UTF-16 units without terminator,
// integers and floats as 4 bytes, booleans as 1 byte; a field without a value gives no bytes.
//
// Threads: GUI thread, except parameter_vst::applyControllerValue (audio thread).

#include <cstdint>
#include <vector>

#include "patch/gui_host.h"
#include "platform/text.h"

class Ctl_VST_Plugin;
class VstHostedPlugin;
struct VstControllerAssignment;

class parameter_vst final : public IGuiHostParameter {
 public:
  // The menu of the parameter's controller cell (FT_MENU_ITEMS).
  static constexpr const char16_t* kMenuItems = u"Edit...=1,Clear";
  // FT_MENU_SELECTION values.
  static constexpr int32_t kMenuEdit = 1;
  static constexpr int32_t kMenuClear = 2;

  // `assignment` is the parameter's entry in the module's assignment array (the controller and
  // the MIDI automation state shared with the audio object); it outlives the parameter.
  parameter_vst(Ctl_VST_Plugin* owner, int32_t index, VstControllerAssignment* assignment);

  // ---- IGuiHostParameter ----
  // Nothing: the module owns its parameters.
  int32_t release() override { return 0; }
  int32_t canBeAutomated(bool* out) override;
  int32_t isPolyphonic(bool* out) override;
  int32_t getFlag3(bool* out) override;
  int32_t isPrivate(bool* out) override;
  int32_t getHandle(int32_t* out) override;
  int32_t getFieldType(int32_t field, int32_t* out) override;
  // Applies the field (FT_MENU_SELECTION 1 "Edit..." opens "Assign Controller" for this
  // parameter, 2 "Clear" removes the controller; FT_AUTOMATION sets it; FT_NORMALIZED sets the
  // plug-in's value and tells the listeners of the new display text), then tells the listeners
  // of the field as it was set. Other fields are echoed only.
  int32_t setField(int32_t field, int32_t voice, const void* bytes, int32_t size) override;
  int32_t getFieldSize(int32_t field, int32_t voice, int32_t* out) override;
  int32_t getField(int32_t field, int32_t voice, std::vector<uint8_t>* out) override;

  int32_t index() const { return index_; }
  bool isAutomatable();
  // The MIDI assignment: kind in the top byte, number below; -1 none.
  int32_t getController() const;
  // Stores the assignment and has the audio object rebuild its controller lists.
  void setController(int32_t id);
  // A value kept for the panel, read by nothing else.
  int32_t getUserValue() const { return userValue_; }
  void setUserValue(int32_t value) { userValue_ = value; }

  CString getDisplayText();
  CString getName();
  // The plug-in's normalised value.
  float getValue();
  void setValue(float value);
  // The text read as a number (nothing for a text that is none).
  void setValueFromText(CStringView text);

  // Tells the listeners of the plug-in's value (FT_NORMALIZED), then of its display text.
  void refresh();

  // Audio thread, after the audio object stored the assignment's 14-bit value: sets the
  // plug-in's parameter to value / 16256 (127 × 128, so a high byte of 127 gives exactly 1.0;
  // larger values are held to 1.0) and marks the assignment changed for the panel.
  static void applyControllerValue(VstHostedPlugin& plugin, VstControllerAssignment& assignment);

 private:
  Ctl_VST_Plugin* owner_;
  VstControllerAssignment* assignment_;
  int32_t index_;
  int32_t userValue_ = 0;
};

// A fixed extra parameter of the module: 10000 "Program" (the current program), 10001
// "ProgramName" (its name), 10002 "ProgramNamesList" (every name, each followed by ","), 10003
// "MidiChannelIn" (no value), 10004 "PatchCommands" (runs a patch command). The module owns the
// five; their users never delete them.
class VstHostParameter final : public IGuiHostParameter {
 public:
  static constexpr int32_t kFirstHandle = 10000;
  static constexpr int32_t kCount = 5;
  enum Handle : int32_t {
    kProgram = 10000,
    kProgramName = 10001,
    kProgramNamesList = 10002,
    kMidiChannelIn = 10003,
    kPatchCommands = 10004,
  };
  // The handle's host-control name ("Program" to "PatchCommands"); empty for other handles.
  static CStringView Name(int32_t handle);
  // The list of 10004's FT_ENUM_LIST: every entry's number is the patch command it runs.
  static constexpr const char16_t* kPatchCommandList =
      u"Load Bank=4,Save Bank=5,Load Inst=2,Save Inst=3";

  VstHostParameter(Ctl_VST_Plugin* owner, int32_t handle) : owner_(owner), handle_(handle) {}

  int32_t release() override { return 0; }
  int32_t canBeAutomated(bool* out) override;
  int32_t isPolyphonic(bool* out) override;
  int32_t getFlag3(bool* out) override;
  int32_t isPrivate(bool* out) override;
  int32_t getHandle(int32_t* out) override;
  int32_t getFieldType(int32_t field, int32_t* out) override;
  // By the handle alone, whatever the field: 10000 selects the program given (one the plug-in
  // does not have is refused, and the listeners hear the current one), 10001 renames the current
  // program, 10004 runs the patch command given; 10002 and 10003 take nothing.
  int32_t setField(int32_t field, int32_t voice, const void* bytes, int32_t size) override;
  int32_t getFieldSize(int32_t field, int32_t voice, int32_t* out) override;
  int32_t getField(int32_t field, int32_t voice, std::vector<uint8_t>* out) override;

 private:
  Ctl_VST_Plugin* owner_;
  int32_t handle_;
};

// The module's parameters in handle order: every plug-in parameter index below the count (an
// index without a parameter object gives a null current, which users skip), then 10000 to
// 10004. Made done; first() starts it, and a done iterator stays done.
class VstParameterIterator final : public IGuiHostParameterIterator {
 public:
  explicit VstParameterIterator(Ctl_VST_Plugin* owner) : owner_(owner) {}
  // Deletes the iterator.
  int32_t release() override;
  int32_t first() override;
  int32_t next() override;
  int32_t isDone(bool* out) override;
  int32_t current(IGuiHostParameter** out) override;
  int32_t position() const { return position_; }

 private:
  // From the last plug-in parameter on to the first host parameter.
  void skipToHostParameters();

  Ctl_VST_Plugin* owner_;
  int32_t position_ = -1;
};
