#pragma once
// The application object of one plug-in instance: it starts the audio engine for the
// document's top container and stops it again, receives the messages the audio side sends the
// panel side, gives idle time to the objects that ask for it, keeps the lookup tables the
// modules share and the media files the project carries, and answers the engine's requests
// (EngineHost). The plug-in flavour (CTonweaverAppVST) adds the document and the host I/O.
//
// Threads: everything runs on the panel side (the GUI thread, or another non-audio thread of
// the host under the instance's GUI-side lock) except where noted. The engine calls the
// EngineHost operations on the audio thread, or on the thread that builds the graph while no
// block runs.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/embedded_file.h"
#include "engine/audio_to_gui_queue.h"
#include "engine/engine_host.h"
#include "engine/gui_to_dsp_sink.h"
#include "engine/lookup_table.h"
#include "engine/tw_audio_master.h"
#include "engine/ug_container.h"
#include "platform/byte_file.h"

class CContainer;
class CTonweaverDocBase;
class IdleClient;
class AudioGraphError;
class ug_container;

class CTonweaverAppBase : public interThreadQueUser, public EngineHost {
 public:
  // Empty lists, no engine, sample rate 0; seeds the C library's generator (message handles
  // are drawn from it) with the time in seconds.
  CTonweaverAppBase();
  // Stops audio if it still runs, then drops the tables and files.
  ~CTonweaverAppBase() override;
  CTonweaverAppBase(const CTonweaverAppBase&) = delete;
  CTonweaverAppBase& operator=(const CTonweaverAppBase&) = delete;

  // ---- start ----
  // Gives the module registry its file types (folders: the data folder).
  virtual bool InitInstance();
  // Records the calling thread as the GUI thread.
  void RecordGuiThread() { guiThread_ = std::this_thread::get_id(); }
  bool IsGuiThread() const { return std::this_thread::get_id() == guiThread_; }
  std::thread::id GuiThread() const { return guiThread_; }

  // ---- documents and texts ----
  virtual CTonweaverDocBase* GetDocument() = 0;
  // The document's vendor text and its second text (nothing here).
  virtual void GetDocumentTexts(CString& vendor, CString& second) {}
  // The document's vendor text, or the system's default vendor text.
  CString GetVendorString();
  static constexpr char16_t kDefaultVendor[] = u"Tonweaver";
  // 1000 by 1000.
  virtual void GetDefaultPanelSize(int32_t& width, int32_t& height) {
    width = 1000;
    height = 1000;
  }

  // ---- idle time and messages ----
  // The idle work: delivers every message from the audio side, then calls each idle client (one
  // that answers false leaves the list). A call made while one runs on this thread returns at once.
  virtual void OnIdle();
  // Only the queue part of the idle work (a state query first takes what the audio side sent).
  void ServiceQueues();
  // GUI side, while no block can run in the engine (the gate closed, no block inside): the audio
  // side's waiting reports are written and everything it sent is delivered, so that what it did
  // before it stopped (a MIDI program change, values it changed) is the GUI side's before the
  // host's changes still waiting in its ring come back, and before StopAudio drops the queue.
  void DeliverAudioSideMessages();
  // GUI side, at the start of an entry (audio may run): what the audio side has sent so far (a
  // MIDI program change it played, values it changed) is delivered before the entry applies the
  // host's change, which came after it. Cheap when nothing waits; a call made while a delivery
  // runs on this thread returns at once.
  void TakeAudioSideReports();
  // Any thread. On the GUI thread the client is called once at once and listed when it answers
  // true (once); on another thread it is listed at the next idle work ("idle" message).
  void AddIdleClient(IdleClient* client);
  void RemoveIdleClient(IdleClient* client);
  size_t IdleClientCount() const { return idleClients_.size(); }
  // The reader of the audio-to-panel queue: handle -4 is the application; any other handle is
  // looked up in the document's handle registry (unknown handles are dropped).
  void onQueMessage(int32_t handle, int32_t messageId, my_input_stream& stream) override;
  // "idle" (a client address), "mbox" (text and type: a message to the user), "refr" (stop an
  // engine that no longer runs); anything else is ignored.
  void OnAppMessage(int32_t messageId, my_input_stream& stream);
  AudioToGuiQueue& audioToGui() { return audioToGui_; }

  // ---- audio ----
  // The engine and the graph of the running container, when built.
  TwAudioMaster* Engine() const { return engine_.get(); }
  ug_container* Graph() const { return graph_.get(); }
  CContainer* RunningContainer() const { return runningContainer_; }
  // Makes the engine and builds the graph of the running container; false (and no engine) when
  // there is no running container, an engine exists already, or the build fails (a feedback
  // loop is reported to the user).
  bool StartAudio();
  // With no engine: the container becomes the running container, the engine is started and the
  // graph attached. Then (new or not) the engine is marked running.
  void ResumeAudio(CContainer* container);
  // Drops the unread messages from the audio side, deletes the graph (every document module
  // forgets its twin) and the engine.
  void StopAudio();
  void StopAudioIfRunning();
  // Closes the graph and stops audio when the top container has one.
  void StopAudioIfBuilt();
  // Whether a host block may be running in the graph right now: the plug-in's answer. The
  // graph is never deleted while it says so.
  virtual bool BlockMayBeRunning() const { return false; }
  // A stop of the graph that waits for the running block to end ("refr" while a block runs).
  bool StopPending() const { return stopPending_; }
  // Completes a pending stop once no block runs.
  void CompletePendingStop();
  // The host's block size for the engine's sub-block size; true.
  virtual bool UpdateBlockSize() { return true; }
  // Room of the pending-parameter ring of the next engine (at least 1024).
  void SetParameterSlots(uint32_t slots) { parameterSlots_ = slots; }
  // The GUI side sets the rate; any thread reads it (hosted plug-ins ask from threads of their
  // own).
  virtual void SetSampleRate(float rate) { sampleRate_.store(rate, std::memory_order_relaxed); }
  double GetSampleRate() const { return sampleRate_.load(std::memory_order_relaxed); }
  // The panel side's road to the audio side while an engine exists.
  IDspMessageSink* DspSink() { return engine_ ? &guiToDsp_ : nullptr; }
  virtual void OnAudioStopped() {}

  // ---- lookup tables ----
  // The table of that name shared by the instance's modules; see LookupTableStore.
  LookupTable* GetLookupTable(CStringView name, int32_t sampleRate, bool integer);

  // ---- embedded files and data files ----
  // The project's embedded files: media files ("mid", "wav", "sf2") stay with this instance;
  // the others (module libraries) are written into the data folder and registered by the
  // first instance of the process only. A second list for an instance that holds files is
  // dropped.
  void TakeEmbeddedFiles(EmbeddedFileList files);
  const EmbeddedFileList& EmbeddedMedia() const { return media_; }
  // Opens a data file for reading: the resolved path in the data folder (or the absolute path),
  // then the same name in the library's own folder, then the embedded file of that file name
  // (compared without regard to ASCII case) as a read-only view. Null when none opens. The
  // caller owns the file.
  std::unique_ptr<ByteFile> OpenDataFile(CStringView name, CStringView defaultExtension);

  // ---- EngineHost ----
  double getSampleRate() override { return GetSampleRate(); }
  LookupTableStore& lookupTables() override { return tables_; }
  void showMessage(CStringView text, int32_t flags) override;
  // The file worker's messages: "mbox" by the audio-to-panel queue's side path.
  void postMessage(CStringView text, int32_t flags) override;
  void requestRefresh(CUG* docObject, int32_t handle) override;
  CString documentTitle(CUG* docObject) override;
  interThreadQue* audioToGuiQueue() override { return &audioToGui_.queue(); }
  // OpenDataFile; the files written go to resolve_output_path (vst/file_services.h). Audio
  // thread; the list of embedded media only changes while the first document loads.
  std::unique_ptr<ByteFile> openDataFile(CStringView name, CStringView extension) override;
  bool resolveOutputFile(CStringView name, CStringView extension, std::string& path) override;

 protected:
  // The report of a graph the engine refused: the feedback report of a loop, else what was
  // wrong.
  void ReportBuildError(const AudioGraphError& error);

 private:
  void DeliverToDocument(int32_t handle, int32_t messageId, my_input_stream& stream);
  // Calls the client once and lists it when it answers true (once).
  void ListIdleClient(IdleClient* client);

  std::thread::id guiThread_ = std::this_thread::get_id();
  std::vector<IdleClient*> idleClients_;
  // Its overflow is made when audio starts (StartAudio), not when the plug-in opens.
  AudioToGuiQueue audioToGui_{AudioToGuiQueue::kRingSize, 64, false};
  std::unique_ptr<TwAudioMaster> engine_;
  std::unique_ptr<ug_container> graph_;
  CContainer* runningContainer_ = nullptr;
  bool inIdle_ = false;
  bool takingReports_ = false;
  bool stopPending_ = false;
  LookupTableStore tables_;
  EmbeddedFileList media_;
  GuiToDspSink guiToDsp_;
  uint32_t parameterSlots_ = 1024;
  std::atomic<float> sampleRate_{0.0f};
};
