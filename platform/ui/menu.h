#pragma once
// Pop-up menus drawn by the window layer: a menu is a value (items, separators, sub-menus, check
// marks) that `Display::trackPopupMenu` shows at a screen point for an owner window. Showing
// never blocks: the chosen item's id reaches the owner later as a Command message.
// A menu value may be built on any thread; showing follows the display's thread rule.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/text.h"
#include "platform/ui/geometry.h"

namespace ui {

class Menu {
 public:
  enum class Kind { Command, Separator, SubMenu };
  struct Item {
    Kind kind = Kind::Command;
    CString text;
    int32_t id = 0;
    bool checked = false;
    bool disabled = false;
    std::shared_ptr<Menu> sub;  // Kind::SubMenu
  };

  void appendItem(int32_t id, CString text, bool checked = false, bool disabled = false);
  void appendSeparator();
  // Appends a sub-menu under a title and answers it (a new empty one when none is given).
  Menu& appendSubMenu(CString text, std::shared_ptr<Menu> sub = nullptr);

  const std::vector<Item>& items() const { return items_; }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void clear() { items_.clear(); }

 private:
  std::vector<Item> items_;
};

class Window;

// A point inside an item of an open menu window (client coordinates), for synthesized input.
Point menu_item_centre(const Window& menuWindow, int32_t item);

// Geometry of a shown menu, shared by drawing and hit testing (client coordinates).
namespace menu_metrics {
inline constexpr int32_t kBorder = 3;
inline constexpr int32_t kItemHeight = 20;
inline constexpr int32_t kSeparatorHeight = 7;
inline constexpr int32_t kCheckGutter = 22;
inline constexpr int32_t kArrowGutter = 18;
inline constexpr int32_t kTextPad = 8;
inline constexpr int32_t kMinWidth = 60;
}  // namespace menu_metrics

}  // namespace ui
