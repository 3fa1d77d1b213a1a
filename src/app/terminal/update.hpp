// The terminal feature's handlers: each takes the feature's record, the handler context and the
// message. Each entry X(Kind, function) registers `terminal::function` for `kind::Kind`.
#pragma once

#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/terminal/messages.hpp"
#include "app/terminal/state.hpp"
#include "protocol/host_event.hpp"

#define VEK_TERMINAL_HANDLERS(X) \
  X(TerminalModelFollow, model_follow) \
  X(TerminalPaneToggle, pane_toggle) \
  X(TerminalInputEdited, input_edited) \
  X(TerminalInputSend, input_send) \
  X(TerminalInterrupt, interrupt) \
  X(TerminalPaneClose, pane_close) \
  X(JobsPanelToggle, jobs_panel_toggle) \
  X(JobsPanelClose, jobs_panel_close) \
  X(JobsRefresh, jobs_refresh) \
  X(SchedulesToggle, schedules_toggle) \
  X(JobKill, job_kill) \
  X(JobFollow, job_follow) \
  X(JobUnfollow, job_unfollow) \
  X(ScheduleDelete, schedule_delete) \
  X(TerminalSizeSync, size_sync)

namespace veknative::app::terminal {

using toolkit::Task;

#define VEK_DECLARE_TERMINAL_HANDLER(Kind, fn) Task fn(TerminalSlice& state, Context& context, Message& message);
VEK_TERMINAL_HANDLERS(VEK_DECLARE_TERMINAL_HANDLER)
#undef VEK_DECLARE_TERMINAL_HANDLER

// The Host opened or closed the terminal: its id is kept, and its size follows the window from
// the next tick on; a job's kill and its refusal end the kill the jobs panel asked for.
void follow_host_terminal(TerminalSlice& state, const protocol::ev::TerminalOpened& opened);
void follow_host_terminal(TerminalSlice& state, const protocol::ev::TerminalClosed& closed);
void follow_host_terminal(TerminalSlice& state, const protocol::ev::Error& failed);
void follow_host_terminal(TerminalSlice& state, const protocol::ev::JobKilled& killed);

// The open terminal's columns and rows follow the window's size: the Host is told when they
// change. Without a selected session or a terminal the size counts as not sent.
void sync_size(TerminalSlice& state, bool session_selected, toolkit::Size window, EffectSink& effects);

}  // namespace veknative::app::terminal
