/*
 * Keeps one counted reference to a bank: taken at open, exchanged when the mailbox delivers
 * another, and released with the object. holdBank is the single place that installs a bank, and it
 * takes over a reference its caller already owns.
 */
#include "modules/midi_files/ug_soundfont_user.h"

#include "engine/module.h"

ug_soundfont_user::~ug_soundfont_user() {
  if (bank_) bank_->release();
}

void ug_soundfont_user::holdBank(SoundfontBank* bank) {
  if (bank_) bank_->releaseDeferred();
  setBank(bank);
  if (bank_) bank_->setChannelBank(9, 128);  // the percussion channel plays the percussion bank
}

void ug_soundfont_user::acquireBankAtOpen(ug_base& self) {
  self_ = &self;
  ug_base* first = self.getCloneOriginal();
  auto* firstUser = dynamic_cast<ug_soundfont_user*>(first);
  original_ = firstUser ? firstUser : this;
  if (first == &self) document_ = self.documentRole<SoundfontDocument>();
  SoundfontBank* delivered = nullptr;
  if (mailbox_.take(delivered)) {
    holdBank(delivered);
    return;
  }
  if (first == &self) {
    if (document_) holdBank(document_->acquireBankForOpen());
  } else if (firstUser) {
    // The extra reference is for this copy, since holdBank does not add one itself.
    if (firstUser->bank_) firstUser->bank_->addRef();
    holdBank(firstUser->bank_);
  }
}

void ug_soundfont_user::takeMailboxBank() {
  SoundfontBank* delivered = nullptr;
  if (mailbox_.take(delivered)) holdBank(delivered);
}

void ug_soundfont_user::setStatus(int32_t status) {
  // The exchange reports the old value, so repeating the same status asks for no refresh.
  if (original_->status_.exchange(status, std::memory_order_relaxed) != status && original_->self_)
    original_->self_->requestRefresh();
}

int32_t ug_soundfont_user::documentChannel() const {
  return document() ? document()->currentChannel() : 0;
}
