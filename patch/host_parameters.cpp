#include "patch/host_parameters.h"

#include "core/doc_ob.h"
#include "engine/tw_audio_master.h"
#include "engine/ug_container.h"
#include "patch/audio_patch_manager.h"
#include "patch/dsp_patch_parameter.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter.h"

// ---------------------------------------------------------------------------- param_info_new

param_info_new::param_info_new(PatchParameter_base* parameter) : parameter_(parameter) {}

CString param_info_new::getName() { return parameter_->getName(); }

CString param_info_new::getDisplay() { return parameter_->getValueText(); }

bool param_info_new::isPersistent() { return parameter_->isPersistent(); }

void param_info_new::bind(HostAutomationTarget* shell, int32_t index) {
  shell_ = shell;
  index_ = index;
  handle_ = parameter_->getHandle();
  value_.store(parameter_->getNormalized(), std::memory_order_relaxed);
  parameter_->setHostParameterIndex(index);
}

void param_info_new::setFromGuiThread(float value) {
  value_.store(value, std::memory_order_relaxed);
  fromHost_ = true;
  parameter_->setNormalized(value);
  fromHost_ = false;
}

bool param_info_new::queueFromHost(float value, TwAudioMaster* master) {
  // The stamp before the value: whoever reads this value reads its stamp, or a later one.
  if (programs_) stamp_.store(programs_->nextStamp());
  value_.store(value);
  if (!master) return false;
  if (pending_.exchange(true)) return true;  // the queued entry applies the newest value
  if (master->queueParameter(this)) return true;
  pending_.store(false);
  return false;
}

void param_info_new::applyOnAudioThread(TwAudioMaster* master) {
  // Cleared before the value is read: a value stored after this queues the object again.
  pending_.store(false);
  const float value = value_.load();
  if (master && programs_ && programs_->waitsBefore(stamp_.load())) {
    // Set after a program change that is still to come: it goes behind that change, unless a
    // host thread has queued the object again meanwhile (behind it too).
    if (pending_.exchange(true)) return;
    if (master->queueParameter(this)) return;
    pending_.store(false);
  }
  if (auto* twin = dynamic_cast<dsp_patch_parameter_base*>(master ? master->findByHandle(handle_)
                                                                  : nullptr)) {
    twin->setNormalized(value);
  }
}

void param_info_new::requeuePending(TwAudioMaster* master) {
  if (!pending_.load()) return;
  if (!master || !master->queueParameter(this)) pending_.store(false);
}

void param_info_new::automateHost(float value) {
  if (value == value_.load(std::memory_order_relaxed)) return;
  value_.store(value, std::memory_order_relaxed);
  if (parameter_->isNotFromAudioSide()) return;
  if (fromHost_) return;
  if (parameter_->isPrivate()) return;
  if (shell_) shell_->automateHost(index_, value);
}

// ---------------------------------------------------------------------------- param_info_patch

bool param_info_patch::queueFromHost(int32_t program, TwAudioMaster* master) {
  stamp_.store(nextStamp());
  program_.store(program);
  int32_t state = state_.load();
  for (;;) {
    if (state == kQueued) return true;  // the queued entry applies the newest program
    if (!master) {
      if (state == kKept || state_.compare_exchange_weak(state, kKept)) return false;
    } else if (state_.compare_exchange_weak(state, kQueued)) {
      push(master);
      return true;
    }
  }
}

void param_info_patch::push(TwAudioMaster* master) {
  if (!master->queueParameter(this)) state_.store(kKept);
}

int32_t param_info_patch::takeKept() {
  int32_t kept = kKept;
  if (!state_.compare_exchange_strong(kept, kIdle)) return -1;
  // A change made from here on is kept again (or queued) and applied after this one.
  return program_.load();
}

void param_info_patch::queueKept(TwAudioMaster* master) {
  int32_t kept = kKept;
  if (master && state_.compare_exchange_strong(kept, kQueued)) push(master);
}

void param_info_patch::requeuePending(TwAudioMaster* master) {
  if (state_.load() == kIdle) return;
  if (!master) {
    state_.store(kKept);
    return;
  }
  state_.store(kQueued);
  push(master);
}

void param_info_patch::applyOnAudioThread(TwAudioMaster* master) {
  state_.store(kIdle);
  const int32_t program = program_.load();
  auto* root = dynamic_cast<ug_container*>(master ? master->findByHandle(rootHandle_) : nullptr);
  if (auto* pm = root ? dynamic_cast<audio_patch_manager*>(root->getPatchManager()) : nullptr)
    pm->setProgram(program);
}

// ---------------------------------------------------------------------------- the list

bool host_parameter_precedes(PatchParameter_base& a, PatchParameter_base& b) {
  if (a.isPersistent() != b.isPersistent()) return a.isPersistent();
  return a.getName() < b.getName();
}

HostParameterList::~HostParameterList() {
  while (!list_.empty()) list_.pop_back();
}

void HostParameterList::build(CPatchManager& manager, HostAutomationTarget& shell) {
  while (!list_.empty()) list_.pop_back();
  for (PatchParameter_base* p : manager.CollectVstParameters()) {
    auto made = std::make_unique<param_info_new>(p);
    auto pos = list_.begin();
    while (pos != list_.end() && !host_parameter_precedes(*p, *(*pos)->parameter())) ++pos;
    list_.insert(pos, std::move(made));
  }
  for (size_t i = 0; i < list_.size(); ++i) {
    list_[i]->bind(&shell, static_cast<int32_t>(i));
    list_[i]->followProgramChanges(&program_);
  }
  program_.bind(&shell, -1);
  CDocOb* owner = manager.GetOwner() ? manager.GetOwner()->asDocOb() : nullptr;
  program_.setRootHandle(owner ? owner->getHandle() : -1);
}

param_info_new* HostParameterList::at(int32_t index) const {
  if (index < 0 || index >= count()) return nullptr;
  return list_[static_cast<size_t>(index)].get();
}

void HostParameterList::setParameter(int32_t index, float value, bool onGuiThread,
                                     TwAudioMaster* master) {
  param_info_new* p = at(index);
  if (!p || value == p->getValue()) return;
  if (onGuiThread) {
    p->setFromGuiThread(value);
  } else if (master) {
    p->queueFromHost(value, master);
  }
}

bool HostParameterList::queueProgram(int32_t program, TwAudioMaster* master) {
  return program_.queueFromHost(program, master);
}

void HostParameterList::requeuePending(TwAudioMaster* master) {
  for (auto& p : list_) p->requeuePending(master);
  program_.requeuePending(master);
}

void HostParameterList::automateParameter(int32_t index, float value) {
  if (param_info_new* p = at(index)) p->automateHost(value);
}
