// Scrollable: vertical, horizontal or both; offsets kept by id; wheel chaining to the parent
// when the inner one cannot move; bars with draggable scrollers; culling through the viewport.
#include "toolkit/render/render.hpp"
#include "toolkit/widgets/widgets.hpp"

namespace veknative::toolkit {

namespace detail {

constexpr float kPixelsPerLine = 60.f;

struct ScrollableW final : Widget {
  Elements kids;
  ScrollDirection dir = ScrollDirection::Vertical;
  std::optional<std::string> ident;
  Length w = fill(), h = fill();
  float bar_w = 10, margin = 0, scroller_w = 10;
  bool anchor_end = false;
  std::function<Msg(Viewport)> on_scroll;
  std::function<ScrollbarStyle(const Theme&, bool)> style;

  bool vertical() const { return dir != ScrollDirection::Horizontal; }
  bool horizontal() const { return dir != ScrollDirection::Vertical; }
  Length width() const override { return w; }
  Length height() const override { return h; }
  const std::string* id() const override { return ident ? &*ident : nullptr; }
  std::vector<Element>* children() override { return &kids; }
  std::shared_ptr<State> make_state() const override { return std::make_shared<ScrollState>(); }
  bool takes_wheel() const override { return true; }

  Node layout(Tree& t, const Limits& limits) override {
    Limits l = limits.width(w).height(h);
    Limits cl{{0, 0}, {horizontal() ? kInfinity : l.max.width, vertical() ? kInfinity : l.max.height}};
    Node content = layout_child(kids[0], t.children[0], cl);
    Node n;
    n.size = l.resolve(w, h, content.size);
    // Content narrower than the viewport still spans it (for alignment and hit tests).
    n.children.push_back(std::move(content));
    if (auto* st = dynamic_cast<ScrollState*>(t.state.get())) st->anchored_end = anchor_end;
    return n;
  }

  Size max_offset(const Node& node) const {
    const Size& c = node.children[0].size;
    return {horizontal() ? std::max(0.f, c.width - node.size.width) : 0.f,
            vertical() ? std::max(0.f, c.height - node.size.height) : 0.f};
  }
  Point offset(const ScrollState& st, const Node& node) const {
    Size m = max_offset(node);
    float x = st.resolve(st.x, m.width), y = st.resolve(st.y, m.height);
    if (anchor_end) {
      x = m.width - x;
      y = m.height - y;
    }
    return {x, y};
  }
  void set_offset(ScrollState& st, const Node& node, Point displayed) const {
    Size m = max_offset(node);
    displayed.x = std::clamp(displayed.x, 0.f, m.width);
    displayed.y = std::clamp(displayed.y, 0.f, m.height);
    st.x = {false, anchor_end ? m.width - displayed.x : displayed.x};
    st.y = {false, anchor_end ? m.height - displayed.y : displayed.y};
  }
  Viewport viewport(const ScrollState& st, const Node& node, Point origin) const {
    Point off = offset(st, node);
    Size m = max_offset(node);
    Rect b = node.rect(origin);
    return {off,
            {m.width > 0 ? off.x / m.width : 0.f, m.height > 0 ? off.y / m.height : 0.f},
            b,
            Rect{b.position() - off, node.children[0].size}};
  }
  // Scroller rectangles (vertical, horizontal); zero size when not shown.
  Rect v_scroller(const ScrollState& st, const Node& node, Point origin, Rect* track = nullptr) const {
    Rect b = node.rect(origin);
    Size m = max_offset(node);
    if (!vertical() || m.height <= 0 || scroller_w <= 0) return {};
    Rect tr{b.right() - margin - bar_w, b.y, bar_w, b.height};
    if (track) *track = tr;
    float ch = node.children[0].size.height;
    float sh = std::max(20.f, b.height * b.height / ch);
    float y = b.y + (b.height - sh) * (offset(st, node).y / m.height);
    return {tr.x + (bar_w - scroller_w) / 2, y, scroller_w, sh};
  }
  Rect h_scroller(const ScrollState& st, const Node& node, Point origin, Rect* track = nullptr) const {
    Rect b = node.rect(origin);
    Size m = max_offset(node);
    if (!horizontal() || m.width <= 0 || scroller_w <= 0) return {};
    Rect tr{b.x, b.bottom() - margin - bar_w, b.width, bar_w};
    if (track) *track = tr;
    float cw = node.children[0].size.width;
    float sw = std::max(20.f, b.width * b.width / cw);
    float x = b.x + (b.width - sw) * (offset(st, node).x / m.width);
    return {x, tr.y + (bar_w - scroller_w) / 2, sw, scroller_w};
  }

  void draw(const Tree& t, const Node& node, Point origin, DrawContext& ctx) const override {
    auto& st = t.as<ScrollState>();
    Rect b = node.rect(origin);
    Point off = offset(st, node);
    ctx.renderer.push_clip(b);
    Rect vp = ctx.viewport;
    ctx.viewport = vp.intersection(b);
    auto saved_cursor = ctx.cursor;
    if (ctx.cursor && !b.contains(*ctx.cursor)) ctx.cursor.reset();
    ctx.renderer.begin_layer({-off.x, -off.y});
    kids[0].widget().draw(t.children[0], node.children[0], b.position() - off, ctx);
    ctx.renderer.end_layer();
    ctx.cursor = saved_cursor;
    ctx.viewport = vp;
    ctx.renderer.pop_clip();
    bool hovered = ctx.cursor && b.contains(*ctx.cursor);
    ScrollbarStyle s = style ? style(ctx.theme, hovered)
                             : ScrollbarStyle{std::monostate{},
                                              {},
                                              ctx.theme.palette.text.scale_alpha(hovered ? 0.35f : 0.2f),
                                              Border::rounded(999)};
    Rect track;
    Rect vs = v_scroller(st, node, origin, &track);
    if (vs.height > 0) {
      ctx.renderer.fill_quad(track, s.background, s.border);
      ctx.renderer.fill_quad(vs, s.scroller, s.scroller_border);
    }
    Rect hs = h_scroller(st, node, origin, &track);
    if (hs.width > 0) {
      ctx.renderer.fill_quad(track, s.background, s.border);
      ctx.renderer.fill_quad(hs, s.scroller, s.scroller_border);
    }
  }

  void notify(const ScrollState& st, const Node& node, Point origin, EventContext& ctx) const {
    if (on_scroll) ctx.publish(on_scroll(viewport(st, node, origin)));
    ctx.shell.request_redraw();
  }

  Status on_event(Tree& t, const Node& node, Point origin, const Event& e, EventContext& ctx) override {
    auto& st = t.as<ScrollState>();
    Rect b = node.rect(origin);
    bool over = ctx.cursor && b.contains(*ctx.cursor);
    // Scroller drags.
    if (st.dragging) {
      if (auto* m = std::get_if<ev::CursorMoved>(&e)) {
        Size mo = max_offset(node);
        Point off = offset(st, node);
        if (st.dragging == 1) {
          Rect vs = v_scroller(st, node, origin);
          float range = b.height - vs.height;
          off.y = range > 0 ? (m->position.y - st.drag_grab - b.y) / range * mo.height : 0;
        } else {
          Rect hs = h_scroller(st, node, origin);
          float range = b.width - hs.width;
          off.x = range > 0 ? (m->position.x - st.drag_grab - b.x) / range * mo.width : 0;
        }
        set_offset(st, node, off);
        notify(st, node, origin, ctx);
        return Status::Captured;
      }
      if (std::holds_alternative<ev::ButtonReleased>(e)) {
        st.dragging = 0;
        return Status::Captured;
      }
    }
    if (auto* p = std::get_if<ev::ButtonPressed>(&e); p && over && p->button == MouseButton::Left) {
      Rect track;
      Rect vs = v_scroller(st, node, origin, &track);
      if (vs.height > 0 && track.contains(*ctx.cursor)) {
        if (!vs.contains(*ctx.cursor)) {
          // Jump so the scroller centres on the press, then drag from there.
          Size mo = max_offset(node);
          float range = b.height - vs.height;
          Point off = offset(st, node);
          off.y = range > 0 ? (ctx.cursor->y - vs.height / 2 - b.y) / range * mo.height : 0;
          set_offset(st, node, off);
          notify(st, node, origin, ctx);
          vs = v_scroller(st, node, origin);
        }
        st.dragging = 1;
        st.drag_grab = ctx.cursor->y - vs.y;
        return Status::Captured;
      }
      Rect hs = h_scroller(st, node, origin, &track);
      if (hs.width > 0 && track.contains(*ctx.cursor)) {
        st.dragging = 2;
        st.drag_grab = hs.contains(*ctx.cursor) ? ctx.cursor->x - hs.x : hs.width / 2;
        return Status::Captured;
      }
    }
    if (!t.takes_keys && is_keyboard_event(e)) return Status::Ignored;
    EventContext inner = ctx;
    if (!over) inner.cursor.reset();
    Point off = offset(st, node);
    if (kids[0].widget().on_event(t.children[0], node.children[0], b.position() - off, e, inner) == Status::Captured)
      return Status::Captured;
    if (auto* wheel = std::get_if<ev::WheelScrolled>(&e); wheel && over) {
      float dx = wheel->lines ? wheel->x * kPixelsPerLine : wheel->x;
      float dy = wheel->lines ? wheel->y * kPixelsPerLine : wheel->y;
      if (!vertical() && dx == 0) dx = dy;  // a plain wheel scrolls a horizontal-only area
      Point next = off;
      if (horizontal()) next.x -= dx;
      if (vertical()) next.y -= dy;
      Size mo = max_offset(node);
      next.x = std::clamp(next.x, 0.f, mo.width);
      next.y = std::clamp(next.y, 0.f, mo.height);
      if (next == off) return Status::Ignored;  // at the edge: let the parent scroll
      set_offset(st, node, next);
      notify(st, node, origin, ctx);
      return Status::Captured;
    }
    return Status::Ignored;
  }

  CursorShape mouse_interaction(const Tree& t, const Node& node, Point origin, std::optional<Point> c) const override {
    Rect b = node.rect(origin);
    if (!c || !b.contains(*c)) return CursorShape::Default;
    auto& st = t.as<ScrollState>();
    return kids[0].widget().mouse_interaction(t.children[0], node.children[0], b.position() - offset(st, node), c);
  }
  bool opaque_at(const Tree&, const Node& node, Point origin, Point p) const override {
    return node.rect(origin).contains(p);
  }
  void operate(Tree& t, const Node& node, Point origin, Operation& op) override {
    auto& st = t.as<ScrollState>();
    Rect b = node.rect(origin);
    op.scrollable(id(), st, b, node.children[0].size);
    if (op.finished()) return;
    kids[0].widget().operate(t.children[0], node.children[0], b.position() - offset(st, node), op);
  }
};

}  // namespace detail

using namespace detail;

Scrollable::Scrollable(Element content) : w_(std::make_shared<ScrollableW>()) {
  w_->kids.push_back(std::move(content));
}
Scrollable& Scrollable::direction(ScrollDirection d) {
  w_->dir = d;
  return *this;
}
Scrollable& Scrollable::id(std::string id) {
  w_->ident = std::move(id);
  return *this;
}
Scrollable& Scrollable::width(Length l) {
  w_->w = l;
  return *this;
}
Scrollable& Scrollable::height(Length l) {
  w_->h = l;
  return *this;
}
Scrollable& Scrollable::bar_width(float px) {
  w_->bar_w = px;
  return *this;
}
Scrollable& Scrollable::margin(float px) {
  w_->margin = px;
  return *this;
}
Scrollable& Scrollable::scroller_width(float px) {
  w_->scroller_w = px;
  return *this;
}
Scrollable& Scrollable::anchor_end(bool on) {
  w_->anchor_end = on;
  return *this;
}
Scrollable& Scrollable::on_scroll(std::function<Msg(Viewport)> f) {
  w_->on_scroll = std::move(f);
  return *this;
}
Scrollable& Scrollable::style(std::function<ScrollbarStyle(const Theme&, bool)> f) {
  w_->style = std::move(f);
  return *this;
}
Scrollable::operator Element() const { return Element(w_); }
Scrollable scrollable(Element content) { return Scrollable(std::move(content)); }

}  // namespace veknative::toolkit
