#pragma once
// "List Entry": the audio side of a panel list. The module's patch parameter arrives on the
// input "patchValue"; every value that arrives is sent on "Choice", also when it equals the last
// one. Sleeps between values; never suspended with a voice. Audio thread.

#include <cstdint>

#include "engine/module.h"
#include "engine/modules/ug_control.h"

class ug_combobox : public ug_control {
 public:
  enum Pin : int32_t {
    PN_CHOICE = ug_control::PN_COUNT,
    PN_APPEARANCE,
    PN_SHOW_TITLE,
    PN_PATCH_VALUE,
    PN_PATCH_VALUE_GUI,  // the panel's side of the parameter: no plug
    PN_HINT,             // panel only
    PN_COUNT
  };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  ug_combobox();
  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

 private:
  int16_t patchValue_ = 0;
  int16_t choice_ = 0;
  int16_t appearance_ = 0;  // the panel's; the audio side keeps it only
  bool showTitle_ = true;
};

ug_base* create_ug_combobox();
