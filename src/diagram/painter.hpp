// Paints a finished diagram scene on a QPainter, and measures labels with Qt's text shaping.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diagram/scene.hpp"

class QPainter;
class QPainterPath;

namespace veknative::diagram {

struct Rgba {
  uint8_t r = 0, g = 0, b = 0;
  float a = 1.0f;
};

// The colours and fonts the painter takes from the view toolkit: the 22 palette entries in the
// toolkit's order (the painter reads entries 4 to 13 and 16) and the two font families.
struct DiagramStyle {
  std::array<Rgba, 22> palette{};
  std::string sans_family = "Inter";
  std::string mono_family = "monospace";

  static DiagramStyle light();
  static DiagramStyle dark();
};

struct DiagramPaintOptions {
  float margin = 8;
  float zoom = 1;
  float detail_scale = 1;
};

// Resolves a colour role against the style's palette.
Rgba resolve_color(const DiagramStyle& style, DiagramColor color);

// Scale and offset the painter applies to fit `scene` into the bounds.
struct DiagramFit {
  float scale = 1, dx = 0, dy = 0;
};
DiagramFit diagram_fit(const DiagramScene& scene, float bounds_w, float bounds_h, const DiagramPaintOptions& options);

// The filled head on the last point of a line: the last segment longer than 0.5 gives its direction.
struct ArrowHead {
  Point tip, base, corner1, corner2;
};
std::optional<ArrowHead> arrow_head(const std::vector<Point>& points, float detail_scale);

// Draws `scene` inside (0, 0, bounds_w, bounds_h) of the painter's current coordinates.
void draw_diagram(QPainter& painter, const DiagramScene& scene, const DiagramStyle& style, float bounds_w,
                  float bounds_h, const DiagramPaintOptions& options = {});

// Strokes with butt caps; dashed (L, 0.8 L) with mitred joins, else solid with round joins.
void stroke_path(QPainter& painter, const QPainterPath& path, Rgba color, float width, std::optional<float> dash);

// Measures with the fonts the painter draws with. Needs a QGuiApplication.
class QtTextMeasurer final : public TextMeasurer {
 public:
  explicit QtTextMeasurer(DiagramStyle style = DiagramStyle::light());
  ~QtTextMeasurer() override;
  QtTextMeasurer(const QtTextMeasurer&) = delete;
  QtTextMeasurer& operator=(const QtTextMeasurer&) = delete;
  TextSize measure(std::string_view text, float font_px, float line_height, TextStyle style) const override;

 private:
  struct Metrics;
  DiagramStyle style_;
  std::unique_ptr<Metrics> metrics_;
};

}  // namespace veknative::diagram
