#pragma once
// The description of one module pin as a module type declares it: name, direction, datatype,
// default text, extra text (enumeration list, file extension or range), flags, and the module
// members that receive the pin's value or sample buffer. Audio modules list their pins as these;
// the module registry keeps one list per module type; document pins rest on one.
//
// This is the in-memory form. Built and read on the thread that builds documents and graphs.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/text.h"

// Datatype of a pin. The numbers are stored in documents.
enum PlugDatatype : int32_t {
  DT_ENUM = 0,    // 16-bit integer member (selected entry)
  DT_STRING = 1,  // text
  DT_MIDI = 2,    // routes MIDI events only
  DT_DOUBLE = 3,
  DT_BOOL = 4,
  DT_VOLTS = 5,   // audio-rate signal, 1.0 = 10 volts
  DT_FLOAT = 6,
  DT_INT = 8,
  DT_BLOB = 10,
};

enum PlugDirection : int32_t {
  DR_IN = 0,
  DR_OUT = 1,
};

// Flag word of a pin description.
enum PlugFlags : int32_t {
  PF_NONLINEAR_INPUT = 0x1,
  PF_IGNORE_PATCH_CHANGE = 0x2,
  PF_AUTO_RENAME = 0x4,
  PF_AUTO_DUPLICATE = 0x8,
  PF_FILENAME = 0x10,
  PF_OUTPUT_VALUE = 0x20,
  PF_SPARE_0x40 = 0x40,      // carried by spare pins; every container IO pin answers it
  PF_MULTI_INPUT = 0x80,     // an input that takes any number of connections (adders)
  PF_PRIVATE = 0x100,
  PF_LINEAR_INPUT = 0x200,
  PF_GUI = 0x400,
  PF_AUTO_ENUM_LIST = 0x800,
  PF_HIDE_WITH_CONTAINER_SPARE = 0x1000,
  PF_NO_AUTOMATION = 0x2000,
  PF_ANY_ENUM_LIST = 0x4000,
  PF_PARAMETER_REVERSED = 0x8000,  // parameter-bound; the audio-side plug takes the opposite direction
  PF_PARAMETER = 0x10000,
  PF_PARAMETER_FLAG_0x20000 = 0x20000,
  PF_MINIMISED = 0x40000,
  PF_CONTAINER_IO = 0x80000,
  PF_SDK2 = 0x100000,
  PF_HOST_CONNECTED = 0x200000,
  PF_POLYPHONIC = 0x400000,
  PF_FLAG_0x800000 = 0x800000,
  PF_AUTO_CONFIGURE_PARAMETER = 0x2000000,
  PF_TEXT_CONVERSION = 0x4000000,
};

// Which field of a patch parameter a pin carries.
enum ParameterFieldId : int32_t {
  FT_VALUE = 0,
  FT_SHORT_NAME = 1,
  FT_LONG_NAME = 2,
  FT_MENU_ITEMS = 3,
  FT_MENU_SELECTION = 4,
  FT_RANGE_LO = 5,
  FT_RANGE_HI = 6,
  FT_ENUM_LIST = 7,
  FT_FILE_EXTENSION = 8,
  FT_IGNORE_PROGRAM_CHANGE = 9,
  FT_PRIVATE = 10,
  FT_AUTOMATION = 11,
  FT_AUTOMATION_SYSEX = 12,
  FT_DEFAULT = 13,
  FT_GRAB = 14,
  FT_NORMALIZED = 15,
  FT_FIELD_16 = 16,
};

// Datatype of a parameter field, -1 when the field has no fixed type (or the code is unknown).
int32_t parameter_field_datatype(int32_t field);
// Byte size of a parameter field's value, -1 when it has no fixed size (or the code is unknown).
int32_t parameter_field_size(int32_t field);

class InterfaceObject {
 public:
  // An empty description (as the archive reader creates it before reading the fields).
  InterfaceObject() = default;

  // From a module's own pin list. `variable` is the module member that holds the pin's value
  // (or null); `buffer` the member that receives an audio pin's sample-buffer pointer (or null).
  InterfaceObject(void* variable, CString name, PlugDirection direction, PlugDatatype datatype,
                  CString defaultText, CString extraText, int32_t flags, CString hint,
                  float** buffer = nullptr);

  // From a registration pin record: the pin's index is its plug id; a notes text of
  // "{FT_SHORT_NAME}" or "{FT_ENUM_LIST}" selects that parameter field.
  InterfaceObject(int32_t index, CString name, PlugDirection direction, PlugDatatype datatype,
                  CString defaultText, CString extraText, int32_t flags, CStringView notes);

  virtual ~InterfaceObject() = default;

  InterfaceObject(const InterfaceObject&) = default;
  InterfaceObject& operator=(const InterfaceObject&) = default;

  // Fields.
  PlugDirection getDirection() const { return direction_; }
  PlugDatatype getDatatype() const { return datatype_; }
  const CString& getName() const { return name_; }
  const CString& getDefault() const { return default_; }
  const CString& getExtraText() const { return extraText_; }
  const CString& getHint() const { return hint_; }
  const CString& getHostConnectName() const { return hostConnectName_; }
  int32_t getFlags() const { return flags_; }
  int32_t getPlugId() const { return plugId_; }
  int32_t getParameterId() const { return parameterId_; }
  int32_t getParameterField() const { return parameterField_; }
  void* getVariablePtr() const { return variable_; }
  float** getValuePtr() const { return buffer_; }

  void setPlugIdField(int32_t id) { plugId_ = id; }
  void setParameterIdField(int32_t id) { parameterId_ = id; }
  void setParameterFieldField(int32_t field) { parameterField_ = field; }
  void setHostConnectNameField(CString name) { hostConnectName_ = std::move(name); }
  void setHint(CString hint) { hint_ = std::move(hint); }

  // Flag queries.
  bool testFlags(int32_t mask) const { return (flags_ & mask) != 0; }
  bool isNotLinearInput() const { return !testFlags(PF_LINEAR_INPUT); }
  bool ignoresPatchChange() const { return testFlags(PF_IGNORE_PATCH_CHANGE); }
  bool isFilename() const { return testFlags(PF_FILENAME); }
  bool testFlag0x40() const { return testFlags(PF_SPARE_0x40); }
  bool isAutoRename() const { return testFlags(PF_AUTO_RENAME); }
  bool isAutoDuplicate() const { return testFlags(PF_AUTO_DUPLICATE); }
  bool isParameterBound() const { return testFlags(PF_PARAMETER | PF_PARAMETER_REVERSED); }
  bool isHostConnected() const { return testFlags(PF_HOST_CONNECTED); }
  bool isPolyphonic() const { return testFlags(PF_POLYPHONIC); }
  bool testFlag0x800000() const { return testFlags(PF_FLAG_0x800000); }
  bool testFlag0x4000000() const { return testFlags(PF_TEXT_CONVERSION); }
  bool isGuiPlug() const { return testFlags(PF_GUI); }
  bool isSdk2Plug() const { return testFlags(PF_SDK2); }
  bool testFlags0x8400() const {
    return (flags_ & (PF_GUI | PF_PARAMETER_REVERSED)) == (PF_GUI | PF_PARAMETER_REVERSED);
  }
  bool isMinimised() const { return testFlags(PF_MINIMISED); }
  bool isAutoConfigureParameter() const { return testFlags(PF_AUTO_CONFIGURE_PARAMETER); }
  bool hasOutputValue() const { return testFlags(PF_OUTPUT_VALUE); }
  bool checksEnumList() const { return !testFlags(PF_ANY_ENUM_LIST); }
  bool isPrivate() const { return testFlags(PF_PRIVATE); }
  // A panel-only pin: a GUI pin that is not parameter-reversed. Audio modules make no plug for it.
  bool isPanelOnly() const { return isGuiPlug() && !testFlags(PF_PARAMETER_REVERSED); }

  // The description's own answer for automatic enumeration lists: only for DT_ENUM pins; a GUI
  // pin by its flag, any other by an extra text of "{AUTO}".
  bool hasAutoEnumList() const;
  // "Volts" for audio pins, empty otherwise.
  CString getUnitText() const;

 protected:
  void* variable_ = nullptr;
  PlugDirection direction_ = DR_IN;
  CString hint_;
  CString name_;
  CString default_;
  CString extraText_;
  int32_t flags_ = 0;
  PlugDatatype datatype_ = DT_ENUM;
  float** buffer_ = nullptr;
  int32_t plugId_ = -1;
  int32_t parameterId_ = -1;
  int32_t parameterField_ = FT_VALUE;
  CString hostConnectName_;

 private:
  void applyNonLinearRule();
};

// A module's pin list; the list owns its descriptions.
using InterfaceObjectArray = std::vector<std::unique_ptr<InterfaceObject>>;
