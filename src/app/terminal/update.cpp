// Handlers of the terminal pane, the background jobs panel and the scheduled reminders of the
// selected session. They change only the feature's record; what goes to the Host goes into the
// sink, in the order it is to be sent.
#include "app/terminal/update.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/terminal/messages.hpp"

namespace veknative::app::terminal {

Task pane_toggle(TerminalSlice& t, Context& ctx, Message&) {
  t.terminal_pane = !t.terminal_pane;
  // The Host client holds one terminal: the one of another session (opened before a switch)
  // does not count as this session's, and asking for a new one closes it.
  const auto& selected = ctx.facts.selected_session;
  const bool attached = t.terminal_id && ctx.facts.open_terminal_id == t.terminal_id;
  if (t.terminal_pane && selected && !attached) ctx.effects.host(protocol::cmd::OpenTerminal{*selected});
  return Task::none();
}

Task input_edited(TerminalSlice& t, Context&, Message& m) {
  t.terminal_input = m.get<kind::TerminalInputEdited>();
  return Task::none();
}

Task input_send(TerminalSlice& t, Context& ctx, Message&) {
  std::string line = std::move(t.terminal_input);
  t.terminal_input.clear();
  ctx.effects.host(protocol::cmd::WriteTerminal{line + "\r"});
  return Task::none();
}

Task interrupt(TerminalSlice&, Context& ctx, Message&) {
  ctx.effects.host(protocol::cmd::WriteTerminal{std::string(1, '\x03')});
  return Task::none();
}

Task pane_close(TerminalSlice& t, Context& ctx, Message&) {
  t.terminal_pane = false;
  ctx.effects.host(protocol::cmd::CloseTerminal{});
  return Task::none();
}

Task jobs_panel_toggle(TerminalSlice&, Context& ctx, Message&) {
  if (!toggle_overlay(ctx.overlay, overlay::JobsPanel{ctx.facts.cursor})) {
    ctx.effects.host(protocol::cmd::UnfollowJob{});
    return Task::none();
  }
  ctx.effects.close_popovers();
  if (const auto& selected = ctx.facts.selected_session) ctx.effects.host(protocol::cmd::ListJobs{*selected});
  return Task::none();
}

Task jobs_panel_close(TerminalSlice&, Context& ctx, Message&) {
  if (close_overlay<overlay::JobsPanel>(ctx.overlay)) ctx.effects.host(protocol::cmd::UnfollowJob{});
  return Task::none();
}

Task jobs_refresh(TerminalSlice&, Context& ctx, Message&) {
  if (const auto& selected = ctx.facts.selected_session) ctx.effects.host(protocol::cmd::ListJobs{*selected});
  return Task::none();
}

Task schedules_toggle(TerminalSlice& t, Context& ctx, Message&) {
  t.open_schedules_at_start = !t.open_schedules_at_start;
  const auto& selected = ctx.facts.selected_session;
  if (t.open_schedules_at_start && selected) {
    ctx.effects.host(protocol::cmd::ListSchedules{*selected});
    ctx.effects.host(protocol::cmd::LoadScheduleCatalog{});
  }
  return Task::none();
}

Task job_kill(TerminalSlice& t, Context& ctx, Message& m) {
  if (const auto& selected = ctx.facts.selected_session) {
    t.kill_asked = m.get<kind::JobKill>();
    t.kill_refused.reset();
    ctx.effects.host(protocol::cmd::KillJob{*selected, m.get<kind::JobKill>()});
  }
  return Task::none();
}

Task job_follow(TerminalSlice&, Context& ctx, Message& m) {
  if (const auto& selected = ctx.facts.selected_session)
    ctx.effects.host(protocol::cmd::FollowJob{*selected, m.get<kind::JobFollow>()});
  return Task::none();
}

Task job_unfollow(TerminalSlice&, Context& ctx, Message&) {
  ctx.effects.host(protocol::cmd::UnfollowJob{});
  return Task::none();
}

Task schedule_delete(TerminalSlice&, Context& ctx, Message& m) {
  const auto& selected = ctx.facts.selected_session;
  if (!selected) return Task::none();
  // A named text rather than a literal: GCC 12 misreads the moved literal's bounds (-Warray-bounds).
  static const std::string kDeleting = "deleting schedule…";
  ctx.effects.status(kDeleting);
  ctx.effects.host(protocol::cmd::DeleteSchedule{*selected, m.get<kind::ScheduleDelete>()});
  return Task::none();
}

// The session model changed: once connected with a session selected, the jobs panel and the
// schedules that the start-up switches opened list their records and --terminal opens the
// session's terminal; an open terminal follows the window's size.
Task model_follow(TerminalSlice& t, Context& ctx, Message&) {
  const bool connected = ctx.facts.host_connected;
  const auto& selected = ctx.facts.selected_session;
  bool opened = false;
  const bool jobs_panel = overlay_is<overlay::JobsPanel>(ctx.overlay);
  if (!t.jobs_schedules_requested && (jobs_panel || t.open_schedules_at_start) && connected && selected) {
    t.jobs_schedules_requested = true;
    if (jobs_panel) ctx.effects.host(protocol::cmd::ListJobs{*selected});
    if (t.open_schedules_at_start) {
      ctx.effects.host(protocol::cmd::ListSchedules{*selected});
      ctx.effects.host(protocol::cmd::LoadScheduleCatalog{});
    }
  }
  if (selected && t.terminal_id && !t.terminal_size_sent) sync_size(t, true, ctx.facts.window, ctx.effects);
  if (t.open_terminal_at_start && !t.terminal_requested && connected && selected) {
    t.terminal_requested = true;
    t.terminal_pane = true;
    ctx.effects.host(protocol::cmd::OpenTerminal{*selected});
    opened = true;
  }
  return opened ? Task::none() : Task::unchanged();
}

// The open session's terminal follows the window's size.
Task size_sync(TerminalSlice& t, Context& ctx, Message&) {
  sync_size(t, ctx.facts.selected_session.has_value(), ctx.facts.window, ctx.effects);
  return Task::unchanged();
}

void sync_size(TerminalSlice& state, bool session_selected, toolkit::Size window, EffectSink& effects) {
  if (!session_selected || !state.terminal_id) {
    state.terminal_size_sent = false;
    return;
  }
  auto clamp16 = [](double v) { return static_cast<std::uint16_t>(std::clamp(v, 0.0, 65535.0)); };
  const double w = window.width, h = window.height;
  std::uint16_t cols = clamp16(std::floor(std::max(w - 268.0 - 48.0, 320.0) / 8.5));
  std::uint16_t rows = clamp16(std::floor(std::max(h - 300.0, 180.0) / 17.0));
  cols = std::clamp<std::uint16_t>(cols, 40, 200);
  rows = std::clamp<std::uint16_t>(rows, 10, 80);
  if (state.terminal_size_sent && state.terminal_size == std::make_pair(cols, rows)) return;
  state.terminal_size_sent = true;
  state.terminal_size = {cols, rows};
  effects.host(protocol::cmd::ResizeTerminal{cols, rows});
}

void follow_host_terminal(TerminalSlice& state, const protocol::ev::TerminalOpened& opened) {
  state.terminal_id = opened.id;
  state.terminal_size_sent = false;
}
void follow_host_terminal(TerminalSlice& state, const protocol::ev::TerminalClosed&) {
  state.terminal_id.reset();
  state.terminal_size_sent = false;
}
void follow_host_terminal(TerminalSlice& state, const protocol::ev::Error& failed) {
  if (failed.context != "job/kill") return;
  if (auto job = std::exchange(state.kill_asked, std::nullopt))
    state.kill_refused = TerminalSlice::KillRefusal{std::move(*job), failed.code, failed.message};
}
void follow_host_terminal(TerminalSlice& state, const protocol::ev::JobKilled& killed) {
  if (state.kill_asked == killed.job_id) state.kill_asked.reset();
  if (state.kill_refused && state.kill_refused->job_id == killed.job_id) state.kill_refused.reset();
}

}  // namespace veknative::app::terminal
