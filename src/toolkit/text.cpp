#include "toolkit/text.hpp"

#include <QFont>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QResource>
#include <QString>
#include <QTextLayout>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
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
// Of the paragraphs only the cache holds (no widget holds them: a session's rows after another
// session is shown, rows scrolled far away), the most recently used are kept up to these (and
// their text bytes); the others are let go, the least recently used first, checked every so many
// layouts. The paragraphs widgets hold cost nothing more for being cached.
constexpr std::size_t kUnheldBytes = std::size_t(4) << 20;
constexpr std::size_t kTrimEvery = 64;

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

// ---- lines kept as the pixels they gave ----
// Blending a line's glyphs costs several times more than copying pixels: the faces are CFF
// outlines, which the font engine darkens, and Qt then blends those glyphs in linear light, pixel
// by pixel. Each pixel a line gives depends only on the pixel that was there, the colours and how
// much of it the glyphs cover, and the coverage only on the line's glyphs, the scale and the
// fraction of a device pixel the line starts at. So a line drawn again at that fraction, scale and
// in those colours, over a box of pixels equal to the ones it was drawn over the last time, gives
// the pixels it gave then: they are copied. The box takes in all the line can change (its glyphs'
// bounds and its underline, with a margin); when a picture is taken, a band around the box is
// checked to have stayed as it was. A picture is only taken and used where the whole box lies
// within what the painter may change (its clip and the device's system clip, which a frame drawn
// over the last one within its damage sets): every pixel read there was drawn by this frame, and
// none is written that drawing would have left alone.

namespace {

constexpr std::size_t kKeptLineBytes = std::size_t(4) << 20;
constexpr int kBoxMargin = 2;  // device pixels around the ink's bounds, and as wide a band around that
constexpr int kRunGap = 3;     // unchanged pixels taken into a run of changed ones (copying writes what is there)

struct UnderRun {
  QRgb colour;
  std::uint32_t count;
};
struct ChangedRun {
  std::uint16_t x, y, n;  // from the box's corner
};

// What decides a line's pixels besides the ones under it.
struct LineLook {
  QRgba64 pen{};
  QImage::Format format = QImage::Format_Invalid;
  QPainter::RenderHints hints;
  double fx = 0, fy = 0;  // the line's origin within its device pixel
  double sx = 0, sy = 0;  // the device transform's scale
  friend bool operator==(const LineLook&, const LineLook&) = default;
};

struct LinePicture {
  LineLook look;
  int x = 0, y = 0, w = 0, h = 0;  // the box, from the origin's device pixel
  std::vector<UnderRun> under;     // the box's pixels it was drawn over, row after row
  std::vector<ChangedRun> runs;    // the pixels it changed
  // The runs' new pixels one after another: as indices into `palette` where there are at most
  // 256 colours (a line in one colour over one background has), else as `colours`.
  std::vector<std::uint8_t> shades;
  std::vector<QRgb> palette, colours;

  std::size_t bytes() const {
    return sizeof(LinePicture) + under.size() * sizeof(UnderRun) + runs.size() * sizeof(ChangedRun) + shades.size() +
           (palette.size() + colours.size()) * sizeof(QRgb);
  }
};

struct LineSlot {
  bool seen = false;        // drawn before: a line drawn once (a growing reply's) is not kept
  bool kept_out = false;    // drawn as glyphs from now on (for want of room, or made again too often)
  std::uint8_t remade = 0;  // pictures let go in a row because they no longer fitted
  std::uint64_t used = 0;   // when its picture was last drawn, in the kept lines' count of uses
  std::unique_ptr<LinePicture> picture;
  std::list<LineSlot*>::iterator at;  // in the kept pictures' order while `picture` is set
};

// The kept pictures of all paragraphs, most recently used first, within a byte budget. One lock
// for all: a paragraph may be let go on another thread than the one drawing others.
struct KeptLines {
  std::mutex mutex;
  std::list<LineSlot*> order;
  std::size_t bytes = 0;
  std::uint64_t uses = 0;
  KeptLineCounts counts;
};
// Never destroyed: paragraphs held by objects of static duration outlive it otherwise.
KeptLines& kept_lines() {
  static auto* k = new KeptLines;
  return *k;
}
std::atomic<bool> g_keep_lines{true};

void forget_picture(KeptLines& k, LineSlot& s) {
  if (!s.picture) return;
  k.bytes -= s.picture->bytes();
  k.order.erase(s.at);
  s.picture.reset();
}

// The image a painter draws on, where its pixels can be read and written directly, and what of it
// the painter may change (device pixels): `writable` within its clip, and `system` when not empty.
struct DirectTarget {
  QImage* image = nullptr;
  QTransform device;
  QRect writable;
  QRegion system;
  bool can_change(const QRect& r) const {
    return writable.contains(r) && (system.isEmpty() || QRegion(r).subtracted(system).isEmpty());
  }
};

// The pixels wholly inside `r`: a clip of any rounding or antialiasing leaves them drawable.
QRect whole_pixels_inside(const QRectF& r) {
  const double left = std::max(r.left(), -1e8), top = std::max(r.top(), -1e8);
  const double right = std::min(r.right(), 1e8), bottom = std::min(r.bottom(), 1e8);
  const int x0 = int(std::ceil(left)), y0 = int(std::ceil(top)), x1 = int(std::floor(right)), y1 = int(std::floor(bottom));
  return x1 > x0 && y1 > y0 ? QRect(x0, y0, x1 - x0, y1 - y0) : QRect();
}

// The toolkit clips by rectangles only (`Renderer::push_clip`), so the clip's bounds are the clip.
DirectTarget direct_target(QPainter& p, const Rect& clip, const QRegion& system) {
  DirectTarget t;
  if (!g_keep_lines.load(std::memory_order_relaxed)) return t;
  QImage* image = writable_surface(p);
  if (!image) return t;
  if (p.opacity() < 1.0 || p.compositionMode() != QPainter::CompositionMode_SourceOver) return t;
  const QTransform device = p.deviceTransform();
  if (device.type() > QTransform::TxScale || device.m11() <= 0 || device.m22() <= 0) return t;
  QRect writable = image->rect() & whole_pixels_inside(device.mapRect(QRectF(clip.x, clip.y, clip.width, clip.height)));
  if (p.hasClipping()) writable &= whole_pixels_inside(device.mapRect(p.clipBoundingRect()));
  if (writable.isEmpty()) return t;
  t.image = image;
  t.device = device;
  t.writable = writable;
  t.system = system;
  return t;
}

const QRgb* row_of(const QImage& image, int y, int x) {
  return reinterpret_cast<const QRgb*>(image.constScanLine(y)) + x;
}

// Whether the `n` pixels from `p` are all `c`: the first is, and each is the one after it (the
// library's comparison is several times faster than a loop over the pixels).
bool all_of_colour(const QRgb* p, int n, QRgb c) {
  if (n < 16) {
    bool same = true;
    for (int i = 0; i < n; ++i) same &= p[i] == c;
    return same;
  }
  return p[0] == c && std::memcmp(p, p + 1, std::size_t(n - 1) * sizeof(QRgb)) == 0;
}

// Whether the pixels of `box` are those `pic` was drawn over.
bool under_is(const QImage& image, const QRect& box, const LinePicture& pic) {
  auto run = pic.under.begin();
  std::uint32_t left = run->count;
  for (int y = 0; y < box.height(); ++y) {
    const QRgb* row = row_of(image, box.y() + y, box.x());
    for (int x = 0; x < box.width();) {
      const int n = int(std::min(left, std::uint32_t(box.width() - x)));
      if (!all_of_colour(row + x, n, run->colour)) return false;
      x += n;
      left -= std::uint32_t(n);
      if (left == 0 && ++run != pic.under.end()) left = run->count;
    }
  }
  return true;
}

// Writes the pixels `pic` changed into `image` (not shared: see direct_target) with its box at `box`.
void put_changed(QImage& image, const QRect& box, const LinePicture& pic) {
  QRgb* bits = const_cast<QRgb*>(reinterpret_cast<const QRgb*>(image.constBits()));
  const qsizetype stride = image.bytesPerLine() / qsizetype(sizeof(QRgb));
  QRgb* corner = bits + box.y() * stride + box.x();
  if (!pic.shades.empty()) {
    const std::uint8_t* shade = pic.shades.data();
    for (const ChangedRun& r : pic.runs) {
      QRgb* out = corner + r.y * stride + r.x;
      for (int i = 0; i < r.n; ++i) out[i] = pic.palette[shade[i]];
      shade += r.n;
    }
    return;
  }
  const QRgb* colour = pic.colours.data();
  for (const ChangedRun& r : pic.runs) {
    std::memcpy(corner + r.y * stride + r.x, colour, r.n * sizeof(QRgb));
    colour += r.n;
  }
}

// The picture of a line from the pixels of `outer` before and after it was drawn, its box
// `kBoxMargin` inside; null when the line changed a pixel in the band between the two.
std::unique_ptr<LinePicture> picture_from(const QImage& before, const QImage& after) {
  const int W = before.width(), H = before.height(), m = kBoxMargin;
  const int w = W - 2 * m, h = H - 2 * m;
  for (int y = 0; y < H; ++y) {
    const QRgb* a = row_of(after, y, 0);
    const QRgb* b = row_of(before, y, 0);
    if (y < m || y >= m + h) {
      if (std::memcmp(a, b, std::size_t(W) * sizeof(QRgb)) != 0) return nullptr;
    } else if (std::memcmp(a, b, std::size_t(m) * sizeof(QRgb)) != 0 ||
               std::memcmp(a + m + w, b + m + w, std::size_t(m) * sizeof(QRgb)) != 0) {
      return nullptr;
    }
  }
  auto pic = std::make_unique<LinePicture>();
  pic->w = w;
  pic->h = h;
  for (int y = 0; y < h; ++y) {
    const QRgb* a = row_of(after, m + y, m);
    const QRgb* b = row_of(before, m + y, m);
    for (int x = 0; x < w; ++x) {
      if (!pic->under.empty() && pic->under.back().colour == b[x]) {
        ++pic->under.back().count;
      } else {
        pic->under.push_back({b[x], 1});
      }
    }
    for (int x = 0; x < w;) {
      if (a[x] == b[x]) {
        ++x;
        continue;
      }
      int end = x + 1, last = x;  // `last`: the run's last changed pixel
      while (end < w && end - last <= kRunGap) {
        if (a[end] != b[end]) last = end;
        ++end;
      }
      pic->runs.push_back({std::uint16_t(x), std::uint16_t(y), std::uint16_t(last + 1 - x)});
      pic->colours.insert(pic->colours.end(), a + x, a + last + 1);
      x = last + 1;
    }
  }
  // At most 256 colours: kept as one byte a pixel.
  std::vector<QRgb> palette;
  std::vector<std::uint8_t> shades;
  shades.reserve(pic->colours.size());
  std::unordered_map<QRgb, std::uint8_t> slot_of;
  for (QRgb c : pic->colours) {
    auto [it, added] = slot_of.try_emplace(c, std::uint8_t(palette.size()));
    if (added) {
      if (palette.size() == 256) break;
      palette.push_back(c);
    }
    shades.push_back(it->second);
  }
  if (shades.size() == pic->colours.size()) {
    pic->palette = std::move(palette);
    pic->shades = std::move(shades);
    std::vector<QRgb>().swap(pic->colours);
  }
  pic->under.shrink_to_fit();
  pic->runs.shrink_to_fit();
  pic->colours.shrink_to_fit();
  pic->shades.shrink_to_fit();
  pic->palette.shrink_to_fit();
  return pic;
}

}  // namespace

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
    // The bounds of the line's ink (its glyphs and its box) in the layout's coordinates, found
    // the first time a frame drawn within its damage asks.
    mutable QRectF ink;
    mutable bool ink_known = false;
  };
  std::vector<Line> lines;
  Size bounds;
  mutable std::vector<LineSlot> kept;  // per line, under the kept lines' lock

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    KeptLines& k = kept_lines();
    std::lock_guard lock(k.mutex);
    for (LineSlot& s : kept) forget_picture(k, s);
  }
  bool draw_kept(QPainter& painter, const DirectTarget& target, std::size_t index, QPointF at) const;
  // The bounds of line `index`'s ink, in the layout's coordinates.
  const QRectF& ink_of(std::size_t index) const {
    const Line& l = lines[index];
    if (!l.ink_known) {
      const QTextLine line = layout.lineAt(int(index));
      l.ink = line.naturalTextRect();
      for (const QGlyphRun& run : line.glyphRuns()) l.ink |= run.boundingRect();
      l.ink_known = true;
    }
    return l.ink;
  }
  bool take_picture(QPainter& painter, const DirectTarget& target, std::size_t index, QPointF at, QPoint pixel,
                    std::unique_ptr<LinePicture>& picture) const;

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

// Draws line `index` at `at` (logical) from its kept picture when the pixels under it allow, or
// takes its picture as it draws it; false: the caller draws the glyphs.
bool Paragraph::Impl::draw_kept(QPainter& painter, const DirectTarget& target, std::size_t index, QPointF at) const {
  const QPointF device = target.device.map(at);
  const QPoint pixel(int(std::floor(device.x())), int(std::floor(device.y())));
  LineLook look;
  look.pen = painter.pen().color().rgba64();
  look.format = target.image->format();
  look.hints = painter.renderHints();
  look.fx = device.x() - pixel.x();
  look.fy = device.y() - pixel.y();
  look.sx = target.device.m11();
  look.sy = target.device.m22();
  KeptLines& k = kept_lines();
  std::lock_guard lock(k.mutex);
  if (kept.size() != lines.size()) kept.resize(lines.size());
  LineSlot& slot = kept[index];
  if (slot.kept_out) return false;
  // A picture that no longer fits is let go; a line whose pictures keep failing to fit (a label
  // drawn in turn in other colours or places, text over an animation) is drawn as glyphs from
  // then on rather than taken again and again.
  const auto let_go = [&] {
    forget_picture(k, slot);
    if (++slot.remade >= 3) slot.kept_out = true;
  };
  LinePicture* pic = slot.picture.get();
  if (pic && !(pic->look == look)) {
    let_go();
    pic = nullptr;
  }
  if (pic) {
    const QRect box(pixel.x() + pic->x, pixel.y() + pic->y, pic->w, pic->h);
    if (!target.can_change(box)) return false;
    if (under_is(*target.image, box, *pic)) {
      put_changed(*target.image, box, *pic);
      if (slot.at != k.order.begin()) k.order.splice(k.order.begin(), k.order, slot.at);
      slot.used = ++k.uses;
      slot.remade = 0;
      ++k.counts.copied;
      return true;
    }
    let_go();  // something else is under the line now: its picture is taken again as it is drawn
  }
  if (slot.kept_out) return false;
  if (!slot.seen) {
    slot.seen = true;
    return false;
  }
  std::unique_ptr<LinePicture> made;
  if (!take_picture(painter, target, index, at, pixel, made)) return false;
  if (!made) {  // ink beyond the box: never kept
    slot.kept_out = true;
    return true;
  }
  made->look = look;
  ++k.counts.kept;
  slot.picture = std::move(made);
  k.order.push_front(&slot);
  slot.at = k.order.begin();
  k.bytes += slot.picture->bytes();
  slot.used = ++k.uses;
  while (k.bytes > kKeptLineBytes && k.order.size() > 1) {
    LineSlot& oldest = *k.order.back();
    if (k.uses - oldest.used <= k.order.size()) {
      // Drawn within the last round of all kept lines: the lines in view need more room than
      // there is, and taking turns would take each of them again every frame.
      forget_picture(k, slot);
      slot.kept_out = true;
      break;
    }
    forget_picture(k, oldest);
  }
  return true;
}

// Draws line `index` (its origin in device pixel `pixel`) and, where its box and the band around
// it may all be changed, takes its picture from the pixels there before and after; false: not
// drawn (the box cannot be kept here). A null picture: the line drew in the band.
bool Paragraph::Impl::take_picture(QPainter& painter, const DirectTarget& target, std::size_t index, QPointF at,
                                   QPoint pixel, std::unique_ptr<LinePicture>& picture) const {
  const QTextLine line = layout.lineAt(int(index));
  const QRect box = target.device.mapRect(ink_of(index).translated(at)).toAlignedRect().adjusted(-kBoxMargin, -kBoxMargin,
                                                                                         kBoxMargin, kBoxMargin);
  const QRect outer = box.adjusted(-kBoxMargin, -kBoxMargin, kBoxMargin, kBoxMargin);
  if (box.width() > 65535 || box.height() > 65535 || !target.can_change(outer)) return false;
  const QImage before = target.image->copy(outer);
  line.draw(&painter, at);
  picture = picture_from(before, target.image->copy(outer));
  if (picture) {
    picture->x = box.x() - pixel.x();
    picture->y = box.y() - pixel.y();
  }
  return true;
}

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
  std::size_t since_trim = 0;  // layouts since the unheld paragraphs were counted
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
    for (auto at = c.order.end(); at != c.order.begin() && (unheld > kShapedUnheldKept || unheld_bytes > kUnheldBytes);) {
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
  while (c.order.size() > kCacheEntries || (c.bytes > kCacheBytes && c.order.size() > 1)) evict(std::prev(c.order.end()));
  return p;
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
  // A frame drawn over the last one within its damage: a line whose ink lies wholly outside
  // the damage changes no pixel and is passed over.
  // What the painter draws on is looked at once a line is to be drawn.
  QRegion system;
  QTransform device;
  DirectTarget target;
  bool looked = false, targeted = false;
  for (std::size_t i = std::size_t(first); i < m.lines.size(); ++i) {
    const Impl::Line& l = m.lines[i];
    if (origin.y + l.top > clip.bottom()) break;
    if (origin.y + l.top + l.box < clip.y) continue;
    const float x = origin.x + m.align_offset(l, box_width, align);
    if (!looked) {
      looked = true;
      if (QPaintEngine* engine = painter.paintEngine()) system = engine->systemClip();
      device = painter.deviceTransform();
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
      m.layout.lineAt(int(i)).draw(&painter, QPointF(x, origin.y));
    if (drawn_text_collector) DrawnTextCollector::record({from_qstring(m.text.mid(l.start, l.length)), m.spec.size, {x, origin.y + l.top, l.natural, l.box}});
  }
}

DrawnTextCollector::DrawnTextCollector() : outer_(drawn_text_collector) { drawn_text_collector = this; }
DrawnTextCollector::~DrawnTextCollector() { drawn_text_collector = outer_; }
void DrawnTextCollector::record(DrawnLine line) {
  if (drawn_text_collector) drawn_text_collector->lines_.push_back(std::move(line));
}

KeptLineCounts kept_line_counts() {
  KeptLines& k = kept_lines();
  std::lock_guard lock(k.mutex);
  KeptLineCounts c = k.counts;
  c.bytes = k.bytes;
  c.pictures = k.order.size();
  return c;
}
void keep_line_pictures(bool on) { g_keep_lines.store(on, std::memory_order_relaxed); }

}  // namespace veknative::toolkit
