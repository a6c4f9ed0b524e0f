#pragma once
// Stand-ins for the audio side of "Soundfont Oscillator" and "Soundfont Player", for the tests
// of their document modules (test-only; the real audio modules replace them). They carry the
// real modules' pin tables and of the behaviour only what the document drives: the bank taken
// at open and from the mailbox at notification 9 (channel 10 then plays bank 128), the
// document's channel states applied at notification 1 (channel index 0 for the oscillator, all
// 16 for the player). Each records the notifications it received.

#include <cstdint>
#include <vector>

#include "engine/module.h"
#include "modules/midi_files/soundfont_bank.h"

namespace tw_test {

class ug_sf_twin : public ug_base, public SoundfontBankHolder {
 public:
  ~ug_sf_twin() override;
  void open() override;
  void onUiNotify(int32_t code, int32_t value) override;
  SoundfontBankMailbox& soundfontMailbox() override { return mailbox_; }
  SoundfontBank* heldBank() const { return bank_; }

  // Notification codes, in order, with the held bank's channel 0 program when each was handled.
  struct Seen {
    int32_t code;
    SoundfontBank* bank;
    int32_t program;
  };
  std::vector<Seen> seen;

 protected:
  explicit ug_sf_twin(int32_t channels) : channels_(channels) {}

 private:
  void take(SoundfontBank* bank);
  void process(int32_t, int32_t) {}
  SoundfontBankMailbox mailbox_;
  SoundfontBank* bank_ = nullptr;
  int32_t channels_;
};

class ug_sf_osc_twin : public ug_sf_twin {
 public:
  enum Pin : int32_t {
    PN_UNUSED,
    PN_BANK,
    PN_PATCH,
    PN_GATE,
    PN_PITCH,
    PN_VELOCITY,
    PN_LEFT,
    PN_RIGHT,
    PN_IGNORE_PROGRAM_CHANGE,
    PN_FILE_NAME,
    PN_COUNT
  };
  static const PinTable<PN_COUNT> kPins;
  PinList pinList() const override { return kPins; }
  ug_base* create() override { return new ug_sf_osc_twin; }
  ug_sf_osc_twin() : ug_sf_twin(1) {}

 private:
  CString unused_;
  int16_t bankIn_ = 0, patchIn_ = 0;
  float* gate_ = nullptr;
  float* pitch_ = nullptr;
  float* velocity_ = nullptr;
  float* left_ = nullptr;
  float* right_ = nullptr;
  bool ignoreProgramChange_ = true;
};

class ug_sf_player_twin : public ug_sf_twin {
 public:
  enum Pin : int32_t {
    PN_MIDI_IN,
    PN_LEFT,
    PN_RIGHT,
    PN_BANK,
    PN_PATCH,
    PN_POLYPHONY,
    PN_RESERVE,
    PN_FILE_NAME,
    PN_COUNT
  };
  static const PinTable<PN_COUNT> kPins;
  PinList pinList() const override { return kPins; }
  ug_base* create() override { return new ug_sf_player_twin; }
  ug_sf_player_twin() : ug_sf_twin(16) {}

 private:
  midi_input midiIn_ = 0;
  float* left_ = nullptr;
  float* right_ = nullptr;
  int16_t bankIn_ = 0, patchIn_ = 0;
  int32_t polyphony_ = 6, reserve_ = 3;
};

}  // namespace tw_test
