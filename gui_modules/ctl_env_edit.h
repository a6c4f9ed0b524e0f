#pragma once
// Ctl_Env_Edit: the document module of "Multistage Env". It keeps the drawn envelope (points
// in time order and the sustain point) and the record list of segment tables made from it;
// whenever its audio module exists and after every change of the shape it publishes a new
// table and notifies the audio module and each of its voice clones (UN_SEGMENTS_CHANGED), which
// take the newest table. The panel editor (text form, drawing, mouse) builds on it. GUI thread,
// except the IEnvSegmentSource operations, which the audio thread calls.

#include <cstdint>
#include <vector>

#include "core/cug.h"
#include "core/env_segments.h"

// The text form of an envelope: "(" time "," level ")" per point in time order, the sustain
// point's group preceded by "S", e.g. "(0.1,1.0)S(0.4,0.8)(1.0,0.0)". Parsing stops at the first
// group without a ")" (or with ")" first); values are taken as they stand (numbers that are not
// finite count as 0). Formatting writes six decimals.
void env_parse_text(CStringView text, std::vector<env_point>& points, int32_t& sustain);
CString env_format_text(const std::vector<env_point>& points, int32_t sustain);

class Ctl_Env_Edit : public CUG, public hasOwnerDrawn, public IEnvSegmentSource {
  TW_DECLARE_SERIAL(Ctl_Env_Edit)

 public:
  // For the archive: no module type.
  Ctl_Env_Edit();
  // The default shape: (0.1 s, 1.0), sustain (0.4 s, 0.8), (1.0 s, 0.0).
  explicit Ctl_Env_Edit(IModuleType* type);

  // Load only: the CUG part, then from document version 111000 the panel rectangle.
  void Serialize(CArchive& ar) override;
  // Adds the text pin a module of an older pin list lacks, then takes the shape from the text
  // value of the current program.
  void Setup(bool loaded) override;
  // A new text value (a program change, a loaded chunk) becomes the shape.
  void onVariableChanged(generic_variable* variable) override;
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

  // ---- the editor (GUI thread) ----
  static constexpr int32_t kDelSegment = 35057;
  static constexpr int32_t kInsSegment = 35058;
  static constexpr int32_t kSustainSeg = 35059;
  static constexpr int32_t kMenuGroup = 100;
  static constexpr char16_t kDefaultText[] = u"(0.1,1.0)S(0.4,0.8)(1.0,0.0)";

  // The envelope's text. It is kept per program as the text value of the module's "Shape" pin
  // (patch parameter 0); without that value (no patch memory) only here. A new text is stored,
  // parsed into the shape and published; every edit by mouse, key or menu stores the edited
  // shape's text.
  const CString& Text() const { return text_; }
  void SetText(const CString& text);
  int32_t SelectedIndex() const { return selected_; }
  float TimeSpan() const { return span_; }
  float TimeOffset() const { return offset_; }
  // The point under (x, y) of a panel object w by h pixels, or -1.
  int32_t hitTest(int32_t x, int32_t y, int32_t w, int32_t h) const;
  // Moves the selected point by the deltas: its time stays between its neighbours' (0 and 999
  // at the ends), its level within -1..1, and the last point's level at 0.
  void moveSelected(float timeDelta, float levelDelta);
  // The context-menu entries over (x, y) of a panel object w by h (selecting the point there):
  // (id, text, checked); none beside every point.
  struct MenuEntry {
    int32_t id;
    const char16_t* text;
    bool checked;
  };
  std::vector<MenuEntry> menuEntries(int32_t x, int32_t y, int32_t w, int32_t h);
  // The menu's commands on the selected point (from the panel object, with its view kind); other
  // commands go to CUG.
  int32_t OnCommand(int32_t viewKind, int32_t command) override;
  bool onIdle() override;
  void CreatePanelControls(CVisualOb* view, PanelHandleMap* handles) override;

  // ---- hasOwnerDrawn (a null object stands for a 100 by 50 panel object) ----
  void onLButtonDown(CVisualOb* object, uint32_t flags, int32_t x, int32_t y) override;
  void onMouseMove(CVisualOb* object, uint32_t flags, int32_t x, int32_t y) override;
  void onLButtonUp(CVisualOb* object, uint32_t flags, int32_t x, int32_t y) override;
  void onKeyDown(CVisualOb* object, int32_t key, int32_t repeat, uint32_t flags) override;
  void addContextMenuItems(CVisualOb* object, IContextMenuBuilder* builder, int32_t x,
                           int32_t y) override;
  void paint(CVisualOb* object, ui::DeviceContext& dc) override;
  void getDefaultSize(int32_t& width, int32_t& height) override {
    width = 100;
    height = 50;
  }
  // Tab with Shift or Ctrl held steps back. On a panel the keys held on its display tell; without
  // a panel object (tests), this setting.
  void setBackModifier(bool held) { back_ = held; }

  // ---- IEnvSegmentSource (audio thread) ----
  const EnvSegmentRecord* acquireNewest() override { return tables_.acquireNewest(); }
  void release(const EnvSegmentRecord* record) override { tables_.release(record); }

 private:
  std::vector<env_point> points_;
  int32_t sustain_ = -1;
  static void panelSize(CVisualOb* object, int32_t& w, int32_t& h);
  // Redraws (DN_REDRAW).
  void redraw();
  // Every edit reaches the audio side through SetShape; with `store`, its text is stored too.
  void publishEdit(bool store = true);
  // The text value of the "Shape" pin, or null (no such pin, no patch memory).
  generic_feature* textValue();
  // Writes text_ into the text value (when it differs).
  void storeText();
  // Takes the text value as the envelope's text (an empty value stores the default text).
  void takeTextValue();
  // Parses text_ into the shape and publishes it.
  void applyText();

  DocRect panelRect_;
  EnvSegmentTables tables_;
  CString text_;
  int32_t selected_ = -1;
  bool dragging_ = false;
  bool back_ = false;
  bool storing_ = false;  // storeText is writing the value
  float span_ = 3.0f;     // seconds across the width
  float offset_ = 0.0f;   // seconds added to every time when drawn
  int32_t repeat_ = 0;    // 0 none, 1 widen, 2 narrow, 3 push left, 4 push right
  int32_t lastX_ = 0, lastY_ = 0;
  float edgeStep_ = 0.0f;  // the time of 5 pixels, from the grab
};

CDocOb* create_Ctl_Env_Edit(Module_Info* type);
