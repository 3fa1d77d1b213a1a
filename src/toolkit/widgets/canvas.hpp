// Path and stroke helpers for canvas programs drawing on a QPainter: non-zero fills, butt caps
// and miter joins by default, dashes in pixels, and arcs in radians measured clockwise on screen.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QPainterPath>
#include <QPen>

#include "toolkit/core.hpp"
#include "toolkit/text/text.hpp"

class QImage;

class QPainter;

namespace veknative::toolkit {

class Path {
 public:
  Path();
  Path& move_to(Point p);
  Path& line_to(Point p);
  Path& quadratic_to(Point control, Point to);
  Path& close();
  Path& rectangle(const Rect& r);
  Path& rounded_rectangle(const Rect& r, float radius);
  Path& circle(Point centre, float radius);
  Path& ellipse(Point centre, float rx, float ry);
  // Radians, clockwise on screen; a1 < a0 sweeps anticlockwise. Starts a subpath of its own.
  Path& arc(Point centre, float radius, float a0, float a1);
  const QPainterPath& qt() const { return path_; }

 private:
  QPainterPath path_;
};

enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };

struct Stroke {
  Color color = Color::black();
  float width = 1;
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
  std::vector<float> dash;  // segment lengths in px; empty: solid
  float dash_offset = 0;    // px
};

// Text on a canvas: `position` is the anchor point the alignments refer to.
struct CanvasText {
  std::string content;
  Point position;
  Color color = Color::black();
  float size = 16;
  float line_height = 1.3f;
  Font font;
  Align align_x = Align::Start;
  Align align_y = Align::Start;
  float max_width = kInfinity;
};
void fill_text(QPainter& p, const CanvasText& t);

// Icons drawn hundreds of times a frame: rendered once per (kind, size, colour, scale) into an
// image and reused. `draw` paints into a (size x size) logical box.
QImage cached_icon(int kind, float size, const Color& color, float scale,
                   const std::function<void(QPainter&, float size)>& draw);
void draw_cached_icon(QPainter& p, Point at, int kind, float size, const Color& color,
                      const std::function<void(QPainter&, float size)>& draw);

QPen qt_pen(const Stroke& s);
void fill(QPainter& p, const Path& path, const Color& c);
void stroke(QPainter& p, const Path& path, const Stroke& s);

}  // namespace veknative::toolkit
