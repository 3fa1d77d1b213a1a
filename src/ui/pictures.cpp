#include "ui/pictures.hpp"

#include <cmath>
#include <numbers>

#include <QPainter>

#include "toolkit/widgets/canvas.hpp"

namespace veknative::ui {
namespace {

using toolkit::Path;
using toolkit::Point;
using toolkit::Stroke;

constexpr float kPicturePi = std::numbers::pi_v<float>;

Stroke round_stroke(Color c, float w) {
  Stroke s;
  s.color = c;
  s.width = w;
  s.cap = toolkit::LineCap::Round;
  s.join = toolkit::LineJoin::Round;
  return s;
}

float fraction(float t) {
  float f = std::fmod(t, 1.f);
  return f < 0 ? f + 1 : f;
}

}  // namespace

void SpinnerProgram::draw(QPainter& p, const toolkit::Rect& bounds, std::optional<Point>, toolkit::State*,
                          const toolkit::Theme&) const {
  float u = std::min(bounds.width, bounds.height) / 24.f;
  p.setRenderHint(QPainter::Antialiasing, true);
  toolkit::stroke(p, Path().circle({12 * u, 12 * u}, 8 * u), round_stroke(color_.with_alpha(0.16f), 1.5f * u));
  Path arc;
  arc.move_to({(12 + 8 * std::cos(angle_)) * u, (12 + 8 * std::sin(angle_)) * u});
  arc.arc({12 * u, 12 * u}, 8 * u, angle_, angle_ + 1.4f * kPicturePi);
  toolkit::stroke(p, arc, round_stroke(color_, 2 * u));
}

void PulseRingProgram::draw(QPainter& p, const toolkit::Rect& bounds, std::optional<Point>, toolkit::State*,
                            const toolkit::Theme&) const {
  float u = std::min(bounds.width, bounds.height) / 24.f;
  float t = fraction(2 * phase_);
  p.setRenderHint(QPainter::Antialiasing, true);
  toolkit::stroke(p, Path().circle({12 * u, 12 * u}, (3.6f + 7 * t) * u),
                  round_stroke(color_.with_alpha(color_.a * 0.72f * (1 - t)), 1.8f * u));
  toolkit::fill(p, Path().circle({12 * u, 12 * u}, 3.2f * u), color_);
}

void MascotProgram::draw(QPainter& p, const toolkit::Rect& bounds, std::optional<Point>, toolkit::State*,
                         const toolkit::Theme&) const {
  float s = std::min(bounds.width, bounds.height) * 0.0625f;
  float t = time_, f = fraction(time_);
  float b = 0, tilt = 0;
  switch (mood_) {
    case MascotMood::Idle:
      b = 0.22f * std::sin(2 * kPicturePi * t);
      tilt = 5 * std::sin(2 * kPicturePi * f);
      break;
    case MascotMood::Working:
      b = 0.3f * std::sin(4 * kPicturePi * t);
      tilt = 15 * std::sin(4 * kPicturePi * f);
      break;
    case MascotMood::Waiting: tilt = 3 * std::sin(2 * kPicturePi * f); break;
    case MascotMood::Thinking: tilt = 9 * std::sin(2 * kPicturePi * f + 0.6f); break;
    case MascotMood::Stuck: tilt = 1.5f * std::sin(2 * kPicturePi * f) - 7; break;
  }
  float a = tilt * kPicturePi / 180, c = std::cos(a), n = std::sin(a);
  auto g = [s](float x, float y) { return Point{x * s, y * s}; };
  p.setRenderHint(QPainter::Antialiasing, true);

  Path tail;
  const Point local[] = {{0, b}, {4.7f, b - 3.4f}, {3.3f, b}, {4.7f, b + 3.4f}, {-0.2f, b + 0.8f}};
  for (int i = 0; i < 5; ++i) {
    Point q = g(10.9f + local[i].x * c - local[i].y * n, 9 + b + local[i].x * n + local[i].y * c);
    if (i == 0)
      tail.move_to(q);
    else
      tail.line_to(q);
  }
  toolkit::fill(p, tail.close(), body_);
  toolkit::fill(p, Path().ellipse(g(7, 9.2f + b), 4.9f * s, 3.5f * s), body_);
  toolkit::fill(p, Path().ellipse(g(3.5f, 9.6f + b), 2.55f * s, 2.9f * s), body_);
  toolkit::fill(p, Path().ellipse(g(6.4f, 10.9f + b), 4 * s, 1.85f * s), belly_);
  toolkit::fill(p, Path().ellipse(g(3.9f, 11 + b), 1.9f * s, 1.7f * s), belly_);
  toolkit::fill(p, Path().move_to(g(7.6f, 10.1f + b)).line_to(g(9.9f, 12.7f + b)).line_to(g(6.7f, 11.4f + b)).close(),
                body_);
  toolkit::fill(p, Path().circle(g(3.1f, 8.7f + b), 0.6f * s), eye_);
  toolkit::fill(p, Path().circle(g(2.95f, 8.5f + b), 0.2f * s), Color{1, 1, 1, 0.9f});

  auto accent_at = [this](float alpha) { return accent_.with_alpha(alpha); };
  auto disc = [&](float x, float y, float r, Color col) { toolkit::fill(p, Path().circle(g(x, y), r * s), col); };
  switch (mood_) {
    case MascotMood::Idle: break;
    case MascotMood::Working: {
      float bounce = 1.8f * std::abs(std::sin(2 * kPicturePi * f));
      toolkit::stroke(
          p, Path().move_to(g(4.7f, 6.6f + b)).line_to(g(4.58f, 4 - bounce + b)).line_to(g(4.8f, 3.4f - bounce + b)),
          round_stroke(accent_, 0.45f * s));
      float sy = 5.2f - 0.3f * std::abs(std::sin(4 * kPicturePi * t)) + b;
      toolkit::stroke(p, Path().move_to(g(4.59f, 6.3f + b)).line_to(g(4.3975f, sy)),
                      round_stroke(accent_at(0.55f), 0.5f * s));
      toolkit::stroke(p, Path().move_to(g(4.81f, 6.3f + b)).line_to(g(5.0025f, sy)),
                      round_stroke(accent_at(0.55f), 0.5f * s));
      for (int i = 0; i <= 8; ++i) {
        float d = (i - 4) / 4.f;
        float pr = fraction(0.11f * i + f);
        disc(4.7f + d * (4.2f * pr + 0.4f), 6.6f - (5.2f - 2 * std::abs(d)) * std::sin(kPicturePi * pr) + b,
             0.55f - 0.2f * pr, accent_at(1 - 0.4f * pr));
      }
      break;
    }
    case MascotMood::Waiting:
      toolkit::stroke(p, Path().move_to(g(4.7f, 6.6f + b)).line_to(g(4.75f, 5.1f + b)),
                      round_stroke(accent_, 0.5f * s));
      disc(4, 4.4f + b, 0.32f, accent_at(0.85f));
      disc(5, 4.15f + b, 0.32f, accent_at(0.85f));
      disc(5.8f, 3.9f + b, 0.32f, accent_at(0.85f));
      break;
    case MascotMood::Thinking:
      disc(3.8f, 4.6f + b, 0.3f, accent_at(0.8f));
      disc(5, 4.15f + b, 0.3f, accent_at(0.68f));
      disc(5.9f, 4.9f + b, 0.3f, accent_at(0.56f));
      break;
    case MascotMood::Stuck:
      toolkit::stroke(p, Path().move_to(g(4.7f, 6.6f + b)).line_to(g(5.5f, 5 + b)).line_to(g(6.6f, 5.9f + b)),
                      round_stroke(accent_, 0.55f * s));
      disc(7, 4.6f + b, 0.28f, accent_at(0.7f));
      disc(7.9f, 5.8f + b, 0.28f, accent_at(0.7f));
      break;
  }
}

void CastTileProgram::draw(QPainter& p, const toolkit::Rect& bounds, std::optional<Point>, toolkit::State*,
                           const toolkit::Theme&) const {
  float m = std::min(bounds.width, bounds.height);
  float cx = bounds.width / 2, cy = bounds.height / 2;
  p.setRenderHint(QPainter::Antialiasing, true);
  Stroke plain;
  Path tile = Path().rounded_rectangle({cx - 0.4f * m, cy - 0.4f * m, 0.8f * m, 0.8f * m}, 0.16f * m);
  toolkit::fill(p, tile, accent_.with_alpha(0.04f));
  plain.color = tile_;
  plain.width = 1;
  toolkit::stroke(p, tile, plain);
  Path screen = Path().rounded_rectangle({cx - 0.26f * m, cy - 0.14625f * m, 0.52f * m, 0.2925f * m}, 0.035f * m);
  toolkit::fill(p, screen, accent_.with_alpha(0.06f));
  plain.color = screen_;
  plain.width = 2.2f;
  toolkit::stroke(p, screen, plain);
  Point dot{cx - 0.1716f * m, cy + 0.08775f * m};
  toolkit::fill(p, Path().circle(dot, 0.013f * m), accent_);
  const std::pair<float, float> waves[] = {{0.0676f, 0.92f}, {0.1144f, 0.55f}, {0.1612f, 0.26f}};
  for (auto [r, alpha] : waves) {
    Path wave;
    wave.move_to({dot.x, dot.y - r * m});
    wave.arc(dot, r * m, -kPicturePi / 2, 0);
    Stroke s;
    s.color = accent_.with_alpha(alpha);
    s.width = 0.008f * m;
    toolkit::stroke(p, wave, s);
  }
}

toolkit::Element spinner(Color color, float angle, float size) {
  return toolkit::canvas(std::make_shared<SpinnerProgram>(color, angle))
      .width(toolkit::fixed(size))
      .height(toolkit::fixed(size));
}

float spinner_angle_at(float phase) { return phase * 2 * kPicturePi * 2.4f; }

namespace {

// The busy marks (a spinner's arc, a shimmer's soft band) take a new look for every this many
// device pixels they move. Each look costs the window a present to the display server for as
// long as a session runs; at one every three pixels a spinner of a dozen pixels and the band over
// a workspace's name still read as moving smoothly (a dozen looks a second), where a look at
// every pixel asked for one at every step of the window.
constexpr float kBusyMarkPixelsPerLook = 3;

}  // namespace

toolkit::Element live_spinner(Color color, float size) {
  // The arc's ends run 2.4 times round its circle (radius 8 of the 24 units) each cycle.
  return toolkit::animation(
      [color, size](float phase) { return spinner(color, spinner_angle_at(phase), size); },
      [](toolkit::Size box, float scale) {
        const float radius = std::min(box.width, box.height) / 3;
        return toolkit::looks_for_motion(2.4f * 2 * kPicturePi * radius * scale / kBusyMarkPixelsPerLook);
      });
}

int shimmer_looks(toolkit::Size box, float scale) {
  // The band colours whole characters, each by where the band's middle stands from its own: over
  // a long label too, at 32 looks a cycle a character's colour moves less than a fifth of the
  // band's swing a look.
  constexpr int kMostShimmerLooks = 32;
  const int looks = toolkit::looks_for_motion(1.52f * box.width * scale / kBusyMarkPixelsPerLook);
  return looks <= 0 ? kMostShimmerLooks : std::min(looks, kMostShimmerLooks);
}

}  // namespace veknative::ui
