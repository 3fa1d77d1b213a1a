// The text editor's layout: the text is laid out one line (up to a line break) at a time, each line
// shaped only when it is drawn, hit or measured, and kept across frames until an edit touches it
// or the style (font, size, wrap width) changes. A line not shaped yet counts an estimated height
// from its length, so a long document costs by what is on screen, not by its size.
#pragma once

#include <memory>
#include <vector>

#include <QString>

#include "toolkit/text/text.hpp"

namespace veknative::toolkit::detail {

class EditorLines {
 public:
  struct Style {
    float size = 16;
    float line_height = 1.3f;
    Font font;
    Wrapping wrapping = Wrapping::Word;
    float max_width = kInfinity;
    friend bool operator==(const Style&, const Style&) = default;
  };

  // The whole text was replaced.
  void reset(const QString& text);
  // The units [from, from + removed) of the old text were replaced by `inserted` units; `text` is
  // the new text.
  void edited(const QString& text, int from, int removed, int inserted);
  // A different style than the last drops every shaped line.
  void set_style(const Style& style);
  bool has_style() const { return styled_; }

  int line_count() const { return int(lines_.size()); }
  int line_start(int line) const { return lines_[std::size_t(line)].start; }
  // The line holding a UTF-16 index of the text.
  int line_of(int index) const;
  // The line whose box holds y (clamped to the first and last line).
  int line_at_y(float y);
  float top(int line);
  float height(int line);
  float total_height();
  float widest() const;  // goes through every line

  // Shapes the lines meeting [y0, y1); an estimate that was off moves the lines below it.
  void shape_range(const QString& text, float y0, float y1);
  void shape_all(const QString& text);
  // The line's paragraph, shaped on demand.
  const Paragraph& paragraph(const QString& text, int line);

  // The caret box before a UTF-16 index, in text coordinates.
  Rect caret_rect(const QString& text, int index);
  // The UTF-16 index nearest to a point in text coordinates.
  int hit(const QString& text, Point p);
  // Boxes covering [from, to) on the lines meeting [y0, y1).
  std::vector<Rect> range_rects(const QString& text, int from, int to, float y0, float y1);
  // Lets go of shaped paragraphs far from the lines [first, last] once many are held (their
  // heights stay known).
  void release_far_from(int first, int last);
  std::size_t shaped_count() const { return shaped_; }

 private:
  struct Line {
    int start = 0;
    int length = 0;
    float height = 0, width = 0;  // estimated from the length until shaped
    std::shared_ptr<const Paragraph> para;
  };
  static std::vector<Line> split(const QString& text, int from, int to);
  // Sets the height and width of a line not shaped yet from its length.
  void estimate(Line& l) const;
  // Shapes one line; true when its height changed.
  bool shape(const QString& text, Line& l);
  void ensure_tops();

  std::vector<Line> lines_{Line{}};
  std::vector<float> tops_;
  float total_ = 0;
  bool tops_dirty_ = true;
  bool styled_ = false;
  Style style_;
  float advance_ = 8;  // estimated width of one character
  float row_ = 16;     // height of one laid-out row
  std::size_t shaped_ = 0;
};

}  // namespace veknative::toolkit::detail
