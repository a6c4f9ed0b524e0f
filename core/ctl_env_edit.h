#pragma once
// Ctl_Env_Edit: the document module of "Multistage Env". It keeps the drawn envelope (points
// in time order and the sustain point) and the record list of segment tables made from it;
// whenever its audio module exists and after every change of the shape it publishes a new
// table and notifies the audio module and each of its voice clones (code 7), which take the
// newest table. The panel editor (text form, drawing, mouse) builds on it. GUI thread, except
// the IEnvSegmentSource operations, which the audio thread calls.

#include <cstdint>
#include <vector>

#include "core/cug.h"
#include "core/env_segments.h"

class Ctl_Env_Edit : public CUG, public IEnvSegmentSource {
  TW_DECLARE_SERIAL(Ctl_Env_Edit)

 public:
  // Code of the notification that tells the audio side the segments changed.
  static constexpr int32_t kSegmentsChanged = 7;

  // For the archive: no module type.
  Ctl_Env_Edit();
  // The default shape: (0.1 s, 1.0), sustain (0.4 s, 0.8), (1.0 s, 0.0).
  explicit Ctl_Env_Edit(IModuleType* type);

  // Load only: the CUG part, then from document version 111000 the panel rectangle.
  void Serialize(CArchive& ar) override;
  DocRect GetPlacement(int32_t viewKind) override;
  void SetPlacement(int32_t viewKind, const DocRect& rect) override;
  // The CUG operation; when it made an audio module, the table of the present shape.
  ug_base* CreateDspUnit() override;

  // A new shape (points in time order, sustain point index or -1), sent to the audio side.
  void SetShape(std::vector<env_point> points, int32_t sustain);
  const std::vector<env_point>& Points() const { return points_; }
  int32_t SustainIndex() const { return sustain_; }
  // Builds the table of the shape, publishes it and notifies the audio module and its clones;
  // nothing while there is no audio module.
  void sendSegmentsToDsp();
  const EnvSegmentTables& Tables() const { return tables_; }

  // ---- IEnvSegmentSource (audio thread) ----
  const EnvSegmentRecord* acquireNewest() override { return tables_.acquireNewest(); }
  void release(const EnvSegmentRecord* record) override { tables_.release(record); }

 private:
  std::vector<env_point> points_;
  int32_t sustain_ = -1;
  DocRect panelRect_;
  EnvSegmentTables tables_;
};

CDocOb* create_Ctl_Env_Edit(Module_Info* type);
