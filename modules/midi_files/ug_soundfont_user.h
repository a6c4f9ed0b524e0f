#pragma once
// ug_soundfont_user: what "Soundfont Oscillator" and "Soundfont Player" share beside ug_base: one
// reference to the SoundfontBank of their document, handed over through a mailbox, the playback
// of one zone's sample (SoundfontPlayback) and the status the document shows.
//
// Threads: the audio thread, except acquireBankAtOpen() (the building thread, no block runs) and
// what the document reads: soundfontMailbox() (GUI thread posts, audio thread takes) and
// soundfontStatus() (an atomic the audio thread writes and the GUI thread reads).

#include <atomic>
#include <cstdint>

#include "modules/midi_files/soundfont_bank.h"
#include "modules/midi_files/soundfont_playback.h"

class ug_base;

class ug_soundfont_user : public SoundfontPlayback, public SoundfontBankHolder {
 public:
  ug_soundfont_user() = default;
  ug_soundfont_user(const ug_soundfont_user&) = delete;
  ug_soundfont_user& operator=(const ug_soundfont_user&) = delete;
  // Building or GUI thread, no block runs: drops the held reference.
  ~ug_soundfont_user() override;

  SoundfontBankMailbox& soundfontMailbox() override { return mailbox_; }
  // Any thread: 1 when the last note found only a ROM sample (the voice-0 copy's is shown).
  int32_t soundfontStatus() const override { return status_.load(std::memory_order_relaxed); }
  // The bank held (tests and benchmarks; audio thread, or while no block runs).
  SoundfontBank* heldBank() const { return bank_; }

 protected:
  // Building thread, at open: a bank waiting in the mailbox, else the document's bank (the
  // voice-0 copy) or the voice-0 copy's (the other voices' copies, which open after it).
  void acquireBankAtOpen(ug_base& self);
  // Audio thread, at UN_BANK_CHANGED: the mailbox's delivery replaces the held bank.
  void takeMailboxBank();
  // Audio thread, after acquireBankAtOpen: sets the status the voice-0 copy keeps for the
  // document; a change asks its panel to refresh.
  void setStatus(int32_t status);
  // The document's present MIDI channel (0 without a document).
  int32_t documentChannel() const;
  // The voice-0 copy's document (null without one; set at open).
  const SoundfontDocument* document() const { return original_->document_; }

 private:
  void holdBank(SoundfontBank* bank);
  SoundfontBankMailbox mailbox_;
  std::atomic<int32_t> status_{0};
  ug_base* self_ = nullptr;                // the module this is part of (set at open)
  ug_soundfont_user* original_ = this;     // the voice-0 copy's part (set at open)
  SoundfontDocument* document_ = nullptr;  // the voice-0 copy's only (set at open)
};
