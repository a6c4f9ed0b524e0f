#pragma once
// ui_control2: a control module of older documents, kept so that they load. Only the archive
// makes it; it adds a text variable that no pin is bound to (its text, SetText). When one of
// its outputs is first connected it takes what it shows from the pin at the far end: the range,
// the file extension as its text, the pin's default as its value, and whether it ignores
// program changes.
//
// GUI thread only.

#include "core/pin_range.h"
#include "gui_modules/control.h"

class ui_control2 : public CControl {
  TW_DECLARE_SERIAL(ui_control2)

 public:
  // For the archive: no module type.
  ui_control2() = default;
  explicit ui_control2(IModuleType* type) : CControl(type) {}

  // A new connection: configureFromConnection.
  void OnConnect(CLine2* connection) override;
  // Only for a connection from an output of this module (not MIDI) that is its only one, to a
  // chain whose far input end is another pin: the range (unless the output is a list), the
  // file extension as text (then the appearance is rebuilt), the input's default as the
  // value of program 0, and "1" for "Ignore Program Change" when the far pin ignores them.
  void configureFromConnection(CLine2* connection);

  void SetText(const CString& text) override { addin_.setValue(text); }
  CString GetText() const { return addin_.getValue(); }
  const PinRange& GetRange() const { return range_; }

 private:
  variable_addin<CString, MetaData_none> addin_{this};
  PinRange range_;
};

CDocOb* create_ui_control2(Module_Info* type);
