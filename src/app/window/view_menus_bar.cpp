// The drop-down panels of the main window's menu bar.
#include "app/core/entries.hpp"
#include "app/window/state.hpp"
#include "app/window/view_input.hpp"
#include "app/window/view_menus.hpp"
#include "app/pickers/views.hpp"
#include "app/window/messages.hpp"
#include "app/window/views.hpp"
#include "ui/helpers.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/window.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app {

namespace tk = toolkit;
using tk::Length;
namespace K = ui::text_key;

namespace views {

std::string menu_command_label(ui::UiLanguage language, std::uint8_t command) {
  for (const MenuCommand& entry : menu_commands())
    if (entry.command == command && command != kMenuHint) return std::string(ui::ui_text(language, entry.label));
  return {};
}

std::vector<MenuEntry> menu_entries(ui::UiLanguage language, std::uint8_t index) {
  using Kind = MenuEntry::Kind;
  std::vector<MenuEntry> entries;
  const MenuCommand* before = nullptr;
  // The features' entries of this menu, by place; a separator between places of other tens.
  for (const MenuCommand& entry : menu_commands()) {
    if (entry.menu != index) continue;
    if (before && before->place / 10 != entry.place / 10) entries.push_back(MenuEntry{Kind::Separator, {}, 0});
    const bool hint = entry.command == kMenuHint;
    entries.push_back(MenuEntry{hint ? Kind::Hint : Kind::Item, std::string(ui::ui_text(language, entry.label)),
                                hint ? std::uint8_t{0} : entry.command});
    before = &entry;
  }
  return entries;
}

}  // namespace views

tk::Element view_menu_bar(const WindowView& app) {
  const std::uint8_t open_menu = open_title_menu(app.overlay);
  if (open_menu > 5) return tk::space(Length::fixed(0), Length::fixed(0));
  const auto& p = ui::palette_for(app.appearance == 1);
  tk::Flex col = tk::column().spacing(1).width(Length::fill());
  for (auto& e : views::menu_entries(app.ui_language, open_menu)) {
    switch (e.kind) {
      case views::MenuEntry::Kind::Separator: col.push(ui::divider_h(p)); break;
      case views::MenuEntry::Kind::Hint:
        col.push(tk::container(tk::text(e.label).size(10).line_height(1.3f).color(p.faint))
                     .padding(tk::Padding(0, 12, 6, 12)));
        break;
      case views::MenuEntry::Kind::Item: {
        const ui::Palette pal = p;
        col.push(
            tk::button(tk::row({tk::text(e.label).size(12).line_height(1.3f).color(p.text), tk::horizontal_space()})
                           .align_items(tk::Align::Centre)
                           .width(Length::fill()))
                .width(Length::fill())
                .padding(tk::Padding(6, 12))
                .on_press(tk::Msg(msg::MenuAction(e.command)))
                .style([pal](const tk::Theme&, tk::ButtonStatus s) {
                  return views::still_button(
                      s == tk::ButtonStatus::Hovered ? tk::Background(pal.hover) : tk::Background{}, pal.text, 6);
                }));
        break;
      }
    }
  }
  return tk::container(col).width(Length::fixed(220)).padding(5).style(views::menu_card_style(p));
}

}  // namespace veknative::app
