// Paragraph lines kept as the pixels they gave (internal to the paragraph engine).
#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRegion>
#include <QTransform>

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "toolkit/core.hpp"
#include "toolkit/text/drawn_text.hpp"

namespace veknative::toolkit::detail {

// Blending a line's glyphs costs several times more than copying pixels: the faces are CFF
// outlines, which the font engine darkens, and Qt then blends those glyphs in linear light, pixel
// by pixel. Each pixel a line gives depends only on the pixel that was there, the colours and how
// much of it the glyphs cover, and the coverage only on the line's glyphs, the scale and the
// fraction of a device pixel the line starts at. So a line drawn again at that fraction, scale and
// in those colours, over a box of pixels equal to the ones it was drawn over the last time, gives
// the pixels it gave then: they are copied. The box takes in all the line can change (its glyphs'
// bounds and its underline, with a margin); when a picture is taken, a band around the box is
// checked to have stayed as it was. A picture is only taken and used where the box lies within
// what the painter may change (its clip and the device's system clip, which a frame drawn over the
// last one within its damage sets): every pixel read there was drawn by this frame, and none is
// written that drawing would have left alone. Where the clip's edges lie on whole device pixels
// (a scrolled view's edge, a code block's right edge), a line the clip cuts changes exactly the
// pixels of its box within the clip, so the part of its box there is taken and copied the same
// way: a picture keeps what it was taken over (`box`, with the band checked within `reach`), and
// serves while the clip leaves no more of the line than that.

constexpr int kBoxMargin = 2;  // device pixels around the ink's bounds, and as wide a band around that

struct UnderRun {
  QRgb colour;
  std::uint32_t count;
};
struct ChangedRun {
  std::uint16_t x, y, n;  // from the box's corner
};

// What decides a line's pixels besides the ones under it.
struct LineLook {
  QRgba64 pen{};
  QImage::Format format = QImage::Format_Invalid;
  QPainter::RenderHints hints;
  double fx = 0, fy = 0;  // the line's origin within its device pixel
  // and within its logical one: a strike or an underline is placed there, so at scale two a line
  // moved by half a pixel, a whole device pixel, draws its strike a device pixel off its glyphs
  double lx = 0, ly = 0;
  double sx = 0, sy = 0;  // the device transform's scale
  friend bool operator==(const LineLook&, const LineLook&) = default;
};

struct LinePicture {
  LineLook look;
  // From the origin's device pixel: the line's whole box, the part of it kept (all of it unless a
  // clip cut it) and the part of the box with its band that was checked.
  QRect line, box, reach;
  std::vector<UnderRun> under;   // the kept box's pixels it was drawn over, row after row
  std::vector<ChangedRun> runs;  // the pixels it changed
  // The runs' new pixels one after another: as indices into `palette` where there are at most
  // 256 colours (a line in one colour over one background has), else as `colours`.
  std::vector<std::uint8_t> shades;
  std::vector<QRgb> palette, colours;

  std::size_t bytes() const {
    return sizeof(LinePicture) + under.size() * sizeof(UnderRun) + runs.size() * sizeof(ChangedRun) + shades.size() +
           (palette.size() + colours.size()) * sizeof(QRgb);
  }
};

struct LineSlot {
  bool seen = false;        // drawn before: a line drawn once (a growing reply's) is not kept
  bool kept_out = false;    // drawn as glyphs from now on (for want of room, or made again too often)
  std::uint8_t remade = 0;  // pictures let go in a row because they no longer fitted
  std::uint64_t used = 0;   // when its picture was last drawn, in the kept lines' count of uses
  std::unique_ptr<LinePicture> picture;
  std::list<LineSlot*>::iterator at;  // in the kept pictures' order while `picture` is set
};

// The kept pictures of all paragraphs, most recently used first, within a byte budget. One lock
// for all: a paragraph may be let go on another thread than the one drawing others.
struct KeptLines {
  std::mutex mutex;
  std::list<LineSlot*> order;
  std::size_t bytes = 0;
  std::uint64_t uses = 0;
  KeptLineCounts counts;
};
// Never destroyed: paragraphs held by objects of static duration outlive it otherwise.
KeptLines& kept_lines();

void forget_picture(KeptLines& k, LineSlot& s);

// The image a painter draws on, where its pixels can be read and written directly, and what of it
// the painter may change (device pixels): `writable` within its clip, and `system` when not empty.
struct DirectTarget {
  QImage* image = nullptr;
  QTransform device;
  QRect writable;
  QRegion system;
  // Whether the clip's edges lie on whole device pixels: drawing changes no pixel outside
  // `writable`, and one inside as if there were no clip.
  bool exact = false;
  bool can_change(const QRect& r) const {
    return writable.contains(r) && (system.isEmpty() || QRegion(r).subtracted(system).isEmpty());
  }
  // What of `r` drawing changes here as it would unclipped and may be written: all of it, or
  // where the clip is exact the part within it; empty where neither.
  QRect shown(const QRect& r) const {
    if (can_change(r)) return r;
    if (!exact) return {};
    const QRect part = r & writable;
    return !part.isEmpty() && can_change(part) ? part : QRect();
  }
};

// Where line pictures may be taken and used when `p` draws within `clip` (no image: nowhere).
DirectTarget direct_target(QPainter& p, const Rect& clip, const QRegion& system);

}  // namespace veknative::toolkit::detail
