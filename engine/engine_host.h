#pragma once
// What the engine asks of the application that owns it: the services the application object
// gives its engine driver (sample rate, shared tables, messages to the user, the host callback
// and time information, refresh requests to document modules). The application implements it;
// tests use a small fake.
//
// Called on the audio thread (and on the building thread while the graph is built), except
// where noted.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/host_time.h"
#include "platform/byte_file.h"
#include "platform/text.h"

class LookupTableStore;
class CUG;
class interThreadQue;
class ug_vst_in;
class ug_vst_out;

class EngineHost {
 public:
  virtual ~EngineHost() = default;

  // The current sample rate; the driver takes it at construction.
  virtual double getSampleRate() = 0;
  // The store of shared lookup tables of the instance.
  virtual LookupTableStore& lookupTables() = 0;
  // Shows the user a message box; must not block. Used only when the host gives no
  // audioToGuiQueue() (the driver then writes "mbox" itself).
  virtual void showMessage(CStringView text, int32_t flags) {}
  // A message box from a thread of the engine's own (the file worker), never the audio thread;
  // must not block. The application hands it to the panel side by its locked path for other
  // threads.
  virtual void postMessage(CStringView text, int32_t flags) {}
  // Asks the panel side to refresh a document module ("refr"), at most one request in flight
  // per module. Does nothing without a document module.
  virtual void requestRefresh(CUG* docObject, int32_t handle) {}
  // Tells the application that the engine wants attention, when it gives no audioToGuiQueue()
  // (the driver then writes "refr" for handle -4 itself).
  virtual void sendEngineRefresh() {}
  // The title of a document module (for messages naming a module).
  virtual CString documentTitle(CUG* docObject) { return CString(); }
  // The host callback with the plug-in's effect record; 0 when there is no host.
  virtual intptr_t callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    return 0;
  }
  // The host's time information for the requested flags, or null.
  virtual const HostTimeInfo* getHostTimeInfo(int32_t flags) { return nullptr; }

  // The application's audio-to-panel queue (AudioToGuiQueue::queue()), or null. The engine
  // driver lets its waiting writers write at every queue service.
  virtual interThreadQue* audioToGuiQueue() { return nullptr; }

  // The host I/O modules register themselves with the plug-in object when they open and clear
  // the slot (null) when they close. Building thread.
  virtual void setVstInput(ug_vst_in* module) {}
  virtual void setVstOutput(ug_vst_out* module) {}
  // True when the host's current process call replaces the outputs, false when it adds to them;
  // "VST Output" reads it at every copyHostOutputs and on its first sub-block.
  virtual bool isReplacing() { return true; }

  // Data files of modules (the WAV and MIDI file modules), on the file worker's thread or the
  // thread that builds the graph, never the audio thread. Neither throws.
  //
  // The data file `name` opened for reading: the name (with the default extension when it has
  // none) as a file in the data folder, or as an absolute path; then the copy of that file name
  // embedded in the project, as a read-only memory file. Null when neither is there.
  virtual std::unique_ptr<ByteFile> openDataFile(CStringView name, CStringView extension) {
    return nullptr;
  }
  // Where a module may create the file `name`: true with its path inside the data folder or the
  // user's output folder; false when the name leads anywhere else (`path` then holds where it
  // led, for the message).
  virtual bool resolveOutputFile(CStringView name, CStringView extension, std::string& path) {
    return false;
  }

  // The plug-in's number of programs (MIDI program changes at or above it are ignored). Any
  // thread.
  virtual int32_t getProgramCount() { return 128; }
  // Audio thread: a program change decided on the audio side (MIDI; not the host's own, whose
  // number the host set itself). The plug-in stores it as the current program the host reads
  // back (a plain atomic word; no lock, no host call).
  virtual void onAudioProgramChange(int32_t program) {}
};
