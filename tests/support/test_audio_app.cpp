/*
 * Runs a whole project without the real application: the constructor loads it, resume() builds
 * engine and graph, process() moves one host block through them, and idle() delivers the audio
 * side's messages to the document objects. The existence of the master is what counts as running,
 * and the document offers its message sink only during that time. stop() takes the engine down but
 * keeps the document, so resume() can follow again.
 */
#include "tests/support/test_audio_app.h"

#include <span>
#include <stdexcept>

#include "core/module_registry.h"
#include "core/plug.h"
#include "engine/message_stream.h"
#include "engine/modules/ug_vst_in.h"
#include "engine/modules/ug_vst_out.h"
#include "patch/audio_graph.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter.h"
#include "platform/user_message.h"

namespace tw_test {

class TestAudioApp::AppDocument : public TestDocument {
 public:
  explicit AppDocument(TestAudioApp& app) : app_(app) {}
  IPluginShell* GetPluginShell() override { return &app_; }
  // Null without an engine, so that callers see there is no audio side to send to.
  IDspMessageSink* GetDspMessageSink() override { return app_.master_ ? &app_.sink_ : nullptr; }

 private:
  TestAudioApp& app_;
};

TestAudioApp::TestAudioApp(const std::vector<uint8_t>& project, double sampleRate,
                           int32_t blockSize)
    : sampleRate_(sampleRate),
      blockSize_(blockSize),
      document_(std::make_unique<AppDocument>(*this)) {
  project_ = load_project(project, *document_);
  document_->uniqueId = project_.header.uniqueId;
  root_ = project_.tree ? project_.tree->hostContainer() : nullptr;
  if (!root_) throw std::runtime_error("the project has no host-facing container");
  // This needs root_, since the patch manager is looked up through it, and so it comes after the
  // check above.
  hostParameters_.build(patchManager(), *this);
}

TestAudioApp::~TestAudioApp() { stop(); }

void TestAudioApp::setUniqueIdText(CString text) { document_->uniqueId = std::move(text); }

void TestAudioApp::setDialogOwner(ui::Window* owner) { document_->dialogOwner = owner; }

CPatchManager& TestAudioApp::patchManager() {
  auto* m = dynamic_cast<CPatchManager*>(root_->GetPatchManager());
  if (!m) throw std::runtime_error("no patch manager");
  return *m;
}

CUG* TestAudioApp::module(CStringView title) {
  for (CUG* m = root_->GetFirstModule(); m; m = root_->GetNextModule(m)) {
    // With several modules of one title the first one wins.
    if (m->GetTitle() == title) return m;
  }
  return nullptr;
}

ug_base* TestAudioApp::twin(CStringView title) {
  CUG* m = module(title);
  return m ? m->GetDspUnit() : nullptr;
}

int32_t TestAudioApp::hostIndex(CStringView name) {
  for (int32_t i = 0; i < hostParameters_.count(); ++i) {
    if (hostParameters_.at(i)->getName() == name) return i;
  }
  return -1;
}

void TestAudioApp::connectHostIo() {
  // The host modules stay in the document across stop() and resume(), so a second pass would add
  // and connect them twice.
  if (wired_) return;
  wired_ = true;
  ModuleRegistry& registry = ModuleRegistry::instance();
  auto* out = dynamic_cast<CUG*>(registry.create_doc_ob(u"VST Output"));
  auto* in = dynamic_cast<CUG*>(registry.create_doc_ob(u"VST Input"));
  if (!out || !in) throw std::runtime_error("no host I/O module types");
  top().AddChild(out);
  out->Setup(false);
  top().AddChild(in);
  in->Setup(false);
  // A copy of the list, so the loop does not depend on the container's own list while connections
  // are made.
  const std::vector<IPlug*> plugs = root_->Plugs();
  for (IPlug* p : plugs) {
    if (p->isSpare()) continue;
    if (p->getDatatype() == DT_VOLTS) {
      CUG* host = p->getDirection() == DR_OUT ? out : in;
      // The plug count is read anew for each connection, so each audio plug goes to whichever plug
      // of the host module is last at that moment.
      top().Connect(p, host->GetPlug(host->GetPlugCount() - 1));
    } else if (p->getDatatype() == DT_MIDI) {
      if (p->getDirection() == DR_OUT) {
        top().Connect(p, out->GetPlugByName(u"MIDI In"));
      } else {
        top().Connect(in->GetPlugByName(u"MIDI Out"), p);
      }
    }
  }
}

void TestAudioApp::resume() {
  if (master_) return;
  // The host modules must be in the top container before the graph is built from it.
  connectHostIo();
  master_ = std::make_unique<TwAudioMaster>(*this, hostParameters_.ringSlots());
  master_->chooseBlockSize(blockSize_);
  sink_.setMaster(master_.get());
  try {
    graph_ = build_audio_graph(top(), *master_);
  } catch (...) {
    // The sink lets go of the master before the master is deleted, here and in the other exits.
    // Afterwards running() is false, and resume() may be tried again.
    sink_.setMaster(nullptr);
    master_.reset();
    throw;
  }
  if (!graph_) {  // a disabled top container: nothing runs
    sink_.setMaster(nullptr);
    master_.reset();
    return;
  }
  master_->attachMainContainer(graph_.get());
  master_->running = 1;
  const int32_t channels = root_->CountAudioPlugs(DR_OUT);
  // The buffers get the full block size here, which is why process() limits n to it.
  outputs_.assign(static_cast<size_t>(channels > 0 ? channels : 0),
                  std::vector<float>(static_cast<size_t>(blockSize_)));
}

void TestAudioApp::stop() {
  if (!master_) return;
  master_->running = 0;
  if (graph_) graph_->close();
  // The order matters: the graph is closed while the master and the sink are still in place, then
  // released, and the master goes last. The two VST pointers are not owned and would otherwise
  // point at deleted modules.
  audioToGui_.reset();
  sink_.setMaster(nullptr);
  release_audio_graph(top(), std::move(graph_));
  vstIn_ = nullptr;
  vstOut_ = nullptr;
  master_.reset();
}

void TestAudioApp::queueMidi(int32_t delta, std::vector<uint8_t> bytes) {
  midiIn_.emplace_back(delta, std::move(bytes));
}

void TestAudioApp::process(int32_t n) {
  if (!master_) return;
  if (n > blockSize_) n = blockSize_;
  // The pointer array is kept, so that a block allocates nothing of its own.
  outPointers_.resize(outputs_.size());
  for (size_t i = 0; i < outputs_.size(); ++i) {
    // Clearing first means that a channel nobody writes to comes out silent rather than repeating
    // the last block.
    std::fill(outputs_[i].begin(), outputs_[i].end(), 0.0f);
    outPointers_[i] = outputs_[i].data();
  }
  if (vstOut_)
    vstOut_->copyHostOutputs(outPointers_.data(), static_cast<int32_t>(outPointers_.size()));
  if (vstIn_) {
    inPointers_.resize(input.size());
    for (size_t i = 0; i < input.size(); ++i) inPointers_[i] = input[i].data();
    vstIn_->copyHostInputs(inPointers_.data(), static_cast<int32_t>(inPointers_.size()));
    // MIDI offsets count from this position, so it is taken before the engine runs the block.
    const uint32_t start = vstOut_ ? vstOut_->samplePosition() : master_->clock;
    for (auto& [delta, bytes] : midiIn_) {
      vstIn_->sendHostMidi(start, delta, bytes.data(), static_cast<int32_t>(bytes.size()));
    }
  }
  // Cleared even when there is no input module, so messages never carry over into a later block.
  midiIn_.clear();
  master_->process(n);
  if (vstOut_) {
    vstOut_->takeMidiForHost(master_->clock, [this](uint32_t t, const uint8_t* b, int32_t len) {
      hostMidi.emplace_back(t, std::vector<uint8_t>(b, b + len));
    });
  }
}

void TestAudioApp::run(int32_t frames) {
  // Only whole blocks run: 100 frames with a block size of 64 make two blocks, 128 frames.
  for (int32_t done = 0; done < frames; done += blockSize_) process(blockSize_);
}

void TestAudioApp::requestRefresh(CUG* docObject, int32_t handle) {
  // The exchange tests and sets the flag in one step; while it is still set, further requests
  // queue nothing.
  if (!docObject || docObject->refreshPending.exchange(true)) return;
  AudioToGuiQueue::sendRefresh(audioToGui_.queue(), handle);
}

void TestAudioApp::idle() { audioToGui_.poll(*this); }

void TestAudioApp::onQueMessage(int32_t handle, int32_t messageId, my_input_stream& stream) {
  // Logged before the lookup, so messages for a handle that no longer exists show up here too.
  delivered.emplace_back(handle, messageId);
  if (handle == kDriverHandle) {
    // A message to the user, shown as the application shows it (captures see it).
    if (messageId == msg_id::mbox) {
      CString text;
      // The text comes before the type in the stream, so without a readable text nothing is shown.
      if (!stream.readString(text)) return;
      const int32_t type = stream.readInt();
      user_message::show(user_message::type_from_style(static_cast<uint32_t>(type)), text);
    }
    return;
  }
  UniqueSnowflake* target = document_->handleRegistry().find(handle);
  // An unknown handle gives null, both casts then fail, and the message is dropped. Parameters
  // read the stream themselves, while modules get the remaining bytes as a copy.
  if (auto* p = dynamic_cast<PatchParameter_base*>(target)) {
    p->onUiMessage(messageId, stream);
  } else if (auto* m = dynamic_cast<CUG*>(target)) {
    std::vector<uint8_t> payload(
        static_cast<size_t>(stream.remaining() > 0 ? stream.remaining() : 0));
    if (!payload.empty()) stream.read(payload.data(), static_cast<int32_t>(payload.size()));
    m->OnMessage(messageId, std::span<const uint8_t>(payload));
  }
}

void TestAudioApp::automateParameter(int32_t hostIndex, float normalized) {
  hostParameters_.automateParameter(hostIndex, normalized);
}

}  // namespace tw_test
