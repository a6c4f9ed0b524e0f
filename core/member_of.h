#pragma once

// The class and the type of a pointer to member, for tables that name members at compile time
// (core/feature_table.h, core/gui_pin_table.h).
template <typename T>
struct member_of;
template <typename C, typename M>
struct member_of<M C::*> {
  using owner = C;
  using type = M;
};
