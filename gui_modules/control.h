#pragma once
// CControl: the document object shared by the built-in panel control modules (slider, list
// entry, meters, text entry, keyboards, displays, envelope editor, sequencers, ...). It is a
// module (CUG) that also presents the module's value to the panel as a generic_parameter. It
// keeps the value's datatype, how many values the module stores (one per program, or one in
// all), and the module's rectangle on the panel; it formats and parses the value as text and
// refreshes the panel when an appearance plug changes. Derived modules store the values.
//
// The value operations take the number of the stored value (0 to value count - 1), or -1 for
// the current one (derived modules resolve it with GetValueIndex).
//
// GUI thread only.

#include <cstdint>

#include "core/cug.h"
#include "core/generic_parameter.h"

class CControl : public CUG, public generic_parameter {
  TW_DECLARE_SERIAL(CControl)

 public:
  // For the archive: no module type.
  CControl();
  // Value count 128, datatype DT_DOUBLE, empty panel rectangle.
  explicit CControl(IModuleType* type);
  // The panel's watchers hear DN_DESTROYING first, while the whole object is still there.
  ~CControl() override;

  // ---- own virtual operations ----
  // DN_VALUE_CHANGED to its watchers: data 0 when `cleared`, else 1.
  virtual void NotifyValueWatchers(bool cleared);
  virtual void SetValueInt(int32_t index, int32_t value) {}
  virtual void SetValueDouble(int32_t index, double value) {}
  // By datatype: 0 reads a base-10 integer (SetValueInt), 3 and 6 a number (SetValueDouble);
  // other datatypes ignore the text.
  virtual void SetValueText(int32_t index, const CString& text);
  virtual double GetValueDouble(int32_t index) { return 0.0; }
  virtual int32_t GetValueInt(int32_t index) { return 0; }
  // By datatype: 0 "%d"; 3 and 6 the value as a float in the host's display format
  // (float_to_string with automatic decimals: "0.50", "0.0", "10.00", "12.5"); other datatypes
  // "UnSupported Datatype".
  virtual void GetValueText(CString& text, int32_t index);
  // The state block of a legacy control; nothing uses it.
  virtual void ApplyLegacyBlock(const int32_t words[8]) {}
  virtual void SetText(const CString& text) {}
  // NotifyValueWatchers(false).
  virtual void RefreshAppearance();

  void SetDatatype(int32_t datatype) { datatype_ = datatype; }
  int32_t GetValueDatatype() const { return datatype_; }
  void SetValueCount(int32_t count) { valueCount_ = count; }
  int32_t GetValueCount() const { return valueCount_; }
  const DocRect& GetPanelRect() const { return panelRect_; }
  // The parent container hears DN_PLUGS_CHANGED with this module; then the panel
  // refreshes (RefreshAppearance).
  void NotifyParentAndRefresh();
  // SetValueText(0, text) when the module stores any value.
  void ApplyValueText(const CString& text);
  // 1 (or 0 for a value count of 0) when the module ignores program changes, that is when it
  // has no "Ignore Program Change" plug or that plug's default is "1"; else the value count.
  int32_t GetProgramCount();
  // The parent's current program when more than one value is stored, else 0.
  int32_t GetValueIndex();

  // ---- CUG ----
  // The CUG part, then the panel rectangle: four int32 left, top, right, bottom (a short read
  // raises the archive's end-of-file error).
  void Serialize(CArchive& ar) override;
  DocRect GetPlacement(int32_t viewKind) override;
  // Panel view: a different rectangle is stored and the module notifies DN_PLACEMENT with 128.
  void SetPlacement(int32_t viewKind, const DocRect& rect) override;
  void SetTitle(const CString& title) override;
  bool GetShowTitleOnPanel() override { return true; }
  // "Appearance", "Show Readout", "Show Title On Panel" and "Hint" (exactly) refresh the panel.
  void OnPlugValueChanged(IPlug* plug) override;

  // ---- generic_parameter ----
  CString getUnitText() override { return {}; }
  bool followsPrograms() override { return GetProgramCount() > 1; }
  bool isModuleParameter() override { return true; }
  bool isWritable() override { return true; }
  CString getValueText() override;
  void setValueText(const CString& text) override { SetValueText(-1, text); }
  CString getName() override { return GetTitle(); }
  void setName(const CString& name) override { SetTitle(name); }
  int32_t getDatatype() override { return datatype_; }
  CString getEnumList() override { return {}; }
  // The default of the module's "Hint" plug, or empty.
  CString getHint() override;
  CString getExtraText() override { return {}; }
  bool isFilename() override { return false; }

 private:
  int32_t valueCount_ = 128;
  int32_t datatype_ = DT_DOUBLE;
  DocRect panelRect_;
};
