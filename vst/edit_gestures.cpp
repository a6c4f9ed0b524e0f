#include "vst/edit_gestures.h"

#include <algorithm>

#include "platform/vst/vst_abi.h"

void EditGestures::handlingEnded(bool buttonHeld) {
  userInput_ = false;
  if (!buttonHeld) finish();
}

void EditGestures::automate(int32_t index, float value) {
  if (userInput_ && std::find(begun_.begin(), begun_.end(), index) == begun_.end()) {
    begun_.push_back(index);
    host_.callHostFromGuiSide(vst::audioMasterBeginEdit, index, 0, 0.0f);
  }
  host_.callHostFromGuiSide(vst::audioMasterAutomate, index, 0, value);
}

void EditGestures::finish() {
  // Taken first: a host that calls back from inside an end may start the next gesture.
  std::vector<int32_t> ending;
  ending.swap(begun_);
  for (int32_t index : ending) host_.callHostFromGuiSide(vst::audioMasterEndEdit, index, 0, 0.0f);
}
