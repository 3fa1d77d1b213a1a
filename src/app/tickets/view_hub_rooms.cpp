// The collaboration hub's tab strip buttons and its Rooms tab: the rooms this program shares as
// their owner, each a card with its link, passcode, guests and the buttons that open, manage and
// stop it.
#include <algorithm>
#include <string>

#include "app/core/collab_records.hpp"
#include "app/core/window_messages.hpp"
#include "app/guest_room/messages.hpp"
#include "app/kit/collab_parts.hpp"
#include "app/kit/hub_parts.hpp"
#include "app/kit/view_parts.hpp"
#include "app/sessions/messages.hpp"
#include "app/tickets/hub_view.hpp"
#include "app/tickets/messages.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/palette.hpp"
#include "ui/styles.hpp"
#include "ui/text_keys/guest_room.hpp"
#include "ui/text_keys/apps.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/terminal.hpp"
#include "ui/text_keys/tickets.hpp"
#include "ui/text_keys/unplaced.hpp"
#include "ui/texts.hpp"

namespace veknative::app::hub {

namespace tk = toolkit;
using tk::Align;
using tk::Element;
using tk::Length;

namespace {

tk::BoxStyle card_look(const ui::Palette& p) {
  return ui::panel_box(p.surface, p.border, ui::kCardRadius, ui::kCardShadow);
}

// The rooms' chips and tags are the collaboration views' own.
Element chip(const ui::Palette& p, ui::IconKind icon, std::string label, Message m) {
  return root::collab_view_chip(p, icon, std::move(label), std::move(m));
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
  rows.push(
      tk::row({hub_text(room.title, 13.5f, p.text).font(tk::Font::named("Inter", 700)),
               root::collab_tag_pill(p,
                                     std::string(ui::ui_text(language, room.write ? ui::text_key::ReadWrite
                                                                                  : ui::text_key::ReadOnlyCollab)),
                                     p.accent),
               root::collab_tag_pill(p, std::string(state_text(room.state, language)), p.green), tk::horizontal_space(),
               hub_text(ui::ui_text_fill(language, ui::text_key::CountOnline,
                                         {{"count", std::to_string(room.guests.size())}}),
                        10, p.faint)})
          .spacing(6)
          .align_items(Align::Centre)
          .width(Length::fill()));
  if (room.branch) {
    const bool merged = room.merge_state && *room.merge_state == "merged";
    rows.push(tk::row({ui::icon(ui::IconKind::Branch, 12, p.faint), hub_text(*room.branch, 10, p.faint),
                       hub_text(room.merge_state.value_or("unmerged"), 9.5f, merged ? p.green : p.faint)})
                  .spacing(5)
                  .align_items(Align::Centre));
  }
  if (room.link) {
    rows.push(tk::row({hub_text(*room.link, 9.5f, p.faint).width(Length::fill()),
                       chip(p, ui::IconKind::Copy, std::string(ui::ui_text(language, ui::text_key::CopyLink)),
                            msg::LinkCopy(*room.link)),
                       chip(p, ui::IconKind::CornerBrackets, std::string(ui::ui_text(language, ui::text_key::Open)),
                            msg::LinkOpenInBrowser(*room.link))})
                  .spacing(5)
                  .align_items(Align::Centre)
                  .width(Length::fill()));
  }
  if (room.passcode) {
    rows.push(tk::row({hub_text(std::string(ui::ui_text(language, ui::text_key::PasscodeTickets)), 9.5f, p.faint),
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
    rows.push(tk::row({ui::icon(ui::IconKind::People, 12, p.faint), hub_text(std::move(names), 10, p.muted)})
                  .spacing(5)
                  .align_items(Align::Centre));
  }
  tk::Flex actions = tk::row().spacing(6).align_items(Align::Centre).width(Length::fill());
  if (room.session_id)
    actions.push(chip(p, ui::IconKind::CornerBrackets, std::string(ui::ui_text(language, ui::text_key::OpenRoom)),
                      msg::SessionOpen(*room.session_id)));
  actions.push(chip(p, ui::IconKind::People, std::string(ui::ui_text(language, ui::text_key::Manage)),
                    msg::CollabPanel(CollabPanelMsg::of(CollabPanelMsg::Kind::ShareWorkspace, room.workspace_id))));
  actions.push(tk::horizontal_space());
  actions.push(chip(p, ui::IconKind::Close, std::string(ui::ui_text(language, ui::text_key::Stop)),
                    msg::CollabPanel(CollabPanelMsg::of(CollabPanelMsg::Kind::StopWorkspace, room.workspace_id))));
  rows.push(std::move(actions));
  return tk::container(std::move(rows)).padding(12).width(Length::fill()).style(card_look(p));
}

}  // namespace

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

Element hub_rooms_tab(const std::vector<HubRoom>& rooms, const ui::Palette& p, ui::UiLanguage language) {
  if (rooms.empty()) {
    return tk::container(
               tk::column(
                   {hub_text(std::string(ui::ui_text(language, ui::text_key::NoCollaborationRoomsYet)), 13, p.muted),
                    hub_text(std::string(ui::ui_text(language, ui::text_key::ShareSessionFromCollaborate)), 11,
                             p.faint)})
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

}  // namespace veknative::app::hub
