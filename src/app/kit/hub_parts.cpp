// The collaboration hub's parts: its texts, icons and buttons, the card that stands in for missing content and the
// metric tiles. The hub page itself reads the tickets record and is the tickets feature's (tickets/view_hub.cpp, with
// its tab strip and Rooms tab); the guest room page is the apps surface's.
#include "app/kit/hub_parts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "app/kit/view_parts.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/styles.hpp"
#include "ui/text_keys/apps.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/guest_room.hpp"
#include "ui/text_keys/terminal.hpp"
#include "ui/text_keys/tickets.hpp"
#include "ui/text_keys/unplaced.hpp"
#include "ui/texts.hpp"

namespace veknative::app {

namespace tk = toolkit;
namespace K = ui::text_key;
using tk::Align;
using tk::Element;
using tk::Length;

namespace hub {

tk::Text text_of(std::string s, float size, tk::Color c) {
  return std::move(tk::text(std::move(s)).size(size).line_height(1.3f).color(c).wrapping(tk::Wrapping::None));
}

Element apps_page_scroll(Element page, float top, float bottom) {
  Element box = tk::container(std::move(page)).width(Length::fixed(920)).padding(tk::Padding(top, 0, bottom, 0));
  return tk::scrollable(tk::container(box).width(Length::fill()).align_x(Align::Centre))
      .bar_width(10)
      .scroller_width(10)
      .width(Length::fill())
      .height(Length::fill());
}

Element apps_page_frame(const ui::Palette& p, ui::UiLanguage language, ui::IconKind icon, ui::UiTextKey title,
                        ui::UiTextKey description, Element body, Message close) {
  const auto line = [](ui::UiLanguage l, ui::UiTextKey key, float size, tk::Color c) {
    return tk::text(std::string(ui::ui_text(l, key))).size(size).line_height(1.3f).color(c);
  };
  Element header =
      tk::row({ui::icon_button(p, ui::icon(ui::IconKind::ChevronLeft, 14, p.muted), tk::Msg(std::move(close))),
               ui::icon(icon, 18, p.accent),
               tk::column({line(language, title, 18, p.text), line(language, description, 11, p.muted)}).spacing(3),
               tk::horizontal_space()})
          .spacing(10)
          .align_items(Align::Centre)
          .width(Length::fill());
  return apps_page_scroll(tk::column({header, std::move(body)}).spacing(14).width(Length::fill()), 22, 24);
}

Element ghost_text_button(const ui::Palette& p, std::string text, float size, tk::Color colour, float padding,
                          std::optional<Message> m, float radius) {
  const tk::Color hover = p.hover;
  auto b = tk::button(text_of(std::move(text), size, colour))
               .padding(padding)
               .style([hover, colour, radius](const tk::Theme&, tk::ButtonStatus st) {
                 return ui::ghost_button(ui::GhostLook{colour, hover, std::nullopt, radius}, st);
               });
  if (m) b.on_press(root::M(std::move(*m)));
  return b;
}

namespace {

constexpr float kLine = 1.3f;
constexpr tk::Color kPrimaryInk = tk::Color::rgb8(0x1B, 0x14, 0x07);

}  // namespace

tk::Text hub_text(std::string s, float size, tk::Color c) {
  return std::move(tk::text(std::move(s)).size(size).line_height(kLine).color(c));
}

// The hub's primary button; without a message it is drawn disabled.
Element primary_button(const ui::Palette& p, std::string label, std::optional<Message> m) {
  const ui::Palette pal = p;
  const bool enabled = m.has_value();
  auto b = tk::button(hub_text(std::move(label), 11.5f, kPrimaryInk).wrapping(tk::Wrapping::None))
               .padding(tk::Padding(6, 13))
               .style([pal, enabled](const tk::Theme&, tk::ButtonStatus s) {
                 tk::ButtonStyle st;
                 st.background = !enabled ? tk::Background(pal.accent.scale_alpha(ui::kDisabledAlpha))
                                 : s == tk::ButtonStatus::Hovered ? tk::Background(pal.accent_light)
                                                                  : ui::accent_gradient(pal);
                 st.text_color = kPrimaryInk;
                 st.border = tk::Border::rounded(ui::kControlRadius);
                 return st;
               });
  if (m) b.on_press(root::M(std::move(*m)));
  return b;
}

Element hub_card(std::string text, const ui::Palette& p, tk::Align align) {
  return tk::column(
             {tk::space(Length::fixed(0), Length::fixed(40)), hub_text(std::move(text), 13, p.muted).align_x(align)})
      .align_items(align)
      .width(Length::fill());
}

// A name above its value, in an equal share of its row.
Element collab_hub_metric_cell(std::string name, std::string value, const ui::Palette& p) {
  return tk::container(
             tk::column({hub_text(std::move(name), 10, p.faint), hub_text(std::move(value), 16, p.text)}).spacing(2))
      .padding(tk::Padding(8, 10))
      .width(Length::portion(1))
      .style(ui::panel_box(p.surface, p.divider, 6));
}

std::vector<HubTabLabel> hub_tabs(bool config_readable, std::size_t open_tickets, ui::UiLanguage language) {
  std::string tickets = std::string(ui::ui_text(language, ui::text_key::Tickets));
  if (open_tickets > 0) tickets = fmt::format("{} · {}", tickets, open_tickets);
  std::vector<HubTabLabel> tabs{{kRoomsTab, std::string(ui::ui_text(language, ui::text_key::Rooms))},
                                {kTicketsTab, std::move(tickets)}};
  if (config_readable) {
    tabs.push_back({kConfigTab, std::string(ui::ui_text(language, ui::text_key::Configuration))});
    tabs.push_back({kSuccessRateTab, std::string(ui::ui_text(language, ui::text_key::SuccessRate))});
  }
  return tabs;
}

RateLook rate_look(double success_rate) {
  const double r = success_rate * 100;
  return {fmt::format("{:.1f}%", r), r >= 90 ? 0 : r < 70 ? 2 : 1};
}

}  // namespace hub

}  // namespace veknative::app
