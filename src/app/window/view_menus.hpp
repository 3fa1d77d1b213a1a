// The menus of the main window: the menu bar's drop-down entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/language.hpp"

namespace veknative::app {

namespace views {

// One entry of a menu-bar menu: an item with its command code, a separator or a hint line.
struct MenuEntry {
  enum class Kind : std::uint8_t { Item, Separator, Hint };
  Kind kind = Kind::Item;
  std::string label;  // the item's label or the hint's text
  std::uint8_t command = 0;
  friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};
// The label of a menu command (0..16), in the interface language.
std::string menu_command_label(ui::UiLanguage language, std::uint8_t command);
// The entries of menu `index` (0..5), top to bottom; none for any other index.
std::vector<MenuEntry> menu_entries(ui::UiLanguage language, std::uint8_t index);

}  // namespace views
}  // namespace veknative::app
