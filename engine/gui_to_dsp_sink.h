#pragma once
// The panel side's road for messages to the audio side (IDspMessageSink of the document
// objects) over an engine driver's panel-to-audio queue. The application holds one per instance
// and points it at the driver while audio runs (null while stopped: messages are then dropped).
// Panel side, under the instance's GUI-side lock.

#include <cstdint>

#include "core/doc_interfaces.h"
#include "engine/message_stream.h"
#include "engine/tw_audio_master.h"

class GuiToDspSink final : public IDspMessageSink {
 public:
  void setMaster(TwAudioMaster* master) { master_ = master; }
  bool sendToDsp(int32_t handle, int32_t messageId, const void* payload, int32_t length) override {
    return master_ && queue_message(master_->guiQueue(), handle, messageId, payload, length);
  }
  bool sendLatestToDsp(int32_t handle, int32_t messageId, uint64_t key, const void* payload,
                       int32_t length, int32_t kindBytes) override {
    return master_ &&
           master_->guiQueue().sendLatest(handle, messageId, key, payload, length, kindBytes);
  }

 private:
  TwAudioMaster* master_ = nullptr;
};
