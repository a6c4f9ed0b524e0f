/*
 * Names the inputs "1" to "12" and, once the base has opened, selects sleep because no processing
 * reads them.
 */
#include "engine/ug_soundcard_out.h"

#include "engine/module_factory.h"

TW_REGISTER_AUDIO_MODULE(u"Sound Out", ug_soundcard_out);

void ug_soundcard_out::listPins(InterfaceObjectArray& list) {
  for (int i = 0; i < 12; ++i) {
    addPin(list, &inputs[i], text::wformat("%d", i + 1), DR_IN, u"", u"", PF_LINEAR_INPUT);
  }
}

void ug_soundcard_out::open() {
  ug_base::open();
  setProcess<&ug_base::processSleep>();
}
