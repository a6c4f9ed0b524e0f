#include "engine/tw_audio_master.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "engine/audio_to_gui_queue.h"
#include "engine/message_stream.h"
#include "platform/audio_thread.h"

#include "engine/ug_base.h"
#include "engine/ug_container.h"

namespace {

#if defined(__x86_64__) || defined(__i386__)
// AVX2 is usable when the processor has it and the system saves the wide registers (XCR0 bits 1
// and 2). Asked here, on first use, rather than through the compiler's processor-model table:
// linking that table brings a constructor that runs (and touches its pages) at every load of the
// plug-in library.
bool avx2_usable() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  if (!(c & bit_OSXSAVE) || !(c & bit_AVX)) return false;
  unsigned xcr0 = 0, xcr0High = 0;
  __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
  if ((xcr0 & 6u) != 6u) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & bit_AVX2) != 0;
}
#endif

}  // namespace

TwAudioMaster::TwAudioMaster(EngineHost& host, uint32_t parameterSlots)
    : EventProcessor(nullptr), host_(host), ring_(parameterSlots < 1024 ? 1024 : parameterSlots) {
  master = this;
  sampleRate = static_cast<float>(host.getSampleRate());
  timeInfo.tempo = 120.0;
  handles[-4] = this;
  handle = -4;
  const char* lanes = std::getenv("TONWEAVER_LANES");
  lanesEnabled_ = !(lanes && std::strcmp(lanes, "off") == 0);
  setLaneWidth(lanes && std::strcmp(lanes, "sse2") == 0 ? 4 : 8);
}

int32_t TwAudioMaster::widestLaneWidth() {
#if defined(__x86_64__) || defined(__i386__)
  static const int32_t widest = avx2_usable() ? 8 : 4;
  return widest;
#else
  return 4;
#endif
}

void TwAudioMaster::setLaneWidth(int32_t floats) {
  laneWidth_ = floats >= 8 && widestLaneWidth() >= 8 ? 8 : 4;
}

TwAudioMaster::~TwAudioMaster() {
  // The files of the graph's modules are completed before the driver goes.
  fileWorker_.reset();
  // The graph is deleted before its driver; nothing may stay linked.
  deleteAllEvents();
}

FileWorker& TwAudioMaster::fileWorker() {
  if (!fileWorker_) fileWorker_ = std::make_unique<FileWorker>(*this);
  return *fileWorker_;
}

void TwAudioMaster::waitForFiles() {
  if (fileWorker_) fileWorker_->waitUntilIdle();
}

int32_t TwAudioMaster::choose_sub_block_size(int32_t a) {
  if (a < 1) a = 1;
  if (a < 96) return a;
  const int32_t q = a / 96;
  int32_t d = 1;
  for (int32_t i = q; i >= 1; --i) {
    if (a % i == 0) {
      d = i;
      break;
    }
  }
  int32_t c = a / d;
  int32_t lim = 192 - c;
  if (lim < 30) lim = 30;
  const int32_t upper = a / lim;
  for (int32_t e = q + 1; e < upper; ++e) {
    if (a % e == 0) {
      c = a / e;
      break;
    }
  }
  return c;
}

void TwAudioMaster::chooseBlockSize(int32_t hostBlockSize) {
  int32_t size = choose_sub_block_size(hostBlockSize);
  if (allocatedBlockSize_ > 0 && size > allocatedBlockSize_) size = allocatedBlockSize_;
  subBlockSize = size;
}

int32_t TwAudioMaster::blockLengthForNewBuffers() {
  if (allocatedBlockSize_ == 0) allocatedBlockSize_ = subBlockSize;
  return allocatedBlockSize_;
}

void TwAudioMaster::attachMainContainer(ug_container* root, uint32_t firstClock) {
  position = firstClock;
  clock = firstClock;
  subBlockStart = firstClock;
  pieceEnd = firstClock;
  blockStartClock = firstClock;
  startClock = firstClock;
  checkFlag = 0;
  disturbed = 0;
  parametersPending = 0;
  while (activeHead) deactivate(activeHead);
  lastActivated = nullptr;
  if (!silent_) silent_ = std::make_unique<USampBlock>(blockLengthForNewBuffers());

  std::vector<ug_base*> modules;
  root->CollectModules(modules);
  size_t plugCount = 0;
  int32_t highestOrder = root->sortOrder;
  for (ug_base* m : modules) {
    plugCount += m->plugs.size();
    if (m->sortOrder > highestOrder) highestOrder = m->sortOrder;
  }
  // The order index covers every order of the graph (a graph of absurd depth walks the list).
  constexpr int32_t kLargestIndexedOrder = 1 << 20;
  const size_t orders =
      highestOrder < 0 ? 0 : static_cast<size_t>(std::min(highestOrder, kLargestIndexedOrder)) + 1;
  orderTail_.assign(orders, nullptr);
  orderBits_.assign((orders + 63) / 64, 0);
  listedAboveIndex_ = 0;
  pool_.reserve(1024 + 8 * plugCount + 4 * modules.size(), 64 + plugCount / 4);

  root->master = this;
  root->open();
}

void TwAudioMaster::process(int32_t n) {
  const audio_thread::Mark audioThread;  // the platform's file functions refuse this thread
  blockStartClock = clock;
  // The panel's messages that wait when the block starts are heard from its first sample (the
  // "VST Output" timer serves those that come during a block). Before the ring: a host change
  // queued after the panel side sent its state lands on top of it.
  guiToDspQueue_.pollMessages(*this);
  if (checkFlag.load()) {
    checkFlag = 0;
    if (parametersPending.load()) {
      parametersPending = 0;
      applyPendingParameters();
    }
  }
  while (n > 0) {
    if (static_cast<uint32_t>(clock - subBlockStart) >= static_cast<uint32_t>(subBlockSize)) {
      subBlockStart = clock;
    }
    const int32_t toGrid = static_cast<int32_t>(subBlockStart + subBlockSize - clock);
    const int32_t piece = toGrid < n ? toGrid : n;
    pieceEnd = clock + static_cast<uint32_t>(piece);
    const int32_t offset = static_cast<int32_t>(clock - subBlockStart);
    traversing_ = true;
    const uint32_t end = pieceEnd;
    for (EventProcessor* p = activeHead; p;) {
      // An object that is already at the piece's end ran it with others (a lane group): passed by
      // without a call, so nothing can change the list meanwhile.
      if (p->position == end) {
        p = p->activeNext;
        continue;
      }
      // A call may add or remove objects; activate and deactivate keep traversalNext_ right.
      traversalAt_ = p;
      traversalNext_ = p->activeNext;
      p->runSubBlock(offset, piece);
      p = traversalNext_;
    }
    traversing_ = false;
    traversalAt_ = nullptr;
    traversalNext_ = nullptr;
    clock = pieceEnd;
    n -= piece;
  }
}

bool TwAudioMaster::queueParameter(QueuedParameter* parameter) {
  if (!ring_.push(parameter)) return false;
  parametersPending = 1;
  checkFlag = 1;
  return true;
}

QueuedParameter* TwAudioMaster::takeQueuedParameter() { return ring_.pop(); }

void TwAudioMaster::applyPendingParameters() {
  // At most one ring's worth per block: threads that keep queueing cannot hold the block here.
  for (uint32_t n = ring_.capacity(); n > 0; --n) {
    QueuedParameter* p = ring_.pop();
    if (!p) return;
    p->applyOnAudioThread(this);
  }
  parametersPending = 1;  // the rest at the next block
  checkFlag = 1;
}

void TwAudioMaster::endBlock() {
  checkFlag = 0;
  if (parametersPending.load()) {
    parametersPending = 0;
    applyPendingParameters();
  }
}

int32_t TwAudioMaster::listedOrderFrom(int32_t order) const {
  const size_t words = orderBits_.size();
  size_t w = static_cast<size_t>(order) >> 6;
  if (w >= words) return -1;
  uint64_t bits = orderBits_[w] & (~uint64_t{0} << (order & 63));
  while (!bits) {
    if (++w == words) return -1;
    bits = orderBits_[w];
  }
  return static_cast<int32_t>(w * 64 + static_cast<size_t>(__builtin_ctzll(bits)));
}

EventProcessor* TwAudioMaster::placeFor(int32_t order) const {
  const auto tableSize = static_cast<int32_t>(orderTail_.size());
  EventProcessor* prev = nullptr;
  EventProcessor* cur = activeHead;
  if (listedAboveIndex_ == 0 && order < tableSize) {
    // Behind the last object of the lowest listed order at or above this one (and behind any
    // negative orders that still come first).
    const int32_t t = listedOrderFrom(order > 0 ? order : 0);
    if (t >= 0) {
      prev = orderTail_[static_cast<size_t>(t)];
      cur = prev->activeNext;
    }
  } else if (lastActivated && lastActivated->sortOrder >= order) {
    prev = lastActivated->activePrev;
    cur = lastActivated;
  }
  while (cur && cur->sortOrder >= order) {
    prev = cur;
    cur = cur->activeNext;
  }
  return prev;
}

void TwAudioMaster::activate(EventProcessor* x) {
  if (x->inActiveList) return;
  if (x->groupChanges) ++*x->groupChanges;
  ++listChanges_;
  const int32_t order = x->sortOrder;
  EventProcessor* prev = placeFor(order);
  // An object behind an object that has not yet run this piece runs the rest of it; any other
  // starts with the next piece.
  const bool runsThisPiece = prev && prev->position != pieceEnd;
  // Next to a listed copy instead, where the driver still reaches it when it runs this piece
  // (the copy has not run yet, and is not the object running now when it goes in front of it),
  // and where it does not come between the running object and the next when it does not run.
  bool behind = false;
  if (EventProcessor* c = x->listedCopy(behind)) {
    EventProcessor* at = behind ? c : c->activePrev;
    if (runsThisPiece ? c->position != pieceEnd && (behind || c != traversalAt_)
                      : !traversing_ || at != traversalAt_) {
      prev = at;
    }
  }
  EventProcessor* cur = prev ? prev->activeNext : activeHead;
  x->activePrev = prev;
  x->activeNext = cur;
  if (prev) {
    prev->activeNext = x;
  } else {
    activeHead = x;
  }
  if (cur) cur->activePrev = x;
  x->inActiveList = true;
  lastActivated = x;
  if (order >= 0 && order < static_cast<int32_t>(orderTail_.size())) {
    // The last of its order unless it joined a copy inside the order.
    if (!cur || cur->sortOrder != order) orderTail_[static_cast<size_t>(order)] = x;
    orderBits_[static_cast<size_t>(order) >> 6] |= uint64_t{1} << (order & 63);
  } else if (order >= 0) {
    ++listedAboveIndex_;
  }

  x->catchUpEvents(runsThisPiece ? clock : pieceEnd);
  if (traversing_ && runsThisPiece && cur == traversalNext_) traversalNext_ = x;
}

void TwAudioMaster::deactivate(EventProcessor* x) {
  if (!x->inActiveList) return;
  if (x->groupChanges) ++*x->groupChanges;
  ++listChanges_;
  lastActivated = nullptr;
  const int32_t order = x->sortOrder;
  if (order >= 0 && order < static_cast<int32_t>(orderTail_.size())) {
    if (orderTail_[static_cast<size_t>(order)] == x) {
      EventProcessor* before = x->activePrev;
      if (before && before->sortOrder == order) {
        orderTail_[static_cast<size_t>(order)] = before;
      } else {
        orderTail_[static_cast<size_t>(order)] = nullptr;
        orderBits_[static_cast<size_t>(order) >> 6] &= ~(uint64_t{1} << (order & 63));
      }
    }
  } else if (order >= 0) {
    --listedAboveIndex_;
  }
  if (x == traversalNext_) traversalNext_ = x->activeNext;
  if (x->activePrev) {
    x->activePrev->activeNext = x->activeNext;
  } else {
    activeHead = x->activeNext;
  }
  if (x->activeNext) x->activeNext->activePrev = x->activePrev;
  x->activePrev = x->activeNext = nullptr;
  x->inActiveList = false;
}

void TwAudioMaster::wakeModule(EventProcessor* x) {
  if (x->sleeping) activate(x);
}

void TwAudioMaster::registerHandle(EventProcessor* object, int32_t h) {
  handles.emplace(h, object);
  object->handle = h;
}

void TwAudioMaster::registerAnonymous(EventProcessor* object) {
  registerHandle(object, nextAnonymousHandle--);
}

void TwAudioMaster::registerMessageTarget(dsp_msg_target* target, int32_t h) {
  handles.emplace(h, target);
}

void TwAudioMaster::unregisterHandle(int32_t h, dsp_msg_target* target) {
  auto it = handles.find(h);
  if (it != handles.end() && it->second == target) handles.erase(it);
}

dsp_msg_target* TwAudioMaster::findByHandle(int32_t h) const {
  auto it = handles.find(h);
  return it == handles.end() ? nullptr : it->second;
}

void TwAudioMaster::serviceQueues() {
  guiToDspQueue_.pollMessages(*this);
  if (interThreadQue* q = host_.audioToGuiQueue()) q->sendPendingClients();
}

void TwAudioMaster::onQueMessage(int32_t h, int32_t messageId, my_input_stream& stream) {
  dsp_msg_target* target = findByHandle(h);
  if (!target) {
    ++unknownHandles_;
    return;  // the queue skips the payload
  }
  target->receiveMessage(messageId, stream);
}

void TwAudioMaster::queueUiNotify(ug_base* module, int32_t code, int32_t value) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  my_msg_que_output_stream s(&guiToDspQueue_, module->handle, msg_id::noti);
  s.writeInt(24);
  s.writeInt(static_cast<int32_t>(ms));
  s.writeInt(0);
  s.writePointer(module);
  s.writeInt(code);
  s.writeInt(value);
  s.send();
}

void TwAudioMaster::postToDsp(ug_base* target, my_input_stream& stream) {
  stream.readInt();  // time of sending: not used
  stream.readInt();
  auto* module = static_cast<ug_base*>(stream.readPointer());
  const int32_t code = stream.readInt();
  const int32_t value = stream.readInt();
  if (stream.overrun() || !target) return;
  for (ug_base* m = target->getCloneOriginal(); m; m = m->nextClone) {
    if (m == module) {
      postToDsp(m, code, value);
      return;
    }
  }
  ++unknownHandles_;
}

void TwAudioMaster::postToDsp(ug_base* module, int32_t code, int32_t value) {
  if (!running.load()) {
    module->onUiNotify(code, value);
    return;
  }
  module->addEvent(pool_.allocate(pieceEnd, UET_UI_NOTIFY, code, value), true);
}

void TwAudioMaster::showMessage(CStringView text, int32_t flags) {
  if (interThreadQue* q = host_.audioToGuiQueue()) {
    AudioToGuiQueue::sendMessageBox(*q, text, flags);
    return;
  }
  host_.showMessage(text, flags);
}

void TwAudioMaster::sendRefresh() {
  if (interThreadQue* q = host_.audioToGuiQueue()) {
    AudioToGuiQueue::sendRefresh(*q, kDriverHandle);
    return;
  }
  host_.sendEngineRefresh();
}

std::unique_ptr<ByteFile> TwAudioMaster::openDataFile(CStringView name, CStringView extension) {
  try {
    return host_.openDataFile(name, extension);
  } catch (...) {
    return nullptr;
  }
}

bool TwAudioMaster::resolveFileName(CStringView name, CStringView extension, std::string& path) {
  try {
    return host_.resolveOutputFile(name, extension, path);
  } catch (...) {
    return false;
  }
}

void TwAudioMaster::setAttentionFlags() {
  disturbed = 1;
  checkFlag = 1;
}

const HostTimeInfo* TwAudioMaster::getHostTime(int32_t flags) {
  const HostTimeInfo* info = host_.getHostTimeInfo(flags | kHostPpqPosValid | kHostBarsValid);
  if (!info) return nullptr;
  timeInfo = *info;
  // The current sub-block may have started in the previous host block: a signed difference.
  const int32_t d = static_cast<int32_t>(subBlockStart - blockStartClock);
  timeInfo.samplePos += d;
  if (flags & kHostPpqPosValid) {
    if (timeInfo.flags & kHostTransportPlaying) {
      const double r = timeInfo.tempo * 24.0 / (static_cast<double>(sampleRate) * 60.0);
      if (r > 0.0 && std::isfinite(r)) {
        const double f = timeInfo.ppqPos * 24.0 + d * r;
        timeInfo.ppqPos = f / 24.0;
        if (flags & kHostBarsValid) timeInfo.barStartPos = std::floor(timeInfo.ppqPos);
        timeInfo.samplesToNextClock = static_cast<int32_t>(std::trunc((std::floor(f) - f) / r));
      }
    }
    timeInfo.flags |= kHostPpqPosValid;
  }
  return &timeInfo;
}

intptr_t TwAudioMaster::callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                 float opt) {
  return host_.callHost(opcode, index, value, ptr, opt);
}
