// The first half of the layered flowchart layout: cycle edges, ranks, lanes, the order within each
// rank and the nodes' cross positions. The layout's own file places ranks along the main axis,
// routes the edges and builds the drawing list from what this half leaves.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "diagram/flowchart.hpp"

namespace veknative::diagram::flow {

struct LayoutNode {
  bool dummy = false;
  std::size_t node = 0;
  std::optional<std::size_t> subgraph;
  std::size_t rank = 0;
  std::size_t lane = 0;
  float cross_extent = 0;
  float cross_center = 0;
};

struct Chain {
  std::size_t edge = 0;
  std::vector<std::size_t> members;
};

enum class LabelClass { None, InLine, Track };

struct EdgeInfo {
  bool cycle = false;
  bool lane_crossing = false;
  std::optional<std::size_t> chain;
  LabelClass label_class = LabelClass::None;
  std::size_t label_gap = 0;
  float label_main = 0, label_cross = 0, label_center = 0;
  std::size_t track = 0;
};

struct TrackLabel {
  std::size_t edge;
  float main, cross, center;
};

inline TextSize title_size(const FlowchartSizes& sizes, std::size_t i) {
  return i < sizes.title_sizes.size() ? sizes.title_sizes[i] : TextSize{};
}
inline FlowEdgeLabelSize edge_label_size(const FlowchartSizes& sizes, std::size_t i) {
  return i < sizes.edge_label_sizes.size() ? sizes.edge_label_sizes[i] : FlowEdgeLabelSize{};
}

// The spacing along the cross axis, scaled with the layout.
struct CrossGaps {
  float same = 0;  // between neighbours of one subgraph
  float diff = 0;  // between neighbours of different subgraphs
  float lane = 0;  // the least gap between two lanes
};

struct Ranking {
  std::vector<EdgeInfo> info;     // per edge
  std::vector<std::size_t> rank;  // per node
  std::size_t R = 0;              // the highest rank
  std::vector<std::size_t> node_lane;
  std::size_t lane_count = 0;
  std::vector<LayoutNode> lnodes;  // the nodes, then the chains' bend points
  std::vector<std::vector<std::size_t>> layers;
  std::vector<Chain> chains;
  std::vector<float> lane_gap, lane_width, lane_start;
};

// Ranks, lanes and orders the graph's nodes and sets every layout node's cross centre.
Ranking rank_flowchart(const FlowchartGraph& graph, const FlowchartSizes& sizes, const std::vector<float>& cross_ext,
                       bool vertical, const CrossGaps& gaps);

}  // namespace veknative::diagram::flow
