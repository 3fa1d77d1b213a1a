// The paragraph engine: shaping with QTextLayout, the per-thread cache, the queries on a shaped
// paragraph and its drawing.
#include "toolkit/text/text.hpp"

#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QString>
#include <QTextLayout>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <list>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "toolkit/text/drawn_text.hpp"
#include "toolkit/render/frame_damage.hpp"
#include "toolkit/render/render.hpp"
#include "toolkit/text/text_paragraph.hpp"

namespace veknative::toolkit {

using detail::direct_target;
using detail::DirectTarget;
using detail::kBoxMargin;

namespace {

constexpr std::size_t kCacheEntries = 6000;
// Shaping is linear but slow; a paragraph beyond this many UTF-16 units is cut and ends in "…".
constexpr qsizetype kMaxShapedUnits = 200000;
constexpr std::size_t kCacheBytes = std::size_t(96) << 20;
// Of the paragraphs only the cache holds (no widget holds them: a session's rows after another
// session is shown, rows scrolled far away), the most recently used are kept up to these (and
// their text bytes); the others are let go, the least recently used first, checked every so many
// layouts. The paragraphs widgets hold cost nothing more for being cached.
constexpr std::size_t kUnheldBytes = std::size_t(4) << 20;
constexpr std::size_t kTrimEvery = 64;
// Of those, what a rest keeps: the latest used that were drawn, about a screen of rows (a session
// switched away from and back to is laid out again from them, not measured again). A long text's
// paragraphs exceed the bytes and go.
constexpr std::size_t kRestUnheldKept = 64;
constexpr std::size_t kRestUnheldBytes = std::size_t(32) << 10;

std::uint64_t mix_hash(std::uint64_t h, std::uint64_t v) {
  return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}
std::uint64_t hash_float(float f) { return std::hash<float>{}(f); }
std::uint64_t hash_font(const Font& f) {
  return mix_hash(mix_hash(std::uint64_t(f.family), std::hash<std::string>{}(f.name)), std::uint64_t(f.weight));
}
std::uint64_t hash_spec(const ParagraphSpec& s) {
  std::uint64_t h = hash_float(s.max_width);
  h = mix_hash(h, hash_float(s.size));
  h = mix_hash(h, hash_float(s.line_height));
  h = mix_hash(h, hash_font(s.font));
  h = mix_hash(h, std::uint64_t(s.wrapping));
  for (const Span& sp : s.spans) {
    h = mix_hash(h, std::hash<std::string>{}(sp.text));
    h = mix_hash(h, sp.size ? hash_float(*sp.size) : 1);
    h = mix_hash(h, sp.line_height ? hash_float(*sp.line_height) : 2);
    h = mix_hash(h, sp.font ? hash_font(*sp.font) : 3);
    h = mix_hash(h, sp.color ? hash_float(sp.color->r + sp.color->g * 3 + sp.color->b * 7 + sp.color->a * 11) : 4);
    h = mix_hash(h, (sp.underline ? 5 : 6) + (sp.strikethrough ? 7 : 8) + (sp.link ? 9 : 10));
  }
  return h;
}

struct Cache {
  std::mutex mutex;
  std::list<std::shared_ptr<const Paragraph>> order;  // front: most recent
  // One entry per hash: a colliding spec replaces the older paragraph in the index.
  std::unordered_map<std::uint64_t, std::list<std::shared_ptr<const Paragraph>>::iterator> index;
  std::size_t bytes = 0;
  std::size_t since_trim = 0;  // layouts since the unheld paragraphs were counted
};
// Per thread: a shaped layout holds the font engines of the thread that made it, and Qt's font
// engines must not be used from two threads at once (offscreen pages render on workers).
Cache& cache() {
  thread_local Cache c;
  return c;
}

// This thread's paragraphs keeping their glyphs, and its frame rounds.
struct Shaping {
  std::shared_ptr<detail::ShapedList> list = std::make_shared<detail::ShapedList>();
  std::uint64_t round = 1;
  std::size_t kept_measured = 0;  // paragraphs measured in this round that kept their glyphs
  std::uint64_t reshaped = 0;
};
Shaping& shaping() {
  thread_local Shaping s;
  return s;
}

QList<QTextLayout::FormatRange> formats_of(const Paragraph::Impl& m) {
  QList<QTextLayout::FormatRange> formats;
  const ParagraphSpec& spec = m.spec;
  for (std::size_t i = 0; i < spec.spans.size(); ++i) {
    const Span& sp = spec.spans[i];
    QTextLayout::FormatRange fr;
    fr.start = m.span16[i];
    fr.length = m.span16[i + 1] - m.span16[i];
    const bool custom = sp.size || sp.font || sp.color || sp.underline || sp.strikethrough;
    if (!custom || fr.length <= 0) continue;
    if (sp.size || sp.font) fr.format.setFont(qt_font(sp.font.value_or(spec.font), sp.size.value_or(spec.size)));
    if (sp.color) fr.format.setForeground(QBrush(to_qcolor(*sp.color)));
    if (sp.underline) fr.format.setFontUnderline(true);
    if (sp.strikethrough) fr.format.setFontStrikeOut(true);
    formats.push_back(fr);
  }
  return formats;
}

// Shapes the paragraph's text into `tl`. Measuring (`measured`, the paragraph itself), the lines
// are found and their boxes written; otherwise the lines found before are made again at their
// places.
void shape(const Paragraph::Impl& m, QTextLayout& tl, Paragraph::Impl* measured) {
  const bool measure = measured != nullptr;
  const ParagraphSpec& spec = m.spec;
  tl.setText(m.text);
  tl.setFont(qt_font(spec.font, spec.size));
  tl.setFormats(formats_of(m));
  tl.setCacheEnabled(true);
  QTextOption opt;
  bool wrap = std::isfinite(spec.max_width);
  switch (spec.wrapping) {
    case Wrapping::None:
      opt.setWrapMode(QTextOption::NoWrap);
      wrap = false;
      break;
    case Wrapping::Word: opt.setWrapMode(QTextOption::WordWrap); break;
    case Wrapping::Glyph: opt.setWrapMode(QTextOption::WrapAnywhere); break;
    case Wrapping::WordOrGlyph: opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere); break;
  }
  if (!wrap) opt.setWrapMode(QTextOption::NoWrap);
  tl.setTextOption(opt);

  const float base_box = spec.size * spec.line_height;
  float y = 0, widest = 0;
  tl.beginLayout();
  for (std::size_t i = 0; measure || i < m.lines.size(); ++i) {
    QTextLine line = tl.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(wrap ? std::max(1.0f, spec.max_width) : 1e9);
    const float natural = float(line.height());
    if (!measure) {
      const Paragraph::Impl::Line& l = m.lines[i];
      line.setPosition(QPointF(0, l.top + (l.box - natural) / 2));
      continue;
    }
    Paragraph::Impl::Line info;
    info.start = line.textStart();
    info.length = line.textLength();
    float box = base_box;
    if (spec.spans.size() > 1) {
      std::size_t s0 = m.span_of16(info.start);
      std::size_t s1 = m.span_of16(std::max(info.start, info.start + info.length - 1));
      for (std::size_t s = s0; s <= s1 && s < spec.spans.size(); ++s) {
        const Span& sp = spec.spans[s];
        box = std::max(box, sp.size.value_or(spec.size) * sp.line_height.value_or(spec.line_height));
      }
    }
    box = std::max(box, natural * 0.75f);
    line.setPosition(QPointF(0, y + (box - natural) / 2));
    info.top = y;
    info.box = box;
    info.natural = float(line.naturalTextWidth());
    widest = std::max(widest, info.natural);
    measured->lines.push_back(info);
    y += box;
  }
  tl.endLayout();
  if (!measure) return;
  if (measured->lines.empty()) y = base_box;
  measured->bounds = {std::ceil(widest), y};
}

// The first few paragraphs measured in a frame keep their glyphs for it to draw: a live reply's
// or a field's text changes by a few paragraphs a frame, and shaping them twice a frame would
// double a long reply's cost. Beyond those, measuring keeps no glyphs: most of the paragraphs a
// frame measures by the hundred (a transcript's page of rows) are never in view, and each one's
// glyphs freed before the next is shaped leaves no holes in the heap. Those in view are shaped
// again once, when first drawn.
constexpr std::size_t kKeptWhenMeasured = 16;
// Before the thread's first frame, up to this many: a window's first screen is laid out at once
// and draws most of what it measured (every label of the sidebar, the header and the composer),
// which would otherwise be shaped a second time on the first paint.
constexpr std::size_t kKeptBeforeFirstFrame = 256;

}  // namespace

Paragraph::Impl::Impl() : owner(shaping().list) {}

Paragraph::Impl::~Impl() {
  {
    detail::KeptLines& k = detail::kept_lines();
    std::lock_guard lock(k.mutex);
    for (detail::LineSlot& s : kept) detail::forget_picture(k, s);
  }
  let_go();
}

void Paragraph::Impl::mark_seen() const { seen.store(shaping().round, std::memory_order_relaxed); }

void Paragraph::Impl::let_go() const {
  std::lock_guard lock(owner->mutex);
  if (!shaped) return;
  owner->held.erase(in_owner);
  shaped.reset();
}

const QTextLayout& Paragraph::Impl::layout() const {
  mark_seen();
  if (!shaped) {
    auto tl = std::make_unique<QTextLayout>();
    shape(*this, *tl, nullptr);
    ++shaping().reshaped;
    std::lock_guard lock(owner->mutex);
    shaped = std::move(tl);
    in_owner = owner->held.insert(owner->held.end(), this);
  }
  return *shaped;
}

void let_go_undrawn_glyphs() {
  Shaping& sh = shaping();
  const std::uint64_t round = sh.round;
  ++sh.round;
  sh.kept_measured = 0;
  detail::ShapedList& list = *sh.list;
  std::vector<std::unique_ptr<QTextLayout>> freed;
  {
    std::lock_guard lock(list.mutex);
    for (auto it = list.held.begin(); it != list.held.end();) {
      const Paragraph::Impl& m = **it;
      if (m.seen.load(std::memory_order_relaxed) == round) {
        ++it;
        continue;
      }
      freed.push_back(std::move(m.shaped));
      it = list.held.erase(it);
    }
  }
}

std::size_t let_go_unheld_paragraphs() {
  Cache& c = cache();
  std::vector<std::shared_ptr<const Paragraph>> gone;  // freed once the cache is unlocked
  std::lock_guard lock(c.mutex);
  // The latest used of those a frame drew stay, a screen's worth: the rows of the session just
  // left, which come back first when it is shown again. Rows only measured (far out of view)
  // and long texts go.
  std::unordered_set<const Paragraph*> kept;
  std::size_t kept_bytes = 0;
  for (const auto& p : c.order) {
    if (kept.size() == kRestUnheldKept) break;
    if (p.use_count() != 1 || p->impl_->seen.load(std::memory_order_relaxed) == 0 ||
        kept_bytes + p->text_bytes() > kRestUnheldBytes)
      continue;
    kept.insert(p.get());
    kept_bytes += p->text_bytes();
  }
  for (auto it = c.index.begin(); it != c.index.end();) {
    if (it->second->use_count() != 1 || kept.contains(it->second->get())) {
      ++it;
      continue;
    }
    c.bytes -= (*it->second)->text_bytes();
    gone.push_back(std::move(*it->second));
    c.order.erase(it->second);
    it = c.index.erase(it);
  }
  c.since_trim = 0;
  return gone.size();
}

ShapedCounts shaped_counts() {
  Shaping& sh = shaping();
  std::lock_guard lock(sh.list->mutex);
  return {sh.list->held.size(), sh.reshaped};
}

Paragraph::Paragraph(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Paragraph::~Paragraph() = default;

std::shared_ptr<const Paragraph> Paragraph::layout(const ParagraphSpec& spec) {
  std::uint64_t h = hash_spec(spec);
  Cache& c = cache();
  const auto evict = [&c](std::list<std::shared_ptr<const Paragraph>>::iterator at) {
    auto it = c.index.find((*at)->impl_->hash);
    if (it != c.index.end() && it->second == at) c.index.erase(it);
    c.bytes -= (*at)->text_bytes();
    c.order.erase(at);
  };
  // The least recently used go first.
  const auto trim = [&] {
    c.since_trim = 0;
    std::size_t unheld = 0, unheld_bytes = 0;
    for (const auto& p : c.order)
      if (p.use_count() == 1) {
        ++unheld;
        unheld_bytes += p->text_bytes();
      }
    for (auto at = c.order.end();
         at != c.order.begin() && (unheld > kShapedUnheldKept || unheld_bytes > kUnheldBytes);) {
      const auto victim = std::prev(at);
      if (victim->use_count() != 1) {
        at = victim;
        continue;
      }
      --unheld;
      unheld_bytes -= (*victim)->text_bytes();
      evict(victim);
    }
  };
  {
    std::lock_guard lock(c.mutex);
    if (++c.since_trim >= kTrimEvery) trim();
    auto it = c.index.find(h);
    if (it != c.index.end() && (*it->second)->impl_->spec == spec) {
      c.order.splice(c.order.begin(), c.order, it->second);
      return *it->second;
    }
  }

  auto impl = unshaped(spec, h);
  const std::size_t bytes = impl->span8.back();
  {
    auto tl = std::make_unique<QTextLayout>();
    shape(*impl, *tl, impl.get());
    if (Shaping& sh = shaping(); sh.kept_measured < (sh.round == 1 ? kKeptBeforeFirstFrame : kKeptWhenMeasured)) {
      ++sh.kept_measured;
      std::lock_guard lock(impl->owner->mutex);
      impl->shaped = std::move(tl);
      impl->in_owner = impl->owner->held.insert(impl->owner->held.end(), impl.get());
    }
  }

  std::shared_ptr<const Paragraph> p(new Paragraph(std::move(impl)));
  std::lock_guard lock(c.mutex);
  c.order.push_front(p);
  c.index[h] = c.order.begin();
  c.bytes += bytes;
  while (c.order.size() > kCacheEntries || (c.bytes > kCacheBytes && c.order.size() > 1))
    evict(std::prev(c.order.end()));
  return p;
}

Size Paragraph::measure(const ParagraphSpec& spec) {
  auto impl = unshaped(spec, 0);
  QTextLayout tl;
  shape(*impl, tl, impl.get());
  return impl->bounds;
}

std::unique_ptr<Paragraph::Impl> Paragraph::unshaped(const ParagraphSpec& spec, std::uint64_t hash) {
  static std::atomic<std::uint64_t> serials{0};
  auto impl = std::make_unique<Impl>();
  impl->spec = spec;
  impl->hash = hash;
  impl->serial = serials.fetch_add(1, std::memory_order_relaxed) + 1;
  std::size_t bytes = 0;
  for (const Span& sp : spec.spans) {
    impl->span16.push_back(int(impl->text.size()));
    impl->span8.push_back(bytes);
    QString part = to_qstring(sp.text);
    qsizetype budget = kMaxShapedUnits - impl->text.size();
    if (budget <= 0) {
      part.clear();
    } else if (part.size() > budget) {
      if (part[budget - 1].isHighSurrogate()) --budget;
      part.truncate(budget);
      part += QChar(0x2026);
    }
    part.replace(QChar('\n'), QChar::LineSeparator);
    part.replace(QChar('\r'), QChar(' '));
    bytes += sp.text.size();
    impl->text += part;
  }
  impl->span16.push_back(int(impl->text.size()));
  impl->span8.push_back(bytes);
  return impl;
}

void Paragraph::clear_cache() {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  c.order.clear();
  c.index.clear();
  c.bytes = 0;
  c.since_trim = 0;
}

std::size_t Paragraph::cache_size() {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  return c.order.size();
}

const ParagraphSpec& Paragraph::spec() const { return impl_->spec; }
Size Paragraph::min_bounds() const { return impl_->bounds; }
int Paragraph::line_count() const { return int(impl_->lines.size()); }
std::size_t Paragraph::text_bytes() const { return impl_->span8.empty() ? 0 : impl_->span8.back(); }

std::size_t Paragraph::utf16_to_byte(int index) const {
  const Impl& m = *impl_;
  if (m.spec.spans.empty() || index <= 0) return 0;
  if (index >= int(m.text.size())) return text_bytes();
  if (index > 0 && m.text[index].isLowSurrogate() && m.text[index - 1].isHighSurrogate()) --index;
  std::size_t s = m.span_of16(index);
  // Walk the span's own UTF-8 (the shaped text has line breaks swapped for separators).
  int units = index - m.span16[s];
  const std::string& t = m.spec.spans[s].text;
  std::size_t b = 0;
  while (units > 0 && b < t.size()) {
    unsigned char c = static_cast<unsigned char>(t[b]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    units -= len == 4 ? 2 : 1;
    b = std::min(t.size(), b + len);
  }
  return m.span8[s] + b;
}

int Paragraph::byte_to_utf16(std::size_t byte) const {
  const Impl& m = *impl_;
  if (m.spec.spans.empty()) return 0;
  if (byte >= text_bytes()) return int(m.text.size());
  auto it = std::upper_bound(m.span8.begin(), m.span8.end(), byte);
  std::size_t s = std::min(std::size_t(it - m.span8.begin()) - 1, m.spec.spans.size() - 1);
  const std::string& t = m.spec.spans[s].text;
  std::size_t local = byte - m.span8[s];
  while (local > 0 && local < t.size() && (static_cast<unsigned char>(t[local]) & 0xC0) == 0x80) --local;
  return m.span16[s] + int(to_qstring(std::string_view(t).substr(0, local)).size());
}

std::optional<std::size_t> Paragraph::hit_test(Point p, float box_width, Align align) const {
  const Impl& m = *impl_;
  if (m.lines.empty()) return std::nullopt;
  if (p.y < 0 || p.y > m.bounds.height) return std::nullopt;
  int li = m.line_at_y(p.y);
  const Impl::Line& l = m.lines[std::size_t(li)];
  const QTextLine ql = m.line(std::size_t(li));
  if (!ql.isValid()) return std::nullopt;
  int pos = ql.xToCursor(p.x - m.align_offset(l, box_width, align), QTextLine::CursorBetweenCharacters);
  // A hard line break belongs to its line: never land after it.
  int end = l.start + l.length;
  if (l.length > 0 && pos >= end - 1 && m.text[end - 1] == QChar::LineSeparator) pos = std::min(pos, end - 1);
  pos = std::clamp(pos, l.start, end);
  return utf16_to_byte(pos);
}

std::vector<Rect> Paragraph::span_bounds(std::size_t span_index, float box_width, Align align) const {
  const Impl& m = *impl_;
  if (span_index >= m.spec.spans.size()) return {};
  return m.range16(m.span16[span_index], m.span16[span_index + 1], box_width, align);
}

std::vector<Rect> Paragraph::range_bounds(std::size_t from, std::size_t to, float box_width, Align align) const {
  return impl_->range16(byte_to_utf16(from), byte_to_utf16(to), box_width, align);
}

Rect Paragraph::caret_rect(std::size_t byte_offset, float box_width, Align align) const {
  const Impl& m = *impl_;
  if (m.lines.empty()) return {0, 0, 1, m.spec.size * m.spec.line_height};
  int idx = byte_to_utf16(byte_offset);
  std::size_t li = 0;
  while (li + 1 < m.lines.size() && idx >= m.lines[li + 1].start) ++li;
  const QTextLine ql = m.line(li);
  const Impl::Line& l = m.lines[li];
  if (!ql.isValid()) return {m.align_offset(l, box_width, align), l.top, 1, l.box};
  return {float(ql.cursorToX(idx)) + m.align_offset(l, box_width, align), l.top, 1, l.box};
}

const std::string* Paragraph::link_at(Point p, float box_width, Align align) const {
  const Impl& m = *impl_;
  for (std::size_t s = 0; s < m.spec.spans.size(); ++s) {
    if (!m.spec.spans[s].link) continue;
    for (const Rect& r : span_bounds(s, box_width, align)) {
      if (r.contains(p)) return &*m.spec.spans[s].link;
    }
  }
  return nullptr;
}

namespace {
thread_local DrawnTextCollector* drawn_text_collector = nullptr;
}  // namespace

void Paragraph::draw(QPainter& painter, Point origin, Color color, const Rect& clip, float box_width,
                     Align align) const {
  const Impl& m = *impl_;
  if (m.lines.empty()) return;
  m.mark_seen();
  // Highlights first (inline-code pills), inflated by the span padding.
  for (std::size_t s = 0; s < m.spec.spans.size(); ++s) {
    const Span& sp = m.spec.spans[s];
    if (!sp.highlight) continue;
    for (Rect r : span_bounds(s, box_width, align)) {
      r = {origin.x + r.x - sp.padding.left, origin.y + r.y - sp.padding.top, r.width + sp.padding.horizontal(),
           r.height + sp.padding.vertical()};
      if (!r.intersects(clip)) continue;
      paint_quad(painter, r, sp.highlight->background, sp.highlight->border, Shadow{});
    }
  }
  painter.setPen(to_qcolor(color));
  int first = m.line_at_y(clip.y - origin.y);
  if (first < 0) first = 0;
  // A frame drawn over the last one within its damage: a line whose ink lies wholly outside
  // the damage changes no pixel and is passed over.
  // What the painter draws on is looked at once a line is to be drawn.
  QRegion system;
  QTransform device;
  DirectTarget target;
  bool looked = false, targeted = false, recording = false;
  for (std::size_t i = std::size_t(first); i < m.lines.size(); ++i) {
    const Impl::Line& l = m.lines[i];
    if (origin.y + l.top > clip.bottom()) break;
    if (origin.y + l.top + l.box < clip.y) continue;
    const float x = origin.x + m.align_offset(l, box_width, align);
    if (!looked) {
      looked = true;
      if (QPaintEngine* engine = painter.paintEngine()) system = engine->systemClip();
      device = painter.deviceTransform();
      recording = records_frame(painter);
    }
    if (recording) {
      // Taken down as one operation: the line's glyphs and formats are the paragraph's, its
      // colour, position, clip and the rest the painter's.
      const QRectF ink = m.ink_of(i).translated(x, origin.y);
      record_picture(painter, ink.adjusted(-1, -1, 1, 1),
                     PictureKey().add(std::uint64_t(m.serial)).add(std::uint64_t(i)).value);
      if (drawn_text_collector)
        DrawnTextCollector::record(
            {from_qstring(m.text.mid(l.start, l.length)), m.spec.size, {x, origin.y + l.top, l.natural, l.box}});
      continue;
    }
    if (!system.isEmpty()) {
      const QRect ink = device.mapRect(m.ink_of(i).translated(x, origin.y))
                            .toAlignedRect()
                            .adjusted(-kBoxMargin, -kBoxMargin, kBoxMargin, kBoxMargin);
      if (!system.intersects(ink)) continue;
    }
    if (!targeted) {
      targeted = true;
      target = direct_target(painter, clip, system);
    }
    if (!target.image || !m.draw_kept(painter, target, i, QPointF(x, origin.y)))
      if (const QTextLine line = m.line(i); line.isValid()) line.draw(&painter, QPointF(x, origin.y));
    if (drawn_text_collector)
      DrawnTextCollector::record(
          {from_qstring(m.text.mid(l.start, l.length)), m.spec.size, {x, origin.y + l.top, l.natural, l.box}});
  }
}

DrawnTextCollector::DrawnTextCollector() : outer_(drawn_text_collector) { drawn_text_collector = this; }
DrawnTextCollector::~DrawnTextCollector() { drawn_text_collector = outer_; }
void DrawnTextCollector::record(DrawnLine line) {
  if (drawn_text_collector) drawn_text_collector->lines_.push_back(std::move(line));
}

}  // namespace veknative::toolkit
