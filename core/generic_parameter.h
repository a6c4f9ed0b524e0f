#pragma once
// The panel's uniform view of one editable value: read and written as text or as a normalised
// number, with a name, datatype and enumeration list, and subscribers that hear DN_VALUE_CHANGED
// (data 0: value changed; 1: redraw), DN_APPEARANCE_CHANGED, DN_WRITABILITY_CHANGED and
// DN_DESTROYING. The default normalised and display forms cover enumeration, boolean and double
// values. GUI thread only.

#include <cstdint>

#include "core/notifier.h"
#include "core/value_binding.h"
#include "platform/text.h"

class CVisualOb;

class generic_parameter : public Notifier {
 public:
  // Sends DN_DESTROYING to every subscriber. Holders call notifyDestroying() first thing in their
  // own destructor, so that subscribers still see a whole object when they hear it.
  ~generic_parameter() override;

  virtual bool predicate1() { return false; }
  virtual bool predicate2() { return false; }
  // The MIDI controller and the NRPN assigned to the value (-1: none).
  virtual int32_t getMidiController() { return -1; }
  virtual int32_t getNrpn() { return -1; }
  virtual void setMidiController(int32_t) {}
  virtual void setNrpn(int32_t) {}
  // A panel object of the holder's own that edits the value, or none.
  virtual CVisualOb* getBoundObject() { return nullptr; }
  virtual float getNormalised();
  virtual void setNormalised(float x);
  virtual CString getUnitText() = 0;
  // The holder keeps one value per program.
  virtual bool followsPrograms() = 0;
  virtual bool isModuleParameter() = 0;
  virtual bool isWritable() = 0;
  virtual CString getValueText() = 0;
  virtual CString textOfNormalised(float x);
  virtual CString getDisplayText();
  virtual void setValueText(const CString& text) = 0;
  virtual CString getName() = 0;
  virtual void setName(const CString& name) = 0;
  virtual int32_t getDatatype() = 0;
  virtual CString getEnumList() = 0;
  virtual int32_t getEnumMinimum();
  virtual int32_t getEnumMaximum();
  virtual CString getHint() = 0;
  virtual CString getExtraText() = 0;
  virtual bool isFilename() = 0;
  virtual int32_t number27() { return 0; }

  void notifyCleared() { notify(DN_VALUE_CHANGED, 0); }
  void notifySet() { notify(DN_VALUE_CHANGED, 1); }
  void notifyAppearanceChanged() { notify(DN_APPEARANCE_CHANGED, 0); }

 protected:
  void notifyDestroying() { notifyUntilEmpty(DN_DESTROYING); }
};

// A feature kind for one-shot events; nothing in the system creates one.
class generic_event : public generic_feature {
 public:
  virtual void fire() {}
};
