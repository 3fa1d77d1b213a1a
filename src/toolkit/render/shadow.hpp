// Box shadows (shadow.cpp): the painter the renderer calls, the kept pictures' lifetimes, and the
// whole picture of a box's shadow as the renderer would make it at once, the reference that its
// drawing in pieces is checked against.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "toolkit/core.hpp"

class QColor;
class QImage;
class QPainter;
class QPainterPath;
class QRectF;

namespace veknative::toolkit {

// A box of `width_px` x `height_px` device pixels with per-corner radii (logical, times `scale`),
// blurred by `blur_px`, in `color`: the picture has a margin of `shadow_margin(blur_px)` on every side.
QImage box_shadow_picture(int width_px, int height_px, int blur_px, std::array<float, 4> radius, float scale,
                          const QColor& color);

// A shadow is three box blurs of this radius, so it reaches this far beyond its box (and into it).
int shadow_blur_radius(int blur_px);
int shadow_margin(int blur_px);

// Lets go of the shadow masks that no shadow was tinted from since the last call (after each whole
// frame).
void let_go_unused_shadow_masks();
// Once the window rests: the tinted shadow pictures go and their masks (a quarter of the bytes) are
// kept for the next frame to tint them again, the same pixels. Returns the bytes let go.
std::size_t rest_shadow_pictures();

namespace detail {
// Paints a box's shadow under `r` (logical coordinates) leaving out `covered`, the part the box's
// own opaque fill paints over afterwards.
void paint_shadow(QPainter& p, const QRectF& r, const Border& border, const Shadow& s,
                  const std::optional<QRectF>& covered);
}  // namespace detail

// The whole outline of a box with per-corner radii (each at most half the shorter side), as the
// renderer fills and strokes it where it draws the box at once.
QPainterPath rounded_path(const QRectF& r, std::array<float, 4> radius);

}  // namespace veknative::toolkit
