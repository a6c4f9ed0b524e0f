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
//   setProgram off the GUI thread: list.queueProgram(program, masterOrNull); a change that no
//                               engine takes is kept: GUI side, programParameter().takeKept()
//                               (no engine) or queueKept(master) (once one takes changes)
//   IPluginShell::automateParameter (GUI thread): list.automateParameter(index, value)
//
// Threads: a host thread other than the GUI thread touches only a parameter's cached value, its
// pending flag and the ring; the audio thread applies ring entries (applyOnAudioThread) and
// touches only audio-side objects; everything else runs on the GUI thread.
//
// Order: an object waits in the ring at most once and applies its newest value when its entry
// comes up. A parameter whose entry was queued before a program change may therefore carry a
// value set after that change; every change off the GUI thread takes a stamp, and such a value
// goes behind the program change instead of being applied before it (and lost to it).

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/parameter_ring.h"
#include "platform/text.h"

class CPatchManager;
class PatchParameter_base;
class TwAudioMaster;

// What the host parameters need of the plug-in object.
class HostAutomationTarget {
 public:
  virtual ~HostAutomationTarget() = default;
  // GUI thread: the host callback's automate request (opcode 0) for the index and value.
  virtual void automateHost(int32_t index, float value) = 0;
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
};

// One host-visible patch parameter.
class param_info_patch;

class param_info_new final : public vst_parameter {
 public:
  explicit param_info_new(PatchParameter_base* parameter);

  CString getName() override;
  CString getDisplay() override;
  CString getLabel() override { return {}; }
  float getValue() override { return value_.load(std::memory_order_relaxed); }
  bool canBeAutomated() override { return true; }
  bool refusesAutomation() override { return false; }
  bool isPersistent() override;
  // Stores both, takes the parameter's normalised value and gives the parameter its index.
  void bind(HostAutomationTarget* shell, int32_t index) override;
  // The cached value, then the parameter's normalised value while "from host" is set (so the
  // change is not echoed to the host).
  void setFromGuiThread(float value) override;
  // Any thread: the cached value and its stamp; unless already pending, the object joins the
  // ring. False when the ring refused it (the change is then dropped).
  bool queueFromHost(float value, TwAudioMaster* master);
  // Audio thread: the pending flag is cleared first, then the newest value goes to the
  // parameter's twin (found by handle), so a value written meanwhile queues the object again.
  // A value stamped after a program change that still waits joins the ring again, behind it.
  void applyOnAudioThread(TwAudioMaster* master) override;
  // GUI thread, at construction: the program changes whose order the host's values keep.
  void followProgramChanges(param_info_patch* programs) { programs_ = programs; }
  // GUI thread: a field of the parameter changed on the GUI side; the host hears of a new
  // value unless it came from the host itself, from the audio side's echo or a chunk load, or
  // the parameter is private.
  void automateHost(float value);

  // GUI side, while no other thread queues: an entry that waited in the ring of an engine that
  // is gone joins `master`'s ring, or is forgotten when there is none.
  void requeuePending(TwAudioMaster* master);

  PatchParameter_base* parameter() const { return parameter_; }
  int32_t index() const { return index_; }
  bool isPending() const { return pending_.load(); }

 private:
  PatchParameter_base* parameter_;
  int32_t handle_ = -1;
  int32_t index_ = -1;
  std::atomic<float> value_{0.0f};
  std::atomic<uint64_t> stamp_{0};
  std::atomic<bool> pending_{false};
  param_info_patch* programs_ = nullptr;
  HostAutomationTarget* shell_ = nullptr;
  bool fromHost_ = false;
};

// Program changes made off the GUI thread. A change that no engine can take (audio stopped or
// being rebuilt) is kept, never dropped: the GUI side applies it itself or queues it once an
// engine takes host changes again.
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
  // Any thread: the program and its stamp; unless already queued, the object joins the ring of
  // `master`, or without one is kept. False when the change was kept rather than queued.
  bool queueFromHost(int32_t program, TwAudioMaster* master);
  // GUI side, while no engine takes host changes: the kept program, which the caller applies;
  // -1 when none is kept.
  int32_t takeKept();
  // GUI side, once `master` takes host changes: a kept change joins its ring.
  void queueKept(TwAudioMaster* master);
  // Any thread: the stamp of a change made now, later than every earlier one.
  uint64_t nextStamp() { return clock_.fetch_add(1) + 1; }
  // Audio thread: whether a program change made before the change of `stamp` is still to come.
  bool waitsBefore(uint64_t stamp) const { return state_.load() != kIdle && stamp_.load() < stamp; }
  // Audio thread: the root's audio-side patch manager selects the program (it reports "pat2").
  void applyOnAudioThread(TwAudioMaster* master) override;
  // GUI side, while no other thread queues: a change that waited in the ring of an engine that
  // is gone, or that was kept, joins `master`'s ring (kept when there is none).
  void requeuePending(TwAudioMaster* master);
  // The handle of the container whose audio twin's patch manager takes the program.
  void setRootHandle(int32_t handle) { rootHandle_ = handle; }

 private:
  enum State : int32_t {
    kIdle,    // nothing to apply
    kQueued,  // in an engine's ring
    kKept,    // in no ring: for the GUI side to apply or queue
  };
  // Queues the object into `master`'s ring once the caller has made the state kQueued; kept
  // when the ring refuses it.
  void push(TwAudioMaster* master);

  std::atomic<int32_t> program_{0};
  std::atomic<uint64_t> stamp_{0};
  std::atomic<int32_t> state_{kIdle};
  std::atomic<uint64_t> clock_{0};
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
  // The host's set-parameter entry. An index outside the list or a value equal to the cached
  // one is ignored; on the GUI thread the parameter takes it at once; on any other thread it
  // goes through the ring (dropped while audio is stopped: `master` null).
  void setParameter(int32_t index, float value, bool onGuiThread, TwAudioMaster* master);
  // The host's program change off the GUI thread; kept while audio is stopped (see
  // param_info_patch). False when it was kept.
  bool queueProgram(int32_t program, TwAudioMaster* master);
  // GUI side, once a new engine exists (null: none could be built) and before other threads may
  // queue into it: the changes that waited in the old engine's ring, which is gone, wait in the
  // new one's. Without this they would count as queued for ever and later changes from those
  // threads would be dropped.
  void requeuePending(TwAudioMaster* master);
  // IPluginShell::automateParameter: a negative or too large index does nothing.
  void automateParameter(int32_t index, float value);
  param_info_patch& programParameter() { return program_; }
  // The ring room the engine driver needs: every host parameter and the program object.
  uint32_t ringSlots() const { return static_cast<uint32_t>(list_.size()) + 1; }

 private:
  std::vector<std::unique_ptr<param_info_new>> list_;
  param_info_patch program_;
};

// True when a sorts before b in the host list (persistent first, then by name).
bool host_parameter_precedes(PatchParameter_base& a, PatchParameter_base& b);
