// The apps surface: its own pages (the workspace overview, the automation section, the plugins
// page with its experimental catalogue, the guest room), and the page the App has open, drawn by
// the feature that declared it.
#include "app/apps/view.hpp"

#include <fmt/format.h>

#include <cmath>
#include <string>

#include "app/apps/bundles.hpp"
#include "app/core/apps_page.hpp"
#include "app/core/entries.hpp"
#include "app/core/view_queries.hpp"
#include "app/kit/hub_parts.hpp"
#include "app/apps/messages.hpp"
#include "app/apps/state.hpp"
#include "app/apps/view_parts.hpp"
#include "app/kit/view_parts.hpp"
#include "app/sessions/messages.hpp"
#include "app/terminal/messages.hpp"
#include "model/session_model.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/palette.hpp"
#include "ui/pictures.hpp"
#include "ui/styles.hpp"
#include "ui/text_keys/apps.hpp"
#include "ui/text_keys/guest_room.hpp"
#include "ui/text_keys/tickets.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app {

namespace tk = toolkit;
namespace K = ui::text_key;
using tk::Align;
using tk::Element;
using tk::Length;
using ui::IconKind;
using ui::UiTextKey;

namespace apps_view {

tk::Text label(std::string s, float size, tk::Color c) {
  return std::move(tk::text(std::move(s)).size(size).line_height(1.3f).color(c));
}

Element section_card(const ui::Palette& p, std::string title, std::optional<std::string> description, Element body) {
  tk::Flex head =
      tk::column({label(std::move(title), 13, p.text).width(Length::fill())}).spacing(2).width(Length::fill());
  if (description) head.push(label(std::move(*description), 10, p.faint).width(Length::fill()));
  return tk::container(tk::column({head, std::move(body)}).spacing(10).width(Length::fill()))
      .padding(14)
      .width(Length::fill())
      .align_x(Align::Start)
      .align_y(Align::Start)
      .style(ui::panel_box(p.surface, p.border, ui::kCardRadius));
}

Element stat_tile(const ui::Palette& p, ui::IconKind kind, std::string value, std::string name) {
  return tk::container(
             tk::column({tk::container(ui::icon(kind, 15, p.accent)).width(Length::fixed(15)).height(Length::fixed(15)),
                         label(std::move(value), 20, p.text), label(std::move(name), 10.5f, p.faint)})
                 .spacing(4))
      .padding(14)
      .width(Length::fill())
      .style(ui::panel_box(p.surface, p.border, 10));
}

Element scroll_column(Element page, float top, float bottom) {
  return hub::apps_page_scroll(std::move(page), top, bottom);
}

Element spinner_icon(const AppsView&, tk::Color c, float size) { return ui::live_spinner(c, size); }

}  // namespace apps_view

namespace {

using namespace apps_view;

// Sections 0, 2 and 4: the close button, the icon, the title and its description over the body.
Element shared_frame(const ui::Palette& p, ui::UiLanguage language, ui::IconKind icon, ui::UiTextKey title,
                     ui::UiTextKey description, Element body) {
  return hub::apps_page_frame(p, language, icon, title, description, std::move(body), msg::AppsClose());
}

std::string shortest_number(double v) {
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15)
    return fmt::format("{}", static_cast<long long>(v));
  return fmt::format("{}", v);
}

const model::SessionTranscript* open_session_of(const AppsView& app) {
  const auto& m = app.session_model;
  if (!m.selected_session_id || !m.open_session || m.open_session->session_id != *m.selected_session_id) return nullptr;
  return &*m.open_session;
}

// The usage tiles' captions and a workspace's session count are the Host's own words for its
// counters, the same in both interface languages.
constexpr ui::UiLanguage kUsageWordsLanguage = ui::UiLanguage::English;

Element overview_body(const AppsView& app, const ui::Palette& p, ui::UiLanguage language) {
  const auto& m = app.session_model;
  const auto* open = open_session_of(app);
  std::size_t subagents = 0;
  for (const auto& s : m.sessions)
    if (s.parent_session_id) ++subagents;
  const bool selected = m.selected_session_id.has_value();
  const std::size_t jobs = selected && open ? open->jobs.size() : 0;
  const std::size_t reminders = selected && open ? open->schedules.size() : 0;
  tk::Flex body = tk::column().spacing(14).width(Length::fill());
  body.push(
      tk::row({stat_tile(p, ui::IconKind::Checklist, std::to_string(m.sessions.size()), T(language, K::SessionsApps)),
               stat_tile(p, ui::IconKind::Folder, std::to_string(m.workspaces.size()), T(language, K::Workspaces)),
               stat_tile(p, ui::IconKind::People, std::to_string(subagents), T(language, K::Subagents)),
               stat_tile(p, ui::IconKind::Bolt, std::to_string(jobs), T(language, K::JobsApps)),
               stat_tile(p, ui::IconKind::Clock, std::to_string(reminders), T(language, K::Reminders))})
          .spacing(10)
          .width(Length::fill()));
  if (selected && open && open->goal) {
    const auto& g = *open->goal;
    tk::Flex col = tk::column().spacing(6).width(Length::fill());
    col.push(label(g.objective, 13, p.text).width(Length::fill()));
    col.push(label(
        fmt::format("{} · {} / {}", g.phase, shortest_number(g.rounds_started), shortest_number(g.max_goal_rounds)), 10,
        p.faint));
    for (std::size_t i = 0; i < open->todos.size() && i < 6; ++i) {
      const auto& todo = open->todos[i];
      const bool done = todo.status == "completed";
      const ui::IconKind kind = todo.status == "in_progress" ? ui::IconKind::Refresh
                                : done                       ? ui::IconKind::Check
                                                             : ui::IconKind::Dot;
      col.push(tk::row({ui::icon(kind, 12, done ? p.green : p.faint), label(todo.content, 11.5f, p.muted)})
                   .spacing(7)
                   .align_items(Align::Centre));
    }
    body.push(section_card(p, T(language, K::CurrentGoal), T(language, K::SessionGoalAndTodos), col));
  }
  if (selected) {
    const double in = open ? open->input_tokens : 0, out = open ? open->output_tokens : 0;
    const double cache = open ? open->cache_read_tokens : 0;
    const std::uint64_t requests = open ? open->assistant_messages : 0;
    body.push(section_card(
        p, T(language, K::TokenUsage), T(language, K::SettledAssistantMessages),
        tk::row({stat_tile(p, ui::IconKind::File, ui::compact_count(in), T(kUsageWordsLanguage, K::Input)),
                 stat_tile(p, ui::IconKind::Sparkle, ui::compact_count(out), T(kUsageWordsLanguage, K::OutputApps)),
                 stat_tile(p, ui::IconKind::Refresh, ui::compact_count(cache), T(kUsageWordsLanguage, K::CacheRead)),
                 stat_tile(p, ui::IconKind::Checklist, std::to_string(requests), T(kUsageWordsLanguage, K::Requests))})
            .spacing(10)
            .width(Length::fill())));
  }
  tk::Flex list = tk::column().spacing(4).width(Length::fill());
  if (m.workspaces.empty()) list.push(label(T(language, K::NoWorkspacesYet), 11, p.faint));
  for (const auto& w : m.workspaces) {
    const std::string first = w.session_ids.empty() ? std::string() : w.session_ids.front();
    const tk::Color hover = p.hover, text = p.text;
    Element row =
        tk::row({ui::icon(ui::IconKind::Folder, 14, p.teal), label(w.title, 12.5f, p.text).wrapping(tk::Wrapping::None),
                 label(fmt::format("{} {}", w.session_ids.size(), T(kUsageWordsLanguage, K::SessionsAppsWord)), 10,
                       p.faint),
                 tk::horizontal_space(), ui::icon(ui::IconKind::ChevronRight, 12, p.faint)})
            .spacing(8)
            .align_items(Align::Centre)
            .width(Length::fill());
    list.push(tk::button(row)
                  .padding(6)
                  .width(Length::fill())
                  .style([hover, text](const tk::Theme&, tk::ButtonStatus st) {
                    return ui::ghost_button(ui::GhostLook{text, hover}, st);
                  })
                  .on_press(root::M(msg::SessionOpen(first))));
  }
  body.push(section_card(p, T(language, K::Workspaces), T(language, K::SwitchWorkspaceSession), list));
  return body;
}

tk::Color job_status_colour(const ui::Palette& p, const std::string& status) {
  if (status == "failed") return p.red;
  if (status == "completed") return p.green;
  if (status == "running") return p.teal;
  return p.faint;
}

Element automation_body(const AppsView& app, const ui::Palette& p, ui::UiLanguage language) {
  const auto* open = open_session_of(app);
  tk::Flex jobs = tk::column().spacing(4).width(Length::fill());
  if (!open || open->jobs.empty()) jobs.push(label(T(language, K::NoBackgroundJobsSessionApps), 11, p.faint));
  if (open) {
    for (std::size_t i = 0; i < open->jobs.size() && i < 20; ++i) {
      const auto& j = open->jobs[i];
      const tk::Color c = job_status_colour(p, j.status);
      Element pill = tk::container(label(job_status_text(j.status, language), 9.5f, c).wrapping(tk::Wrapping::None))
                         .padding(tk::Padding(1, 6))
                         .style(ui::fill_box(c, ui::kPillRadius, ui::kSoftFillAlpha));
      jobs.push(tk::container(
                    tk::row({pill, label(j.id, 10, p.faint).wrapping(tk::Wrapping::None),
                             label(ui::truncate_chars(j.label, 60), 11.5f, p.muted).wrapping(tk::Wrapping::None),
                             tk::horizontal_space(),
                             ghost_text_button(p, T(language, K::Follow), 9.5f, p.teal, 3, msg::JobFollow(j.id), 6),
                             model::job_ended(j)
                                 ? Element(tk::space(Length::fixed(0), Length::shrink()))
                                 : ghost_text_button(p, T(language, K::Kill), 9.5f, p.red, 3, msg::JobKill(j.id), 6)})
                        .spacing(8)
                        .align_items(Align::Centre)
                        .width(Length::fill()))
                    .padding(4)
                    .width(Length::fill()));
    }
  }
  tk::Flex reminders = tk::column().spacing(4).width(Length::fill());
  if (!open || open->schedules.empty()) reminders.push(label(T(language, K::NoScheduledReminders), 11, p.faint));
  if (open) {
    for (std::size_t i = 0; i < open->schedules.size() && i < 20; ++i) {
      const auto& r = open->schedules[i];
      reminders.push(
          tk::container(
              tk::row({ui::icon(ui::IconKind::Clock, 13, p.accent),
                       label(r.title, 12, p.text).wrapping(tk::Wrapping::None), label(r.kind, 9.5f, p.faint),
                       label(r.scheduledAt, 10, p.muted), tk::horizontal_space(),
                       ghost_text_button(p, T(language, K::Delete), 9.5f, p.red, 3, msg::ScheduleDelete(r.id), 6)})
                  .spacing(8)
                  .align_items(Align::Centre)
                  .width(Length::fill()))
              .padding(4)
              .width(Length::fill()));
    }
  }
  Element buttons =
      tk::row({ui::text_button(p, T(language, K::RefreshJobs), false, root::M(msg::JobsPanelToggle())),
               ui::text_button(p, T(language, K::RefreshReminders), false, root::M(msg::SchedulesToggle()))})
          .spacing(8);
  return tk::column(
             {section_card(p, T(language, K::BackgroundJobsTitle), T(language, K::HostJobRosterSession), jobs),
              section_card(p, T(language, K::ScheduledReminders), T(language, K::HostScheduleRowsSession), reminders),
              buttons})
      .spacing(14)
      .width(Length::fill());
}

// The guest room page while no room is joined: the join form, off until a guest client exists.
Element guest_room_page(const ui::Palette& p, ui::UiLanguage language) {
  // The look of the join form's text fields, drawn without an editor while joining is off.
  const auto field = [&p](std::string placeholder) {
    return tk::container(hub::hub_text(std::move(placeholder), 11, p.faint).wrapping(tk::Wrapping::None))
        .padding(7)
        .width(Length::fill())
        .style(ui::panel_box(p.sunken, p.border, 8));
  };
  tk::Flex page = tk::column().spacing(14).width(Length::fill());
  page.push(
      tk::row({ui::icon_button(p, ui::icon(ui::IconKind::ChevronLeft, 14, p.muted), root::M(msg::AppsClose())),
               ui::icon(ui::IconKind::People, 18, p.accent),
               tk::column(
                   {hub::hub_text(std::string(ui::ui_text(language, ui::text_key::GuestCollaboration)), 18, p.text),
                    hub::hub_text(std::string(ui::ui_text(language, ui::text_key::NoLocalHostRequired)), 11, p.muted)})
                   .spacing(3)})
          .spacing(10)
          .align_items(Align::Centre));
  page.push(hub::hub_text(std::string(ui::ui_text(language, ui::text_key::PasteWholeInviteOwner)), 11, p.faint));
  page.push(field(std::string(ui::ui_text(language, ui::text_key::InviteHttpsCT))));
  page.push(field(std::string(ui::ui_text(language, ui::text_key::NameNotSignedIn))));
  // Joining as a guest needs the collaboration guest client, which this program does not run yet.
  page.push(hub::hub_text(std::string(ui::ui_text(language, ui::text_key::JoiningRoomAsGuest)), 10.5f, p.amber));
  page.push(tk::row({tk::horizontal_space(),
                     hub::primary_button(p, std::string(ui::ui_text(language, ui::text_key::JoinCollaboration)),
                                         std::nullopt)})
                .width(Length::fill()));
  page.push(hub::hub_text(std::string(ui::ui_text(language, ui::text_key::ChatFilesDiffAnd)), 9.5f, p.faint));
  return tk::container(std::move(page)).padding(tk::Padding(4, 0, 16, 0)).width(Length::fill());
}

}  // namespace

Element view_overview_page(const AppsSlice&, const ViewFacts& facts) {
  const AppsView app(facts.root);
  const auto& p = ui::palette_for(app.appearance == 1);
  return shared_frame(p, app.ui_language, ui::IconKind::Grid, K::WorkspaceOverview, K::GoalsUsageSessionsAnd,
                      overview_body(app, p, app.ui_language));
}

Element view_plugins_apps_page(const AppsSlice&, const ViewFacts& facts) {
  const AppsView app(facts.root);
  return view_plugins_page(app, ui::palette_for(app.appearance == 1), app.ui_language);
}

Element view_automation_page(const AppsSlice&, const ViewFacts& facts) {
  const AppsView app(facts.root);
  const auto& p = ui::palette_for(app.appearance == 1);
  return shared_frame(p, app.ui_language, ui::IconKind::Clock, K::AutomationTasks, K::BackgroundJobsAndScheduled,
                      automation_body(app, p, app.ui_language));
}

Element view_guest_room_apps_page(const AppsSlice&, const ViewFacts& facts) {
  // No room can be joined as a guest yet, so there is no composer under the screen.
  return scroll_column(guest_room_page(ui::palette_for(facts.appearance == 1), facts.ui_language), 22, 16);
}

Element view_apps(const App& app, AppsPage section) {
  // A page no feature declared shows the guest room's, as any page but the declared ones always did.
  const AppsPageView* page = apps_page_view(section);
  if (!page) page = apps_page_view(AppsPage::GuestRoom);
  return page->view(app, ViewFacts(app));
}

Element view_open_apps_page(const App& app) { return view_apps(app, open_apps_page(app)); }

}  // namespace veknative::app
