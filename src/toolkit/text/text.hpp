// Fonts, spans and the paragraph engine (shaped with QTextLayout, cached).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/core.hpp"

class QPainter;
class QFont;
class QString;

namespace veknative::toolkit {

struct Font {
  enum class Family { Default, Monospace, Named };
  Family family = Family::Default;
  std::string name;  // for Named
  int weight = 400;  // 400 regular, 600 semibold, 700 bold
  static Font regular() { return {}; }
  static Font semibold() { return {Family::Default, {}, 600}; }
  static Font bold() { return {Family::Default, {}, 700}; }
  static Font mono() { return {Family::Monospace, {}, 400}; }
  static Font named(std::string n, int w = 400) { return {Family::Named, std::move(n), w}; }
  Font with_weight(int w) const {
    Font f = *this;
    f.weight = w;
    return f;
  }
  friend bool operator==(const Font&, const Font&) = default;
};

// Loads the embedded faces (Inter, the symbol faces) once; safe to call often. Needs a QGuiApplication.
void ensure_fonts();
// The fonts' setup beside the window's own, on a thread of its own: first the part of
// ensure_fonts() that asks the system's font configuration (reading it takes milliseconds, and
// needs no QGuiApplication), so that it runs while the QGuiApplication is made and connects to the
// display; then, once told the application object exists, ensure_fonts() itself and the filling of
// Qt's font database from the system's fonts, which the first layout would otherwise do on the
// window's thread. Whichever thread comes to ensure_fonts() first registers the faces, the other
// waits for it. Only the first of these in a process starts a thread (none to be had: ensure_fonts()
// does all itself). The destructor joins it, so it must go before the application object does.
class FontsAhead {
 public:
  FontsAhead();
  ~FontsAhead();
  FontsAhead(const FontsAhead&) = delete;
  FontsAhead& operator=(const FontsAhead&) = delete;
  // The QGuiApplication exists: the thread may go on to Qt's part once its lookup is done.
  void application_made();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
// The Qt font for a toolkit font at a pixel size, with the symbol and CJK fallbacks.
QFont qt_font(const Font& font, float size_px);
// Families tried in order for the default font.
std::vector<std::string> default_font_families();

enum class Wrapping { None, Word, Glyph, WordOrGlyph };

struct Highlight {
  Background background;
  Border border;
  friend bool operator==(const Highlight&, const Highlight&) = default;
};

struct Span {
  std::string text;
  std::optional<float> size;
  std::optional<float> line_height;
  std::optional<Font> font;
  std::optional<Color> color;
  std::optional<Highlight> highlight;
  Padding padding;  // inflates the highlight quad only
  bool underline = false;
  bool strikethrough = false;
  std::optional<std::string> link;

  Span() = default;
  Span(std::string t) : text(std::move(t)) {}  // NOLINT
  Span(const char* t) : text(t) {}             // NOLINT
  Span& with_size(float s) {
    size = s;
    return *this;
  }
  Span& with_font(Font f) {
    font = std::move(f);
    return *this;
  }
  Span& with_color(Color c) {
    color = c;
    return *this;
  }
  Span& with_link(std::string url) {
    link = std::move(url);
    return *this;
  }
  Span& with_highlight(Highlight h) {
    highlight = std::move(h);
    return *this;
  }
  Span& with_padding(Padding p) {
    padding = p;
    return *this;
  }
  Span& with_underline(bool on = true) {
    underline = on;
    return *this;
  }
  Span& with_strikethrough(bool on = true) {
    strikethrough = on;
    return *this;
  }
  friend bool operator==(const Span&, const Span&) = default;
};

struct ParagraphSpec {
  std::vector<Span> spans;
  float max_width = kInfinity;  // wrap width; infinity: no wrapping
  float size = 16;
  float line_height = 1.3f;  // relative to the size
  Font font;
  Wrapping wrapping = Wrapping::Word;
  friend bool operator==(const ParagraphSpec&, const ParagraphSpec&) = default;
};

// How many of the paragraphs no widget holds any more the cache keeps (the most recently used).
inline constexpr std::size_t kShapedUnheldKept = 1500;

// A shaped paragraph. Immutable once built; shared between frames through the cache.
class Paragraph {
 public:
  // Shapes the paragraph, or returns the cached result for an equal description.
  static std::shared_ptr<const Paragraph> layout(const ParagraphSpec& spec);
  // The size the paragraph would have, shaped and let go at once: nothing is cached or kept.
  static Size measure(const ParagraphSpec& spec);
  static void clear_cache();
  static std::size_t cache_size();

  ~Paragraph();
  Paragraph(const Paragraph&) = delete;
  Paragraph& operator=(const Paragraph&) = delete;

  // The description this paragraph was shaped from.
  const ParagraphSpec& spec() const;
  // Width of the widest line and total height.
  Size min_bounds() const;
  int line_count() const;
  std::size_t text_bytes() const;
  // Byte offset of the character boundary nearest to a point (relative to the box origin).
  std::optional<std::size_t> hit_test(Point p, float box_width = 0, Align align = Align::Start) const;
  // One rectangle per line fragment of a span.
  std::vector<Rect> span_bounds(std::size_t span_index, float box_width = 0, Align align = Align::Start) const;
  // Rectangles covering a byte range [from, to).
  std::vector<Rect> range_bounds(std::size_t from, std::size_t to, float box_width = 0,
                                 Align align = Align::Start) const;
  // Caret rectangle before a byte offset.
  Rect caret_rect(std::size_t byte_offset, float box_width = 0, Align align = Align::Start) const;
  // The link under a point, if any.
  const std::string* link_at(Point p, float box_width = 0, Align align = Align::Start) const;
  // Draws the text with its top-left at origin; lines outside clip (absolute) are skipped.
  void draw(QPainter& painter, Point origin, Color color, const Rect& clip, float box_width = 0,
            Align align = Align::Start) const;

  // UTF-8 byte offset <-> UTF-16 index of the whole text, snapped to character boundaries.
  std::size_t utf16_to_byte(int index) const;
  int byte_to_utf16(std::size_t byte) const;

  struct Impl;

 private:
  explicit Paragraph(std::unique_ptr<Impl> impl);
  // The paragraph's text and spans made ready for shaping.
  static std::unique_ptr<Impl> unshaped(const ParagraphSpec& spec, std::uint64_t hash);
  // The rest's trim reads whether a frame drew each paragraph it keeps (drawn_text.hpp).
  friend std::size_t let_go_unheld_paragraphs();
  std::unique_ptr<Impl> impl_;
};

// UTF-8 <-> QString helpers shared by widgets.
QString to_qstring(std::string_view utf8);
std::string from_qstring(const QString& s);

}  // namespace veknative::toolkit
