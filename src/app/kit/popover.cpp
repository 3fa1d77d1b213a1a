// Card looks, the popover option row and frame, and the labels of permission modes.
#include "app/kit/popover.hpp"

#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/palette.hpp"
#include "ui/styles.hpp"
#include "ui/text_keys/pickers.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_lookup.hpp"
#include "ui/text_keys/kit.hpp"

namespace veknative::app::views {

namespace tk = toolkit;
using tk::Length;
namespace K = ui::text_key;

tk::ButtonStyle still_button(tk::Background background, tk::Color text, float radius) {
  tk::ButtonStyle s;
  s.background = std::move(background);
  s.text_color = text;
  s.border = tk::Border::rounded(radius);
  return s;
}

tk::BoxStyle menu_card_style(const ui::Palette& p) { return ui::panel_box(p.hover, p.border, 10, ui::kMenuShadow); }

tk::BoxStyle popover_card_style(const ui::Palette& p, float radius, const ui::DropShadow& shadow) {
  return ui::panel_box(p.surface, p.border, radius, shadow);
}

tk::Element dot(tk::Color c, float size, float radius) {
  tk::BoxStyle s;
  s.background = c;
  s.border = tk::Border::rounded(radius);
  return tk::container(tk::space(Length::fixed(size), Length::fixed(size)))
      .width(Length::fixed(size))
      .height(Length::fixed(size))
      .style(s);
}

tk::Element popover_option_row(const ui::Palette& p, std::optional<ui::IconKind> icon, std::string title,
                               std::optional<std::string> description, bool selected, Message message) {
  tk::Flex content = tk::row().spacing(8).align_items(tk::Align::Centre).width(Length::fill());
  if (icon) content.push(ui::icon(*icon, 14, selected ? p.accent : p.faint));
  tk::Flex lines = tk::column().spacing(2).width(Length::fill());
  lines.push(tk::text(std::move(title)).size(13).line_height(1.5f).color(p.text));
  if (description) {
    lines.push(tk::text(std::move(*description))
                   .size(12)
                   .line_height(1.33f)
                   .color(p.faint)
                   .wrapping(tk::Wrapping::WordOrGlyph)
                   .width(Length::fill()));
  }
  content.push(lines);
  if (selected) content.push(ui::icon(ui::IconKind::Check, 13, p.accent));
  const ui::Palette pal = p;
  return tk::button(content)
      .width(Length::fill())
      .padding(tk::Padding(8, 10))
      .on_press(tk::Msg(std::move(message)))
      .style([pal, selected](const tk::Theme&, tk::ButtonStatus s) {
        tk::Background bg;
        if (selected)
          bg = pal.accent.with_alpha(ui::kSoftFillAlpha);
        else if (s == tk::ButtonStatus::Hovered)
          bg = pal.hover;
        return still_button(bg, pal.text, 8);
      });
}

tk::Element popover_frame(const ui::Palette& p, std::string_view title, tk::Element list) {
  tk::Element heading = tk::container(tk::text(std::string(title)).size(10).line_height(1.3f).color(p.faint))
                            .padding(tk::Padding(4, 8, 2, 8));
  return tk::container(tk::column({heading, std::move(list)}).spacing(4).width(Length::fill()))
      .width(Length::fixed(340))
      .padding(6)
      .style(popover_card_style(p, 10));
}

std::string permission_label(ui::UiLanguage language, std::string_view id) {
  if (id == "auto") return std::string(ui::ui_text(language, K::AutoReview));
  if (id == "ask") return std::string(ui::ui_text(language, K::AskFirst));
  if (id == "auto-edit") return std::string(ui::ui_text(language, K::AutoEdit));
  if (id == "custom") return std::string(ui::ui_text(language, K::Custom));
  if (id == "read-only") return std::string(ui::ui_text(language, ui::text_key::ReadOnlyKit));
  if (id == "workspace-write") return std::string(ui::ui_text(language, K::WorkspaceWriteKit));
  if (id == "full-access" || id == "unrestricted" || id == "danger-full-access")
    return std::string(ui::ui_text(language, K::FullAccess));
  return std::string(id);
}

}  // namespace veknative::app::views
