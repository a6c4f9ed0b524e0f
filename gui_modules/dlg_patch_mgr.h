#pragma once
// "Patch Copy": copies the current program of a module with patch memory into a range of
// programs (counted from 1 in the dialog), never over the current one. Patch command 1 (the
// program selector's host control, the context menu) opens it over the editor of the module's
// document. It offers only the programs a user can select (those the host sees: 1 to that
// count); a range value outside them is refused with a message and the dialog stays.
//
// GUI thread only.

#include <cstdint>

#include "platform/ui/dialog.h"

class CUG_with_patches;

namespace patch_copy {
// The programs (from 0) that a copy of `current` into first..last (from 0, either order)
// writes: the range without the current program.
void copy_ranges(int32_t current, int32_t first, int32_t last,
                 void (*copy)(void* context, int32_t first, int32_t last), void* context);
}  // namespace patch_copy

class dlg_patch_mgr : public ui::Dialog {
 public:
  enum Ids { kCopy = 1036, kFirst = 1034, kLast = 1035, kFirstSpin = 1029, kLastSpin = 1030 };
  static ui::DialogTemplate Template();

  dlg_patch_mgr(ui::Window& owner, CUG_with_patches* module);

  // Opens the dialog over the owner; without one it answers Cancel at once and tells the user.
  static void Run(ui::Window* owner, CUG_with_patches* module);

 protected:
  void onInitDialog() override;
  bool onCommand(int32_t id, int32_t code) override;

 private:
  void onCopy();
  // The programs offered, 1 to this.
  int32_t programs() const;

  CUG_with_patches* module_;
};
