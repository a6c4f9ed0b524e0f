#pragma once
// "IO Mod", the container connection module: carries a container's pins on the inside until the
// container removes the pass-through paths, and supplies default values to unconnected inputs
// (sent once as the graph starts).

#include "engine/module.h"

class ug_io_mod : public ug_base {
 public:
  ug_io_mod();
  enum Pin : int32_t { PN_SPARE, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  void open() override;
};

ug_base* create_ug_io_mod();
