#include "modules/midi_files/ug_soundfont_user.h"

#include "engine/ug_base.h"
#include "modules/midi_files/ctl_soundfont_base.h"

ug_soundfont_user::~ug_soundfont_user() {
  if (bank_) bank_->release();
}

void ug_soundfont_user::holdBank(SoundfontBank* bank) {
  if (bank_) bank_->releaseDeferred();
  setBank(bank);
  if (bank_) bank_->setChannelBank(9, 128);  // the percussion channel plays the percussion bank
}

void ug_soundfont_user::acquireBankAtOpen(ug_base& self) {
  SoundfontBank* delivered = nullptr;
  if (mailbox_.take(delivered)) {
    holdBank(delivered);
    return;
  }
  ug_base* first = self.getCloneOriginal();
  if (first == &self) {
    if (auto* document = dynamic_cast<Ctl_Soundfont_base*>(self.getDocObject()))
      holdBank(document->acquireBankForOpen());
  } else if (auto* user = dynamic_cast<ug_soundfont_user*>(first)) {
    if (user->bank_) user->bank_->addRef();
    holdBank(user->bank_);
  }
}

void ug_soundfont_user::takeMailboxBank() {
  SoundfontBank* delivered = nullptr;
  if (mailbox_.take(delivered)) holdBank(delivered);
}
