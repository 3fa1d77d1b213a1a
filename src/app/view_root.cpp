// The root view's frame: a rounded card with a shadow, eight invisible resize grips above it, a
// title bar that moves the window, and the base row of sidebar and session area.
#include "app/view_root.hpp"

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/message_payloads.hpp"
#include "model/host_records.hpp"
#include "toolkit/widgets.hpp"
#include "ui/palette.hpp"
#include "vek/wire/titles.hpp"

namespace veknative::app {

namespace tk = toolkit;
using tk::Align;
using tk::Length;

namespace {

tk::Element window_resize_grip(Length w, Length h, Align ax, Align ay, std::uint8_t direction,
                               tk::CursorShape cursor) {
  tk::Element grip = tk::mouse_area(tk::space(w, h)).on_press(tk::Msg(msg::WindowResizeDrag(direction))).cursor(cursor);
  return tk::container(grip).width(Length::fill()).height(Length::fill()).align_x(ax).align_y(ay);
}

tk::Element grips() {
  using C = tk::CursorShape;
  const auto fill = Length::fill();
  const auto edge = Length::fixed(14), corner = Length::fixed(18);
  return tk::stack({
      window_resize_grip(fill, edge, Align::Centre, Align::Start, 0, C::ResizeVertical),
      window_resize_grip(fill, edge, Align::Centre, Align::End, 1, C::ResizeVertical),
      window_resize_grip(edge, fill, Align::Start, Align::Centre, 3, C::ResizeHorizontal),
      window_resize_grip(edge, fill, Align::End, Align::Centre, 2, C::ResizeHorizontal),
      window_resize_grip(corner, corner, Align::Start, Align::Start, 5, C::ResizeDiagonalDown),
      window_resize_grip(corner, corner, Align::End, Align::Start, 4, C::ResizeDiagonalUp),
      window_resize_grip(corner, corner, Align::Start, Align::End, 7, C::ResizeDiagonalUp),
      window_resize_grip(corner, corner, Align::End, Align::End, 6, C::ResizeDiagonalDown),
  });
}

tk::Element title_bar(const ui::Palette& p) {
  tk::Element title = tk::text("VEKNative").size(13).color(p.text_soft);
  tk::Element bar = tk::row({title, tk::horizontal_space()}).padding(tk::Padding(8, 14)).width(Length::fill());
  return tk::mouse_area(tk::container(bar).width(Length::fill()).height(Length::fixed(36)))
      .on_press(tk::Msg(msg::WindowDrag()));
}

std::string session_label(const App& app, const std::string& id) {
  for (const auto& s : app.session_model.sessions)
    if (s.session_id == id) return vek::wire::title_from_values(s);
  return model::session_fallback_title(id);
}

tk::Element session_row(const App& app, const ui::Palette& p, const std::string& id) {
  const bool selected = app.session_model.selected_session_id == id;
  tk::BoxStyle style;
  if (selected) style.background = p.hover;
  style.border = tk::Border::rounded(8);
  tk::Element label = tk::text(session_label(app, id)).size(13).color(selected ? p.text : p.text_soft).wrapping(tk::Wrapping::None);
  tk::Element row = tk::container(label).padding(tk::Padding(6, 10)).width(Length::fill()).style(style);
  return tk::mouse_area(row).on_press(tk::Msg(msg::SessionOpen(id))).cursor(tk::CursorShape::Pointer);
}

tk::Element sidebar(const App& app, const ui::Palette& p) {
  tk::Flex list = tk::column().spacing(2).width(Length::fill());
  for (const auto& w : app.session_model.workspaces) {
    list.push(tk::container(tk::text(w.title).size(12).color(p.muted)).padding(tk::Padding(10, 10, 4, 10)));
    for (const auto& id : w.session_ids) list.push(session_row(app, p, id));
  }
  const auto loose = model::unassigned_session_ids(app.session_model);
  if (!loose.empty()) {
    list.push(tk::container(tk::text(app.ui_language ? "其他会话" : "Other sessions").size(12).color(p.muted).wrapping(tk::Wrapping::None))
                  .padding(tk::Padding(10, 10, 4, 10)));
    for (const auto& id : loose) list.push(session_row(app, p, id));
  }
  tk::Element add = tk::mouse_area(tk::container(tk::text(app.ui_language ? "新建会话" : "New session").size(13).color(p.accent))
                                       .padding(tk::Padding(8, 10)))
                        .on_press(tk::Msg(msg::SessionNew()))
                        .cursor(tk::CursorShape::Pointer);
  tk::BoxStyle style;
  style.background = p.background_deep;
  style.border = tk::Border::rounded(12);
  return tk::container(tk::column({add, tk::scrollable(list).width(Length::fill()).height(Length::fill())}).spacing(6).padding(8))
      .width(Length::fixed(app.sidebar_width))
      .height(Length::fill())
      .style(style);
}

tk::Element session_area(const App& app, const ui::Palette& p) {
  const auto& m = app.session_model;
  std::string title = app.new_session ? (app.ui_language ? "新会话" : "New session") : model::session_title(m);
  tk::Element heading = tk::text(std::move(title)).size(18).color(p.text);
  tk::Element status = tk::text(m.status_line).size(12).color(p.muted);
  return tk::column({heading, tk::vertical_space(), status})
      .spacing(8)
      .padding(tk::Padding(12, 16))
      .width(Length::fill())
      .height(Length::fill());
}

}  // namespace

tk::Element view_root(const App& app) {
  const auto& p = ui::palette_for(app.appearance == 1);
  tk::Element base_row = tk::row({sidebar(app, p), session_area(app, p)}).spacing(8).height(Length::fill());
  tk::Element body = tk::column({title_bar(p), base_row}).width(Length::fill()).height(Length::fill());
  tk::Element layer_stack = tk::stack({body}).width(Length::fill()).height(Length::fill());
  tk::BoxStyle frame;
  frame.background = p.background;
  frame.border = tk::Border::rounded(18);
  frame.border.color = p.border;
  frame.border.width = 1;
  frame.shadow = tk::Shadow{tk::Color::black().with_alpha(0.35f), {0, 8}, 24};
  tk::Element window_frame =
      tk::container(layer_stack).padding(8).width(Length::fill()).height(Length::fill()).style(frame);
  return tk::stack({window_frame, grips()});
}

}  // namespace veknative::app
