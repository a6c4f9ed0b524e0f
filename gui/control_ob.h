#pragma once
// control_ob_base and control_ob: module document objects of panel controls from documents of
// older versions, each with a panel rectangle of its own. They are read (through their archive
// class names) so that such documents load; they show nothing on the panel and offer no
// features. Documents are only read: storing one raises the archive's write-only error.
//
// Archive form: the module (CUG) part, an object reference (read and not otherwise used), the
// panel rectangle as four int32 (left, top, right, bottom); control_ob then has a list of
// entries of three int32, ended by a single -1 in the place of an entry's first word, which is
// read and dropped.
//
// GUI thread only.

#include "core/cug.h"

class control_ob_base : public CUG {
  TW_DECLARE_SERIAL(control_ob_base)

 public:
  control_ob_base() { panelRect_ = {0, 0, 20, 20}; }
  explicit control_ob_base(IModuleType* type) : CUG(type) { panelRect_ = {0, 0, 20, 20}; }

  void Serialize(CArchive& ar) override;
  // The panel rectangle for the panel view (128); the module's placement for other views.
  DocRect GetPlacement(int32_t viewKind) override;
  // Panel view: a different rectangle is stored and notified (DN_PLACEMENT with 128); every view
  // kind also sets the module's placement.
  void SetPlacement(int32_t viewKind, const DocRect& rect) override;

 private:
  DocRect panelRect_;
};

class control_ob : public control_ob_base {
  TW_DECLARE_SERIAL(control_ob)

 public:
  control_ob() = default;
  explicit control_ob(IModuleType* type) : control_ob_base(type) {}

  void Serialize(CArchive& ar) override;
  bool getFeatureInfo(int32_t, FeatureInfo&) override { return false; }
  void CreatePanelControls(CVisualOb*, PanelHandleMap*) override {}

  // Entries the legacy list held (read and dropped).
  int32_t DroppedEntries() const { return dropped_; }

 private:
  int32_t dropped_ = 0;
};
