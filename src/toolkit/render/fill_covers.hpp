// The boxes' fills a frame draws, as its recording takes them down, and which of them later
// opaque fills paint over within the damage a frame is drawn in (those are drawn only where they
// show, or not at all).
#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/core.hpp"

class QPainter;
class QRegion;

namespace veknative::toolkit {

// A box's fill (fill_quad) as a frame's recording takes it down: what decides its pixels, the
// device pixels it can change, and those it paints with one opaque colour over whatever was under
// them (none when empty). End exclusive.
struct FillCover {
  std::uint64_t key = 0;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int cover_x0 = 0, cover_y0 = 0, cover_x1 = 0, cover_y1 = 0;
};

// How a fill is drawn within a frame's damage: as it is, not at all (later fills paint over every
// pixel of it there), or only within what later fills leave of it: rectangles of device pixels,
// four numbers each (x0, y0, x1, y1, end exclusive).
struct FillPass {
  enum Kind : std::uint8_t { kDraw, kSkip, kClip } kind = kDraw;
  std::vector<int> within;
};

// How each of a frame's fills (in drawing order) is drawn within `damage`, where later opaque
// fills paint over what was under them; one more at the end for the surface's background, under
// them all.
std::vector<FillPass> covered_fills(const std::vector<FillCover>& fills, const QRegion& damage);

// The painter clipped, for a scope, to the rectangles of device pixels of a FillPass.
class ClipToPixels {
 public:
  ClipToPixels(QPainter& p, const std::vector<int>& within);
  ~ClipToPixels();
  ClipToPixels(const ClipToPixels&) = delete;
  ClipToPixels& operator=(const ClipToPixels&) = delete;

 private:
  QPainter& p_;
};

// The window's background under every box of a frame, over all of the surface: every device pixel,
// also at a fractional scale, where the last row and column lie partly past the logical size (the
// device clips what lies past it). `under`: how the frame's damage draws it (the last of a frame's
// passes; none: whole).
void fill_background(QPainter& p, Size logical, const Color& colour, const FillPass* under = nullptr);

// Everything of a fill_quad() call that decides its pixels, painter state aside.
std::uint64_t fill_key(const Rect& r, const Background& bg, const Border& border, const Shadow& shadow, bool snap);

}  // namespace veknative::toolkit
