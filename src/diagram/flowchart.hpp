// Flowchart language: parser, layered layout, edge routing and fit to width. No Qt.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagram/scene.hpp"

namespace veknative::diagram {

enum class FlowDirection : uint8_t { TopDown = 0, BottomUp = 1, LeftRight = 2, RightLeft = 3 };

enum class NodeShape : uint8_t {
  Rect = 0,
  Rounded = 1,
  Stadium = 2,
  Circle = 3,
  DoubleCircle = 4,
  Diamond = 5,
  Hexagon = 6,
  Cylinder = 7,
  Subroutine = 8,
  Parallelogram = 9,
  Flag = 10,
};

enum class EdgeLine : uint8_t { Solid = 0, Dotted = 1, Thick = 2 };

struct FlowNode {
  std::optional<std::size_t> subgraph;
  std::string label;
  NodeShape shape = NodeShape::Rounded;
};

struct FlowEdge {
  std::optional<std::string> label;
  std::size_t from = 0, to = 0;
  bool arrow = true;
  EdgeLine line = EdgeLine::Solid;
};

struct FlowSubgraph {
  std::optional<std::size_t> parent;
  std::string title;
  std::vector<std::size_t> nodes;
  std::vector<std::size_t> children;
};

struct FlowchartGraph {
  std::vector<FlowNode> nodes;
  std::vector<FlowEdge> edges;
  std::vector<FlowSubgraph> subgraphs;
  std::map<std::string, std::size_t, std::less<>> node_ids;
  std::map<std::string, std::size_t, std::less<>> subgraph_ids;
  FlowDirection direction = FlowDirection::TopDown;
};

inline constexpr std::size_t kFlowMaxStatements = 4000;
inline constexpr std::size_t kFlowMaxNodes = 200;
inline constexpr std::size_t kFlowMaxEdges = 400;
inline constexpr std::size_t kFlowMaxSubgraphs = 64;
inline constexpr std::size_t kFlowMaxDepth = 8;
inline constexpr std::size_t kFlowMaxLabelChars = 512;

std::optional<FlowchartGraph> parse_flowchart(std::string_view source);

// Label helpers, exposed for the tests.
std::string strip_label_quotes(std::string_view text);
std::string decode_label(std::string_view text);

struct FlowEdgeLabelSize {
  bool present = false;
  float w = 0, h = 0;
};

struct FlowchartSizes {
  std::vector<TextSize> label_sizes;
  std::vector<TextSize> box_sizes;
  std::vector<FlowEdgeLabelSize> edge_label_sizes;
  std::vector<TextSize> title_sizes;
};

// Box size of a node from its measured label and its shape.
TextSize flowchart_box_size(TextSize label, NodeShape shape);

FlowchartSizes measure_flowchart(const FlowchartGraph& graph, float font_px, const TextMeasurer& measurer);

// One layout pass at a given spacing scale.
DiagramScene layout_flowchart(const FlowchartGraph& graph, float font_px, const FlowchartSizes& sizes,
                              float spacing_scale);

// Measures once and picks the spacing scale that fits `width` (unlimited when not a positive number).
DiagramScene fit_flowchart(const FlowchartGraph& graph, float width, float font_px, const TextMeasurer& measurer);

// The spacing scale for an offered width, given a layout's width at a scale (called at most four
// times): 1 when it fits or the width is unlimited, else the tightest or an interpolated scale.
float flowchart_fit_scale(float width, const std::function<float(float)>& width_at);

// Near-repeat removal applied to every route.
std::vector<Point> dedupe_points(const std::vector<Point>& points);

// Clamped label font size and the small size of edge labels and titles.
float flowchart_font_px(float font_px);
float flowchart_small_font_px(float font_px);

}  // namespace veknative::diagram
