// What a frame draws, read back: the lines of text painted while a collector lives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/core.hpp"

namespace veknative::toolkit {

// While one lives, every paragraph line drawn on its thread is recorded in it (what a frame shows,
// for tests and debugging); with none alive drawing records nothing. Collectors nest: the
// innermost one records.
struct DrawnLine {
  std::string text;
  float size = 0;  // the paragraph's text size
  Rect bounds;     // where the line was drawn
};
class DrawnTextCollector {
 public:
  DrawnTextCollector();
  ~DrawnTextCollector();
  DrawnTextCollector(const DrawnTextCollector&) = delete;
  DrawnTextCollector& operator=(const DrawnTextCollector&) = delete;
  const std::vector<DrawnLine>& lines() const { return lines_; }
  void clear() { lines_.clear(); }
  // Called by the paragraph drawing code.
  static void record(DrawnLine line);

 private:
  DrawnTextCollector* outer_;
  std::vector<DrawnLine> lines_;
};

// A paragraph line drawn again on an image, at the same fraction of a device pixel and in the same
// colours, over the same pixels as the last time it was drawn there, is copied from the pixels it
// gave then instead of having its glyphs blended again (every pixel the same). How often that was
// done since the program started, and a switch (on at start) for comparing with glyph drawing.
struct KeptLineCounts {
  std::uint64_t kept = 0;    // pictures of lines taken
  std::uint64_t copied = 0;  // lines drawn from one
  std::size_t pictures = 0;  // kept now
  std::size_t bytes = 0;     // their memory
};
KeptLineCounts kept_line_counts();
void keep_line_pictures(bool on);

// A paragraph keeps its glyphs (the shaped layout) only while frames draw it: the first few
// paragraphs a frame measures keep them for it to draw (before the thread's first frame, a
// window's first screen of them), the others (a page of rows measured at once) let them go; drawing one, or asking
// where a point or a range of its text lies, shapes it again and keeps them until a whole frame passes it by. The
// window lets go after each whole frame (not after an animation's step, which draws only what moves) the glyphs of the
// paragraphs made on its thread that the frame did not draw.
void let_go_undrawn_glyphs();
// At rest the window lets go of the paragraphs of its thread that nothing holds any more (those of
// the rows it let go, of views gone): what comes back shapes its text again. A screen's worth of
// the latest a frame drew stays, for a view shown again. How many went.
std::size_t let_go_unheld_paragraphs();
struct ShapedCounts {
  std::size_t held = 0;        // paragraphs of this thread keeping their glyphs now
  std::uint64_t reshaped = 0;  // times a paragraph of this thread was shaped again
};
ShapedCounts shaped_counts();

}  // namespace veknative::toolkit
