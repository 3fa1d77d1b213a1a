// The tickets list: the sign-in, identity, loading, error and empty cards, and one row per
// visible ticket; an open form is drawn in its place.
#include <cstdint>
#include <string>

#include "app/tickets/form.hpp"
#include "app/tickets/messages.hpp"
#include "app/tickets/views.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/icons.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/tickets.hpp"
#include "ui/text_keys/transcript.hpp"
#include "app/tickets/texts.hpp"
#include "ui/text_lookup.hpp"
#include "ui/texts.hpp"

namespace veknative::app::tickets_feature {

namespace tk = toolkit;
using tickets::TicketStatus;
using tk::Align;
using tk::Element;
using tk::Length;

namespace {

tk::Msg screen_msg(TicketsScreenMessage::Kind kind, std::string ticket_no = {}) {
  TicketsScreenMessage m;
  m.kind = kind;
  m.ticket_no = std::move(ticket_no);
  return tk::Msg(msg::TicketsList(std::move(m)));
}

tk::Color status_color(TicketStatus s, const ui::Palette& p) {
  switch (s) {
    case TicketStatus::Queued:
    case TicketStatus::Running: return p.accent;
    case TicketStatus::Done: return p.green;
    case TicketStatus::Rejected:
    case TicketStatus::Blocked: return p.red;
    default: return p.muted;
  }
}

Element cell(Element content, float width) { return tk::container(std::move(content)).width(Length::fixed(width)); }

Element label(std::string_view text, float size, tk::Color color, tk::Font font = tk::Font::regular()) {
  return tk::text(std::string(text)).size(size).line_height(kLine).color(color).font(font);
}

Element action_button(std::string label_text, tk::Msg m, const ui::Palette& p) {
  static constexpr tk::Color kInk = tk::Color::rgb8(0x1B, 0x14, 0x07);
  ui::Palette pal = p;
  return tk::button(tk::text(std::move(label_text)).size(11).line_height(kLine).color(kInk))
      .padding(tk::Padding(7, 14))
      .on_press(std::move(m))
      .style([pal](const tk::Theme&, tk::ButtonStatus s) {
        tk::ButtonStyle st;
        st.background = s == tk::ButtonStatus::Hovered ? tk::Background(pal.accent_light) : ui::accent_gradient(pal);
        st.text_color = kInk;
        st.border = tk::Border::rounded(ui::kControlRadius);
        return st;
      });
}

struct CardButton {
  std::string label;
  tk::Msg message;
};

// The button of an error card: Sign in when signing in mends it (not signed in, or a session the
// service no longer takes), else Retry.
CardButton mend_button(const TicketListState& list, ui::UiLanguage language) {
  using Kind = tickets::TicketsError::Kind;
  if (list.error_kind == Kind::NotSignedIn || list.error_kind == Kind::SessionExpired)
    return {ticket_text(language, ui::text_key::PlatformSignIn), screen_msg(TicketsScreenMessage::Kind::SignIn)};
  return {ticket_text(language, ui::text_key::Retry), screen_msg(TicketsScreenMessage::Kind::Reload)};
}

Element list_card(ui::IconKind icon, std::string title, std::string_view subtitle, std::optional<CardButton> button,
                  const ui::Palette& p) {
  tk::BoxStyle badge;
  badge.background = p.sunken;
  badge.border = tk::Border::rounded(23);
  tk::Flex col = tk::column({tk::container(ui::icon(icon, 24, p.faint))
                                 .width(Length::fixed(46))
                                 .height(Length::fixed(46))
                                 .center()
                                 .style(badge),
                             tk::space(Length::fixed(1), Length::fixed(14)),
                             tk::text(std::move(title))
                                 .size(13.5f)
                                 .line_height(kLine)
                                 .color(p.text)
                                 .wrapping(tk::Wrapping::WordOrGlyph)
                                 .align_x(Align::Centre),
                             tk::text(std::string(subtitle))
                                 .size(11.5f)
                                 .line_height(kLine)
                                 .color(p.muted)
                                 .wrapping(tk::Wrapping::WordOrGlyph)
                                 .align_x(Align::Centre)})
                     .spacing(4)
                     .align_items(Align::Centre)
                     .width(Length::fill());
  if (button) {
    col.push(tk::space(Length::fixed(1), Length::fixed(8)));
    col.push(action_button(std::move(button->label), std::move(button->message), p));
  }
  tk::BoxStyle box;
  box.background = p.surface;
  box.border = tk::Border::rounded(12);
  box.border.color = p.divider;
  box.border.width = 1;
  return tk::container(col).width(Length::fill()).padding(tk::Padding(40, 24)).style(box);
}

Element ticket_row(const tickets::Ticket& t, const ui::Palette& p, ui::UiLanguage language) {
  const bool urgent = t.priority == tickets::TicketPriority::P0 || t.priority == tickets::TicketPriority::P1;
  Element content =
      tk::row({cell(label(priority_label(t.priority), 10, urgent ? p.red : p.muted), 22),
               // The English labels need wider cells than the Chinese ones.
               cell(label(kind_label(t.kind, language), 10, p.muted), language == ui::UiLanguage::Chinese ? 30 : 62),
               cell(label(t.ticket_no, 10, p.faint, tk::Font::mono()), 64), label(t.title, 13, p.text),
               tk::horizontal_space(),
               cell(label(status_label(t.state, language), 10, status_color(t.state, p)),
                    language == ui::UiLanguage::Chinese ? 56 : 112)})
          .spacing(8)
          .align_items(Align::Centre)
          .width(Length::fill());
  ui::Palette pal = p;
  return tk::button(content)
      .width(Length::fill())
      .padding(tk::Padding(9, 12))
      .on_press(screen_msg(TicketsScreenMessage::Kind::OpenTicket, t.ticket_no))
      .style([pal](const tk::Theme&, tk::ButtonStatus s) {
        tk::ButtonStyle st;
        st.background = (s == tk::ButtonStatus::Hovered || s == tk::ButtonStatus::Pressed) ? pal.hover : pal.surface;
        st.text_color = pal.text;
        st.border = tk::Border::rounded(6);
        st.border.color = pal.divider;
        st.border.width = 1;
        return st;
      });
}

}  // namespace

std::string_view status_label(TicketStatus s, ui::UiLanguage language) {
  switch (s) {
    case TicketStatus::Draft: return ui::ui_text(language, ui::text_key::Draft);
    case TicketStatus::AwaitingConfirmation: return ui::ui_text(language, ui::text_key::AwaitingConfirmation);
    case TicketStatus::Queued: return ui::ui_text(language, ui::text_key::Queued);
    case TicketStatus::Running: return ui::ui_text(language, ui::text_key::TicketRunning);
    case TicketStatus::AwaitingVerification: return ui::ui_text(language, ui::text_key::AwaitingVerification);
    case TicketStatus::Done: return ui::ui_text(language, ui::text_key::TicketDone);
    case TicketStatus::Rejected: return ui::ui_text(language, ui::text_key::Rejected);
    case TicketStatus::Blocked: return ui::ui_text(language, ui::text_key::Blocked);
  }
  return "";
}

std::string_view kind_label(tickets::TicketKind k, ui::UiLanguage language) {
  return k == tickets::TicketKind::Defect ? ui::ui_text(language, ui::text_key::Defect)
                                          : ui::ui_text(language, ui::text_key::Requirement);
}

std::string_view priority_label(tickets::TicketPriority p) {
  constexpr std::string_view labels[] = {"P0", "P1", "P2", "P3"};
  return labels[static_cast<std::size_t>(p)];
}

std::vector<const tickets::Ticket*> visible_tickets(const TicketListState& list) {
  std::vector<const tickets::Ticket*> out;
  if (!list.page) return out;
  const bool defects_only = list.me && creatable_ticket_kind(*list.me) == tickets::TicketKind::Defect;
  for (const auto& t : list.page->tickets)
    if (!defects_only || t.kind == tickets::TicketKind::Defect || t.state == TicketStatus::AwaitingVerification)
      out.push_back(&t);
  return out;
}

bool tickets_signed_in(const TicketListState& list) {
  return list.me.has_value() || list.loading ||
         (list.error.has_value() && list.error_kind != tickets::TicketsError::Kind::NotSignedIn);
}

Element view_tickets_list(const TicketListState& list, const std::optional<TicketForm>& form, bool light,
                          ui::UiLanguage language, bool signed_in) {
  const ui::Palette& p = ui::palette_for(light);
  if (form) {
    return tk::Element(view_ticket_form(*form, light, language)).map([](tk::Msg m) -> tk::Msg {
      const auto* inner = m.get<Message>();
      if (!inner || inner->kind() != kind::TicketsForm) return m;
      TicketsScreenMessage s;
      s.kind = TicketsScreenMessage::Kind::Form;
      s.form = inner->get<kind::TicketsForm>();
      return tk::Msg(msg::TicketsList(std::move(s)));
    });
  }
  using K = TicketsScreenMessage::Kind;
  if (!list.me) {
    if (!signed_in)
      return list_card(ui::IconKind::People, ticket_text(language, ui::text_key::SignInFirst),
                       ticket_text(language, ui::text_key::SigningInShowsTickets),
                       CardButton{ticket_text(language, ui::text_key::PlatformSignIn), screen_msg(K::SignIn)}, p);
    if (list.loading || !list.error)
      return list_card(ui::IconKind::Clock, ticket_text(language, ui::text_key::ConfirmingYourPlatformIdentity),
                       ticket_text(language, ui::text_key::SignedInReadingYour), std::nullopt, p);
    return list_card(ui::IconKind::Info, list.error->render(language),
                     ticket_text(language, ui::text_key::SignedInButPlatform), mend_button(list, language), p);
  }
  auto visible = visible_tickets(list);
  if (list.loading && visible.empty())
    return list_card(ui::IconKind::Clock, ticket_text(language, ui::text_key::LoadingTickets),
                     ticket_text(language, ui::text_key::IdentityAndListCome), std::nullopt, p);
  if (list.error)
    return list_card(ui::IconKind::Info, list.error->render(language),
                     ticket_text(language, ui::text_key::TryAgainLater), mend_button(list, language), p);
  if (visible.empty()) {
    std::optional<CardButton> create;
    if (auto kind = creatable_ticket_kind(*list.me)) {
      bool defect = *kind == tickets::TicketKind::Defect;
      create = CardButton{defect ? ticket_text(language, ui::text_key::ReportDefect)
                                 : ticket_text(language, ui::text_key::NewRequirement),
                          screen_msg(K::OpenForm)};
    }
    return list_card(ui::IconKind::Branch, ticket_text(language, ui::text_key::NoTicketsYet),
                     ticket_text(language, ui::text_key::CreateOneOrWait), std::move(create), p);
  }
  tk::Flex rows = tk::column({}).spacing(8).width(Length::fill());
  for (const tickets::Ticket* t : visible) rows.push(ticket_row(*t, p, language));
  // The service counts more tickets than its first page holds, and the list has no pages: it
  // says how many of them are here.
  const auto held = static_cast<std::int64_t>(list.page->tickets.size());
  if (list.page->total > held) {
    rows.push(tk::text(ui::ui_text_fill(language, ui::text_key::ShownTotalTickets,
                                        {{"shown", std::to_string(held)}, {"total", std::to_string(list.page->total)}}))
                  .size(11)
                  .line_height(kLine)
                  .color(p.faint));
  }
  return rows;
}

}  // namespace veknative::app::tickets_feature
