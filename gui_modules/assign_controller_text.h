#pragma once
// The texts and ids of "Assign Controller" (gui_modules/dlg_assign_controller.h): the rows of
// its type list, the controller id of a type and number and back, the system-exclusive text as
// typed, kept and shown, and the number field. Plain functions over text, any thread.

#include <cstdint>

#include "core/automation_kind.h"
#include "platform/text.h"

// The type list: text and automation kind of each row.
struct ControllerType {
  const char16_t* text;
  int32_t code;
};
inline constexpr ControllerType kControllerTypes[] = {
    {u"<none>", AK_NONE},
    {u"CC", AK_CC},
    {u"RPN", AK_RPN},
    {u"NRPN", AK_NRPN},
    {u"SYSEX", AK_SYSEX},
    {u"Poly Trigger", AK_VOICE_TRIGGER},
    {u"Poly Gate", AK_VOICE_GATE},
    {u"Poly Pitch", AK_VOICE_PITCH},
    {u"Poly Velocity Key On", AK_VELOCITY_KEY_ON},
    {u"Poly Velocity Key Off", AK_VELOCITY_KEY_OFF},
    {u"Poly Aftertouch", AK_POLY_AFTERTOUCH},
    {u"Voice ID", AK_VIRTUAL_VOICE_ID},
    {u"Bender", AK_BENDER},
};
inline constexpr int32_t kControllerTypeCount = 13;

namespace assign_controller {
// The row of a kind, or -1 when no row has it.
int32_t row_of_kind(int32_t kind);
// The number a dialog shows for an id: 0 for no automation, SYSEX, bender and virtual voice id,
// the low 8 bits for a CC, the low 16 for RPN and NRPN, the low 7 for the voice kinds pitch to
// trigger; other kinds keep `previous`.
int32_t number_of_id(int32_t id, int32_t previous);
// The id of a type code and number: the number masked (0xFFFF for RPN and NRPN, 0 for bender,
// virtual voice id and none, else 0xFF) below the code in the top byte; "<none>" is the id of no
// assignment, -1.
int32_t id_of(int32_t code, int32_t number);
// A typed system-exclusive text as the parameter keeps it: a to f in capitals, blanks removed.
CString sysex_from_typed(CStringView typed);
// As the dialog shows it: a blank after every second character.
CString sysex_for_display(CStringView stored);
// The number field's text as a base-10 number (blanks around it allowed); false when it is not
// one or does not fit 32 bits.
bool parse_number(CStringView text, int32_t& out);
}  // namespace assign_controller
