// Declarations of a panel type's GUI pins and of a module type's pins, each of which the build
// must refuse with one mistake planted. compile_refusals_test.sh compiles this file as it stands
// (it must compile) and once per "#if TW_PLANT == n" or "#elif TW_PLANT == n" line below,
// with -DTW_PLANT=n (it must fail, and the compiler's report must hold the message of the
// "// planted: <message>" line after it).
#include "core/gui_pin_table.h"
#include "engine/module.h"

namespace {

class PlantedPanel : public HasGuiPins {
 public:
  enum Pins : int32_t { kChoice, kItemList, kChosen, kPinCount };
  static constexpr GuiPinTable<kPinCount> guiPinTable();

 private:
  void Repaint() {}
  GuiPinIn<int> choice_;
  GuiPinIn<CString> itemList_;
  GuiPinOut<int> chosen_;
};

constexpr GuiPinTable<PlantedPanel::kPinCount> PlantedPanel::guiPinTable() {
  using C = PlantedPanel;
#if TW_PLANT == 1
  // planted: one member bound to two GUI pins
  return gui_pins<kPinCount>({
      gui_pin<&C::choice_>(kChoice, u"Choice").onUpdate<&C::Repaint>(),
      gui_pin<&C::choice_>(kItemList, u"Item List").onUpdate<&C::Repaint>(),
      gui_pin<&C::chosen_>(kChosen, u"Chosen"),
  });
#elif TW_PLANT == 2
  // planted: two GUI pins of one name and direction
  return gui_pins<kPinCount>({
      gui_pin<&C::choice_>(kChoice, u"Choice").onUpdate<&C::Repaint>(),
      gui_pin<&C::itemList_>(kItemList, u"Choice").onUpdate<&C::Repaint>(),
      gui_pin<&C::chosen_>(kChosen, u"Chosen"),
  });
#elif TW_PLANT == 3
  // planted: GUI pin table entries must follow the pin enum
  return gui_pins<kPinCount>({
      gui_pin<&C::choice_>(kChoice, u"Choice").onUpdate<&C::Repaint>(),
      gui_pin<&C::chosen_>(kChosen, u"Chosen"),
      gui_pin<&C::itemList_>(kItemList, u"Item List").onUpdate<&C::Repaint>(),
  });
#elif TW_PLANT == 5
  // planted: a GUI pin table entry is missing
  return gui_pins<kPinCount>({
      gui_pin<&C::choice_>(kChoice, u"Choice").onUpdate<&C::Repaint>(),
      gui_pin<&C::chosen_>(kChosen, u"Chosen"),
  });
#elif TW_PLANT == 6
  // planted: a GUI pin table entry is missing
  return gui_pins<kPinCount>({
      gui_pin<&C::choice_>(kChoice, u"Choice").onUpdate<&C::Repaint>(),
      gui_pin<&C::itemList_>(kItemList, u"Item List").onUpdate<&C::Repaint>(),
  });
#elif TW_PLANT == 4
  // planted: a GUI pin needs a name
  return gui_pins<kPinCount>({
      gui_pin<&C::choice_>(kChoice, u"Choice").onUpdate<&C::Repaint>(),
      gui_pin<&C::itemList_>(kItemList, u"").onUpdate<&C::Repaint>(),
      gui_pin<&C::chosen_>(kChosen, u"Chosen"),
  });
#else
  return gui_pins<kPinCount>({
      gui_pin<&C::choice_>(kChoice, u"Choice").onUpdate<&C::Repaint>(),
      gui_pin<&C::itemList_>(kItemList, u"Item List").onUpdate<&C::Repaint>(),
      gui_pin<&C::chosen_>(kChosen, u"Choice"),  // an output may share an input's name
  });
#endif
}

class ug_planted : public ug_base {
 public:
  enum Pin : int32_t { PN_IN, PN_OUT, PN_GAIN, PN_MIDI_IN, PN_MIDI_OUT, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override { return pin_list<&ug_planted::pinTable>(); }

 private:
  float* in_ = nullptr;
  float* out_ = nullptr;
  float gain_ = 1.0f;
  midi_input midiIn_ = 0;
  midi_output midiOut_ = nullptr;
};

constexpr PinTable<ug_planted::PN_COUNT> ug_planted::pinTable() {
  using C = ug_planted;
#if TW_PLANT == 11
  // planted: two input pins of one name
  return pin_table<PN_COUNT>({
      pin<&C::in_>(PN_IN, u"Signal", DR_IN, u"0", u"", PF_LINEAR_INPUT),
      pin<&C::out_>(PN_OUT, u"Signal Out", DR_OUT),
      pin<&C::gain_>(PN_GAIN, u"Signal", DR_IN, u"1"),
      pin<&C::midiIn_>(PN_MIDI_IN, u"MIDI In", DR_IN),
      pin<&C::midiOut_>(PN_MIDI_OUT, u"MIDI Out", DR_OUT),
  });
#elif TW_PLANT == 12
  // planted: one member bound to two pins
  return pin_table<PN_COUNT>({
      pin<&C::in_>(PN_IN, u"Signal", DR_IN, u"0", u"", PF_LINEAR_INPUT),
      pin<&C::in_>(PN_OUT, u"Signal Out", DR_OUT),
      pin<&C::gain_>(PN_GAIN, u"Gain", DR_IN, u"1"),
      pin<&C::midiIn_>(PN_MIDI_IN, u"MIDI In", DR_IN),
      pin<&C::midiOut_>(PN_MIDI_OUT, u"MIDI Out", DR_OUT),
  });
#elif TW_PLANT == 13
  // planted: a midi_output member is an output pin
  return pin_table<PN_COUNT>({
      pin<&C::in_>(PN_IN, u"Signal", DR_IN, u"0", u"", PF_LINEAR_INPUT),
      pin<&C::out_>(PN_OUT, u"Signal Out", DR_OUT),
      pin<&C::gain_>(PN_GAIN, u"Gain", DR_IN, u"1"),
      pin<&C::midiIn_>(PN_MIDI_IN, u"MIDI In", DR_IN),
      pin<&C::midiOut_>(PN_MIDI_OUT, u"MIDI Out", DR_IN),
  });
#elif TW_PLANT == 14
  // planted: a midi_input member is an input pin
  return pin_table<PN_COUNT>({
      pin<&C::in_>(PN_IN, u"Signal", DR_IN, u"0", u"", PF_LINEAR_INPUT),
      pin<&C::out_>(PN_OUT, u"Signal Out", DR_OUT),
      pin<&C::gain_>(PN_GAIN, u"Gain", DR_IN, u"1"),
      pin<&C::midiIn_>(PN_MIDI_IN, u"MIDI In", DR_OUT),
      pin<&C::midiOut_>(PN_MIDI_OUT, u"MIDI Out", DR_OUT),
  });
#elif TW_PLANT == 15
  // planted: pin table entries must follow the pin enum
  return pin_table<PN_COUNT>({
      pin<&C::in_>(PN_IN, u"Signal", DR_IN, u"0", u"", PF_LINEAR_INPUT),
      pin<&C::gain_>(PN_GAIN, u"Gain", DR_IN, u"1"),
      pin<&C::out_>(PN_OUT, u"Signal Out", DR_OUT),
      pin<&C::midiIn_>(PN_MIDI_IN, u"MIDI In", DR_IN),
      pin<&C::midiOut_>(PN_MIDI_OUT, u"MIDI Out", DR_OUT),
  });
#elif TW_PLANT == 17
  // planted: a pin table entry is missing
  return pin_table<PN_COUNT>({
      pin<&C::in_>(PN_IN, u"Signal", DR_IN, u"0", u"", PF_LINEAR_INPUT),
      pin<&C::out_>(PN_OUT, u"Signal Out", DR_OUT),
      pin<&C::midiIn_>(PN_MIDI_IN, u"MIDI In", DR_IN),
      pin<&C::midiOut_>(PN_MIDI_OUT, u"MIDI Out", DR_OUT),
  });
#elif TW_PLANT == 16
  // planted: a pin that makes a plug follows one that makes none
  return pin_table<PN_COUNT>({
      pin<&C::in_>(PN_IN, u"Signal", DR_IN, u"0", u"", PF_LINEAR_INPUT),
      pin<&C::out_>(PN_OUT, u"Signal Out", DR_OUT),
      pin<&C::gain_>(PN_GAIN, u"Gain", DR_IN, u"1", u"", PF_GUI),
      pin<&C::midiIn_>(PN_MIDI_IN, u"MIDI In", DR_IN),
      pin<&C::midiOut_>(PN_MIDI_OUT, u"MIDI Out", DR_OUT),
  });
#else
  return pin_table<PN_COUNT>({
      pin<&C::in_>(PN_IN, u"Signal", DR_IN, u"0", u"", PF_LINEAR_INPUT),
      pin<&C::out_>(PN_OUT, u"Signal", DR_OUT),  // an output may share an input's name
      pin<&C::gain_>(PN_GAIN, u"Gain", DR_IN, u"1"),
      pin<&C::midiIn_>(PN_MIDI_IN, u"MIDI In", DR_IN),
      pin<&C::midiOut_>(PN_MIDI_OUT, u"MIDI Out", DR_OUT),
  });
#endif
}

}  // namespace

// Evaluated here, as the registrations evaluate a type's tables.
const auto& planted_gui_pins = gui_pin_descriptors<&PlantedPanel::guiPinTable>;
PinList planted_pins() { return pin_list<&ug_planted::pinTable>(); }
