#include "toolkit/text.hpp"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QResource>
#include <QString>
#include <QTextLayout>

#include <iterator>
#include <list>
#include <mutex>
#include <unordered_map>

#include "toolkit/drawn_text.hpp"
#include "toolkit/render.hpp"

static void init_toolkit_resources() { Q_INIT_RESOURCE(toolkit_fonts); }

namespace veknative::toolkit {

QString to_qstring(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}
std::string from_qstring(const QString& s) {
  QByteArray b = s.toUtf8();
  return std::string(b.constData(), std::size_t(b.size()));
}

namespace {

std::once_flag g_fonts_once;
QString g_mono_family;

constexpr std::size_t kCacheEntries = 6000;
// Shaping is linear but slow; a paragraph beyond this many UTF-16 units is cut and ends in "…".
constexpr qsizetype kMaxShapedUnits = 200000;
constexpr std::size_t kCacheBytes = std::size_t(96) << 20;

}  // namespace

// The symbol faces' family: the characters the interface draws in every language that Inter
// lacks, tried right after the text's own family so that they never load a system CJK face.
constexpr const char* kSymbolFamily = "VEKNative Symbols";
// Tried after a text's own family, in order: the symbol faces, then the system CJK faces.
constexpr const char* kFallbackFamilies[] = {kSymbolFamily, "Microsoft YaHei UI", "Noto Sans CJK SC"};

void ensure_fonts() {
  std::call_once(g_fonts_once, [] {
    init_toolkit_resources();
    for (const char* face : {":/veknative/fonts/Inter-Regular.otf", ":/veknative/fonts/Inter-SemiBold.otf",
                             ":/veknative/fonts/Inter-Bold.otf", ":/veknative/fonts/VEKNativeSymbols-Regular.otf",
                             ":/veknative/fonts/VEKNativeSymbols-Bold.otf"}) {
      // The faces are stored uncompressed in the program's image: registered in place, the font
      // engines read them there (by name Qt would copy each face once and again per engine).
      QResource res(QString::fromLatin1(face));
      if (res.isValid() && res.compressionAlgorithm() == QResource::NoCompression && res.data()) {
        QFontDatabase::addApplicationFontFromData(
            QByteArray::fromRawData(reinterpret_cast<const char*>(res.data()), qsizetype(res.size())));
      } else {
        QFontDatabase::addApplicationFont(QString::fromLatin1(face));
      }
    }
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    g_mono_family = fixed.family();
    if (g_mono_family.isEmpty()) g_mono_family = QStringLiteral("DejaVu Sans Mono");
  });
}

std::vector<std::string> default_font_families() {
  std::vector<std::string> families{"Inter"};
  families.insert(families.end(), std::begin(kFallbackFamilies), std::end(kFallbackFamilies));
  return families;
}

QFont qt_font(const Font& font, float size_px) {
  ensure_fonts();
  QFont f;
  QStringList families;
  switch (font.family) {
    case Font::Family::Default:
      families << QStringLiteral("Inter");
      break;
    case Font::Family::Monospace:
      families << g_mono_family << QStringLiteral("DejaVu Sans Mono");
      break;
    case Font::Family::Named:
      families << to_qstring(font.name) << QStringLiteral("Inter");
      break;
  }
  for (const char* fallback : kFallbackFamilies) families << QString::fromLatin1(fallback);
  f.setFamilies(families);
  f.setWeight(QFont::Weight(std::clamp(font.weight, 100, 900)));
  f.setStyle(QFont::StyleNormal);
  f.setStretch(QFont::Unstretched);
  f.setPixelSize(std::max(1, int(std::lround(size_px))));
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

struct Paragraph::Impl {
  ParagraphSpec spec;
  std::uint64_t hash = 0;
  QString text;
  std::vector<int> span16;          // start of each span in UTF-16, plus the end
  std::vector<std::size_t> span8;   // start of each span in bytes, plus the end
  QTextLayout layout;
  struct Line {
    float top = 0, box = 0, natural = 0;
    int start = 0, length = 0;
  };
  std::vector<Line> lines;
  Size bounds;

  float align_offset(const Line& l, float box_width, Align align) const {
    float w = box_width > 0 ? box_width : bounds.width;
    switch (align) {
      case Align::Centre:
        return (w - l.natural) / 2;
      case Align::End:
        return w - l.natural;
      default:
        return 0;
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
      QTextLine ql = layout.lineAt(int(&l - lines.data()));
      float x1 = float(ql.cursorToX(std::max(a, ls)));
      float x2 = float(ql.cursorToX(std::min(b, le)));
      if (x2 < x1) std::swap(x1, x2);
      float off = align_offset(l, box_width, align);
      out.push_back({x1 + off, l.top, x2 - x1, l.box});
    }
    return out;
  }
};

namespace {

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
};
// Per thread: a shaped layout holds the font engines of the thread that made it, and Qt's font
// engines must not be used from two threads at once (offscreen pages render on workers).
Cache& cache() {
  thread_local Cache c;
  return c;
}

}  // namespace

Paragraph::Paragraph(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Paragraph::~Paragraph() = default;

std::shared_ptr<const Paragraph> Paragraph::layout(const ParagraphSpec& spec) {
  std::uint64_t h = hash_spec(spec);
  Cache& c = cache();
  {
    std::lock_guard lock(c.mutex);
    auto it = c.index.find(h);
    if (it != c.index.end() && (*it->second)->impl_->spec == spec) {
      c.order.splice(c.order.begin(), c.order, it->second);
      return *it->second;
    }
  }

  auto impl = std::make_unique<Impl>();
  impl->spec = spec;
  impl->hash = h;
  QList<QTextLayout::FormatRange> formats;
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
    QTextLayout::FormatRange fr;
    fr.start = int(impl->text.size());
    fr.length = int(part.size());
    impl->text += part;
    bool custom = sp.size || sp.font || sp.color || sp.underline || sp.strikethrough;
    if (custom && fr.length > 0) {
      if (sp.size || sp.font) fr.format.setFont(qt_font(sp.font.value_or(spec.font), sp.size.value_or(spec.size)));
      if (sp.color) fr.format.setForeground(QBrush(to_qcolor(*sp.color)));
      if (sp.underline) fr.format.setFontUnderline(true);
      if (sp.strikethrough) fr.format.setFontStrikeOut(true);
      formats.push_back(fr);
    }
  }
  impl->span16.push_back(int(impl->text.size()));
  impl->span8.push_back(bytes);

  QTextLayout& tl = impl->layout;
  tl.setText(impl->text);
  tl.setFont(qt_font(spec.font, spec.size));
  tl.setFormats(formats);
  tl.setCacheEnabled(true);
  QTextOption opt;
  bool wrap = std::isfinite(spec.max_width);
  switch (spec.wrapping) {
    case Wrapping::None:
      opt.setWrapMode(QTextOption::NoWrap);
      wrap = false;
      break;
    case Wrapping::Word:
      opt.setWrapMode(QTextOption::WordWrap);
      break;
    case Wrapping::Glyph:
      opt.setWrapMode(QTextOption::WrapAnywhere);
      break;
    case Wrapping::WordOrGlyph:
      opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
      break;
  }
  if (!wrap) opt.setWrapMode(QTextOption::NoWrap);
  tl.setTextOption(opt);

  float base_box = spec.size * spec.line_height;
  float y = 0, widest = 0;
  tl.beginLayout();
  while (true) {
    QTextLine line = tl.createLine();
    if (!line.isValid()) break;
    if (wrap) {
      line.setLineWidth(std::max(1.0f, spec.max_width));
    } else {
      line.setLineWidth(1e9);
    }
    Impl::Line info;
    info.start = line.textStart();
    info.length = line.textLength();
    float box = base_box;
    if (spec.spans.size() > 1) {
      std::size_t s0 = impl->span_of16(info.start);
      std::size_t s1 = impl->span_of16(std::max(info.start, info.start + info.length - 1));
      for (std::size_t s = s0; s <= s1 && s < spec.spans.size(); ++s) {
        const Span& sp = spec.spans[s];
        box = std::max(box, sp.size.value_or(spec.size) * sp.line_height.value_or(spec.line_height));
      }
    }
    float natural = float(line.height());
    box = std::max(box, natural * 0.75f);
    line.setPosition(QPointF(0, y + (box - natural) / 2));
    info.top = y;
    info.box = box;
    info.natural = float(line.naturalTextWidth());
    widest = std::max(widest, info.natural);
    impl->lines.push_back(info);
    y += box;
  }
  tl.endLayout();
  if (impl->lines.empty()) y = base_box;
  impl->bounds = {std::ceil(widest), y};

  std::shared_ptr<const Paragraph> p(new Paragraph(std::move(impl)));
  std::lock_guard lock(c.mutex);
  c.order.push_front(p);
  c.index[h] = c.order.begin();
  c.bytes += bytes;
  while (c.order.size() > kCacheEntries || (c.bytes > kCacheBytes && c.order.size() > 1)) {
    const auto& victim = c.order.back();
    auto it = c.index.find(victim->impl_->hash);
    if (it != c.index.end() && *it->second == victim) c.index.erase(it);
    c.bytes -= victim->text_bytes();
    c.order.pop_back();
  }
  return p;
}

void Paragraph::clear_cache() {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  c.order.clear();
  c.index.clear();
  c.bytes = 0;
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
  QTextLine ql = m.layout.lineAt(li);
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
  QTextLine ql = m.layout.lineAt(int(li));
  const Impl::Line& l = m.lines[li];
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
  for (std::size_t i = std::size_t(first); i < m.lines.size(); ++i) {
    const Impl::Line& l = m.lines[i];
    if (origin.y + l.top > clip.bottom()) break;
    if (origin.y + l.top + l.box < clip.y) continue;
    const float x = origin.x + m.align_offset(l, box_width, align);
    m.layout.lineAt(int(i)).draw(&painter, QPointF(x, origin.y));
    if (drawn_text_collector) DrawnTextCollector::record({from_qstring(m.text.mid(l.start, l.length)), m.spec.size, {x, origin.y + l.top, l.natural, l.box}});
  }
}

DrawnTextCollector::DrawnTextCollector() : outer_(drawn_text_collector) { drawn_text_collector = this; }
DrawnTextCollector::~DrawnTextCollector() { drawn_text_collector = outer_; }
void DrawnTextCollector::record(DrawnLine line) {
  if (drawn_text_collector) drawn_text_collector->lines_.push_back(std::move(line));
}

}  // namespace veknative::toolkit
