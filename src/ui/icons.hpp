// The 58 vector icons, drawn on a 24-unit grid scaled to the canvas, and the canvas programs that
// show a still or a rocking icon.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "toolkit/core.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/icon_kind.hpp"

class QPainter;

namespace veknative::ui {

// Draws the icon into the frame (0, 0, width, height) of the painter's coordinates.
void icon_paint(QPainter& painter, toolkit::Size frame, IconKind kind, toolkit::Color color);

class IconProgram final : public toolkit::CanvasProgram {
 public:
  IconProgram(toolkit::Color color, IconKind kind) : color_(color), kind_(kind) {}
  void draw(QPainter& painter, const toolkit::Rect& bounds, std::optional<toolkit::Point>, toolkit::State*,
            const toolkit::Theme&) const override;
  // The strokes keep within the grid but for half their width (at most two units).
  std::optional<float> ink_reach(toolkit::Size size) const override {
    return std::max(size.width, size.height) / 12 + 1;
  }
  // The size too: the frame's box of the picture tells sizes apart as well, but the key should
  // not lean on how a frame takes it down.
  std::optional<std::uint64_t> picture_key(toolkit::Size size) const override {
    return toolkit::PictureKey().add(int(kind_)).add(color_).add(size.width).add(size.height).value;
  }

 private:
  toolkit::Color color_;
  IconKind kind_;
};

// Turned about the canvas centre by `angle` radians (clockwise on screen).
class RockingIconProgram final : public toolkit::CanvasProgram {
 public:
  RockingIconProgram(toolkit::Color color, float angle, IconKind kind) : color_(color), angle_(angle), kind_(kind) {}
  void draw(QPainter& painter, const toolkit::Rect& bounds, std::optional<toolkit::Point>, toolkit::State*,
            const toolkit::Theme&) const override;
  // Turned, the grid's corners reach past the box.
  std::optional<float> ink_reach(toolkit::Size size) const override {
    return std::max(size.width, size.height) / 4 + 1;
  }
  std::optional<std::uint64_t> picture_key(toolkit::Size size) const override {
    return toolkit::PictureKey().add(int(kind_)).add(color_).add(angle_).add(size.width).add(size.height).value;
  }

 private:
  toolkit::Color color_;
  float angle_;
  IconKind kind_;
};

// A square canvas element of `size` px showing the icon.
toolkit::Element icon(IconKind kind, float size, toolkit::Color color);
// The rocking angle of the download icon for an animation phase.
float rocking_angle(float animation_phase);

}  // namespace veknative::ui
