#include "patch/host_parameters.h"

#include <algorithm>
#include <cstring>

#include "core/doc_ob.h"
#include "engine/tw_audio_master.h"
#include "engine/ug_container.h"
#include "patch/audio_patch_manager.h"
#include "patch/dsp_patch_parameter.h"
#include "patch/host_version.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter.h"

// ---------------------------------------------------------------------------- vst_parameter

bool vst_parameter::offer(TwAudioMaster* master) {
  int32_t state = state_.load();
  for (;;) {
    if (state == kQueued) return true;  // the waiting entry applies the newest value
    if (state == kKept) return false;   // so does the GUI side
    if (!master) {
      if (state_.compare_exchange_weak(state, kKept)) break;
    } else if (state_.compare_exchange_weak(state, kQueued)) {
      if (master->queueParameter(this)) return true;
      state_.store(kKept);  // the ring is full
      break;
    }
  }
  if (order_) order_->noteKept();
  return false;
}

void vst_parameter::keepQueued() {
  int32_t queued = kQueued;
  if (state_.compare_exchange_strong(queued, kKept) && order_) order_->noteKept();
}

void vst_parameter::queueKept(TwAudioMaster* master) {
  int32_t kept = kKept;
  if (!master || !state_.compare_exchange_strong(kept, kQueued)) return;
  if (master->queueParameter(this)) return;
  state_.store(kKept);
  if (order_) order_->noteKept();
}

bool vst_parameter::takeKept() {
  int32_t kept = kKept;
  return state_.compare_exchange_strong(kept, kIdle);
}

// ---------------------------------------------------------------------------- param_info_new

param_info_new::param_info_new(PatchParameter_base* parameter) : parameter_(parameter) {}

CString param_info_new::getName() { return parameter_->getName(); }

CString param_info_new::getDisplay() { return parameter_->getValueText(); }

bool param_info_new::isPersistent() { return parameter_->isPersistent(); }

// Read by the audio thread, which never waits.
static_assert(std::atomic<uint64_t>::is_always_lock_free);

uint64_t param_info_new::pack(const HostValue& v) {
  uint32_t bits = 0;
  std::memcpy(&bits, &v.value, 4);
  // 255: none given (the manager's current program).
  const auto program = static_cast<uint64_t>(v.program < 0 ? 255 : std::min(v.program, 254));
  return bits | program << 32 | static_cast<uint64_t>(v.version & kHostVersionMask) << 40;
}

param_info_new::HostValue param_info_new::unpack(uint64_t word) {
  HostValue v{};
  const auto bits = static_cast<uint32_t>(word);
  std::memcpy(&v.value, &bits, 4);
  v.program = static_cast<int32_t>((word >> 32) & 0xFF);
  if (v.program == 255) v.program = -1;
  v.version = static_cast<uint32_t>(word >> 40);
  return v;
}

void param_info_new::bind(HostAutomationTarget* shell, int32_t index) {
  shell_ = shell;
  index_ = index;
  handle_ = parameter_->getHandle();
  // Versions go on from the parameter's (a list built again meets parameters that have some).
  versions_.store(parameter_->hostVersion());
  cache_.store(pack({parameter_->getNormalized(), -1, parameter_->hostVersion()}));
  parameter_->setHostParameterIndex(index);
}

uint32_t param_info_new::storeHostChange(float value, int32_t program) {
  const uint32_t version = (versions_.fetch_add(1) + 1) & kHostVersionMask;
  const uint64_t word = pack({value, program, version});
  uint64_t now = cache_.load();
  // Two host threads racing on one parameter: the newer version stays.
  while (!host_version_after(unpack(now).version, version) &&
         !cache_.compare_exchange_weak(now, word)) {}
  return version;
}

void param_info_new::setFromGuiThread(float value) {
  const uint32_t version = storeHostChange(value, parameter_->effectiveProgram());
  fromHost_ = true;
  parameter_->takeHostValue(value, -1, version, true);
  fromHost_ = false;
}

bool param_info_new::queueFromHost(float value, TwAudioMaster* master) {
  // The stamp before the value: whoever reads this value reads its stamp, or a later one.
  stampNow();
  storeHostChange(value, shell_ ? shell_->hostProgram() : -1);
  if (order_) order_->noteSet();
  return offer(master);
}

void param_info_new::takeHostValue() {
  const HostValue h = unpack(cache_.load());
  if (!host_version_after(h.version, parameter_->hostVersion())) return;
  // A kept change is the GUI side's to apply in its order (applyKept), and to send.
  if (state() == kKept) return;
  fromHost_ = true;
  parameter_->takeHostValue(h.value, h.program, h.version, false);
  fromHost_ = false;
}

void param_info_new::applyKeptHere() {
  const HostValue h = unpack(cache_.load());
  fromHost_ = true;
  parameter_->takeHostValue(h.value, -1, h.version, true);
  fromHost_ = false;
}

void param_info_new::applyOnAudioThread(TwAudioMaster* master) {
  // Idle before the value is read: a value stored after this queues the object again.
  state_.store(kIdle);
  const HostValue h = unpack(cache_.load());
  if (master && programs_ && programs_->waitsBefore(stamp_.load())) {
    // Set after a program change that is still to come: it goes behind that change, unless a
    // host thread has made it wait again meanwhile (behind it too).
    int32_t idle = kIdle;
    if (!state_.compare_exchange_strong(idle, kQueued)) return;
    if (master->queueParameter(this)) return;
    state_.store(kKept);  // the ring is full: the GUI side queues it again
    if (order_) order_->noteKept();
    return;
  }
  if (auto* twin = dynamic_cast<dsp_patch_parameter_base*>(master ? master->findByHandle(handle_)
                                                                  : nullptr)) {
    twin->takeHostVersion(h.version);
    twin->setNormalized(h.value);
  }
}

void param_info_new::automateHost(float value, bool byHost) {
  // While a change of the host's own waits (in the ring, or for the GUI side to take it), the
  // cached value is the host's: the change applies it later, and the host reads it back
  // meanwhile.
  if (state() != kIdle) return;
  uint64_t word = cache_.load();
  const HostValue h = unpack(word);
  if (h.version != parameter_->hostVersion()) return;
  if (value == h.value) return;
  // Not over a host change made meanwhile on another thread.
  if (!cache_.compare_exchange_strong(word, pack({value, h.program, h.version}))) return;
  if (byHost || fromHost_) return;
  if (parameter_->isNotFromAudioSide()) return;
  if (parameter_->isPrivate()) return;
  if (shell_) shell_->automateHost(index_, value);
}

// ---------------------------------------------------------------------------- param_info_patch

bool param_info_patch::queueFromHost(int32_t program, TwAudioMaster* master) {
  stampNow();
  program_.store(program);
  // A first change since the last was applied (a race with the audio thread's application only
  // leaves an older stamp, which orders nothing wrongly: the program applied again is the same).
  if (state() == kIdle) firstStamp_.store(stamp());
  return offer(master);
}

void param_info_patch::applyOnAudioThread(TwAudioMaster* master) {
  state_.store(kIdle);
  const int32_t program = program_.load();
  auto* root = dynamic_cast<ug_container*>(master ? master->findByHandle(rootHandle_) : nullptr);
  if (auto* pm = root ? dynamic_cast<audio_patch_manager*>(root->getPatchManager()) : nullptr)
    pm->setProgram(program, true);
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
    list_[i]->setOrder(&order_);
  }
  program_.setOrder(&order_);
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
  if (!p) return;
  if (onGuiThread) {
    // The cached value is the panel side's: the same value changes nothing.
    if (value != p->getValue()) p->setFromGuiThread(value);
    return;
  }
  // Offered even when it equals the cached value: that may be the panel side's late report of
  // an earlier change while the audio side already holds a later one, which this one replaces.
  // The audio side ignores a value it holds.
  p->queueFromHost(value, master);
}

bool HostParameterList::queueProgram(int32_t program, TwAudioMaster* master) {
  return program_.queueFromHost(program, master);
}

void HostParameterList::takeBack(TwAudioMaster* master) {
  if (master) {
    while (master->takeQueuedParameter()) {}
  }
  for (auto& p : list_) p->keepQueued();
  program_.keepQueued();
}

void HostParameterList::applyKept(TwAudioMaster* master,
                                  const std::function<void(int32_t)>& selectProgram) {
  if (!order_.takeKeptNote()) return;
  std::vector<vst_parameter*> kept;
  for (auto& p : list_)
    if (p->state() == vst_parameter::kKept) kept.push_back(p.get());
  if (program_.state() == vst_parameter::kKept) kept.push_back(&program_);
  // A program change takes its place by its first request: the values set after that belong to
  // the program it selects.
  auto order = [this](vst_parameter* k) {
    return k == &program_ ? program_.firstStamp() : k->stamp();
  };
  std::stable_sort(kept.begin(), kept.end(),
                   [&](vst_parameter* a, vst_parameter* b) { return order(a) < order(b); });
  for (vst_parameter* k : kept) {
    if (master) {
      k->queueKept(master);
      continue;
    }
    // Taken one by one: a value whose turn has not come keeps its cached value while the changes
    // before it are applied (a program change, for one).
    if (!k->takeKept()) continue;
    if (k == &program_) {
      if (selectProgram) selectProgram(program_.program());
    } else {
      static_cast<param_info_new*>(k)->applyKeptHere();
    }
  }
}

void HostParameterList::takeHostValues() {
  if (!order_.takeSetNote()) return;
  for (auto& p : list_) p->takeHostValue();
}

void HostParameterList::automateParameter(int32_t index, float value) {
  if (param_info_new* p = at(index)) p->automateHost(value, hostChanges_ > 0);
}
