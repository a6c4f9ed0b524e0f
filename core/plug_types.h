#pragma once
// Codes shared by pins, pin descriptions, GUI pins and patch parameters: datatypes,
// directions, the flag word of a pin description and the field codes of a patch parameter.

#include <cstdint>

// Datatype of a pin. The numbers are stored in documents.
enum PlugDatatype : int32_t {
  DT_ENUM = 0,    // 16-bit integer member (selected entry)
  DT_STRING = 1,  // text
  DT_MIDI = 2,    // routes MIDI events only
  DT_DOUBLE = 3,
  DT_BOOL = 4,
  DT_VOLTS = 5,  // audio-rate signal, 1.0 = 10 volts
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
  PF_SPARE_0x40 = 0x40,   // carried by spare pins; every container IO pin answers it
  PF_MULTI_INPUT = 0x80,  // an input that takes any number of connections (adders)
  PF_PRIVATE = 0x100,
  PF_LINEAR_INPUT = 0x200,
  PF_GUI = 0x400,
  PF_AUTO_ENUM_LIST = 0x800,
  PF_HIDE_WITH_CONTAINER_SPARE = 0x1000,
  PF_NO_AUTOMATION = 0x2000,
  PF_ANY_ENUM_LIST = 0x4000,
  PF_PARAMETER_REVERSED =
      0x8000,  // parameter-bound; the audio-side plug takes the opposite direction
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
