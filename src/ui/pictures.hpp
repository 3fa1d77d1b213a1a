// Small stateless canvas pictures: the busy spinner, the pulse ring, the mascot and the cast tile.
#pragma once

#include <cstdint>

#include "toolkit/widgets/widgets.hpp"

namespace veknative::ui {

using toolkit::Color;

class SpinnerProgram final : public toolkit::CanvasProgram {
 public:
  SpinnerProgram(Color color, float angle) : color_(color), angle_(angle) {}
  void draw(QPainter& painter, const toolkit::Rect& bounds, std::optional<toolkit::Point>, toolkit::State*,
            const toolkit::Theme&) const override;
  // Its ring lies within the square of its box (a pixel of antialiased edge past it at most).
  std::optional<float> ink_reach(toolkit::Size) const override { return 1.f; }
  std::optional<std::uint64_t> picture_key(toolkit::Size) const override {
    return toolkit::PictureKey().add(color_).add(angle_).value;
  }

 private:
  Color color_;
  float angle_;
};

class PulseRingProgram final : public toolkit::CanvasProgram {
 public:
  PulseRingProgram(Color color, float phase) : color_(color), phase_(phase) {}
  void draw(QPainter& painter, const toolkit::Rect& bounds, std::optional<toolkit::Point>, toolkit::State*,
            const toolkit::Theme&) const override;
  // Its ring lies within the square of its box (a pixel of antialiased edge past it at most).
  std::optional<float> ink_reach(toolkit::Size) const override { return 1.f; }
  std::optional<std::uint64_t> picture_key(toolkit::Size) const override {
    return toolkit::PictureKey().add(color_).add(phase_).value;
  }

 private:
  Color color_;
  float phase_;
};

enum class MascotMood : std::uint8_t { Idle = 0, Working = 1, Waiting = 2, Thinking = 3, Stuck = 4 };

class MascotProgram final : public toolkit::CanvasProgram {
 public:
  MascotProgram(Color body, Color belly, Color accent, Color eye, float time, MascotMood mood)
      : body_(body), belly_(belly), accent_(accent), eye_(eye), time_(time), mood_(mood) {}
  void draw(QPainter& painter, const toolkit::Rect& bounds, std::optional<toolkit::Point>, toolkit::State*,
            const toolkit::Theme&) const override;

 private:
  Color body_, belly_, accent_, eye_;
  float time_;
  MascotMood mood_;
};

class CastTileProgram final : public toolkit::CanvasProgram {
 public:
  CastTileProgram(Color screen, Color accent, Color tile) : screen_(screen), accent_(accent), tile_(tile) {}
  void draw(QPainter& painter, const toolkit::Rect& bounds, std::optional<toolkit::Point>, toolkit::State*,
            const toolkit::Theme&) const override;

 private:
  Color screen_, accent_, tile_;
};

// Spinner element of a fixed square size.
toolkit::Element spinner(Color color, float angle, float size);
// The spinner angle at an animation phase: 2.4 turns a cycle.
float spinner_angle_at(float phase);
// A spinner that turns by itself: only its own square is drawn again as it turns.
toolkit::Element live_spinner(Color color, float size);
// The looks over a cycle of a shimmering label of that size: the middle of its band sweeps 1.52
// widths of the text each cycle, a new look for every three device pixels it moves, at most 32.
int shimmer_looks(toolkit::Size box, float scale);

}  // namespace veknative::ui
