/*
 * Registers the sound output module and describes its twelve input pins, each bound to one element
 * of the inputs array. No code here reads those buffers: the shared channel template puts the
 * module to sleep on opening.
 */
#include "engine/modules/ug_soundcard_out.h"

#include "engine/module_factory.h"

TW_REGISTER_AUDIO_MODULE(u"Sound Out", ug_soundcard_out,
                         {.nameId = 515, .groupId = 323, .flags = kModuleFlagStructureView});

// Label, pin number and array element must stay in step: label 1 is PN_1 and element 0, label 12
// is PN_12 and element 11.
constexpr PinTable<ug_soundcard_out::PN_COUNT> ug_soundcard_out::pinTable() {
  return pin_table<PN_COUNT>({
      pin_element<&ug_soundcard_out::inputs, 0>(PN_1, u"1", DR_IN, u"", u"", PF_LINEAR_INPUT),
      pin_element<&ug_soundcard_out::inputs, 1>(PN_2, u"2", DR_IN, u"", u"", PF_LINEAR_INPUT),
      pin_element<&ug_soundcard_out::inputs, 2>(PN_3, u"3", DR_IN, u"", u"", PF_LINEAR_INPUT),
      pin_element<&ug_soundcard_out::inputs, 3>(PN_4, u"4", DR_IN, u"", u"", PF_LINEAR_INPUT),
      pin_element<&ug_soundcard_out::inputs, 4>(PN_5, u"5", DR_IN, u"", u"", PF_LINEAR_INPUT),
      pin_element<&ug_soundcard_out::inputs, 5>(PN_6, u"6", DR_IN, u"", u"", PF_LINEAR_INPUT),
      pin_element<&ug_soundcard_out::inputs, 6>(PN_7, u"7", DR_IN, u"", u"", PF_LINEAR_INPUT),
      pin_element<&ug_soundcard_out::inputs, 7>(PN_8, u"8", DR_IN, u"", u"", PF_LINEAR_INPUT),
      pin_element<&ug_soundcard_out::inputs, 8>(PN_9, u"9", DR_IN, u"", u"", PF_LINEAR_INPUT),
      pin_element<&ug_soundcard_out::inputs, 9>(PN_10, u"10", DR_IN, u"", u"", PF_LINEAR_INPUT),
      pin_element<&ug_soundcard_out::inputs, 10>(PN_11, u"11", DR_IN, u"", u"", PF_LINEAR_INPUT),
      pin_element<&ug_soundcard_out::inputs, 11>(PN_12, u"12", DR_IN, u"", u"", PF_LINEAR_INPUT),
  });
}
// The table function is constexpr and therefore inline, so its body is visible in this source file
// only; that is why the method using it is defined here and not in the header.
PinList ug_soundcard_out::pinList() const { return pin_list<&ug_soundcard_out::pinTable>(); }
