#pragma once
// Codes shared by pins, pin descriptions, GUI pins and patch parameters: datatypes, directions,
// the flag word of a pin description and the field codes of a patch parameter.

#include <cstdint>

enum PlugDatatype : int32_t {
  DT_ENUM = 0,
  DT_STRING = 1,
  DT_MIDI = 2,
  DT_DOUBLE = 3,
  DT_BOOL = 4,
  DT_VOLTS = 5,
  DT_FLOAT = 6,
  DT_INT = 8,
  DT_BLOB = 10,
};

enum PlugDirection : int32_t {
  DR_IN = 0,
  DR_OUT = 1,
};

// Flag word of a pin description. Bits without a name are carried and reported by the
// description queries (testFlag0x40 and the like).
enum PlugFlags : uint32_t {
  PF_NONLINEAR_INPUT = 0x1,
  PF_IGNORE_PATCH_CHANGE = 0x2,
  PF_AUTO_RENAME = 0x4,
  PF_AUTO_DUPLICATE = 0x8,
  PF_FILENAME = 0x10,
  PF_OUTPUT_VALUE = 0x20,
  PF_FLAG_0x40 = 0x40,
  PF_MULTI_INPUT = 0x80,
  PF_PRIVATE = 0x100,
  PF_LINEAR_INPUT = 0x200,
  PF_GUI = 0x400,
  PF_AUTO_ENUM_LIST = 0x800,
  PF_HIDE_WITH_SPARE = 0x1000,
  PF_NO_AUTOMATION = 0x2000,
  PF_ANY_ENUM_LIST = 0x4000,
  PF_FLAG_0x8000 = 0x8000,
  PF_PARAMETER = 0x10000,
  PF_FLAG_0x20000 = 0x20000,
  PF_MINIMISED = 0x40000,
  PF_CONTAINER_IO = 0x80000,
  PF_SDK2 = 0x100000,
  PF_HOST_CONNECTED = 0x200000,
  PF_POLYPHONIC = 0x400000,
  PF_FLAG_0x800000 = 0x800000,
  PF_AUTO_CONFIGURE_PARAMETER = 0x2000000,
  PF_FLAG_0x4000000 = 0x4000000,
};

// Which field of a patch parameter a pin carries.
enum ParameterFieldId : int32_t {
  FT_VALUE = 0,
  FT_SHORT_NAME = 1,
  FT_FIELD_2 = 2,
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

// Datatype of a parameter field, -1 when the field's type follows the parameter.
int32_t parameter_field_datatype(int32_t field);
// Fixed byte size of a parameter field's value, -1 when it has none.
int32_t parameter_field_size(int32_t field);
