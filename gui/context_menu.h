#pragma once
// Context menus: a right click collects entries from the panel object under the cursor and its
// ancestors into the one process-wide builder, which shows them as one pop-up menu (groups
// sorted and separated, sub-menus, check marks) and routes the chosen command back to the
// contributor. Showing never blocks: the entries stay until the next clear, so the command
// message that arrives after the menu closed can still be dispatched by position or id.
// Used under the panel lock (gui/panel_lock.h); every function here takes it.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/text.h"
#include "platform/ui/menu.h"

class CVisualOb;
namespace ui {
class Window;
class Display;
}  // namespace ui

// Command ids of the panel's context menus.
inline constexpr int32_t kAboutCommandId = 34923;
inline constexpr int32_t kBuilderFirstId = 41301;
inline constexpr int32_t kBuilderLastId = 41800;

// Entry kinds.
enum ContextMenuKind : int32_t {
  CMK_COMMAND = 0,
  CMK_CHECKED = 1,
  CMK_POPUP = 2,      // a ready-made pop-up menu
  CMK_SUB_BEGIN = 3,  // begins a sub-menu; the text is its title
  CMK_SUB_END = 4,
};

struct ContextMenuItem {
  int32_t group = 0;
  int32_t id = 0;  // the contributor's command id
  CString text;
  CVisualOb* target = nullptr;  // not owned; null for a ready-made pop-up
  int32_t kind = CMK_COMMAND;
  bool keepsOwnId = false;
  std::shared_ptr<ui::Menu> popup;  // kind 2
  int32_t menuId = 0;               // the id the menu shows, set by show
};

class IContextMenuBuilder {
 public:
  virtual ~IContextMenuBuilder() = default;
  // Shows the collected entries at a screen point for the owner window; 1 when shown (never
  // when there is nothing to show).
  virtual int32_t show(int32_t x, int32_t y, ui::Window* owner) = 0;
  // An entry shown under a builder-assigned id that keeps the given id for its target.
  virtual void addItem(CVisualOb* target, int32_t id, CStringView text, int32_t group,
                       int32_t kind = CMK_COMMAND) = 0;
  // An entry shown under its own id.
  virtual void addItemWithId(CVisualOb* target, int32_t id, CStringView text, int32_t group,
                             int32_t kind = CMK_COMMAND) = 0;
  // A ready-made pop-up menu under a title.
  virtual void addSubMenu(std::shared_ptr<ui::Menu> menu, CStringView text, int32_t group) = 0;
};

class ContextMenuBuilder : public IContextMenuBuilder {
 public:
  ContextMenuBuilder();
  ~ContextMenuBuilder() override;

  int32_t show(int32_t x, int32_t y, ui::Window* owner) override;
  void addItem(CVisualOb* target, int32_t id, CStringView text, int32_t group,
               int32_t kind = CMK_COMMAND) override;
  void addItemWithId(CVisualOb* target, int32_t id, CStringView text, int32_t group,
                     int32_t kind = CMK_COMMAND) override;
  void addSubMenu(std::shared_ptr<ui::Menu> menu, CStringView text, int32_t group) override;

  // Deletes every entry and starts a new empty menu.
  void clear();
  // The target of the first entry whose id is the given id, or null.
  CVisualOb* getItemTarget(int32_t id);
  // The entry at that position of the sorted list gets its command (its own id, x, y).
  void dispatchCommand(int32_t position, int32_t x, int32_t y);

  // Whether the entries are the ones last shown for that window (a command from another
  // window's menu must not be dispatched against them).
  bool shownFor(ui::Window* owner) const;
  // A panel object that goes is no longer a target.
  void forgetTarget(CVisualOb* object);

  const std::vector<std::unique_ptr<ContextMenuItem>>& items() const { return items_; }
  // The menu as last built by show.
  const ui::Menu& menu() const { return menu_; }

 private:
  std::vector<std::unique_ptr<ContextMenuItem>> items_;
  ui::Menu menu_;
  ui::Display* ownerDisplay_ = nullptr;
  uint32_t ownerId_ = 0;
};

// The process-wide builder, made on first use.
ContextMenuBuilder* get_context_menu_builder();
