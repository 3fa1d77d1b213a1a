// The collaboration hub's parts: its buttons, cards and tab strip, the Rooms tab and the guest
// room page. The hub page itself reads the tickets record and is the tickets feature's
// (tickets/view_hub.cpp).
#include "app/kit/hub_parts.hpp"
#include "app/apps/messages.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "app/guest_room/messages.hpp"
#include "app/sessions/messages.hpp"
#include "app/tickets/messages.hpp"
#include "app/core/window_messages.hpp"
#include "app/kit/collab_parts.hpp"
#include "app/kit/view_parts.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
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

Element icon_of(int kind, float size, tk::Color c) { return ui::icon(static_cast<ui::IconKind>(kind), size, c); }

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

tk::BoxStyle card_look(const ui::Palette& p) { return ui::panel_box(p.surface, p.border, 12, ui::DropShadow{0.45f, 10, 28}); }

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
                 st.background = !enabled ? tk::Background(pal.accent.scale_alpha(0.45f))
                                 : s == tk::ButtonStatus::Hovered ? tk::Background(pal.accent_light)
                                                                  : ui::accent_gradient(pal);
                 st.text_color = kPrimaryInk;
                 st.border = tk::Border::rounded(8);
                 return st;
               });
  if (m) b.on_press(root::M(std::move(*m)));
  return b;
}

namespace {

// The rooms' chips and tags are the collaboration views' own.
Element chip(const ui::Palette& p, int icon, std::string label, Message m) {
  return root::collab_view_chip(p, static_cast<std::uint8_t>(icon), std::move(label), std::move(m));
}

std::string_view state_text(HubRoom::State s, ui::UiLanguage language) {
  switch (s) {
    case HubRoom::State::Starting: return ui::ui_text(language, ui::text_key::Starting);
    case HubRoom::State::Live: return ui::ui_text(language, ui::text_key::Live);
    case HubRoom::State::Degraded: return ui::ui_text(language, ui::text_key::Degraded);
    case HubRoom::State::Stopping: return ui::ui_text(language, ui::text_key::Stopping);
  }
  return {};
}

Element room_card(const HubRoom& room, const ui::Palette& p, ui::UiLanguage language) {
  tk::Flex rows = tk::column().spacing(6).width(Length::fill());
  rows.push(tk::row({hub_text(room.title, 13.5f, p.text).font(tk::Font::named("Inter", 700)),
                     root::collab_tag_pill(p, std::string(ui::ui_text(language, room.write ? ui::text_key::ReadWrite : ui::text_key::ReadOnly272)), p.accent),
                     root::collab_tag_pill(p, std::string(state_text(room.state, language)), p.green), tk::horizontal_space(),
                     hub_text(ui::ui_text_fill(language, ui::text_key::CountOnline, {{"count", std::to_string(room.guests.size())}}), 10, p.faint)})
                .spacing(6)
                .align_items(Align::Centre)
                .width(Length::fill()));
  if (room.branch) {
    const bool merged = room.merge_state && *room.merge_state == "merged";
    rows.push(tk::row({icon_of(32, 12, p.faint), hub_text(*room.branch, 10, p.faint),
                       hub_text(room.merge_state.value_or("unmerged"), 9.5f, merged ? p.green : p.faint)})
                  .spacing(5)
                  .align_items(Align::Centre));
  }
  if (room.link) {
    rows.push(tk::row({hub_text(*room.link, 9.5f, p.faint).width(Length::fill()),
                       chip(p, 20, std::string(ui::ui_text(language, ui::text_key::CopyLink)), msg::LinkCopy(*room.link)),
                       chip(p, 16, std::string(ui::ui_text(language, ui::text_key::Open)), msg::LinkOpenInBrowser(*room.link))})
                  .spacing(5)
                  .align_items(Align::Centre)
                  .width(Length::fill()));
  }
  if (room.passcode) {
    rows.push(tk::row({hub_text(std::string(ui::ui_text(language, ui::text_key::Passcode1693)), 9.5f, p.faint),
                       hub_text(*room.passcode, 11, p.accent).font(tk::Font::mono())})
                  .spacing(6)
                  .align_items(Align::Centre));
  }
  if (!room.guests.empty()) {
    std::string names;
    const std::size_t shown = std::min<std::size_t>(room.guests.size(), 4);
    for (std::size_t i = 0; i < shown; ++i) {
      if (i) names += ui::ui_text(language, ui::text_key::NamesSeparator);
      names += room.guests[i];
    }
    rows.push(tk::row({icon_of(37, 12, p.faint), hub_text(std::move(names), 10, p.muted)}).spacing(5).align_items(Align::Centre));
  }
  tk::Flex actions = tk::row().spacing(6).align_items(Align::Centre).width(Length::fill());
  if (room.session_id)
    actions.push(chip(p, 16, std::string(ui::ui_text(language, ui::text_key::OpenRoom)), msg::SessionOpen(*room.session_id)));
  actions.push(chip(p, 37, std::string(ui::ui_text(language, ui::text_key::Manage)),
                    msg::CollabPanel(CollabPanelMsg::of(CollabPanelMsg::Kind::ShareWorkspace, room.workspace_id))));
  actions.push(tk::horizontal_space());
  actions.push(chip(p, 47, std::string(ui::ui_text(language, ui::text_key::Stop)),
                    msg::CollabPanel(CollabPanelMsg::of(CollabPanelMsg::Kind::StopWorkspace, room.workspace_id))));
  rows.push(std::move(actions));
  return tk::container(std::move(rows)).padding(12).width(Length::fill()).style(card_look(p));
}

}  // namespace

// A message in place of a list, at the top left under a fixed gap.
Element loading_line(std::string text, const ui::Palette& p) {
  return tk::row({tk::space(Length::fixed(0), Length::fixed(40)), hub_text(std::move(text), 13, p.muted)})
      .align_items(tk::Align::Centre)
      .width(Length::fill());
}

// A name above its value, in an equal share of its row.
Element collab_hub_metric_cell(std::string name, std::string value, const ui::Palette& p) {
  return tk::container(tk::column({hub_text(std::move(name), 10, p.faint), hub_text(std::move(value), 16, p.text)}).spacing(2))
      .padding(tk::Padding(8, 10))
      .width(Length::portion(1))
      .style(ui::panel_box(p.surface, p.divider, 6));
}

Element tab_button(const ui::Palette& p, const HubTabLabel& tab, bool selected) {
  const ui::Palette pal = p;
  const tk::Color ink = selected ? ui::readable_text_color(p.accent, p) : p.text;
  return tk::button(hub_text(tab.label, 11.5f, ink).wrapping(tk::Wrapping::None))
      .padding(tk::Padding(5, 12))
      .on_press(root::M(msg::TicketsHubTab(tab.tab)))
      .style([pal, selected](const tk::Theme&, tk::ButtonStatus s) {
        tk::ButtonStyle st;
        const bool lit = s == tk::ButtonStatus::Hovered || s == tk::ButtonStatus::Pressed;
        st.background = tk::Background(selected ? pal.accent : lit ? pal.hover : pal.sunken);
        st.border = tk::Border::rounded(6).with(selected ? pal.accent : pal.border, 1);
        return st;
      });
}


std::vector<HubTabLabel> hub_tabs(bool config_readable, std::size_t open_tickets, ui::UiLanguage language) {
  std::string tickets = std::string(ui::ui_text(language, ui::text_key::Tickets));
  if (open_tickets > 0) tickets = fmt::format("{} · {}", tickets, open_tickets);
  std::vector<HubTabLabel> tabs{{kRoomsTab, std::string(ui::ui_text(language, ui::text_key::Rooms))}, {kTicketsTab, std::move(tickets)}};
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

Element hub_rooms_tab(const std::vector<HubRoom>& rooms, const ui::Palette& p, ui::UiLanguage language) {
  if (rooms.empty()) {
    return tk::container(tk::column({hub_text(std::string(ui::ui_text(language, ui::text_key::NoCollaborationRoomsYet)), 13, p.muted),
                                     hub_text(std::string(ui::ui_text(language, ui::text_key::ShareSessionFromCollaborate)),
                                             11, p.faint)})
                             .spacing(6)
                             .width(Length::fill()))
        .padding(18)
        .width(Length::fill())
        .style(card_look(p));
  }
  tk::Flex cards = tk::column().spacing(10).width(Length::fill());
  for (const auto& room : rooms) cards.push(room_card(room, p, language));
  return cards;
}

Element guest_room_page(const ui::Palette& p, ui::UiLanguage language) {
  // The look of the join form's text fields, drawn without an editor while joining is off.
  const auto field = [&p](std::string placeholder) {
    return tk::container(hub_text(std::move(placeholder), 11, p.faint).wrapping(tk::Wrapping::None))
        .padding(7)
        .width(Length::fill())
        .style(ui::panel_box(p.sunken, p.border, 8));
  };
  tk::Flex page = tk::column().spacing(14).width(Length::fill());
  page.push(tk::row({ui::icon_button(p, icon_of(26, 14, p.muted), root::M(msg::AppsClose())), icon_of(37, 18, p.accent),
                     tk::column({hub_text(std::string(ui::ui_text(language, ui::text_key::GuestCollaboration)), 18, p.text),
                                 hub_text(std::string(ui::ui_text(language, ui::text_key::NoLocalHostRequired)),
                                         11, p.muted)})
                         .spacing(3)})
                .spacing(10)
                .align_items(Align::Centre));
  page.push(hub_text(std::string(ui::ui_text(language, ui::text_key::PasteWholeInviteOwner)),
                    11, p.faint));
  page.push(field(std::string(ui::ui_text(language, ui::text_key::InviteHttpsCT))));
  page.push(field(std::string(ui::ui_text(language, ui::text_key::NameNotSignedIn))));
  // Joining as a guest needs the collaboration guest client, which this program does not run yet.
  page.push(hub_text(std::string(ui::ui_text(language, ui::text_key::JoiningRoomAsGuest)),
                    10.5f, p.amber));
  page.push(tk::row({tk::horizontal_space(), primary_button(p, std::string(ui::ui_text(language, ui::text_key::JoinCollaboration)), std::nullopt)})
                .width(Length::fill()));
  page.push(hub_text(std::string(ui::ui_text(language, ui::text_key::ChatFilesDiffAnd)),
                    9.5f, p.faint));
  return tk::container(std::move(page)).padding(tk::Padding(4, 0, 16, 0)).width(Length::fill());
}

}  // namespace hub

}  // namespace veknative::app
