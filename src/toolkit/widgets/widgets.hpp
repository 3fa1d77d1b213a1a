// Element builders: text, rich text, containers, rows, columns, stacks, buttons, inputs,
// scrollables, images, canvases and the rest. Builders are cheap and chainable; each converts
// to an Element.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/core.hpp"
#include "toolkit/widgets/measured.hpp"
#include "toolkit/render/picture_key.hpp"
#include "toolkit/render/render.hpp"
#include "toolkit/text/text.hpp"
#include "toolkit/widgets/widget.hpp"

class QPainter;

namespace veknative::toolkit {

namespace detail {
struct TextW;
struct RichTextW;
struct ContainerW;
struct FlexW;
struct WrapW;
struct StackW;
struct SpaceW;
struct ButtonW;
struct MouseAreaW;
struct ImageW;
struct SvgW;
struct CanvasW;
struct ProgressW;
struct RadioW;
struct TooltipW;
struct MeasureW;
struct ScrollableW;
struct TextInputW;
}  // namespace detail

using Elements = std::vector<Element>;
using ThemeStyle = std::function<BoxStyle(const Theme&)>;

class Text {
 public:
  explicit Text(std::string content);
  Text& size(float px);
  Text& line_height(float factor);
  Text& color(Color c);
  Text& font(Font f);
  Text& width(Length l);
  Text& height(Length l);
  Text& wrapping(Wrapping w);
  Text& align_x(Align a);
  Text& align_y(Align a);
  operator Element() const;  // NOLINT

 private:
  std::shared_ptr<detail::TextW> w_;
};
Text text(std::string content);

class RichText {
 public:
  explicit RichText(std::vector<Span> spans);
  RichText& size(float px);
  RichText& line_height(float factor);
  RichText& font(Font f);
  RichText& color(Color c);
  RichText& width(Length l);
  RichText& wrapping(Wrapping w);
  RichText& align_x(Align a);
  RichText& on_link(std::function<Msg(std::string)> f);
  operator Element() const;  // NOLINT

 private:
  std::shared_ptr<detail::RichTextW> w_;
};
RichText rich_text(std::vector<Span> spans);

class Container {
 public:
  explicit Container(Element child);
  Container& width(Length l);
  Container& height(Length l);
  Container& max_width(float px);
  Container& max_height(float px);
  Container& padding(Padding p);
  Container& align_x(Align a);
  Container& align_y(Align a);
  Container& center();
  Container& clip(bool on = true);
  Container& id(std::string id);
  Container& style(ThemeStyle f);
  Container& style(BoxStyle s);
  operator Element() const;  // NOLINT

 private:
  std::shared_ptr<detail::ContainerW> w_;
};
Container container(Element child);

class Flex {
 public:
  Flex(bool horizontal, Elements children);
  Flex& spacing(float px);
  Flex& padding(Padding p);
  Flex& width(Length l);
  Flex& height(Length l);
  Flex& max_width(float px);
  Flex& align_items(Align a);
  Flex& clip(bool on = true);
  // Keeps the trees of up to `children` keyed children that leave (what they built and laid
  // out), the last to leave kept longest: a child of the same key that comes again takes its tree
  // back instead of being built anew.
  Flex& keep_left(std::size_t children);
  // Places each child at a whole logical pixel along the main axis (a child's size is rounded up
  // in the run of positions): children keep their fraction of a device pixel while the ones
  // before them change, so the text lines they drew can be copied from the pixels they gave.
  Flex& whole_pixels(bool on = true);
  Flex& push(Element e);
  operator Element() const;  // NOLINT

 private:
  std::shared_ptr<detail::FlexW> w_;
};
Flex row(Elements children = {});
Flex column(Elements children = {});

class WrapRow {
 public:
  explicit WrapRow(Elements children);
  WrapRow& spacing(float px);
  WrapRow& line_spacing(float px);
  WrapRow& width(Length l);
  WrapRow& push(Element e);
  operator Element() const;  // NOLINT

 private:
  std::shared_ptr<detail::WrapW> w_;
};
WrapRow wrap_row(Elements children = {});

// Layers bottom to top; upper layers get events first and hide the cursor from lower ones.
class Stack {
 public:
  explicit Stack(Elements layers);
  Stack& width(Length l);
  Stack& height(Length l);
  Stack& push(Element e);
  operator Element() const;  // NOLINT

 private:
  std::shared_ptr<detail::StackW> w_;
};
Stack stack(Elements layers = {});

Element space(Length width, Length height);
Element horizontal_space();
Element vertical_space();
// A 1 px (or thicker) line in the theme's weak colour, or in a colour of its own.
Element horizontal_rule(float thickness = 1, std::optional<Color> color = std::nullopt);
Element vertical_rule(float thickness = 1, std::optional<Color> color = std::nullopt);

using ButtonStyleFn = std::function<ButtonStyle(const Theme&, ButtonStatus)>;
ButtonStyle default_button_style(const Theme& theme, ButtonStatus status);

class Button {
 public:
  explicit Button(Element content);
  Button& on_press(Msg m);  // without a message the button is disabled
  Button& width(Length l);
  Button& height(Length l);
  Button& padding(Padding p);
  Button& style(ButtonStyleFn f);
  operator Element() const;  // NOLINT

 private:
  std::shared_ptr<detail::ButtonW> w_;
};
Button button(Element content);

class MouseArea {
 public:
  explicit MouseArea(Element content);
  MouseArea& on_press(Msg m);
  MouseArea& on_release(Msg m);
  MouseArea& on_right_press(Msg m);
  MouseArea& on_enter(Msg m);
  MouseArea& on_exit(Msg m);
  MouseArea& on_move(std::function<Msg(Point)> f);  // point relative to the area
  MouseArea& cursor(CursorShape c);
  operator Element() const;  // NOLINT

 private:
  std::shared_ptr<detail::MouseAreaW> w_;
};
MouseArea mouse_area(Element content);

class Image {
 public:
  explicit Image(ImageHandle h);
  Image& width(Length l);
  Image& height(Length l);
  Image& fit(ContentFit f);
  Image& opacity(float o);
  operator Element() const;  // NOLINT

 private:
  std::shared_ptr<detail::ImageW> w_;
};
Image image(ImageHandle h);

class Svg {
 public:
  explicit Svg(SvgHandle h);
  Svg& width(Length l);
  Svg& height(Length l);
  Svg& fit(ContentFit f);
  Svg& tint(Color c);
  operator Element() const;  // NOLINT

 private:
  std::shared_ptr<detail::SvgW> w_;
};
Svg svg(SvgHandle h);

// A program that draws on a canvas with a QPainter. Bounds are local (0, 0, w, h); the cursor is
// relative to the canvas. Its state object lives in the widget tree between events.
class CanvasProgram {
 public:
  virtual ~CanvasProgram();
  virtual std::shared_ptr<State> make_state() const { return nullptr; }
  virtual void draw(QPainter& painter, const Rect& bounds, std::optional<Point> cursor, State* state,
                    const Theme& theme) const = 0;
  // Mouse press/move/release and wheel; returns the message to publish, and may capture.
  virtual std::optional<Msg> update(State* state, const Event& event, const Rect& bounds, std::optional<Point> cursor,
                                    Status& status) {
    return std::nullopt;
  }
  // True for a program whose update() acts on wheel events: wheel events reach no other.
  virtual bool takes_wheel() const { return false; }
  virtual CursorShape mouse_interaction(const State* state, const Rect& bounds, std::optional<Point> cursor) const {
    return CursorShape::Default;
  }
  // How far past bounds of `size` (logical pixels) `draw` can paint, where that is known: a frame
  // drawn within its damage then passes over the canvas when the damage lies beyond that reach.
  // Unknown: it is drawn whenever its widget is.
  virtual std::optional<float> ink_reach(Size size) const {
    (void)size;
    return std::nullopt;
  }
  // For a program whose picture in bounds of `size` is decided by a few values of its own (and
  // the painter's state: its transform, clip, opacity, pen and the rest), never by the cursor,
  // its state or the theme: a key made of all those values. With an ink reach, a frame being
  // taken down records the picture as one operation of that key instead of running `draw`, so
  // the key must change whenever the pixels can.
  virtual std::optional<std::uint64_t> picture_key(Size size) const {
    (void)size;
    return std::nullopt;
  }
};

// Runs `program` in `bounds` of the painter's coordinates, as a canvas does: on a painter that
// takes a frame down, a program with a picture key and an ink reach is recorded as one
// operation instead. Its changes to the painter's state are then not made: save and restore
// around it, as a canvas does.
void draw_canvas_program(QPainter& painter, const CanvasProgram& program, const Rect& bounds,
                         std::optional<Point> cursor, State* state, const Theme& theme);

class Canvas {
 public:
  explicit Canvas(std::shared_ptr<CanvasProgram> program);
  Canvas& width(Length l);
  Canvas& height(Length l);
  operator Element() const;  // NOLINT

 private:
  std::shared_ptr<detail::CanvasW> w_;
};
Canvas canvas(std::shared_ptr<CanvasProgram> program);
// A canvas from a plain drawing function.
Canvas canvas(std::function<void(QPainter&, const Rect&)> draw);

using ProgressStyleFn = std::function<ProgressStyle(const Theme&)>;
class ProgressBar {
 public:
  ProgressBar(float min, float max, float value);
  ProgressBar& height(float px);
  ProgressBar& width(Length l);
  ProgressBar& style(ProgressStyleFn f);
  operator Element() const;  // NOLINT

 private:
  std::shared_ptr<detail::ProgressW> w_;
};
ProgressBar progress_bar(float min, float max, float value);

using RadioStyleFn = std::function<RadioStyle(const Theme&, ButtonStatus)>;
class Radio {
 public:
  Radio(std::string label, bool selected, Msg on_select);
  Radio& size(float px);
  Radio& text_size(float px);
  Radio& spacing(float px);
  Radio& style(RadioStyleFn f);
  operator Element() const;  // NOLINT

 private:
  std::shared_ptr<detail::RadioW> w_;
};
Radio radio(std::string label, bool selected, Msg on_select);

enum class TooltipPosition { Top, Bottom, Left, Right, FollowCursor };
class Tooltip {
 public:
  Tooltip(Element target, Element content, TooltipPosition position);
  Tooltip& gap(float px);
  Tooltip& padding(float px);
  Tooltip& style(ThemeStyle f);
  operator Element() const;  // NOLINT

 private:
  std::shared_ptr<detail::TooltipW> w_;
};
Tooltip tooltip(Element target, Element content, TooltipPosition position);

// An element built only when its key changes. While the key stays the same the element of the
// last frame is used again, with its widget state and, for the same limits, its layout: neither
// `build` nor the layout of the subtree runs. The key must cover everything `build` reads (or
// the element shows stale content); `build` runs while the tree is matched, right after `view`,
// so it may refer to the application's state. The laid-out subtree is kept inside the lazy
// element: its node has no children of its own.
Element lazy(std::uint64_t key, std::function<Element()> build);
// Without a key `build` runs every frame; the wrapper keeps the tree's shape (and so the widget
// state below) the same as that of keyed frames.
Element lazy(std::optional<std::uint64_t> key, std::function<Element()> build);
// The same with an element already at hand (one a cache of the application kept).
Element lazy(std::uint64_t key, Element element);

// One cycle of the animation phase, and the step between two of its frames.
inline constexpr int kAnimationCycleMs = 2400;
inline constexpr int kAnimationStepMs = 33;

// An element that moves by itself (a spinner, a pulse, a shimmer): `frame` gives what it shows at
// an animation phase (0..1, one cycle every kAnimationCycleMs). As the phase moves on, only its
// rectangle is drawn again: the view is not built again and nothing else is laid out. What
// `frame` gives has the size of its phase-0 element at every phase and takes no input; `frame`
// runs while the window draws, so it captures what it shows and reads no application state.
// `looks`, given the element's logical size and the device scale, says how many looks it shows
// over one cycle: the phase it is drawn at is rounded down to one of them (see
// animation_look_phase), and a window steps it only when that changes. Without it, or for 0, it
// changes at every step.
using AnimationLooks = std::function<int(Size size, float scale)>;
Element animation(std::function<Element(float phase)> frame, AnimationLooks looks = {});

// The looks over one cycle of an animation whose ink moves `device_pixels` over the cycle: one
// for each whole pixel it moves, rounded up to a power of two so that the looks of animations of
// another pace change together with some of its own (0 past 512: a new look at every step). Where
// the looks come faster than the window steps, a step shows the look of its moment.
int looks_for_motion(float device_pixels);
// The look (0 .. looks - 1) `phase` falls in, and the phase that look is drawn at; for 0 looks,
// -1 and the phase itself.
int animation_look(float phase, int looks);
float animation_look_phase(float phase, int looks);

// ---- scrollable ----

enum class ScrollDirection { Vertical, Horizontal, Both };

struct Viewport {
  Point absolute_offset;
  Point relative_offset;  // 0..1 per axis
  Rect bounds;
  Rect content_bounds;
  friend bool operator==(const Viewport&, const Viewport&) = default;
};

struct ScrollState : State {
  struct Offset {
    bool relative = false;
    float value = 0;
  };
  Offset x, y;
  bool anchored_end = false;  // offsets count from the end (set by the widget)
  // Drag of a scroller: axis 0 none, 1 vertical, 2 horizontal.
  int dragging = 0;
  float drag_grab = 0;
  float resolve(const Offset& o, float max) const {
    float v = o.relative ? o.value * max : o.value;
    return std::clamp(v, 0.f, std::max(0.f, max));
  }
};

class Scrollable {
 public:
  explicit Scrollable(Element content);
  Scrollable& direction(ScrollDirection d);
  Scrollable& id(std::string id);
  Scrollable& width(Length l);
  Scrollable& height(Length l);
  Scrollable& bar_width(float px);
  Scrollable& margin(float px);
  Scrollable& scroller_width(float px);    // 0 hides the bar
  Scrollable& anchor_end(bool on = true);  // the end stays in view as content grows
  Scrollable& on_scroll(std::function<Msg(Viewport)> f);
  Scrollable& style(std::function<ScrollbarStyle(const Theme&, bool hovered)> f);
  operator Element() const;  // NOLINT

 private:
  std::shared_ptr<detail::ScrollableW> w_;
};
Scrollable scrollable(Element content);

// ---- text input ----

using InputStyleFn = std::function<InputStyle(const Theme&, InputStatus)>;
InputStyle default_input_style(const Theme& theme, InputStatus status);

struct TextInputState : State {
  bool focused = false;
  int cursor = 0;  // UTF-16 index into the value
  int anchor = 0;  // selection anchor; equal to cursor when nothing is selected
  int length = 0;  // the value's length in UTF-16 units, as last laid out
  std::string preedit;
  int preedit_cursor = -1;
  float scroll_x = 0;
  bool hovered = false;
  bool dragging = false;
};

class TextInput {
 public:
  TextInput(std::string placeholder, std::string value);
  TextInput& id(std::string id);
  TextInput& on_input(std::function<Msg(std::string)> f);
  TextInput& on_submit(Msg m);
  TextInput& on_paste(std::function<Msg(std::string)> f);
  TextInput& secure(bool on = true);
  TextInput& size(float px);
  TextInput& font(Font f);
  TextInput& padding(Padding p);
  TextInput& width(Length l);
  TextInput& style(InputStyleFn f);
  operator Element() const;  // NOLINT

 private:
  std::shared_ptr<detail::TextInputW> w_;
};
TextInput text_input(std::string placeholder, std::string value);

}  // namespace veknative::toolkit
