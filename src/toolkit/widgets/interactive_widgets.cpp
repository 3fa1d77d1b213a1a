// Elements that answer the pointer and the keyboard: button, mouse area, radio, tooltip.
#include <QPainter>

#include <algorithm>

#include "toolkit/render/render.hpp"
#include "toolkit/widgets/pointer.hpp"
#include "toolkit/widgets/widgets.hpp"

namespace veknative::toolkit {

namespace detail {

struct ButtonState : State {
  bool pressed = false;
  bool hovered = false;
  bool focused = false;  // Tab brought the keyboard here: a ring shows it, Enter or Space presses
};

struct ButtonW final : Widget {
  Elements kids;
  std::optional<Msg> on_press;
  Length w = shrink(), h = shrink();
  Padding pad{5, 10};
  ButtonStyleFn style;

  Length width() const override { return w; }
  Length height() const override { return h; }
  std::vector<Element>* children() override { return &kids; }
  std::shared_ptr<State> make_state() const override { return std::make_shared<ButtonState>(); }

  Node layout(Tree& t, const Limits& limits) override {
    Limits l = limits.width(w).height(h);
    Node child = layout_child(kids[0], t.children[0], l.shrink(pad).loose());
    Node n;
    n.size = l.resolve(w, h, {child.size.width + pad.horizontal(), child.size.height + pad.vertical()});
    child.pos = {pad.left, pad.top};
    n.children.push_back(std::move(child));
    return n;
  }
  ButtonStatus status(const Tree& t, const Node& node, Point origin, const std::optional<Point>& cursor) const {
    if (!on_press) return ButtonStatus::Disabled;
    bool over = inside(node, origin, cursor);
    if (t.as<ButtonState>().pressed && over) return ButtonStatus::Pressed;
    return over ? ButtonStatus::Hovered : ButtonStatus::Active;
  }
  void draw(const Tree& t, const Node& node, Point origin, DrawContext& ctx) const override {
    ButtonStatus s = status(t, node, origin, ctx.cursor);
    ButtonStyle bs = style ? style(ctx.theme, s) : default_button_style(ctx.theme, s);
    ctx.renderer.fill_quad(node.rect(origin), bs.background, bs.border, bs.shadow, bs.snap);
    Color saved = ctx.text_color;
    ctx.text_color = bs.text_color;
    Widget::draw(t, node, origin, ctx);
    ctx.text_color = saved;
    if (on_press && t.as<ButtonState>().focused) draw_focus_ring(node.rect(origin), bs.border, ctx);
  }
  // A 2 px ring 2 px outside the button's edge, following its corners, so that it stands on the
  // surface around the button (whatever the button's own fill) rather than on the button.
  static void draw_focus_ring(Rect r, const Border& edge, DrawContext& ctx) {
    constexpr float kGap = 2, kWidth = 2, kOut = kGap + kWidth;
    Border ring;
    for (std::size_t i = 0; i < ring.radius.size(); ++i) ring.radius[i] = edge.radius[i] + kOut;
    ring.with(ctx.theme.focus_ring(), kWidth);
    ctx.renderer.fill_quad({r.x - kOut, r.y - kOut, r.width + 2 * kOut, r.height + 2 * kOut}, Color::transparent(),
                           ring);
  }
  void operate(Tree& t, const Node& node, Point origin, Operation& op) override {
    auto& st = t.as<ButtonState>();
    if (on_press) {
      op.focusable_button(st.focused, *on_press);
    } else {
      st.focused = false;  // a disabled button is no stop for the keyboard
    }
    Widget::operate(t, node, origin, op);
  }
  Status on_event(Tree& t, const Node& node, Point origin, const Event& e, EventContext& ctx) override {
    if (Widget::on_event(t, node, origin, e, ctx) == Status::Captured) return Status::Captured;
    auto& st = t.as<ButtonState>();
    bool over = inside(node, origin, ctx.cursor);
    // The pointer takes over from the keyboard: a press anywhere puts the ring away.
    if (st.focused && as<ev::ButtonPressed>(e)) {
      st.focused = false;
      ctx.shell.request_redraw();
    }
    if (as<ev::CursorMoved>(e) || as<ev::CursorLeft>(e)) {
      if (over != st.hovered) {
        st.hovered = over;
        ctx.shell.request_redraw();
      }
      return Status::Ignored;
    }
    if (!on_press) return Status::Ignored;
    if (auto* b = as<ev::ButtonPressed>(e); b && b->button == MouseButton::Left && over) {
      st.pressed = true;
      ctx.shell.request_redraw();
      return Status::Captured;
    }
    if (auto* r = as<ev::ButtonReleased>(e); r && r->button == MouseButton::Left && st.pressed) {
      st.pressed = false;
      ctx.shell.request_redraw();
      if (over) ctx.publish(*on_press);
      return Status::Captured;
    }
    return Status::Ignored;
  }
  CursorShape mouse_interaction(const Tree& t, const Node& node, Point origin, std::optional<Point> c) const override {
    CursorShape inner = Widget::mouse_interaction(t, node, origin, c);
    if (inner != CursorShape::Default) return inner;
    return on_press && inside(node, origin, c) ? CursorShape::Pointer : CursorShape::Default;
  }
  bool opaque_at(const Tree&, const Node& node, Point origin, Point p) const override {
    return node.rect(origin).contains(p);
  }
};

struct MouseAreaState : State {
  bool hovered = false;
};

struct MouseAreaW final : Widget {
  Elements kids;
  std::optional<Msg> press, release, right_press, enter, exit;
  std::function<Msg(Point)> move;
  std::optional<CursorShape> shape;

  Length width() const override { return kids[0].widget().width(); }
  Length height() const override { return kids[0].widget().height(); }
  std::vector<Element>* children() override { return &kids; }
  std::shared_ptr<State> make_state() const override { return std::make_shared<MouseAreaState>(); }
  Node layout(Tree& t, const Limits& l) override {
    Node n;
    n.children.push_back(layout_child(kids[0], t.children[0], l));
    n.size = n.children[0].size;
    return n;
  }
  Status on_event(Tree& t, const Node& node, Point origin, const Event& e, EventContext& ctx) override {
    if (Widget::on_event(t, node, origin, e, ctx) == Status::Captured) return Status::Captured;
    auto& st = t.as<MouseAreaState>();
    bool over = inside(node, origin, ctx.cursor);
    if (as<ev::CursorMoved>(e) || as<ev::CursorLeft>(e)) {
      if (over != st.hovered) {
        st.hovered = over;
        if (over && enter) ctx.publish(*enter);
        if (!over && exit) ctx.publish(*exit);
      }
      if (over && move) {
        ctx.publish(move(*ctx.cursor - node.rect(origin).position()));
        return Status::Captured;
      }
      return Status::Ignored;
    }
    if (auto* b = as<ev::ButtonPressed>(e); b && over) {
      if (b->button == MouseButton::Left && press) {
        ctx.publish(*press);
        return Status::Captured;
      }
      if (b->button == MouseButton::Right && right_press) {
        ctx.publish(*right_press);
        return Status::Captured;
      }
    }
    if (auto* r = as<ev::ButtonReleased>(e); r && over && r->button == MouseButton::Left && release) {
      ctx.publish(*release);
      return Status::Captured;
    }
    return Status::Ignored;
  }
  CursorShape mouse_interaction(const Tree& t, const Node& node, Point origin, std::optional<Point> c) const override {
    CursorShape inner = Widget::mouse_interaction(t, node, origin, c);
    if (inner != CursorShape::Default) return inner;
    return shape && inside(node, origin, c) ? *shape : CursorShape::Default;
  }
  bool opaque_at(const Tree& t, const Node& node, Point origin, Point p) const override {
    if ((press || release || right_press || shape) && node.rect(origin).contains(p)) return true;
    return Widget::opaque_at(t, node, origin, p);
  }
};

struct RadioState : State {
  bool hovered = false;
  bool pressed = false;
};

struct RadioW final : Widget {
  std::string label;
  bool selected = false;
  Msg on_select;
  float dot = 15, text_px = 14, gap = 8;
  RadioStyleFn style;
  std::shared_ptr<const Paragraph> para;
  std::shared_ptr<State> make_state() const override { return std::make_shared<RadioState>(); }
  Node layout(Tree&, const Limits& l) override {
    ParagraphSpec s;
    s.spans = {Span(label)};
    s.size = text_px;
    s.wrapping = Wrapping::None;
    para = Paragraph::layout(s);
    Size tb = para->min_bounds();
    return {{}, l.resolve(shrink(), shrink(), {dot + gap + tb.width, std::max(dot, tb.height)}), {}};
  }
  void draw(const Tree& t, const Node& node, Point origin, DrawContext& ctx) const override {
    Rect r = node.rect(origin);
    bool over = inside(node, origin, ctx.cursor);
    RadioStyle s = style ? style(ctx.theme, over ? ButtonStatus::Hovered : ButtonStatus::Active)
                         : RadioStyle{ctx.theme.palette.background,
                                      ctx.theme.palette.primary,
                                      over ? ctx.theme.palette.primary : ctx.theme.strong_background(),
                                      1,
                                      {}};
    Rect circle{r.x, r.y + (r.height - dot) / 2, dot, dot};
    Border b = Border::rounded(dot / 2);
    b.color = s.border_color;
    b.width = s.border_width;
    ctx.renderer.fill_quad(circle, s.background, b);
    if (selected) {
      float d = dot * 0.5f;
      ctx.renderer.fill_quad({circle.x + (dot - d) / 2, circle.y + (dot - d) / 2, d, d}, s.dot, Border::rounded(d / 2));
    }
    if (para) {
      float ty = r.y + (r.height - para->min_bounds().height) / 2;
      ctx.renderer.draw_paragraph(*para, {r.x + dot + gap, ty}, s.text.value_or(ctx.text_color), 0, Align::Start);
    }
  }
  Status on_event(Tree& t, const Node& node, Point origin, const Event& e, EventContext& ctx) override {
    auto& st = t.as<RadioState>();
    bool over = inside(node, origin, ctx.cursor);
    if (as<ev::CursorMoved>(e)) {
      if (over != st.hovered) {
        st.hovered = over;
        ctx.shell.request_redraw();
      }
    } else if (auto* b = as<ev::ButtonPressed>(e); b && b->button == MouseButton::Left && over) {
      st.pressed = true;
      return Status::Captured;
    } else if (auto* r = as<ev::ButtonReleased>(e); r && r->button == MouseButton::Left && st.pressed) {
      st.pressed = false;
      if (over) ctx.publish(on_select);
      return Status::Captured;
    }
    return Status::Ignored;
  }
  CursorShape mouse_interaction(const Tree&, const Node& node, Point origin, std::optional<Point> c) const override {
    return inside(node, origin, c) ? CursorShape::Pointer : CursorShape::Default;
  }
};

struct TooltipState : State {
  bool hovered = false;
};

struct TooltipW final : Widget {
  Elements kids;  // target, content
  TooltipPosition position = TooltipPosition::Top;
  float gap = 0, pad = 5;
  ThemeStyle style;
  Length width() const override { return kids[0].widget().width(); }
  Length height() const override { return kids[0].widget().height(); }
  std::vector<Element>* children() override { return &kids; }
  std::shared_ptr<State> make_state() const override { return std::make_shared<TooltipState>(); }
  Node layout(Tree& t, const Limits& l) override {
    Node n;
    n.children.push_back(layout_child(kids[0], t.children[0], l));
    Node tip = layout_child(kids[1], t.children[1], Limits{});
    n.size = n.children[0].size;
    n.children.push_back(std::move(tip));
    return n;
  }
  void draw(const Tree& t, const Node& node, Point origin, DrawContext& ctx) const override {
    Point o = origin + node.pos;
    kids[0].widget().draw(t.children[0], node.children[0], o, ctx);
    if (!inside(node, origin, ctx.cursor) || !ctx.overlays) return;
    Rect target = node.rect(origin);
    Size tip = node.children[1].size;
    Size box{tip.width + 2 * pad, tip.height + 2 * pad};
    Point at;
    switch (position) {
      case TooltipPosition::Top: at = {target.x + (target.width - box.width) / 2, target.y - gap - box.height}; break;
      case TooltipPosition::Bottom: at = {target.x + (target.width - box.width) / 2, target.bottom() + gap}; break;
      case TooltipPosition::Left: at = {target.x - gap - box.width, target.y + (target.height - box.height) / 2}; break;
      case TooltipPosition::Right: at = {target.right() + gap, target.y + (target.height - box.height) / 2}; break;
      case TooltipPosition::FollowCursor: at = {ctx.cursor->x, ctx.cursor->y - gap - box.height}; break;
    }
    at.x = std::clamp(at.x, ctx.window.x, std::max(ctx.window.x, ctx.window.right() - box.width));
    at.y = std::clamp(at.y, ctx.window.y, std::max(ctx.window.y, ctx.window.bottom() - box.height));
    const Tree* tree = &t.children[1];
    const Node* tip_node = &node.children[1];
    const TooltipW* self = this;
    ctx.overlays->push_back([self, tree, tip_node, at, box](DrawContext& c) {
      BoxStyle s = self->style ? self->style(c.theme)
                               : BoxStyle{c.theme.weak_background(), std::nullopt, Border::rounded(4), {}, false};
      c.renderer.fill_quad({at, box}, s.background, s.border, s.shadow);
      Color saved = c.text_color;
      if (s.text_color) c.text_color = *s.text_color;
      Rect vp = c.viewport;
      c.viewport = c.window;
      Point o{at.x + self->pad - tip_node->pos.x, at.y + self->pad - tip_node->pos.y};
      self->kids[1].widget().draw(*tree, *tip_node, o, c);
      c.viewport = vp;
      c.text_color = saved;
    });
  }
  Status on_event(Tree& t, const Node& node, Point origin, const Event& e, EventContext& ctx) override {
    auto& st = t.as<TooltipState>();
    bool over = inside(node, origin, ctx.cursor);
    if ((as<ev::CursorMoved>(e) || as<ev::CursorLeft>(e)) && over != st.hovered) {
      st.hovered = over;
      ctx.shell.request_redraw();
    }
    Point o = origin + node.pos;
    return kids[0].widget().on_event(t.children[0], node.children[0], o, e, ctx);
  }
  CursorShape mouse_interaction(const Tree& t, const Node& node, Point origin, std::optional<Point> c) const override {
    return kids[0].widget().mouse_interaction(t.children[0], node.children[0], origin + node.pos, c);
  }
  bool opaque_at(const Tree& t, const Node& node, Point origin, Point p) const override {
    return kids[0].widget().opaque_at(t.children[0], node.children[0], origin + node.pos, p);
  }
  void operate(Tree& t, const Node& node, Point origin, Operation& op) override {
    kids[0].widget().operate(t.children[0], node.children[0], origin + node.pos, op);
  }
};

}  // namespace detail

using namespace detail;

ButtonStyle default_button_style(const Theme& theme, ButtonStatus status) {
  ButtonStyle s;
  Color base = theme.palette.primary;
  s.text_color = Color::white();
  s.border = Border::rounded(4);
  switch (status) {
    case ButtonStatus::Active: s.background = base; break;
    case ButtonStatus::Hovered: s.background = mix(base, Color::white(), 0.15f); break;
    case ButtonStatus::Pressed: s.background = mix(base, Color::black(), 0.15f); break;
    case ButtonStatus::Disabled:
      s.background = base.scale_alpha(0.5f);
      s.text_color = Color::white().scale_alpha(0.6f);
      break;
  }
  return s;
}

Button::Button(Element content) : w_(std::make_shared<ButtonW>()) { w_->kids.push_back(std::move(content)); }
Button& Button::on_press(Msg m) {
  if (m) w_->on_press = std::move(m);
  return *this;
}
Button& Button::width(Length l) {
  w_->w = l;
  return *this;
}
Button& Button::height(Length l) {
  w_->h = l;
  return *this;
}
Button& Button::padding(Padding p) {
  w_->pad = p;
  return *this;
}
Button& Button::style(ButtonStyleFn f) {
  w_->style = std::move(f);
  return *this;
}
Button::operator Element() const { return Element(w_); }
Button button(Element content) { return Button(std::move(content)); }

MouseArea::MouseArea(Element content) : w_(std::make_shared<MouseAreaW>()) { w_->kids.push_back(std::move(content)); }
MouseArea& MouseArea::on_press(Msg m) {
  w_->press = std::move(m);
  return *this;
}
MouseArea& MouseArea::on_release(Msg m) {
  w_->release = std::move(m);
  return *this;
}
MouseArea& MouseArea::on_right_press(Msg m) {
  w_->right_press = std::move(m);
  return *this;
}
MouseArea& MouseArea::on_enter(Msg m) {
  w_->enter = std::move(m);
  return *this;
}
MouseArea& MouseArea::on_exit(Msg m) {
  w_->exit = std::move(m);
  return *this;
}
MouseArea& MouseArea::on_move(std::function<Msg(Point)> f) {
  w_->move = std::move(f);
  return *this;
}
MouseArea& MouseArea::cursor(CursorShape c) {
  w_->shape = c;
  return *this;
}
MouseArea::operator Element() const { return Element(w_); }
MouseArea mouse_area(Element content) { return MouseArea(std::move(content)); }

Radio::Radio(std::string label, bool selected, Msg on_select) : w_(std::make_shared<RadioW>()) {
  w_->label = std::move(label);
  w_->selected = selected;
  w_->on_select = std::move(on_select);
}
Radio& Radio::size(float px) {
  w_->dot = px;
  return *this;
}
Radio& Radio::text_size(float px) {
  w_->text_px = px;
  return *this;
}
Radio& Radio::spacing(float px) {
  w_->gap = px;
  return *this;
}
Radio& Radio::style(RadioStyleFn f) {
  w_->style = std::move(f);
  return *this;
}
Radio::operator Element() const { return Element(w_); }
Radio radio(std::string label, bool selected, Msg on_select) {
  return Radio(std::move(label), selected, std::move(on_select));
}

Tooltip::Tooltip(Element target, Element content, TooltipPosition position) : w_(std::make_shared<TooltipW>()) {
  w_->kids = {std::move(target), std::move(content)};
  w_->position = position;
}
Tooltip& Tooltip::gap(float px) {
  w_->gap = px;
  return *this;
}
Tooltip& Tooltip::padding(float px) {
  w_->pad = px;
  return *this;
}
Tooltip& Tooltip::style(ThemeStyle f) {
  w_->style = std::move(f);
  return *this;
}
Tooltip::operator Element() const { return Element(w_); }
Tooltip tooltip(Element target, Element content, TooltipPosition position) {
  return Tooltip(std::move(target), std::move(content), position);
}

}  // namespace veknative::toolkit
