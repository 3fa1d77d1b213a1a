#include "ui/icons.hpp"

#include <cmath>
#include <initializer_list>
#include <numbers>

#include <QPainter>

#include "toolkit/widgets/canvas.hpp"

namespace veknative::ui {
namespace {

using toolkit::Path;
using toolkit::Point;

constexpr float kPi = std::numbers::pi_v<float>;

// Builds paths in grid units and strokes or fills them scaled by the unit.
class Pen {
 public:
  Pen(QPainter& p, float unit, toolkit::Color c) : p_(p), u_(unit), c_(c) {}
  void width(float w) { w_ = w; }
  Point g(float x, float y) const { return {x * u_, y * u_}; }

  void stroke(const Path& path) {
    toolkit::Stroke s;
    s.color = c_;
    s.width = w_ * u_;
    s.cap = toolkit::LineCap::Round;
    s.join = toolkit::LineJoin::Round;
    toolkit::stroke(p_, path, s);
  }
  void fill(const Path& path) { toolkit::fill(p_, path, c_); }

  void line(float x0, float y0, float x1, float y1) { stroke(Path().move_to(g(x0, y0)).line_to(g(x1, y1))); }
  Path polyline_path(std::initializer_list<Point> pts) const {
    Path path;
    bool first = true;
    for (Point q : pts) {
      if (first)
        path.move_to(g(q.x, q.y));
      else
        path.line_to(g(q.x, q.y));
      first = false;
    }
    return path;
  }
  void polyline(std::initializer_list<Point> pts) { stroke(polyline_path(pts)); }
  void polygon(std::initializer_list<Point> pts) { fill(polyline_path(pts).close()); }
  Path box_path(float x, float y, float w, float h, float r) const {
    r = std::min(r, std::min(w, h) / 2);
    return Path().rounded_rectangle({x * u_, y * u_, w * u_, h * u_}, r * u_);
  }
  void box(float x, float y, float w, float h, float r) { stroke(box_path(x, y, w, h, r)); }
  void box_filled(float x, float y, float w, float h, float r) { fill(box_path(x, y, w, h, r)); }
  void circle(float x, float y, float r) { stroke(Path().circle(g(x, y), r * u_)); }
  void disc(float x, float y, float r) { fill(Path().circle(g(x, y), r * u_)); }
  void arc(float x, float y, float r, float a0, float a1) { stroke(Path().arc(g(x, y), r * u_, a0, a1)); }
  // A chain of quadratic segments: from, then (control, to) pairs.
  void curve(Point from, std::initializer_list<std::pair<Point, Point>> segs) {
    Path path;
    path.move_to(g(from.x, from.y));
    for (auto [c, t] : segs) path.quadratic_to(g(c.x, c.y), g(t.x, t.y));
    stroke(path);
  }

  QPainter& p_;
  float u_;
  toolkit::Color c_;
  float w_ = 1.5f;
};

void paint(Pen& d, IconKind kind) {
  switch (kind) {
    case IconKind::Search:
      d.circle(10.5f, 10.5f, 6);
      d.line(15, 15, 20.5f, 20.5f);
      break;
    case IconKind::Folder:
      d.polyline({{3, 7}, {3, 19}, {21, 19}, {21, 8.5f}, {12, 8.5f}, {10.2f, 6}, {3, 6}, {3, 7}});
      break;
    case IconKind::FolderTree:
      d.line(4, 4.6f, 4, 18);
      d.line(4, 6.8f, 9, 6.8f);
      d.line(4, 15.8f, 9, 15.8f);
      d.polyline({{9, 5}, {9, 9}, {20, 9}, {20, 5.8f}, {14.6f, 5.8f}, {13.6f, 4.6f}, {9, 4.6f}, {9, 5}});
      d.polyline({{9, 14}, {9, 18}, {20, 18}, {20, 14.8f}, {14.6f, 14.8f}, {13.6f, 13.6f}, {9, 13.6f}, {9, 14}});
      break;
    case IconKind::Sun:
      d.circle(12, 12, 4.2f);
      d.line(12, 2, 12, 5);
      d.line(12, 19, 12, 22);
      d.line(2, 12, 5, 12);
      d.line(19, 12, 22, 12);
      d.line(4.9f, 4.9f, 7, 7);
      d.line(17, 17, 19.1f, 19.1f);
      d.line(19.1f, 4.9f, 17, 7);
      d.line(7, 17, 4.9f, 19.1f);
      break;
    case IconKind::Moon:
      d.arc(12, 12, 9.6f, 0.0872665f, 4.6251225f);
      d.arc(17.719538f, 6.280462f, 7.6f, -2.6113062f, -5.2426758f);
      break;
    case IconKind::SidebarLeft:
      d.box(3, 4.5f, 18, 15, 2.5f);
      d.line(9, 4.5f, 9, 19.5f);
      break;
    case IconKind::SidebarRight:
      d.box(3, 4.5f, 18, 15, 2.5f);
      d.line(15, 4.5f, 15, 19.5f);
      break;
    case IconKind::More:
      d.disc(6, 12, 1.4f);
      d.disc(12, 12, 1.4f);
      d.disc(18, 12, 1.4f);
      break;
    case IconKind::Pencil:
      d.polyline({{4, 20}, {5.2f, 15.8f}, {15.8f, 5.2f}, {18.8f, 8.2f}, {8.2f, 18.8f}, {4, 20}});
      d.line(13.8f, 7.2f, 16.8f, 10.2f);
      break;
    case IconKind::Undo:
      d.curve({19.5f, 17.5f}, {{{19, 10}, {12.5f, 8}}, {{9, 6.8f}, {6.5f, 9.5f}}});
      d.polyline({{10.5f, 5.2f}, {6, 9.5f}, {10.5f, 13.8f}});
      break;
    case IconKind::Plus:
      d.line(12, 5, 12, 19);
      d.line(5, 12, 19, 12);
      break;
    case IconKind::Minus: d.line(5, 12, 19, 12); break;
    case IconKind::ArrowUp:
      d.line(12, 19, 12, 5.5f);
      d.polyline({{6.5f, 11}, {12, 5.5f}, {17.5f, 11}});
      break;
    case IconKind::Stop: d.box_filled(8, 8, 8, 8, 1.8f); break;
    case IconKind::Shield:
      d.polyline(
          {{12, 3}, {19.5f, 6}, {19.5f, 11.5f}, {19.5f, 16}, {12, 21}, {4.5f, 16}, {4.5f, 11.5f}, {4.5f, 6}, {12, 3}});
      break;
    case IconKind::Pin:
      d.circle(12, 9, 5);
      d.disc(12, 9, 1.6f);
      d.line(12, 14, 12, 21);
      break;
    case IconKind::CornerBrackets:
      d.polyline({{4, 9}, {4, 4}, {9, 4}});
      d.polyline({{15, 4}, {20, 4}, {20, 9}});
      d.polyline({{20, 15}, {20, 20}, {15, 20}});
      d.polyline({{9, 20}, {4, 20}, {4, 15}});
      break;
    case IconKind::Trash:
      d.line(4.5f, 6.5f, 19.5f, 6.5f);
      d.polyline({{9.5f, 6.5f}, {9.5f, 4}, {14.5f, 4}, {14.5f, 6.5f}});
      d.polyline({{6.5f, 6.5f}, {7.5f, 20}, {16.5f, 20}, {17.5f, 6.5f}});
      d.width(1.2f);
      d.line(10.5f, 10, 10.5f, 16.5f);
      d.line(13.5f, 10, 13.5f, 16.5f);
      break;
    case IconKind::Pause:
      d.line(9, 5.5f, 9, 18.5f);
      d.line(15, 5.5f, 15, 18.5f);
      break;
    case IconKind::Play: d.polyline({{8.5f, 5}, {18.5f, 12}, {8.5f, 19}, {8.5f, 5}}); break;
    case IconKind::Copy:
      d.box(8, 8, 11.5f, 12, 2);
      d.polyline({{5, 16}, {4.5f, 16}, {4.5f, 4.5f}, {16, 4.5f}, {16, 5}});
      break;
    case IconKind::CornerBracketsInset:
      d.polyline({{4.5f, 9}, {4.5f, 4.5f}, {9, 4.5f}});
      d.polyline({{15, 4.5f}, {19.5f, 4.5f}, {19.5f, 9}});
      d.polyline({{19.5f, 15}, {19.5f, 19.5f}, {15, 19.5f}});
      d.polyline({{9, 19.5f}, {4.5f, 19.5f}, {4.5f, 15}});
      break;
    case IconKind::Sliders:
      d.width(2);
      for (auto [y, x] : {std::pair{5.8f, 15.8f}, {12.f, 8.2f}, {18.2f, 15.8f}}) {
        if (x - 2.2f > 3.2f) d.line(3.2f, y, x - 2.2f, y);
        if (x + 2.2f < 20.8f) d.line(x + 2.2f, y, 20.8f, y);
        d.box(x - 1.6f, y - 3.1f, 3.2f, 6.2f, 1.6f);
      }
      break;
    case IconKind::ChevronDown: d.polyline({{6.5f, 9.5f}, {12, 15}, {17.5f, 9.5f}}); break;
    case IconKind::ChevronUp: d.polyline({{6.5f, 14.5f}, {12, 9}, {17.5f, 14.5f}}); break;
    case IconKind::ChevronRight: d.polyline({{9.5f, 6.5f}, {15, 12}, {9.5f, 17.5f}}); break;
    case IconKind::ChevronLeft: d.polyline({{14.5f, 6.5f}, {9, 12}, {14.5f, 17.5f}}); break;
    case IconKind::Download:
      d.line(12, 3.5f, 12, 15.5f);
      d.polyline({{7, 10.5f}, {12, 15.5f}, {17, 10.5f}});
      d.polyline({{4.5f, 18.5f}, {4.5f, 20.5f}, {19.5f, 20.5f}, {19.5f, 18.5f}});
      break;
    case IconKind::Cloud:
      d.circle(9, 11, 3.3f);
      d.circle(13.8f, 9.8f, 4.1f);
      d.circle(17.4f, 12.6f, 2.6f);
      d.line(5, 14.6f, 19.4f, 14.6f);
      break;
    case IconKind::Monitor:
      d.box(4, 5, 16, 11, 2);
      d.line(9, 19.5f, 15, 19.5f);
      d.line(12, 16, 12, 19.5f);
      break;
    case IconKind::Camera:
      d.box(3, 7, 18, 13, 2.5f);
      d.polyline({{8, 7}, {9.3f, 4.5f}, {14.7f, 4.5f}, {16, 7}});
      d.circle(12, 13, 3.4f);
      d.disc(18.2f, 9.8f, 0.8f);
      break;
    case IconKind::Archive:
      d.box(4, 7.5f, 16, 11.5f, 2);
      d.line(3, 6.5f, 21, 6.5f);
      d.line(9, 11, 15, 11);
      break;
    case IconKind::Branch:
      d.circle(7, 6, 2.2f);
      d.circle(7, 18, 2.2f);
      d.circle(17, 9, 2.2f);
      d.line(7, 8.2f, 7, 15.8f);
      d.curve({9.2f, 9}, {{{17, 9}, {17, 11.2f}}});
      break;
    case IconKind::Grid:
      for (auto [x, y] : {std::pair{3.5f, 3.5f}, {13.f, 3.5f}, {3.5f, 13.f}, {13.f, 13.f}})
        d.box(x, y, 7.5f, 7.5f, 1.8f);
      break;
    case IconKind::Cube:
      d.polyline({{12, 3.2f}, {19.5f, 7.4f}, {19.5f, 16.6f}, {12, 20.8f}, {4.5f, 16.6f}, {4.5f, 7.4f}, {12, 3.2f}});
      d.width(1.2f);
      d.line(12, 12, 12, 20.8f);
      d.line(12, 12, 4.5f, 7.4f);
      d.line(12, 12, 19.5f, 7.4f);
      break;
    case IconKind::Clock:
      d.circle(12, 12, 8.2f);
      d.polyline({{12, 7.5f}, {12, 12}, {15.5f, 14}});
      break;
    case IconKind::Sparkle:
      d.polygon({{12, 3}, {14, 10}, {21, 12}, {14, 14}, {12, 21}, {10, 14}, {3, 12}, {10, 10}});
      break;
    case IconKind::People:
      d.circle(9, 9, 3.2f);
      d.circle(16.5f, 10, 2.4f);
      d.curve({3.5f, 19}, {{{4.5f, 14}, {9, 14}}, {{13.5f, 14}, {14.5f, 19}}});
      d.width(1.2f);
      d.curve({15.5f, 17.5f}, {{{16, 14}, {19, 14}}, {{21, 14.5f}, {21, 17}}});
      break;
    case IconKind::Checklist:
      d.width(1.4f);
      for (auto [y, ticked] : {std::pair{6.f, true}, {12.f, false}, {18.f, true}}) {
        if (ticked)
          d.polyline({{3.5f, y}, {5.5f, y + 2}, {8.5f, y - 2}});
        else
          d.line(4, y, 8, y);
        d.line(11, y, 20.5f, y);
      }
      break;
    case IconKind::CircleArrow:
      d.curve({18.6f, 12.4f}, {{{18.2f, 6}, {12, 5.4f}},
                               {{5.4f, 6}, {5.4f, 12}},
                               {{5.4f, 18}, {12, 18.6f}},
                               {{16.6f, 18.2f}, {18.2f, 14.4f}}});
      d.polyline({{16.2f, 13.2f}, {18.6f, 12.4f}, {19.4f, 10}});
      break;
    case IconKind::Terminal:
      d.box(3, 4.5f, 18, 15, 2.4f);
      d.polyline({{7, 9.6f}, {10.4f, 12}, {7, 14.4f}});
      d.line(12.6f, 14.8f, 17, 14.8f);
      break;
    case IconKind::Microphone:
      d.box(9, 3, 6, 10.5f, 3);
      d.curve({5.6f, 11.2f}, {{{5.6f, 16.4f}, {12, 16.4f}}, {{18.4f, 16.4f}, {18.4f, 11.2f}}});
      d.line(12, 16.4f, 12, 20);
      d.line(9, 20.4f, 15, 20.4f);
      break;
    case IconKind::Info:
      d.circle(12, 12, 8.8f);
      d.disc(12, 7.8f, 1.05f);
      d.line(12, 11, 12, 16.2f);
      break;
    case IconKind::Code:
      d.polyline({{9.2f, 7.4f}, {4.4f, 12}, {9.2f, 16.6f}});
      d.polyline({{14.8f, 7.4f}, {19.6f, 12}, {14.8f, 16.6f}});
      break;
    case IconKind::Image:
      d.box(3, 4.5f, 18, 15, 2.5f);
      d.circle(8.5f, 9.5f, 1.6f);
      d.polyline({{4.5f, 18}, {10, 12.5f}, {14, 16}, {17, 13}, {20, 16}});
      break;
    case IconKind::Phone:
      d.width(1.8f);
      d.box(5.8f, 2.2f, 12.4f, 19.6f, 2.8f);
      d.line(9.6f, 4.9f, 14.4f, 4.9f);
      d.disc(12, 18.9f, 0.95f);
      break;
    case IconKind::File:
      d.polyline({{6, 3}, {14, 3}, {19, 8}, {19, 21}, {6, 21}, {6, 3}});
      d.width(1.2f);
      d.polyline({{13.5f, 3.2f}, {13.5f, 8.5f}, {18.8f, 8.5f}});
      break;
    case IconKind::Close:
      d.line(6, 6, 18, 18);
      d.line(18, 6, 6, 18);
      break;
    case IconKind::Bolt:
      d.polygon({{13.5f, 2.5f}, {5.5f, 13.5f}, {11, 13.5f}, {10, 21.5f}, {18.5f, 10.5f}, {13, 10.5f}});
      break;
    case IconKind::Refresh:
      d.arc(12, 12, 7, 0, 1.64f * kPi);
      d.line(19, 5.5f, 19, 11);
      d.line(13.5f, 11, 19, 11);
      break;
    case IconKind::Gauge: {
      Path path;
      path.move_to(d.g(4.5f, 16.5f));
      path.arc(d.g(12, 14), 8 * d.u_, kPi, 2 * kPi);
      d.stroke(path);
      d.line(12, 14, 15.5f, 9);
      break;
    }
    case IconKind::Check:
      d.width(1.7f);
      d.polyline({{5, 12.5f}, {9.5f, 17}, {19, 7}});
      break;
    case IconKind::Dot: d.disc(12, 12, 2.2f); break;
    case IconKind::WindowMinimize:
      d.width(1.6f);
      d.line(5, 12, 19, 12);
      break;
    case IconKind::WindowMaximize:
      d.width(1.6f);
      d.box(5, 5, 14, 14, 1.6f);
      break;
    case IconKind::WindowRestore:
      d.width(1.6f);
      d.box(4, 9, 11, 11, 1.6f);
      d.box(9, 4, 11, 11, 1.6f);
      break;
    case IconKind::WindowClose:
      d.width(1.6f);
      d.line(5.8f, 5.8f, 18.2f, 18.2f);
      d.line(18.2f, 5.8f, 5.8f, 18.2f);
      break;
    case IconKind::Grip:
      for (float x : {9.2f, 14.8f})
        for (float y : {6.f, 12.f, 18.f}) d.disc(x, y, 1.5f);
      break;
  }
}

constexpr const char* kNames[kIconCount] = {"Search",
                                            "Folder",
                                            "FolderTree",
                                            "Sun",
                                            "Moon",
                                            "SidebarLeft",
                                            "SidebarRight",
                                            "More",
                                            "Pencil",
                                            "Undo",
                                            "Plus",
                                            "Minus",
                                            "ArrowUp",
                                            "Stop",
                                            "Shield",
                                            "Pin",
                                            "CornerBrackets",
                                            "Trash",
                                            "Pause",
                                            "Play",
                                            "Copy",
                                            "CornerBracketsInset",
                                            "Sliders",
                                            "ChevronDown",
                                            "ChevronUp",
                                            "ChevronRight",
                                            "ChevronLeft",
                                            "Download",
                                            "Cloud",
                                            "Monitor",
                                            "Camera",
                                            "Archive",
                                            "Branch",
                                            "Grid",
                                            "Cube",
                                            "Clock",
                                            "Sparkle",
                                            "People",
                                            "Checklist",
                                            "CircleArrow",
                                            "Terminal",
                                            "Microphone",
                                            "Info",
                                            "Code",
                                            "Image",
                                            "Phone",
                                            "File",
                                            "Close",
                                            "Bolt",
                                            "Refresh",
                                            "Gauge",
                                            "Check",
                                            "Dot",
                                            "WindowMinimize",
                                            "WindowMaximize",
                                            "WindowRestore",
                                            "WindowClose",
                                            "Grip"};

}  // namespace

const char* icon_name(IconKind kind) {
  auto i = static_cast<unsigned>(kind);
  return i < kIconCount ? kNames[i] : "?";
}

void icon_paint(QPainter& painter, toolkit::Size frame, IconKind kind, toolkit::Color color) {
  float side = std::isnan(frame.height) ? frame.width : std::min(frame.width, frame.height);
  if (!(side > 0)) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  Pen d(painter, side / 24.f, color);
  paint(d, kind);
  painter.restore();
}

void IconProgram::draw(QPainter& painter, const toolkit::Rect& bounds, std::optional<toolkit::Point>, toolkit::State*,
                       const toolkit::Theme&) const {
  icon_paint(painter, bounds.size(), kind_, color_);
}

void RockingIconProgram::draw(QPainter& painter, const toolkit::Rect& bounds, std::optional<toolkit::Point>,
                              toolkit::State*, const toolkit::Theme&) const {
  painter.save();
  painter.translate(bounds.width / 2, bounds.height / 2);
  painter.rotate(angle_ * 180.0 / std::numbers::pi);
  painter.translate(-bounds.width / 2, -bounds.height / 2);
  icon_paint(painter, bounds.size(), kind_, color_);
  painter.restore();
}

toolkit::Element icon(IconKind kind, float size, toolkit::Color color) {
  return toolkit::canvas(std::make_shared<IconProgram>(color, kind))
      .width(toolkit::fixed(size))
      .height(toolkit::fixed(size));
}

float rocking_angle(float animation_phase) { return 0.22f * std::sin(2 * kPi * animation_phase); }

}  // namespace veknative::ui
