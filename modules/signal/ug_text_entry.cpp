/*
 * Forwards the text parameter to an output pin. All the work is done in onPlugStateChange(), so
 * the class installs no process function of its own.
 */
#include "modules/signal/ug_text_entry.h"

TW_REGISTER_AUDIO_MODULE(u"Text Entry", ug_text_entry,
                         {.nameId = 406,
                          .groupId = 32828,
                          .flags = kModuleFlagStructureView | kModuleFlagPanelView});

ug_base* create_ug_text_entry() { return new ug_text_entry; }

// The table begins with the pins of ug_control, matching the enum, which starts at
// ug_control::PN_COUNT; the two must stay in step. Both "patchValue" pins name parameter 0, which
// ties the panel's side to the audio side.
constexpr PinTable<ug_text_entry::PN_COUNT> ug_text_entry::pinTable() {
  return pin_table<PN_COUNT>(
      ug_control::pinTable(),
      {
          pin<&ug_text_entry::textOut_>(PN_TEXT_OUT, u"Text Out", DR_OUT, u"0", u"",
                                        PF_AUTO_CONFIGURE_PARAMETER),
          pin<&ug_text_entry::showTitle_>(PN_SHOW_TITLE, u"Show Title On Panel", DR_IN, u"1", u"",
                                          PF_MINIMISED,
                                          u"Leaves control's title blank on Control Panel"),
          pin<&ug_text_entry::patchValue_>(PN_PATCH_VALUE, u"patchValue", DR_IN, u"0", u"",
                                           PF_PARAMETER | PF_PRIVATE)
              .parameter(0),
          unbound_pin(PN_PATCH_VALUE_GUI, DT_STRING, u"patchValue", DR_OUT, u"", u"",
                      PF_PARAMETER | PF_GUI | PF_PRIVATE)
              .parameter(0),
          unbound_pin(PN_HINT, DT_STRING, u"Hint", DR_OUT, u"", u"", PF_MINIMISED | PF_GUI),
      });
}
PinList ug_text_entry::pinList() const { return pin_list<&ug_text_entry::pinTable>(); }

void ug_text_entry::onPlugStateChange(uint32_t time, UPlug* plug, int32_t) {
  if (plug->index != PN_PATCH_VALUE) return;
  // Assignment keeps the output's storage when it is large enough.
  textOut_.assign(patchValue_);
  // Only the plug is passed, and its value is the bound textOut_, so the copy has to come first.
  // There is no comparison with the old text: an equal one is sent again.
  sendPinValue(time, getPlug(PN_TEXT_OUT));
}
