#pragma once
// Writing through a GUI input pin: what panel objects do when the user changes a value that a
// pin of theirs shows (a dragged knob, a chosen file, a pressed button). GUI thread only.

#include "core/gui_pin.h"

// Writes an input pin's value into what it is attached to, so that every listener of that value
// hears it (the pin's own delegates too). A value equal to the one held is reported all the
// same, for pins that carry events (a chosen menu entry). Nothing while the pin is detached.
template <class T>
void write_gui_input(GuiPinIn<T>& pin, const T& value, bool evenIfEqual = false) {
  if (!pin.isAttached()) return;
  auto* variable = pin.typedVariable();
  if (evenIfEqual && variable->getValue() == value) {
    variable->onValueSet();
    variable->notifyControls(nullptr);
    return;
  }
  variable->setValue(value, nullptr);
}
