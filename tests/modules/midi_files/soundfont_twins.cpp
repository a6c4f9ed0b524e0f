/*
 * Registers two audio-side modules and gives both one way to hold a soundfont bank. The derived
 * classes differ in their pins and in the channel count they pass to the shared base. A bank
 * arrives either from the document in open() or through the mailbox in onUiNotify(), and both
 * routes end in take(), which swaps the held pointer. Channel states are written straight into
 * that bank, so they have an effect only while one is held.
 */
#include "tests/modules/midi_files/soundfont_twins.h"

#include "modules/midi_files/ctl_soundfont_base.h"

namespace tw_test {

TW_REGISTER_AUDIO_MODULE(u"Soundfont Oscillator", ug_sf_osc_twin);
TW_REGISTER_AUDIO_MODULE(u"Soundfont Player", ug_sf_player_twin);

namespace {
constexpr const char16_t* kBankHelp =
    u"Provides external choice of bank. NOTE: Changing bank via external control only works "
    u"while audio engine is running";
constexpr const char16_t* kPatchHelp =
    u"Provides external choice of patch. NOTE: Changing patch via external control only works "
    u"while audio engine is running";
constexpr int32_t kFileNameFlags =
    PF_PARAMETER | PF_GUI | PF_PRIVATE | PF_FILENAME | PF_IGNORE_PATCH_CHANGE | 0x20000;
}  // namespace

// One row per Pin enumerator, sized by PN_COUNT, so a new pin needs both. File Name is unbound: no
// member receives its value.
const PinTable<ug_sf_osc_twin::PN_COUNT> ug_sf_osc_twin::kPins = pin_table<PN_COUNT>({
    pin<&ug_sf_osc_twin::unused_>(
        PN_UNUSED, u"Unused", DR_IN, u"", u"sf2", PF_PRIVATE | PF_FILENAME | PF_IGNORE_PATCH_CHANGE,
        u"A Soundfont-2 (*.sf2) file. (Use a 'Audio In' module for wave files, *.wav)"),
    pin<&ug_sf_osc_twin::bankIn_>(PN_BANK, u"Bank", DR_IN, u"0", u"1,2,3", 0, kBankHelp),
    pin<&ug_sf_osc_twin::patchIn_>(PN_PATCH, u"Patch", DR_IN, u"0", u"1,2,3", 0, kPatchHelp),
    pin<&ug_sf_osc_twin::gate_>(PN_GATE, u"Gate", DR_IN, u"0", u"", PF_NONLINEAR_INPUT,
                                u"Triggers the sample when greater then 0 V "),
    pin<&ug_sf_osc_twin::pitch_>(PN_PITCH, u"Pitch", DR_IN, u"5", u"100, 0, 10, 0",
                                 PF_NONLINEAR_INPUT, u"1 Volt per Octave, 5V = Middle A"),
    pin<&ug_sf_osc_twin::velocity_>(
        PN_VELOCITY, u"Velocity", DR_IN, u"8", u"100, 0, 10, 0", PF_NONLINEAR_INPUT,
        u"Chooses between velocity-split samples in soundfont file (if any)"),
    pin<&ug_sf_osc_twin::left_>(PN_LEFT, u"Left (mono)", DR_OUT),
    pin<&ug_sf_osc_twin::right_>(PN_RIGHT, u"Right", DR_OUT),
    pin<&ug_sf_osc_twin::ignoreProgramChange_>(PN_IGNORE_PROGRAM_CHANGE, u"Ignore Program Change",
                                               DR_IN, u"1", u"", PF_MINIMISED | PF_PRIVATE),
    unbound_pin(PN_FILE_NAME, DT_STRING, u"File Name", DR_OUT, u"", u"sf2", kFileNameFlags)
        .parameter(0),
});

// The defaults repeat the members' initial values in the header, 6 for polyphony and 3 for
// reserve; change them together.
const PinTable<ug_sf_player_twin::PN_COUNT> ug_sf_player_twin::kPins = pin_table<PN_COUNT>({
    pin<&ug_sf_player_twin::midiIn_>(PN_MIDI_IN, u"MIDI In", DR_IN, u"0"),
    pin<&ug_sf_player_twin::left_>(PN_LEFT, u"Left Out", DR_OUT),
    pin<&ug_sf_player_twin::right_>(PN_RIGHT, u"Right Out", DR_OUT),
    pin<&ug_sf_player_twin::bankIn_>(PN_BANK, u"Bank", DR_IN, u"0", u"1,2,3", 0, kBankHelp),
    pin<&ug_sf_player_twin::patchIn_>(PN_PATCH, u"Patch", DR_IN, u"0", u"1,2,3", 0, kPatchHelp),
    pin<&ug_sf_player_twin::polyphony_>(PN_POLYPHONY, u"Polyphony", DR_IN, u"6", u"",
                                        PF_NO_AUTOMATION),
    pin<&ug_sf_player_twin::reserve_>(PN_RESERVE, u"Polyphony Reserve", DR_IN, u"3", u"",
                                      PF_NO_AUTOMATION),
    unbound_pin(PN_FILE_NAME, DT_STRING, u"File Name", DR_OUT, u"", u"sf2", kFileNameFlags)
        .parameter(0),
});

ug_sf_twin::~ug_sf_twin() {
  if (bank_) bank_->release();
}

// Takes over a reference the caller already acquired and adds none itself. Null is allowed and
// leaves no bank held.
void ug_sf_twin::take(SoundfontBank* bank) {
  if (bank_) bank_->releaseDeferred();
  bank_ = bank;
  // Channels count from 0, so 9 is channel 10. In the player a later channel-state notification
  // overwrites this, as its loop runs 0 to 15; the oscillator's loop stops after 0, so 128 stays.
  if (bank_) bank_->setChannelBank(9, 128);
}

void ug_sf_twin::open() {
  ug_base::open();
  seen.reserve(64);
  setProcess<&ug_sf_twin::process>();
  if (auto* document = dynamic_cast<Ctl_Soundfont_base*>(getCloneOriginal()->getDocObject()))
    take(document->acquireBankForOpen());
}

void ug_sf_twin::onUiNotify(int32_t code, int32_t value) {
  if (code == Ctl_Soundfont_base::kNotifyBankChanged) {
    SoundfontBank* bank = nullptr;
    // An empty mailbox keeps the current bank.
    if (mailbox_.take(bank)) take(bank);
  } else if (code == Ctl_Soundfont_base::kNotifyChannelStates && bank_) {
    if (auto* document = dynamic_cast<Ctl_Soundfont_base*>(getCloneOriginal()->getDocObject())) {
      for (int32_t ch = 0; ch < channels_; ++ch) {
        const Ctl_Soundfont_base::ChannelState s = document->channelState(ch);
        bank_->setChannelBank(ch, s.bank);
        bank_->setChannelProgram(ch, s.program);
      }
    }
  } else {
    // Channel states also land here when no bank is held; they are not kept for a later bank.
    ug_base::onUiNotify(code, value);
  }
  // Recorded after handling, so a bank change shows the new bank; program is -1 without one. The
  // stored pointer holds no reference.
  seen.push_back({code, bank_, bank_ ? bank_->channelProgram(0) : -1});
}

}  // namespace tw_test
