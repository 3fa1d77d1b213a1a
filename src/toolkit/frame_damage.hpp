// What changed between two frames. A frame's drawing is taken down as a list of operations, each
// a hash of everything that decides its pixels (the call, its arguments and the painter's state)
// and the device pixels it can touch; the pixels where two lists may differ are the damage, and
// only they need drawing again over the last frame.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "toolkit/core.hpp"

class QImage;
class QPaintDevice;
class QPainter;
class QRectF;
class QRegion;

namespace veknative::toolkit {

struct DrawnOp {
  std::uint64_t key = 0;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // device pixels, end exclusive
  bool operator==(const DrawnOp&) const = default;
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
  // The operations drawn since the last call.
  std::vector<DrawnOp> take();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Whether the painter takes a frame down (a FrameRecorder's device) rather than drawing pixels:
// drawing that only shapes how the pixels are made (a picture drawn and copied, pieces of one
// fill) can then hand over the plain call, which decides the same pixels.
bool records_frame(const QPainter& p);

// The device pixels where the frame drawn by `after` may differ from the one drawn by `before`:
// every operation outside a common subsequence of the two lists, in either list.
QRegion frame_damage(const std::vector<DrawnOp>& before, const std::vector<DrawnOp>& after);

// On a painter that records a frame: one operation for a picture that keeps within `box` (logical,
// in the painter's coordinates) and whose pixels `key` decides with the painter's state (its
// transform and scale, clip, opacity, pen, brush, font and the rest), instead of its drawing.
void record_picture(QPainter& p, const QRectF& box, std::uint64_t key);

// Folds the values that decide a picture into one key (for record_picture, and for
// CanvasProgram::picture_key).
struct PictureKey {
  std::uint64_t value = 0x243f6a8885a308d3ULL;
  PictureKey& add(std::uint64_t v) {
    value ^= v + 0x9e3779b97f4a7c15ULL + (value << 6) + (value >> 2);
    value *= 0xff51afd7ed558ccdULL;
    value ^= value >> 32;
    return *this;
  }
  PictureKey& add(int v) { return add(std::uint64_t(std::uint32_t(v))); }
  PictureKey& add(float v) { return add(std::uint64_t(std::bit_cast<std::uint32_t>(v))); }
  PictureKey& add(const Color& c) { return add(c.r).add(c.g).add(c.b).add(c.a); }
};

}  // namespace veknative::toolkit
