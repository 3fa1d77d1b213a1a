// What a frame draws, read back: the lines of text painted while a collector lives.
#pragma once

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

}  // namespace veknative::toolkit
