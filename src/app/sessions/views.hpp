// The pieces of the session view: the header bar, the tab row, the terminal pane, the reminders
// panel, the usage strip and the context usage popover (the composer and its dock are the
// composer's, composer/views.hpp). Each piece is a pure function of the App (or of the values it
// is given); the small "plan" records say what a piece shows, so that tests can check the choices
// without reading pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/core/agent_team.hpp"
#include "app/core/view_queries.hpp"
#include "app/sessions/view_input.hpp"
#include "app/kit/view_parts.hpp"
#include "model/terminal_pane.hpp"
#include "toolkit/core.hpp"
#include "toolkit/runtime/msg.hpp"
#include "toolkit/render/render.hpp"
#include "toolkit/widgets/widget.hpp"
#include "ui/icon_kind.hpp"
#include "ui/language.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::ui {
enum class UiTextKey : std::uint16_t;
}

namespace veknative::app {

// ---- the session view, the sidebar, the session popovers and menus, the context meter ----
// The open session's consumption figures, rebuilt on every frame for the usage strip, the context
// usage popover and the root view (which sizes the popover by whether a breakdown is known).
struct ContextBreakdown {
  double system_tokens = 0, tools_tokens = 0, message_tokens = 0;
  friend bool operator==(const ContextBreakdown&, const ContextBreakdown&) = default;
};
struct ContextMeter {
  std::optional<double> pressure_tokens;         // tokens the next request is expected to occupy
  std::optional<double> context_window;          // present only when greater than 0
  std::optional<ContextBreakdown> breakdown;     // present only when all three are known
  std::optional<std::string> decode_speed_text;  // tokens per second, formatted, no unit
  std::uint64_t steps = 0;
  double total_tokens = 0;
  double cache_hit_percent = 0;  // not rounded
  std::uint32_t turns = 0;
  float context_percent = 0;  // a whole number 0..100
  friend bool operator==(const ContextMeter&, const ContextMeter&) = default;
};
ContextMeter context_meter(const SessionsView& app);
toolkit::Element view_context_usage(ui::UiLanguage language, const ui::Palette& palette, const ContextMeter& meter);
toolkit::Element view_sidebar(const SessionsView& app);
toolkit::Element view_subagents(const SessionsView& app, const ui::Palette& palette);
toolkit::Element view_session_actions(const SessionsView& app);
toolkit::Element view_delete_workspace(const SessionsView& app);
toolkit::Element view_workspace_menu(const SessionsView& app);
toolkit::Element view_session_menu(const SessionsView& app);
// The same as the popover slot's members (its update_entries.hpp places them), and the height of
// the usage card (taller with the context's breakdown).
std::optional<toolkit::Element> view_subagents_popover(const SessionsSlice& sessions, const ViewFacts& facts);
std::optional<toolkit::Element> view_usage_popover(const SessionsSlice& sessions, const ViewFacts& facts);
float usage_popover_height(const SessionsSlice& sessions, const ViewFacts& facts);
std::optional<toolkit::Element> view_session_menu_popover(const SessionsSlice& sessions, const ViewFacts& facts);
std::optional<toolkit::Element> view_session_actions_popover(const SessionsSlice& sessions, const ViewFacts& facts);
std::optional<toolkit::Element> view_delete_workspace_popover(const SessionsSlice& sessions, const ViewFacts& facts);
std::optional<toolkit::Element> view_workspace_menu_popover(const SessionsSlice& sessions, const ViewFacts& facts);

namespace views {
// The sessions the subagent popover lists: those with a parent session, in list order.
std::size_t subagent_session_count(const SessionsView& app);
// The subagent popover's card height: clamp(min(n, 8) x 36 + 85, 140, 440).
float subagents_card_height(std::size_t n);

}  // namespace views

// ---- small shared elements ----

// The drop-down trigger of the new-session screen: icon, label and a chevron (up while open).
toolkit::Element session_view_chip(const ui::Palette& p, ui::IconKind kind, std::string label, bool open,
                                   toolkit::Msg message);
// A tab of the session view: label and count over a 2 px bar, accent while active.
toolkit::Element session_view_helper(const ui::Palette& p, std::string label, std::uint64_t count, bool active,
                                     toolkit::Msg message);

// ---- session view ----

enum class SessionScreen { Apps, NewSession, Chat };
enum class SessionBody { None, Terminal, RemindersAndTranscript, Transcript };
struct SessionViewPlan {
  SessionScreen screen = SessionScreen::Chat;
  SessionBody body = SessionBody::Transcript;
};
SessionViewPlan session_view_plan(const SessionsView& app);

// The blocks of the session area from top to bottom.
enum class SessionBlock : std::uint8_t {
  Header,
  Apps,
  SidePane,
  NewSession,
  TabRow,
  Terminal,
  Reminders,
  Transcript,
  GoalStrip,
  Notices,
  UsageStrip
};
// `pane_built`: the side pane view gave an element; it is placed unless the settings window has
// taken the pane (then it is built and dropped).
std::vector<SessionBlock> session_view_blocks(const SessionsView& app, bool pane_built);

// The workspace chip's label of the new-session screen.
std::string new_session_workspace_label(const SessionsView& app);
// The top padding of the new-session screen for a window height.
float new_session_top_padding(float window_height);

// ---- session header bar ----

// The header pill: the link to the Host while it is down or not answering, else the open
// session's own state.
enum class HostStatus : std::uint8_t { Offline, Connected, Running, Reconnecting, TokenRefused, NotAnswering };
// What the header bar shows, derived from the App on every frame.
struct SessionHeaderPlan {
  std::string title;  // "New session" for a draft, else the session title cut to 34 characters
  HostStatus status = HostStatus::Offline;
  std::uint64_t subagent_count = 0;  // listed sessions that have a parent session
  std::uint64_t running_jobs = 0;    // jobs of the selected session whose status is "running"
  bool agent_team_visible = false;
  std::string branch;         // the current branch cut to 24 characters
  bool branch_known = false;  // git named one: a folder that is no repository shows no branch chip
};
SessionHeaderPlan session_header_plan(const SessionsView& app);
// The bar across the top of the session area: title, Host status, the three task chips, the
// branch chip and the appearance, files and session-actions buttons over a 1 px rule.
toolkit::Element view_session_header(const SessionsView& app);
// The reason the token banner shows: the status code of the client's English words, else them.
std::string refused_token_reason(std::string_view reason);
// Under the header while the link to the Host is down: the Host client's reason with
// "reconnecting", or, when the Host refused the token, a field for the address it prints now.
std::optional<toolkit::Element> view_connection_banner(const SessionsView& app);
// The pill button of the task chips: icon, then label, count and suffix where given.
toolkit::Element view_header_chip(const ui::Palette& p, ui::IconKind icon, std::string label, bool show_count,
                                  std::uint64_t count, std::string suffix, toolkit::Color icon_colour,
                                  toolkit::Msg message);

// ---- tab row ----

struct TabRowPlan {
  std::uint64_t chat_count = 0;
  bool trajectory_tab = false;
  std::uint64_t trajectory_count = 0;
  bool trajectory_active = false;
  std::optional<std::string> topic;  // collapsed; shown when `pill_width` is present
  std::optional<float> pill_width;
  std::string pill_text;
};
TabRowPlan tab_row_plan(const SessionsView& app);
// The latest non-blank user prompt of the open session, with its white space collapsed.
std::optional<std::string> session_topic(const SessionsView& app);
// White space runs become one space; the ends are trimmed.
std::string collapse_white_space(std::string_view text);
toolkit::Element session_tab_row(const SessionsView& app, const ui::Palette& p);

// ---- usage strip and context popover ----

toolkit::Element view_usage_strip(const SessionsView& app);
toolkit::Element view_usage_row(const ui::Palette& p, ui::IconKind kind, std::string label,
                                std::optional<std::string> value);
toolkit::Element view_usage_divider(const ui::Palette& p, bool light);
// "cache hit" and the share with one decimal, right-aligned in four characters, then "%".
std::string cache_hit_text(ui::UiLanguage language, double percent);
// 999, 1K, 1.3K, 100K, 1000K, 1.5M: the popover's short token counts.
std::string format_token_count(double x);
// The speed text for tokens per second: no decimals from 10 on, one below.
std::string decode_speed_text(double rate);
// The popover's panel height: 128 with a breakdown, else 70.
float context_usage_panel_height(const ContextMeter& meter);
// The bar's fill segments: (length in px, colour index 0 system/grey, 1 tools, 2 messages).
std::vector<std::pair<float, int>> context_bar_segments(const ContextMeter& meter);

}  // namespace veknative::app
