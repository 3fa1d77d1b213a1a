// The root view: the rounded window card with eight resize grips, and inside it the title bar over
// the body (the base layout with at most one layer over it, the first open one the features
// registered) and the status line at the window's foot, under the layers the features registered
// over the whole window (the picture viewer, the readers, the drop hint, the update dialog), each
// in its place while it is open.
#include "app/window/view_root.hpp"

#include "app/core/entries.hpp"
#include "app/core/ui_prefs.hpp"
#include "app/window/state.hpp"
#include "app/window/view_root_parts.hpp"
#include "model/session_model.hpp"
#include "app/sessions/view_input.hpp"
#include "app/window/views.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/palette.hpp"

namespace veknative::app {

namespace tk = toolkit;
using tk::Align;
using tk::Length;

namespace {

tk::Element grips() {
  using C = tk::CursorShape;
  const auto fill = Length::fill();
  // The edge strips cover the frame's 8 px padding and nothing inside it: wider, the right one lay
  // over the transcript's scroll bar and took its presses.
  const auto edge = Length::fixed(8), corner = Length::fixed(18);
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

tk::Element base_layout(const RootViewInput& app, const ui::Palette& p) {
  tk::Flex row = tk::row().width(Length::fill()).height(Length::fill());
  row.push(app.window.sidebar_visible ? view_left_rail(app) : view_collapsed_rail(app, p));
  tk::Element session = tk::container(view_session(app.root)).width(Length::fill()).height(Length::fill());
  // The rail's resize handle lies over the first 7 px of the session area.
  if (app.window.sidebar_visible) {
    tk::Element holder =
        tk::container(rail_resize_handle(app)).width(Length::fill()).height(Length::fill()).align_x(Align::Start);
    session = tk::stack({std::move(session), std::move(holder)}).width(Length::fill()).height(Length::fill());
  }
  row.push(std::move(session));
  if (auto pane = first_placed_view(app, ViewPlace::SidePane)) row.push(side_pane_with_splitter(app, std::move(*pane)));
  if (auto record = view_trajectory_record_panel(app)) row.push(side_pane_with_splitter(app, std::move(*record)));
  tk::BoxStyle s;
  s.background = p.background;
  return tk::container(row).width(Length::fill()).height(Length::fill()).style(s);
}

// The base with the first open layer the features registered over it (by rank), else the
// popover slot.
tk::Element body_stack(const RootViewInput& app, tk::Element base) {
  for (const BodyLayer& layer : body_layers())
    if (auto drawn = layer.view(app.root, app, base)) return std::move(*drawn);
  return popover_slot(app, base);
}

// The title bar over the body, under the registered top layers by rank: each keeps its place in
// the stack, empty while closed.
tk::Element window_layers(const RootViewInput& app, tk::Element first) {
  const auto layers = top_layers();
  tk::Elements stack;
  stack.reserve(1 + layers.size());
  stack.push_back(std::move(first));
  for (const TopLayer& layer : layers) {
    std::optional<tk::Element> drawn = layer.view(app.root, app);
    stack.push_back(drawn ? std::move(*drawn) : root::nothing());
  }
  return tk::stack(std::move(stack)).width(Length::fill()).height(Length::fill());
}

}  // namespace

tk::Element view_root(const App& whole) {
  const RootViewInput app(whole);  // the layers' inputs, once for the frame
  const auto& p = ui::palette_for(app.appearance == 1);
  tk::Element body = tk::column({body_stack(app, base_layout(app, p)), view_status_line(app, p)})
                         .width(Length::fill())
                         .height(Length::fill());
  tk::Element layer_stack = window_layers(app, view_title_bar(app.root, p, std::move(body)));
  tk::BoxStyle frame;
  frame.background = p.background;
  frame.border = tk::Border::rounded(18);
  frame.border.color = p.border;
  frame.border.width = 1;
  frame.shadow = tk::Shadow{tk::Color::black().with_alpha(0.35f), {0, 8}, 24};
  tk::Element window_frame =
      tk::container(layer_stack).padding(8).width(Length::fill()).height(Length::fill()).style(frame);
  return tk::stack({window_frame, grips()}).width(Length::fill()).height(Length::fill());
}

}  // namespace veknative::app
