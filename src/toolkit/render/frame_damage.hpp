// What changed between two frames. A frame's drawing is taken down as a list of operations, each
// a hash of everything that decides its pixels (the call, its arguments and the painter's state)
// and the device pixels it can touch; the pixels where two lists may differ are the damage, and
// only they need drawing again over the last frame.
//
// A scrolled layer (a scrollable's content) is taken down relative to its scroll offset: content
// that moved by a shift alone keeps its operations, so that a frame can copy the pixels it already
// has by that shift and draw only what came into view and what else changed.
#pragma once

#include <QRectF>
#include <QRegion>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "toolkit/core.hpp"
#include "toolkit/render/picture_key.hpp"

class QImage;
class QPaintDevice;
class QPainter;
class QPointF;

namespace veknative::toolkit {

struct DrawnOp {
  std::uint64_t key = 0;
  // Inside a scrolled layer, the key taken relative to the layer's shift (the same as `key`
  // outside one).
  std::uint64_t moved_key = 0;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // device pixels, end exclusive
  // The pixels it paints wholly in one opaque colour (a plain fill), end exclusive; empty: none.
  int cover_x0 = 0, cover_y0 = 0, cover_x1 = 0, cover_y1 = 0;
  bool operator==(const DrawnOp&) const = default;
};

// Operations [begin, end) of a frame drawn within a scrolled viewport, their content shifted by
// (dx, dy) device pixels: their moved keys leave that shift out (their pixel boxes keep it). Viewports
// in device pixels, end exclusive: the pixels its clip can touch, and those it covers wholly.
struct DrawnLayer {
  std::size_t begin = 0, end = 0;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int in_x0 = 0, in_y0 = 0, in_x1 = 0, in_y1 = 0;
  double dx = 0, dy = 0;
  bool operator==(const DrawnLayer&) const = default;
};

struct DrawnFrame {
  std::vector<DrawnOp> ops;
  std::vector<DrawnLayer> layers;  // in order, none inside another
};

// A paint device of a size in pixels and a pixel ratio (with the resolution of `like`) that
// draws nothing and takes down what is drawn on it. One painter at a time.
class FrameRecorder {
 public:
  FrameRecorder(int width_px, int height_px, double pixel_ratio, const QPaintDevice& like);
  bool fits(int width_px, int height_px, double pixel_ratio) const;
  ~FrameRecorder();
  FrameRecorder(const FrameRecorder&) = delete;
  FrameRecorder& operator=(const FrameRecorder&) = delete;
  QPaintDevice& device();
  // The operations drawn since the last call, and the scrolled layers among them.
  DrawnFrame take();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Whether the painter takes a frame down (a FrameRecorder's device) rather than drawing pixels:
// drawing that only shapes how the pixels are made (a picture drawn and copied, pieces of one
// fill) can then hand over the plain call, which decides the same pixels.
bool records_frame(const QPainter& p);

// Marks where a scrolled layer begins and ends on a painter that takes a frame down (nothing
// otherwise): `viewport` is its clip and `shift` where its content's origin lies from the
// viewport's (both logical). A layer begun inside another is part of the outer one.
void begin_scrolled_layer(QPainter& p, const QRectF& viewport, const QPointF& shift);
void end_scrolled_layer(QPainter& p);

// On a painter that records a frame: one operation for a picture that keeps within `box` (logical,
// in the painter's coordinates) and whose pixels `key` decides with the painter's state (its
// transform and scale, clip, opacity, pen, brush, font and the rest), instead of its drawing.
// `covered`: what of it (logical) the picture paints wholly in one opaque colour, if any.
void record_picture(QPainter& p, const QRectF& box, std::uint64_t key, const QRectF& covered = QRectF());

// A copy of pixels on the surface: those of device rectangle [x0, x1) × [y0, y1) take the ones
// (dx, dy) pixels away from them, at (x - dx, y - dy).
struct FrameShift {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int dx = 0, dy = 0;
};
struct FrameChange {
  QRegion damage;
  std::optional<FrameShift> shift;  // made before the damage is drawn
};
// What turns the frame drawn by `before` into the one drawn by `after`: with a shift, a scrolled
// layer that moved by whole device pixels (one alone) over a plain opaque fill, its pixels copied
// and the damage drawn over them; without, the damage alone (as frame_damage gives it).
FrameChange frame_change(const DrawnFrame& before, const DrawnFrame& after);

// Makes the copy `shift` says on a 32-bit image, row by row in the order overlapping rows need.
void shift_pixels(QImage& image, const FrameShift& shift);

}  // namespace veknative::toolkit
