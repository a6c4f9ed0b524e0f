#pragma once
// "Text Entry": the audio side of a panel text box. The module's patch parameter arrives on the
// input "patchValue"; each value is copied to "Text Out" and sent. Sleeps between values and is
// suspended with its voice like any module. Audio thread.

#include <cstdint>

#include "engine/module.h"
#include "engine/modules/ug_control.h"

class ug_text_entry : public ug_control {
 public:
  enum Pin : int32_t {
    PN_TEXT_OUT = ug_control::PN_COUNT,
    PN_SHOW_TITLE,
    PN_PATCH_VALUE,
    PN_PATCH_VALUE_GUI,  // the panel's side of the parameter: no plug
    PN_HINT,             // panel only
    PN_COUNT
  };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

 private:
  CString patchValue_;
  CString textOut_;
  bool showTitle_ = true;
};

ug_base* create_ug_text_entry();
