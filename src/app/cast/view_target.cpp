// The cast target popup: the displays that can show the offered pages, this computer's first,
// with the one chosen marked, and Cancel or Start casting.
#include "app/cast/messages.hpp"
#include "app/cast/state.hpp"
#include "app/cast/view.hpp"
#include "app/kit/layers.hpp"
#include "app/core/ui_prefs.hpp"
#include "app/kit/view_parts.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/window.hpp"
#include "ui/texts.hpp"

namespace veknative::app::cast_feature {

namespace tk = toolkit;
using tk::Align;
using tk::Length;
using ui::UiTextKey;
namespace text_key = ui::text_key;

namespace {

tk::Element status_chip(std::string label, tk::Color c) {
  tk::BoxStyle s;
  s.background = c.scale_alpha(ui::kTintFillAlpha);
  s.border = tk::Border::rounded(ui::kPillRadius);
  s.border.color = c.scale_alpha(ui::kStrongBorderAlpha);
  s.border.width = 1;
  return tk::container(tk::text(std::move(label)).size(9.5f).color(c).wrapping(tk::Wrapping::None))
      .padding(tk::Padding(2, 7))
      .style(s);
}

tk::Element target_row(const ViewFacts& app, const CastChoice& choice, const ui::Palette& p, const DisplayInfo& d,
                       const std::string& local) {
  const ui::UiLanguage language = app.ui_language;
  const bool selected = d.id == choice.selected;
  const bool mine = d.id == local;
  tk::BoxStyle dot;
  dot.background = selected ? p.accent : p.faint;
  dot.border = tk::Border::rounded(ui::kPillRadius);
  tk::BoxStyle ring;
  ring.border = tk::Border::rounded(ui::kPillRadius);
  ring.border.color = selected ? p.accent : p.border;
  ring.border.width = 1;
  tk::Element marker =
      tk::container(tk::container(tk::space(Length::fixed(8), Length::fixed(8))).style(dot)).padding(4).style(ring);
  tk::Element names = tk::column({tk::text(d.name).size(13).color(d.online ? p.text : p.faint),
                                  tk::text(d.id).size(9.5f).font(tk::Font::mono()).color(p.faint)})
                          .spacing(1)
                          .width(Length::fill());
  tk::Flex chips = tk::row().spacing(6).align_items(Align::Centre);
  if (mine) chips.push(status_chip(root::T(language, text_key::Computer), p.accent));
  if (d.busy) chips.push(status_chip(root::T(language, text_key::Casting), p.amber));
  if (!d.online) chips.push(status_chip(root::T(language, text_key::Offline), p.faint));
  UiTextKey kind_key = d.kind == DisplayKind::TvMain  ? text_key::TV
                       : d.kind == DisplayKind::Phone ? text_key::Phone
                       : d.kind == DisplayKind::Pad   ? text_key::Tablet
                                                      : text_key::PCWindow;
  tk::Element content = tk::row({marker, names, chips, tk::text(root::T(language, kind_key)).size(10).color(p.faint)})
                            .spacing(10)
                            .align_items(Align::Centre)
                            .width(Length::fill());
  ui::Palette pal = p;
  tk::Button b = tk::button(content);
  b.width(Length::fill()).padding(tk::Padding(10, 12)).style([pal, selected](const tk::Theme&, tk::ButtonStatus s) {
    tk::ButtonStyle bs;
    bs.border = tk::Border::rounded(10);
    bs.border.width = 1;
    if (selected) {
      bs.background = pal.accent.with_alpha(ui::kHoverFillAlpha);
      bs.border.color = pal.accent;
    } else {
      bs.background = s == tk::ButtonStatus::Hovered ? pal.hover : pal.sunken;
      bs.border.color = pal.divider;
    }
    bs.text_color = pal.text;
    return bs;
  });
  if (d.online) b.on_press(root::M(msg::CastChoicePickDisplay(d.id)));
  return b;
}

}  // namespace

std::optional<tk::Element> view_target_popup(const CastSlice& cast, const ViewFacts& app, const tk::Element& base) {
  if (!cast.cast_choice) return std::nullopt;
  const auto& p = ui::palette_for(app.appearance == 1);
  const ui::UiLanguage language = app.ui_language;
  const auto& c = *cast.cast_choice;
  const std::string local = local_display_id();
  std::string content_line = c.content.document
                                 ? ui::truncate_chars(c.content.document->title, 40)
                                 : ui::ui_text_fill(language, text_key::CastingCountPages,
                                                    {{"count", std::to_string(c.content.pictures.size())}});
  tk::BoxStyle rule;
  rule.background = p.divider;
  auto divider = [&] {
    return tk::container(tk::space(Length::fill(), Length::fixed(1)))
        .width(Length::fill())
        .height(Length::fixed(1))
        .style(rule);
  };
  tk::Flex list = tk::column().spacing(6).width(Length::fill());
  for (const auto& d : c.targets) list.push(target_row(app, c, p, d, local));
  ui::Palette pal = p;
  tk::Element start = tk::button(tk::text(root::T(language, text_key::StartCasting)).size(11.5f).color(p.background))
                          .padding(tk::Padding(6, 14))
                          .on_press(root::M(msg::CastChoiceStart()))
                          .style([pal](const tk::Theme&, tk::ButtonStatus s) {
                            tk::ButtonStyle b;
                            b.background = s == tk::ButtonStatus::Hovered ? pal.accent_light : pal.accent;
                            b.text_color = pal.background;
                            b.border = tk::Border::rounded(ui::kControlRadius);
                            b.border.color = pal.accent;
                            b.border.width = 1;
                            return b;
                          });
  tk::Element buttons =
      tk::row({tk::horizontal_space(),
               ui::bordered_button(p, root::T(language, text_key::Cancel), root::M(msg::CastChoiceCancel())), start})
          .spacing(8)
          .align_items(Align::Centre)
          .width(Length::fill());
  tk::Element column = tk::column({tk::text(root::T(language, text_key::WhereShouldGo))
                                       .size(16)
                                       .font(tk::Font::named("Inter", 600))
                                       .color(p.text),
                                   root::wrapped_text(root::T(language, text_key::PickComputersDisplayOr), 11, p.faint),
                                   tk::text(content_line).size(11).color(p.muted), divider(), list, divider(), buttons})
                           .spacing(10)
                           .width(Length::fill());
  tk::Element box =
      tk::container(column).width(Length::fixed(520)).padding(18).style(root::dialog_card_style(p, false));
  return root::modal_layer(base, ui::kScrimAlpha, msg::CastChoiceCancel(), box, ui::kModalMargin, true);
}

}  // namespace veknative::app::cast_feature
