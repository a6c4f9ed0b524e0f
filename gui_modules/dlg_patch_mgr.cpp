/*
 * Copies a module's current program over a range of others. Run opens the dialog, onInitDialog
 * proposes the program after the current one, and onCopy checks both boxes before copy_ranges
 * splits the range around the current program and hands the pieces to CopyPatch. The boxes count
 * programs from 1, the module from 0.
 */
#include "gui_modules/dlg_patch_mgr.h"

#include <algorithm>

#include "core/cug.h"
#include "core/doc_interfaces.h"
#include "platform/ui/up_down.h"
#include "platform/user_message.h"

namespace patch_copy {

// Calls copy at most twice, with inclusive bounds. With current 4, the range 2..6 gives 2..3 and
// 5..6, while 4..6 gives 5..6. A range of just the current program, 4..4, becomes 5..3 and copies
// nothing.
void copy_ranges(int32_t current, int32_t first, int32_t last,
                 void (*copy)(void* context, int32_t first, int32_t last), void* context) {
  if (last < first) std::swap(first, last);
  if (current == first) ++first;
  if (current == last) --last;
  if (first < current && current < last) {
    copy(context, first, current - 1);
    first = current + 1;
  }
  if (first <= last) copy(context, first, last);
}

}  // namespace patch_copy

ui::DialogTemplate dlg_patch_mgr::Template() {
  using K = ui::DialogItem::Kind;
  constexpr uint32_t spin =
      ui::DialogItem::kAutoBuddy | ui::DialogItem::kSetBuddyInt | ui::DialogItem::kArrowKeys;
  ui::DialogTemplate t;
  t.caption = u"Patch Copy";
  t.fontFace = u"MS Sans Serif";
  t.pointSize = 8;
  t.width = 186;
  t.height = 86;
  t.items = {
      {K::DefPushButton, kCopy, u"Copy ->", 78, 42, 42, 16},
      {K::Edit, kFirst, u"", 130, 38, 38, 12},
      {K::UpDown, kFirstSpin, u"", 169, 36, 11, 16, spin},
      {K::Edit, kLast, u"", 130, 54, 38, 12},
      {K::UpDown, kLastSpin, u"", 169, 52, 11, 16, spin},
      {K::Static, -1, u"To Range", 131, 28, 40, 8},
      {K::Static, -1, u"Copy Current Patch", 7, 44, 66, 10},
      {K::PushButton, ui::IDCANCEL, u"Cancel", 129, 7, 50, 14},
  };
  return t;
}

dlg_patch_mgr::dlg_patch_mgr(ui::Window& owner, CUG_with_patches* module)
    : ui::Dialog(owner, Template()), module_(module) {}

void dlg_patch_mgr::Run(ui::Window* owner, CUG_with_patches* module) {
  if (!owner || !module) {
    user_message::show(user_message::Type::info,
                       u"Patch Copy: the dialog opens over the plug-in's editor; open the editor "
                       u"and choose the command again.");
    return;
  }
  (new dlg_patch_mgr(*owner, module))->start(nullptr);
}

int32_t dlg_patch_mgr::programs() const {
  return std::clamp(module_->GetSelectableProgramCount(), 1, 128);
}

void dlg_patch_mgr::onInitDialog() {
  // The current program counts from 0, so + 2 is the next one counted from 1: program 0 proposes
  // 2. On the last program the limit proposes that program itself, and copying just that one does
  // nothing.
  const int32_t next = std::min(module_->GetCurrentProgram() + 2, programs());
  for (int32_t spin : {kFirstSpin, kLastSpin}) {
    upDown(spin)->setRange(1, programs());
    upDown(spin)->setPos(next);
  }
  setItemInt(kFirst, next);
  setItemInt(kLast, next);
}

bool dlg_patch_mgr::onCommand(int32_t id, int32_t code) {
  if (id == kCopy && code == ui::BN_CLICKED) {
    onCopy();
    return true;
  }
  return false;
}

void dlg_patch_mgr::onCopy() {
  int32_t values[2] = {0, 0};
  const int32_t ids[2] = {kFirst, kLast};
  // Both boxes are checked before anything is copied, so a bad second value can't leave half a
  // copy behind. The offending box gets the focus.
  for (int32_t i = 0; i < 2; ++i) {
    if (!itemInt(ids[i], values[i]) || values[i] < 1 || values[i] > programs()) {
      user_message::show(
          user_message::Type::warning,
          text::wformat("Please enter an integer between 1 and %d.", static_cast<int>(programs())));
      if (Window* w = item(ids[i])) w->setFocus();
      return;
    }
  }
  // Boxes 3 and 5 become 2..4 here. The lambda captures nothing, as it must to convert to a plain
  // function pointer, so the module travels as the context.
  patch_copy::copy_ranges(
      module_->GetCurrentProgram(), values[0] - 1, values[1] - 1,
      [](void* m, int32_t first, int32_t last) {
        static_cast<CUG_with_patches*>(m)->CopyPatch(first, last);
      },
      module_);
  end(0);
}

namespace {

void open_patch_copy(CUG_with_patches* module) {
  IDocument* doc = module ? module->GetDocument() : nullptr;
  dlg_patch_mgr::Run(doc ? doc->GetDialogOwner() : nullptr, module);
}

struct Install {
  Install() { CUG_with_patches::setPatchCopyDialog(&open_patch_copy); }
} g_install;

}  // namespace
