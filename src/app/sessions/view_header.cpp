// The session header bar: the open session's title, the Host status pill, the agent team,
// subagent and background-task chips, and at the right edge the branch chip and the appearance,
// files and session-actions buttons, over a 1 px rule. The panels the chips open are pop-ups of
// the root view; the bar only sends the messages that open and close them.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/core/view_queries.hpp"
#include "app/sessions/state.hpp"
#include "app/sessions/texts.hpp"
#include "model/session_model.hpp"
#include "app/core/shared_helpers.hpp"
#include "app/git/messages.hpp"
#include "app/sessions/messages.hpp"
#include "app/sessions/texts.hpp"
#include "app/sessions/views.hpp"
#include "app/terminal/messages.hpp"
#include "app/core/window_messages.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/palette.hpp"
#include "ui/styles.hpp"
#include "ui/text_keys/sessions.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/texts.hpp"

namespace veknative::app {

namespace tk = toolkit;
using tk::Length;
using ui::IconKind;
using ui::UiTextKey;
namespace text_key = ui::text_key;

namespace {

tk::Color status_colour(const ui::Palette& p, HostStatus status) {
  switch (status) {
    case HostStatus::Offline: return p.faint;
    case HostStatus::Reconnecting:
    case HostStatus::NotAnswering: return p.amber;
    case HostStatus::TokenRefused: return p.red;
    case HostStatus::Connected:
    case HostStatus::Running: break;
  }
  return p.green;
}

std::string status_word(ui::UiLanguage language, HostStatus status) {
  switch (status) {
    case HostStatus::Running: return tx(language, text_key::RunningStatus);
    case HostStatus::Connected: return tx(language, text_key::Connected);
    case HostStatus::Reconnecting: return tx(language, text_key::Reconnecting);
    case HostStatus::TokenRefused: return tx(language, text_key::TokenRefused);
    case HostStatus::NotAnswering: return tx(language, text_key::NotAnswering);
    case HostStatus::Offline: break;
  }
  return tx(language, text_key::Offline);
}

tk::Element banner_text(std::string text, tk::Color colour) {
  return tk::text(ui::truncate_chars(text, 400))
      .size(12)
      .line_height(1.35f)
      .color(colour)
      .width(Length::fill())
      .wrapping(tk::Wrapping::WordOrGlyph);
}

tk::Element session_status_pill(const ui::Palette& p, ui::UiLanguage language, HostStatus status) {
  const tk::Color c = status_colour(p, status);
  tk::BoxStyle dot;
  dot.background = c;
  dot.border = tk::Border::rounded(3);
  tk::Element row = tk::row({tk::container(tk::space(Length::fixed(5), Length::fixed(5)))
                                 .width(Length::fixed(5))
                                 .height(Length::fixed(5))
                                 .style(dot),
                             label_text(status_word(language, status), 10.5f, c)})
                        .spacing(5)
                        .align_items(tk::Align::Centre);
  tk::BoxStyle pill;
  pill.background = c.with_alpha(0.09f);
  pill.border = tk::Border::rounded(ui::kPillRadius).with(c.with_alpha(ui::kSoftBorderAlpha), 1);
  return tk::container(row).padding(tk::Padding(2, 7)).style(pill);
}

tk::Element branch_chip(const ui::Palette& p, const std::string& branch, bool open) {
  tk::Flex row = tk::row().spacing(4).align_items(tk::Align::Centre);
  row.push(ui::icon(IconKind::Branch, 12, p.teal));
  if (!branch.empty())
    row.push(tk::text(branch)
                 .font(tk::Font::mono())
                 .size(11)
                 .line_height(1.3f)
                 .color(open ? p.text : p.muted)
                 .wrapping(tk::Wrapping::None));
  row.push(open ? ui::icon(IconKind::ChevronUp, 9, p.teal) : ui::icon(IconKind::ChevronDown, 9, p.faint));
  const ui::Palette pal = p;
  return tk::button(row)
      .padding(tk::Padding(3, 8))
      .style([pal, open](const tk::Theme&, tk::ButtonStatus s) {
        tk::ButtonStyle st;
        st.text_color = pal.muted;
        if (open) {
          st.background = pal.hover;
          st.border = tk::Border::rounded(6).with(pal.teal.with_alpha(ui::kStrongBorderAlpha), 1);
        } else {
          st.background = s == tk::ButtonStatus::Hovered ? pal.hover : pal.sunken;
          st.border = tk::Border::rounded(6).with(pal.divider, 1);
        }
        return st;
      })
      .on_press(tk::Msg(msg::BranchPanelToggle()));
}

tk::Element header_icon_button(const ui::Palette& p, IconKind kind, tk::Msg message) {
  return ui::icon_button(p, ui::icon(kind, 15, p.muted), std::move(message));
}

}  // namespace

SessionHeaderPlan session_header_plan(const SessionsView& app) {
  const auto& m = app.session_model;
  SessionHeaderPlan plan;
  const bool draft = app.sessions.new_session.has_value();
  const ui::UiLanguage language = app.ui_language;
  if (draft) {
    plan.title = tx(language, text_key::NewSession);
  } else if (!m.selected_session_id && !m.open_session) {
    plan.title = tx(language, text_key::NoSession);
  } else {
    plan.title = ui::truncate_chars(
        localized_session_title(language, m.selected_session_id.value_or(""), model::session_title(m)), 34);
  }
  if (m.connection == model::Connection::Connected)
    plan.status = m.host_not_answering             ? HostStatus::NotAnswering
                  : !draft && open_session_busy(m) ? HostStatus::Running
                                                   : HostStatus::Connected;
  if (m.connection == model::Connection::Disconnected)
    plan.status = m.token_refused ? HostStatus::TokenRefused : HostStatus::Reconnecting;
  for (const auto& s : m.sessions)
    if (s.parent_session_id) ++plan.subagent_count;
  if (m.selected_session_id && m.open_session && m.open_session->session_id == *m.selected_session_id) {
    for (const auto& job : m.open_session->jobs)
      if (job.status == "running") ++plan.running_jobs;
  }
  plan.agent_team_visible = agent_team_shown(agent_team_of(app.session_model));
  plan.branch = ui::truncate_chars(current_branch(app.root), 24);
  // The draft has no branch of its own yet: the previous session's is not shown on it.
  plan.branch_known = !draft && !current_branch(app.root).empty();
  return plan;
}

tk::Element view_header_chip(const ui::Palette& p, IconKind icon, std::string label, bool show_count,
                             std::uint64_t count, std::string suffix, tk::Color icon_colour, tk::Msg message) {
  tk::Flex row = tk::row().spacing(6).align_items(tk::Align::Centre);
  row.push(ui::icon(icon, 13, icon_colour));
  if (!label.empty()) row.push(label_text(std::move(label), 11.5f, p.muted));
  if (show_count) row.push(label_text(std::to_string(count), 11.5f, p.text));
  if (!suffix.empty()) row.push(label_text(std::move(suffix), 11.5f, p.muted));
  const ui::Palette pal = p;
  return tk::button(tk::container(row).height(Length::fill()).align_y(tk::Align::Centre))
      .height(Length::fixed(26))
      .padding(tk::Padding(3, 10))
      .style([pal](const tk::Theme&, tk::ButtonStatus s) {
        tk::ButtonStyle st;
        st.background = s == tk::ButtonStatus::Hovered ? pal.sunken : pal.hover;  // pressed looks as at rest
        st.border = tk::Border::rounded(ui::kPillRadius).with(pal.border, 1);
        st.text_color = pal.muted;
        return st;
      })
      .on_press(std::move(message));
}

tk::Element view_session_header(const SessionsView& app) {
  const auto& p = ui::palette_for(app.appearance == 1);
  const ui::UiLanguage language = app.ui_language;
  SessionHeaderPlan plan = session_header_plan(app);
  // A narrow session area keeps every control: the chips lose their words (icon and count stay),
  // the title and the branch get shorter, and at the narrowest the branch shows as its icon.
  const float area = session_area_width(app.root);
  const bool compact = area < 820, narrowest = area < 640;
  if (compact) {
    plan.title = ui::truncate_chars(plan.title, narrowest ? 12 : 20);
    plan.branch = narrowest ? std::string() : ui::truncate_chars(plan.branch, 12);
  }
  auto words = [compact](std::string w) { return compact ? std::string() : w; };

  tk::Flex chips = tk::row().spacing(6).align_items(tk::Align::Centre);
  if (plan.agent_team_visible)
    chips.push(view_header_chip(p, IconKind::People, words(tx(language, text_key::AgentTeam)), false, 0, {}, p.teal,
                                tk::Msg(msg::TasksMenuToggle())));
  chips.push(view_header_chip(
      p, IconKind::Sparkle, words(tx(language, text_key::CreationMode)), true, plan.subagent_count,
      words(tx(language, plan.subagent_count == 1 ? text_key::SubagentInline : text_key::SubagentsInline)),
      overlay_is<overlay::SubagentsPanel>(app.overlay) ? p.accent : p.violet, tk::Msg(msg::SubagentsPanelToggle())));
  chips.push(view_header_chip(p, IconKind::Checklist, {}, true, plan.running_jobs,
                              words(tx(language, text_key::BackgroundTasks)),
                              jobs_panel_open(app.root) ? p.accent : p.teal, tk::Msg(msg::JobsPanelToggle())));

  return header_bar(
      p,
      {label_text(plan.title, 13.5f, p.text), session_status_pill(p, language, plan.status),
       tk::space(Length::fixed(4), Length::shrink()), chips, tk::space(Length::fill(), Length::shrink()),
       plan.branch_known ? branch_chip(p, plan.branch, branch_panel_open(app.root))
                         : tk::Element(tk::space(Length::fixed(0), Length::shrink())),
       header_icon_button(p, app.appearance == 1 ? IconKind::Moon : IconKind::Sun, tk::Msg(msg::AppearanceToggled())),
       header_icon_button(p, IconKind::SidebarRight, tk::Msg(msg::FileTreeToggle())),
       header_icon_button(p, IconKind::More, tk::Msg(msg::SessionActionsMenuToggle()))});
}

std::string refused_token_reason(std::string_view reason) {
  // The client's words are English ("browser-session exchange failed: HTTP 401 Unauthorized"):
  // the banner, in either language, keeps only the status code they carry.
  const auto at = reason.find("HTTP ");
  if (at == std::string_view::npos) return std::string(reason);
  std::size_t end = at + 5;
  while (end < reason.size() && reason[end] >= '0' && reason[end] <= '9') ++end;
  return end > at + 5 ? std::string(reason.substr(at, end - at)) : std::string(reason);
}

std::optional<tk::Element> view_connection_banner(const SessionsView& app) {
  const auto& m = app.session_model;
  // The session on screen is one the connected Host does not have (it failed to follow it).
  const bool not_on_host = m.connection == model::Connection::Connected && m.session_not_on_host &&
                           m.session_not_on_host == m.selected_session_id && !app.sessions.new_session;
  if (m.connection != model::Connection::Disconnected && !not_on_host) return std::nullopt;
  const ui::UiLanguage language = app.ui_language;
  const auto& p = ui::palette_for(app.appearance == 1);
  const std::string reason = m.disconnect_reason.empty() ? tx(language, text_key::Offline) : m.disconnect_reason;
  tk::Flex col = tk::column().spacing(8).width(Length::fill());
  tk::BoxStyle style;
  if (not_on_host) {
    // What it held stays on screen; what it had queued went nowhere, and stays listed.
    const std::size_t queued = model::read_next_turn_inbox(m, *m.session_not_on_host).size();
    col.push(banner_text(
        queued == 0 ? tx(language, text_key::SessionNotOnHost)
                    : ui::ui_text_fill(language, text_key::SessionNotOnHostQueued, {{"count", std::to_string(queued)}}),
        p.text));
    style.background = p.amber.with_alpha(0.08f);
    style.border = tk::Border::rounded(10).with(p.amber.with_alpha(ui::kStrongBorderAlpha), 1);
  } else if (!m.token_refused) {
    // The client's own words for the loss (a socket error, an address) are for the log, where the
    // Host client writes them; the banner says what it means to the user, and what the client
    // found wrong with the peer on the Host's port when that is why it dropped it.
    const ui::UiTextKey words =
        m.disconnect_fault == protocol::ev::PeerFault::Misbehaved        ? text_key::HostMisbehavedReconnecting
        : m.disconnect_fault == protocol::ev::PeerFault::NotLaunchedHost ? text_key::HostPortHeldByAnotherProgram
                                                                         : text_key::ConnectionHostLostReconnecting;
    col.push(banner_text(tx(language, words), p.text));
    style.background = p.amber.with_alpha(0.08f);
    style.border = tk::Border::rounded(10).with(p.amber.with_alpha(ui::kStrongBorderAlpha), 1);
  } else {
    col.push(banner_text(
        ui::ui_text_fill(language, text_key::HostRefusedWindowsToken, {{"reason", refused_token_reason(reason)}}),
        p.text));
    const tk::InputStyle look =
        ui::framed_editor_style(p.sunken, p.border, p.text, p.faint, p.accent, true, ui::kControlRadius);
    tk::Element field = tk::text_input(tx(language, text_key::HostAddressWithToken), host_address_text(app.root))
                            .size(12)
                            .padding(7)
                            .width(Length::fill())
                            .on_input([](std::string v) { return tk::Msg(msg::HostAddressEdit(std::move(v))); })
                            .on_submit(tk::Msg(msg::HostAddressConnect()))
                            .style([look](const tk::Theme&, tk::InputStatus) { return look; });
    col.push(tk::row({std::move(field),
                      ui::bordered_button(p, tx(language, text_key::Connect), tk::Msg(msg::HostAddressConnect())),
                      ui::bordered_button(p, tx(language, text_key::ReconnectShared), tk::Msg(msg::HostReconnect()))})
                 .spacing(8)
                 .align_items(tk::Align::Centre)
                 .width(Length::fill()));
    if (const auto& error = host_address_error(app.root)) col.push(banner_text(error->render(language), p.red));
    style.background = p.red.with_alpha(0.06f);
    style.border = tk::Border::rounded(10).with(p.red.with_alpha(ui::kStrongBorderAlpha), 1);
  }
  // It is drawn over the transcript: an opaque card under the tint.
  tk::BoxStyle base;
  base.background = p.background;
  base.border = tk::Border::rounded(10);
  tk::Element card = tk::container(tk::container(col).width(Length::fill()).padding(tk::Padding(9, 12)).style(style))
                         .width(Length::fill())
                         .style(base);
  return tk::container(std::move(card)).width(Length::fill()).padding(tk::Padding(8, 24, 0, 24));
}

}  // namespace veknative::app
