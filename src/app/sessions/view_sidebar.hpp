// The sidebar of the main window (workspaces with their sessions, saved remote rooms and session
// search results) and the session side pane, with the figures the views derive for them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core/message.hpp"
#include "app/kit/sidebar_buttons.hpp"
#include "app/sessions/view_input.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/icon_kind.hpp"
#include "ui/language.hpp"
#include "ui/palette_fwd.hpp"
#include "vek/wire/titles.hpp"

namespace veknative::app {

class App;

namespace views {

toolkit::Element view_sidebar_workspaces(const SessionsView& app, const ui::Palette& p);
// 18 x 18 around a 10.5 px icon, in the icon buttons' hover look (the toolkit's own look fills it
// with the accent, on which an accent icon would vanish).
toolkit::Element small_icon_button(const ui::Palette& p, ui::IconKind kind, toolkit::Color color, Message message);

// The groups as the sidebar lists them.
std::vector<vek::wire::SidebarGroupRefs> sidebar_groups(const SessionsView& app);
// A group's key for collapsing and hovering: its workspace id, else "other".
std::string sidebar_group_key(const vek::wire::SidebarGroupRefs& group);
// The group's rows in display order: by title while sorting by title, pinned ones first always.
std::vector<const vek::wire::SessionSummary*> sidebar_group_rows(const SessionsView& app,
                                                                 const vek::wire::SidebarGroupRefs& group);
// A session runs: its flag, or it is the open session while a turn is in flight.
bool sidebar_session_busy(const SessionsView& app, const vek::wire::SessionSummary& session);
struct SidebarCounts {
  std::size_t projects = 0, sessions = 0, running = 0;
  friend bool operator==(const SidebarCounts&, const SidebarCounts&) = default;
};
SidebarCounts sidebar_counts(const SessionsView& app, const std::vector<vek::wire::SidebarGroupRefs>& groups);
// A session row's title: "↳ " for a child session, cut to 20 characters while hovered, else 22.
std::string sidebar_row_title(const vek::wire::SessionSummary& session, bool hovered,
                              ui::UiLanguage language = ui::UiLanguage::English);

// The collaboration state of a session's shared space, as the row's badge shows it.
struct SidebarBadgeState {
  enum class Kind : std::uint8_t { None, Starting, Live, Other };
  Kind kind = Kind::None;
  std::uint32_t guests = 0;
};
// A session of a shared workspace (or a room's own session) reads its space's state and guests;
// a workspace is shared while it has a space.
SidebarBadgeState collab_workspace_badges(const SessionsView& app, const std::string& session_id);
bool collab_workspace_shared(const SessionsView& app, const std::string& workspace_id);

// The stretch of the sidebar's list, in the list's own coordinates, whose rows the view builds:
// a screen above what shows and two below, moved on in steps so that a short scroll builds no row
// anew. Before the list said how tall its area is, the window's height stands for it.
// The gap between the sections of the sidebar's list.
inline constexpr float kSidebarGap = 3;
struct SidebarSpan {
  float top = 0, bottom = 0;
};
SidebarSpan sidebar_built_span(const SessionsSlice& sessions, float window_height);
// The step of the built stretch a scroll offset falls in.
int sidebar_scroll_step(float offset);
// Sections of the scroll area, pushed in order onto its column, whose groups start `top` down the
// list: each group's header, and its rows near the built stretch with a space of their height
// standing for those before and after, so that the list is as tall as with all of them.
void push_sidebar_groups(const SessionsView& app, const ui::Palette& p,
                         const std::vector<vek::wire::SidebarGroupRefs>& groups, toolkit::Flex& column, float top = 0);
// Nothing while there are no results.
std::optional<toolkit::Element> view_search_results(const SessionsView& app, const ui::Palette& p);

// The side pane of the session view for the open pane kind (`App::modal`), or nothing.
std::optional<toolkit::Element> view_session_pane(const SessionsView& app);

}  // namespace views
}  // namespace veknative::app
