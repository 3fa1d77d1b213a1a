#include "toolkit/runtime/runtime_impl.hpp"

#include <QTimer>

#include "toolkit/widgets/widgets.hpp"

namespace veknative::toolkit {

double Runtime::Impl::clock_ms() const {
  if (fixed_ms) return *fixed_ms;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - animation_start).count();
}

float Runtime::Impl::animation_phase() const {
  if (frame_phase) return *frame_phase;
  if (fixed_phase) return *fixed_phase;
  if (!host && !fixed_ms) return 0;
  const double cycle = kAnimationCycleMs;
  return static_cast<float>(std::fmod(clock_ms(), cycle) / cycle);
}

std::optional<int> Runtime::Impl::next_step_ms() const {
  if (animated.empty()) return std::nullopt;
  const float phase = animation_phase();
  const double f = phase - std::floor(phase);
  double wait = kAnimationCycleMs;
  for (std::size_t i = 0; i < animated.size(); ++i) {
    const int looks = animated_looks[i];
    if (looks <= 0) {
      wait = std::min<double>(wait, kAnimationStepMs);
      continue;
    }
    if (animation_look(phase, looks) != shown_looks[i]) {
      wait = 0;
      break;
    }
    const double next = static_cast<double>(shown_looks[i] + 1) / looks;
    wait = std::min(wait, std::max(0.0, (next - f) * kAnimationCycleMs));
  }
  wait = std::max(wait, kAnimationStepMs - (clock_ms() - last_step_ms));
  // Past the look's first moment, not before it.
  return static_cast<int>(std::ceil(std::max(0.0, wait)));
}

void Runtime::Impl::sync_animation_timer() {
  if (!host) return;
  const std::optional<int> wait = next_step_ms();
  if (!wait) {
    if (animation_timer) animation_timer->stop();
    return;
  }
  if (!animation_timer) {
    animation_timer = std::make_unique<QTimer>();
    animation_timer->setTimerType(Qt::PreciseTimer);
    animation_timer->setSingleShot(true);
    QObject::connect(animation_timer.get(), &QTimer::timeout, receiver.get(), [this] { step_animations(); });
  }
  animation_timer->start(*wait);
}

void Runtime::Impl::step_animations() {
  if (redraw || animated.empty() || !host) return;  // a whole frame is on its way
  // Only the animations whose look changed are drawn again.
  const float phase = animation_phase();
  due_animations.clear();
  for (std::size_t i = 0; i < animated.size(); ++i)
    if (animated_looks[i] <= 0 || animation_look(phase, animated_looks[i]) != shown_looks[i])
      due_animations.push_back(i);
  if (due_animations.empty()) {
    sync_animation_timer();
    return;
  }
  animation_due = true;
  due_phase = phase;
  // Rectangles near each other go to the window as one: each rectangle presented is a request
  // of its own to the display server, and the few pixels between them cost less.
  Rect bounds = animated[due_animations.front()];
  float area = 0;
  for (std::size_t i : due_animations) {
    const Rect& r = animated[i];
    const float x0 = std::min(bounds.x, r.x), y0 = std::min(bounds.y, r.y);
    bounds = {x0, y0, std::max(bounds.right(), r.right()) - x0, std::max(bounds.bottom(), r.bottom()) - y0};
    area += r.width * r.height;
  }
  if (due_animations.size() > 1 && bounds.width * bounds.height <= std::max(4 * area, kMergedStepArea)) {
    host->request_update_rect(bounds);
    return;
  }
  for (std::size_t i : due_animations) host->request_update_rect(animated[i]);
}

void Runtime::Impl::keep_animations(std::vector<Rect> seen, std::vector<int> looks, float phase) {
  // A frame drawn whole stands in for any step still waiting for its paint.
  animation_due = false;
  due_animations.clear();
  animated = std::move(seen);
  animated_looks = std::move(looks);
  shown_looks.resize(animated_looks.size());
  for (std::size_t i = 0; i < animated_looks.size(); ++i) shown_looks[i] = animation_look(phase, animated_looks[i]);
}

QRegion Runtime::Impl::draw_animation_step(QPainter& p, int w, int h) {
  // Only the animations moved: the rectangles of those whose look changed are drawn again over
  // the frame the surface shows, and the frame taken down stays as it was (the next whole
  // frame's drawing of them differs from it, so they are among its damage).
  // Each rectangle apart, so that each drawing passes over the widgets far from it, and from the
  // pixels kept under its animations where they are kept.
  std::vector<Rect> due;
  for (std::size_t i : due_animations) {
    due.push_back(animated[i]);
    shown_looks[i] = animation_look(due_phase, animated_looks[i]);
  }
  const QRegion region = animation_region(due, scale_, w, h);
  const Theme th = theme();
  const AnimationBackdrops::Step step{th, scale_, due_phase, cursor, size_, layouts};
  const auto draw = [&](QPainter& on, const QRegion& damage, AnimationTaps* taps) {
    draw_damage(on, damage, w, h, /*cull=*/!overlays_shown, taps);
  };
  for (const QRect& r : region) backdrops.step(p, r, step, draw);
  stepped_over += region;
  ++animation_frames;
  frame_drawn();
  return region;
}

}  // namespace veknative::toolkit
