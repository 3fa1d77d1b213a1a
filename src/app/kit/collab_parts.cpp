#include "app/kit/collab_parts.hpp"

#include <utility>

#include "app/kit/view_parts.hpp"
#include "ui/icons.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/styles.hpp"

namespace veknative::app::root {

namespace tk = toolkit;
using tk::Align;
using tk::Length;

tk::Text collab_text(std::string text, float size, tk::Color color) {
  return std::move(tk::text(std::move(text)).size(size).line_height(1.3f).color(color).wrapping(tk::Wrapping::None));
}

tk::Element collab_centred_button(tk::Text label, float height, Message message, tk::ButtonStyleFn style) {
  return tk::button(tk::container(std::move(label))
                        .width(Length::fill())
                        .height(Length::fill())
                        .align_x(Align::Centre)
                        .align_y(Align::Centre))
      .padding(0)
      .width(Length::fill())
      .height(Length::fixed(height))
      .on_press(M(std::move(message)))
      .style(std::move(style));
}

tk::Element collab_view_row(const ui::Palette& p, std::string label, bool selected, Message message) {
  const ui::Palette pal = p;
  return collab_centred_button(
      collab_text(std::move(label), 12, selected ? p.accent : p.muted), 32, std::move(message),
      [pal, selected](const tk::Theme&, tk::ButtonStatus s) {
        tk::ButtonStyle st;
        if (selected) {
          st.background = tk::Background(pal.accent.with_alpha(ui::kTintFillAlpha));
          st.text_color = pal.accent;
          st.border = tk::Border::rounded(ui::kControlRadius).with(pal.accent.with_alpha(ui::kStrongBorderAlpha), 1);
        } else {
          st.background = tk::Background(s == tk::ButtonStatus::Hovered ? pal.hover : pal.sunken);
          st.text_color = pal.muted;
          st.border = tk::Border::rounded(ui::kControlRadius).with(pal.divider, 1);
        }
        return st;
      });
}

tk::Element collab_view_chip(const ui::Palette& p, ui::IconKind icon, std::string label, Message message) {
  const ui::Palette pal = p;
  return tk::button(tk::row({ui::icon(icon, 11, p.faint), collab_text(std::move(label), 11, p.muted)})
                        .spacing(5)
                        .height(Length::fill())
                        .align_items(Align::Centre))
      .padding(tk::Padding(0, 8))
      .height(Length::fixed(26))
      .on_press(M(std::move(message)))
      .style([pal](const tk::Theme&, tk::ButtonStatus s) {
        tk::ButtonStyle st;
        st.background = tk::Background(s == tk::ButtonStatus::Hovered ? pal.hover : pal.sunken);
        st.text_color = pal.muted;
        st.border = tk::Border::rounded(7).with(pal.divider, 1);
        return st;
      });
}

tk::Element collab_tag_pill(const ui::Palette& p, std::string label, tk::Color color) {
  return tk::container(collab_text(std::move(label), 9.5f, color))
      .padding(tk::Padding(2, 7))
      .style(ui::panel_box(p.sunken, p.divider, ui::kPillRadius));
}

}  // namespace veknative::app::root
