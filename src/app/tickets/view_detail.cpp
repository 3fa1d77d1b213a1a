// The ticket detail: header, description, reproduction, timeline, runs, the run actions and the
// transition buttons of the ticket's state.
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/kit/hub_parts.hpp"
#include "app/tickets/messages.hpp"
#include "app/tickets/views.hpp"
#include "base/text.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/tickets.hpp"
#include "app/tickets/texts.hpp"

namespace veknative::app::tickets_feature {

namespace tk = toolkit;
using tickets::TicketStatus;
using tk::Align;
using tk::Element;
using tk::Length;
using DetailKind = TicketDetailMessage::Kind;

namespace {

tk::Msg detail_msg(DetailKind kind, TicketStatus to = TicketStatus::Draft, std::string run_no = {}, bool ok = false) {
  TicketDetailMessage m;
  m.kind = kind;
  m.to = to;
  m.run_no = std::move(run_no);
  m.succeeded = ok;
  return tk::Msg(msg::TicketsDetail(std::move(m)));
}

Element section(std::string_view title, Element content, const ui::Palette& p) {
  tk::BoxStyle box;
  box.background = p.surface;
  box.border = tk::Border::rounded(ui::kPanelRadius);
  box.border.color = p.divider;
  box.border.width = 1;
  return tk::container(
             tk::column({tk::text(std::string(title)).size(11).line_height(kLine).color(p.muted), std::move(content)})
                 .spacing(6)
                 .width(Length::fill()))
      .width(Length::fill())
      .padding(tk::Padding(10, 12))
      .style(box);
}

Element para(std::string text, float size, tk::Color c) {
  return tk::text(std::move(text))
      .size(size)
      .line_height(kLine)
      .color(c)
      .wrapping(tk::Wrapping::WordOrGlyph)
      .width(Length::fill());
}

Element filled_button(std::string label, tk::Color bg, tk::Msg m, const ui::Palette& p) {
  const tk::Color ink = ui::readable_text_color(bg, p);
  return tk::button(tk::text(std::move(label)).size(11.5f).line_height(kLine).color(ink))
      .padding(tk::Padding(5, 11))
      .on_press(std::move(m))
      .style([bg, ink](const tk::Theme&, tk::ButtonStatus) {
        tk::ButtonStyle s;
        s.background = bg;
        s.text_color = ink;
        s.border = tk::Border::rounded(6);
        return s;
      });
}

Element lines(const std::vector<std::string>& texts, const ui::Palette& p) {
  tk::Flex col = tk::column({}).spacing(4).width(Length::fill());
  for (const auto& t : texts) col.push(para(t, 10.5f, p.faint));
  return col;
}

}  // namespace

std::vector<TicketStatus> next_statuses(TicketStatus s) {
  using S = TicketStatus;
  switch (s) {
    case S::Draft: return {S::AwaitingConfirmation, S::Queued};
    case S::AwaitingConfirmation: return {S::Queued, S::Rejected};
    case S::Queued: return {S::Running, S::Blocked};
    case S::Running: return {S::AwaitingVerification, S::Queued, S::Blocked};
    case S::AwaitingVerification: return {S::Done, S::Queued, S::Rejected};
    case S::Blocked: return {S::Queued, S::Rejected};
    case S::Done:
    case S::Rejected: return {};
  }
  return {};
}

std::optional<std::string> reproduction_text(const tickets::JsonValue& repro, ui::UiLanguage language) {
  const nlohmann::json& r = repro.get();
  if (!r.is_object()) return std::nullopt;
  std::vector<std::string> steps;
  if (auto it = r.find("steps"); it != r.end() && it->is_array())
    for (const auto& e : *it)
      if (e.is_string()) steps.push_back(e.get<std::string>());
  auto text_of = [&](const char* key) -> std::string {
    auto it = r.find(key);
    return it != r.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const std::string expected = text_of("expected"), actual = text_of("actual");
  if (steps.empty() && expected.empty() && actual.empty()) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < steps.size(); ++i) out += fmt::format("{}{}. {}", i ? "\n" : "", i + 1, steps[i]);
  if (!expected.empty()) out += fmt::format("\n{}: {}", ticket_text(language, ui::text_key::TicketExpected), expected);
  if (!actual.empty()) out += fmt::format("\n{}: {}", ticket_text(language, ui::text_key::TicketActual), actual);
  return out;
}

Element view_ticket_detail(const TicketDetailState& state, bool light, ui::UiLanguage language) {
  const ui::Palette& p = ui::palette_for(light);
  if (state.loading && !state.detail) return hub::hub_card(ticket_text(language, ui::text_key::TicketsLoading), p);
  if (state.error) return hub::hub_card(state.error->render(language), p);
  if (!state.detail) return hub::hub_card(ticket_text(language, ui::text_key::NoTicketSelected), p);
  const tickets::TicketDetail& d = *state.detail;
  const tickets::Ticket& t = d.ticket;

  tk::Flex page = tk::column({}).spacing(14).width(Length::fill());
  page.push(tk::column({tk::row({tk::text(t.ticket_no).size(11).color(p.faint),
                                 tk::text(std::string(kind_label(t.kind, language))).size(11).color(p.muted),
                                 tk::text(std::string(priority_label(t.priority))).size(11).color(p.red),
                                 tk::text(std::string(status_label(t.state, language))).size(11).color(p.accent)})
                            .spacing(8)
                            .align_items(Align::Centre),
                        para(t.title, 17, p.text), para(t.author_display + " · " + t.product_id, 11, p.faint)})
                .spacing(4)
                .width(Length::fill()));
  if (!base::trim_unicode(t.body).empty())
    page.push(section(ticket_text(language, ui::text_key::Description), para(t.body, 12.5f, p.text_soft), p));
  if (auto repro = reproduction_text(t.repro, language))
    page.push(section(ticket_text(language, ui::text_key::Reproduction), para(*repro, 12, p.text_soft), p));
  if (!d.timeline.empty()) {
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < d.timeline.size() && i < 20; ++i) {
      auto e = tickets::timeline_entry(d.timeline[i]);
      rows.push_back(fmt::format("{}  {} → {}  by {}", e.event_type, e.from_state, e.to_state, e.actor_sub));
    }
    page.push(section(ticket_text(language, ui::text_key::Timeline), lines(rows, p), p));
  }
  if (!d.runs.empty()) {
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < d.runs.size() && i < 10; ++i) {
      auto r = tickets::run_entry(d.runs[i]);
      rows.push_back(fmt::format("{}  {}  {}", r.run_no, r.state, r.branch));
    }
    page.push(section(ticket_text(language, ui::text_key::Runs), lines(rows, p), p));
  }
  tk::Flex actions = tk::row({}).spacing(8).align_items(Align::Centre);
  bool any_action = false;
  if (auto running = tickets::running_run_no(d)) {
    actions.push(filled_button(ticket_text(language, ui::text_key::Succeed), p.green,
                               detail_msg(DetailKind::FinishRun, TicketStatus::Draft, *running, true), p));
    actions.push(filled_button(ticket_text(language, ui::text_key::Fail), p.red,
                               detail_msg(DetailKind::FinishRun, TicketStatus::Draft, *running, false), p));
    any_action = true;
  } else if (t.state == TicketStatus::Queued) {
    actions.push(
        filled_button(ticket_text(language, ui::text_key::StartRun), p.blue, detail_msg(DetailKind::StartRun), p));
    any_action = true;
  }
  if (any_action) {
    tk::BoxStyle bar;
    bar.background = p.hover;
    bar.border = tk::Border::rounded(ui::kPanelRadius);
    bar.border.color = p.divider;
    bar.border.width = 1;
    page.push(tk::container(actions).width(Length::fill()).padding(tk::Padding(8, 10)).style(bar));
  }
  auto next = next_statuses(t.state);
  if (!next.empty()) {
    tk::Flex moves = tk::row({}).spacing(8).align_items(Align::Centre);
    for (TicketStatus s : next)
      moves.push(
          filled_button(std::string(status_label(s, language)), p.accent, detail_msg(DetailKind::Transition, s), p));
    page.push(moves);
  }
  // Room on the right for the scroll bar.
  return tk::scrollable(tk::container(page).width(Length::fill()).padding(tk::Padding(0, 14, 0, 0)))
      .width(Length::fill())
      .height(Length::fill());
}

}  // namespace veknative::app::tickets_feature
