#pragma once
// Panel-side values of document pins, by pin datatype: DT_ENUM as a 16-bit value with an
// enumeration list, DT_STRING as text with a file extension, DT_BOOL, DT_FLOAT (and DT_VOLTS
// for defaults) as a ranged float, DT_INT. Text converts by the C-locale rules of the
// conversion helpers. GUI thread only.

#include <cstdint>

#include "platform/text.h"

class generic_control;
class generic_feature;
class has_features;
class IPlug;

// A variable for an output pin, owned by the caller, telling `owner`; null for other datatypes.
generic_feature* make_gui_variable(int32_t datatype, has_features* owner, const CString& value,
                                   const CString& enumList, const CString& fileExtension);
// A control for an input pin, detached, telling `owner`; null for other datatypes.
generic_control* make_gui_control(int32_t datatype, has_features* owner);
// Stores the text, converted by datatype, into a variable of the matching type (setValue);
// false when the datatype or the variable's type does not fit.
bool set_gui_variable_from_text(generic_feature* variable, int32_t datatype, const CString& text);
// The variable's value as text (integers and booleans "%d", floats by magnitude).
bool gui_variable_text(generic_feature* variable, int32_t datatype, CString& text);
// Applies a GUI pin's default to the panel side: into its variable when it is an SDK2 pin
// that has one, otherwise as DN_PIN_DEFAULT_CHANGED to the document.
void apply_default_to_panel(IPlug* pin);
