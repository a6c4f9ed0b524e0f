/*
 * Registers the sound input module and describes its twelve output pins, each bound to one element
 * of the outputs array. The processing state comes from the shared channel template, which puts
 * the module to sleep on opening.
 */
#include "engine/modules/ug_soundcard_in.h"

#include "engine/module_factory.h"

TW_REGISTER_AUDIO_MODULE(u"Sound In", ug_soundcard_in,
                         {.nameId = 516, .groupId = 323, .flags = kModuleFlagStructureView});

// Pin numbers start at 0 while the labels start at 1, so PN_1 pairs with element 0 and PN_12 with
// element 11. A new channel needs the enum, this table and the array size to agree.
constexpr PinTable<ug_soundcard_in::PN_COUNT> ug_soundcard_in::pinTable() {
  return pin_table<PN_COUNT>({
      pin_element<&ug_soundcard_in::outputs, 0>(PN_1, u"1", DR_OUT, u""),
      pin_element<&ug_soundcard_in::outputs, 1>(PN_2, u"2", DR_OUT, u""),
      pin_element<&ug_soundcard_in::outputs, 2>(PN_3, u"3", DR_OUT, u""),
      pin_element<&ug_soundcard_in::outputs, 3>(PN_4, u"4", DR_OUT, u""),
      pin_element<&ug_soundcard_in::outputs, 4>(PN_5, u"5", DR_OUT, u""),
      pin_element<&ug_soundcard_in::outputs, 5>(PN_6, u"6", DR_OUT, u""),
      pin_element<&ug_soundcard_in::outputs, 6>(PN_7, u"7", DR_OUT, u""),
      pin_element<&ug_soundcard_in::outputs, 7>(PN_8, u"8", DR_OUT, u""),
      pin_element<&ug_soundcard_in::outputs, 8>(PN_9, u"9", DR_OUT, u""),
      pin_element<&ug_soundcard_in::outputs, 9>(PN_10, u"10", DR_OUT, u""),
      pin_element<&ug_soundcard_in::outputs, 10>(PN_11, u"11", DR_OUT, u""),
      pin_element<&ug_soundcard_in::outputs, 11>(PN_12, u"12", DR_OUT, u""),
  });
}
PinList ug_soundcard_in::pinList() const { return pin_list<&ug_soundcard_in::pinTable>(); }
