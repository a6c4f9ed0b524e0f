#pragma once
// ug_plugin2: the audio-side module of a version-2 external module ("makeModule"). Unlike
// version 1 it cuts each span at every event time: the stretch before an event is processed,
// the events at that sample go to the module's event function (values already stored in the
// pins and the module's variables), and processing continues, so events take effect at their
// exact sample. The module may swap its process function (host opcode 22).
//
// Audio thread; see ug_plugin for what is checked and how failures end.

#include "hosting/ug_plugin.h"

class ug_plugin2 : public ug_plugin {
 public:
  explicit ug_plugin2(Module_Info_Plugin* description = nullptr) : ug_plugin(description) {
    version2_ = true;
  }

  // Takes the descriptor "makeModule" returned (its user data and functions).
  void attach(sdk2::Sdk2AudioDescriptor* descriptor);
  // The version-2 host callback: host opcode 22 re-reads the process function, the others are
  // those of version 1.
  intptr_t Sdk2AudioHostCallback(int32_t opcode, intptr_t index, intptr_t value, void* pointer,
                                 float option);
  sdk2::Sdk2Process processFunction() const { return process2_; }
  sdk2::Sdk2Event eventFunction() const { return event_; }

  ug_base* clone() override;
  void runSubBlock(int32_t offset, int32_t count) override;

 protected:
  void makeRecord(const TonweaverEvent& e, sdk2::SdkEventRecord& r) const override;

 private:
  // The module's event function with the record of `e`.
  void handleSdkEvent(const TonweaverEvent& e);
  void process(int32_t offset, int32_t count);

  void* userData_ = nullptr;
  sdk2::Sdk2Process process2_ = nullptr;
  sdk2::Sdk2Event event_ = nullptr;
};
