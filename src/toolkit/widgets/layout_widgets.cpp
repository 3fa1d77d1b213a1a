// Layout elements: container, row/column, wrapping row, stack, space, rules, measuring wrapper.
#include <algorithm>
#include <cmath>

#include "toolkit/render/render.hpp"
#include "toolkit/widgets/measured.hpp"
#include "toolkit/widgets/focus.hpp"
#include "toolkit/widgets/lazy_let_go.hpp"
#include "toolkit/widgets/widgets.hpp"

namespace veknative::toolkit {

namespace detail {

struct ContainerW final : Widget {
  Elements kids;
  Length w = shrink(), h = shrink();
  float max_w = kInfinity, max_h = kInfinity;
  Padding pad;
  Align ax = Align::Start, ay = Align::Start;
  bool clip = false;
  std::optional<std::string> ident;
  ThemeStyle style;

  Length width() const override { return w; }
  Length height() const override { return h; }
  const std::string* id() const override { return ident ? &*ident : nullptr; }
  std::vector<Element>* children() override { return &kids; }

  Node layout(Tree& t, const Limits& limits) override {
    Limits l = limits.width(w).height(h).max_width(max_w).max_height(max_h);
    Node n;
    Limits cl = l.shrink(pad).loose();
    // A clipped container lets its child be as tall as it is, so end alignment shows the end.
    if (clip) cl.max.height = kInfinity;
    Node child = layout_child(kids[0], t.children[0], cl);
    n.size = l.resolve(w, h, {child.size.width + pad.horizontal(), child.size.height + pad.vertical()});
    Size content{std::max(0.f, n.size.width - pad.horizontal()), std::max(0.f, n.size.height - pad.vertical())};
    Point a = align_in(content, child.size, ax, ay);
    child.pos = {pad.left + a.x, pad.top + a.y};
    n.children.push_back(std::move(child));
    return n;
  }

  void draw(const Tree& t, const Node& node, Point origin, DrawContext& ctx) const override {
    Rect r = node.rect(origin);
    Color saved = ctx.text_color;
    if (style) {
      BoxStyle s = style(ctx.theme);
      ctx.renderer.fill_quad(r, s.background, s.border, s.shadow, s.snap);
      if (s.text_color) ctx.text_color = *s.text_color;
    }
    if (clip) {
      ctx.renderer.push_clip(r);
      Rect vp = ctx.viewport;
      ctx.viewport = vp.intersection(r);
      Widget::draw(t, node, origin, ctx);
      ctx.viewport = vp;
      ctx.renderer.pop_clip();
    } else {
      Widget::draw(t, node, origin, ctx);
    }
    ctx.text_color = saved;
  }

  Status on_event(Tree& t, const Node& node, Point origin, const Event& e, EventContext& ctx) override {
    if (passes_over(t, e)) return Status::Ignored;
    if (clip && ctx.cursor && !node.rect(origin).contains(*ctx.cursor)) {
      EventContext inner = ctx;
      inner.cursor.reset();
      return Widget::on_event(t, node, origin, e, inner);
    }
    return Widget::on_event(t, node, origin, e, ctx);
  }

  bool opaque_at(const Tree& t, const Node& node, Point origin, Point p) const override {
    if (!node.rect(origin).contains(p)) return false;
    if (style) {
      static const Theme probe = Theme::light();
      BoxStyle s = style(probe);
      if (!std::holds_alternative<std::monostate>(s.background)) return true;
    }
    return Widget::opaque_at(t, node, origin, p);
  }
};

struct FlexState final : State {
  LeftTrees left;
};

struct FlexW final : Widget {
  bool horizontal = false;
  Elements kids;
  float gap = 0;
  Padding pad;
  Length w = shrink(), h = shrink();
  float max_w = kInfinity;
  Align items = Align::Start;
  bool clip = false;
  std::size_t keep_left = 0;
  bool whole = false;

  Length width() const override { return w; }
  Length height() const override { return h; }
  std::vector<Element>* children() override { return &kids; }
  std::shared_ptr<State> make_state() const override { return keep_left ? std::make_shared<FlexState>() : nullptr; }
  LeftTrees* left_trees(Tree& t) override {
    if (!keep_left) return nullptr;
    if (!t.state) t.state = make_state();
    auto& left = t.as<FlexState>().left;
    left.set_capacity(keep_left);
    return &left;
  }

  Node layout(Tree& t, const Limits& limits) override {
    Limits l = limits.width(w).height(h).max_width(max_w);
    Limits inner = l.shrink(pad);
    auto main_of = [&](Size s) { return horizontal ? s.width : s.height; };
    auto cross_of = [&](Size s) { return horizontal ? s.height : s.width; };
    auto main_len = [&](Widget& c) { return horizontal ? c.width() : c.height(); };
    auto cross_len = [&](Widget& c) { return horizontal ? c.height() : c.width(); };
    auto make = [&](float main_min, float main_max, float cross_min, float cross_max) {
      Limits cl;
      if (horizontal) {
        cl.min = {main_min, cross_min};
        cl.max = {main_max, cross_max};
      } else {
        cl.min = {cross_min, main_min};
        cl.max = {cross_max, main_max};
      }
      return cl;
    };
    float main_max = main_of(inner.max), cross_max = cross_of(inner.max);
    std::size_t n = kids.size();
    float spacing_total = n > 1 ? gap * float(n - 1) : 0;
    float available = main_max - spacing_total;
    bool bounded = std::isfinite(available);
    Node out;
    out.children.resize(n);
    float used = 0, cross = 0, fill_total = 0, fill_cross_size = 0;
    std::vector<float> main_limit(n, kInfinity);
    for (std::size_t i = 0; i < n; ++i) {
      Widget& c = kids[i].widget();
      Length ml = main_len(c);
      if (ml.is_fill() && bounded) {
        fill_total += ml.fill_factor();
        continue;
      }
      main_limit[i] = bounded ? std::max(0.f, available - used) : kInfinity;
      Node cn = c.layout(t.children[i], make(0, main_limit[i], 0, cross_max));
      used += main_of(cn.size);
      if (!cross_len(c).is_fill()) cross = std::max(cross, cross_of(cn.size));
      fill_cross_size = std::max(fill_cross_size, cross_of(cn.size));
      out.children[i] = std::move(cn);
    }
    if (fill_total > 0) {
      float remaining = std::max(0.f, available - used);
      float given = 0;
      for (std::size_t i = 0; i < n; ++i) {
        Widget& c = kids[i].widget();
        Length ml = main_len(c);
        if (!ml.is_fill()) continue;
        float share = std::floor(remaining * ml.fill_factor() / fill_total);
        given += share;
        main_limit[i] = share;
        Node cn = c.layout(t.children[i], make(0, share, 0, cross_max));
        if (!cross_len(c).is_fill()) cross = std::max(cross, cross_of(cn.size));
        fill_cross_size = std::max(fill_cross_size, cross_of(cn.size));
        out.children[i] = std::move(cn);
      }
      (void)given;
    }
    bool all_cross_fill =
        n > 0 && std::all_of(kids.begin(), kids.end(), [&](Element& e) { return cross_len(e.widget()).is_fill(); });
    if (all_cross_fill) cross = fill_cross_size;
    float cross_size =
        Limits::resolve_axis(horizontal ? h : w, cross + (horizontal ? pad.vertical() : pad.horizontal()),
                             cross_of(l.min), cross_of(l.max)) -
        (horizontal ? pad.vertical() : pad.horizontal());
    cross_size = std::max(0.f, cross_size);
    // Children that fill the cross axis take the final cross size.
    for (std::size_t i = 0; i < n; ++i) {
      Widget& c = kids[i].widget();
      if (!cross_len(c).is_fill() || cross_of(out.children[i].size) == cross_size) continue;
      // The main size may change with the cross size (wrapped text grows taller when narrower).
      out.children[i] = c.layout(t.children[i], make(0, main_limit[i], cross_size, cross_size));
    }
    float cursor = horizontal ? pad.left : pad.top;
    if (whole) cursor = std::ceil(cursor);
    for (std::size_t i = 0; i < n; ++i) {
      Node& cn = out.children[i];
      float off = 0;
      float extra = cross_size - cross_of(cn.size);
      if (items == Align::Centre) off = extra / 2;
      if (items == Align::End) off = extra;
      if (horizontal) {
        cn.pos = {cursor, pad.top + off};
      } else {
        cn.pos = {pad.left + off, cursor};
      }
      cursor += main_of(cn.size) + gap;
      if (whole) cursor = std::ceil(cursor);
    }
    float content_main = n ? cursor - gap - (horizontal ? pad.left : pad.top) : 0;
    Size intrinsic = horizontal ? Size{content_main + pad.horizontal(), cross_size + pad.vertical()}
                                : Size{cross_size + pad.horizontal(), content_main + pad.vertical()};
    out.size = l.resolve(w, h, intrinsic);
    return out;
  }

  void draw(const Tree& t, const Node& node, Point origin, DrawContext& ctx) const override {
    Point o = origin + node.pos;
    Rect vp = ctx.viewport;
    if (clip) {
      ctx.renderer.push_clip(node.rect(origin));
      ctx.viewport = vp.intersection(node.rect(origin));
    }
    // Children are placed in order along the main axis: skip to the first visible one.
    std::size_t n = std::min({kids.size(), node.children.size(), t.children.size()});
    std::size_t first = 0;
    {
      std::size_t lo = 0, hi = n;
      while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        Rect r = node.children[mid].rect(o);
        float end = horizontal ? r.right() : r.bottom();
        if (end < (horizontal ? ctx.viewport.x : ctx.viewport.y)) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
      first = lo;
    }
    for (std::size_t i = first; i < n; ++i) {
      Rect r = node.children[i].rect(o);
      if ((horizontal ? r.x : r.y) > (horizontal ? ctx.viewport.right() : ctx.viewport.bottom())) break;
      if (!r.intersects(ctx.viewport)) continue;
      kids[i].widget().draw(t.children[i], node.children[i], o, ctx);
    }
    if (clip) {
      ctx.viewport = vp;
      ctx.renderer.pop_clip();
    }
  }

  // Only the children the cursor lies over along the main axis are asked, as only the children in
  // view are drawn: a long column of rows is not walked whole after every event.
  CursorShape mouse_interaction(const Tree& t, const Node& node, Point origin,
                                std::optional<Point> cursor) const override {
    if (!cursor) return CursorShape::Default;
    const Point o = origin + node.pos;
    const float at = horizontal ? cursor->x - o.x : cursor->y - o.y;
    const std::size_t n = std::min({kids.size(), node.children.size(), t.children.size()});
    for (std::size_t i = n; i-- > 0;) {
      const Node& c = node.children[i];
      const float start = horizontal ? c.pos.x : c.pos.y;
      if (at < start || at > start + (horizontal ? c.size.width : c.size.height)) continue;
      const CursorShape shape = kids[i].widget().mouse_interaction(t.children[i], c, o, cursor);
      if (shape != CursorShape::Default) return shape;
    }
    return CursorShape::Default;
  }
};

struct WrapW final : Widget {
  Elements kids;
  float gap = 0, line_gap = 0;
  Length w = fill();
  Length width() const override { return w; }
  std::vector<Element>* children() override { return &kids; }
  Node layout(Tree& t, const Limits& limits) override {
    Limits l = limits.width(w);
    float max_w = l.max.width;
    Node out;
    float x = 0, y = 0, line_h = 0, widest = 0;
    for (std::size_t i = 0; i < kids.size(); ++i) {
      Node cn = kids[i].widget().layout(t.children[i], Limits{{0, 0}, {max_w, kInfinity}});
      if (x > 0 && x + cn.size.width > max_w) {
        x = 0;
        y += line_h + line_gap;
        line_h = 0;
      }
      cn.pos = {x, y};
      x += cn.size.width + gap;
      widest = std::max(widest, x - gap);
      line_h = std::max(line_h, cn.size.height);
      out.children.push_back(std::move(cn));
    }
    out.size = l.resolve(w, shrink(), {widest, kids.empty() ? 0 : y + line_h});
    return out;
  }
};

struct StackW final : Widget {
  Elements kids;
  Length w = shrink(), h = shrink();
  Length width() const override { return w; }
  Length height() const override { return h; }
  std::vector<Element>* children() override { return &kids; }

  Node layout(Tree& t, const Limits& limits) override {
    Limits l = limits.width(w).height(h);
    Node out;
    Size biggest{0, 0};
    Size fill_biggest{0, 0};
    for (std::size_t i = 0; i < kids.size(); ++i) {
      Widget& c = kids[i].widget();
      Node cn = c.layout(t.children[i], l.loose());
      // Layers that fill follow the others' size; they only set it when every layer fills.
      if (!c.width().is_fill()) biggest.width = std::max(biggest.width, cn.size.width);
      if (!c.height().is_fill()) biggest.height = std::max(biggest.height, cn.size.height);
      fill_biggest = {std::max(fill_biggest.width, cn.size.width), std::max(fill_biggest.height, cn.size.height)};
      out.children.push_back(std::move(cn));
    }
    if (std::all_of(kids.begin(), kids.end(), [](Element& e) { return e.widget().width().is_fill(); }))
      biggest.width = fill_biggest.width;
    if (std::all_of(kids.begin(), kids.end(), [](Element& e) { return e.widget().height().is_fill(); }))
      biggest.height = fill_biggest.height;
    out.size = l.resolve(w, h, biggest);
    for (std::size_t i = 0; i < kids.size(); ++i) {
      Widget& c = kids[i].widget();
      if ((c.width().is_fill() || c.height().is_fill()) && !(out.children[i].size == out.size)) {
        Size s = out.children[i].size;
        if (c.width().is_fill()) s.width = out.size.width;
        if (c.height().is_fill()) s.height = out.size.height;
        out.children[i] = c.layout(t.children[i], Limits::exact(s));
      }
    }
    return out;
  }

  void draw(const Tree& t, const Node& node, Point origin, DrawContext& ctx) const override {
    // Lower layers see no cursor where an upper layer covers it.
    Point o = origin + node.pos;
    std::size_t n = std::min({kids.size(), node.children.size(), t.children.size()});
    std::vector<bool> covered(n, false);
    if (ctx.cursor) {
      bool cover = false;
      for (std::size_t i = n; i-- > 0;) {
        covered[i] = cover;
        if (!cover && kids[i].widget().opaque_at(t.children[i], node.children[i], o, *ctx.cursor)) cover = true;
      }
    }
    auto saved = ctx.cursor;
    for (std::size_t i = 0; i < n; ++i) {
      ctx.cursor = covered[i] ? std::nullopt : saved;
      kids[i].widget().draw(t.children[i], node.children[i], o, ctx);
    }
    ctx.cursor = saved;
  }

  Status on_event(Tree& t, const Node& node, Point origin, const Event& e, EventContext& ctx) override {
    if (passes_over(t, e)) return Status::Ignored;
    Point o = origin + node.pos;
    std::size_t n = std::min({kids.size(), node.children.size(), t.children.size()});
    bool pointer = std::holds_alternative<ev::ButtonPressed>(e) || std::holds_alternative<ev::ButtonReleased>(e) ||
                   std::holds_alternative<ev::WheelScrolled>(e) || std::holds_alternative<ev::CursorMoved>(e);
    EventContext inner = ctx;
    Status status = Status::Ignored;
    for (std::size_t i = n; i-- > 0;) {
      Status s = kids[i].widget().on_event(t.children[i], node.children[i], o, e, inner);
      if (s == Status::Captured) {
        status = Status::Captured;
        if (pointer && !std::holds_alternative<ev::CursorMoved>(e)) break;
      }
      if (inner.cursor && kids[i].widget().opaque_at(t.children[i], node.children[i], o, *inner.cursor))
        inner.cursor.reset();
    }
    return status;
  }

  CursorShape mouse_interaction(const Tree& t, const Node& node, Point origin,
                                std::optional<Point> cursor) const override {
    if (!cursor) return CursorShape::Default;
    Point o = origin + node.pos;
    std::size_t n = std::min({kids.size(), node.children.size(), t.children.size()});
    for (std::size_t i = n; i-- > 0;) {
      CursorShape c = kids[i].widget().mouse_interaction(t.children[i], node.children[i], o, cursor);
      if (c != CursorShape::Default) return c;
      if (kids[i].widget().opaque_at(t.children[i], node.children[i], o, *cursor)) return CursorShape::Default;
    }
    return CursorShape::Default;
  }
};

struct SpaceW final : Widget {
  Length w, h;
  std::optional<Color> color;  // rules
  bool rule = false;
  Length width() const override { return w; }
  Length height() const override { return h; }
  Node layout(Tree&, const Limits& l) override { return {{}, l.resolve(w, h, {0, 0}), {}}; }
  void draw(const Tree&, const Node& node, Point origin, DrawContext& ctx) const override {
    if (!rule) return;
    ctx.renderer.fill_rect(node.rect(origin), color.value_or(ctx.theme.strong_background()));
  }
};

// One child laid out as it asks, in its place: the base of the wrappers that only tell the
// operations something about it.
struct PassThroughW : Widget {
  Elements kids;
  Length width() const override { return kids[0].widget().width(); }
  Length height() const override { return kids[0].widget().height(); }
  std::vector<Element>* children() override { return &kids; }
  std::optional<std::uint64_t> match_key() const override { return kids[0].widget().match_key(); }
  Node layout(Tree& t, const Limits& l) override {
    Node n;
    n.children.push_back(layout_child(kids[0], t.children[0], l));
    n.size = n.children[0].size;
    return n;
  }
};

// Keeps its child's laid-out rectangle under an id: the runtime's walk after layout reads it.
struct MeasuredW final : PassThroughW {
  std::string key;
  bool measures() const override { return true; }
  void operate(Tree& t, const Node& node, Point origin, Operation& op) override {
    op.measured(key, node.rect(origin));
    Widget::operate(t, node, origin, op);
  }
};

// Tells the operations where a focus scope begins and ends.
struct FocusScopeW final : PassThroughW {
  void operate(Tree& t, const Node& node, Point origin, Operation& op) override {
    const Rect bounds = node.rect(origin);
    op.measured(std::string(kFocusScopeBegin), bounds);
    Widget::operate(t, node, origin, op);
    op.measured(std::string(kFocusScopeEnd), bounds);
  }
};

struct AnimationState final : State {
  Element element;
  Tree tree;
  IdStates ids;
  Node node;
  float phase = 0;
};

struct AnimationW final : Widget {
  std::function<Element(float)> frame;
  AnimationLooks looks;
  Element first;  // the phase-0 element, which gives the size

  Element& sized() {
    if (frame && !first_built) {
      first = frame(0);
      first_built = true;
    }
    return first;
  }
  Length width() const override { return const_cast<AnimationW*>(this)->sized().widget().width(); }
  Length height() const override { return const_cast<AnimationW*>(this)->sized().widget().height(); }
  std::shared_ptr<State> make_state() const override { return std::make_shared<AnimationState>(); }

  static void lay_out(AnimationState& s, Element e, float phase, const Limits& limits) {
    s.element = std::move(e);
    diff_tree(s.tree, s.element.widget(), s.ids);
    s.node = layout_child(s.element, s.tree, limits);
    s.node.pos = {0, 0};
    s.phase = phase;
  }
  Node layout(Tree& t, const Limits& limits) override {
    auto& s = t.as<AnimationState>();
    lay_out(s, sized(), 0, limits);
    return {{}, s.node.size, {}};
  }
  void draw(const Tree& t, const Node& node, Point origin, DrawContext& ctx) const override {
    auto& s = t.as<AnimationState>();
    const Rect r = node.rect(origin);
    const int n = looks ? std::max(0, looks(node.size, ctx.renderer.scale())) : 0;
    if (ctx.animated && r.intersects(ctx.viewport)) {
      ctx.animated->push_back(r.intersection(ctx.viewport));
      if (ctx.animated_looks) ctx.animated_looks->push_back(n);
    }
    if (ctx.taps && ctx.renderer.may_change(r)) {
      ctx.taps->spots.push_back({this, &t, &node, origin, ctx.renderer.clip(), ctx.viewport, ctx.text_color,
                                 ctx.renderer.plain(), ctx.renderer.drawn(), n});
      return;
    }
    const float phase = animation_look_phase(ctx.animation_phase, n);
    if (frame && phase != s.phase) lay_out(s, frame(phase), phase, Limits::exact(s.node.size));
    s.element.widget().draw(s.tree, s.node, r.position(), ctx);
  }

 private:
  bool first_built = false;
};

}  // namespace detail

using namespace detail;

Element animation(std::function<Element(float phase)> frame, AnimationLooks looks) {
  auto w = std::make_shared<AnimationW>();
  w->frame = std::move(frame);
  w->looks = std::move(looks);
  return Element(w);
}

int looks_for_motion(float device_pixels) {
  // Past this many a cycle an animation is drawn anew at every step.
  constexpr int kMost = 512;
  if (!(device_pixels > 0)) return 1;
  int looks = 1;
  while (static_cast<float>(looks) < device_pixels && looks <= kMost) looks *= 2;
  return looks > kMost ? 0 : looks;
}

int animation_look(float phase, int looks) {
  if (looks <= 0) return -1;
  const float f = phase - std::floor(phase);
  return std::min(looks - 1, static_cast<int>(f * static_cast<float>(looks)));
}

float animation_look_phase(float phase, int looks) {
  if (looks <= 0) return phase;
  return static_cast<float>(animation_look(phase, looks)) / static_cast<float>(looks);
}

// ---- builders ----

Container::Container(Element child) : w_(std::make_shared<ContainerW>()) { w_->kids.push_back(std::move(child)); }
Container& Container::width(Length l) {
  w_->w = l;
  return *this;
}
Container& Container::height(Length l) {
  w_->h = l;
  return *this;
}
Container& Container::max_width(float px) {
  w_->max_w = px;
  return *this;
}
Container& Container::max_height(float px) {
  w_->max_h = px;
  return *this;
}
Container& Container::padding(Padding p) {
  w_->pad = p;
  return *this;
}
Container& Container::align_x(Align a) {
  w_->ax = a;
  return *this;
}
Container& Container::align_y(Align a) {
  w_->ay = a;
  return *this;
}
Container& Container::center() {
  w_->ax = w_->ay = Align::Centre;
  // Centring needs room, so the container fills; a fixed size set before stays.
  if (w_->w.kind != Length::Kind::Fixed) w_->w = fill();
  if (w_->h.kind != Length::Kind::Fixed) w_->h = fill();
  return *this;
}
Container& Container::clip(bool on) {
  w_->clip = on;
  return *this;
}
Container& Container::id(std::string id) {
  w_->ident = std::move(id);
  return *this;
}
Container& Container::style(ThemeStyle f) {
  w_->style = std::move(f);
  return *this;
}
Container& Container::style(BoxStyle s) {
  w_->style = [s](const Theme&) { return s; };
  return *this;
}
Container::operator Element() const { return Element(w_); }
Container container(Element child) { return Container(std::move(child)); }

Flex::Flex(bool horizontal, Elements children) : w_(std::make_shared<FlexW>()) {
  w_->horizontal = horizontal;
  w_->kids = std::move(children);
}
Flex& Flex::spacing(float px) {
  w_->gap = px;
  return *this;
}
Flex& Flex::padding(Padding p) {
  w_->pad = p;
  return *this;
}
Flex& Flex::width(Length l) {
  w_->w = l;
  return *this;
}
Flex& Flex::height(Length l) {
  w_->h = l;
  return *this;
}
Flex& Flex::max_width(float px) {
  w_->max_w = px;
  return *this;
}
Flex& Flex::align_items(Align a) {
  w_->items = a;
  return *this;
}
Flex& Flex::clip(bool on) {
  w_->clip = on;
  return *this;
}
Flex& Flex::keep_left(std::size_t children) {
  w_->keep_left = children;
  return *this;
}
Flex& Flex::whole_pixels(bool on) {
  w_->whole = on;
  return *this;
}
Flex& Flex::push(Element e) {
  w_->kids.push_back(std::move(e));
  return *this;
}
Flex::operator Element() const { return Element(w_); }
Flex row(Elements children) { return Flex(true, std::move(children)); }
Flex column(Elements children) { return Flex(false, std::move(children)); }

WrapRow::WrapRow(Elements children) : w_(std::make_shared<WrapW>()) { w_->kids = std::move(children); }
WrapRow& WrapRow::spacing(float px) {
  w_->gap = px;
  return *this;
}
WrapRow& WrapRow::line_spacing(float px) {
  w_->line_gap = px;
  return *this;
}
WrapRow& WrapRow::width(Length l) {
  w_->w = l;
  return *this;
}
WrapRow& WrapRow::push(Element e) {
  w_->kids.push_back(std::move(e));
  return *this;
}
WrapRow::operator Element() const { return Element(w_); }
WrapRow wrap_row(Elements children) { return WrapRow(std::move(children)); }

Stack::Stack(Elements layers) : w_(std::make_shared<StackW>()) { w_->kids = std::move(layers); }
Stack& Stack::width(Length l) {
  w_->w = l;
  return *this;
}
Stack& Stack::height(Length l) {
  w_->h = l;
  return *this;
}
Stack& Stack::push(Element e) {
  w_->kids.push_back(std::move(e));
  return *this;
}
Stack::operator Element() const { return Element(w_); }
Stack stack(Elements layers) { return Stack(std::move(layers)); }

Element space(Length width, Length height) {
  auto s = std::make_shared<SpaceW>();
  s->w = width;
  s->h = height;
  return Element(s);
}
Element horizontal_space() { return space(fill(), fixed(0)); }
Element vertical_space() { return space(fixed(0), fill()); }
Element horizontal_rule(float thickness, std::optional<Color> color) {
  auto s = std::make_shared<SpaceW>();
  s->w = fill();
  s->h = fixed(thickness);
  s->rule = true;
  s->color = color;
  return Element(s);
}
Element vertical_rule(float thickness, std::optional<Color> color) {
  auto s = std::make_shared<SpaceW>();
  s->w = fixed(thickness);
  s->h = fill();
  s->rule = true;
  s->color = color;
  return Element(s);
}

Element focus_scope(Element child) {
  auto m = std::make_shared<FocusScopeW>();
  m->kids.push_back(std::move(child));
  return Element(m);
}

Element measured(std::string id, Element child) {
  if (measure_lazy(child, id)) return child;
  auto m = std::make_shared<MeasuredW>();
  m->kids.push_back(std::move(child));
  m->key = std::move(id);
  return Element(m);
}

std::optional<Rect> LayoutMap::find(std::string_view id) const {
  auto it = rects_.find(id);
  if (it == rects_.end()) return std::nullopt;
  return it->second;
}

void LayoutMap::set(std::string id, Rect bounds) { rects_.insert_or_assign(std::move(id), bounds); }

const LayoutQuery& no_layout() {
  static const FixedLayout none;
  return none;
}

}  // namespace veknative::toolkit
