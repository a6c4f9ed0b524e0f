/*
 * Runs the life of the audio engine for one plug-in instance and carries messages from the audio
 * side to the document. ResumeAudio builds the engine and its graph through StartAudio, and
 * StopAudio takes them down in the reverse order of dependence. Messages come out of audioToGui_
 * through poll, which calls onQueMessage; that handles application messages here and passes the
 * others to the document object with the matching handle. A delivered message may itself stop the
 * audio, so code that polls must look at engine_ again afterwards. A stop asked for while a block
 * may be inside the graph is put off through stopPending_.
 */
#include "vst/app_base.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "core/container.h"
#include "core/conversion.h"
#include "core/cug.h"
#include "core/module_info.h"
#include "core/module_registry.h"
#include "core/notifier.h"
#include "core/plugin_folders.h"
#include "core/user_settings.h"
#include "engine/command_request.h"
#include "engine/tw_exception.h"
#include "engine/ug_container.h"
#include "patch/audio_graph.h"
#include "platform/user_message.h"
#include "vst/document.h"
#include "vst/file_services.h"

namespace {

// A module without a parent container gives an empty text, so the feedback report still has
// something to print before the dot.
CString container_title(CUG* module) {
  IDocContainer* parent = module->GetParent();
  return parent ? parent->asDocOb()->GetTitle() : CString();
}

}  // namespace

CTonweaverAppBase::CTonweaverAppBase() { std::srand(static_cast<unsigned>(std::time(nullptr))); }

// An exception leaving a destructor would end the process, so it is swallowed. The derived part is
// already gone here: OnAudioStopped reaches this class's empty version, so a derived class that
// needs its own must stop the audio in its own destructor.
CTonweaverAppBase::~CTonweaverAppBase() {
  try {
    StopAudio();
  } catch (...) {}
}

bool CTonweaverAppBase::InitInstance() {
  load_user_settings();
  ModuleRegistry::instance().init_file_types(text::from_utf8(plugin_data_folder()));
  return true;
}

CString CTonweaverAppBase::GetVendorString() {
  CString vendor, second;
  GetDocumentTexts(vendor, second);
  return vendor.empty() ? CString(kDefaultVendor) : vendor;
}

// ---- idle time and messages ----

void CTonweaverAppBase::OnIdle() {
  if (inIdle_) return;
  inIdle_ = true;
  try {
    ServiceQueues();
    // The next client is taken before the call, so a client may leave the list meanwhile.
    for (size_t i = 0; i < idleClients_.size();) {
      IdleClient* client = idleClients_[i];
      if (client->onIdle()) {
        ++i;
      } else {
        // The client is searched for again because its call may have changed the list, even by
        // removing itself; then there is nothing to erase and i already points at the next one.
        auto it = std::find(idleClients_.begin(), idleClients_.end(), client);
        if (it != idleClients_.end()) {
          const size_t at = static_cast<size_t>(it - idleClients_.begin());
          idleClients_.erase(it);
          // Keeps i on the next client when the erased one has moved in front of it. With A, B, C
          // and i = 1, B removes A during its call and answers false: B is now at 0, erasing it
          // leaves C at 0, and i goes back to 0 so that C is not skipped.
          if (at < i) --i;
        }
      }
    }
  } catch (...) {
    // Without this reset before the rethrow, each later OnIdle would take itself for a nested call
    // and return at once.
    inIdle_ = false;
    throw;
  }
  inIdle_ = false;
}

void CTonweaverAppBase::ServiceQueues() { audioToGui_.poll(*this); }

void CTonweaverAppBase::DeliverAudioSideMessages() {
  // No block runs: this thread is the queue's writer for now. Waiting writers write while the
  // ring has room, so a full ring takes a few passes; a delivery may stop the engine ("refr"),
  // which forgets the writers.
  interThreadQue& queue = audioToGui_.queue();
  // The bound ends the loop even when deliveries keep causing new messages.
  constexpr int kPasses = 64;
  for (int pass = 0; pass < kPasses; ++pass) {
    // The engine is tested on each pass, since the poll of the pass before may have deleted it.
    if (engine_) queue.sendPendingClients();
    // Pass 0 polls without asking. From pass 1 on, a ring still empty after the waiting writers
    // had their turn ends the loop.
    if (pass > 0 && queue.isEmpty()) break;
    audioToGui_.poll(*this);
  }
}

void CTonweaverAppBase::TakeAudioSideReports() {
  // An idle pass counts as a running delivery too, so a client or message handler that enters here
  // does not start a poll inside a poll.
  if (takingReports_ || inIdle_ || !audioToGui_.waiting()) return;
  takingReports_ = true;
  try {
    audioToGui_.poll(*this);
  } catch (...) {
    takingReports_ = false;
    throw;
  }
  takingReports_ = false;
}

void CTonweaverAppBase::AddIdleClient(IdleClient* client) {
  if (!client) return;
  if (!IsGuiThread()) {
    // The payload is the pointer itself, not the object, and OnAppMessage reads it back with
    // readPointer. The client must therefore still exist when the message is delivered.
    audioToGui_.postFromAnyThread(kDriverHandle, msg_id::idle, &client,
                                  static_cast<int32_t>(sizeof client));
    return;
  }
  ListIdleClient(client);
}

void CTonweaverAppBase::ListIdleClient(IdleClient* client) {
  // The call comes before the search: a client that answers false is not added, and one that lists
  // itself during the call is found below and not listed twice. The list holds plain pointers and
  // owns nothing, so a client has to be removed before it is destroyed.
  if (!client->onIdle()) return;
  if (std::find(idleClients_.begin(), idleClients_.end(), client) == idleClients_.end())
    idleClients_.push_back(client);
}

void CTonweaverAppBase::RemoveIdleClient(IdleClient* client) {
  auto it = std::find(idleClients_.begin(), idleClients_.end(), client);
  if (it != idleClients_.end()) idleClients_.erase(it);
}

void CTonweaverAppBase::onQueMessage(int32_t handle, int32_t messageId, my_input_stream& stream) {
  if (handle == kDriverHandle) {
    OnAppMessage(messageId, stream);
    return;
  }
  DeliverToDocument(handle, messageId, stream);
}

void CTonweaverAppBase::DeliverToDocument(int32_t handle, int32_t messageId,
                                          my_input_stream& stream) {
  CTonweaverDocBase* doc = GetDocument();
  if (!doc) return;
  UniqueSnowflake* target = doc->handleRegistry().get(handle);
  // The handle may belong to an object that has gone since the message was sent.
  if (!target) return;
  if (auto* module = dynamic_cast<CUG*>(target)) {
    // Document modules read their payload whole.
    std::vector<uint8_t> payload(static_cast<size_t>(std::max(stream.remaining(), 0)));
    // A negative remainder was clamped to 0 above. With no payload the read is skipped, but the
    // module still gets the message with an empty vector.
    if (!payload.empty()) stream.read(payload.data(), static_cast<int32_t>(payload.size()));
    module->OnMessage(messageId, payload);
    return;
  }
  if (auto* receiver = dynamic_cast<ui_msg_target*>(target))
    receiver->onUiMessage(messageId, stream);
}

void CTonweaverAppBase::OnAppMessage(int32_t messageId, my_input_stream& stream) {
  if (messageId == msg_id::idle) {
    // Listed here, whichever thread runs the idle work (posting it again would never end).
    auto* client = static_cast<IdleClient*>(stream.readPointer());
    // An overrun means the payload was shorter than a pointer, so the value read must not be used.
    if (!stream.overrun() && client) ListIdleClient(client);
  } else if (messageId == msg_id::mbox) {
    CString text;
    // The text comes first and the type after it; the sender has to write them in this order.
    if (!stream.readString(text)) return;
    const int32_t type = stream.readInt();
    user_message::show(user_message::type_from_style(static_cast<uint32_t>(type)), text);
  } else if (messageId == msg_id::exec) {
    // A program a module asked for ("OS Command"), started here rather than on the audio thread.
    CommandRequest request;
    if (!read_command_request(stream, request)) return;
    CString name = u"OS Command";
    // The title falls back to "OS Command" when there is no document or the handle does not lead
    // to a module.
    if (CTonweaverDocBase* doc = GetDocument()) {
      if (auto* module = dynamic_cast<CUG*>(doc->handleRegistry().get(request.handle)))
        name = module->GetPath();
    }
    carry_out_command_request(request, name);
  } else if (messageId == msg_id::refr) {
    // A running engine ignores the request. For a stopped one the graph can go at once, unless a
    // block may still be inside it; then CompletePendingStop does the work later.
    if (engine_ && !engine_->running.load()) {
      if (BlockMayBeRunning()) {
        stopPending_ = true;
      } else {
        StopAudio();
      }
    }
  }
}

// ---- audio ----

bool CTonweaverAppBase::StartAudio() {
  if (!runningContainer_ || engine_) return false;
  // Before the engine and its modules exist: the audio thread never allocates in the queue.
  audioToGui_.prepareAudioWriter();
  // A setting below 1024 is raised: 300 slots become 1024, while 5000 stay 5000.
  engine_ = std::make_unique<TwAudioMaster>(*this, std::max<uint32_t>(parameterSlots_, 1024));
  // The engine is already stored in engine_, because an override reaches it through Engine().
  // Nothing else points to it yet, so on failure dropping it is enough.
  if (!UpdateBlockSize()) {
    engine_.reset();
    return false;
  }
  // The document's road to the audio side exists from the build on.
  guiToDsp_.setMaster(engine_.get());
  try {
    graph_ = build_audio_graph(*runningContainer_, *engine_);
    if (graph_) return true;
  } catch (const AudioGraphError& e) {
    ReportBuildError(e);
  } catch (const ModuleUnavailableError& e) {
    user_message::show(
        user_message::Type::error,
        text::wformat("This patch uses the module \"%s\", which this version cannot run.",
                      text::to_utf8(e.id).c_str()));
  } catch (const std::exception& e) {
    user_message::show(user_message::Type::error,
                       text::wformat("The audio of this patch cannot be started (%s).", e.what()));
  }
  // A failed build has left no twins and no audio connections in the document.
  StopAudio();
  return false;
}

void CTonweaverAppBase::ReportBuildError(const AudioGraphError& error) {
  // Feedback is the one code that gets the report with module names; for the others the
  // exception's own text is shown.
  if (error.code != TW_EXCEPTION_FEEDBACK) {
    // Not a loop: the audio does not start either, and the user hears why not.
    user_message::show(
        user_message::Type::error,
        text::wformat("The audio of this patch cannot be started (%s).", error.what()));
    return;
  }
  CUG* first = error.first;
  CUG* second = error.second;
  CString text;
  if (first && second) {
    // The connection is marked first because the message mentions the red highlight only if a
    // connection was found. Modules "A" and "B" in a container "Main" are reported as "Main.A ->
    // Main.B".
    const bool marked = second->MarkConnectionsTo(first);
    text = text::wformat(
        "This patch contains a FEEDBACK path%s, Please remove.\n %s.%s -> %s.%s",
        marked ? " (highlighed in red)" : "", text::to_utf8(container_title(first)).c_str(),
        text::to_utf8(first->GetTitle()).c_str(), text::to_utf8(container_title(second)).c_str(),
        text::to_utf8(second->GetTitle()).c_str());
  } else {
    text = u"This patch contains a FEEDBACK path, Please remove.";
  }
  user_message::show(user_message::Type::plain, text);
}

void CTonweaverAppBase::ResumeAudio(CContainer* container) {
  // The container is taken over only when there is no engine. It must be set before StartAudio,
  // which builds from runningContainer_; with an engine present the argument has no effect.
  if (!engine_) {
    runningContainer_ = container;
    if (StartAudio()) engine_->attachMainContainer(graph_.get());
  } else {
    // A stopped engine starts again: what reaches it now is where audio starts.
    engine_->markStarted();
  }
  // A failed StartAudio leaves engine_ null, hence the second test.
  if (engine_) engine_->running.store(1);
}

void CTonweaverAppBase::StopAudio() {
  // Cleared even when there is no engine, so that an old request cannot stop an engine built
  // later.
  stopPending_ = false;
  if (!engine_) return;
  audioToGui_.reset();
  // The graph goes before the engine: its modules give their events back to the engine's pool.
  if (graph_ && runningContainer_) {
    release_audio_graph(*runningContainer_, std::move(graph_));
  } else {
    graph_.reset();
  }
  // The sink holds a plain pointer to the engine and has to let go of it before the engine is
  // deleted.
  guiToDsp_.setMaster(nullptr);
  engine_.reset();
  OnAudioStopped();
}

// Leaves an engine alone that exists but is not marked running; StopAudioIfBuilt takes that one
// down too.
void CTonweaverAppBase::StopAudioIfRunning() {
  if (engine_ && engine_->running.load()) {
    if (graph_) graph_->close();
    StopAudio();
  }
}

void CTonweaverAppBase::StopAudioIfBuilt() {
  if (!engine_) return;
  if (graph_) graph_->close();
  StopAudio();
}

void CTonweaverAppBase::CompletePendingStop() {
  if (!stopPending_ || BlockMayBeRunning()) return;
  stopPending_ = false;
  // ResumeAudio may have set the engine running again since the request. The request is then
  // dropped and the audio goes on.
  if (engine_ && !engine_->running.load()) StopAudio();
}

// ---- lookup tables ----

LookupTable* CTonweaverAppBase::GetLookupTable(CStringView name, int32_t sampleRate, bool integer) {
  return tables_.getLookupTable(name, sampleRate, integer ? LOOKUP_INTEGER : LOOKUP_FLOAT);
}

// ---- embedded files and data files ----

void CTonweaverAppBase::TakeEmbeddedFiles(EmbeddedFileList files) {
  if (files.empty() || !media_.empty()) return;
  EmbeddedFileList libraries;
  for (auto& f : files) {
    if (is_media_file(f->GetFileName())) {
      media_.push_back(std::move(f));
    } else {
      libraries.push_back(std::move(f));
    }
  }
  ModuleRegistry& registry = ModuleRegistry::instance();
  // Once the registry is loaded, the module libraries in the list are discarded; the media files
  // sorted out above are kept either way.
  if (libraries.empty() || registry.is_loaded()) return;
  EmbeddedFiles written;
  written.Take(std::move(libraries), registry, plugin_data_folder(), plugin_library_time());
}

std::unique_ptr<ByteFile> CTonweaverAppBase::OpenDataFile(CStringView name,
                                                          CStringView defaultExtension) {
  const std::string inData = resolve_file_path(name, defaultExtension);
  const std::string inLibrary = resolve_file_path_in(name, defaultExtension, module_folder());
  for (const std::string& path : {inData, inLibrary}) {
    if (path.empty()) continue;
    // A file that cannot be opened throws, which here just means trying the next place.
    try {
      return std::make_unique<DiskFile>(path, DiskFile::modeRead);
    } catch (const std::exception&) {}
  }
  return open_embedded_copy(media_, name, defaultExtension);
}

// ---- EngineHost ----

std::unique_ptr<ByteFile> CTonweaverAppBase::openDataFile(CStringView name, CStringView extension) {
  return OpenDataFile(name, extension);
}

bool CTonweaverAppBase::resolveOutputFile(CStringView name, CStringView extension,
                                          std::string& path) {
  return resolve_output_path(name, extension, path);
}

void CTonweaverAppBase::showMessage(CStringView text, int32_t flags) {
  user_message::show(user_message::type_from_style(static_cast<uint32_t>(flags)), text);
}

void CTonweaverAppBase::postMessage(CStringView text, int32_t flags) {
  audioToGui_.postMessageBox(text, flags);
}

void CTonweaverAppBase::requestRefresh(CUG* docObject, int32_t handle) {
  // exchange sets the flag and returns its old value in one step, so repeated requests for a
  // module send a single message until the flag is cleared.
  if (!docObject || docObject->refreshPending.exchange(true)) return;
  AudioToGuiQueue::sendRefresh(audioToGui_.queue(), handle);
}

CString CTonweaverAppBase::documentTitle(CUG* docObject) {
  return docObject ? docObject->GetPath() : CString();
}
