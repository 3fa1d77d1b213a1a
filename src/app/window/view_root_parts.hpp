// The pieces of the main window's root view: the title bar and the rails, the side panes, the modal
// cards and the popover slot with its placement rules (the layers over the whole window are the
// features' registrations, core/entries.hpp). `view_root`
// (view_root.cpp) puts them together; tests reach the rules through here.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/kit/view_parts.hpp"
#include "app/pictures/view_input.hpp"
#include "app/settings/view.hpp"
#include "app/terminal/view_jobs.hpp"
#include "app/core/entries.hpp"
#include "app/window/root_view.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/icon_kind.hpp"
#include "ui/language.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::app {

class App;

// ---- frame ----
toolkit::Element view_title_bar(const App& app, const ui::Palette& p, toolkit::Element body);
toolkit::Element window_resize_grip(toolkit::Length width, toolkit::Length height, toolkit::Align ax, toolkit::Align ay,
                                    std::uint8_t direction, toolkit::CursorShape cursor);
// The window's status line at its foot: the session model's status text (`AppStatusLine`) on one
// line, as the last action or Host event worded it in the window's language; every new text
// replaces it whole, and it is never emptied by the view. Line breaks in it read as spaces.
inline constexpr float kStatusLineHeight = 24;
inline constexpr const char* kStatusLineId = "window-status-line";
std::string status_line_text(std::string_view line);
toolkit::Element view_status_line(const RootViewInput& app, const ui::Palette& p);
// Whether the left rail's required-update notice applies (a required update while a turn runs).
bool required_update_notice(const App& app);

// ---- rails ----
toolkit::Element view_left_rail(const RootViewInput& app);
toolkit::Element view_collapsed_rail(const RootViewInput& app, const ui::Palette& p);
toolkit::Element rail_icon_button(const ui::Palette& p, ui::IconKind icon, std::string tooltip, bool highlighted,
                                  bool badge, Message message);
toolkit::Element rail_tooltip(toolkit::Element target, const ui::Palette& p, std::string text);
// The required-update notice's download icon, `size` px square, rocking about its centre twice per
// animation cycle; both rails show it.
toolkit::Element rocking_update_icon(toolkit::Color accent, float size);
// Both rails' background: a vertical fade between the two header surfaces, or the first alone while
// gradients are off.
toolkit::Background rail_background(const ui::Palette& p);
// 0 signed out, 1 connecting, 2 online, 3 failed, 4 disconnected.
std::uint8_t relay_badge_status(const RootViewInput& app);
// The relay account as the badge names it: the initial in upper case ("·" for an empty name, "本" in
// both languages when no account is signed in), the trimmed name, and the roles of the tickets identity joined
// by " · " (none while the App holds no identity).
struct AccountBadge {
  std::string initial;
  std::string name;
  bool signed_in = false;
  std::optional<std::string> roles;
};
AccountBadge account_badge_text(const RootViewInput& app);
// The Apps button's count on both rails: the selected session's reminders and the loaded tickets
// that are neither done nor rejected (the counts the apps launcher shows beside its entries).
std::size_t apps_badge_count(const RootViewInput& app);
// What the left rail's header and footer show, derived from the App on every frame.
struct RailPlan {
  bool version_on_title = false;  // the title line carries the version (a rail of 288 px or more)
  std::uint8_t link = 0;          // relay_badge_status
  std::size_t apps_badge = 0;     // 0: no badge on the Apps button
  bool apps_active = false;
  AccountBadge account;
  std::string second_line;  // under the account's name
  bool update_button = false;
  float cut_width = 0;  // the account card's texts are cut to this width
};
RailPlan rail_plan(const RootViewInput& app);
// The 7 px strip over the left edge of the session area that drags the rail's width.
toolkit::Element rail_resize_handle(const RootViewInput& app);

// ---- the features' views in their places (core/entries.hpp) ----
// The first view of the place that has something to show, by rank.
std::optional<toolkit::Element> first_placed_view(const RootViewInput& app, ViewPlace place);
// A member of the popover slot as its feature draws it (nothing where none is declared) and the
// height it asks for.
struct PopoverContent {
  toolkit::Element view;
  float height = 0;
};
PopoverContent popover_content(const RootViewInput& app, int member);

// ---- side panes ----
toolkit::Element side_pane_with_splitter(const RootViewInput& app, toolkit::Element pane);
std::optional<toolkit::Element> view_trajectory_record_panel(const RootViewInput& app);

// Where the title-bar menu's card stands for the menu's anchor.
float window_menu_left(float anchor_x, float window_width);

// ---- the popover slot ----
toolkit::Element popover_slot(const RootViewInput& app, const toolkit::Element& base);
// Which member of the slot is drawn: 0 none, 1 tree menu .. 20 per-turn selection, in slot order.
int popover_slot_member(const RootViewInput& app);
std::pair<float, float> place_popover_at_point(float W, float H, float x, float y, float w, float h);
float model_picker_height(const RootViewInput& app);
float agent_mode_picker_height(const RootViewInput& app);
float jobs_panel_height(const RootViewInput& app);
float subagents_popover_height(const RootViewInput& app);
std::optional<toolkit::Point> agent_team_enabled(const RootViewInput& app);

// ---- panels of features that draw their own content later; here their plain cards ----
toolkit::Element view_link_menu(const RootViewInput& app);
toolkit::Element view_plus_menu(const RootViewInput& app, const ui::Palette& p);

}  // namespace veknative::app
