#pragma once
// CContainer: the module that holds modules, connections and sub-containers. The root of every
// document is one, titled "Main". It owns its children, reads them from the archive, keeps the
// rectangles and scroll origins of its views, owns its patch manager when it keeps patch memory
// of its own, and makes connections between pins. GUI thread only.
//
// Children order: a connection is appended at the tail, every other object inserted at the
// head. The module traversal runs head to tail (modules in reverse order of addition); the
// set-up traversal (Setup, RegisterHandle, SetParentTree) runs tail to head (connections latest
// first, then modules in order of addition); destruction takes the tail first.

#include <deque>
#include <memory>

#include "core/container_patch_manager.h"
#include "core/cug.h"

class SkinInfo;

class CContainer : public CUG_with_patches, public IDocContainer {
  TW_DECLARE_SERIAL(CContainer)

 public:
  // For the archive: no module type, the skin named in the archive.
  CContainer();
  explicit CContainer(IModuleType* type);
  // DN_DESTROYING until no subscriber is left; every child from the tail, deleted and its handle
  // erased; the patch manager; then the bases.
  ~CContainer() override;

  // Load only; see the version gates in the source.
  void Serialize(CArchive& ar) override;
  // Patch-manager parameters, then this container, then the children (tail first). A stored
  // handle that clashes goes to the object entered later, so this order decides who keeps it.
  void RegisterHandle(int32_t unused = 0) override;
  void Setup(bool loaded) override;
  IDocument* GetDocument() override;
  int32_t OnCommand(int32_t, int32_t) override { return 0; }
  DocRect GetViewRect(int32_t viewKind) override;
  void SetViewRect(int32_t viewKind, const DocRect& rect) override;
  void OpenContentsView() override;
  void SetParentTree(IDocContainer* parent) override;
  DocRect GetPlacement(int32_t viewKind) override;
  void SetPlacement(int32_t viewKind, const DocRect& rect) override;
  void DeselectOthers(bool selected, CDocOb* keep) override;
  DocPoint GetViewOrigin(int32_t viewKind) override;
  IDocPatchManager* GetPatchManager() override;

  // CUG_with_patches
  void OnPatchesChanged() override { NotifyPatchesChanged(); }
  void CopyPatch(int32_t first, int32_t last) override;
  int32_t GetUniqueId() override;
  int32_t GetCurrentProgram() override;
  // Those the host sees.
  int32_t GetSelectableProgramCount() override;
  void SetCurrentProgram(int32_t program) override;
  void SetCurrentProgramName(const CString& name) override;
  CString GetCurrentProgramName() override;
  CString GetProgramName(int32_t index) override;
  // The patch manager's chunk, then the module section of the modules inside this container
  // (core/chunk_modules.h), written through an archive into a memory block kept until the next
  // call; 0 without a patch manager or when writing fails.
  int32_t GetChunk(const uint8_t** data, bool programOnly) override;
  // Reads a host block through an archive with the patch manager's LoadChunk, then the module
  // section when one follows the patch memory. Answers 1 when it took the block, whole or in
  // part (a part it left out is reported to the user), 0 when it took nothing of it (the state
  // is unchanged).
  int32_t SetChunk(const void* data, int32_t size, bool programOnly) override;
  // Forgets the own twin, then every module child forgets its own (the graph is going).
  void ClearDspUnit() override;
  // The document's road to the audio side while this container has its twin.
  IDspMessageSink* GetDspMessageSink() override;
  void RunPatchCommand(int32_t command) override { CUG_with_patches::RunPatchCommand(command); }
  // ---- panel ----
  // On a parent's panel: a grab frame round the container's panel rectangle holding its panel
  // group, when the controls show there; other views as a module.
  void BuildPanelView(CVisualOb* view, PanelHandleMap* handles) override;
  // The container's panel group (wrapped in a patch automation decorator when the container
  // keeps patch memory) with its children built into it, when the controls show in that view.
  void CreatePanelControls(CVisualOb* view, PanelHandleMap* handles) override;
  // Fills a view window that shows this container's contents (a top-level view, or a frame
  // that scrolls) and wires the GUI pins of what it built.
  void BuildContentsView(CVisualOb* view) override;
  // Whether the controls show on the parent's panel: the input "Controls on Parent" holds "1",
  // or it or the output "Controls on Parent" is connected.
  bool ShowsControlsOnParent();
  // Wires the GUI pins of the modules just built (map M) to the pins of the modules they are
  // connected to: panel modules of the top-level map T pin to pin, other modules' GUI
  // variables and controls through converters and splitters of their datatype.
  static void WireGuiPinsToParameters(HandleRegistry& registry, PanelHandleMap& built,
                                      PanelHandleMap* top);

  // The audio graph may merge this container into its parent's audio container: it keeps no
  // patch memory of its own and holds no enabled module that needs an audio container of its
  // own (module flag 0x40: note sources, automators).
  bool IsFlattenable();

  // IPlugOwner / IDocContainer
  CDocOb* asDocOb() override { return this; }
  IDocContainer* asContainer() override { return this; }
  IPlugOwner* asModule() override { return this; }
  void RemoveChild(CDocOb* child) override;
  int32_t GetChildCount() override { return static_cast<int32_t>(children_.size()); }
  CDocOb* GetChildAt(int32_t index) override;
  bool HidesSparePins() override { return hideSpare_; }
  IPlugOwner* FindIoModule() override;

  // ---- tree ----
  // By the order rule; the parent becomes this container; notifies DN_CHILD_ADDED.
  void AddChild(CDocOb* child);
  // A new connection (output end first), added and given a new handle.
  CLine2* Connect(IPlug* a, IPlug* b);
  // Module traversal: the first module child (head first) and the next one after `module`.
  CUG* GetFirstModule();
  CUG* GetNextModule(CUG* module);
  bool HasParent() { return GetParent() != nullptr; }
  // Every object of the tree whose module type is not a registry entry takes the registry's
  // entry of the same id (when there is one); then this container.
  void BindModuleInfos();
  // A direct child of the registry type "TW Patch Automator", or null.
  CDocOb* HasPatchAutomator();
  bool HasPatchMemory();
  bool GetIgnoreProgramChange() override;
  int32_t CountAudioPlugs(int32_t direction);
  IPlug* FirstMidiInput();
  IPlug* FirstMidiOutput();
  void SetViewOrigin(int32_t viewKind, int32_t x, int32_t y);
  void SetPanelGroupFlag(bool flag);

  // ---- fields ----
  void SetDocument(IDocument* document) { document_ = document; }
  IDocument* OwnDocument() const { return document_; }
  IDocPatchManager* OwnPatchManager() const { return patchManager_.get(); }
  // Fixtures and the patch layer: gives the container a patch manager of its own.
  void SetPatchManager(std::unique_ptr<IDocPatchManager> manager);
  const std::deque<CDocOb*>& Children() const { return children_; }
  // Bits of the view kinds (128 panel, 256 structure) shown in a window.
  int32_t GetOpenViews() const { return openViews_; }
  void ClearOpenView(int32_t viewKind) { openViews_ &= ~viewKind; }
  const CString& GetSkinName() const { return skinName_; }
  void SetSkinName(CString name) { skinName_ = std::move(name); }
  // The skin the name stands for in the process's skin list (through the panel bridge): that
  // skin, else the fallback ("default"); null without a panel layer or skins.
  SkinInfo* GetSkin();
  bool GetPanelGroupFlag() const { return panelGroupFlag_; }
  DocPoint GetPanelOrigin() const { return panelOrigin_; }
  bool SetupInProgress() const { return setupInProgress_; }
  void SetHideSpare(bool hide) { hideSpare_ = hide; }

 private:
  void InsertChild(CDocOb* child);

  int32_t openViews_ = 0;
  IDocument* document_ = nullptr;
  DocRect panelViewRect_{30, 30, 530, 330};
  DocRect structureViewRect_{0, 0, 500, 400};
  DocRect panelRect_;
  DocPoint panelOrigin_{-99999, -99999};
  DocPoint panelScroll_;
  DocPoint structureScroll_;
  // The skin's name; the skin list (panel layer) resolves it, falling back to "default".
  CString skinName_ = u"default";
  std::deque<CDocOb*> children_;
  bool hideSpare_ = false;
  bool panelGroupFlag_ = false;
  std::unique_ptr<IDocPatchManager> patchManager_;
  bool setupInProgress_ = false;
};

CDocOb* create_CContainer(Module_Info* type);
