#include "toolkit/text/editor_lines.hpp"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>

namespace veknative::toolkit::detail {

namespace {
// Shaped lines held before those far from the screen are let go.
constexpr std::size_t kKeepShaped = 1500;
constexpr int kKeepAround = 300;
}  // namespace

std::vector<EditorLines::Line> EditorLines::split(const QString& text, int from, int to) {
  std::vector<Line> out;
  int pos = from;
  while (true) {
    qsizetype nl = text.indexOf(QChar('\n'), pos);
    if (nl < 0 || nl >= to) {
      out.push_back(Line{pos, to - pos});
      break;
    }
    out.push_back(Line{pos, int(nl) - pos});
    pos = int(nl) + 1;
  }
  return out;
}

void EditorLines::reset(const QString& text) {
  lines_ = split(text, 0, int(text.size()));
  for (Line& l : lines_) estimate(l);
  shaped_ = 0;
  tops_dirty_ = true;
}

void EditorLines::edited(const QString& text, int from, int removed, int inserted) {
  const std::size_t la = std::size_t(line_of(from));
  const std::size_t lb = std::size_t(line_of(from + removed));
  const int region = lines_[la].start;
  const int old_end = lines_[lb].start + lines_[lb].length;
  const int delta = inserted - removed;
  std::vector<Line> fresh = split(text, region, old_end + delta);
  for (Line& l : fresh) estimate(l);
  for (std::size_t i = la; i <= lb; ++i) shaped_ -= lines_[i].para ? 1 : 0;
  const std::size_t old_count = lb - la + 1;
  if (fresh.size() == old_count) {
    std::move(fresh.begin(), fresh.end(), lines_.begin() + std::ptrdiff_t(la));
  } else {
    lines_.erase(lines_.begin() + std::ptrdiff_t(la), lines_.begin() + std::ptrdiff_t(lb + 1));
    lines_.insert(lines_.begin() + std::ptrdiff_t(la), std::make_move_iterator(fresh.begin()),
                  std::make_move_iterator(fresh.end()));
  }
  if (delta != 0)
    for (std::size_t i = la + fresh.size(); i < lines_.size(); ++i) lines_[i].start += delta;
  tops_dirty_ = true;
}

void EditorLines::set_style(const Style& style) {
  if (styled_ && style == style_) return;
  style_ = style;
  styled_ = true;
  QFontMetricsF fm(qt_font(style.font, style.size));
  advance_ =
      float(style.font.family == Font::Family::Monospace ? fm.horizontalAdvance(QChar('0')) : fm.averageCharWidth());
  advance_ = std::max(advance_, 1.f);
  row_ = std::max(style.size * style.line_height, float(fm.height()) * 0.75f);
  for (Line& l : lines_) {
    l.para.reset();
    estimate(l);
  }
  shaped_ = 0;
  tops_dirty_ = true;
}

void EditorLines::estimate(Line& l) const {
  const float w = float(l.length) * advance_;
  if (style_.wrapping == Wrapping::None || !std::isfinite(style_.max_width)) {
    l.height = row_;
    l.width = w;
    return;
  }
  l.height = std::max(1.f, std::ceil(w / std::max(1.f, style_.max_width))) * row_;
  l.width = std::min(w, style_.max_width);
}

void EditorLines::ensure_tops() {
  if (!tops_dirty_) return;
  tops_.resize(lines_.size());
  float y = 0;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    tops_[i] = y;
    y += lines_[i].height;
  }
  total_ = y;
  tops_dirty_ = false;
}

int EditorLines::line_of(int index) const {
  auto it = std::upper_bound(lines_.begin(), lines_.end(), index, [](int v, const Line& l) { return v < l.start; });
  return it == lines_.begin() ? 0 : int(it - lines_.begin()) - 1;
}

int EditorLines::line_at_y(float y) {
  ensure_tops();
  auto it = std::upper_bound(tops_.begin(), tops_.end(), y);
  return it == tops_.begin() ? 0 : int(it - tops_.begin()) - 1;
}

float EditorLines::top(int line) {
  ensure_tops();
  return tops_[std::size_t(line)];
}
float EditorLines::height(int line) { return lines_[std::size_t(line)].height; }
float EditorLines::total_height() {
  ensure_tops();
  return total_;
}
float EditorLines::widest() const {
  float wide = 0;
  for (const Line& l : lines_) wide = std::max(wide, l.width);
  return std::ceil(wide);
}

bool EditorLines::shape(const QString& text, Line& l) {
  if (l.para) return false;
  ParagraphSpec spec;
  spec.spans = {Span(from_qstring(text.mid(l.start, l.length)))};
  spec.size = style_.size;
  spec.line_height = style_.line_height;
  spec.font = style_.font;
  spec.wrapping = style_.wrapping;
  spec.max_width = style_.max_width;
  l.para = Paragraph::layout(spec);
  ++shaped_;
  const Size b = l.para->min_bounds();
  const bool moved = l.height != b.height;
  if (moved) tops_dirty_ = true;
  l.height = b.height;
  l.width = b.width;
  return moved;
}

void EditorLines::shape_range(const QString& text, float y0, float y1) {
  for (int pass = 0; pass < 4; ++pass) {
    bool moved = false;
    for (int i = line_at_y(y0); i < line_count(); ++i) {
      if (tops_[std::size_t(i)] >= y1 && i > 0) break;
      moved |= shape(text, lines_[std::size_t(i)]);
    }
    if (!moved) break;
  }
  ensure_tops();
}

void EditorLines::shape_all(const QString& text) {
  for (Line& l : lines_) shape(text, l);
  ensure_tops();
}

const Paragraph& EditorLines::paragraph(const QString& text, int line) {
  Line& l = lines_[std::size_t(line)];
  shape(text, l);
  return *l.para;
}

Rect EditorLines::caret_rect(const QString& text, int index) {
  const int i = line_of(index);
  const Paragraph& p = paragraph(text, i);
  const Line& l = lines_[std::size_t(i)];
  Rect r = p.caret_rect(p.utf16_to_byte(std::clamp(index - l.start, 0, l.length)));
  r.y += top(i);
  return r;
}

int EditorLines::hit(const QString& text, Point p) {
  int i = 0;
  float y = 0;
  for (int pass = 0; pass < 4; ++pass) {
    y = std::clamp(p.y, 0.f, std::max(0.f, total_height() - 0.5f));
    i = line_at_y(y);
    if (!shape(text, lines_[std::size_t(i)])) break;
  }
  const Line& l = lines_[std::size_t(i)];
  const float local = std::clamp(y - top(i), 0.f, std::max(0.f, l.height - 0.5f));
  auto at = l.para->hit_test({p.x, local});
  return l.start + (at ? l.para->byte_to_utf16(*at) : l.length);
}

std::vector<Rect> EditorLines::range_rects(const QString& text, int from, int to, float y0, float y1) {
  std::vector<Rect> out;
  if (to <= from) return out;
  const int first = std::max(line_of(from), line_at_y(y0));
  const int last = std::min(line_of(to), line_at_y(y1));
  for (int i = first; i <= last; ++i) {
    const Paragraph& p = paragraph(text, i);
    const Line& l = lines_[std::size_t(i)];
    const int a = std::max(from, l.start) - l.start, b = std::min(to, l.start + l.length) - l.start;
    const float y = top(i);
    for (Rect r : p.range_bounds(p.utf16_to_byte(a), p.utf16_to_byte(b))) out.push_back(r.translated({0, y}));
  }
  return out;
}

void EditorLines::release_far_from(int first, int last) {
  if (shaped_ <= kKeepShaped) return;
  for (int i = 0; i < line_count(); ++i) {
    if (i >= first - kKeepAround && i <= last + kKeepAround) continue;
    Line& l = lines_[std::size_t(i)];
    if (!l.para) continue;
    l.para.reset();
    --shaped_;
  }
}

}  // namespace veknative::toolkit::detail
