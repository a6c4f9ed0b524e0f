#pragma once
// Ctl_Soundfont_base: the document module shared by "Soundfont Oscillator" (Cosc_sf, one channel)
// and "Soundfont Player" (Ctl_SamplePlay2, 16 channels). It owns the loaded SoundfontBank: it
// loads the file named by the module's "File Name" value, keeps the bank, program and enabled
// state of each MIDI channel in that same value (the file name, then ",%3d %3d %1d" per channel
// and a final ","), offers the playable banks and programs as the "Bank" and "Patch" plugs' lists,
// and passes every choice to the audio side.
//
// Threads: everything runs on the GUI thread except the operations marked otherwise, which the
// audio-side modules call. While no audio-side module exists, choices change the bank here;
// once it exists the bank is changed only on the audio thread: a new bank travels to each
// audio-side holder through its mailbox (with a reference taken here) before UN_BANK_CHANGED,
// and choices travel as the document's channel states, read by the audio side after
// UN_CHANNEL_STATES.
//
// On the panel it draws a small status display (windowed, at most 100 by 56) in the skin font
// "tty": the channel and its on/off switch (player), the bank, the preset, "[LOAD]" (the file
// dialog), and a triangle per menu row (channel, bank, patch) that pops up its choices; its
// context menu offers "Unload Soundfont" while a bank is loaded
// (gui_modules/ctl_soundfont_panel.cpp). Watchers of its value (the generic_parameter
// part) hear DN_VALUE_CHANGED whenever the "File Name" value is applied.

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/cug.h"
#include "core/generic_parameter.h"
#include "core/owner_drawn.h"
#include "modules/midi_files/soundfont_bank.h"

class Ctl_Soundfont_base : public CUG,
                           public hasOwnerDrawn,
                           public generic_parameter,
                           public SoundfontDocument {
  TW_DECLARE_SERIAL(Ctl_Soundfont_base)

 public:
  // Commands: unload the file; a menu choice n (0 to 128) is kCommandChoice + n.
  static constexpr int32_t kCommandUnload = 34924;
  static constexpr int32_t kCommandChoice = 34927;
  enum MenuKind : int32_t { kMenuChannel = 0, kMenuBank = 1, kMenuPatch = 2 };

  // For the archive: no module type.
  Ctl_Soundfont_base();
  Ctl_Soundfont_base(IModuleType* type, bool multiChannel);
  ~Ctl_Soundfont_base() override;

  // ---- CUG ----
  // Load only: the CUG part, then from document version 111000 the panel rectangle.
  void Serialize(CArchive& ar) override;
  DocRect GetPlacement(int32_t viewKind) override;
  void SetPlacement(int32_t viewKind, const DocRect& rect) override;
  // The CUG set-up; the plug updates of a value set meanwhile wait until it ends.
  void Setup(bool loaded) override;
  int32_t OnCommand(int32_t, int32_t command) override;
  // A new "Bank" or "Patch" value is a bank or patch choice.
  void OnPlugValueChanged(IPlug* plug) override;
  // The "Bank" and "Patch" lists of the loaded bank ("<none>" without one).
  CString GetPlugNamesText(IPlug* plug, const CString& defaultText) override;
  // A new "File Name" value loads its file and applies its channel states.
  void onVariableChanged(generic_variable* variable) override;
  // The audio side asked for a refresh: its status, then the channel states it changed.
  void Refresh() override;

  // ---- panel (ctl_soundfont_panel.cpp) ----
  // The status display in the module's frame.
  void CreatePanelControls(CVisualOb* view, PanelHandleMap* handles) override;
  // "Unload Soundfont" (34924) while a bank is loaded.
  void BuildContextMenu(int32_t viewKind, IContextMenuBuilder* builder, CVisualOb* target,
                        int32_t x, int32_t y) override;
  void paint(CVisualOb* object, ui::DeviceContext& dc) override;
  // Selects the display.
  void onLButtonDown(CVisualOb* object, uint32_t flags, int32_t x, int32_t y) override;
  // "[LOAD]", the player's on/off switch, or a menu row's triangle.
  void onLButtonUp(CVisualOb* object, uint32_t flags, int32_t x, int32_t y) override;
  void getDefaultSize(int32_t& width, int32_t& height) override {
    width = 100;
    height = 56;
  }
  // The items of a menu row (kMenuChannel, kMenuBank, kMenuPatch): command id and text.
  std::vector<std::pair<int32_t, CString>> menuItems(int32_t kind);
  // The rows' positions: 3 channel (player only), 15 bank, 27 patch; -1 for no row.
  int32_t menuRowAt(int32_t x, int32_t y) const;

  // ---- generic_parameter: the "File Name" value as the panel's watchers see it ----
  CString getUnitText() override { return {}; }
  bool followsPrograms() override { return false; }
  bool isModuleParameter() override { return true; }
  bool isWritable() override { return true; }
  CString getValueText() override { return GetValueText(); }
  void setValueText(const CString& text) override { SetValueText(text); }
  CString getName() override { return GetTitle(); }
  void setName(const CString& name) override { SetTitle(name); }
  int32_t getDatatype() override { return DT_STRING; }
  CString getEnumList() override { return {}; }
  CString getHint() override { return {}; }
  CString getExtraText() override { return {}; }
  bool isFilename() override { return true; }

  // ---- own operations ----
  bool isMultiChannel() const { return multiChannel_; }
  // The bank's programs and banks into the document's copy; the plugs follow the current
  // channel's changes.
  void syncFromBank();
  // The "File Name" value (file name and channel states).
  CString GetValueText();
  void SetValueText(const CString& text);
  // Loads the value's file when it differs from the loaded one and applies its channel states.
  void NotifyValueWatchers(bool cleared);
  // The value rebuilt from the document's channel states.
  void storeChannelStates();
  // The panel's "[ON ]"/"[OFF]" field (player only): toggles the current channel.
  void toggleChannelEnabled();
  // Which pop-up menu the next choice command comes from.
  void setMenuKind(int32_t kind) { menuKind_ = kind; }

  SoundfontBank* bank() const { return bank_; }
  const CString& loadedFileName() const { return loadedFileName_; }
  int32_t romStatus() const { return romStatus_; }

  // ---- SoundfontDocument: the audio side ----
  ChannelState channelState(int32_t channel) const override;
  int32_t currentChannel() const override {
    return currentChannel_.load(std::memory_order_relaxed);
  }
  SoundfontBank* acquireBankForOpen() override;

 private:
  IPlug* fileNamePlug() { return GetPlugByName(u"File Name"); }
  // True when a new bank was loaded (it is not on the audio side yet).
  bool loadFile(const CString& name);
  // `direct`: the bank is not shared with an audio side, so the states go into it here.
  void applyChannelStates(const CString& text, bool direct);
  void setChannelState(int32_t channel, const ChannelState& state);
  void releaseBank();
  // Posts the bank to every audio-side holder, then UN_BANK_CHANGED.
  void sendBankToAudio();
  void choose(int32_t kind, int32_t n);
  void updateBankPlug();
  void updatePatchPlug();
  void redraw() { CDocOb::notify(DN_REDRAW); }

  SoundfontBank* bank_ = nullptr;
  int32_t romStatus_ = 0;
  std::atomic<int32_t> currentChannel_{0};
  int32_t menuKind_ = kMenuChannel;
  CString loadedFileName_;
  CString appliedStateText_;
  // bank | program << 8 | enabled << 16 per channel.
  std::atomic<uint32_t> states_[SoundfontBank::kChannels];
  bool multiChannel_ = false;
  bool inSetup_ = false;
  bool updatingPlugs_ = false;
  DocRect panelRect_;
};

// "Soundfont Oscillator": one channel (index 0).
class Cosc_sf : public Ctl_Soundfont_base {
  TW_DECLARE_SERIAL(Cosc_sf)

 public:
  Cosc_sf() : Ctl_Soundfont_base(nullptr, false) {}
  explicit Cosc_sf(IModuleType* type) : Ctl_Soundfont_base(type, false) {}
};

// "Soundfont Player": 16 channels.
class Ctl_SamplePlay2 : public Ctl_Soundfont_base {
  TW_DECLARE_SERIAL(Ctl_SamplePlay2)

 public:
  Ctl_SamplePlay2() : Ctl_Soundfont_base(nullptr, true) {}
  explicit Ctl_SamplePlay2(IModuleType* type) : Ctl_Soundfont_base(type, true) {}
};

class Module_Info;
CDocOb* create_Cosc_sf(Module_Info* type);
CDocOb* create_Ctl_SamplePlay2(Module_Info* type);
