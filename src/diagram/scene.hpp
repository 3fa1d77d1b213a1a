// The drawing contract between the diagram layouts and the painter: a flat list of shapes, lines
// and texts in pixels (y grows downwards) with colours given by role.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace veknative::diagram {

enum class DiagramKind : uint8_t { Flowchart = 0, Sequence = 1, Er = 2 };

// Kinds 0..17 name palette roles; kind 18 is a literal colour; 255 means absent in optional places.
struct DiagramColor {
  uint8_t kind = 0;
  uint8_t r = 0, g = 0, b = 0;

  static constexpr uint8_t kRgb = 18;
  static constexpr DiagramColor of(uint8_t k) { return DiagramColor{k, 0, 0, 0}; }
  static constexpr DiagramColor rgb(uint8_t r, uint8_t g, uint8_t b) { return DiagramColor{kRgb, r, g, b}; }
  bool operator==(const DiagramColor&) const = default;
};

enum class TextAlign : uint8_t { Left = 0, Center = 1, Right = 2 };
enum class TextStyle : uint8_t { Regular = 0, Bold = 1, Mono = 2, MonoBold = 3 };

struct RectGeometry {
  float radius, x, y, w, h;
};
struct CircleGeometry {
  float radius, cx, cy;
};
struct DiamondGeometry {
  float x, y, w, h;
};
struct ParallelogramGeometry {
  float skew, x, y, w, h;
};
using ShapeGeometry = std::variant<RectGeometry, CircleGeometry, DiamondGeometry, ParallelogramGeometry>;

struct Shape {
  std::optional<float> dash;
  ShapeGeometry geometry;
  std::optional<DiagramColor> fill;
  std::optional<DiagramColor> stroke;
  float stroke_width = 1.0f;
};

struct Point {
  float x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Polyline {
  std::vector<Point> points;
  std::optional<float> dash;
  DiagramColor color;
  float width = 1.0f;
  bool arrow_end = false;
};

struct Text {
  std::string content;
  float x = 0, y = 0;
  DiagramColor color;
  std::optional<DiagramColor> background;
  float w = 0, h = 0;
  float font_size = 12;
  float line_height = 1.32f;
  TextAlign align = TextAlign::Left;
  TextStyle style = TextStyle::Regular;
};

using SceneItem = std::variant<Shape, Polyline, Text>;

struct DiagramScene {
  std::vector<SceneItem> items;
  float width = 0, height = 0;
  DiagramKind kind = DiagramKind::Flowchart;
};

struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
};

// Bounding box of one item as the scene finisher counts it.
Rect scene_item_box(const SceneItem& item);

// Shifts the items so that their bounding box starts at the origin and records the size.
DiagramScene finish_scene(std::vector<SceneItem> items, DiagramKind kind);

struct TextSize {
  float w = 0, h = 0;
};

// Text shaping used to size labels. The painter's measurer (Qt) is the one the application uses;
// ApproxTextMeasurer is a Qt-free estimate for headless use.
class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  // Called with a non-empty text, a size >= 1 and a line height >= 0.5.
  virtual TextSize measure(std::string_view text, float font_px, float line_height, TextStyle style) const = 0;
};

class ApproxTextMeasurer final : public TextMeasurer {
 public:
  TextSize measure(std::string_view text, float font_px, float line_height, TextStyle style) const override;
};

// Line height every layout passes to the measurer and the painter's fallback.
inline constexpr float kLabelLineHeight = 1.32f;

// Measured size of a label; lines break only at the text's own line feeds.
TextSize label_text_measure(const TextMeasurer& measurer, std::string_view text, float font_px, float line_height,
                            TextStyle style);

}  // namespace veknative::diagram

#include <memory>

namespace veknative::diagram {
// Finished scenes are immutable and shared between the render cache and the canvases.
using SharedDiagramScene = std::shared_ptr<const DiagramScene>;
}  // namespace veknative::diagram
