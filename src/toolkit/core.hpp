// Geometry, lengths, colours, styles and themes of the toolkit. Qt-free.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace veknative::toolkit {

inline constexpr float kInfinity = std::numeric_limits<float>::infinity();

struct Point {
  float x = 0, y = 0;
  friend Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
  friend Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
  friend bool operator==(Point, Point) = default;
};

struct Size {
  float width = 0, height = 0;
  friend bool operator==(Size, Size) = default;
};

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  Rect() = default;
  Rect(float x_, float y_, float w_, float h_) : x(x_), y(y_), width(w_), height(h_) {}
  Rect(Point p, Size s) : x(p.x), y(p.y), width(s.width), height(s.height) {}
  Point position() const { return {x, y}; }
  Size size() const { return {width, height}; }
  float right() const { return x + width; }
  float bottom() const { return y + height; }
  Point centre() const { return {x + width / 2, y + height / 2}; }
  bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
  bool intersects(const Rect& o) const { return x < o.right() && o.x < right() && y < o.bottom() && o.y < bottom(); }
  Rect intersection(const Rect& o) const {
    float l = std::max(x, o.x), t = std::max(y, o.y);
    float r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
    return {l, t, std::max(0.f, r - l), std::max(0.f, b - t)};
  }
  Rect translated(Point d) const { return {x + d.x, y + d.y, width, height}; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Padding {
  float top = 0, right = 0, bottom = 0, left = 0;
  Padding() = default;
  Padding(float all) : top(all), right(all), bottom(all), left(all) {}  // NOLINT: implicit on purpose
  Padding(float vertical, float horizontal) : top(vertical), right(horizontal), bottom(vertical), left(horizontal) {}
  Padding(float t, float r, float b, float l) : top(t), right(r), bottom(b), left(l) {}
  float horizontal() const { return left + right; }
  float vertical() const { return top + bottom; }
  friend bool operator==(const Padding&, const Padding&) = default;
};

// How an element sizes itself along one axis.
struct Length {
  enum class Kind { Fill, FillPortion, Shrink, Fixed };
  Kind kind = Kind::Shrink;
  float value = 0;  // portion for FillPortion, px for Fixed

  static Length fill() { return {Kind::Fill, 1}; }
  static Length portion(int n) { return {Kind::FillPortion, float(std::max(n, 0))}; }
  static Length shrink() { return {Kind::Shrink, 0}; }
  static Length fixed(float px) { return {Kind::Fixed, std::max(px, 0.f)}; }
  bool is_fill() const { return kind == Kind::Fill || kind == Kind::FillPortion; }
  float fill_factor() const { return kind == Kind::Fill ? 1.f : kind == Kind::FillPortion ? value : 0.f; }
  friend bool operator==(const Length&, const Length&) = default;
};
inline Length fill() { return Length::fill(); }
inline Length shrink() { return Length::shrink(); }
inline Length fixed(float px) { return Length::fixed(px); }
inline Length portion(int n) { return Length::portion(n); }

enum class Align { Start, Centre, End };

// Size bounds handed down during layout.
struct Limits {
  Size min{0, 0};
  Size max{kInfinity, kInfinity};

  static Limits none() { return {}; }
  static Limits exact(Size s) { return {s, s}; }
  Limits loose() const { return {{0, 0}, max}; }
  Limits shrink(const Padding& p) const {
    return {{std::max(0.f, min.width - p.horizontal()), std::max(0.f, min.height - p.vertical())},
            {std::max(0.f, max.width - p.horizontal()), std::max(0.f, max.height - p.vertical())}};
  }
  Limits max_width(float w) const {
    Limits l = *this;
    l.max.width = std::max(l.min.width, std::min(l.max.width, w));
    return l;
  }
  Limits max_height(float h) const {
    Limits l = *this;
    l.max.height = std::max(l.min.height, std::min(l.max.height, h));
    return l;
  }
  // Narrow the limits by a length: a fixed length pins both ends.
  Limits width(Length len) const {
    Limits l = *this;
    if (len.kind == Length::Kind::Fixed) {
      float v = std::clamp(len.value, l.min.width, l.max.width);
      l.min.width = l.max.width = v;
    }
    return l;
  }
  Limits height(Length len) const {
    Limits l = *this;
    if (len.kind == Length::Kind::Fixed) {
      float v = std::clamp(len.value, l.min.height, l.max.height);
      l.min.height = l.max.height = v;
    }
    return l;
  }
  // The final size of an element from its lengths and the size its content wants.
  Size resolve(Length w, Length h, Size intrinsic) const {
    return {resolve_axis(w, intrinsic.width, min.width, max.width),
            resolve_axis(h, intrinsic.height, min.height, max.height)};
  }
  static float resolve_axis(Length len, float intrinsic, float lo, float hi) {
    switch (len.kind) {
      case Length::Kind::Fixed: return std::clamp(len.value, lo, std::max(lo, hi));
      case Length::Kind::Fill:
      case Length::Kind::FillPortion:
        if (std::isfinite(hi)) return hi;
        [[fallthrough]];
      case Length::Kind::Shrink:
      default: return std::clamp(intrinsic, lo, std::max(lo, hi));
    }
  }
};

// Straight-alpha RGBA, components 0..1.
struct Color {
  float r = 0, g = 0, b = 0, a = 1;
  static constexpr Color rgb8(int r, int g, int b, float a = 1.f) { return {r / 255.f, g / 255.f, b / 255.f, a}; }
  static constexpr Color transparent() { return {0, 0, 0, 0}; }
  static constexpr Color black() { return {0, 0, 0, 1}; }
  static constexpr Color white() { return {1, 1, 1, 1}; }
  Color with_alpha(float alpha) const { return {r, g, b, alpha}; }
  Color scale_alpha(float f) const { return {r, g, b, std::clamp(a * f, 0.f, 1.f)}; }
  float luminance() const { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }
  friend bool operator==(const Color&, const Color&) = default;
};

struct ColorStop {
  float offset = 0;
  Color color;
  friend bool operator==(const ColorStop&, const ColorStop&) = default;
};

// Linear gradient: angle 0 runs bottom to top, pi/2 left to right (y points down).
struct Gradient {
  float angle = 0;
  std::vector<ColorStop> stops;  // up to 8 are used
  Gradient& add_stop(float offset, Color c) {
    if (stops.size() < 8) stops.push_back({offset, c});
    return *this;
  }
  friend bool operator==(const Gradient&, const Gradient&) = default;
};

using Background = std::variant<std::monostate, Color, Gradient>;

struct Border {
  Color color = Color::transparent();
  float width = 0;
  std::array<float, 4> radius{0, 0, 0, 0};  // top-left, top-right, bottom-right, bottom-left
  static Border rounded(float r) {
    Border b;
    b.radius = {r, r, r, r};
    return b;
  }
  Border& with(Color c, float w) {
    color = c;
    width = w;
    return *this;
  }
  friend bool operator==(const Border&, const Border&) = default;
};

struct Shadow {
  Color color = Color::transparent();
  Point offset{0, 0};
  float blur = 0;
  friend bool operator==(const Shadow&, const Shadow&) = default;
};

struct BoxStyle {
  Background background;
  std::optional<Color> text_color;
  Border border;
  Shadow shadow;
  bool snap = false;  // round the quad to device pixels
};

enum class ButtonStatus { Active, Hovered, Pressed, Disabled };
// FocusedHovered: focused with the pointer over it; styles that draw no hover on a focused field
// treat it as Focused (`is_focused`).
enum class InputStatus { Active, Hovered, Focused, Disabled, FocusedHovered };
constexpr bool is_focused(InputStatus s) { return s == InputStatus::Focused || s == InputStatus::FocusedHovered; }

struct ButtonStyle {
  Background background;
  Color text_color = Color::black();
  Border border;
  Shadow shadow;
  bool snap = false;
};

struct InputStyle {
  Background background;
  Border border;
  Color icon = Color::black();
  Color placeholder = Color::black();
  Color value = Color::black();
  Color selection = Color::black();
};

struct ScrollbarStyle {
  Background background;
  Border border;
  Color scroller = Color::black();
  Border scroller_border;
};

struct ProgressStyle {
  Background track;
  Background bar;
  Border border;
};

struct RadioStyle {
  Background background;
  Color dot = Color::black();
  Color border_color = Color::black();
  float border_width = 1;
  std::optional<Color> text;
};

// A theme: a name plus six base colours; defaults of the toolkit derive from them.
struct Palette {
  Color background, text, primary, success, warning, danger;
};

struct Theme {
  std::string name;
  Palette palette;
  static Theme light();
  static Theme dark();
  bool is_dark() const { return palette.background.luminance() < 0.5f; }
  // Derived colours used by the built-in default styles.
  Color weak_background() const;
  Color strong_background() const;
  Color muted_text() const;
  // The ring around the widget that has the keyboard: the text colour, which every surface of a
  // theme is made to carry legibly, so the ring stands out on each of them.
  Color focus_ring() const { return palette.text; }
};

inline Color mix(Color a, Color b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
inline Color Theme::weak_background() const { return mix(palette.background, palette.text, 0.08f); }
inline Color Theme::strong_background() const { return mix(palette.background, palette.text, 0.2f); }
inline Color Theme::muted_text() const { return palette.text.scale_alpha(0.55f); }

enum class CursorShape {
  Default,
  Pointer,
  Text,
  ResizeHorizontal,
  ResizeVertical,
  ResizeDiagonalDown,
  ResizeDiagonalUp,
  Grab,
  Grabbing,
  Crosshair,
  NotAllowed
};

}  // namespace veknative::toolkit
