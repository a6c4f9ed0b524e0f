#include "vst/tw_vst.h"

#include <mutex>
#include <new>

#include "core/container.h"
#include "gui/panel_lock.h"
#include "vst/construction_lock.h"
#include "vst/host_texts.h"

TwVst::TwVst(vst::HostCallback host, bool& failed) : PluginBase(host, 16, 0), app_(this) {
  failed = false;
  ConstructionLock constructionLock;  // released on every way out
  try {
    programsAreChunks(true);
    if (!app_.InitInstance()) {
      failed = true;
      return;
    }
    root_ = document()->GetRootContainer();
    if (!root_) {
      failed = true;
      return;
    }
    programContainer()->SetCurrentProgram(0);
    setNumPrograms(root_->HasPatchMemory() ? document()->ProgramCount() : 1);
    app_.ConnectHostIo();
    buildHostParameters();
    setNumInputs(root_->CountAudioPlugs(DR_IN));
    setNumOutputs(root_->CountAudioPlugs(DR_OUT));
    canMono(document()->MonoAllowed());
    canProcessReplacing(true);
    isSynth((documentFlags() & CTonweaverDocBase::kFlagSynth) != 0);
    inputArrangement_ = vst::allocate_speaker_arrangement(numInputs());
    outputArrangement_ = vst::allocate_speaker_arrangement(numOutputs());
    if (!inputArrangement_ || !outputArrangement_) throw std::bad_alloc();
    inputArrangement_->type = speaker_arrangement_type_for(numInputs());
    outputArrangement_->type = speaker_arrangement_type_for(numOutputs());
    editor_ = std::make_unique<tw_vst_editor>(document(), root_);
    editor_->setInputObserver(&gestures_);
    hasEditor(true);
    setUniqueId(document()->GetUniqueId());
    constructing_ = false;
    InstanceList::instance().add(this);
  } catch (...) {
    failed = true;
  }
}

TwVst::~TwVst() {
  InstanceList::instance().remove(this);
  {
    std::lock_guard<GuiLock> guard(lock_);
    // No other thread's resume reopens the gate before the graph has gone.
    const EngineGate::Change change(gate_);
    closing_ = true;
    try {
      suspend();
      // The graph never goes while a block runs in it, however long that block takes.
      gate_.waitForBlockEnd();
      editor_.reset();
      app_.StopAudioIfBuilt();
      // What the audio side told the user as it went (a file its worker could not open) is
      // shown before the instance goes, not lost with it.
      app_.ServiceQueues();
      app_.DeleteDocument();
    } catch (...) {}
  }
  // What closing the editor told (the end of a drag) reaches the host on the GUI thread.
  deliverHostCalls();
  vst::free_speaker_arrangement(inputArrangement_);
  vst::free_speaker_arrangement(outputArrangement_);
}

TwVst* TwVst::fromEffect(vst::AEffect* effect) {
  return dynamic_cast<TwVst*>(vst::PluginBase::from(effect));
}

CContainer* TwVst::programContainer() const {
  for (CContainer* c = root_; c; c = dynamic_cast<CContainer*>(c->GetParent()))
    if (c->OwnPatchManager()) return c;
  return root_;
}

int32_t TwVst::documentFlags() const { return document() ? document()->Flags() : 0; }

namespace {

// Set once the thread has made a call of the host's audio thread (a block, its events).
thread_local bool t_audioThread = false;

}  // namespace

void TwVst::markAudioThread() { t_audioThread = true; }

bool TwVst::onAudioThread() const { return t_audioThread && !app_.IsGuiThread(); }

intptr_t TwVst::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  // The host's event block comes on the audio thread, right before the block.
  if (opcode == vst::effProcessEvents) return PluginBase::dispatch(opcode, index, value, ptr, opt);
  // What a host asks on its audio thread between blocks goes lock-free: that thread neither
  // waits for the GUI side nor runs its work. A program change off the GUI thread goes the same
  // way whichever thread makes it (a host may set the program on its audio thread before the
  // first block): the GUI side follows it before it next answers or saves anything.
  if (opcode == vst::effSetProgram || opcode == vst::effGetProgram) {
    if (!app_.IsGuiThread()) return PluginBase::dispatch(opcode, index, value, ptr, opt);
  } else if (opcode == vst::effGetParamDisplay && onAudioThread()) {
    return PluginBase::dispatch(opcode, index, value, ptr, opt);
  }
  intptr_t answer = 0;
  {
    std::lock_guard<GuiLock> guard(lock_);
    enterGuiSide();
    answer = PluginBase::dispatch(opcode, index, value, ptr, opt);
    publishChangedDisplays();
  }
  leaveGuiSide();
  return answer;
}

void TwVst::open() {
  // Idle passes also come from effIdle for hosts that honour the request.
  callHostFromGuiSide(vst::audioMasterNeedIdle, 0, 0, 0.0f);
}

void TwVst::enterGuiSide() {
  finishPendingResume();
  // The blocks played so far came before this entry: what they did (a MIDI program change, a
  // value MIDI moved) is the GUI side's before the host's change applies. Otherwise a host that
  // calls everything on one thread, choosing a program right after a block that played a MIDI
  // program change, would have its program and values overruled by the late news of that block.
  app_.TakeAudioSideReports();
  // Before a pending stop deletes the engine: what waits in its ring comes back first.
  handOverHostChanges();
  app_.CompletePendingStop();
  InstanceList::instance().onTimerIfDue();
}

void TwVst::leaveGuiSide() {
  // An entry further out on this thread still holds a lock: the outermost one delivers.
  if (GuiLock::anyHeldByCaller()) return;
  deliverHostCalls();
  InstanceList::instance().deliverHostCalls();
}

void TwVst::callHostFromGuiSide(int32_t opcode, int32_t index, intptr_t value, float opt) {
  hostCalls_.push({opcode, index, value, opt});
  deliverHostCalls();
}

bool TwVst::hostCallsWaitHere() const { return !hostCalls_.empty() && app_.IsGuiThread(); }

void TwVst::deliverHostCalls() {
  // At the end of an entry into this instance, on the thread that made it (the GUI thread, or
  // a host thread that drives the editor), never the audio thread; holding no lock another
  // thread or instance may need (a host that hands the call to its GUI thread and waits, or
  // calls back in, must not find one held). Other instances' entries never come here off this
  // instance's GUI thread (InstanceList::deliverHostCalls).
  if (onAudioThread() || GuiLock::anyHeldByCaller() || in_panel_scope()) return;
  while (!hostCalls_.empty()) {
    // One thread at a time, in order: a thread that finds another delivering (or an entry
    // further out on this one) leaves the calls to it.
    bool idle = false;
    if (!deliveringHostCalls_.compare_exchange_strong(idle, true)) return;
    HostCallQueue::Call call{};
    while (hostCalls_.pop(call)) callHost(call.opcode, call.index, call.value, nullptr, call.opt);
    deliveringHostCalls_.store(false);
    // A call pushed after the last pop while this thread still delivered goes now.
  }
}

bool TwVst::idleIfFree() {
  if (!lock_.try_lock()) return false;
  try {
    finishPendingResume();
    handOverHostChanges();
    app_.CompletePendingStop();
    app_.OnIdle();
    // The editor's input and repaints come after the messages from the audio side, so what
    // they changed shows in this pass.
    if (editor_) editor_->idle();
    publishChangedDisplays();
  } catch (...) {}
  lock_.unlock();
  return true;
}

int32_t TwVst::fxIdle() {
  // A pass that another thread runs now reaches this instance too (or its next one does).
  InstanceList::instance().onTimer();
  return 0;
}

bool TwVst::editGetRect(vst::ERect** rect) { return editor_ && editor_->getRect(rect); }

bool TwVst::editOpen(void* parent) { return editor_ && editor_->open(parent); }

void TwVst::editClose() {
  if (editor_) editor_->close();
}

void TwVst::editIdle() {
  // The host calls this while the editor is open: when the pass did not run here (another
  // thread runs one), this editor still reads its input and repaints.
  if (!InstanceList::instance().onTimer() && editor_) editor_->idle();
}

void TwVst::updateHostDisplay() {
  // No host callback while the instance is being built (the host does not know it yet), nor
  // for a change the host made itself (a program, a chunk, a name): a host that marks its
  // session modified at this call would mark it whenever it restores a saved one.
  if (constructing_ || hostParameters_.inHostChange()) return;
  callHostFromGuiSide(vst::audioMasterUpdateDisplay, 0, 0, 0.0f);
}

vst::AEffect* tw_vst_create(vst::HostCallback host) noexcept {
  if (!host) return nullptr;
  try {
    if (host(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
  } catch (...) {
    return nullptr;
  }
  TwVst* plugin = nullptr;
  bool failed = false;
  try {
    plugin = new TwVst(host, failed);
  } catch (...) {
    return nullptr;
  }
  if (failed) {
    try {
      delete plugin;
    } catch (...) {}
    return nullptr;
  }
  return plugin->effect();
}
