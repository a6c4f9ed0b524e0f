#pragma once
// The host's touch automation around the user's gestures on the editor. Hosts write automation
// between audioMasterBeginEdit and audioMasterEndEdit of a parameter: a drag from press to
// release, a typed value, a choice from a list is one gesture, and every host parameter it
// changes gets one begin before its first automate call and one end after its last (when the
// last mouse button is released, or at the end of the handling of a key or a click). Changes
// that do not come from the user's hand on the editor (MIDI, the audio side, the host's own
// changes, which are never reported) are automated without brackets; parameters that are not
// in the host's list send nothing at all.
//
// The editor's display tells this object of the user's input (ui::InputObserver); the plug-in
// object sends its automation through it, and makes the calls where the host expects them.
//
// Threads: GUI side only (the instance's GUI-side lock held).

#include <cstdint>
#include <vector>

#include "platform/ui/window.h"

class EditGestures final : public ui::InputObserver {
 public:
  // Where the host calls go (the plug-in object).
  class Host {
   public:
    virtual void callHostFromGuiSide(int32_t opcode, int32_t index, intptr_t value, float opt) = 0;

   protected:
    ~Host() = default;
  };

  explicit EditGestures(Host& host) : host_(host) {}
  EditGestures(const EditGestures&) = delete;
  EditGestures& operator=(const EditGestures&) = delete;

  // ui::InputObserver: the user's input is being handled; its handling ended (the gesture ends
  // with it unless a mouse button is still down).
  void userInput() override { userInput_ = true; }
  void handlingEnded(bool buttonHeld) override;

  // The host's automate call for a host parameter; while the user's input is handled, the
  // parameter's begin comes first (once a gesture).
  void automate(int32_t index, float value);
  // Ends the gesture: the end of every parameter it began (also when the editor closes during
  // a drag, whose release then never comes).
  void finish();

 private:
  Host& host_;
  bool userInput_ = false;
  // In the order they began.
  std::vector<int32_t> begun_;
};
