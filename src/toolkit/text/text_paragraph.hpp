// The inside of a shaped paragraph, shared by the paragraph engine's files.
#pragma once

#include <QGlyphRun>
#include <QString>
#include <QTextLayout>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "toolkit/text/text.hpp"
#include "toolkit/text/text_kept_lines.hpp"

namespace veknative::toolkit {

namespace detail {
// The paragraphs made on one thread that keep their glyphs now.
struct ShapedList {
  std::mutex mutex;
  std::list<const Paragraph::Impl*> held;
};
}  // namespace detail

struct Paragraph::Impl {
  ParagraphSpec spec;
  std::uint64_t hash = 0;
  // Which paragraph of the program's run this is, never given twice: with a line's index it
  // names the line's glyphs and their formats for a frame being taken down.
  std::uint64_t serial = 0;
  QString text;
  std::vector<int> span16;         // start of each span in UTF-16, plus the end
  std::vector<std::size_t> span8;  // start of each span in bytes, plus the end
  struct Line {
    float top = 0, box = 0, natural = 0;
    int start = 0, length = 0;
    // The bounds of the line's ink (its glyphs and its box) in the layout's coordinates, found
    // the first time a frame drawn within its damage asks.
    mutable QRectF ink;
    mutable bool ink_known = false;
  };
  std::vector<Line> lines;
  Size bounds;
  mutable std::vector<detail::LineSlot> kept;  // per line, under the kept lines' lock
  // The glyphs, when kept (see let_go_undrawn_glyphs), in the list of the thread that made the
  // paragraph; `seen`: the frame round of the thread that last drew or asked it.
  mutable std::unique_ptr<QTextLayout> shaped;
  std::shared_ptr<detail::ShapedList> owner;
  mutable std::list<const Impl*>::iterator in_owner;
  mutable std::atomic<std::uint64_t> seen{0};

  Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl();
  // The shaped layout, shaped again when its glyphs were let go; marks the paragraph seen.
  const QTextLayout& layout() const;
  // Line `index` of it (invalid should shaping again ever break the text into fewer lines).
  QTextLine line(std::size_t index) const {
    const QTextLayout& l = layout();
    return int(index) < l.lineCount() ? l.lineAt(int(index)) : QTextLine();
  }
  void mark_seen() const;
  void let_go() const;
  bool draw_kept(QPainter& painter, const detail::DirectTarget& target, std::size_t index, QPointF at) const;
  // The bounds of line `index`'s ink, in the layout's coordinates.
  const QRectF& ink_of(std::size_t index) const {
    const Line& l = lines[index];
    if (!l.ink_known) {
      const QTextLine ql = line(index);
      l.ink = QRectF(0, l.top, l.natural, l.box);
      if (ql.isValid()) {
        l.ink = ql.naturalTextRect();
        for (const QGlyphRun& run : ql.glyphRuns()) l.ink |= run.boundingRect();
      }
      l.ink_known = true;
    }
    return l.ink;
  }
  bool take_picture(QPainter& painter, const detail::DirectTarget& target, std::size_t index, QPointF at, QPoint pixel,
                    std::unique_ptr<detail::LinePicture>& picture) const;

  float align_offset(const Line& l, float box_width, Align align) const {
    float w = box_width > 0 ? box_width : bounds.width;
    switch (align) {
      case Align::Centre: return (w - l.natural) / 2;
      case Align::End: return w - l.natural;
      default: return 0;
    }
  }
  int line_at_y(float y) const {
    if (lines.empty()) return -1;
    auto it = std::upper_bound(lines.begin(), lines.end(), y, [](float v, const Line& l) { return v < l.top; });
    if (it == lines.begin()) return 0;
    return int(it - lines.begin()) - 1;
  }
  std::size_t span_of16(int index) const {
    auto it = std::upper_bound(span16.begin(), span16.end(), index);
    std::size_t s = it == span16.begin() ? 0 : std::size_t(it - span16.begin()) - 1;
    return std::min(s, spec.spans.size() ? spec.spans.size() - 1 : 0);
  }
  std::vector<Rect> range16(int a, int b, float box_width, Align align) const {
    std::vector<Rect> out;
    if (b <= a) return out;
    for (const Line& l : lines) {
      int ls = l.start, le = l.start + l.length;
      if (le <= a || ls >= b) continue;
      const QTextLine ql = line(std::size_t(&l - lines.data()));
      if (!ql.isValid()) continue;
      float x1 = float(ql.cursorToX(std::max(a, ls)));
      float x2 = float(ql.cursorToX(std::min(b, le)));
      if (x2 < x1) std::swap(x1, x2);
      float off = align_offset(l, box_width, align);
      out.push_back({x1 + off, l.top, x2 - x1, l.box});
    }
    return out;
  }
};

}  // namespace veknative::toolkit
