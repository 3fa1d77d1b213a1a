// An animation's steps drawn from the pixels under it: the first step within a rectangle draws the
// frame there with the animations passed over and keeps those pixels; every later step copies them
// back and draws the animations alone over them, with no box or text of the frame drawn again.
// Kept only where nothing the frame draws after an animation reaches the rectangle, so that each
// step gives the pixels a whole frame would. Where every animation in the rectangle shows a
// bounded number of looks, the pixels of each look are kept as they are drawn: a look that comes
// round again is copied back whole, with nothing drawn.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QImage>
#include <QRect>
#include <QRegion>

#include "toolkit/core.hpp"
#include "toolkit/widgets/widget.hpp"

class QPainter;

namespace veknative::toolkit {

// The device pixels of the animations' rectangles (logical, at `scale`) on a w × h surface, with
// a pixel of margin for their edges.
QRegion animation_region(const std::vector<Rect>& animated, float scale, int w, int h);

class AnimationBackdrops {
 public:
  // Draws the frame within `damage` (device pixels) on the painter's surface; with taps, the
  // animations within it are passed over and told there.
  using DrawDamage = std::function<void(QPainter&, const QRegion& damage, AnimationTaps* taps)>;
  struct Step {
    const Theme& theme;
    float scale = 1;
    float phase = 0;
    std::optional<Point> cursor;
    Size window;
    std::uint64_t layouts = 0;  // layouts done so far: the spots hold while it is the same
  };

  // One step within device rectangle `r` of the surface `p` draws on (which shows the last frame).
  void step(QPainter& p, const QRect& r, const Step& s, const DrawDamage& draw);
  // Forgets every rectangle (a frame that drew more than the animations, another surface).
  void clear() {
    kept_.clear();
    look_bytes_ = 0;
  }
  // Steps drawn from kept pixels, those of them copied whole from a look kept, and rectangles kept
  // now.
  std::uint64_t steps_from_kept() const { return from_kept_; }
  std::uint64_t steps_from_looks() const { return from_looks_; }
  std::size_t kept() const { return kept_.size(); }

 private:
  struct Kept {
    QRect rect;
    const QImage* surface = nullptr;
    std::uint64_t layouts = 0;
    QImage under;  // empty: the rectangle is drawn as a frame each step
    std::vector<AnimationSpot> spots;
    // The rectangle's pixels as drawn with its animations at these looks.
    std::vector<std::pair<std::vector<int>, QImage>> looks;
  };
  Kept* find(const QRect& r, const QImage* surface, std::uint64_t layouts);
  void draw_spots(QPainter& p, const QRect& r, const Kept& k, const Step& s) const;
  // Draws the animations over the pixels kept under them, or copies the look kept for the step.
  void draw_over_kept(QPainter& p, QImage& surface, const QRect& r, Kept& k, const Step& s);
  // Keeps the rectangle's pixels as drawn at `phase` where its animations' looks are bounded.
  void keep_look(const QImage& surface, const QRect& r, Kept& k, float phase);

  std::vector<Kept> kept_;
  std::uint64_t from_kept_ = 0, from_looks_ = 0;
  std::size_t look_bytes_ = 0;
};

}  // namespace veknative::toolkit
