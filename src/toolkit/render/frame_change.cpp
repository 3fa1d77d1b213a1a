// What turns one frame taken down into the next: the operations of the two matched in order,
// and for a scrolled layer that moved by whole device pixels, the copy of its pixels that stands
// in for drawing them again.
#include "toolkit/render/frame_damage.hpp"

#include <QImage>
#include <QRect>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace veknative::toolkit {

namespace {

QRect rect_of(const DrawnOp& o) { return QRect(QPoint(o.x0, o.y0), QPoint(o.x1 - 1, o.y1 - 1)); }
QRect outer_of(const DrawnLayer& l) { return QRect(QPoint(l.x0, l.y0), QPoint(l.x1 - 1, l.y1 - 1)); }
QRect inner_of(const DrawnLayer& l) { return QRect(QPoint(l.in_x0, l.in_y0), QPoint(l.in_x1 - 1, l.in_y1 - 1)); }
bool same_viewport(const DrawnLayer& a, const DrawnLayer& b) {
  return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1 && a.in_x0 == b.in_x0 && a.in_y0 == b.in_y0 &&
         a.in_x1 == b.in_x1 && a.in_y1 == b.in_y1;
}

// Matches the operations of two lists in order: each of the new one with the first equal one of
// the old one after the last match (keys first, then `equal`), past a head and a tail alike.
template <class Equal>
void match_in_order(const std::vector<std::uint64_t>& before, const std::vector<std::uint64_t>& after,
                    const Equal& equal, std::vector<bool>& kept_before, std::vector<bool>& kept_after) {
  const std::size_t n = before.size(), m = after.size();
  kept_before.assign(n, false);
  kept_after.assign(m, false);
  std::size_t head = 0;
  while (head < n && head < m && before[head] == after[head] && equal(head, head)) {
    kept_before[head] = kept_after[head] = true;
    ++head;
  }
  std::size_t tail = 0;
  while (tail < n - head && tail < m - head && before[n - 1 - tail] == after[m - 1 - tail] &&
         equal(n - 1 - tail, m - 1 - tail)) {
    kept_before[n - 1 - tail] = kept_after[m - 1 - tail] = true;
    ++tail;
  }
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> at;
  for (std::size_t i = head; i < n - tail; ++i) at[before[i]].push_back(i);
  std::size_t next = head;  // the old operations before it are matched or passed
  for (std::size_t j = head; j < m - tail; ++j) {
    auto it = at.find(after[j]);
    if (it == at.end()) continue;
    auto pos = std::lower_bound(it->second.begin(), it->second.end(), next);
    if (pos != it->second.end() && equal(*pos, j)) {
      kept_before[*pos] = kept_after[j] = true;
      next = *pos + 1;
    }
  }
}

// Many pieces, or pieces that together are as big as their bounds (a scrolled view's rows), are
// drawn as their bounds: drawing through a region of many rectangles costs more than the pixels it
// leaves out.
QRegion region_of(const std::vector<QRect>& rects) {
  QRect all;
  std::int64_t area = 0;
  for (const QRect& r : rects) {
    all |= r;
    area += std::int64_t(r.width()) * r.height();
  }
  if (rects.size() > 64 || area >= std::int64_t(all.width()) * all.height()) return QRegion(all);
  QRegion out;
  for (const QRect& r : rects) out += r;
  return out;
}

}  // namespace

FrameChange frame_change(const DrawnFrame& before, const DrawnFrame& after) {
  const std::vector<DrawnOp>& b = before.ops;
  const std::vector<DrawnOp>& a = after.ops;
  const auto layer_of = [](const DrawnFrame& f) {
    std::vector<int> at(f.ops.size(), -1);
    for (std::size_t i = 0; i < f.layers.size(); ++i)
      for (std::size_t k = f.layers[i].begin; k < f.layers[i].end && k < at.size(); ++k) at[k] = int(i);
    return at;
  };
  const std::vector<int> in_b = layer_of(before), in_a = layer_of(after);

  // The layer copied: the one layer whose viewport each frame has once, moved by whole device
  // pixels, over one plain opaque fill of all its viewport the same in both frames.
  int copied_a = -1, copied_b = -1, kx = 0, ky = 0;
  {
    int moving = 0;
    for (std::size_t i = 0; i < after.layers.size(); ++i) {
      const DrawnLayer& la = after.layers[i];
      int found = -1, count_b = 0, count_a = 0;
      for (std::size_t k = 0; k < before.layers.size(); ++k)
        if (same_viewport(before.layers[k], la)) ++count_b, found = int(k);
      for (const DrawnLayer& other : after.layers) count_a += same_viewport(other, la) ? 1 : 0;
      if (count_b != 1 || count_a != 1) continue;
      const double dx = la.dx - before.layers[std::size_t(found)].dx, dy = la.dy - before.layers[std::size_t(found)].dy;
      if (!(std::abs(dx) < 1 << 20) || !(std::abs(dy) < 1 << 20) || dx != std::round(dx) || dy != std::round(dy))
        continue;
      if (dx == 0 && dy == 0) continue;
      ++moving;
      copied_a = int(i);
      copied_b = found;
      kx = int(dx);
      ky = int(dy);
    }
    if (moving != 1) copied_a = copied_b = -1;
  }
  std::optional<FrameShift> shift;
  QRect dest;
  std::size_t cover_a = 0, cover_b = 0;
  if (copied_a >= 0) {
    const DrawnLayer& la = after.layers[std::size_t(copied_a)];
    const DrawnLayer& lb = before.layers[std::size_t(copied_b)];
    const QRect inner = inner_of(la);
    dest = inner & inner.translated(kx, ky);
    const auto cover_of = [&inner](const std::vector<DrawnOp>& ops, std::size_t end) -> std::optional<std::size_t> {
      for (std::size_t i = std::min(end, ops.size()); i-- > 0;) {
        const DrawnOp& o = ops[i];
        if (o.cover_x0 <= inner.left() && o.cover_y0 <= inner.top() && o.cover_x1 > inner.right() &&
            o.cover_y1 > inner.bottom())
          return i;
      }
      return std::nullopt;
    };
    const std::optional<std::size_t> ca = cover_of(a, la.begin), cb = cover_of(b, lb.begin);
    // Drawn between the fill and the layer where the copy goes: what lies under the content is
    // not the same everywhere, and moving it would move that too.
    const auto under = [](const std::vector<DrawnOp>& ops, std::size_t from, std::size_t to, const QRect& area) {
      for (std::size_t i = from; i < to && i < ops.size(); ++i)
        if (rect_of(ops[i]).intersects(area)) return true;
      return false;
    };
    // The layer's operations that a copy would keep against those kept where they are: content
    // whose origin moved while it stayed in place (a list that grows at its end, shown from its
    // end) is not copied.
    const auto kept_by = [&](bool moved) {
      std::unordered_map<std::uint64_t, int> old;
      const auto key = [moved](const DrawnOp& o, int mx, int my) {
        return PictureKey()
            .add(moved ? o.moved_key : o.key)
            .add(o.x0 - mx)
            .add(o.y0 - my)
            .add(o.x1 - mx)
            .add(o.y1 - my)
            .value;
      };
      for (std::size_t i = lb.begin; i < lb.end && i < b.size(); ++i) ++old[key(b[i], 0, 0)];
      int kept = 0;
      for (std::size_t j = la.begin; j < la.end && j < a.size(); ++j) {
        auto it = old.find(key(a[j], moved ? kx : 0, moved ? ky : 0));
        if (it != old.end() && it->second > 0) --it->second, ++kept;
      }
      return kept;
    };
    if (!dest.isEmpty() && ca && cb && a[*ca] == b[*cb] && !under(a, *ca + 1, la.begin, dest) &&
        !under(b, *cb + 1, lb.begin, dest.translated(-kx, -ky)) && kept_by(true) > kept_by(false)) {
      cover_a = *ca;
      cover_b = *cb;
      shift = FrameShift{dest.left(), dest.top(), dest.right() + 1, dest.bottom() + 1, kx, ky};
    } else {
      copied_a = copied_b = -1;
    }
  }

  // Keys: the operations of the copied layer are known by their moved keys, their pixel boxes
  // taken back by the copy, and those of the frame before by their moved keys; every other
  // operation by its key where it is, so that only the same drawing at the same place, or moved
  // by the copy, matches.
  const auto keys = [](const DrawnFrame& f, const std::vector<int>& in, int copied, int sx, int sy) {
    std::vector<std::uint64_t> out(f.ops.size());
    for (std::size_t i = 0; i < f.ops.size(); ++i) {
      const DrawnOp& o = f.ops[i];
      PictureKey h;
      if (in[i] < 0 || in[i] != copied) {
        out[i] = h.add(o.key).add(o.x0).add(o.y0).add(o.x1).add(o.y1).add(int(in[i] < 0)).value;
        continue;
      }
      const DrawnLayer& l = f.layers[std::size_t(in[i])];
      h.add(o.moved_key).add(o.x0 - sx).add(o.y0 - sy).add(o.x1 - sx).add(o.y1 - sy).add(l.dx - sx).add(l.dy - sy);
      out[i] = h.add(l.x0).add(l.y0).add(l.x1).add(l.y1).add(l.in_x0).add(l.in_y0).add(l.in_x1).add(l.in_y1).value;
    }
    return out;
  };
  const std::vector<std::uint64_t> keys_b = keys(before, in_b, copied_b, 0, 0),
                                   keys_a = keys(after, in_a, copied_a, kx, ky);
  const auto equal = [&](std::size_t i, std::size_t j) {
    if ((in_b[i] < 0) != (in_a[j] < 0) || (in_b[i] == copied_b) != (in_a[j] == copied_a)) return false;
    if (in_a[j] < 0 || in_a[j] != copied_a) return b[i].key == a[j].key && rect_of(b[i]) == rect_of(a[j]);
    const DrawnLayer& lb = before.layers[std::size_t(in_b[i])];
    const DrawnLayer& la = after.layers[std::size_t(in_a[j])];
    return b[i].moved_key == a[j].moved_key && rect_of(b[i]) == rect_of(a[j]).translated(-kx, -ky) &&
           lb.dx == la.dx - kx && lb.dy == la.dy - ky && same_viewport(lb, la);
  };
  std::vector<bool> kept_b, kept_a;
  match_in_order(keys_b, keys_a, equal, kept_b, kept_a);

  std::vector<QRect> rects;
  const auto damaged = [&rects](const QRect& r) {
    if (!r.isEmpty()) rects.push_back(r);
  };
  const auto within_layer = [](const DrawnFrame& f, const std::vector<int>& in, std::size_t i) {
    const QRect r = rect_of(f.ops[i]);
    return in[i] < 0 ? r : r & outer_of(f.layers[std::size_t(in[i])]);
  };
  for (std::size_t j = 0; j < a.size(); ++j)
    if (!kept_a[j]) damaged(within_layer(after, in_a, j));
  // An old operation of the copied layer lies, once copied, where the copy took it (outside the
  // copy the viewport is drawn anew).
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (kept_b[i]) continue;
    if (in_b[i] >= 0 && in_b[i] == copied_b)
      damaged(within_layer(before, in_b, i).translated(kx, ky) & dest);
    else
      damaged(within_layer(before, in_b, i));
  }
  if (shift) {
    // What came into view, and within the copy whatever the copied layer does not draw alone:
    // drawn over it after the cover (a scroll bar, an overlay), where it is now and where the copy
    // took it.
    const QRegion exposed = QRegion(outer_of(after.layers[std::size_t(copied_a)])) - QRegion(dest);
    for (const QRect& r : exposed) damaged(r);
    for (std::size_t j = cover_a + 1; j < a.size(); ++j)
      if (in_a[j] != copied_a) damaged(within_layer(after, in_a, j) & dest);
    for (std::size_t i = cover_b + 1; i < b.size(); ++i)
      if (in_b[i] != copied_b) damaged(within_layer(before, in_b, i).translated(kx, ky) & dest);
  }
  return {region_of(rects), shift};
}

void shift_pixels(QImage& image, const FrameShift& s) {
  const QRect dest =
      QRect(QPoint(s.x0, s.y0), QPoint(s.x1 - 1, s.y1 - 1)) & image.rect() & image.rect().translated(s.dx, s.dy);
  if (dest.isEmpty() || image.depth() != 32) return;
  auto* bits = const_cast<uchar*>(image.constBits());
  const qsizetype stride = image.bytesPerLine();
  const std::size_t row = std::size_t(dest.width()) * 4;
  const auto move_row = [&](int y) {
    std::memmove(bits + y * stride + std::size_t(dest.left()) * 4,
                 bits + (y - s.dy) * stride + std::size_t(dest.left() - s.dx) * 4, row);
  };
  // Rows taken from below are moved from the top down, those from above from the bottom up, so
  // that each is read before it is written over.
  if (s.dy <= 0) {
    for (int y = dest.top(); y <= dest.bottom(); ++y) move_row(y);
  } else {
    for (int y = dest.bottom(); y >= dest.top(); --y) move_row(y);
  }
}

}  // namespace veknative::toolkit
