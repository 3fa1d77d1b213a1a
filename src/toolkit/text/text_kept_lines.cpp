// Paragraph lines drawn again from the pixels they gave: see text_kept_lines.hpp.
#include "toolkit/text/text_kept_lines.hpp"

#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>

#include "toolkit/render/render.hpp"
#include "toolkit/text/text_paragraph.hpp"

namespace veknative::toolkit {
namespace detail {

namespace {

constexpr std::size_t kKeptLineBytes = std::size_t(4) << 20;
constexpr int kRunGap = 3;  // unchanged pixels taken into a run of changed ones (copying writes what is there)

}  // namespace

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

namespace {

// The pixels wholly inside `r`: a clip of any rounding or antialiasing leaves them drawable.
QRect whole_pixels_inside(const QRectF& r) {
  const double left = std::max(r.left(), -1e8), top = std::max(r.top(), -1e8);
  const double right = std::min(r.right(), 1e8), bottom = std::min(r.bottom(), 1e8);
  const int x0 = int(std::ceil(left)), y0 = int(std::ceil(top)), x1 = int(std::floor(right)),
            y1 = int(std::floor(bottom));
  return x1 > x0 && y1 > y0 ? QRect(x0, y0, x1 - x0, y1 - y0) : QRect();
}

}  // namespace

// The toolkit clips by rectangles only (`Renderer::push_clip`), so the clip's bounds are the clip.
DirectTarget direct_target(QPainter& p, const Rect& clip, const QRegion& system) {
  DirectTarget t;
  if (!g_keep_lines.load(std::memory_order_relaxed)) return t;
  QImage* image = writable_surface(p);
  if (!image) return t;
  if (p.opacity() < 1.0 || p.compositionMode() != QPainter::CompositionMode_SourceOver) return t;
  const QTransform device = p.deviceTransform();
  if (device.type() > QTransform::TxScale || device.m11() <= 0 || device.m22() <= 0) return t;
  QRectF reach = QRectF(image->rect()) & device.mapRect(QRectF(clip.x, clip.y, clip.width, clip.height));
  if (p.hasClipping()) reach &= device.mapRect(p.clipBoundingRect());
  const QRect writable = whole_pixels_inside(reach);
  if (writable.isEmpty()) return t;
  t.image = image;
  t.device = device;
  t.writable = writable;
  t.system = system;
  constexpr double kEdge = 1e-3;  // of a device pixel
  t.exact = std::abs(reach.left() - writable.x()) < kEdge && std::abs(reach.top() - writable.y()) < kEdge &&
            std::abs(reach.right() - (writable.x() + writable.width())) < kEdge &&
            std::abs(reach.bottom() - (writable.y() + writable.height())) < kEdge;
  return t;
}

namespace {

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

// Whether the pixels of `need` (within `box`, where `pic`'s kept box lies) are those `pic` was
// drawn over.
bool under_is(const QImage& image, const QRect& box, const QRect& need, const LinePicture& pic) {
  auto run = pic.under.begin();
  std::uint32_t left = run->count;
  const int x0 = need.x() - box.x(), x1 = x0 + need.width();
  const int y0 = need.y() - box.y(), y1 = y0 + need.height();
  for (int y = 0; y < y1; ++y) {
    const QRgb* row = y >= y0 ? row_of(image, box.y() + y, box.x()) : nullptr;
    for (int x = 0; x < box.width();) {
      const int n = int(std::min(left, std::uint32_t(box.width() - x)));
      if (row) {  // the part of the run within `need`
        const int from = std::max(x, x0), to = std::min(x + n, x1);
        if (from < to && !all_of_colour(row + from, to - from, run->colour)) return false;
      }
      x += n;
      left -= std::uint32_t(n);
      if (left == 0 && ++run != pic.under.end()) left = run->count;
    }
  }
  return true;
}

// Writes the pixels `pic` changed within `need` into `image` (not shared: see direct_target)
// with its kept box at `box`.
void put_changed(QImage& image, const QRect& box, const QRect& need, const LinePicture& pic) {
  QRgb* bits = const_cast<QRgb*>(reinterpret_cast<const QRgb*>(image.constBits()));
  const qsizetype stride = image.bytesPerLine() / qsizetype(sizeof(QRgb));
  QRgb* corner = bits + box.y() * stride + box.x();
  const int x0 = need.x() - box.x(), x1 = x0 + need.width();
  const int y0 = need.y() - box.y(), y1 = y0 + need.height();
  const bool whole = need == box;
  std::size_t at = 0;  // the run's first new pixel
  for (const ChangedRun& r : pic.runs) {
    int from = r.x, to = r.x + r.n;
    if (!whole) {
      from = r.y < y0 || r.y >= y1 ? to : std::max(from, x0);
      to = std::min(to, x1);
    }
    QRgb* out = corner + r.y * stride;
    const std::size_t first = at + std::size_t(from - r.x);
    if (!pic.shades.empty()) {
      for (int x = from; x < to; ++x) out[x] = pic.palette[pic.shades[first + std::size_t(x - from)]];
    } else if (from < to) {
      std::memcpy(out + from, pic.colours.data() + first, std::size_t(to - from) * sizeof(QRgb));
    }
    at += r.n;
  }
}

// The picture of a line from the pixels of `outer` before and after it was drawn, its box `box`
// within (from the corner of `outer`); null when the line changed a pixel around the box.
std::unique_ptr<LinePicture> picture_from(const QImage& before, const QImage& after, const QRect& box) {
  const int W = before.width(), H = before.height();
  const int l = box.x(), t = box.y(), w = box.width(), h = box.height(), r = W - l - w;
  for (int y = 0; y < H; ++y) {
    const QRgb* a = row_of(after, y, 0);
    const QRgb* b = row_of(before, y, 0);
    if (y < t || y >= t + h) {
      if (std::memcmp(a, b, std::size_t(W) * sizeof(QRgb)) != 0) return nullptr;
    } else if (std::memcmp(a, b, std::size_t(l) * sizeof(QRgb)) != 0 ||
               std::memcmp(a + l + w, b + l + w, std::size_t(r) * sizeof(QRgb)) != 0) {
      return nullptr;
    }
  }
  auto pic = std::make_unique<LinePicture>();
  for (int y = 0; y < h; ++y) {
    const QRgb* a = row_of(after, t + y, l);
    const QRgb* b = row_of(before, t + y, l);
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
  // Each colour's slot, found in a table of twice the palette's room (never more than half full,
  // so a probe always ends): one flat table on the stack, not a node per colour.
  struct Slot {
    QRgb colour = 0;
    int index = -1;
  };
  constexpr std::size_t kSlots = 512;
  std::array<Slot, kSlots> slot_of{};
  for (QRgb c : pic->colours) {
    std::size_t at = (std::size_t(c) * 2654435761u >> 7) % kSlots;
    while (slot_of[at].index >= 0 && slot_of[at].colour != c) at = (at + 1) % kSlots;
    if (slot_of[at].index < 0) {
      if (palette.size() == 256) break;
      slot_of[at] = {c, int(palette.size())};
      palette.push_back(c);
    }
    shades.push_back(std::uint8_t(slot_of[at].index));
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

}  // namespace detail

using namespace detail;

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
  look.lx = at.x() - std::floor(at.x());
  look.ly = at.y() - std::floor(at.y());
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
    const QRect line = pic->line.translated(pixel);
    const QRect need = target.shown(line);
    if (need.isEmpty()) return false;
    const QRect box = pic->box.translated(pixel);
    const QRect outer = line.adjusted(-kBoxMargin, -kBoxMargin, kBoxMargin, kBoxMargin);
    if (!box.contains(need) || !pic->reach.translated(pixel).contains(outer & target.writable)) {
      // The clip leaves more of the line than the picture holds: taken again as it is drawn (a
      // clip that moved is no failure to fit).
      forget_picture(k, slot);
      pic = nullptr;
    } else if (under_is(*target.image, box, need, *pic)) {
      put_changed(*target.image, box, need, *pic);
      if (slot.at != k.order.begin()) k.order.splice(k.order.begin(), k.order, slot.at);
      slot.used = ++k.uses;
      slot.remade = 0;
      ++k.counts.copied;
      return true;
    } else {
      let_go();  // something else is under the line now: its picture is taken again as it is drawn
    }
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
  const QTextLine line = this->line(index);
  if (!line.isValid()) return false;
  const QRect whole = target.device.mapRect(ink_of(index).translated(at))
                          .toAlignedRect()
                          .adjusted(-kBoxMargin, -kBoxMargin, kBoxMargin, kBoxMargin);
  if (whole.width() > 65535 || whole.height() > 65535) return false;
  // The box with its band, or the part of them the clip leaves.
  const QRect reach = target.shown(whole.adjusted(-kBoxMargin, -kBoxMargin, kBoxMargin, kBoxMargin));
  const QRect box = whole & reach;
  if (box.isEmpty()) return false;
  const QImage before = target.image->copy(reach);
  line.draw(&painter, at);
  picture = picture_from(before, target.image->copy(reach), box.translated(-reach.topLeft()));
  if (picture) {
    picture->line = whole.translated(-pixel);
    picture->box = box.translated(-pixel);
    picture->reach = reach.translated(-pixel);
  }
  return true;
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
