// The lazy element: a subtree kept across frames while its key stays, let go far out of view at
// rest and built again when it comes back.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "toolkit/render/kept_pool.hpp"
#include "toolkit/widgets/lazy_let_go.hpp"
#include "toolkit/widgets/widgets.hpp"

namespace veknative::toolkit {

namespace detail {

struct LazyState final : State {
  std::uint64_t key = 0;
  bool built = false;
  Element element;
  bool laid_out = false;
  Limits limits;
  std::uint64_t epoch = 0;
  Node node;  // the child's layout
  // Let go far out of view (LetGoBeyond): no element, child tree or child layout is kept, only
  // the size and what the child asked of its width and height.
  bool released = false;
  Length child_width, child_height;
};

struct LazyW final : Widget {
  std::uint64_t key = 0;
  bool keyed = true;
  std::function<Element()> build;
  Elements kids;
  // Set by `measured` around a lazy element: it keeps its own rectangle under this id (a wrapper of
  // its own would leave a list and a layout node per row among what the row lets go of).
  std::string measure_id;
  bool measures() const override { return !measure_id.empty(); }
  // What the child asks of its width and height, once the element took its state: kept there, so
  // that a layout asking a row kept from an earlier frame does not reach into the subtree it stands
  // for (cold in memory when the row comes back after a while), nor one that was let go.
  std::optional<std::pair<Length, Length>> child_lengths;

  Element& child() {
    if (kids.empty()) kids.push_back(build ? build() : Element());
    return kids[0];
  }
  Length width() const override {
    return child_lengths ? child_lengths->first : const_cast<LazyW*>(this)->child().widget().width();
  }
  Length height() const override {
    return child_lengths ? child_lengths->second : const_cast<LazyW*>(this)->child().widget().height();
  }
  // Made just before the subtree it stands for, and kept when that subtree is let go.
  std::shared_ptr<State> make_state() const override {
    return std::allocate_shared<LazyState>(KeptPoolAllocator<LazyState>());
  }
  std::optional<std::uint64_t> match_key() const override { return keyed ? std::optional(key) : std::nullopt; }
  std::vector<Element>* children() override {
    child();
    return &kids;
  }

  bool adopt(Tree& t) override {
    auto& s = t.as<LazyState>();
    if (keyed && s.built && s.key == key && s.released) {
      Elements().swap(kids);
      child_lengths.emplace(s.child_width, s.child_height);
      return true;
    }
    if (keyed && s.built && s.key == key && t.children.size() == 1) {
      kids.assign(1, s.element);
      child_lengths.emplace(s.child_width, s.child_height);
      return true;
    }
    if (build || kids.empty()) kids.assign(1, build ? build() : Element());
    s.key = key;
    s.built = keyed;
    s.element = kids[0];
    s.child_width = kids[0].widget().width();
    s.child_height = kids[0].widget().height();
    s.laid_out = false;
    s.released = false;
    s.node = {};
    child_lengths.emplace(s.child_width, s.child_height);
    return false;
  }

  // Lets go of what the child built (see LetGoBeyond); false when it must stay.
  bool let_go(Tree& t) {
    auto& s = t.as<LazyState>();
    if (s.released || !keyed || !build || !s.built || !s.laid_out || t.children.size() != 1 || kids.size() != 1)
      return false;
    const Tree& c = t.children[0];
    if (c.takes_keys || c.takes_wheel || c.holds_measured) return false;
    s.element = Element(std::shared_ptr<Widget>());
    // The list's own buffer goes too: made among the row's memory, it would keep a page of it.
    Elements().swap(kids);
    std::vector<Tree>().swap(t.children);
    std::vector<Node>().swap(s.node.children);
    s.released = true;
    return true;
  }
  // Builds again what was let go, laid out within the limits it had: the key names what the
  // builder gives, so it is what was there and takes the same size.
  void take_back(Tree& t) {
    auto& s = t.as<LazyState>();
    if (!s.released) return;
    s.released = false;
    kids.assign(1, build());
    s.element = kids[0];
    IdStates ids;
    t.children.clear();
    t.children.push_back(build_tree(kids[0].widget(), ids));
    s.node = layout_child(kids[0], t.children[0], s.limits);
    s.node.pos = {0, 0};
  }

  static bool same(const Limits& a, const Limits& b) { return a.min == b.min && a.max == b.max; }

  Node layout(Tree& t, const Limits& limits) override {
    auto& s = t.as<LazyState>();
    const std::uint64_t epoch = layout_epoch();
    if (!s.laid_out || s.epoch != epoch || !same(s.limits, limits)) {
      if (s.released) {
        s.limits = limits;
        take_back(t);
      } else {
        s.node = layout_child(child(), t.children[0], limits);
        s.node.pos = {0, 0};
      }
      s.limits = limits;
      s.epoch = epoch;
      s.laid_out = true;
    }
    return {{}, s.node.size, {}};
  }
  const Node& inner(const Tree& t) const { return t.as<LazyState>().node; }
  // What was let go is built again where the window draws it or the pointer reaches it.
  bool ready(const Tree& t) const {
    if (t.as<LazyState>().released) const_cast<LazyW*>(this)->take_back(const_cast<Tree&>(t));
    return !kids.empty() && !t.children.empty();
  }
  static bool released_away(const Tree& t, const Node& node, Point origin, const std::optional<Point>& cursor) {
    return t.as<LazyState>().released && !(cursor && node.rect(origin).contains(*cursor));
  }

  void draw(const Tree& t, const Node& node, Point origin, DrawContext& ctx) const override {
    if (!ready(t)) return;
    kids[0].widget().draw(t.children[0], inner(t), origin + node.pos, ctx);
  }
  Status on_event(Tree& t, const Node& node, Point origin, const Event& e, EventContext& ctx) override {
    if (passes_over(t, e)) return Status::Ignored;
    // Nothing in what was let go holds a press, a hover or a drag: only an event where the
    // pointer is within it can reach it.
    if (released_away(t, node, origin, ctx.cursor) || !ready(t)) return Status::Ignored;
    return kids[0].widget().on_event(t.children[0], t.as<LazyState>().node, origin + node.pos, e, ctx);
  }
  CursorShape mouse_interaction(const Tree& t, const Node& node, Point origin,
                                std::optional<Point> cursor) const override {
    if (released_away(t, node, origin, cursor) || !ready(t)) return CursorShape::Default;
    return kids[0].widget().mouse_interaction(t.children[0], inner(t), origin + node.pos, cursor);
  }
  void operate(Tree& t, const Node& node, Point origin, Operation& op) override {
    if (!measure_id.empty()) op.measured(measure_id, node.rect(origin));
    if (auto* go = dynamic_cast<LetGoBeyond*>(&op); go && !node.rect(origin).intersects(go->reach)) {
      if (let_go(t)) ++go->let_go;
      return;
    }
    if (t.as<LazyState>().released || kids.empty() || t.children.empty()) return;
    kids[0].widget().operate(t.children[0], t.as<LazyState>().node, origin + node.pos, op);
  }
  bool opaque_at(const Tree& t, const Node& node, Point origin, Point p) const override {
    if (released_away(t, node, origin, p) || !ready(t)) return false;
    return kids[0].widget().opaque_at(t.children[0], inner(t), origin + node.pos, p);
  }
};

bool measure_lazy(Element& child, std::string& id) {
  // A lazy element no one else holds measures itself.
  auto* lazy = dynamic_cast<LazyW*>(&child.widget());
  if (!lazy || !lazy->measure_id.empty() || child.ptr().use_count() != 1) return false;
  lazy->measure_id = std::move(id);
  return true;
}

}  // namespace detail

using detail::LazyW;

Element lazy(std::uint64_t key, std::function<Element()> build) {
  auto w = std::make_shared<LazyW>();
  w->key = key;
  w->build = std::move(build);
  return Element(w);
}

Element lazy(std::optional<std::uint64_t> key, std::function<Element()> build) {
  auto w = std::make_shared<LazyW>();
  w->key = key.value_or(0);
  w->keyed = key.has_value();
  w->build = std::move(build);
  return Element(w);
}

Element lazy(std::uint64_t key, Element element) {
  auto w = std::make_shared<LazyW>();
  w->key = key;
  w->kids.push_back(std::move(element));
  return Element(w);
}

}  // namespace veknative::toolkit
