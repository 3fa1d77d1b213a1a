// The root view's shared layer shapes (modal layers, anchored popovers, card frames), the resize
// grips, the window title bar with its menu titles and window buttons, the status line at the
// window's foot, and the left rail's required-update rule.
#include <fmt/format.h>

#include "app/core/shared_helpers.hpp"
#include "app/window/view_root_parts.hpp"
#include "app/self_update/view.hpp"
#include "app/window/messages.hpp"
#include "app/window/state.hpp"
#include "app/window/view_input.hpp"
#include "model/session_model.hpp"
#include "toolkit/widgets/measured.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/window.hpp"
#include "ui/text_lookup.hpp"
#include "ui/window_control.hpp"

namespace veknative::app {

namespace tk = toolkit;
using tk::Align;
using tk::Length;

using root::M;

tk::Element window_resize_grip(Length w, Length h, Align ax, Align ay, std::uint8_t direction, tk::CursorShape cursor) {
  tk::Element grip = tk::mouse_area(tk::space(w, h)).on_press(M(msg::WindowResizeDrag(direction))).cursor(cursor);
  return tk::container(grip).width(Length::fill()).height(Length::fill()).align_x(ax).align_y(ay);
}

namespace {

tk::ButtonStyle menu_title_style(const ui::Palette& p, tk::Color text, bool open, tk::ButtonStatus s) {
  tk::ButtonStyle b;
  if (s == tk::ButtonStatus::Hovered || open) b.background = p.hover;
  b.text_color = text;
  b.border = tk::Border::rounded(6);
  return b;
}

tk::Element menu_title_button(std::uint8_t open_menu, const ui::Palette& p, std::uint8_t id, std::string label) {
  const tk::Color color = id == 0 ? p.accent : p.muted;
  tk::Element text = tk::text(std::move(label)).size(11.5f).color(color).wrapping(tk::Wrapping::None);
  const bool open = open_menu == id;
  ui::Palette pal = p;
  return tk::button(tk::container(text))
      .height(Length::fixed(24))
      .padding(tk::Padding(4, 8))
      .on_press(M(msg::MenuToggle(id)))
      .style(
          [pal, color, open](const tk::Theme&, tk::ButtonStatus s) { return menu_title_style(pal, color, open, s); });
}

}  // namespace

tk::Element view_title_bar(const App& whole, const ui::Palette& p, tk::Element body) {
  const WindowView app(whole);
  const ui::UiLanguage language = app.ui_language;
  using ui::UiTextKey;
  namespace text_key = ui::text_key;
  tk::Flex titles = tk::row().spacing(2).align_items(Align::Centre);
  const std::uint8_t open_menu = open_title_menu(app.overlay);
  titles.push(menu_title_button(open_menu, p, 0, "VEKNative"));
  titles.push(menu_title_button(open_menu, p, 1, std::string(ui::ui_text(language, text_key::FileMenu))));
  titles.push(menu_title_button(open_menu, p, 2, std::string(ui::ui_text(language, text_key::ViewMenu))));
  titles.push(menu_title_button(open_menu, p, 3, std::string(ui::ui_text(language, text_key::Window))));
  titles.push(menu_title_button(open_menu, p, 4, std::string(ui::ui_text(language, text_key::Help))));
  titles.push(tk::space(Length::fixed(6), Length::fixed(0)));
  const bool capture_open = open_menu == 5;
  ui::Palette pal = p;
  titles.push(tk::button(ui::icon(ui::IconKind::Camera, 15, capture_open ? p.text : p.muted))
                  .height(Length::fixed(24))
                  .padding(tk::Padding(4, 8))
                  .on_press(M(msg::MenuToggle(5)))
                  .style([pal, capture_open](const tk::Theme&, tk::ButtonStatus s) {
                    return menu_title_style(pal, pal.muted, capture_open, s);
                  }));
  tk::Element drag = tk::mouse_area(tk::container(titles)
                                        .width(Length::fill())
                                        .height(Length::fill())
                                        .padding(tk::Padding(0, 0, 0, 14))
                                        .align_y(Align::Centre))
                         .on_press(M(msg::WindowDrag()));
  tk::Element buttons = tk::row({ui::window_control_button(M(msg::WindowMinimize()), p, ui::WindowControl::Minimize),
                                 ui::window_control_button(M(msg::WindowZoom()), p,
                                                           app.window.window_maximized ? ui::WindowControl::Restore
                                                                                       : ui::WindowControl::Maximize),
                                 ui::window_control_button(M(msg::WindowClose()), p, ui::WindowControl::Close)})
                            .spacing(2)
                            .align_items(Align::Centre);
  tk::Element controls =
      tk::container(buttons).height(Length::fill()).padding(tk::Padding(0, 10, 0, 0)).align_y(Align::Centre);
  tk::BoxStyle bar_style;
  bar_style.background = p.header_start;
  tk::Element bar =
      tk::container(
          tk::row({drag, controls}).width(Length::fill()).height(Length::fixed(36)).align_items(Align::Centre))
          .width(Length::fill())
          .height(Length::fixed(36))
          .style(bar_style);
  tk::BoxStyle rule;
  rule.background = p.divider;
  tk::Element divider = tk::container(tk::space(Length::fill(), Length::fixed(1)))
                            .width(Length::fill())
                            .height(Length::fixed(1))
                            .style(rule);
  return tk::column({tk::column({bar, divider}), std::move(body)}).width(Length::fill()).height(Length::fill());
}

// ---- the status line ----

std::string status_line_text(std::string_view line) {
  std::string one;
  one.reserve(line.size());
  for (char c : line) one += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
  return one;
}

tk::Element view_status_line(const RootViewInput& app, const ui::Palette& p) {
  tk::Element text =
      tk::text(status_line_text(app.session_model.status_line)).size(11).color(p.muted).wrapping(tk::Wrapping::None);
  tk::BoxStyle rule;
  rule.background = p.divider;
  tk::Element divider = tk::container(tk::space(Length::fill(), Length::fixed(1)))
                            .width(Length::fill())
                            .height(Length::fixed(1))
                            .style(rule);
  tk::BoxStyle bar;
  bar.background = p.header_start;
  tk::Element line = tk::container(toolkit::measured(kStatusLineId, std::move(text)))
                         .width(Length::fill())
                         .height(Length::fixed(kStatusLineHeight - 1))
                         .padding(tk::Padding(0, 14, 0, 14))
                         .align_y(Align::Centre)
                         .clip()
                         .style(bar);
  return tk::column({std::move(divider), std::move(line)})
      .width(Length::fill())
      .height(Length::fixed(kStatusLineHeight));
}

// ---- the required-update notice ----

bool required_update_notice(const App& app) { return self_update::required_update_waits(app); }

}  // namespace veknative::app
