// Cycle edges, longest-path ranks, lanes of subgraph clusters, barycentre ordering and cross placement.
#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <utility>
#include <vector>

#include "diagram/flowchart_rank.hpp"

namespace veknative::diagram::flow {

Ranking rank_flowchart(const FlowchartGraph& graph, const FlowchartSizes& sizes, const std::vector<float>& cross_ext,
                       bool vertical, const CrossGaps& gaps) {
  const std::size_t n = graph.nodes.size();
  const std::size_t edge_count = graph.edges.size();
  const std::size_t sg_count = graph.subgraphs.size();
  const float gap_same = gaps.same, gap_diff = gaps.diff, lane_gap_base = gaps.lane;
  auto title_of = [&](std::size_t i) { return title_size(sizes, i); };
  auto elabel_of = [&](std::size_t i) { return edge_label_size(sizes, i); };
  Ranking out;
  std::vector<EdgeInfo>& info = out.info;
  info.resize(edge_count);
  // Step 1: cycle edges by an iterative depth-first search.
  std::vector<std::vector<std::size_t>> out_edges(n);
  for (std::size_t e = 0; e < edge_count; ++e) out_edges[graph.edges[e].from].push_back(e);
  {
    enum : uint8_t { Unvisited, OnPath, Finished };
    std::vector<uint8_t> state(n, Unvisited);
    std::vector<std::pair<std::size_t, std::size_t>> stack;  // node, next out-edge
    for (std::size_t root = 0; root < n; ++root) {
      if (state[root] != Unvisited) continue;
      state[root] = OnPath;
      stack.push_back({root, 0});
      while (!stack.empty()) {
        auto& [u, next] = stack.back();
        if (next >= out_edges[u].size()) {
          state[u] = Finished;
          stack.pop_back();
          continue;
        }
        std::size_t e = out_edges[u][next++];
        std::size_t v = graph.edges[e].to;
        if (state[v] == OnPath) {
          info[e].cycle = true;
        } else if (state[v] == Unvisited) {
          state[v] = OnPath;
          stack.push_back({v, 0});
        }
      }
    }
  }

  // Step 2: longest-path ranks.
  std::vector<std::size_t>& rank = out.rank;
  rank.assign(n, 0);
  {
    std::vector<std::size_t> indeg(n, 0);
    for (std::size_t e = 0; e < edge_count; ++e)
      if (!info[e].cycle) ++indeg[graph.edges[e].to];
    std::vector<std::size_t> queue;
    for (std::size_t i = 0; i < n; ++i)
      if (indeg[i] == 0) queue.push_back(i);
    for (std::size_t qi = 0; qi < queue.size(); ++qi) {
      std::size_t u = queue[qi];
      for (std::size_t e : out_edges[u]) {
        if (info[e].cycle) continue;
        std::size_t v = graph.edges[e].to;
        rank[v] = std::max(rank[v], rank[u] + 1);
        if (--indeg[v] == 0) queue.push_back(v);
      }
    }
  }
  std::size_t& R = out.R;
  for (std::size_t r : rank) R = std::max(R, r);

  // Step 3: clusters and lanes.
  auto outermost = [&](std::optional<std::size_t> sg) -> std::optional<std::size_t> {
    if (!sg) return sg;
    std::size_t cur = *sg;
    for (int step = 0; step < 8 && graph.subgraphs[cur].parent; ++step) cur = *graph.subgraphs[cur].parent;
    return cur;
  };
  std::vector<std::size_t> node_cluster(n);
  std::vector<std::pair<std::size_t, std::size_t>> cluster_span;  // lo, hi
  {
    std::map<std::optional<std::size_t>, std::size_t> numbers;
    for (std::size_t i = 0; i < n; ++i) {
      auto key = outermost(graph.nodes[i].subgraph);
      auto [it, inserted] = numbers.emplace(key, cluster_span.size());
      if (inserted) cluster_span.push_back({rank[i], rank[i]});
      node_cluster[i] = it->second;
      auto& span = cluster_span[it->second];
      span.first = std::min(span.first, rank[i]);
      span.second = std::max(span.second, rank[i]);
    }
  }
  std::vector<std::size_t> cluster_lane(cluster_span.size());
  std::size_t& lane_count = out.lane_count;
  {
    std::vector<std::size_t> order(cluster_span.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return std::tie(cluster_span[a].first, cluster_span[a].second, a) <
             std::tie(cluster_span[b].first, cluster_span[b].second, b);
    });
    std::vector<std::size_t> lane_end;
    for (std::size_t c : order) {
      std::size_t lane = lane_end.size();
      for (std::size_t l = 0; l < lane_end.size(); ++l) {
        if (lane_end[l] < cluster_span[c].first) {
          lane = l;
          break;
        }
      }
      if (lane == lane_end.size())
        lane_end.push_back(cluster_span[c].second);
      else
        lane_end[lane] = std::max(lane_end[lane], cluster_span[c].second);
      cluster_lane[c] = lane;
    }
    lane_count = lane_end.size();
  }
  std::vector<std::size_t>& node_lane = out.node_lane;
  node_lane.resize(n);
  for (std::size_t i = 0; i < n; ++i) node_lane[i] = cluster_lane[node_cluster[i]];

  // Step 4: lane-crossing edges.
  for (std::size_t e = 0; e < edge_count; ++e) {
    const FlowEdge& ed = graph.edges[e];
    if (info[e].cycle || rank[ed.from] >= rank[ed.to]) continue;
    std::size_t a = node_lane[ed.from], b = node_lane[ed.to];
    if ((a > b ? a - b : b - a) == 1) info[e].lane_crossing = true;
  }

  // Step 5: layout nodes, layers and chains.
  std::vector<LayoutNode>& lnodes = out.lnodes;
  std::vector<std::vector<std::size_t>>& layers = out.layers;
  layers.resize(R + 1);
  for (std::size_t i = 0; i < n; ++i) {
    LayoutNode ln;
    ln.node = i;
    ln.subgraph = graph.nodes[i].subgraph;
    ln.rank = rank[i];
    ln.lane = node_lane[i];
    ln.cross_extent = cross_ext[i];
    layers[rank[i]].push_back(lnodes.size());
    lnodes.push_back(ln);
  }
  std::vector<Chain>& chains = out.chains;
  for (std::size_t e = 0; e < edge_count; ++e) {
    const FlowEdge& ed = graph.edges[e];
    if (info[e].cycle || info[e].lane_crossing || rank[ed.from] >= rank[ed.to]) continue;
    Chain ch;
    ch.edge = e;
    ch.members.push_back(ed.from);
    for (std::size_t r = rank[ed.from] + 1; r < rank[ed.to]; ++r) {
      LayoutNode d;
      d.dummy = true;
      d.node = ed.from;
      d.subgraph = graph.nodes[ed.from].subgraph;
      d.rank = r;
      d.lane = node_lane[ed.from];
      layers[r].push_back(lnodes.size());
      ch.members.push_back(lnodes.size());
      lnodes.push_back(d);
    }
    ch.members.push_back(ed.to);
    info[e].chain = chains.size();
    chains.push_back(std::move(ch));
  }
  const std::size_t ln_count = lnodes.size();
  std::vector<std::vector<std::size_t>> preds(ln_count), succs(ln_count);
  for (const Chain& ch : chains) {
    for (std::size_t k = 0; k + 1 < ch.members.size(); ++k) {
      succs[ch.members[k]].push_back(ch.members[k + 1]);
      preds[ch.members[k + 1]].push_back(ch.members[k]);
    }
  }
  std::vector<std::size_t> position(ln_count);
  for (auto& layer : layers)
    for (std::size_t p = 0; p < layer.size(); ++p) position[layer[p]] = p;

  // Step 6: barycentre sweeps, the lane sorting first.
  auto reorder_layer = [&](std::size_t r, const std::vector<std::vector<std::size_t>>& nbrs) {
    auto& layer = layers[r];
    struct Key {
      std::size_t lane;
      float bary;
      std::size_t prev;
      std::size_t member;
    };
    std::vector<Key> keys;
    keys.reserve(layer.size());
    for (std::size_t m : layer) {
      float bary;
      if (nbrs[m].empty()) {
        bary = float(position[m]);
      } else {
        double sum = 0;
        for (std::size_t q : nbrs[m]) sum += double(position[q]);
        bary = float(sum / double(nbrs[m].size()));
      }
      keys.push_back(Key{lnodes[m].lane, bary, position[m], m});
    }
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
      if (a.lane != b.lane) return a.lane < b.lane;
      if (a.bary < b.bary) return true;
      if (b.bary < a.bary) return false;
      return a.prev < b.prev;
    });
    for (std::size_t p = 0; p < keys.size(); ++p) {
      layer[p] = keys[p].member;
      position[keys[p].member] = p;
    }
  };
  if (R == 0) {
    std::stable_sort(layers[0].begin(), layers[0].end(),
                     [&](std::size_t a, std::size_t b) { return lnodes[a].lane < lnodes[b].lane; });
    for (std::size_t p = 0; p < layers[0].size(); ++p) position[layers[0][p]] = p;
  } else {
    for (int rep = 0; rep < 3; ++rep) {
      for (std::size_t r = 1; r <= R; ++r) reorder_layer(r, preds);
      for (std::size_t r = R; r-- > 0;) reorder_layer(r, succs);
    }
  }

  // Step 7: cross placement.
  std::vector<float>& lane_gap = out.lane_gap;
  lane_gap.assign(lane_count > 1 ? lane_count - 1 : 0, lane_gap_base);
  {
    std::vector<float> wider(lane_gap.size(), 0), taller(lane_gap.size(), 0);
    std::vector<int> count(lane_gap.size(), 0);
    for (std::size_t e = 0; e < edge_count; ++e) {
      if (!info[e].lane_crossing) continue;
      FlowEdgeLabelSize ls = elabel_of(e);
      if (!ls.present) continue;
      std::size_t i = std::min(node_lane[graph.edges[e].from], node_lane[graph.edges[e].to]);
      wider[i] = std::max(wider[i], ls.w + 6);
      taller[i] = std::max(taller[i], ls.h + 6);
      ++count[i];
    }
    for (std::size_t i = 0; i < lane_gap.size(); ++i) {
      if (vertical)
        lane_gap[i] = std::max(lane_gap[i], wider[i] + 32 + 20);
      else if (count[i] >= 2)
        lane_gap[i] = std::max(lane_gap[i], (taller[i] + 10) * float(count[i]) + 32 + 12);
    }
  }
  // Nested subgraph boxes grow outwards by their margins and title bands, level by level. Where the
  // boxes of two neighbouring lanes would reach into each other's columns, widen the lane gap so that
  // a cluster's box never covers the nodes or box of the next lane.
  if (lane_count > 1 && sg_count > 0) {
    std::vector<float> pad_low(lane_count, 0), pad_high(lane_count, 0);
    for (std::size_t i = 0; i < n; ++i) {
      float low = 0, high = 0;
      std::optional<std::size_t> sg = graph.nodes[i].subgraph;
      for (int step = 0; sg && step < 9; ++step, sg = graph.subgraphs[*sg].parent) {
        float band = std::max(title_of(*sg).h + 10, 22.0f);
        low += vertical ? 16 : 16 + band;
        high += 16;
      }
      pad_low[node_lane[i]] = std::max(pad_low[node_lane[i]], low);
      pad_high[node_lane[i]] = std::max(pad_high[node_lane[i]], high);
    }
    for (std::size_t i = 0; i < lane_gap.size(); ++i)
      lane_gap[i] = std::max(lane_gap[i], pad_high[i] + pad_low[i + 1] + 8);
  }
  auto neighbour_gap = [&](std::size_t a, std::size_t b) {
    return lnodes[a].subgraph == lnodes[b].subgraph ? gap_same : gap_diff;
  };
  std::vector<float>& lane_width = out.lane_width;
  std::vector<float>& lane_start = out.lane_start;
  lane_width.assign(lane_count, 0);
  lane_start.assign(lane_count, 0);
  auto for_each_run = [&](auto&& fn) {
    for (auto& layer : layers) {
      std::size_t i = 0;
      while (i < layer.size()) {
        std::size_t j = i;
        while (j < layer.size() && lnodes[layer[j]].lane == lnodes[layer[i]].lane) ++j;
        fn(layer, i, j);
        i = j;
      }
    }
  };
  // A self-loop hangs beside its node on the high cross side, with its label beyond it; keep that
  // room free so that neither lands on the next node of the rank.
  std::vector<float> loop_room(n, 0);
  for (std::size_t e = 0; e < edge_count; ++e) {
    const FlowEdge& ed = graph.edges[e];
    if (ed.from != ed.to) continue;
    FlowEdgeLabelSize ls = elabel_of(e);
    float room = 14 + (ls.present ? 8 + (vertical ? ls.w : ls.h) : 0);
    loop_room[ed.from] = std::max(loop_room[ed.from], room);
  }
  auto space_of = [&](std::size_t m) {
    return lnodes[m].cross_extent + (lnodes[m].dummy ? 0 : loop_room[lnodes[m].node]);
  };
  auto run_extent = [&](const std::vector<std::size_t>& layer, std::size_t i, std::size_t j) {
    float ext = 0;
    for (std::size_t k = i; k < j; ++k) {
      ext += space_of(layer[k]);
      if (k > i) ext += neighbour_gap(layer[k - 1], layer[k]);
    }
    return ext;
  };
  for_each_run([&](const std::vector<std::size_t>& layer, std::size_t i, std::size_t j) {
    std::size_t lane = lnodes[layer[i]].lane;
    lane_width[lane] = std::max(lane_width[lane], run_extent(layer, i, j));
  });
  for (std::size_t l = 1; l < lane_count; ++l) lane_start[l] = lane_start[l - 1] + lane_width[l - 1] + lane_gap[l - 1];
  for_each_run([&](const std::vector<std::size_t>& layer, std::size_t i, std::size_t j) {
    std::size_t lane = lnodes[layer[i]].lane;
    float begin = lane_start[lane] + (lane_width[lane] - run_extent(layer, i, j)) / 2;
    for (std::size_t k = i; k < j; ++k) {
      if (k > i) begin += neighbour_gap(layer[k - 1], layer[k]);
      LayoutNode& ln = lnodes[layer[k]];
      ln.cross_center = begin + ln.cross_extent / 2;
      begin += space_of(layer[k]);
    }
  });
  return out;
}

}  // namespace veknative::diagram::flow
