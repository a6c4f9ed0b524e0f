/*
 * Gathers entries in items_, builds menu_ from them on show, and later carries a chosen command
 * back to the entry's target. A use runs clear, then the add calls, then show; show also sorts
 * items_, so a position suits dispatchCommand only after it. The methods here take the panel mutex
 * themselves and the add calls nest, so that mutex must be recursive.
 */
#include "gui/context_menu.h"

#include <algorithm>

#include "gui/panel_lock.h"
#include "gui/visual_ob.h"
#include "platform/ui/window.h"

ContextMenuBuilder::ContextMenuBuilder() = default;
ContextMenuBuilder::~ContextMenuBuilder() = default;

ContextMenuBuilder* get_context_menu_builder() {
  std::lock_guard lock(panel_mutex());
  // An object of the library, destroyed when it unloads (a heap object would leak per load).
  static ContextMenuBuilder builder;
  return &builder;
}

// The owner is reset with the entries, so shownFor answers false until the next show that opens a
// menu.
void ContextMenuBuilder::clear() {
  std::lock_guard lock(panel_mutex());
  items_.clear();
  menu_.clear();
  ownerDisplay_ = nullptr;
  ownerId_ = 0;
}

void ContextMenuBuilder::addItem(CVisualOb* target, int32_t id, CStringView text, int32_t group,
                                 int32_t kind) {
  std::lock_guard lock(panel_mutex());
  auto item = std::make_unique<ContextMenuItem>();
  item->group = group;
  item->id = id;
  item->text = CString(text);
  item->target = target;
  item->kind = kind;
  items_.push_back(std::move(item));
}

void ContextMenuBuilder::addItemWithId(CVisualOb* target, int32_t id, CStringView text,
                                       int32_t group, int32_t kind) {
  std::lock_guard lock(panel_mutex());
  addItem(target, id, text, group, kind);
  items_.back()->keepsOwnId = true;
}

void ContextMenuBuilder::addSubMenu(std::shared_ptr<ui::Menu> menu, CStringView text,
                                    int32_t group) {
  std::lock_guard lock(panel_mutex());
  addItem(nullptr, 0, text, group, CMK_POPUP);
  items_.back()->popup = menu ? std::move(menu) : std::make_shared<ui::Menu>();
}

int32_t ContextMenuBuilder::show(int32_t x, int32_t y, ui::Window* owner) {
  std::lock_guard lock(panel_mutex());
  // Equal groups keep the order of their add calls, so a sub-menu's begin, entries and end stay in
  // sequence when they share one group.
  std::stable_sort(items_.begin(), items_.end(),
                   [](const auto& a, const auto& b) { return a->group < b->group; });
  menu_.clear();
  int32_t nextId = kBuilderFirstId;
  ui::Menu* current = &menu_;
  std::vector<ui::Menu*> open;
  int32_t previousGroup = -1;
  for (auto& item : items_) {
    if (item->group != previousGroup && !current->empty()) menu_.appendSeparator();
    // Every entry takes an id, even one that begins or ends a sub-menu, so menuId less
    // kBuilderFirstId is the entry's index in items_: 41303 is index 2.
    item->menuId = nextId++;
    switch (item->kind) {
      case CMK_POPUP: menu_.appendSubMenu(item->text, item->popup); break;
      case CMK_SUB_BEGIN:
        current = &current->appendSubMenu(item->text);
        open.push_back(current);
        break;
      case CMK_SUB_END:
        if (!open.empty()) open.pop_back();
        current = open.empty() ? &menu_ : open.back();
        break;
      default:
        current->appendItem(item->keepsOwnId ? item->id : item->menuId, item->text,
                            item->kind == CMK_CHECKED);
        break;
    }
    previousGroup = item->group;
  }
  // Nothing to offer: no menu opens.
  if (!owner || menu_.empty()) return 0;
  // The display and id are kept instead of the window pointer, so shownFor need not follow a
  // stored window that may have gone.
  ownerDisplay_ = &owner->display();
  ownerId_ = owner->id();
  owner->display().trackPopupMenu(menu_, {x, y}, owner);
  return 1;
}

bool ContextMenuBuilder::shownFor(ui::Window* owner) const {
  std::lock_guard lock(panel_mutex());
  return owner && ownerDisplay_ == &owner->display() && ownerId_ == owner->id();
}

// Searches by the contributor's id, not menuId; null can also mean that the entry found has no
// target.
CVisualOb* ContextMenuBuilder::getItemTarget(int32_t id) {
  std::lock_guard lock(panel_mutex());
  for (auto& item : items_)
    if (item->id == id) return item->target;
  return nullptr;
}

void ContextMenuBuilder::dispatchCommand(int32_t position, int32_t x, int32_t y) {
  std::lock_guard lock(panel_mutex());
  if (position < 0 || position >= int32_t(items_.size())) return;
  ContextMenuItem& item = *items_[position];
  if (item.target) item.target->OnContextMenuCommand(item.id, x, y);
}

// The entry stays with a null target instead of being erased, so later positions do not shift and
// dispatchCommand passes over it.
void ContextMenuBuilder::forgetTarget(CVisualOb* object) {
  std::lock_guard lock(panel_mutex());
  for (auto& item : items_)
    if (item->target == object) item->target = nullptr;
}
