// The sidebar's small icon and text buttons.
#include "app/kit/sidebar_buttons.hpp"

#include "app/kit/popover.hpp"
#include "ui/icons.hpp"
#include "ui/palette.hpp"

namespace veknative::app::views {

namespace tk = toolkit;
using tk::Length;

tk::Element sidebar_icon_button(const ui::Palette& p, ui::IconKind kind, tk::Color color, Message message) {
  const ui::Palette pal = p;
  return tk::button(tk::container(ui::icon(kind, 11, color)).width(Length::fill()).height(Length::fill()).center())
      .width(Length::fixed(20))
      .height(Length::fixed(20))
      .padding(0)
      .on_press(tk::Msg(std::move(message)))
      .style([pal](const tk::Theme&, tk::ButtonStatus s) {
        return still_button(s == tk::ButtonStatus::Hovered ? tk::Background(pal.sunken) : tk::Background{}, pal.muted,
                            5);
      });
}

tk::ButtonStyle sidebar_text_button(const ui::Palette& p, tk::ButtonStatus s) {
  return still_button(s == tk::ButtonStatus::Hovered ? tk::Background(p.hover) : tk::Background{}, p.muted, 6);
}

}  // namespace veknative::app::views
