// The widget interface, elements, layout nodes and the widget state tree.
// Widget code is not templated on the application's message type: handlers yield `Msg`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "toolkit/core.hpp"
#include "toolkit/runtime/event.hpp"
#include "toolkit/runtime/msg.hpp"

namespace veknative::toolkit {

class Renderer;
class Widget;
class Element;

// The laid-out size of an element and its children's positions (relative to it).
struct Node {
  Point pos;
  Size size;
  std::vector<Node> children;
  Rect rect(Point origin) const { return {origin + pos, size}; }
};

// Per-widget state that survives frames.
struct State {
  virtual ~State() = default;
};

// Widget state tree, matched against each new element tree by position and id; a child that
// carries a match key (Widget::match_key) takes the tree of its parent's old child with that key.
struct Tree {
  std::size_t tag = 0;
  std::shared_ptr<State> state;
  std::vector<Tree> children;
  std::uint64_t key = 0;  // the widget's match key, when `keyed`
  bool keyed = false;
  // Whether a widget in this subtree takes keyboard input; keyboard events skip subtrees
  // without one (a long transcript holds thousands of widgets and no input).
  bool takes_keys = true;
  // Whether a widget in this subtree acts on wheel events; wheel events skip subtrees without one
  // (the rows of a long transcript, mostly text, hold none).
  bool takes_wheel = true;
  // Whether a widget in this subtree keeps its laid-out rectangle under a measuring id; the walk
  // that gathers them skips subtrees without one.
  bool holds_measured = true;
  template <class S>
  S& as() const {
    return static_cast<S&>(*state);
  }
};

// The trees of keyed children that left their parent (what they built and laid out), kept for a
// child with the same key that comes later: at most `capacity` of them, the last to leave kept
// longest. A list that shows other rows for a while (another session's) finds its own again.
class LeftTrees {
 public:
  void set_capacity(std::size_t n);
  // Keeps a keyed tree in place of one kept under its key.
  void put(Tree&& tree);
  // The tree kept under the key, no longer kept.
  std::optional<Tree> take(std::uint64_t key);
  std::size_t size() const { return trees_.size(); }

 private:
  void trim();
  std::size_t capacity_ = 0;
  std::list<Tree> trees_;  // the last to leave first
  std::unordered_map<std::uint64_t, std::list<Tree>::iterator> by_key_;
};

// Services the running program offers to widgets while they handle events.
class Shell {
 public:
  virtual ~Shell() = default;
  virtual void request_redraw() = 0;
  // Lays the current tree out again before the next draw (state that changes sizes).
  virtual void request_relayout() = 0;
  // Asks for a frame after a delay (animations of custom widgets); requests coalesce.
  virtual void request_redraw_in(int milliseconds) = 0;
  virtual std::string clipboard_text() = 0;
  virtual void set_clipboard_text(const std::string& text) = 0;
  // Where the caret of the focused input is (for the input method's candidate window).
  virtual void input_method_changed(const Rect& caret, bool enabled, bool secure) = 0;
  virtual float scale_factor() const = 0;
};

// An animation passed over while the pixels under it are taken for its steps: what a step needs to
// draw it alone again over them. Valid until the tree is laid out again.
struct AnimationSpot {
  const Widget* widget = nullptr;
  const Tree* tree = nullptr;
  const Node* node = nullptr;
  Point origin;
  Rect clip;      // the renderer's clip where it was drawn
  Rect viewport;  // the context's
  Color text_color;
  bool plain = true;        // the painter as the frame began it (no opacity or transform of its own)
  std::uint64_t drawn = 0;  // the renderer's drawing count when it was passed over
  int looks = 0;            // how many looks it shows over a cycle (0: a new one at every step)
};
struct AnimationTaps {
  std::vector<AnimationSpot> spots;
  std::uint64_t drawn_at_end = 0;  // the renderer's drawing count once the frame was drawn
};

struct DrawContext {
  Renderer& renderer;
  const Theme& theme;
  Color text_color;
  std::optional<Point> cursor;  // absolute; none when covered by an upper layer
  Rect viewport;                // absolute, for culling
  Rect window;                  // the whole surface
  // Drawn after the tree, on top of everything (tooltips).
  std::vector<std::function<void(DrawContext&)>>* overlays = nullptr;
  // The phase (0..1) animation elements draw at, and where they were drawn (absolute, within the
  // viewport): the pixels the next step of the animation changes.
  float animation_phase = 0;
  std::vector<Rect>* animated = nullptr;
  // Beside each of those, how many looks it shows over a cycle (0: a new one at every step).
  std::vector<int>* animated_looks = nullptr;
  // Set while the pixels under the animations are taken: an animation within the damage is passed
  // over and told here.
  AnimationTaps* taps = nullptr;
};

struct EventContext {
  Shell& shell;
  std::optional<Point> cursor;  // absolute
  std::uint32_t modifiers = 0;
  std::function<void(Msg)> publish;
  CursorShape* cursor_shape = nullptr;
};

// Operations applied to the widget tree by id (focus, scrolling).
struct ScrollState;
struct Operation {
  virtual ~Operation() = default;
  virtual void focusable(const std::string* id, bool& focused) {}
  // A button that takes the keyboard (Tab moves to it within a dialog); `press` is what it
  // publishes. A walk that looks only for the keyboard's place meets it as a field without an id.
  virtual void focusable_button(bool& focused, const Msg& press) { focusable(nullptr, focused); }
  // True for a walk that reads the presses of the buttons: it is given each as the window's program
  // receives it, wrapped by the mapping elements above the button as its click would be.
  virtual bool takes_presses() const { return false; }
  virtual void scrollable(const std::string* id, ScrollState& state, const Rect& bounds, Size content) {}
  virtual void text_input(const std::string* id, State& state) {}
  // A widget that keeps its laid-out rectangle under an id (absolute, scroll offsets applied).
  virtual void measured(const std::string& id, const Rect& bounds) {}
  // Whether the walk goes into a child subtree (an operation that looks for one kind of widget
  // passes over subtrees that hold none).
  virtual bool enters(const Tree& child) const { return true; }
  // True once the operation has done what it came for: the walk stops there. An id names one
  // widget, so an operation on a scrollable's id is done when it met it, and the rest of a long
  // tree (a transcript's rows and their text) is not walked for it.
  virtual bool finished() const { return false; }
};

class Widget {
 public:
  virtual ~Widget();
  virtual std::size_t tag() const;
  virtual Length width() const { return shrink(); }
  virtual Length height() const { return shrink(); }
  virtual std::shared_ptr<State> make_state() const { return nullptr; }
  virtual const std::string* id() const { return nullptr; }
  virtual std::vector<Element>* children() { return nullptr; }

  virtual Node layout(Tree& tree, const Limits& limits) = 0;
  virtual void draw(const Tree& tree, const Node& node, Point origin, DrawContext& ctx) const;
  virtual Status on_event(Tree& tree, const Node& node, Point origin, const Event& event, EventContext& ctx);
  virtual CursorShape mouse_interaction(const Tree& tree, const Node& node, Point origin,
                                        std::optional<Point> cursor) const;
  virtual void operate(Tree& tree, const Node& node, Point origin, Operation& op);
  // True when the widget covers the point for the purpose of hiding lower stack layers.
  virtual bool opaque_at(const Tree& tree, const Node& node, Point origin, Point p) const;
  // Called once the widget has its state and before its children are matched (a lazy element
  // builds or takes back its child here). True when the children are the very elements the
  // tree was matched with last time, so matching them again is skipped.
  virtual bool adopt(Tree& tree) { return false; }
  // What the widget shows, named by a key (a keyed lazy element, or a wrapper of one): among the
  // children of one parent, a keyed child takes the state tree of the old child with the same
  // key wherever that one stood, so rows moving along a list keep what they built and laid out.
  virtual std::optional<std::uint64_t> match_key() const { return std::nullopt; }
  // Where the trees of keyed children that leave this widget are kept for their return (a column
  // told to keep them, in its state), or none: they go.
  virtual LeftTrees* left_trees(Tree& tree) { return nullptr; }
  // True for widgets that act on key presses, key releases, modifier changes or input method
  // events (text inputs and editors).
  virtual bool takes_keys() const { return false; }
  // True for widgets that act on wheel events, wherever the pointer is (scrollable areas, editors,
  // canvases whose program takes the wheel).
  virtual bool takes_wheel() const { return false; }
  // True for the measuring wrapper, which reports its rectangle to `Operation::measured`.
  virtual bool measures() const { return false; }
};

// Key presses and releases, modifier changes and input method events.
bool is_keyboard_event(const Event& e);
// Whether `e` passes over the subtree of `tree` without reaching any of its widgets: a keyboard
// event one without an input, a wheel event one without a widget that takes the wheel.
bool passes_over(const Tree& tree, const Event& e);

// A type-erased, cheaply copyable element of the view tree.
class Element {
 public:
  Element();
  explicit Element(std::shared_ptr<Widget> w) : w_(std::move(w)) {}
  Widget& widget() const { return *w_; }
  const std::shared_ptr<Widget>& ptr() const { return w_; }
  // Wraps every message the element yields.
  Element map(MsgMapper f) const;

 private:
  std::shared_ptr<Widget> w_;
};

// State of id'd widgets lives here so it survives moves between frames.
class IdStates {
 public:
  std::shared_ptr<State> find(const std::string& id, std::size_t tag);
  void put(const std::string& id, std::size_t tag, std::shared_ptr<State> s);

 private:
  std::unordered_map<std::string, std::pair<std::size_t, std::shared_ptr<State>>> map_;
};

// Brings a tree in line with a new element tree (reuse by tag and id, reset on mismatch).
void diff_tree(Tree& tree, Widget& w, IdStates& ids);
Tree build_tree(Widget& w, IdStates& ids);

class LayoutMap;
// Gathers where the measured widgets of a laid-out tree are.
void collect_measured(Widget& root, Tree& tree, const Node& node, LayoutMap& out);

// Bumped whenever widget state may have changed sizes (`Shell::request_relayout`, a new scale):
// layouts kept across frames are only reused within one epoch.
std::uint64_t layout_epoch();
void bump_layout_epoch();

// Helpers widgets share.
Node layout_child(Element& e, Tree& t, const Limits& l);
Point align_in(Size outer, Size inner, Align ax, Align ay);

}  // namespace veknative::toolkit
