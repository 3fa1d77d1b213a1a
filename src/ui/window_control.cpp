#include "ui/window_control.hpp"

#include <QPainter>

#include "toolkit/render/render.hpp"
#include "ui/icons.hpp"
#include "ui/palette.hpp"

namespace veknative::ui {
namespace {

using namespace veknative::toolkit;

IconKind icon_of(WindowControl control) {
  switch (control) {
    case WindowControl::Minimize: return IconKind::WindowMinimize;
    case WindowControl::Maximize: return IconKind::WindowMaximize;
    case WindowControl::Restore: return IconKind::WindowRestore;
    case WindowControl::Close: break;
  }
  return IconKind::WindowClose;
}

struct WindowControlW final : Widget {
  Msg msg;
  Palette palette;
  WindowControl control = WindowControl::Close;

  Length width() const override { return fixed(34); }
  Length height() const override { return fixed(26); }
  std::shared_ptr<State> make_state() const override { return std::make_shared<WindowControlState>(); }
  Node layout(Tree&, const Limits&) override { return {{}, {34, 26}, {}}; }

  void draw(const Tree& tree, const Node& node, Point origin, DrawContext& ctx) const override {
    const auto& st = tree.as<WindowControlState>();
    Rect b = node.rect(origin);
    bool active = st.hovered && ctx.cursor && b.contains(*ctx.cursor);
    bool close = control == WindowControl::Close;
    if (active) {
      Color fill = close ? palette.red : st.pressed ? palette.sunken : palette.hover;
      ctx.renderer.fill_quad(b, fill, Border::rounded(6));
    }
    Color colour = !active ? palette.muted : close ? Color::white() : palette.text;
    QPainter& p = ctx.renderer.painter();
    p.save();
    p.translate(b.x + (b.width - 16) / 2, b.y + (b.height - 16) / 2);
    icon_paint(p, {16, 16}, icon_of(control), colour);
    p.restore();
  }

  Status on_event(Tree& tree, const Node& node, Point origin, const Event& e, EventContext& ctx) override {
    auto& st = tree.as<WindowControlState>();
    Rect b = node.rect(origin);
    bool over = ctx.cursor && b.contains(*ctx.cursor);
    if (std::holds_alternative<ev::CursorMoved>(e)) {
      if (over != st.hovered) {
        st.hovered = over;
        ctx.shell.request_redraw();
      }
      return Status::Ignored;
    }
    if (auto* p = std::get_if<ev::ButtonPressed>(&e)) {
      if (p->button != MouseButton::Left || !over) return Status::Ignored;
      st.hovered = st.pressed = true;
      ctx.shell.request_redraw();
      return Status::Captured;
    }
    if (auto* r = std::get_if<ev::ButtonReleased>(&e)) {
      if (r->button != MouseButton::Left || !st.pressed) return Status::Ignored;
      st.pressed = false;
      if (over) ctx.publish(msg);
      ctx.shell.request_redraw();
      return Status::Captured;
    }
    if (std::holds_alternative<ev::WindowUnfocused>(e) && (st.hovered || st.pressed)) {
      st.hovered = st.pressed = false;
      ctx.shell.request_redraw();
    }
    return Status::Ignored;
  }

  CursorShape mouse_interaction(const Tree&, const Node& node, Point origin, std::optional<Point> c) const override {
    return c && node.rect(origin).contains(*c) ? CursorShape::Pointer : CursorShape::Default;
  }
};

}  // namespace

Element window_control_button(Msg msg, const Palette& palette, WindowControl control) {
  auto w = std::make_shared<WindowControlW>();
  w->msg = std::move(msg);
  w->palette = palette;
  w->control = control;
  return Element(w);
}

}  // namespace veknative::ui
