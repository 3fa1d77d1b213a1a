#include "toolkit/render/animation_steps.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QPaintEngine>
#include <QPainter>

#include "toolkit/text/drawn_text.hpp"
#include "toolkit/render/render.hpp"
#include "toolkit/widgets/widgets.hpp"

namespace veknative::toolkit {

namespace {

// At most this many rectangles are kept at once (each frame that draws more than the animations
// forgets them all), and at most this many bytes of their looks.
constexpr std::size_t kMaxKept = 64;
constexpr std::size_t kMaxLookBytes = std::size_t{8} << 20;

// The looks the animations of a rectangle show at `phase`: none when one of them shows a new look
// at every step.
std::optional<std::vector<int>> looks_at(const std::vector<AnimationSpot>& spots, float phase) {
  std::vector<int> looks;
  looks.reserve(spots.size());
  for (const AnimationSpot& a : spots) {
    if (a.looks <= 0) return std::nullopt;
    looks.push_back(animation_look(phase, a.looks));
  }
  return looks;
}

// Writes `pixels` into `image` (not shared: see writable_surface) at `r`, which it fills.
void put(QImage& image, const QRect& r, const QImage& pixels) {
  auto* bits = const_cast<uchar*>(image.constBits());
  const qsizetype stride = image.bytesPerLine();
  const std::size_t row = std::size_t(r.width()) * 4;
  for (int y = 0; y < r.height(); ++y)
    std::memcpy(bits + (r.y() + y) * stride + std::size_t(r.x()) * 4, pixels.constScanLine(y), row);
}

// Runs `draw` with the painter begun again within `r` (a paint engine takes its system clip when a
// painter begins on it), then begins it once more as it was for its owner.
void within(QPainter& p, const QRect& r, const std::function<void()>& draw) {
  QPaintDevice* surface = p.device();
  QPaintEngine* engine = p.paintEngine();
  const QRegion before = engine->systemClip();
  p.end();
  engine->setSystemClip(before.isEmpty() ? QRegion(r) : QRegion(r) & before);
  if (p.begin(surface)) {
    draw();
    p.end();
  }
  engine->setSystemClip(before);
  p.begin(surface);
}

}  // namespace

QRegion animation_region(const std::vector<Rect>& animated, float scale, int w, int h) {
  QRegion region;
  for (const Rect& r : animated) {
    const int x0 = static_cast<int>(std::floor(r.x * scale)) - 1, y0 = static_cast<int>(std::floor(r.y * scale)) - 1;
    const int x1 = static_cast<int>(std::ceil(r.right() * scale)) + 1,
              y1 = static_cast<int>(std::ceil(r.bottom() * scale)) + 1;
    region += QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1)) & QRect(0, 0, w, h);
  }
  return region;
}

AnimationBackdrops::Kept* AnimationBackdrops::find(const QRect& r, const QImage* surface, std::uint64_t layouts) {
  for (Kept& k : kept_)
    if (k.rect == r && k.surface == surface && k.layouts == layouts) return &k;
  return nullptr;
}

void AnimationBackdrops::step(QPainter& p, const QRect& r, const Step& s, const DrawDamage& draw) {
  QImage* surface = writable_surface(p);
  if (!surface || !surface->rect().contains(r)) {
    draw(p, QRegion(r), nullptr);
    return;
  }
  if (Kept* k = find(r, surface, s.layouts)) {
    if (k->under.isNull()) {
      draw(p, QRegion(r), nullptr);
      return;
    }
    draw_over_kept(p, *surface, r, *k, s);
    ++from_kept_;
    return;
  }
  // The first step here: the frame without the animations within, whose pixels are kept when
  // nothing drawn after an animation reached the rectangle.
  AnimationTaps taps;
  draw(p, QRegion(r), &taps);
  if (kept_.size() >= kMaxKept) kept_.clear();
  Kept k{r, surface, s.layouts, {}, {}};
  const bool keep = !taps.spots.empty() &&
                    std::all_of(taps.spots.begin(), taps.spots.end(),
                                [&](const AnimationSpot& a) { return a.plain && a.drawn == taps.drawn_at_end; });
  if (keep) {
    k.under = surface->copy(r);
    k.spots = std::move(taps.spots);
    draw_spots(p, r, k, s);
    keep_look(*surface, r, k, s.phase);
  } else if (!taps.spots.empty()) {
    draw(p, QRegion(r), nullptr);
  }
  kept_.push_back(std::move(k));
}

void AnimationBackdrops::keep_look(const QImage& surface, const QRect& r, Kept& k, float phase) {
  std::optional<std::vector<int>> looks = looks_at(k.spots, phase);
  const std::size_t bytes = std::size_t(r.width()) * std::size_t(r.height()) * 4;
  if (!looks || look_bytes_ + bytes > kMaxLookBytes) return;
  look_bytes_ += bytes;
  k.looks.emplace_back(std::move(*looks), surface.copy(r));
}

void AnimationBackdrops::draw_over_kept(QPainter& p, QImage& surface, const QRect& r, Kept& k, const Step& s) {
  if (const std::optional<std::vector<int>> looks = looks_at(k.spots, s.phase)) {
    for (const auto& [at, pixels] : k.looks)
      if (at == *looks) {
        put(surface, r, pixels);
        ++from_looks_;
        return;
      }
  }
  put(surface, r, k.under);
  draw_spots(p, r, k, s);
  keep_look(surface, r, k, s.phase);
}

void AnimationBackdrops::draw_spots(QPainter& p, const QRect& r, const Kept& k, const Step& s) const {
  within(p, r, [&] {
    DrawnTextCollector quiet;  // the frame's recording took its lines down
    Renderer renderer(p, s.scale);
    std::vector<std::function<void(DrawContext&)>> overlays;
    const Rect window{0, 0, s.window.width, s.window.height};
    DrawContext ctx{renderer, s.theme, s.theme.palette.text, s.cursor, window, window, &overlays};
    ctx.animation_phase = s.phase;
    for (const AnimationSpot& a : k.spots) {
      renderer.push_clip(a.clip);
      ctx.viewport = a.viewport;
      ctx.text_color = a.text_color;
      a.widget->draw(*a.tree, *a.node, a.origin, ctx);
      renderer.pop_clip();
    }
    ctx.viewport = window;
    for (auto& o : overlays) o(ctx);
  });
}

}  // namespace veknative::toolkit
