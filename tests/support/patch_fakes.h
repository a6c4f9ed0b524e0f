#pragma once
// Stand-ins around a patch manager: a document with a plug-in shell that logs what the patch
// memory asks of it, a container whose "Ignore Program Change" mark and audio side can be
// switched, a message sink that captures what goes to the audio side, and a listener that logs
// parameter updates.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/doc_interfaces.h"
#include "patch/gui_host.h"
#include "patch/patch_manager.h"
#include "tests/support/objmodel_fakes.h"

namespace patchfake {

// One message to the audio side.
struct SentMessage {
  int32_t handle;
  int32_t id;
  std::vector<uint8_t> payload;
  int32_t length() const { return static_cast<int32_t>(payload.size()); }
  int32_t intAt(size_t offset) const;
};

class CaptureSink : public IDspMessageSink {
 public:
  bool sendToDsp(int32_t handle, int32_t messageId, const void* payload, int32_t length) override;
  // The messages with that id, in order.
  std::vector<SentMessage> withId(int32_t id) const;
  std::vector<SentMessage> messages;
  // Also logged as "send <id> <first int32>" when set.
  std::vector<std::string>* journal = nullptr;
};

class FakeShell : public IPluginShell {
 public:
  void setCurrentProgram(int32_t program) override;
  int32_t hostProgramCount() const override { return programCount; }
  void updateHostDisplay() override;
  void automateParameter(int32_t hostIndex, float normalized) override;
  // The programs the host sees.
  int32_t programCount = 128;
  int32_t currentProgram = -1;
  int32_t displayUpdates = 0;
  std::vector<std::pair<int32_t, float>> automated;
  std::vector<std::string>* journal = nullptr;
};

class ShellDocument : public objfake::FakeDocument {
 public:
  IPluginShell* GetPluginShell() override { return &shell; }
  FakeShell shell;
};

// A container with the patch-memory hooks; it owns the modules added to it.
class PatchContainer : public objfake::FakeContainer {
 public:
  explicit PatchContainer(CString title = u"Main")
      : FakeContainer(nullptr, nullptr, std::move(title)) {}
  bool GetIgnoreProgramChange() override;
  IDspMessageSink* GetDspMessageSink() override { return audioRunning ? &sink : nullptr; }
  void RunPatchCommand(int32_t command) override { commands.push_back(command); }

  bool ignoreProgramChange = false;
  bool audioRunning = false;
  CaptureSink sink;
  std::vector<int32_t> commands;
};

class Listener : public IPluginGui {
 public:
  struct Update {
    int32_t handle, field, voice;
    std::vector<uint8_t> data;
  };
  void onParameterUpdate(int32_t handle, int32_t field, int32_t voice, const void* data,
                         int32_t size) override;
  std::vector<Update> updates;
  std::vector<std::string>* journal = nullptr;
};

// A document, a root container "Main" with a patch manager, and helpers to add modules.
class PatchWorld {
 public:
  PatchWorld();
  ~PatchWorld();
  // A module in `container` (the root when null), titled `title`, with a handle.
  objfake::FakeModule* addModule(CString title, PatchContainer* container = nullptr,
                                 IModuleType* type = nullptr);
  // A sub-container of `parent` (the root when null).
  PatchContainer* addContainer(CString title, PatchContainer* parent = nullptr);

  ShellDocument document;
  std::unique_ptr<PatchContainer> root;
  std::unique_ptr<CPatchManager> manager;
  Listener listener;
};

// A description of a parameter of a module type.
ModuleParameterInfo parameter_info(int32_t id, int32_t datatype, CString name = u"P",
                                   CString defaultText = {}, uint32_t flags = 0x1000000,
                                   CString metadata = {});

}  // namespace patchfake
