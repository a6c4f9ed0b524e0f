#include "engine/ug_soundcard_in.h"

#include "engine/module_factory.h"

TW_REGISTER_AUDIO_MODULE(u"Sound In", ug_soundcard_in);

void ug_soundcard_in::listPins(InterfaceObjectArray& list) {
  for (int i = 0; i < 12; ++i) {
    addPin(list, &outputs[i], text::wformat("%d", i + 1), DR_OUT, u"");
  }
}

// Nothing to produce: the outputs keep their defaults and the module sleeps.
void ug_soundcard_in::open() {
  ug_base::open();
  setProcess<&ug_base::processSleep>();
}
