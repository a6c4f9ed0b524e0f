#pragma once
// ParamMsgMap: a parameter view (generic_parameter) of one field of another parameter object, its
// source: the name, the display text, the MIDI controller or the NRPN, so that a standard control
// watching it can show and edit that field. It draws nothing. A kind is the code the source
// notifies when that field changed; after the source's DN_DESTROYING it never touches the source
// again.
//
// Same thread rule as CVisualOb.

#include <cstdint>

#include "core/feature_table.h"
#include "core/generic_parameter.h"
#include "core/value_binding.h"
#include "gui/visual_ob.h"

class ParamMsgMap : public CVisualOb, public generic_parameter, public has_features {
 public:
  static constexpr int32_t kName = DN_NAME_CHANGED;
  static constexpr int32_t kDisplayText = DN_VALUE_CHANGED;
  static constexpr int32_t kController = DN_CONTROLLER_CHANGED;
  static constexpr int32_t kNrpn = DN_NRPN_CHANGED;

  enum Feature : int32_t { kAutoId, kFeatureCount };
  static constexpr FeatureTable<kFeatureCount> featureTable();

  // Subscribes to the source; owned by its parent (VO_OWNED); rectangle (-1, -1, -1, -1). The
  // controller kind also offers the controller list on its "AUTO_ID" feature, set to the
  // source's controller, with the list style 4.
  ParamMsgMap(generic_parameter* source, int32_t kind);
  // Its watchers hear DN_DESTROYING; it leaves the source.
  ~ParamMsgMap() override;

  void OnNotify(Notifier* source, int32_t code, intptr_t data) override;

  // ---- generic_parameter, by kind ----
  int32_t getDatatype() override;
  CString getValueText() override;
  void setValueText(const CString& text) override;
  bool isWritable() override;
  CString getEnumList() override;
  CString getHint() override;
  float getNormalised() override { return 0.0f; }
  void setNormalised(float) override {}
  CString getName() override { return u"err"; }
  void setName(const CString&) override {}
  CString getExtraText() override { return u"err"; }
  CString getUnitText() override { return {}; }
  bool followsPrograms() override { return false; }
  bool isModuleParameter() override { return false; }
  bool isFilename() override { return false; }
  // Kind 32: a new list entry (its parent owns it) whose "List" shows the "AUTO_ID" feature and
  // whose "Style" is the style variable; other kinds none.
  CVisualOb* getBoundObject() override;

  // ---- has_features: feature 0 is "AUTO_ID" ----
  bool getFeatureInfo(int32_t index, FeatureInfo& info) override;
  // A control chose a controller on "AUTO_ID": the source takes it.
  void onVariableChanged(generic_variable* variable) override;

  // ---- draws nothing ----
  void InvalidateAll(bool) override {}
  void Paint(ui::DeviceContext&) override {}
  void InvalidateArea(const ui::Rect&) override {}
  ui::Rect GetLocalRect() override { return GetRect().moveTo(0, 0); }

  generic_parameter* source() const { return source_; }
  int32_t kind() const { return kind_; }
  variable_base<short, MetaData_enum>& autoId() { return autoId_; }
  variable_base<short, MetaData_enum>& style() { return style_; }

 private:
  variable_addin<short, MetaData_enum> autoId_{this};
  variable_addin<short, MetaData_enum> style_{this};
  generic_parameter* source_;
  int32_t kind_;
};
