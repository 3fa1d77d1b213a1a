// The menus of the main window: the menu bar's drop-down entries and the sizes the root view
// places the session popovers by.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veknative::app {

class App;
struct SessionsView;  // sessions/view_input.hpp: callers with the App include it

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
std::string menu_command_label(bool zh, std::uint8_t command);
// The entries of menu `index` (0..5), top to bottom; none for any other index.
std::vector<MenuEntry> menu_entries(bool zh, std::uint8_t index);

// The sessions the subagent popover lists: those with a parent session, in list order.
std::size_t subagent_session_count(const SessionsView& app);
// The subagent popover's card height: clamp(min(n, 8) x 36 + 85, 140, 440).
float subagents_card_height(std::size_t n);

}  // namespace views
}  // namespace veknative::app
