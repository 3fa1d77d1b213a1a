#include "toolkit/runtime/runtime_impl.hpp"

#include <cstdint>
#include <QPaintEngine>
#include <QPainter>

#include "toolkit/text/drawn_text.hpp"
#include "toolkit/render/render.hpp"
#include "toolkit/render/shadow.hpp"
#include "toolkit/widgets/lazy_let_go.hpp"

#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace veknative::toolkit {

namespace {
// How long after the last whole frame the window counts as resting.
constexpr int kRestAfterMs = 1500;
}  // namespace

void Runtime::Impl::draw_frame(QPainter& p, Size logical, std::optional<Rect> within, std::optional<Rect> cull,
                               AnimationTaps* taps) {
  ensure_view();
  Renderer r(p, scale_);
  r.count_text(taps != nullptr);
  if (taking_fills) r.take_fills(&fills);
  if (fill_skips) r.skip_fills(&fills, fill_skips);
  // Always within a clip of one rectangle, the window's when no other: Qt's raster engine draws a
  // pen thinner than a device pixel (an icon's stroke at small sizes) a step of colour apart with
  // no clip, or a clip of several rectangles, than within one rectangle, and damage is drawn within
  // one (a rectangle at a time). The window's reaches past its last device pixels, as its
  // background does.
  const Rect window{0, 0, logical.width, logical.height};
  r.push_clip(within ? *within : Rect{0, 0, logical.width + 1, logical.height + 1});
  Theme th = theme();
  fill_background(p, logical, th.palette.background, fill_skips ? &fill_skips->back() : nullptr);
  std::vector<std::function<void(DrawContext&)>> overlays;
  DrawContext ctx{r, th, th.palette.text, cursor, cull ? window.intersection(*cull) : window, window, &overlays};
  std::vector<Rect> seen;
  std::vector<int> looks;
  ctx.animation_phase = animation_phase();
  ctx.animated = &seen;
  ctx.animated_looks = &looks;
  ctx.taps = taps;
  root.widget().draw(tree, node, {0, 0}, ctx);
  for (auto& o : overlays) o(ctx);
  if (taps) taps->drawn_at_end = r.drawn();
  r.pop_clip();
  if (!within) {
    keep_animations(std::move(seen), std::move(looks), ctx.animation_phase);
    overlays_shown = !overlays.empty();
  }
}

void Runtime::Impl::paint(QPainter& p, Size logical) {
  backdrops.clear();
  draw_frame(p, logical);
  whole_frame_drawn();
}

FrameChange Runtime::Impl::changes(Kept& kept, int w, int h, float s, const QPaintDevice& like) {
  if (!kept.recorder || !kept.recorder->fits(w, h, s)) {
    kept.recorder = std::make_unique<FrameRecorder>(w, h, s, like);
    kept.valid = false;
  }
  {
    QPainter rp(&kept.recorder->device());
    fills.clear();
    taking_fills = true;
    draw_frame(rp, size_);
    taking_fills = false;
  }
  DrawnFrame drawn = kept.recorder->take();
  FrameChange change = kept.valid ? frame_change(kept.drawn, drawn) : FrameChange{QRegion(0, 0, w, h), std::nullopt};
  kept.drawn = std::move(drawn);
  kept.valid = true;
  return change;
}

QRegion Runtime::Impl::shift_surface(QPainter& p, FrameChange& change, const QRegion& moved) {
  if (!change.shift) return {};
  const FrameShift& s = *change.shift;
  const QRect area(QPoint(s.x0, s.y0), QPoint(s.x1 - 1, s.y1 - 1));
  QImage* image = writable_surface(p);
  if (!image || !image->rect().contains(area) || !image->rect().contains(area.translated(-s.dx, -s.dy))) {
    change.damage += area;
    return {};
  }
  shift_pixels(*image, s);
  change.damage += moved.translated(s.dx, s.dy) & area;
  ++shifted_frames;
  return area;
}

QRegion Runtime::Impl::paint_over(QPainter& p) {
  const PhaseHeld held(*this, animation_due ? std::optional<float>(due_phase) : std::nullopt);
  const QSize px = device_pixels(size_, scale_);
  const int w = px.width(), h = px.height();
  const QRegion whole(0, 0, w, h);
  QPaintDevice* surface = p.device();
  if (!surface || !p.paintEngine() || theme().palette.background.a < 1.f) {
    window_kept.valid = false;
    paint(p, size_);
    return whole;
  }
  if (surface != window_surface) {
    // The first frame on a surface is drawn whole; frames are taken down from the next one on.
    window_surface = surface;
    window_kept = Kept{};
    stepped_over = QRegion();
    paint(p, size_);
    return whole;
  }
  const bool animation_step = std::exchange(animation_due, false);
  if (animation_step && !redraw && !view_dirty && window_kept.valid) return draw_animation_step(p, w, h);
  backdrops.clear();
  FrameChange change = changes(window_kept, w, h, scale_, *surface);
  const QRegion stepped = std::exchange(stepped_over, QRegion());
  const QRegion copied = shift_surface(p, change, stepped);
  const QRegion damage = change.damage + stepped;
  QRegion drawn;
  const bool all = draw_damage(p, damage, w, h, /*cull=*/false, nullptr, /*pass_covered=*/true, &drawn);
  whole_frame_drawn();
  return all ? whole : drawn + copied;
}

namespace {

// Damage made of more rectangles than this is drawn within its bounding rectangle.
constexpr int kPiecedDamageRects = 64;

// Two pieces are drawn as one when they touch, or when the rectangle bounding both is not much
// more than they are: a walk of the tree is dearer than a few pixels drawn again.
bool draw_as_one(const QRect& a, const QRect& b) {
  if (a.adjusted(-1, -1, 1, 1).intersects(b)) return true;
  const auto area = [](const QRect& r) { return std::int64_t(r.width()) * r.height(); };
  const std::int64_t both = area(a) + area(b);
  return area(a | b) <= both + both / 2;
}

// The damage as rectangles apart from each other, each the bounding rectangle of rectangles
// that touch or lie close: a drawing is clipped to one rectangle at a time. Qt's raster engine
// draws a thin pen's antialiased line (an icon's stroke at small sizes) a step of colour apart
// under a clip of several rectangles than under one, so a frame drawn within damage of several
// rectangles would show those lines otherwise than the same frame drawn whole. The pixels a
// piece takes in beyond the damage are drawn again as they were.
std::vector<QRect> damage_pieces(const QRegion& damage) {
  if (damage.rectCount() > kPiecedDamageRects) return {damage.boundingRect()};
  std::vector<QRect> pieces(damage.begin(), damage.end());
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < pieces.size() && !merged; ++i)
      for (std::size_t j = i + 1; j < pieces.size(); ++j)
        if (draw_as_one(pieces[i], pieces[j])) {
          pieces[i] |= pieces[j];
          pieces.erase(pieces.begin() + std::ptrdiff_t(j));
          merged = true;
          break;
        }
  }
  return pieces;
}

}  // namespace

bool Runtime::Impl::draw_damage(QPainter& p, const QRegion& damage, int w, int h, bool cull, AnimationTaps* taps,
                                bool pass_covered, QRegion* drawn) {
  if (damage.isEmpty()) return false;
  DrawnTextCollector quiet;  // the recording took the lines down
  const QRect b = damage.boundingRect();
  QPaintDevice* surface = p.device();
  QPaintEngine* engine = p.paintEngine();
  if (b.width() >= w && b.height() >= h) {
    draw_frame(p, size_);
    if (drawn) *drawn = QRegion(0, 0, w, h);
    return true;
  }
  const QRegion before = engine->systemClip();
  bool clipped = true;
  for (const QRect& piece : damage_pieces(damage)) {
    p.end();
    const QRegion within = before.isEmpty() ? QRegion(piece) : QRegion(piece) & before;
    engine->setSystemClip(within);
    clipped = p.begin(surface);
    if (clipped) {
      const Rect ink = ink_bounds(piece, scale_);
      // Far enough out that a shadow cast from outside still reaches in.
      constexpr float kShadowReach = 48;
      const Rect reach{ink.x - kShadowReach, ink.y - kShadowReach, ink.width + 2 * kShadowReach,
                       ink.height + 2 * kShadowReach};
      std::vector<FillPass> covered;
      if (pass_covered) {
        covered = covered_fills(fills, within);
        fill_skips = &covered;
      }
      draw_frame(p, size_, ink, cull ? std::optional<Rect>(reach) : std::nullopt, taps);
      fill_skips = nullptr;
      p.end();
      if (drawn) *drawn += within;
    }
    engine->setSystemClip(before);
    p.begin(surface);
    if (!clipped) break;
  }
  if (!clipped) {
    draw_frame(p, size_);
    if (drawn) *drawn = QRegion(0, 0, w, h);
  }
  return !clipped;
}

Rect Runtime::Impl::ink_bounds(const QRect& r, float s) {
  constexpr float kInk = 16;
  return {float(r.x()) / s - kInk, float(r.y()) / s - kInk, float(r.width()) / s + 2 * kInk,
          float(r.height()) / s + 2 * kInk};
}

void Runtime::Impl::whole_frame_drawn() {
  let_go_undrawn_glyphs();
  let_go_unused_shadow_masks();
  frame_drawn();
  if (!rest_timer) {
    rest_timer = std::make_unique<QTimer>();
    rest_timer->setSingleShot(true);
    QObject::connect(rest_timer.get(), &QTimer::timeout, receiver.get(), [this] { rested(); });
  }
  rest_timer->start(kRestAfterMs);
}

void Runtime::Impl::rested() {
  if (view_dirty) return;
  detail::LetGoBeyond go;
  go.reach = Rect{0, -size_.height, size_.width, 3 * size_.height};
  root.widget().operate(tree, node, {0, 0}, go);
  const std::size_t pictures = rest_shadow_pictures();
  const std::size_t paragraphs = let_go_unheld_paragraphs();
#if defined(__GLIBC__)
  if (go.let_go > 0 || pictures > 0 || paragraphs > 0) ::malloc_trim(0);
#endif
}

void Runtime::Impl::frame_drawn() {
  redraw = false;
  ++frames;
  last_step_ms = clock_ms();
  sync_animation_timer();
}

}  // namespace veknative::toolkit
