#include "toolkit/widgets/widget.hpp"

#include "toolkit/widgets/measured.hpp"

#include <algorithm>
#include <atomic>
#include <typeinfo>

namespace veknative::toolkit {

Widget::~Widget() = default;

std::size_t Widget::tag() const { return typeid(*this).hash_code(); }

void Widget::draw(const Tree& tree, const Node& node, Point origin, DrawContext& ctx) const {
  auto* kids = const_cast<Widget*>(this)->children();
  if (!kids) return;
  Point o = origin + node.pos;
  for (std::size_t i = 0; i < kids->size() && i < node.children.size() && i < tree.children.size(); ++i) {
    Rect r = node.children[i].rect(o);
    if (!r.intersects(ctx.viewport) && r.width > 0) continue;
    (*kids)[i].widget().draw(tree.children[i], node.children[i], o, ctx);
  }
}

bool is_keyboard_event(const Event& e) {
  return std::holds_alternative<ev::KeyPressed>(e) || std::holds_alternative<ev::KeyReleased>(e) ||
         std::holds_alternative<ev::ModifiersChanged>(e) || std::holds_alternative<ev::InputMethod>(e);
}

bool passes_over(const Tree& tree, const Event& e) {
  if (!tree.takes_keys && is_keyboard_event(e)) return true;
  return !tree.takes_wheel && std::holds_alternative<ev::WheelScrolled>(e);
}

Status Widget::on_event(Tree& tree, const Node& node, Point origin, const Event& event, EventContext& ctx) {
  auto* kids = children();
  if (!kids) return Status::Ignored;
  if (passes_over(tree, event)) return Status::Ignored;
  Point o = origin + node.pos;
  Status status = Status::Ignored;
  for (std::size_t i = kids->size(); i-- > 0;) {
    if (i >= node.children.size() || i >= tree.children.size()) continue;
    if ((*kids)[i].widget().on_event(tree.children[i], node.children[i], o, event, ctx) == Status::Captured)
      status = Status::Captured;
  }
  return status;
}

CursorShape Widget::mouse_interaction(const Tree& tree, const Node& node, Point origin,
                                      std::optional<Point> cursor) const {
  auto* kids = const_cast<Widget*>(this)->children();
  if (!kids || !cursor) return CursorShape::Default;
  Point o = origin + node.pos;
  for (std::size_t i = kids->size(); i-- > 0;) {
    if (i >= node.children.size() || i >= tree.children.size()) continue;
    CursorShape c = (*kids)[i].widget().mouse_interaction(tree.children[i], node.children[i], o, cursor);
    if (c != CursorShape::Default) return c;
  }
  return CursorShape::Default;
}

void Widget::operate(Tree& tree, const Node& node, Point origin, Operation& op) {
  auto* kids = children();
  if (!kids) return;
  Point o = origin + node.pos;
  for (std::size_t i = 0; i < kids->size() && i < node.children.size() && i < tree.children.size() && !op.finished();
       ++i)
    if (op.enters(tree.children[i])) (*kids)[i].widget().operate(tree.children[i], node.children[i], o, op);
}

bool Widget::opaque_at(const Tree& tree, const Node& node, Point origin, Point p) const {
  auto* kids = const_cast<Widget*>(this)->children();
  if (!kids) return false;
  Point o = origin + node.pos;
  if (!node.rect(origin).contains(p)) return false;
  for (std::size_t i = 0; i < kids->size() && i < node.children.size() && i < tree.children.size(); ++i)
    if ((*kids)[i].widget().opaque_at(tree.children[i], node.children[i], o, p)) return true;
  return false;
}

namespace {

// The empty element: takes no space, draws nothing.
class EmptyWidget final : public Widget {
 public:
  Node layout(Tree&, const Limits& l) override { return {{}, l.resolve(shrink(), shrink(), {0, 0}), {}}; }
};

// Wraps the messages a subtree publishes.
class MapWidget final : public Widget {
 public:
  MapWidget(Element child, MsgMapper f) : kids_{std::move(child)}, f_(std::move(f)) {}
  Length width() const override { return kids_[0].widget().width(); }
  Length height() const override { return kids_[0].widget().height(); }
  std::vector<Element>* children() override { return &kids_; }
  Node layout(Tree& t, const Limits& l) override {
    Node n;
    n.children.push_back(layout_child(kids_[0], t.children[0], l));
    n.size = n.children[0].size;
    return n;
  }
  Status on_event(Tree& tree, const Node& node, Point origin, const Event& event, EventContext& ctx) override {
    if (passes_over(tree, event)) return Status::Ignored;
    EventContext inner = ctx;
    auto& f = f_;
    auto parent = ctx.publish;
    inner.publish = [&f, parent](Msg m) { parent(f(std::move(m))); };
    return Widget::on_event(tree, node, origin, event, inner);
  }
  // A walk meets the buttons inside with the messages their press publishes here, wrapped as a
  // click's are: Enter on a focused button sends what its click sends.
  void operate(Tree& tree, const Node& node, Point origin, Operation& op) override {
    if (!op.takes_presses()) return Widget::operate(tree, node, origin, op);
    MappedOperation mapped(op, f_);
    Widget::operate(tree, node, origin, mapped);
  }

 private:
  struct MappedOperation final : Operation {
    Operation& outer;
    const MsgMapper& f;
    MappedOperation(Operation& o, const MsgMapper& m) : outer(o), f(m) {}
    void focusable(const std::string* id, bool& focused) override { outer.focusable(id, focused); }
    void focusable_button(bool& focused, const Msg& press) override { outer.focusable_button(focused, f(press)); }
    void scrollable(const std::string* id, ScrollState& state, const Rect& bounds, Size content) override {
      outer.scrollable(id, state, bounds, content);
    }
    void text_input(const std::string* id, State& state) override { outer.text_input(id, state); }
    void measured(const std::string& id, const Rect& bounds) override { outer.measured(id, bounds); }
    bool enters(const Tree& child) const override { return outer.enters(child); }
    bool finished() const override { return outer.finished(); }
    bool takes_presses() const override { return true; }
  };
  std::vector<Element> kids_;
  MsgMapper f_;
};

}  // namespace

Element::Element() : w_(std::make_shared<EmptyWidget>()) {}

Element Element::map(MsgMapper f) const { return Element(std::make_shared<MapWidget>(*this, std::move(f))); }

std::shared_ptr<State> IdStates::find(const std::string& id, std::size_t tag) {
  auto it = map_.find(id);
  if (it == map_.end() || it->second.first != tag) return nullptr;
  return it->second.second;
}

void IdStates::put(const std::string& id, std::size_t tag, std::shared_ptr<State> s) {
  if (map_.size() > 20000) map_.clear();
  map_[id] = {tag, std::move(s)};
}

namespace {
std::shared_ptr<State> state_for(Widget& w, std::size_t tag, IdStates& ids) {
  if (const std::string* id = w.id()) {
    if (auto s = ids.find(*id, tag)) return s;
    auto s = w.make_state();
    if (s) ids.put(*id, tag, s);
    return s;
  }
  return w.make_state();
}
}  // namespace

namespace {
std::atomic<std::uint64_t> g_layout_epoch{1};
}  // namespace

std::uint64_t layout_epoch() { return g_layout_epoch.load(std::memory_order_relaxed); }
void bump_layout_epoch() { g_layout_epoch.fetch_add(1, std::memory_order_relaxed); }

namespace {
void note_takers(Tree& t, const Widget& w) {
  t.takes_keys = w.takes_keys();
  t.takes_wheel = w.takes_wheel();
  t.holds_measured = w.measures();
  for (const Tree& c : t.children) {
    t.takes_keys = t.takes_keys || c.takes_keys;
    t.takes_wheel = t.takes_wheel || c.takes_wheel;
    t.holds_measured = t.holds_measured || c.holds_measured;
  }
}

void note_match_key(Tree& t, const Widget& w) {
  const auto key = w.match_key();
  t.keyed = key.has_value();
  t.key = key.value_or(0);
}

bool same_key(const Tree& old, const std::optional<std::uint64_t>& key) {
  return old.keyed == key.has_value() && (!key || old.key == *key);
}

// Puts the old children's trees where the new children stand: a keyed child takes the old one
// with its key, wherever it stood, or else the one its parent kept when it left; the others take
// the old one at their own place unless a keyed child took it. Where the parent keeps what leaves,
// an old keyed tree is not given to a child of another key: it is kept. Children left without a
// tree get one built when they are matched.
void match_keyed_children(Tree& tree, std::vector<Element>& kids, LeftTrees* left) {
  auto& old = tree.children;
  std::size_t i = 0;
  std::vector<std::optional<std::uint64_t>> keys(kids.size());
  bool any = false;
  for (std::size_t k = 0; k < kids.size(); ++k) {
    keys[k] = kids[k].widget().match_key();
    any = any || keys[k].has_value();
  }
  if (!any && !left) return;
  const auto fits = [&](std::size_t k, const Tree& t) { return keys[k] ? same_key(t, keys[k]) : !(left && t.keyed); };
  while (i < kids.size() && i < old.size() && fits(i, old[i])) ++i;
  if (i == old.size() && !left) return;
  if (i == kids.size()) {
    if (left)
      for (std::size_t j = i; j < old.size(); ++j)
        if (old[j].keyed) left->put(std::move(old[j]));
    return;
  }
  std::vector<Tree> rest(std::make_move_iterator(old.begin() + std::ptrdiff_t(i)), std::make_move_iterator(old.end()));
  old.resize(i);
  // The old keyed trees by key, the first of a key first: one sorted list rather than a node
  // per tree (a page of rows is a few hundred of them, matched on every view built).
  std::vector<std::pair<std::uint64_t, std::size_t>> by_key;
  by_key.reserve(rest.size());
  for (std::size_t j = 0; j < rest.size(); ++j)
    if (rest[j].keyed) by_key.emplace_back(rest[j].key, j);
  std::sort(by_key.begin(), by_key.end());
  const auto first_of = [&by_key](std::uint64_t key) -> const std::size_t* {
    auto at = std::lower_bound(by_key.begin(), by_key.end(), std::pair<std::uint64_t, std::size_t>(key, 0));
    return at != by_key.end() && at->first == key ? &at->second : nullptr;
  };
  std::vector<bool> taken(rest.size(), false);
  old.resize(kids.size());
  for (std::size_t k = i; k < kids.size(); ++k) {
    if (!keys[k]) continue;
    const std::size_t* at = first_of(*keys[k]);
    if (at && !taken[*at]) {
      taken[*at] = true;
      old[k] = std::move(rest[*at]);
    } else if (left) {
      if (auto kept = left->take(*keys[k])) old[k] = std::move(*kept);
    }
  }
  for (std::size_t k = i; k < kids.size(); ++k) {
    const std::size_t j = k - i;
    if (old[k].tag != 0 || j >= rest.size() || taken[j] || (left && rest[j].keyed)) continue;
    taken[j] = true;
    old[k] = std::move(rest[j]);
  }
  if (left)
    for (std::size_t j = 0; j < rest.size(); ++j)
      if (!taken[j] && rest[j].keyed) left->put(std::move(rest[j]));
}
}  // namespace

Tree build_tree(Widget& w, IdStates& ids) {
  Tree t;
  t.tag = w.tag();
  t.state = state_for(w, t.tag, ids);
  note_match_key(t, w);
  w.adopt(t);
  if (auto* kids = w.children()) {
    t.children.reserve(kids->size());
    for (Element& e : *kids) t.children.push_back(build_tree(e.widget(), ids));
  }
  note_takers(t, w);
  return t;
}

void diff_tree(Tree& tree, Widget& w, IdStates& ids) {
  std::size_t tag = w.tag();
  if (tree.tag != tag) {
    tree = build_tree(w, ids);
    return;
  }
  if (const std::string* id = w.id()) {
    // An id'd widget always takes the state kept under its id.
    auto s = ids.find(*id, tag);
    if (!s) {
      s = tree.state ? tree.state : w.make_state();
      if (s) ids.put(*id, tag, s);
    }
    tree.state = s;
  } else if (!tree.state) {
    tree.state = w.make_state();
  }
  note_match_key(tree, w);
  if (w.adopt(tree)) return;  // the same children as last time: their flag stands
  auto* kids = w.children();
  if (!kids) {
    tree.children.clear();
    note_takers(tree, w);
    return;
  }
  match_keyed_children(tree, *kids, w.left_trees(tree));
  if (tree.children.size() > kids->size()) tree.children.resize(kids->size());
  for (std::size_t i = 0; i < kids->size(); ++i) {
    if (i < tree.children.size()) {
      diff_tree(tree.children[i], (*kids)[i].widget(), ids);
    } else {
      tree.children.push_back(build_tree((*kids)[i].widget(), ids));
    }
  }
  note_takers(tree, w);
}

void collect_measured(Widget& root, Tree& tree, const Node& node, LayoutMap& out) {
  struct Gather final : Operation {
    LayoutMap* out = nullptr;
    void measured(const std::string& id, const Rect& bounds) override { out->set(id, bounds); }
    bool enters(const Tree& child) const override { return child.holds_measured; }
  } gather;
  gather.out = &out;
  out.clear();
  if (tree.holds_measured) root.operate(tree, node, {0, 0}, gather);
}

void LeftTrees::set_capacity(std::size_t n) {
  capacity_ = n;
  trim();
}

void LeftTrees::put(Tree&& tree) {
  if (auto at = by_key_.find(tree.key); at != by_key_.end()) {
    trees_.erase(at->second);
    by_key_.erase(at);
  }
  trees_.push_front(std::move(tree));
  by_key_.emplace(trees_.front().key, trees_.begin());
  trim();
}

std::optional<Tree> LeftTrees::take(std::uint64_t key) {
  auto at = by_key_.find(key);
  if (at == by_key_.end()) return std::nullopt;
  std::optional<Tree> out(std::move(*at->second));
  trees_.erase(at->second);
  by_key_.erase(at);
  return out;
}

void LeftTrees::trim() {
  while (trees_.size() > capacity_) {
    by_key_.erase(trees_.back().key);
    trees_.pop_back();
  }
}

Node layout_child(Element& e, Tree& t, const Limits& l) { return e.widget().layout(t, l); }

Point align_in(Size outer, Size inner, Align ax, Align ay) {
  auto one = [](float o, float i, Align a) {
    switch (a) {
      case Align::Centre: return (o - i) / 2;
      case Align::End: return o - i;
      default: return 0.f;
    }
  };
  return {one(outer.width, inner.width, ax), one(outer.height, inner.height, ay)};
}

}  // namespace veknative::toolkit
