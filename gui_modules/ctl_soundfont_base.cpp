/*
 * Keeps the soundfont named in the module's text value loaded, and keeps that text, the channel
 * states, the Bank and Patch plugs and the audio units in step. A value change arrives in
 * NotifyValueWatchers, which loads a new file, applies the channel part and posts the new bank to
 * the audio units. A choice from a plug or menu runs the other way: choose changes the state, then
 * the plug, and storeChannelStates writes the text back. That round trip ends because an unchanged
 * file name and an already applied state text are ignored.
 */
#include "gui_modules/ctl_soundfont_base.h"

#include <memory>

#include "core/conversion.h"
#include "core/doc_interfaces.h"
#include "core/document_version.h"
#include "core/gui_pin_values.h"
#include "core/plug.h"
#include "engine/module.h"
#include "modules/midi_files/soundfont_lists.h"
#include "platform/byte_file.h"
#include "platform/user_message.h"

TW_IMPLEMENT_SERIAL(Ctl_Soundfont_base, CUG, 1)

namespace {

// Bits 0 to 7 hold the bank, 8 to 15 the program and 16 the enabled flag: bank 1, program 2,
// enabled gives 0x10201. With one word per channel, a single atomic load returns three fields that
// belong together. channelState unpacks the same layout.
uint32_t pack(const Ctl_Soundfont_base::ChannelState& s) {
  return s.bank | static_cast<uint32_t>(s.program) << 8 | (s.enabled ? 1u : 0u) << 16;
}

// The value's file name (up to the first comma; a comma at the start does not split) and its
// channel states (from that comma on).
void split_value(const CString& value, CString& name, CString& states) {
  // "a.sf2,  0  12 1," splits into "a.sf2" and ",  0  12 1,". The states keep their leading comma,
  // which is why parsing them starts at position 1.
  const size_t comma = value.find(u',');
  if (comma == CString::npos || comma == 0) {
    name = value;
    states.clear();
  } else {
    name = value.substr(0, comma);
    states = value.substr(comma);
  }
}

// The number in a field of the text (leading blanks, a sign, digits); 0 when there is none.
int32_t field_number(const CString& text, size_t at, size_t width) {
  if (at >= text.size()) return 0;
  return string_to_int(text.substr(at, width), 10);
}

}  // namespace

Ctl_Soundfont_base::Ctl_Soundfont_base() : Ctl_Soundfont_base(nullptr, false) {}

Ctl_Soundfont_base::Ctl_Soundfont_base(IModuleType* type, bool multiChannel)
    : CUG(type), hasOwnerDrawn(static_cast<CDocOb*>(this), true), multiChannel_(multiChannel) {
  for (auto& s : states_) s.store(pack(ChannelState{}));
}

Ctl_Soundfont_base::~Ctl_Soundfont_base() {
  notifyDestroying();
  releaseBank();
  SoundfontBank::collectRetired();
}

void Ctl_Soundfont_base::Serialize(CArchive& ar) {
  CUG::Serialize(ar);
  // Earlier documents have no rectangle here; reading one would consume the bytes that follow.
  if (get_document_version() >= 111000) {
    ar >> panelRect_.left >> panelRect_.top >> panelRect_.right >> panelRect_.bottom;
  }
}

DocRect Ctl_Soundfont_base::GetPlacement(int32_t viewKind) {
  return viewKind == kPanelView ? panelRect_ : CUG::GetPlacement(viewKind);
}

void Ctl_Soundfont_base::SetPlacement(int32_t viewKind, const DocRect& rect) {
  if (viewKind != kPanelView) return CUG::SetPlacement(viewKind, rect);
  if (rect == panelRect_) return;
  panelRect_ = rect;
  CDocOb::notify(DN_PLACEMENT, kPanelView);
}

void Ctl_Soundfont_base::Setup(bool loaded) {
  // While this is set, applyChannelStates skips its closing plug updates, which would also rewrite
  // the value text.
  inSetup_ = true;
  CUG::Setup(loaded);
  inSetup_ = false;
}

// ---- value ----

CString Ctl_Soundfont_base::GetValueText() {
  IPlug* plug = fileNamePlug();
  if (!plug) return {};
  CString text;
  // The variable's text wins; the plug's own value text is used when the variable yields none.
  if (gui_variable_text(plug->getGuiVariable(), DT_STRING, text)) return text;
  return plug->getValueText();
}

void Ctl_Soundfont_base::SetValueText(const CString& text) {
  IPlug* plug = fileNamePlug();
  if (!plug) return;
  const CString before = GetValueText();
  // A changed variable tells this module itself (onVariableChanged); otherwise tell it here.
  const bool viaVariable = set_gui_variable_from_text(plug->getGuiVariable(), DT_STRING, text);
  if (!viaVariable) plug->setDefault(text);
  // Setting the same text again still notifies. Since a failed load leaves loadedFileName_ empty,
  // that also tries the file again.
  if (!viaVariable || before == text) NotifyValueWatchers(true);
}

void Ctl_Soundfont_base::onVariableChanged(generic_variable* variable) {
  CUG::onVariableChanged(variable);
  IPlug* plug = fileNamePlug();
  if (plug && static_cast<generic_feature*>(variable) == plug->getGuiVariable())
    NotifyValueWatchers(true);
}

// The watchers are told first, then bank and states are brought up to the text. With a freshly
// loaded bank, or without an audio unit, the states go straight into the bank; otherwise
// UN_CHANNEL_STATES is sent.
void Ctl_Soundfont_base::NotifyValueWatchers(bool cleared) {
  generic_parameter::notify(DN_VALUE_CHANGED, cleared ? 0 : 1);
  CString name, states;
  split_value(GetValueText(), name, states);
  if (name.empty()) return;
  const bool loaded = loadFile(name);
  // A new bank gets its states before the audio side may take it.
  applyChannelStates(states, loaded || !GetDspUnit());
  if (loaded) sendBankToAudio();
}

// True only when a new bank was loaded; false covers both an unchanged name and a failure. The old
// bank is released before the new file is read, and a failure leaves bank_ null and
// loadedFileName_ empty.
bool Ctl_Soundfont_base::loadFile(const CString& name) {
  if (name == loadedFileName_) return false;
  loadedFileName_.clear();
  // State text is either empty or starts with a comma, so it can never equal this mark.
  appliedStateText_.assign(1, u'x');  // the next states are always applied
  releaseBank();
  SoundfontBank::collectRetired();
  bank_ = new SoundfontBank;
  std::unique_ptr<ByteFile> file;
  if (IDocument* document = GetDocument()) file = document->OpenDataFile(name, u"sf2");
  // No document or no opened file counts as a failure, just like a nonzero result from
  // load_soundfont.
  bool loaded = file && load_soundfont(*bank_, *file) == 0;
  if (!loaded) {
    user_message::show(user_message::Type::info, GetTitle() + u": Can't load file: " + name);
    releaseBank();
  } else {
    loadedFileName_ = name;
  }
  redraw();
  return loaded;
}

// Gives up this object's reference only; those handed out by sendBankToAudio and
// acquireBankForOpen are counted separately.
void Ctl_Soundfont_base::releaseBank() {
  if (bank_) bank_->release();
  bank_ = nullptr;
}

void Ctl_Soundfont_base::applyChannelStates(const CString& text, bool direct) {
  // Also ends the loop in which a plug update stores the text, SetValueText notifies, and the same
  // text comes back here.
  if (text == appliedStateText_ || !bank_) return;
  appliedStateText_ = text;
  ChannelState states[SoundfontBank::kChannels];
  // storeChannelStates writes ten characters per channel, comma included. Text shorter than 128
  // characters is not parsed at all: the channels get the defaults, with channel 9 on bank 128.
  const bool full = text.size() >= 128;
  if (full) {
    // From after the first character, channel by channel: bank at the position, program four
    // further on, the enabled flag eight further on when it comes before the next comma. Fields
    // beyond the text's end keep the defaults; a missing enabled flag that of the channel before.
    size_t at = 1;
    bool enabled = true;
    for (int32_t ch = 0; ch < SoundfontBank::kChannels && at < text.size(); ++ch) {
      // For text starting ",  0  12 1," the first pass has at = 1 and end = 10: positions 1 to 3
      // give bank 0, 5 to 7 give program 12, and position 9 is the flag. The next channel starts
      // at 11.
      const size_t comma = text.find(u',', at);
      const size_t end = comma == CString::npos ? text.size() : comma;
      if (at < end)
        states[ch].bank =
            static_cast<uint8_t>(field_number(text, at, std::min<size_t>(3, end - at)));
      if (at + 4 < end)
        states[ch].program =
            static_cast<uint8_t>(field_number(text, at + 4, std::min<size_t>(3, end - at - 4)));
      if (at + 8 < end) enabled = text[at + 8] != u'0';
      states[ch].enabled = enabled;
      if (comma == CString::npos) break;
      at = comma + 1;
    }
  }
  for (int32_t ch = 0; ch < SoundfontBank::kChannels; ++ch) setChannelState(ch, states[ch]);
  // Index 9 is MIDI channel 10, the drum channel of General MIDI; soundfonts keep percussion in
  // bank 128.
  if (!full) {
    ChannelState drums = channelState(9);
    drums.bank = 128;
    setChannelState(9, drums);
  }
  if (direct) {
    const int32_t used = multiChannel_ ? SoundfontBank::kChannels : 1;
    for (int32_t ch = 0; ch < used; ++ch) {
      bank_->setChannelBank(ch, states[ch].bank);
      bank_->setChannelProgram(ch, states[ch].program);
      bank_->setChannelEnabled(ch, states[ch].enabled);
    }
    // The local array still has the default bank for channel 9, as 128 went only into states_, so
    // it is set after the loop. syncFromBank then copies the bank's settings back into states_.
    if (!full) {
      bank_->setChannelBank(9, 128);
      syncFromBank();
    }
  } else if (GetDspUnit()) {
    SendUiNotify(UN_CHANNEL_STATES, 0);
  }
  if (!inSetup_) {
    updateBankPlug();
    updatePatchPlug();
  }
}

void Ctl_Soundfont_base::setChannelState(int32_t channel, const ChannelState& state) {
  if (channel >= 0 && channel < SoundfontBank::kChannels)
    states_[channel].store(pack(state), std::memory_order_relaxed);
}

Ctl_Soundfont_base::ChannelState Ctl_Soundfont_base::channelState(int32_t channel) const {
  if (channel < 0 || channel >= SoundfontBank::kChannels) return {};
  const uint32_t v = states_[channel].load(std::memory_order_relaxed);
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), ((v >> 16) & 1) != 0};
}

void Ctl_Soundfont_base::storeChannelStates() {
  CString name, states;
  split_value(GetValueText(), name, states);
  if (name.empty()) return;
  CString text;
  for (int32_t ch = 0; ch < SoundfontBank::kChannels; ++ch) {
    // The program is written as a signed byte: 255 becomes -1, and the cast to uint8_t on parsing
    // turns that back into 255.
    const ChannelState s = channelState(ch);
    text +=
        text::wformat(",%3d %3d %1d", s.bank, static_cast<int8_t>(s.program), s.enabled ? 1 : 0);
  }
  text += u",";
  // Must be set before SetValueText, whose notice leads back to applyChannelStates; that has to
  // find this text already applied.
  appliedStateText_ = text;
  SetValueText(name + text);
}

// Copies bank and program for each channel but leaves the enabled flag alone. The plugs are
// updated only when the current channel differs, since each update also stores the value text.
void Ctl_Soundfont_base::syncFromBank() {
  if (!bank_) return;
  const int32_t current = currentChannel();
  const ChannelState before = channelState(current);
  for (int32_t ch = 0; ch < SoundfontBank::kChannels; ++ch) {
    ChannelState s = channelState(ch);
    s.bank = bank_->channelBank(ch);
    s.program = bank_->channelProgram(ch);
    setChannelState(ch, s);
  }
  const ChannelState after = channelState(current);
  if (after.bank != before.bank) updateBankPlug();
  if (after.program != before.program) updatePatchPlug();
}

// ---- plugs ----

void Ctl_Soundfont_base::updateBankPlug() {
  if (IPlug* plug = GetPlugByName(u"Bank")) {
    // Keeps OnPlugValueChanged from treating the module's own setDefault as a new choice and
    // calling choose again.
    updatingPlugs_ = true;
    plug->setDefault(int_to_string(channelState(currentChannel()).bank));
    updatingPlugs_ = false;
    plug->forwardEvent(plug, DN_PLUG_DEFAULT_CHANGED);
  }
  // GetPlugNamesText builds the patch names from the current channel's bank, so a new bank changes
  // this list too.
  if (IPlug* patch = GetPlugByName(u"Patch")) patch->forwardEvent(patch, DN_PLUG_LIST_CHANGED);
  storeChannelStates();
}

void Ctl_Soundfont_base::updatePatchPlug() {
  if (IPlug* plug = GetPlugByName(u"Patch")) {
    updatingPlugs_ = true;
    plug->setDefault(int_to_string(static_cast<int8_t>(channelState(currentChannel()).program)));
    updatingPlugs_ = false;
    plug->forwardEvent(plug, DN_PLUG_DEFAULT_CHANGED);
  }
  storeChannelStates();
}

void Ctl_Soundfont_base::OnPlugValueChanged(IPlug* plug) {
  CUG::OnPlugValueChanged(plug);
  if (updatingPlugs_) return;
  const CString name = plug->getName();
  if (name != u"Bank" && name != u"Patch") return;
  menuKind_ = name == u"Bank" ? kMenuBank : kMenuPatch;
  choose(menuKind_, string_to_int(plug->getDefault(), 10));
}

CString Ctl_Soundfont_base::GetPlugNamesText(IPlug* plug, const CString& defaultText) {
  const CString name = plug->getName();
  if (name != u"Bank" && name != u"Patch") return CUG::GetPlugNamesText(plug, defaultText);
  CString file, states;
  split_value(GetValueText(), file, states);
  if (!bank_ || file.empty()) return u"<none>";
  if (name == u"Bank") return soundfont_bank_list(bank_);
  return soundfont_patch_list(bank_, channelState(currentChannel()).bank);
}

// ---- commands ----

int32_t Ctl_Soundfont_base::OnCommand(int32_t code, int32_t command) {
  // The file name is emptied first: with no name, NotifyValueWatchers loads nothing and the plug
  // updates below store no states. sendBankToAudio then posts a null bank, so the holders are told
  // of the unload as well.
  if (command == kCommandUnload) {
    IPlug* plug = fileNamePlug();
    if (plug && !set_gui_variable_from_text(plug->getGuiVariable(), DT_STRING, {}))
      plug->setDefault({});
    releaseBank();
    SoundfontBank::collectRetired();
    loadedFileName_.clear();
    redraw();
    updateBankPlug();
    updatePatchPlug();
    sendBankToAudio();
    return 1;
  }
  // The upper end is included, so the choice runs from 0 to 128 and the drum bank can be picked.
  if (command >= kCommandChoice && command <= kCommandChoice + 128) {
    choose(menuKind_, command - kCommandChoice);
    return 1;
  }
  return CUG::OnCommand(code, command);
}

void Ctl_Soundfont_base::choose(int32_t kind, int32_t n) {
  const bool audio = GetDspUnit() != nullptr;
  const int32_t ch = currentChannel();
  ChannelState state = channelState(ch);
  switch (kind) {
    case kMenuChannel:
      if (n >= 0 && n < SoundfontBank::kChannels) currentChannel_.store(n);
      redraw();
      return;
    case kMenuBank:
      if (state.bank != static_cast<uint8_t>(n)) {
        state.bank = static_cast<uint8_t>(n);
        setChannelState(ch, state);
        // With an audio unit present the bank object is left alone here, and UN_CHANNEL_STATES
        // announces the new state instead.
        if (!audio && bank_) bank_->setChannelBank(ch, n);
        updateBankPlug();
        // If the current program has a nonzero status in the new bank, the first program with
        // status 0 replaces it: when 0 to 4 fail and 5 does not, patch 5 is chosen. If none
        // qualifies, the program stays.
        if (bank_ && bank_->presetStatus(n, state.program) != 0) {
          for (int32_t p = 0; p < 128; ++p) {
            if (bank_->presetStatus(n, p) == 0) {
              choose(kMenuPatch, p);
              return;  // the patch choice notifies and redraws
            }
          }
        }
      }
      break;
    case kMenuPatch:
      if (state.program != static_cast<uint8_t>(n)) {
        state.program = static_cast<uint8_t>(n);
        setChannelState(ch, state);
        if (!audio && bank_) bank_->setChannelProgram(ch, n);
        updatePatchPlug();
      }
      break;
    default: return;
  }
  if (audio) SendUiNotify(UN_CHANNEL_STATES, 0);
  redraw();
}

void Ctl_Soundfont_base::toggleChannelEnabled() {
  if (!bank_ || !multiChannel_) return;
  const int32_t ch = currentChannel();
  ChannelState state = channelState(ch);
  state.enabled = !state.enabled;
  setChannelState(ch, state);
  bank_->setChannelEnabled(ch, state.enabled);
  storeChannelStates();
  redraw();
}

// ---- audio side ----

void Ctl_Soundfont_base::sendBankToAudio() {
  for (ug_base* m = GetDspUnit(); m; m = m->getNextClone()) {
    if (auto* holder = dynamic_cast<SoundfontBankHolder*>(m)) {
      // Each clone that holds a bank needs a reference of its own, counted before the post hands
      // the bank over.
      if (bank_) bank_->addRef();
      holder->soundfontMailbox().post(bank_);
    }
  }
  SendUiNotify(UN_BANK_CHANGED, 0);
}

// The caller receives a counted reference of its own to release, or null when no bank is loaded.
SoundfontBank* Ctl_Soundfont_base::acquireBankForOpen() {
  if (bank_) bank_->addRef();
  return bank_;
}

void Ctl_Soundfont_base::Refresh() {
  // Retired banks are collected even without an audio unit. Only with one are the status and the
  // bank's channel settings read back, which brings changes made in the bank to the plugs.
  SoundfontBank::collectRetired();
  if (!GetDspUnit()) return;
  redraw();
  if (auto* holder = dynamic_cast<SoundfontBankHolder*>(GetDspUnit()))
    romStatus_ = holder->soundfontStatus();
  syncFromBank();
}
