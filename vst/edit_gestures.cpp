#include "vst/edit_gestures.h"

#include <algorithm>

#include "platform/vst/plugin_base.h"

void EditGestures::handlingEnded(bool buttonHeld) {
  userInput_ = false;
  if (!buttonHeld) finish();
}

void EditGestures::automate(int32_t index, float value) {
  if (userInput_ && std::find(begun_.begin(), begun_.end(), index) == begun_.end()) {
    begun_.push_back(index);
    plugin_.callHost(vst::audioMasterBeginEdit, index);
  }
  plugin_.automateHost(index, value);
}

void EditGestures::finish() {
  // Taken first: a host that calls back from inside an end may start the next gesture.
  std::vector<int32_t> ending;
  ending.swap(begun_);
  for (int32_t index : ending) plugin_.callHost(vst::audioMasterEndEdit, index);
}
