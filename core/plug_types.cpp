/*
 * Looks up the datatype and byte size of a parameter field in one constant table, through two
 * functions that share a bounds-checked lookup.
 */
#include "core/plug_types.h"

namespace {

struct FieldType {
  int32_t datatype;
  int32_t size;
};

// The field number is the row index, so rows must stay in field order: field 4 gives DT_INT and
// size 4.
constexpr FieldType kFieldTypes[] = {
    {-1, -1},         // FT_VALUE
    {DT_STRING, -1},  // FT_SHORT_NAME
    {DT_STRING, -1},  // 2
    {DT_STRING, -1},  // FT_MENU_ITEMS
    {DT_INT, 4},      // FT_MENU_SELECTION
    {-1, -1},         // FT_RANGE_LO
    {-1, -1},         // FT_RANGE_HI
    {DT_STRING, -1},  // FT_ENUM_LIST
    {DT_STRING, 0},   // FT_FILE_EXTENSION
    {DT_BOOL, 1},     // FT_IGNORE_PROGRAM_CHANGE
    {DT_BOOL, 1},     // FT_PRIVATE
    {DT_INT, 4},      // FT_AUTOMATION
    {DT_STRING, -1},  // FT_AUTOMATION_SYSEX
    {-1, -1},         // FT_DEFAULT
    {DT_BOOL, 1},     // FT_GRAB
    {DT_FLOAT, 4},    // FT_NORMALIZED
    {DT_BOOL, 1},     // 16
};

const FieldType* field_type(int32_t field) {
  // A field outside 0 to 16 gives null, which both callers turn into -1, the same value some rows
  // hold.
  if (field < 0 || field >= static_cast<int32_t>(sizeof(kFieldTypes) / sizeof(kFieldTypes[0])))
    return nullptr;
  return &kFieldTypes[field];
}

}  // namespace

int32_t parameter_field_datatype(int32_t field) {
  const FieldType* f = field_type(field);
  return f ? f->datatype : -1;
}

int32_t parameter_field_size(int32_t field) {
  const FieldType* f = field_type(field);
  return f ? f->size : -1;
}
