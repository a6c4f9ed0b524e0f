#pragma once
// The host parameter bridge: the host addresses parameters by index and changes programs by
// number, from whatever thread it likes. Each host index has one small object (`param_info_new`)
// bound to a patch parameter of the root container; `param_info_patch` carries program changes
// made off the GUI thread. They answer the host's questions, route a change to the GUI side
// directly when it arrives on the GUI thread, or through the engine driver's pending-parameter
// ring to the audio side from any other thread, and tell the host of changes made inside the
// plug-in (automation) without echoing the host's own changes back.
//
// The plug-in object holds one HostParameterList for its whole life:
//   construction (GUI thread):  list.build(*root->GetPatchManager(), host);
//                               then the host parameter count is list.count()
//   effGetParamName etc.:       list.at(i)->getName() / getDisplay() / getLabel() / getValue()
//   setParameter (any thread):  list.setParameter(i, value, onGuiThread, masterOrNull)
//   setProgram off the GUI thread: list.queueProgram(program, masterOrNull)
//   GUI side, at its entries:   list.takeBack(stoppedMaster) once an engine runs no blocks, then
//                               list.applyKept(masterOrNull, selectProgram), then
//                               list.takeHostValues(followProgram)
//   IPluginShell::automateParameter (GUI thread): list.automateParameter(index, value);
//   IPluginShell::begin/endHostChange: list.beginHostChange() / endHostChange()
//
// Threads: a host thread other than the GUI thread touches only the objects' cached values,
// value slots, stamps and states and the ring; the audio thread applies ring entries
// (applyOnAudioThread) and touches only audio-side objects; everything else runs on the GUI
// side. A decision over a value other threads change reads it once.
//
// What the host set is what it reads and saves. Every host change gets a version
// (host_version.h): the value the host reads back (getValue) is the newest one's at once, the
// GUI side takes it at its next entry (takeHostValues, before any answer about state), and the
// audio side's reports written before the change reached it can no longer take its place. A
// later change on the GUI side (the panel) or the audio side (MIDI) still replaces it.
//
// A value goes to the program that was current when the host set it, and to no other. Each
// object keeps the host's newest value per program (HostValueSlots) until both sides have taken
// it: a change in another program, or the host's program change, never takes its place, and
// the audio side stores it into that program's slot whichever program it plays meanwhile.
//
// No change is lost. A change off the GUI thread that no engine takes (audio stopped, or being
// started or stopped, or a full ring) is kept: its value is the object's at once (getValue
// answers it), and the GUI side applies the kept changes at its next entry, in the order they
// were made (every change off the GUI thread takes a stamp): itself while no engine takes host
// changes, else through the engine's ring. When audio stops, what still waits in the ring is
// taken back and kept the same way, so the GUI side's state is whole while audio is stopped.
//
// Programs: a program change off the GUI thread goes through the ring to the audio side; the
// GUI side follows it at its next entry (takeHostValues), so that the values it answers and
// saves are the program's at once.
//
// Order in the ring: an object waits in the ring at most once and applies its newest values when
// its entry comes up. A parameter whose entry was queued before a program change may therefore
// carry a value set after that change; such a value goes behind the program change instead of
// being applied before it (and lost to it).

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/parameter_ring.h"
#include "patch/host_version.h"
#include "patch/patch_parameter.h"
#include "platform/text.h"

class CPatchManager;
class TwAudioMaster;

// What the host parameters need of the plug-in object.
class HostAutomationTarget {
 public:
  virtual ~HostAutomationTarget() = default;
  // GUI thread: the host callback's automate request (opcode 0) for the index and value.
  virtual void automateHost(int32_t index, float value) = 0;
  // Any thread: the program the host sees as current, which its parameter changes go to (-1:
  // the patch manager's current one).
  virtual int32_t hostProgram() const { return -1; }
};

// The host's changes off the GUI thread, shared by the objects of one list: a clock that stamps
// each change with its order, a note that some value was set and one that some change was kept
// for the GUI side. The set note is written only when it is clear, and a note is cleared only
// when it is set: a burst of changes, or of GUI-side entries, writes none per call.
class HostChangeOrder {
 public:
  // Any thread: the stamp of a change made now, later than every earlier one.
  uint64_t next() { return clock_.fetch_add(1) + 1; }
  // Any thread: a value was set (after it was stored). A note found set is left: the GUI side's
  // take that clears it comes after this look, so it finds the value.
  void noteSet() {
    if (!set_.load()) set_.store(true);
  }
  // GUI side: whether a value was set since the last call.
  bool takeSetNote() { return set_.load() && set_.exchange(false); }
  // Any thread: a change was kept.
  void noteKept() { kept_.store(true); }
  // GUI side: whether a change was kept since the last call.
  bool takeKeptNote() { return kept_.load() && kept_.exchange(false); }

 private:
  std::atomic<uint64_t> clock_{0};
  std::atomic<bool> set_{false};
  std::atomic<bool> kept_{false};
};

// The host's newest value of one parameter in each program, with its version, and which of
// them the audio side and the GUI side have still to take. Lock-free: any number of threads
// store and take; each mark goes to the one take that clears it (the GUI side may take the audio
// side's marks before a chunk load while the audio thread takes them from the ring).
class HostValueSlots {
 public:
  // One slot per program patch memory keeps, and the last for a value that names none (the
  // program current where it is applied).
  static constexpr int32_t kSlots = kParameterPrograms + 1;
  enum Taker : int32_t { kAudio, kGui };
  struct Entry {
    int32_t program;  // -1: none named
    float value;
    HostVersion version;
  };

  // Any thread: the value of `version` into the program's slot unless a newer version is there;
  // `count` is the parameter's count of changes, at least `version` (it widens the versions the
  // slots keep). `mark`: both sides are to take the slot.
  void store(int32_t program, float value, HostVersion version,
             const std::atomic<HostVersion>& count, bool mark);
  // Any thread: the value into the program's slot and the slot of no program, or into every
  // slot (`program` kEveryProgram: a parameter that ignores programs), where it is newer,
  // without marking them: a value that waits there for either side becomes this one.
  static constexpr int32_t kEveryProgram = -2;
  void storeUnmarked(int32_t program, float value, HostVersion version,
                     const std::atomic<HostVersion>& count);
  // Any thread: the slots the taker is to take, unmarked, into `out` (room for kSlots), oldest
  // version first, each slot read once; answers how many.
  int32_t take(Taker taker, Entry* out, const std::atomic<HostVersion>& count);

 private:
  // Two mark bits per slot, one per taker (bit 2i + taker for slot i of a word): a change marks
  // both in one step.
  static constexpr int32_t kSlotsPerMarkWord = 32;
  static constexpr int32_t kMarkWords = (kSlots + kSlotsPerMarkWord - 1) / kSlotsPerMarkWord;
  void storeIn(int32_t slot, uint64_t word, HostVersion version,
               const std::atomic<HostVersion>& count);
  // The value's bits, then the low 32 bits of its version.
  std::array<std::atomic<uint64_t>, kSlots> words_{};
  std::array<std::atomic<uint64_t>, kMarkWords> marks_{};
};

class vst_parameter : public QueuedParameter {
 public:
  virtual CString getName() = 0;
  // The value as text.
  virtual CString getDisplay() = 0;
  // The unit.
  virtual CString getLabel() = 0;
  // Normalised, 0..1 (any thread).
  virtual float getValue() = 0;
  virtual bool canBeAutomated() = 0;
  virtual bool refusesAutomation() = 0;
  virtual bool isPersistent() = 0;
  virtual void bind(HostAutomationTarget* shell, int32_t index) = 0;
  // GUI thread: the host changed the value.
  virtual void setFromGuiThread(float value) = 0;

  // Where the newest change off the GUI thread stands: applied (or none), waiting in an
  // engine's ring, or kept for the GUI side.
  enum State : int32_t { kIdle, kQueued, kKept };
  State state() const { return static_cast<State>(state_.load()); }
  // The stamp of the newest change off the GUI thread.
  uint64_t stamp() const { return stamp_.load(); }
  // GUI side, while no engine runs blocks: an entry that waited in a ring is kept instead.
  void keepQueued();
  // GUI side: a kept change joins `master`'s ring (kept again when it is full).
  void queueKept(TwAudioMaster* master);
  // GUI side: true when a kept change was taken; the caller applies it (the newest value).
  bool takeKept();
  // GUI thread, at construction: the list's order of changes.
  void setOrder(HostChangeOrder* order) { order_ = order; }

 protected:
  // Any thread, once the newest value is stored: unless the object already waits (queued or
  // kept), it joins `master`'s ring, or is kept without one or when the ring is full. True when
  // it waits in a ring.
  bool offer(TwAudioMaster* master);
  // Any thread: the stamp of the change being made (0 without an order).
  uint64_t stampNow() {
    const uint64_t stamp = order_ ? order_->next() : 0;
    if (order_) stamp_.store(stamp);
    return stamp;
  }
  std::atomic<int32_t> state_{kIdle};
  std::atomic<uint64_t> stamp_{0};
  HostChangeOrder* order_ = nullptr;
};

class param_info_patch;

// One host-visible patch parameter.
class param_info_new final : public vst_parameter {
 public:
  explicit param_info_new(PatchParameter_base* parameter);

  CString getName() override;
  CString getDisplay() override;
  CString getLabel() override { return {}; }
  float getValue() override { return valueOf(cache_.load()); }
  // Any thread: the value the host reads, with the host version it is of, read once; for a
  // change the GUI thread made through the host, the value as the host set it (the GUI side
  // holds it in the parameter's own form, whose normalised value may differ a little).
  struct HostValue {
    float value;
    HostVersion version;
  };
  HostValue hostValue() const;
  bool canBeAutomated() override { return true; }
  bool refusesAutomation() override { return false; }
  bool isPersistent() override;
  // Stores both, takes the parameter's normalised value and gives the parameter its index.
  void bind(HostAutomationTarget* shell, int32_t index) override;
  // The cached value with a new version, then the parameter takes it (sent to its twin) while
  // "from host" is set (so the change is not echoed to the host).
  void setFromGuiThread(float value) override;
  // Any thread: the cached value with a new version, and the value in the slot of the program
  // the host sees as current, with its stamp; then the object joins the ring unless it already
  // waits; without an engine (`master` null) or room in the ring it is kept. False when it was
  // kept.
  bool queueFromHost(float value, TwAudioMaster* master);
  // Audio thread: the state goes back to idle first, then the values the audio side is still to
  // take go to the parameter's twin (found by handle), each into its program, oldest first, so
  // that a value written meanwhile queues the object again. Values stamped after a program
  // change that still waits join the ring again, behind it.
  void applyOnAudioThread(TwAudioMaster* master) override;
  // GUI side: the host's values the GUI side is still to take are stored into their programs,
  // without a message (the ring carries them to the audio side, or applyKeptHere does); then the
  // cached value follows the current program's unless a newer host change came meanwhile.
  void takeHostValue();
  // GUI side, while no engine takes host changes (or before a chunk load): the values the
  // audio side is still to take are applied here, each into its program, and sent to the twin.
  void applyKeptHere();
  // GUI side, once it has taken the host's values, before a chunk replaces the values of every
  // program (`wholeBank`) or of the current one: the values the audio side is still to take go
  // to the twin now, ahead of the chunk's (the ring entry finds none), and the parameter takes
  // a new version for the programs replaced, which the chunk's values carry to the twin: no
  // report of an earlier value counts after the load.
  void giveWayToChunk(bool wholeBank);
  // GUI side, after the load: the twin hears of the version even when the chunk lacked the
  // parameter.
  void chunkLoaded() const { parameter_->sendCurrentToAudioSide(); }
  // GUI thread, at construction: the program changes whose order the host's values keep.
  void followProgramChanges(param_info_patch* programs) { programs_ = programs; }
  // GUI thread: a field of the parameter changed on the GUI side; the host hears of a new value
  // unless the host made the change (`byHost`, or from host set), it is the audio side's echo or
  // a chunk load's, or the parameter is private. The cached value follows unless a host change
  // the GUI side has not taken yet came meanwhile (the host reads that one).
  void automateHost(float value, bool byHost = false);

  PatchParameter_base* parameter() const { return parameter_; }
  int32_t index() const { return index_; }
  bool isPending() const { return state() != kIdle; }

  // Tests: `changes` more host changes of the value it holds (the count of changes moves on as
  // after that many calls), so that tests reach far counts without making each change.
  void skipVersionsForTesting(HostVersion changes);

 private:
  // The cached word: the value's bits, then the low 32 bits of its version.
  static float valueOf(uint64_t word);
  static uint64_t cacheWord(float value, HostVersion version);
  // Any thread: the full version of the cached word, read once with the count around it.
  struct Cached {
    float value;
    HostVersion version;
    uint64_t word;
  };
  Cached readWord(const std::atomic<uint64_t>& word) const;
  Cached readCache() const { return readWord(cache_); }
  // Any thread: a host change's value with the next version into the cache, unless a newer one
  // is there; answers its version.
  HostVersion storeHostChange(float value);
  // GUI side: the values taken, into the parameter's storage.
  void takeEntries(const HostValueSlots::Entry* entries, int32_t n, bool toAudioSide);

  PatchParameter_base* parameter_;
  int32_t handle_ = -1;
  int32_t index_ = -1;
  std::atomic<uint64_t> cache_{0};
  // The same form: the GUI thread's last host change as the host set it (written there only).
  std::atomic<uint64_t> guiThreadSet_{0};
  std::atomic<HostVersion> versions_{0};
  HostValueSlots slots_;
  param_info_patch* programs_ = nullptr;
  HostAutomationTarget* shell_ = nullptr;
  bool fromHost_ = false;
};

// Program changes made off the GUI thread.
class param_info_patch final : public vst_parameter {
 public:
  CString getName() override { return u"Program"; }
  CString getDisplay() override { return {}; }
  CString getLabel() override { return {}; }
  float getValue() override { return 0.0f; }
  bool canBeAutomated() override { return false; }
  bool refusesAutomation() override { return false; }
  bool isPersistent() override { return false; }
  void bind(HostAutomationTarget* shell, int32_t) override { shell_ = shell; }
  void setFromGuiThread(float) override {}
  // Any thread: the program and its stamp, noted for the GUI side to follow; unless it already
  // waits, the object joins the ring of `master`, or without one (or room in it) is kept. False
  // when it was kept.
  bool queueFromHost(int32_t program, TwAudioMaster* master);
  // A host's program request: the program and the request's number (counting from 1; 0 is
  // none), read together.
  struct Request {
    int32_t program;
    uint32_t number;
  };
  // Any thread: the newest request.
  Request request() const;
  int32_t program() const { return request().program; }
  // GUI thread: the host chose `program` there; a change that still waits brings that one.
  void overrule(int32_t program) { newRequest(program); }
  // GUI thread: the GUI side follows request `number` (itself, or as the audio side reports
  // having played it). False when the host asked again since: that request comes next.
  bool follow(uint32_t number);
  // GUI thread: whether the GUI side has followed request `number` already. Then the audio
  // side's reports after it (a MIDI program change) hold, not the request.
  bool followed(uint32_t number) const { return followed_ == number; }
  // The stamp of the first change since the last one was applied: values stamped after it
  // belong to the program that waits.
  uint64_t firstStamp() const { return firstStamp_.load(); }
  // Audio thread: whether a program change made before the change of `stamp` is still to come.
  bool waitsBefore(uint64_t stamp) const;
  // GUI side: whether a program change came that the GUI side has not followed yet.
  bool takeForGui() { return forGui_.load() && forGui_.exchange(false); }
  // Any thread: such a change waits.
  bool waitsForGui() const { return forGui_.load(); }
  // Audio thread: the root's audio-side patch manager selects the program (it reports "pat2",
  // marked as the host's).
  void applyOnAudioThread(TwAudioMaster* master) override;
  // The handle of the container whose audio twin's patch manager takes the program.
  void setRootHandle(int32_t handle) { rootHandle_ = handle; }

 private:
  // Any thread: a new request for `program`; answers its number.
  uint32_t newRequest(int32_t program);

  // The request's number in the high half, its program in the low half.
  std::atomic<uint64_t> request_{0};
  uint32_t followed_ = 0;  // GUI side
  std::atomic<uint64_t> firstStamp_{0};
  std::atomic<bool> forGui_{false};
  int32_t rootHandle_ = -1;
  HostAutomationTarget* shell_ = nullptr;
};

class HostParameterList {
 public:
  HostParameterList() = default;
  // The objects go last first.
  ~HostParameterList();
  HostParameterList(const HostParameterList&) = delete;
  HostParameterList& operator=(const HostParameterList&) = delete;

  // GUI thread, at the plug-in's construction: one object per parameter that is not private,
  // persistent ones first, then by name (UTF-16 code units; a prefix first; equal names keep
  // the manager's order); each bound to its position. Program changes off the GUI thread go to
  // the audio side of the manager's container.
  void build(CPatchManager& manager, HostAutomationTarget& shell);
  int32_t count() const { return static_cast<int32_t>(list_.size()); }
  // Null outside 0..count-1.
  param_info_new* at(int32_t index) const;
  // The host's set-parameter entry. An index outside the list is ignored; on the GUI thread the
  // parameter takes a value other than the cached one at once; on any other thread every value
  // goes through the ring of `master`, or is kept while there is none, and the GUI side takes
  // it at its next entry (takeHostValues).
  void setParameter(int32_t index, float value, bool onGuiThread, TwAudioMaster* master);
  // The host's program change off the GUI thread; kept while there is no engine. False when it
  // was kept.
  bool queueProgram(int32_t program, TwAudioMaster* master);

  // GUI side, once `master` runs no block and no other thread queues into it (audio stopped):
  // the entries still waiting in its ring are taken out and kept for the GUI side. Null: an
  // engine went without that (its ring is gone), and what counted as queued in it is kept.
  void takeBack(TwAudioMaster* master);
  // GUI side: the kept changes, oldest first (by their stamps as they stand when it starts).
  // With `master` (an engine that takes host changes) they join its ring; without, they are
  // applied here: each value through its patch parameter, a program through `selectProgram`.
  // The caller marks this as the host's change.
  void applyKept(TwAudioMaster* master, const std::function<void(int32_t)>& selectProgram);

  // GUI side, at every entry after applyKept: a program change made off the GUI thread that the
  // GUI side has not followed (unless it is kept: applyKept selects it) goes to
  // `followProgram`, which selects it on the GUI side alone (the ring carries it to the audio
  // side); then the host's values set off the GUI thread since the last call go into the GUI
  // side's parameters (each in the program the host had chosen), so that what it answers and
  // saves holds them before the audio side reports them back.
  void takeHostValues(const std::function<void(int32_t, uint32_t)>& followProgram);
  // GUI side, around a chunk load (see param_info_new::giveWayToChunk).
  void giveWayToChunk(bool wholeBank) {
    for (auto& p : list_) p->giveWayToChunk(wholeBank);
  }
  void chunkLoaded() const {
    for (const auto& p : list_) p->chunkLoaded();
  }
  // Any thread: a program change off the GUI thread waits for the GUI side to follow it.
  bool programWaits() const { return program_.waitsForGui(); }

  // IPluginShell::automateParameter: a negative or too large index does nothing. While a change
  // the host made is applied (beginHostChange), only the cached value follows.
  void automateParameter(int32_t index, float value);
  void beginHostChange() { ++hostChanges_; }
  void endHostChange() { --hostChanges_; }
  // GUI side: a change the host made is being applied.
  bool inHostChange() const { return hostChanges_ > 0; }

  param_info_patch& programParameter() { return program_; }
  // Any thread: the newest program the host asked for off the GUI thread (or overruled there).
  int32_t requestedProgram() const { return program_.program(); }
  // GUI thread: see param_info_patch::follow.
  bool followProgramRequest(uint32_t number) { return program_.follow(number); }
  // The ring room the engine driver needs: every host parameter and the program object.
  uint32_t ringSlots() const { return static_cast<uint32_t>(list_.size()) + 1; }

 private:
  std::vector<std::unique_ptr<param_info_new>> list_;
  param_info_patch program_;
  HostChangeOrder order_;
  int32_t hostChanges_ = 0;  // GUI side
};

// True when a sorts before b in the host list (persistent first, then by name).
bool host_parameter_precedes(PatchParameter_base& a, PatchParameter_base& b);
