#include "patch/host_parameters.h"

#include <algorithm>
#include <cstring>

#include "core/doc_ob.h"
#include "engine/tw_audio_master.h"
#include "engine/ug_container.h"
#include "patch/audio_patch_manager.h"
#include "patch/dsp_patch_parameter.h"
#include "patch/patch_manager.h"

// Read by the audio thread, which never waits.
static_assert(std::atomic<uint64_t>::is_always_lock_free);

namespace {

// Versions kept beside a value in one word: their low 32 bits.
constexpr uint64_t kLow32 = 0xFFFFFFFF;
constexpr int32_t kNoProgramSlot = kParameterPrograms;
static_assert(HostValueSlots::kSlots == kNoProgramSlot + 1);

uint64_t bits_of(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, 4);
  return bits;
}

float float_of(uint64_t word) {
  const auto bits = static_cast<uint32_t>(word);
  float value = 0.0f;
  std::memcpy(&value, &bits, 4);
  return value;
}

uint64_t value_word(float value, HostVersion version) {
  return bits_of(value) | (version & kLow32) << 32;
}

int32_t slot_of(int32_t program) {
  return program >= 0 && program < kParameterPrograms ? program : kNoProgramSlot;
}

}  // namespace

// ---------------------------------------------------------------------------- HostValueSlots

void HostValueSlots::storeIn(int32_t slot, uint64_t word, HostVersion version,
                             const std::atomic<HostVersion>& count) {
  std::atomic<uint64_t>& to = words_[static_cast<size_t>(slot)];
  uint64_t now = to.load();
  // Threads racing on one slot: the newer version stays. The count, read after the slot, is at
  // least the version the slot holds.
  while (host_version_widen(now >> 32, count.load(), kLow32) <= version &&
         !to.compare_exchange_weak(now, word)) {}
}

void HostValueSlots::store(int32_t program, float value, HostVersion version,
                           const std::atomic<HostVersion>& count, bool mark) {
  const int32_t slot = slot_of(program);
  storeIn(slot, value_word(value, version), version, count);
  if (!mark) return;
  std::atomic<uint64_t>& marks = marks_[static_cast<size_t>(slot / kSlotsPerMarkWord)];
  const uint64_t both = uint64_t{3} << (2 * (slot % kSlotsPerMarkWord));
  // Already marked for both (a burst between two takes): the takers read the slot as it is then.
  if ((marks.load() & both) != both) marks.fetch_or(both);
}

void HostValueSlots::storeUnmarked(int32_t program, float value, HostVersion version,
                                   const std::atomic<HostVersion>& count) {
  const uint64_t word = value_word(value, version);
  if (program != kEveryProgram) {
    storeIn(slot_of(program), word, version, count);
    storeIn(kNoProgramSlot, word, version, count);
    return;
  }
  for (int32_t slot = 0; slot < kSlots; ++slot) storeIn(slot, word, version, count);
}

int32_t HostValueSlots::take(Taker taker, Entry* out, const std::atomic<HostVersion>& count) {
  // The taker's bit of every slot in a word.
  constexpr uint64_t kEverySlot = 0x5555555555555555;
  const uint64_t mine = kEverySlot << taker;
  int32_t n = 0;
  for (int32_t w = 0; w < kMarkWords; ++w) {
    std::atomic<uint64_t>& marks = marks_[static_cast<size_t>(w)];
    if (!(marks.load() & mine)) continue;
    uint64_t bits = marks.fetch_and(~mine) & mine;
    while (bits) {
      const int32_t slot = w * kSlotsPerMarkWord + __builtin_ctzll(bits) / 2;
      bits &= bits - 1;
      const uint64_t word = words_[static_cast<size_t>(slot)].load();
      out[n++] = {slot == kNoProgramSlot ? -1 : slot, float_of(word), word >> 32};
    }
  }
  // Read after every slot: at least each version taken.
  const HostVersion now = count.load();
  for (int32_t i = 0; i < n; ++i) out[i].version = host_version_widen(out[i].version, now, kLow32);
  // Oldest first, on the versions read once: two values that end in one slot of the audio side
  // or the GUI side (a parameter that ignores programs) keep their order.
  for (int32_t i = 1; i < n; ++i) {
    const Entry e = out[i];
    int32_t j = i;
    for (; j > 0 && out[j - 1].version > e.version; --j) out[j] = out[j - 1];
    out[j] = e;
  }
  return n;
}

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

float param_info_new::valueOf(uint64_t word) { return float_of(word); }

uint64_t param_info_new::cacheWord(float value, HostVersion version) {
  return value_word(value, version);
}

param_info_new::Cached param_info_new::readWord(const std::atomic<uint64_t>& from) const {
  for (;;) {
    const HostVersion before = versions_.load();
    const uint64_t word = from.load();
    const HostVersion after = versions_.load();
    // The cached version trails the count by no more than the changes still being stored, so
    // it widens right unless the count ran on by half the low bits' range meanwhile.
    if (after - before < (uint64_t{1} << 31))
      return {float_of(word), host_version_widen(word >> 32, after, kLow32), word};
  }
}

void param_info_new::bind(HostAutomationTarget* shell, int32_t index) {
  shell_ = shell;
  index_ = index;
  handle_ = parameter_->getHandle();
  // Versions go on from the parameter's (a list built again meets parameters that have some).
  versions_.store(parameter_->hostVersion());
  cache_.store(cacheWord(parameter_->getNormalized(), parameter_->hostVersion()));
  guiThreadSet_.store(cache_.load());
  parameter_->setHostParameterIndex(index);
}

HostVersion param_info_new::storeHostChange(float value) {
  const HostVersion version = versions_.fetch_add(1) + 1;
  const uint64_t word = cacheWord(value, version);
  uint64_t now = cache_.load();
  // Host threads racing on one parameter: the newer version stays.
  while (host_version_widen(now >> 32, versions_.load(), kLow32) <= version &&
         !cache_.compare_exchange_weak(now, word)) {}
  return version;
}

param_info_new::HostValue param_info_new::hostValue() const {
  const Cached cached = readCache();
  const Cached set = readWord(guiThreadSet_);
  if (set.version == cached.version) return {set.value, set.version};
  return {cached.value, cached.version};
}

void param_info_new::setFromGuiThread(float value) {
  const HostVersion version = storeHostChange(value);
  guiThreadSet_.store(cacheWord(value, version));
  // A value of the host's that still waits for either side in this program would land after
  // this one: it carries this one now.
  slots_.storeUnmarked(parameter_->ignoresProgramChange() ? HostValueSlots::kEveryProgram
                                                          : parameter_->effectiveProgram(),
                       value, version, versions_);
  fromHost_ = true;
  parameter_->takeHostValue(value, -1, version, true);
  fromHost_ = false;
}

bool param_info_new::queueFromHost(float value, TwAudioMaster* master) {
  // The stamp before the value: whoever reads this value reads its stamp, or a later one.
  stampNow();
  const HostVersion version = storeHostChange(value);
  slots_.store(shell_ ? shell_->hostProgram() : -1, value, version, versions_, true);
  if (order_) order_->noteSet();
  return offer(master);
}

void param_info_new::takeEntries(const HostValueSlots::Entry* entries, int32_t n,
                                 bool toAudioSide) {
  if (n == 0) return;
  fromHost_ = true;
  for (int32_t i = 0; i < n; ++i)
    parameter_->takeHostValue(entries[i].value, entries[i].program, entries[i].version,
                              toAudioSide);
  fromHost_ = false;
  // What the host reads is the current program's value, wherever the values went.
  automateHost(parameter_->getNormalized(), true);
}

void param_info_new::takeHostValue() {
  HostValueSlots::Entry taken[HostValueSlots::kSlots];
  takeEntries(taken, slots_.take(HostValueSlots::kGui, taken, versions_), false);
}

void param_info_new::applyKeptHere() {
  HostValueSlots::Entry taken[HostValueSlots::kSlots];
  takeEntries(taken, slots_.take(HostValueSlots::kAudio, taken, versions_), true);
}

void param_info_new::giveWayToChunk(bool wholeBank) {
  applyKeptHere();
  parameter_->supersedeHostValues(versions_.fetch_add(1) + 1,
                                  wholeBank ? -1 : parameter_->effectiveProgram());
}

void param_info_new::applyOnAudioThread(TwAudioMaster* master) {
  // Idle before the values are taken: a value stored after this queues the object again.
  state_.store(kIdle);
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
  HostValueSlots::Entry taken[HostValueSlots::kSlots];
  const int32_t n = slots_.take(HostValueSlots::kAudio, taken, versions_);
  auto* twin =
      dynamic_cast<dsp_patch_parameter_base*>(master ? master->findByHandle(handle_) : nullptr);
  if (!twin) return;
  for (int32_t i = 0; i < n; ++i) {
    twin->takeHostVersionIn(taken[i].program, taken[i].version);
    twin->setNormalizedIn(taken[i].program, taken[i].value);
  }
}

void param_info_new::automateHost(float value, bool byHost) {
  const Cached cached = readCache();
  // A host change the GUI side has not taken yet (it takes it at its next entry): the host
  // reads that one meanwhile.
  if (cached.version > parameter_->hostVersion()) return;
  if (value == cached.value) return;
  // Not over a host change made meanwhile on another thread.
  uint64_t word = cached.word;
  if (!cache_.compare_exchange_strong(word, cacheWord(value, cached.version))) return;
  if (byHost || fromHost_) return;
  if (parameter_->isNotFromAudioSide()) return;
  if (parameter_->isPrivate()) return;
  if (shell_) shell_->automateHost(index_, value);
}

void param_info_new::skipVersionsForTesting(HostVersion changes) {
  if (changes == 0) return;
  const HostVersion version = versions_.fetch_add(changes) + changes;
  for (std::atomic<uint64_t>* word : {&cache_, &guiThreadSet_}) {
    uint64_t now = word->load();
    while (!word->compare_exchange_weak(now, cacheWord(float_of(now), version))) {}
  }
}

// ---------------------------------------------------------------------------- param_info_patch

bool param_info_patch::queueFromHost(int32_t program, TwAudioMaster* master) {
  const uint64_t stamp = stampNow();
  newRequest(program);
  // A first change since the last was applied (a race with the audio thread's application only
  // leaves an older stamp, which orders nothing wrongly: the program applied again is the same).
  if (state() == kIdle) firstStamp_.store(stamp);
  forGui_.store(true);
  return offer(master);
}

uint32_t param_info_patch::newRequest(int32_t program) {
  uint64_t word = request_.load();
  uint32_t number = 0;
  do {
    number = static_cast<uint32_t>(word >> 32) + 1;
    if (number == 0) number = 1;  // 0 is no request
  } while (!request_.compare_exchange_weak(
      word, (uint64_t{number} << 32) | static_cast<uint32_t>(program)));
  return number;
}

param_info_patch::Request param_info_patch::request() const {
  const uint64_t word = request_.load();
  return {static_cast<int32_t>(static_cast<uint32_t>(word)), static_cast<uint32_t>(word >> 32)};
}

bool param_info_patch::follow(uint32_t number) {
  followed_ = number;
  return number == request().number;
}

bool param_info_patch::waitsBefore(uint64_t stamp) const {
  return state() != kIdle && firstStamp() < stamp;
}

void param_info_patch::applyOnAudioThread(TwAudioMaster* master) {
  state_.store(kIdle);
  const Request r = request();
  auto* root = dynamic_cast<ug_container*>(master ? master->findByHandle(rootHandle_) : nullptr);
  if (auto* pm = root ? dynamic_cast<audio_patch_manager*>(root->getPatchManager()) : nullptr)
    pm->setProgram(r.program, r.number);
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
  // Each change with its place, read once: host threads move the stamps meanwhile, and a sort
  // over keys that change under it is no order at all. A program change takes its place by its
  // first request: the values set after that belong to the program it selects.
  struct Kept {
    uint64_t order;
    vst_parameter* change;
  };
  std::vector<Kept> kept;
  for (auto& p : list_)
    if (p->state() == vst_parameter::kKept) kept.push_back({p->stamp(), p.get()});
  if (program_.state() == vst_parameter::kKept) kept.push_back({program_.firstStamp(), &program_});
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Kept& a, const Kept& b) { return a.order < b.order; });
  for (const Kept& k : kept) {
    if (master) {
      k.change->queueKept(master);
      continue;
    }
    // Taken one by one: a value whose turn has not come keeps its cached value while the changes
    // before it are applied (a program change, for one).
    if (!k.change->takeKept()) continue;
    if (k.change == &program_) {
      if (selectProgram) selectProgram(program_.program());
    } else {
      static_cast<param_info_new*>(k.change)->applyKeptHere();
    }
  }
}

void HostParameterList::takeHostValues(
    const std::function<void(int32_t, uint32_t)>& followProgram) {
  // A kept program change is applyKept's to select (and to tell the audio side of); the note
  // stays for when it has joined a ring. A request the GUI side followed already (as the audio
  // side reported playing it) is not followed again: the audio side's later reports (a MIDI
  // program change after it) hold.
  if (program_.state() != vst_parameter::kKept && program_.takeForGui() && followProgram) {
    const param_info_patch::Request r = program_.request();
    if (!program_.followed(r.number)) followProgram(r.program, r.number);
  }
  if (!order_.takeSetNote()) return;
  for (auto& p : list_) p->takeHostValue();
}

void HostParameterList::automateParameter(int32_t index, float value) {
  if (param_info_new* p = at(index)) p->automateHost(value, hostChanges_ > 0);
}
