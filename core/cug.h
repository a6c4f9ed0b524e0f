#pragma once
// CUG: one module in the patch document. It owns the module's pins (kept in plug order),
// carries its title and structure-view rectangle, knows its module type and, while the audio
// graph exists, its audio-side twin. Containers, modules with patch memory, the special modules
// and the panel modules derive from it. GUI thread only, except `refreshPending`, which the
// audio side sets before it sends "refr".

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/doc_ob.h"
#include "core/feature_table.h"
#include "core/gui_pin.h"
#include "core/metadata.h"
#include "core/owner_drawn.h"
#include "core/plug.h"
#include "core/refreshable.h"
#include "core/value_binding.h"

class CPlugIO4;
class CVisualOb;
class Module_Info;
class PanelHandleMap;
class ug_base;

class CUG : public CDocOb, public Refreshable, public IPlugOwner {
  TW_DECLARE_SERIAL(CUG)

 public:
  // For the archive: no module type.
  CUG();
  // Takes the type's display name as title and makes one pin per pin description: panel-side
  // ones first, then audio-side ones, each in plug-id order.
  explicit CUG(IModuleType* type);
  // Clears the twin's back-link, sends DN_DESTROYING until no subscriber is left, removes every pin
  // (last first) and has the patch manager drop the module's parameters.
  ~CUG() override;

  // ---- CDocOb ----
  // Load only: the CDocOb part (above 36), the pins (above 110000 a counted list of pins of any
  // class, else a list of CPlug2), the title, int16 disabled, and above 36 the structure
  // rectangle.
  void Serialize(CArchive& ar) override;
  // A new handle when not loaded, the type's patch parameters, then every pin's set-up.
  void Setup(bool loaded) override;
  int32_t OnCommand(int32_t, int32_t) override { return 0; }
  void Delete() override;
  DocRect GetPlacement(int32_t viewKind) override;
  void SetPlacement(int32_t viewKind, const DocRect& rect) override;
  CString GetTitle() override { return title_.getValue(); }
  void SetTitle(const CString& title) override;

  // ---- has_features: feature 0 is "Short Name", the title ----
  enum Feature : int32_t { kShortName, kFeatureCount };
  static constexpr FeatureTable<kFeatureCount> featureTable();
  bool getFeatureInfo(int32_t index, FeatureInfo& info) override;
  void onVariableChanged(generic_variable* variable) override;

  // The module's representation in a panel view: a grab frame round its panel rectangle
  // (unless its type draws without one), its title group, then its controls. Nothing when the
  // type does not show in that kind of view.
  void BuildPanelView(CVisualOb* view, PanelHandleMap* handles) override;

  // ---- own virtual operations ----
  virtual void CreatePanelControls(CVisualOb* view, PanelHandleMap* handles) {}
  virtual bool GetShowTitleOnPanel();
  // The twin made by the type's audio factory (none when disabled or the type has none).
  // Raises ModuleUnavailableError for a type whose audio class is not built.
  virtual ug_base* CreateDspUnit();
  virtual void ClearDspUnit() { dspUnit_ = nullptr; }
  virtual void GetInterface(int32_t kind, void* result) {}
  // Queue messages: "refr" (clear the mark, Refresh) and "pat2" (int32 program for the patch
  // manager, then an optional int32, not 0 when the host asked for the change); every other id
  // is ignored.
  virtual void OnMessage(int32_t messageId, std::span<const uint8_t> payload);

  // ---- IPlugOwner ----
  CDocOb* asDocOb() override { return this; }
  IDocContainer* asContainer() override { return nullptr; }
  int32_t GetPlugCount() override { return static_cast<int32_t>(plugs_.size()); }
  IPlug* GetPlug(int32_t index) override;
  IPlug* CreatePlug(IPlugDescriptionDecorator* description) override;
  void AddPlug(IPlug* plug) override;
  void RemovePlug(IPlug* plug) override;
  CPlugIO4* GetLastSparePlug() override;
  bool IsDisabled() override;
  void OnConnect(CLine2*) override {}
  void OnDisconnect(IPlug*) override {}
  void OnPlugsChanged(IPlug* plug) override;
  void OnPlugValueChanged(IPlug* plug) override;
  void HandleNotification(const PlugNotification& notification) override;
  CString GetPlugNamesText(IPlug* plug, const CString& defaultText) override;
  void RefreshPlugs() override;
  UPlug* GetDspPlug(IPlug* plug) override;

  // ---- pins ----
  IPlug* GetPlugByName(CStringView name);
  IPlug* GetPlugById(int32_t id);
  IPlug* FindPlugByType(int32_t direction, int32_t datatype, int32_t n) override;
  int32_t GetPlugIndex(IPlug* plug);
  // Position among the pins that have an audio-side counterpart, or -1.
  int32_t GetDspPlugIndex(IPlug* plug);
  // Gives the pin this owner and puts it in plug order (no notification).
  void InsertPlug(IPlug* plug);
  void DisconnectPlugs();
  bool MarkConnectionsTo(CUG* module);
  // A GUI notification to the twin and each of its voice clones (nothing without a twin).
  void SendUiNotify(int32_t code, int32_t value);
  // "/" and the titles of the enclosing containers below the root, then the title.
  CString GetPath();
  const std::vector<IPlug*>& Plugs() const { return plugs_; }

  ug_base* GetDspUnit() const { return dspUnit_; }
  void SetDspUnitForTest(ug_base* twin) { dspUnit_ = twin; }
  // The registry entry, when the type is one.
  Module_Info* GetModuleType() const;
  bool GetDisabledFlag() const { return disabled_; }
  void SetDisabled(bool disabled) { disabled_ = disabled; }
  const DocRect& GetStructureRect() const { return structureRect_; }
  // Gives the panel object a GUI pin for every GUI plug (made by the datatype's factory when
  // the object has none of that id), enters it in the handle map, and binds each pin: to its
  // patch parameter or host control through the nearest patch automator above the view, or,
  // for an input not connected to an enabled module, to the plug's default text.
  void BindGuiPins(CVisualOb* view, CVisualOb* object, PanelHandleMap* handles);
  // The text output pin that carries the title to panel objects.
  GuiPinOut<CString>& NameOut() { return nameOut_; }

 protected:
  ug_base* dspUnit_ = nullptr;
  std::vector<IPlug*> plugs_;
  variable_addin<CString, MetaData_filename> title_{this};
  GuiPinOut<CString> nameOut_;
  bool disabled_ = false;
  DocRect structureRect_;
};

// A module that owns programs. The program and chunk operations answer nothing here; the
// container and the hosted plug-in module supply them.
class CUG_with_patches : public CUG, public hasOwnerDrawn {
  TW_DECLARE_SERIAL(CUG_with_patches)

 public:
  // The program list is a windowed owner-drawn panel object.
  CUG_with_patches() : hasOwnerDrawn(this, true) {}
  explicit CUG_with_patches(IModuleType* type) : CUG(type), hasOwnerDrawn(this, true) {}

  virtual void OnPatchesChanged() {}
  virtual bool UsesChunks() { return true; }
  virtual void CopyPatch(int32_t first, int32_t last) {}
  virtual int32_t GetUniqueId() { return 0; }
  virtual int32_t GetPluginVersion() { return 0; }
  virtual int32_t GetCurrentProgram() { return 0; }
  virtual void SetCurrentProgram(int32_t program) {}
  virtual void SetCurrentProgramName(const CString& name) {}
  virtual CString GetCurrentProgramName() { return {}; }
  virtual CString GetProgramName(int32_t index) { return {}; }
  virtual int32_t GetProgramCount() { return 128; }
  // The programs a user can select (and so copy into): 0 to this count - 1.
  virtual int32_t GetSelectableProgramCount() { return GetProgramCount(); }
  // The state as an opaque chunk: the bank, or the current program when `programOnly`. `data`
  // points at a block the module keeps until the next GetChunk or its destruction. 0 bytes:
  // the module keeps no chunk.
  virtual int32_t GetChunk(const uint8_t** data, bool programOnly) {
    *data = nullptr;
    return 0;
  }
  virtual int32_t SetChunk(const void* data, int32_t size, bool programOnly) { return 0; }
  // State of the module's own beside its container's patch memory (a hosted plug-in's settings
  // and controller assignments), carried in the module section of the container's chunk
  // (core/chunk_modules.h). Saving writes it and answers true, or writes nothing and answers
  // false when the module has none. Loading reads exactly what saving wrote and applies it;
  // it raises the archive's exceptions for a damaged entry, having applied nothing. State that
  // does not fit the module as it is now (another plug-in) is left unapplied, silently.
  virtual bool SaveChunkState(CArchive& ar) { return false; }
  virtual void LoadChunkState(CArchive& ar) {}
  // For modules that do not use chunks.
  virtual void SaveBankFile(bool programOnly, const CString& path) {}
  virtual void LoadBankFile(bool programOnly, const CString& path) {}
  // Asks the document to open the patch view (kind 128) of this module, captioned with its
  // title, with the view argument.
  virtual void OpenPatchView();
  // The last argument of the patch view's opening.
  virtual int32_t GetPatchViewArgument() { return 128; }

  // The file commands of the context menu (34909 to 34912) and the program pop-up (34928 to
  // 35055, program = command - 34928).
  int32_t OnCommand(int32_t, int32_t command) override;
  // Notifies DN_REDRAW.
  void NotifyPatchesChanged();
  // The names of every program, each followed by ",".
  CString GetProgramNamesText();

  // ---- program (fxp) and bank (fxb) files ----
  // SaveFxFile when the module uses chunks, else SaveBankFile. An empty path asks the document
  // for one and saves when the answer comes (a cancelled choice does nothing); false then, and
  // when nothing was written.
  bool SavePatchFile(bool programOnly, const CString& path);
  // LoadFxFile when the module uses chunks, else LoadBankFile; then OnPatchesChanged. An empty
  // path asks the document for one and loads when the answer comes (false then).
  bool LoadPatchFile(bool programOnly, const CString& path);
  // The opaque-chunk forms of the program and bank files, big-endian. Saving gets the chunk
  // first and writes the file atomically: a module that gives no chunk ("Save Disabled by
  // plugin") or a path that cannot be written ("Couldn't open file: %s") leaves any existing
  // file as it was. Loading checks the magics, the kind and the chunk size against the file's
  // length; "This file not compatible - " names a foreign plug-in id. Messages go to the user.
  bool SaveFxFile(bool programOnly, const CString& path);
  bool LoadFxFile(bool programOnly, const CString& path);
  // The commands of the host control "PatchCommands": 1 copy patch (the "Patch Copy" dialog),
  // 2 load a program file, 3 save the current program, 4 load a bank file, 5 save the bank.
  void RunPatchCommand(int32_t command);
  // Opens "Patch Copy" for this module through the dialog the panel layer installed (nothing
  // before that).
  void ShowPatchCopyDialog();
  using PatchCopyDialog = void (*)(CUG_with_patches* module);
  static void setPatchCopyDialog(PatchCopyDialog dialog);

  // ---- the program list, the module's panel control (core/patch_list.cpp) ----
  // An owner-drawn panel object (at most 128 by 50) that shows the current program as
  // "%3d %s" in the skin font "tty", the word "EDIT" ending at x = kEditRight with its top at
  // y = kEditTop, and a small green triangle (kMenuTriangle). Releasing the button on "EDIT"
  // opens the patch view; on the triangle, a menu of the programs ("%d:%s", command ids from
  // 34928) whose choice selects the program (OnCommand). The panel layer paints it
  // (PanelBridge::paintPatchList).
  static constexpr DocPoint kMenuTriangle[3] = {{118, 2}, {126, 2}, {122, 6}};
  static constexpr int32_t kEditRight = 126;
  static constexpr int32_t kEditTop = 20;
  void CreatePanelControls(CVisualOb* view, PanelHandleMap* handles) override;
  void PaintPatchList(CVisualOb* object, ui::DeviceContext& dc);
  void OnPatchListMouse(CVisualOb* object, uint32_t flags, int32_t x, int32_t y);
  // Where "EDIT" was last drawn (the list's coordinates).
  const DocRect& GetEditArea() const { return editArea_; }

  // ---- hasOwnerDrawn ----
  void paint(CVisualOb* object, ui::DeviceContext& dc) override { PaintPatchList(object, dc); }
  void onLButtonUp(CVisualOb* object, uint32_t flags, int32_t x, int32_t y) override {
    OnPatchListMouse(object, flags, x, y);
  }
  void getDefaultSize(int32_t& width, int32_t& height) override {
    width = 128;
    height = 50;
  }

 protected:
  // The block handed out by the last GetChunk.
  std::vector<uint8_t> chunkBuffer_;
  DocRect editArea_;

 private:
  // The given path completed by the document (extension and folder); empty for an empty one.
  CString ResolvePatchPath(bool programOnly, const CString& path);
  // Asks the document for a program or bank file (a save starts from the title, for a program
  // with " - " and its name); `then` runs with the chosen name. False without a document.
  bool AskPatchPath(bool forReading, bool programOnly, std::function<void(const CString&)> then);
};
