// The pieces of the main window's root view: the frame's layers, the title bar and the rails, the
// side panes, the modal cards, the popover slot with its placement rules, and the full-window
// readers. `view_root` (view_root.cpp) puts them together; tests reach the rules through here.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/core/message.hpp"
#include "app/pictures/view_input.hpp"
#include "app/window/root_view.hpp"
#include "toolkit/widgets.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::ui {
enum class UiTextKey : std::uint16_t;
}

namespace veknative::app {

class App;

namespace root {

// A message for a widget handler.
toolkit::Msg M(Message message);
// A UI text in the interface language, as an owned string.
std::string T(bool zh, ui::UiTextKey key);
// An element that takes no room and no presses.
toolkit::Element nothing();
// max(min(preferred, limit), floor): the popover offset rule.
float clamp_offset(float preferred, float limit, float floor);

// A full-size area painted `color` whose press sends `on_press`.
toolkit::Element backdrop(toolkit::Color color, Message on_press);
// The base, a backdrop of black at `alpha` sending `backdrop_press`, and the card centred with
// `padding` around it; when `swallow`, the card sits in a mouse area that sends the no-op message.
toolkit::Element modal_layer(toolkit::Element base, float alpha, Message backdrop_press, toolkit::Element card,
                             float padding, bool swallow);
// The base, a transparent backdrop sending `close`, and the popover placed at (left, top).
toolkit::Element anchored_popover_layer(toolkit::Element base, Message close, toolkit::Element popover, float left,
                                        float top);
// The standard popover card frame: raised surface, border, radius 12, soft shadow.
toolkit::BoxStyle popover_card_style(const ui::Palette& p, float radius = 12, float shadow_alpha = 0.45f,
                                     float shadow_y = 10);
// The dialog card's frame: surface, border, radius 14, and a soft shadow unless `shadow` is off.
toolkit::BoxStyle dialog_card_style(const ui::Palette& p, bool shadow = true);
// A dialog card `width` wide around `column`, padded 18 by 20.
toolkit::Element dialog_card(const ui::Palette& p, toolkit::Element column, float width, bool shadow = true);
// A vertical gap of `h` px.
toolkit::Element vspace(float h);
// A text over the full width, wrapped at words (else anywhere).
toolkit::Element wrapped_text(std::string text, float size, toolkit::Color color);
// A card of fixed size in the standard frame, optionally swallowing presses.
toolkit::Element framed_card(const ui::Palette& p, toolkit::Element content, float width, std::optional<float> height,
                             bool swallow, float radius = 12);

}  // namespace root

// ---- frame ----
toolkit::Element view_title_bar(const App& app, const ui::Palette& p, toolkit::Element body);
toolkit::Element window_resize_grip(toolkit::Length width, toolkit::Length height, toolkit::Align ax,
                                    toolkit::Align ay, std::uint8_t direction, toolkit::CursorShape cursor);
// The update dialog layer: none when it is not drawn.
std::optional<toolkit::Element> update_dialog_layer(const App& app);
// Whether the left rail's required-update notice applies (a required update while a turn runs).
bool required_update_notice(const App& app);

// ---- rails ----
toolkit::Element view_left_rail(const RootViewInput& app);
toolkit::Element view_collapsed_rail(const RootViewInput& app, const ui::Palette& p);
toolkit::Element rail_icon_button(const ui::Palette& p, std::uint8_t icon, std::string tooltip, bool highlighted,
                                  bool badge, Message message);
toolkit::Element rail_tooltip(toolkit::Element target, const ui::Palette& p, std::string text);
// Both rails' background: a vertical fade between the two header surfaces, or the first alone while
// gradients are off.
toolkit::Background rail_background(const ui::Palette& p);
// 0 signed out, 1 connecting, 2 online, 3 failed, 4 disconnected.
std::uint8_t relay_badge_status(const RootViewInput& app);
// The relay account as the badge names it: the initial in upper case ("·" for an empty name, "本"
// when no account is signed in), the trimmed name, and the roles of the tickets identity joined
// by " · " (none while the App holds no identity).
struct AccountBadge {
  std::string initial;
  std::string name;
  bool signed_in = false;
  std::optional<std::string> roles;
};
AccountBadge account_badge_text(const RootViewInput& app);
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

// ---- side panes ----
toolkit::Element side_pane_with_splitter(const RootViewInput& app, toolkit::Element pane);
toolkit::Element view_plan_pane(const RootViewInput& app, bool zh, const ui::Palette& p);
// A markdown document drawn in a side pane at the interface's font size, its links and code
// actions answered as the main window's own messages.
toolkit::Element pane_markdown(const ViewFacts& app, std::string_view markdown, bool zh, const ui::Palette& p);
std::optional<toolkit::Element> view_trajectory_record_panel(const RootViewInput& app);
std::optional<toolkit::Element> view_file_preview(const RootViewInput& app);
std::optional<toolkit::Element> view_files_pane(const RootViewInput& app);
std::optional<toolkit::Element> view_side_files_pane(const RootViewInput& app);  // the side files pane

// ---- modal cards over the body; none when not drawn ----
std::optional<toolkit::Element> view_cast_target_popup(const RootViewInput& app, const toolkit::Element& base);
std::optional<toolkit::Element> view_git_error_layer(const RootViewInput& app, const toolkit::Element& base);
std::optional<toolkit::Element> view_about_layer(const RootViewInput& app, const toolkit::Element& base);
std::optional<toolkit::Element> view_pairing_request_card(const RootViewInput& app, const toolkit::Element& base);
std::optional<toolkit::Element> view_queue_restore_card(const RootViewInput& app, const toolkit::Element& base);
std::optional<toolkit::Element> view_settings_layer(const RootViewInput& app, const toolkit::Element& base);
std::optional<toolkit::Element> view_apps_layer(const RootViewInput& app, const toolkit::Element& base);
std::optional<toolkit::Element> view_window_menu_layer(const RootViewInput& app, const toolkit::Element& base);
// "02:59" from the whole seconds left.
std::string pairing_countdown(std::chrono::milliseconds remaining);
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
float branches_header_height(const RootViewInput& app);
std::optional<toolkit::Point> agent_team_enabled(const RootViewInput& app);

// ---- full-window layers ----
std::optional<toolkit::Element> view_lightbox_page(const RootViewInput& app);
std::optional<toolkit::Element> view_diagram_reader(const RootViewInput& app, const ui::Palette& p);
std::optional<toolkit::Element> view_markdown_reader(const RootViewInput& app, bool zh, const ui::Palette& p);
std::optional<toolkit::Element> view_markdown_drop_hint(const RootViewInput& app, bool zh, const ui::Palette& p);

// ---- panels of features that draw their own content later; here their plain cards ----
toolkit::Element view_settings(const App& app);
toolkit::Element view_git_error(const RootViewInput& app);
toolkit::Element view_about_dialog(const App& app);
toolkit::Element view_agent_team(const RootViewInput& app);
toolkit::Element view_background_jobs(const App& app, const ui::Palette& p);
toolkit::Element view_share_project(const RootViewInput& app);
toolkit::Element view_branches(const RootViewInput& app);
toolkit::Element view_mobile_access(const RootViewInput& app, const ui::Palette& p);
float mobile_access_height(const RootViewInput& app);
toolkit::Element view_link_menu(const RootViewInput& app);
toolkit::Element view_tree_menu(const RootViewInput& app, const ui::Palette& p);
float tree_menu_height(const RootViewInput& app);
toolkit::Element view_plus_menu(const RootViewInput& app, const ui::Palette& p);
toolkit::Element view_picture_lightbox(const LightboxView& app);

}  // namespace veknative::app
