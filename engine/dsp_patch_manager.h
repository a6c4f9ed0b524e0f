#pragma once
// What the engine asks of the patch layer's audio-side objects. The patch layer's audio-side
// patch manager derives from dsp_patch_manager, its automator modules implement
// MidiChannelFollower. Audio thread, except where noted.

#include <cstdint>

class my_input_stream;

class dsp_patch_manager {
 public:
  virtual ~dsp_patch_manager() = default;
  // A voice started a key: `wasNotSounding` when the voice was free or ending, `newPhrase`
  // unless a mono voice glides on from a held key.
  virtual void onVoiceStarted(uint32_t time, int32_t key, bool wasNotSounding, bool newPhrase) {}
  // "setp" and "mono" from the panel side, for the container that owns the manager. The stream
  // is limited to the payload; the queue skips what is left unread.
  virtual void onContainerMessage(int32_t messageId, my_input_stream& stream) {}
  // The container's voices have opened (building thread): send the first values.
  virtual void initialUpdate() {}
  // The MIDI channel the container's automator modules follow (-1 all).
  virtual int32_t getMidiChannel() const { return -1; }
};

// A module that follows a MIDI channel set by the container ("setc", and the patch manager's
// channel when the container opens): the patch and MIDI automator modules.
class MidiChannelFollower {
 public:
  virtual ~MidiChannelFollower() = default;
  virtual void setMidiChannel(int32_t channel) = 0;
};
