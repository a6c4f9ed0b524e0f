/*
 * Passes a stored panel value into the audio graph. No sample processing takes place: open() puts
 * the module to sleep, and the work is done in onPlugStateChange(), which copies an arriving patch
 * value to the output variable and sends it on.
 */
#include "modules/signal/ug_combobox.h"

TW_REGISTER_AUDIO_MODULE(u"List Entry", ug_combobox,
                         {.nameId = 407,
                          .groupId = 32828,
                          .flags = kModuleFlagStructureView | kModuleFlagPanelView});

ug_base* create_ug_combobox() { return new ug_combobox; }

constexpr PinTable<ug_combobox::PN_COUNT> ug_combobox::pinTable() {
  // The base class's pins go in front, as in the enum, whose first entry here is
  // ug_control::PN_COUNT. Both patchValue pins name parameter 0, which ties the panel's side to
  // the audio side; the unbound pins have no member behind them.
  return pin_table<PN_COUNT>(
      ug_control::pinTable(),
      {
          pin<&ug_combobox::choice_>(PN_CHOICE, u"Choice", DR_OUT, u"", u"",
                                     PF_AUTO_CONFIGURE_PARAMETER,
                                     u"Connect this to any input needing a list of values"),
          pin<&ug_combobox::appearance_>(PN_APPEARANCE, u"Appearance", DR_IN, u"0",
                                         u"Combo Box=0, LED Stack, Labeled LED Stack, Selector, "
                                         u"Button Stack, Rotary Switch, Rotary (No Text), Up/Down "
                                         u"Select",
                                         PF_MINIMISED, u"Sets the appearance of the control"),
          pin<&ug_combobox::showTitle_>(PN_SHOW_TITLE, u"Show Title On Panel", DR_IN, u"1", u"",
                                        PF_MINIMISED,
                                        u"Leaves control's title blank on Control Panel"),
          pin<&ug_combobox::patchValue_>(PN_PATCH_VALUE, u"patchValue", DR_IN, u"0", u"",
                                         PF_PARAMETER | PF_PRIVATE)
              .parameter(0),
          unbound_pin(PN_PATCH_VALUE_GUI, DT_ENUM, u"patchValue", DR_OUT, u"", u"",
                      PF_PARAMETER | PF_GUI | PF_PRIVATE)
              .parameter(0),
          unbound_pin(PN_HINT, DT_STRING, u"Hint", DR_OUT, u"", u"", PF_MINIMISED | PF_GUI),
      });
}
PinList ug_combobox::pinList() const { return pin_list<&ug_combobox::pinTable>(); }

ug_combobox::ug_combobox() { flags |= UG_FLAG_NEVER_SUSPEND; }

void ug_combobox::open() {
  ug_base::open();
  setProcess<&ug_base::processSleep>();
}

void ug_combobox::onPlugStateChange(uint32_t time, UPlug* plug, int32_t) {
  // A change of the appearance, the title option or an inherited pin ends here and sends nothing.
  if (plug->index != PN_PATCH_VALUE) return;
  // The Choice pin is bound to choice_, so the new value must be stored before the pin is sent.
  choice_ = patchValue_;
  sendPinValue(time, getPlug(PN_CHOICE));
}
