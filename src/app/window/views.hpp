// The sub-views of the main window that the root view places. Each feature draws in its own
// folder's view*.cpp: transcript/ (the transcript), sessions/ and composer/ (the session view with
// its composer, dock and meters, the sidebar and the session menus), pickers/ (pickers and
// popovers), terminal/ (the terminal pane), and window/ (the root view's own layers).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "toolkit/widget.hpp"

namespace veknative::ui {
struct Palette;
}

namespace veknative::app {

class App;
struct SessionsView;    // sessions/view_input.hpp: callers with the App include it
struct TranscriptView;  // transcript/views.hpp: callers with the App include it
struct WindowView;      // window/view_input.hpp: callers with the App include it
namespace views {
struct PickersView;     // pickers/views.hpp: callers with the App include it
}

// ---- transcript ----
// The open session's transcript (virtualised), with its overlays.
toolkit::Element view_transcript(const TranscriptView& app);
// The text of the turn chosen in `selected_turn`, or none.
std::optional<std::string> turn_selection(const TranscriptView& app);
// The per-turn selection card, placed by itself over the window.
toolkit::Element view_turn_selection(const TranscriptView& app);

// ---- session view, composer, dock and meters ----
toolkit::Element view_session(const SessionsView& app);
// The open session's consumption figures, rebuilt on every frame for the usage strip, the context
// usage popover and the root view (which sizes the popover by whether a breakdown is known).
struct ContextBreakdown {
  double system_tokens = 0, tools_tokens = 0, message_tokens = 0;
  friend bool operator==(const ContextBreakdown&, const ContextBreakdown&) = default;
};
struct ContextMeter {
  std::optional<double> pressure_tokens;   // tokens the next request is expected to occupy
  std::optional<double> context_window;    // present only when greater than 0
  std::optional<ContextBreakdown> breakdown;  // present only when all three are known
  std::optional<std::string> decode_speed_text;  // tokens per second, formatted, no unit
  std::uint64_t steps = 0;
  double total_tokens = 0;
  double cache_hit_percent = 0;  // not rounded
  std::uint32_t turns = 0;
  float context_percent = 0;  // a whole number 0..100
  friend bool operator==(const ContextMeter&, const ContextMeter&) = default;
};
ContextMeter context_meter(const SessionsView& app);
toolkit::Element view_context_usage(bool zh, const ui::Palette& palette, const ContextMeter& meter);

// ---- sidebar, pickers, popovers and menus ----
toolkit::Element view_sidebar(const SessionsView& app);
toolkit::Element view_dropdown(const views::PickersView& app);
toolkit::Element view_menu_bar(const WindowView& app);
toolkit::Element view_subagents(const SessionsView& app, const ui::Palette& palette);
toolkit::Element view_session_actions(const SessionsView& app);
toolkit::Element view_delete_workspace(const SessionsView& app);
toolkit::Element view_workspace_menu(const SessionsView& app);
toolkit::Element view_session_menu(const SessionsView& app);
toolkit::Element view_thinking_picker(const views::PickersView& app);
toolkit::Element view_projects(const views::PickersView& app, const ui::Palette& palette);
toolkit::Element view_agent_mode_picker(const views::PickersView& app, const ui::Palette& palette);
toolkit::Element view_permission_presets(const views::PickersView& app, const ui::Palette& palette);
toolkit::Element view_model_picker(const views::PickersView& app);

}  // namespace veknative::app
