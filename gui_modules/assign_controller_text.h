#pragma once
// The texts and ids of "Assign Controller" (gui_modules/dlg_assign_controller.h): the rows of
// its type list, the controller id of a type and number and back, the system-exclusive text as
// typed, kept and shown, and the number field. Plain functions over text, any thread.

#include <cstdint>

#include "platform/text.h"

// The type list: text and automation kind of each row.
struct ControllerType {
  const char16_t* text;
  int32_t code;
};
inline constexpr ControllerType kControllerTypes[] = {
    {u"<none>", -1},
    {u"CC", 2},
    {u"RPN", 3},
    {u"NRPN", 4},
    {u"SYSEX", 5},
    {u"Poly Trigger", 24},
    {u"Poly Gate", 20},
    {u"Poly Pitch", 7},
    {u"Poly Velocity Key On", 21},
    {u"Poly Velocity Key Off", 22},
    {u"Poly Aftertouch", 23},
    {u"Voice ID", 27},
    {u"Bender", 6},
};
inline constexpr int32_t kControllerTypeCount = 13;

namespace assign_controller {
// The row of a kind, or -1 when no row has it.
int32_t row_of_kind(int32_t kind);
// The number a dialog shows for an id: 0 for kinds -1, 5, 6 and 27, the low 8 bits for 2, the
// low 16 for 3 and 4, the low 7 for 7 and 20 to 24; other kinds keep `previous`.
int32_t number_of_id(int32_t id, int32_t previous);
// The id of a type code and number: the number masked (0xFFFF for 3 and 4, 0 for 6, 27 and
// none, else 0xFF) below the code in the top byte; "<none>" is the id of no assignment, -1.
int32_t id_of(int32_t code, int32_t number);
// A typed system-exclusive text as the parameter keeps it: a to f in capitals, blanks removed.
CString sysex_from_typed(CStringView typed);
// As the dialog shows it: a blank after every second character.
CString sysex_for_display(CStringView stored);
// The number field's text as a base-10 number (blanks around it allowed); false when it is not
// one or does not fit 32 bits.
bool parse_number(CStringView text, int32_t& out);
}  // namespace assign_controller
