// The collaboration hub's page: the header with the back and refresh buttons, the identity chip
// and the join and create buttons; the tab strip; the Tickets, Configuration and Success rate tabs
// and the ticket detail. The apps surface frames it; its buttons and cards are the kit's hub parts, its
// tab buttons and Rooms tab are beside it (view_hub_rooms.cpp).
#include "app/tickets/hub_view.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "app/kit/hub_parts.hpp"
#include "app/guest_room/messages.hpp"
#include "app/apps/messages.hpp"
#include "app/kit/view_parts.hpp"
#include "app/tickets/form.hpp"
#include "app/tickets/messages.hpp"
#include "app/tickets/state.hpp"
#include "app/tickets/views.hpp"
#include "tickets/records.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/palette.hpp"
#include "ui/styles.hpp"
#include "ui/text_keys/apps.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/tickets.hpp"
#include "app/tickets/texts.hpp"

namespace veknative::app::tickets_feature {

namespace tk = toolkit;
namespace K = ui::text_key;
using tk::Align;
using tk::Element;
using tk::Length;

namespace {

Message screen(TicketsScreenMessage::Kind kind) {
  TicketsScreenMessage m;
  m.kind = kind;
  return msg::TicketsList(std::move(m));
}

}  // namespace

// The open tickets among those loaded (the tab counts the team's open work, whatever this user's
// role lets the list show).
std::size_t open_ticket_count(const TicketListState& list) {
  if (!list.page) return 0;
  const auto& loaded = list.page->tickets;
  return static_cast<std::size_t>(std::count_if(loaded.begin(), loaded.end(), [](const tickets::Ticket& t) {
    return t.state != tickets::TicketStatus::Done && t.state != tickets::TicketStatus::Rejected;
  }));
}

std::size_t open_ticket_count(const TicketsSlice& tickets) { return open_ticket_count(tickets.list); }

std::string identity_chip_text(const tickets::Me& me, ui::UiLanguage language) {
  const auto role = tickets::shown_role(me);
  const std::string label =
      role ? std::string(role_label(*role, language)) : ticket_text(language, ui::text_key::Member);
  return fmt::format("{} · {}", me.display, label);
}

Element hub_success_rate_tab(const SuccessRateState& success, bool light, ui::UiLanguage language) {
  const ui::Palette& p = ui::palette_for(light);
  if (!success.rate && success.loading) return hub::hub_card(ticket_text(language, ui::text_key::TicketsLoading), p);
  if (success.error) return hub::hub_card(success.error->render(language), p);
  if (!success.rate) return hub::hub_card(ticket_text(language, ui::text_key::NoData), p);
  const tickets::SuccessRate& r = *success.rate;
  Element rate_card = [&]() -> Element {
    if (r.insufficient) {
      return tk::container(
                 tk::column({hub::hub_text(ticket_text(language, ui::text_key::NotEnoughSamples), 13, p.amber),
                             hub::hub_text(fmt::format("{} {}/{}", ticket_text(language, ui::text_key::StatsFinished),
                                                       r.finished, r.min_samples),
                                           11, p.faint),
                             hub::hub_text(ticket_text(language, ui::text_key::PercentagesFromTooFew), 10.5f, p.faint)})
                     .spacing(4)
                     .width(Length::fill()))
          .padding(tk::Padding(10, 12))
          .width(Length::fill())
          .style(ui::panel_box(p.surface, p.amber, 8));
    }
    const hub::RateLook look = hub::rate_look(r.success_rate);
    const tk::Color tones[] = {p.green, p.amber, p.red};
    return tk::container(
               tk::column({hub::hub_text(look.text, 34, tones[look.tone]),
                           hub::hub_text(fmt::format("{} {} / {}", ticket_text(language, ui::text_key::DoneInWindow),
                                                     r.done, r.finished),
                                         11, p.faint)})
                   .spacing(4)
                   .width(Length::fill()))
        .padding(tk::Padding(14, 16))
        .width(Length::fill())
        .style(ui::panel_box(p.surface, p.divider, 8));
  }();
  Element tiles =
      tk::row({hub::collab_hub_metric_cell(
                   ticket_text(language, ui::text_key::StatsWindow),
                   fmt::format("{} {}", r.window_days, ticket_text(language, ui::text_key::DaysUnit)), p),
               hub::collab_hub_metric_cell(ticket_text(language, ui::text_key::Retries), std::to_string(r.retries), p),
               hub::collab_hub_metric_cell(ticket_text(language, ui::text_key::MinSamples),
                                           std::to_string(r.min_samples), p)})
          .spacing(10);
  // The page around the hub scrolls already; the tab's column is a part of it.
  return tk::column({std::move(rate_card), std::move(tiles)}).spacing(14).width(Length::fill());
}

namespace {

// A quiet link at the foot of a tab to the tab that goes with it.
Element tab_link(const ui::Palette& p, ui::UiLanguage language, ui::UiTextKey text, Message m) {
  return tk::row({tk::horizontal_space(),
                  hub::ghost_text_button(p, root::T(language, text), 10.5f, p.teal, 4, std::move(m), 6)})
      .width(Length::fill());
}

}  // namespace

Element view_collab_hub(const TicketsSlice& t, std::uint8_t tab, const std::vector<hub::HubRoom>& rooms,
                        const ui::Palette& p, bool light, ui::UiLanguage language, bool signed_in) {
  // A detail that failed to load shows its error in the detail's place.
  const bool detail_shown = t.detail.detail.has_value() || t.detail.loading || t.detail.error.has_value();
  const bool sub_view = detail_shown || t.form.has_value();
  const bool config_readable = t.list.me && tickets::me_can(*t.list.me, tickets::kScopeConfigRead);

  Message back = detail_shown ? msg::TicketsDetail(TicketDetailMessage{})
                 : t.form     ? screen(TicketsScreenMessage::Kind::CloseForm)
                              : msg::AppsClose();
  std::optional<Message> refresh;
  switch (tab) {
    case hub::kRoomsTab: refresh = msg::CollabPanel(CollabPanelMsg::of(CollabPanelMsg::Kind::WorkerTick)); break;
    case hub::kTicketsTab: refresh = screen(TicketsScreenMessage::Kind::Reload); break;
    case hub::kConfigTab: refresh = msg::TicketsConfigCentre(ConfigCentreMessage{}); break;
    default: refresh = msg::TicketsSuccessRateReload(); break;
  }
  Element refresh_button =
      refresh ? ui::icon_button(p, ui::icon(ui::IconKind::Refresh, 14, p.muted), tk::Msg(std::move(*refresh)))
              : Element(tk::container(ui::icon(ui::IconKind::Refresh, 14, p.faint.scale_alpha(0.6f))).padding(6));

  tk::Flex header = tk::row().spacing(10).align_items(Align::Centre).width(Length::fill());
  header.push(ui::icon_button(p, ui::icon(ui::IconKind::ChevronLeft, 14, p.muted), tk::Msg(std::move(back))));
  header.push(ui::icon(ui::IconKind::Branch, 18, p.accent));
  header.push(
      tk::column({hub::text_of(root::T(language, K::Collaboration), 18, p.text).font(tk::Font::named("Inter", 700)),
                  hub::text_of(root::T(language, K::TicketsConfigurationAndSuccess), 11, p.muted)})
          .spacing(3)
          .width(Length::fill()));
  if (t.list.me) {
    tk::BoxStyle dot;
    dot.background = tk::Background(p.teal);
    dot.border = tk::Border::rounded(3);
    header.push(tk::container(tk::row({tk::container(tk::space(Length::fixed(6), Length::fixed(6))).style(dot),
                                       hub::text_of(identity_chip_text(*t.list.me, language), 10.5f, p.muted)
                                           .wrapping(tk::Wrapping::None)})
                                  .spacing(6)
                                  .align_items(Align::Centre))
                    .padding(tk::Padding(4, 10))
                    .style(ui::panel_box(p.sunken, p.divider, ui::kPillRadius)));
  }
  if (t.list.loading)
    header.push(
        hub::text_of(ticket_text(language, ui::text_key::TicketsLoading), 10.5f, p.faint).wrapping(tk::Wrapping::None));
  header.push(std::move(refresh_button));
  if (!sub_view) {
    // Joining a room as a guest happens on the guest room page, opened on an empty join form.
    if (tab == hub::kRoomsTab)
      header.push(hub::primary_button(p, ticket_text(language, ui::text_key::JoinCollaboration), msg::RoomNewJoin()));
    if (t.list.me) {
      if (auto kind = tickets_feature::creatable_ticket_kind(*t.list.me)) {
        const bool defect = *kind == tickets::TicketKind::Defect;
        header.push(hub::primary_button(p,
                                        defect ? ticket_text(language, ui::text_key::ReportDefect)
                                               : ticket_text(language, ui::text_key::NewRequirement),
                                        screen(TicketsScreenMessage::Kind::OpenForm)));
      }
    }
  }

  tk::Flex page = tk::column({std::move(header)}).spacing(14).width(Length::fill());
  if (!sub_view) {
    tk::Flex strip = tk::row().spacing(6).align_items(Align::Centre);
    for (const auto& label : hub::hub_tabs(config_readable, open_ticket_count(t.list), language))
      strip.push(hub::tab_button(p, label, label.tab == tab));
    page.push(std::move(strip));
  }
  if (detail_shown) {
    page.push(tickets_feature::view_ticket_detail(t.detail, light, language));
  } else {
    switch (tab) {
      case hub::kRoomsTab: page.push(hub::hub_rooms_tab(rooms, p, language)); break;
      case hub::kTicketsTab:
        page.push(tickets_feature::view_tickets_list(t.list, t.form, light, language, signed_in));
        break;
      case hub::kConfigTab:
        page.push(tickets_feature::view_tickets_config(t.config, light, language));
        page.push(tab_link(p, language, K::SeeSuccessRate, msg::TicketsOpenSuccessRate()));
        break;
      default:
        page.push(hub_success_rate_tab(t.success, light, language));
        // The window, the retries and the samples are settings of the configuration centre.
        page.push(tab_link(p, language, K::ChangeInConfiguration, msg::TicketsOpenConfig()));
        break;
    }
  }
  return page;
}

Element view_hub_apps_page(const TicketsSlice&, const ViewFacts& facts) {
  const HubPageView app(facts.root);
  const ui::Palette& p = ui::palette_for(app.appearance == 1);
  // The hub draws its own header.
  return hub::apps_page_scroll(
      view_collab_hub(app.tickets, app.tab, app.rooms, p, app.appearance == 1, app.ui_language, app.signed_in), 22, 24);
}

}  // namespace veknative::app::tickets_feature
