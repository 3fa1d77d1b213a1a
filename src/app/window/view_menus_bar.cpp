// The drop-down panels of the main window's menu bar.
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
  auto t = [language](ui::UiTextKey k) { return std::string(ui::ui_text(language, k)); };
  switch (command) {
    case 0: return t(ui::text_key::NewSession701);
    case 1: return t(K::NewWorkspace);
    case 2: return t(K::SettingsEllipsis);
    case 3: return t(K::CastCentre);
    case 4: return t(ui::text_key::ToggleSidebar);
    case 5: return t(K::Chat);
    case 6: return t(K::Trajectory);
    case 7: return t(ui::text_key::ToggleTerminal);
    case 8: return t(K::ToggleTheme);
    case 9: return t(K::Minimize);
    case 10: return t(K::Zoom);
    case 11: return t(K::CloseWindow);
    case 12: return t(K::QuitVEKNative);
    case 13: return t(K::KeyboardShortcuts);
    case 14: return t(K::AboutVEKNative);
    case 15: return t(ui::text_key::DragSelectArea);
    case 16: return t(ui::text_key::CaptureAllDisplays);
    default: return {};
  }
}

std::vector<MenuEntry> menu_entries(ui::UiLanguage language, std::uint8_t index) {
  using Kind = MenuEntry::Kind;
  auto item = [language](std::uint8_t c) { return MenuEntry{Kind::Item, menu_command_label(language, c), c}; };
  const MenuEntry sep{Kind::Separator, {}, 0};
  switch (index) {
    case 0: return {item(2), sep, item(12)};
    case 1: return {item(0), item(1), sep, item(11)};
    case 2: return {item(4), item(7), item(3), item(5), item(6), sep, item(8)};
    case 3: return {item(9), item(10), sep, item(11)};
    case 4: return {item(13), sep, item(14)};
    case 5:
      return {item(15),
              MenuEntry{Kind::Hint,
                        std::string(ui::ui_text(language, ui::text_key::DragEmptySpaceIn)), 0},
              sep, item(16)};
    default: return {};
  }
}

}  // namespace views

tk::Element view_menu_bar(const WindowView& app) {
  const std::uint8_t open_menu = open_title_menu(app.overlay);
  if (open_menu > 5) return tk::space(Length::fixed(0), Length::fixed(0));
  const auto& p = ui::palette_for(app.appearance == 1);
  tk::Flex col = tk::column().spacing(1).width(Length::fill());
  for (auto& e : views::menu_entries(app.ui_language, open_menu)) {
    switch (e.kind) {
      case views::MenuEntry::Kind::Separator:
        col.push(ui::divider_h(p));
        break;
      case views::MenuEntry::Kind::Hint:
        col.push(tk::container(tk::text(e.label).size(10).line_height(1.3f).color(p.faint)).padding(tk::Padding(0, 12, 6, 12)));
        break;
      case views::MenuEntry::Kind::Item: {
        const ui::Palette pal = p;
        col.push(tk::button(tk::row({tk::text(e.label).size(12).line_height(1.3f).color(p.text), tk::horizontal_space()})
                                .align_items(tk::Align::Centre)
                                .width(Length::fill()))
                     .width(Length::fill())
                     .padding(tk::Padding(6, 12))
                     .on_press(tk::Msg(msg::MenuAction(e.command)))
                     .style([pal](const tk::Theme&, tk::ButtonStatus s) {
                       return views::still_button(s == tk::ButtonStatus::Hovered ? tk::Background(pal.hover) : tk::Background{},
                                                  pal.text, 6);
                     }));
        break;
      }
    }
  }
  return tk::container(col).width(Length::fixed(220)).padding(5).style(views::menu_card_style(p));
}

}  // namespace veknative::app
