#pragma once
// CPlugin2: the document object of a version-2 external module. Beside what CPlugin does it
// holds the module's GUI descriptor (made by the library's "makeModule" at set-up) and draws the
// module's own panel: a generic owner-drawn panel object whose painting (a cairo_t* handed to
// the module) and mouse input go to the module's GUI dispatcher. It answers the GUI's calls
// (Sdk2GuiHostCallback): pin values and lists, pins added and removed at run time, capture,
// coordinates, idle time and "sdk" messages to the module's audio part; "sdk" messages from the
// audio part reach the GUI in idle time.
//
// Panel objects are handed to the module only as handles we issued (the panel record's third
// word and the objects named by the GUI's calls are looked up, never dereferenced as they
// stand); pin positions, sizes and texts from the module are checked. An exception out of the
// GUI dispatcher counts as the call failing, and the GUI is not called again.
//
// GUI thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/owner_drawn.h"
#include "core/special_modules.h"
#include "hosting/sdk2_interface.h"

class CPlugin2 : public CPlugin, public hasOwnerDrawn {
  TW_DECLARE_SERIAL(CPlugin2)

 public:
  CPlugin2();
  explicit CPlugin2(IModuleType* type);
  // Closes the GUI (GUI opcode 1).
  ~CPlugin2() override;

  // CPlugin's form, then the panel rectangle (16 bytes).
  void Serialize(CArchive& ar) override;
  // The base set-up, then the GUI descriptor and GUI opcode 0.
  void Setup(bool loaded) override;
  DocRect GetPlacement(int32_t viewKind) override;
  void SetPlacement(int32_t viewKind, const DocRect& rect) override;
  void BuildPanelView(CVisualOb* view, PanelHandleMap* handles) override;
  // The drawn panel object, when the module gave a panel size (and, with option bit 1, only in
  // the panel view).
  void CreatePanelControls(CVisualOb* view, PanelHandleMap* handles) override;
  // "sdk" from the audio part goes to GUI opcode 6; others as CPlugin.
  void OnMessage(int32_t messageId, std::span<const uint8_t> payload) override;
  bool GetShowTitleOnPanel() override { return true; }
  // GUI opcodes 11 and 12 with the position of the module's own pin.
  void OnConnect(CLine2* connection) override;
  void OnDisconnect(IPlug* pin) override;
  // A GUI pin's value changed: GUI opcode 7 with its position (nothing for values of no pin).
  void onControlUpdate(generic_control* control) override;
  void onVariableChanged(generic_variable* variable) override;
  // GUI opcode 10; the module's 0 ends its idle time.
  bool onIdle() override;

  // The GUI's calls of the host.
  intptr_t Sdk2GuiHostCallback(int32_t opcode, intptr_t index, intptr_t value, void* pointer,
                               float option);
  // A GUI dispatcher call (skipped without a descriptor or after a failure).
  intptr_t dispatchGui(int32_t opcode, intptr_t index = 0, intptr_t value = 0,
                       void* pointer = nullptr, float option = 0.0f);

  sdk2::Sdk2GuiDescriptor* guiDescriptor() const { return guiDescriptor_; }
  int32_t panelWidth() const { return panelWidth_; }
  int32_t panelHeight() const { return panelHeight_; }
  int32_t guiOptions() const { return guiOptions_; }

  // ---- hasOwnerDrawn ----
  void onLButtonDown(CVisualOb* object, uint32_t flags, int32_t x, int32_t y) override;
  void onLButtonUp(CVisualOb* object, uint32_t flags, int32_t x, int32_t y) override;
  void onMouseMove(CVisualOb* object, uint32_t flags, int32_t x, int32_t y) override;
  void paint(CVisualOb* object, ui::DeviceContext& dc) override;
  void onVisualOpened(CVisualOb* object) override;
  void onVisualClosed(CVisualOb* object) override;
  void getDefaultSize(int32_t& width, int32_t& height) override {
    width = panelWidth_;
    height = panelHeight_;
  }

 private:
  void openGuiModule(int32_t argument);
  void mouse(int32_t opcode, CVisualOb* object, uint32_t flags, int32_t x, int32_t y);
  // The handle of a panel object (issued on first use) and the object of a handle (null for
  // anything we did not issue, or an object since closed).
  void* handleOf(CVisualOb* object);
  CVisualOb* objectOf(const void* handle) const;
  // The object of a record we handed out (records are ours: a pointer is only compared).
  CVisualOb* objectOfRecord(const void* record) const;
  // The object's record, its size refreshed.
  sdk2::PanelRecord* recordOf(CVisualOb* object);
  IPlug* pinAt(intptr_t index);
  int32_t positionOf(const IPlug* pin);
  bool pinIsCp1252(IPlug* pin);
  // The pin's value as text (GUI pins: their variable or control; others: their value text).
  CString pinText(IPlug* pin);
  void setPinText(IPlug* pin, const CString& text);
  // A GUI pin's list: an input list choice's control's enumeration list; an output's list
  // (list choices) or file extension (texts).
  void setPinList(IPlug* pin, const CString& list);
  intptr_t sendToAudio(intptr_t size, intptr_t id, const void* bytes);
  intptr_t addPin(intptr_t datatype, intptr_t direction, const char* name);

  DocRect panelRect_;
  int32_t guiOptions_ = 0;
  int32_t panelWidth_ = 0;
  int32_t panelHeight_ = 0;
  sdk2::Sdk2GuiDescriptor* guiDescriptor_ = nullptr;
  std::string textReply_;
  bool failed_ = false;
  bool idling_ = false;
  // Issued handles: position + 1 in this list; closed objects leave a null. Each has the one
  // record the module is handed for it.
  struct Panel {
    CVisualOb* object;
    std::unique_ptr<sdk2::PanelRecord> record;
  };
  std::vector<Panel> panels_;
};

CDocOb* create_CPlugin2(Module_Info* type);
// The version-2 GUI entry handed to "makeModule".
intptr_t sdk2_gui_host_entry(void* descriptor, int32_t opcode, intptr_t index, intptr_t value,
                             void* pointer, float option);
