// Layered flowchart layout: with the ranks, lanes and cross positions from flowchart_rank.cpp, the
// main-axis coordinates, the label tracks, the edge routes and the drawing list.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "diagram/flowchart_rank.hpp"

namespace veknative::diagram {
namespace {

using flow::Chain;
using flow::EdgeInfo;
using flow::LabelClass;
using flow::LayoutNode;
using flow::TrackLabel;

Rect bounding(const Rect& a, const Rect& b) {
  float x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  float x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

bool overlaps_more_than(const Rect& a, const Rect& b, float amount) {
  float ox = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
  float oy = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
  return ox > amount && oy > amount;
}

}  // namespace

float flowchart_font_px(float font_px) {
  if (!std::isfinite(font_px) || font_px < 1) return 12;
  return std::clamp(font_px, 8.0f, 48.0f);
}

float flowchart_small_font_px(float font_px) { return std::max(flowchart_font_px(font_px) - 1, 8.0f); }

std::vector<Point> dedupe_points(const std::vector<Point>& points) {
  std::vector<Point> out;
  for (const Point& p : points) {
    if (!out.empty() && std::fabs(p.x - out.back().x) <= 0.05f && std::fabs(p.y - out.back().y) <= 0.05f) continue;
    out.push_back(p);
  }
  if (out.empty()) out.push_back(Point{0, 0});
  return out;
}

DiagramScene layout_flowchart(const FlowchartGraph& graph, float font_px_in, const FlowchartSizes& sizes, float s) {
  const std::size_t n = graph.nodes.size();
  if (n == 0) return DiagramScene{{}, 0, 0, DiagramKind::Flowchart};
  const float font_px = flowchart_font_px(font_px_in);
  const float small_px = flowchart_small_font_px(font_px_in);
  const FlowDirection dir = graph.direction;
  const bool vertical = dir == FlowDirection::TopDown || dir == FlowDirection::BottomUp;
  const std::size_t edge_count = graph.edges.size();
  const std::size_t sg_count = graph.subgraphs.size();

  auto box_of = [&](std::size_t i) { return i < sizes.box_sizes.size() ? sizes.box_sizes[i] : TextSize{48, 34}; };
  auto title_of = [&](std::size_t i) { return flow::title_size(sizes, i); };
  auto elabel_of = [&](std::size_t i) { return flow::edge_label_size(sizes, i); };
  std::vector<float> main_ext(n), cross_ext(n);
  for (std::size_t i = 0; i < n; ++i) {
    TextSize b = box_of(i);
    main_ext[i] = vertical ? b.h : b.w;
    cross_ext[i] = vertical ? b.w : b.h;
  }

  float t_star = 22;
  for (std::size_t i = 0; i < sg_count; ++i) t_star = std::max(t_star, title_of(i).h + 10);
  const float big_b = t_star + 32;
  const float gap_same = std::max(26 * s, 12.0f);
  const float gap_diff = vertical ? std::max(48 * s, 36.0f) : big_b + 16;
  const float lane_gap_base = vertical ? std::max(52 * s, 40.0f) : big_b + 20;
  const float rank_gap_base = std::max(52 * s, 14.0f);

  flow::Ranking ranking =
      flow::rank_flowchart(graph, sizes, cross_ext, vertical, flow::CrossGaps{gap_same, gap_diff, lane_gap_base});
  std::vector<EdgeInfo>& info = ranking.info;
  const std::vector<std::size_t>& rank = ranking.rank;
  const std::size_t R = ranking.R;
  const std::vector<std::size_t>& node_lane = ranking.node_lane;
  const std::vector<LayoutNode>& lnodes = ranking.lnodes;
  const std::vector<Chain>& chains = ranking.chains;
  const std::vector<float>& lane_gap = ranking.lane_gap;
  const std::vector<float>& lane_width = ranking.lane_width;
  const std::vector<float>& lane_start = ranking.lane_start;

  // Step 8: label classes and gap tracks.
  std::vector<float> extra(R, 0), stack(R, 0);
  std::vector<std::vector<float>> track_thickness(R);
  {
    std::vector<std::vector<TrackLabel>> gap_labels(R);
    for (const Chain& ch : chains) {
      FlowEdgeLabelSize ls = elabel_of(ch.edge);
      if (!ls.present || ch.members.size() < 2) continue;
      std::size_t src_rank = lnodes[ch.members[0]].rank;
      if (src_rank >= R) continue;
      std::size_t best = 0;
      float best_d = -1;
      for (std::size_t k = 0; k + 1 < ch.members.size(); ++k) {
        float d = std::fabs(lnodes[ch.members[k]].cross_center - lnodes[ch.members[k + 1]].cross_center);
        if (d > best_d) {
          best_d = d;
          best = k;
        }
      }
      float mid = (lnodes[ch.members[best]].cross_center + lnodes[ch.members[best + 1]].cross_center) / 2;
      std::size_t g = src_rank + best;
      if (g >= R) continue;
      float lmain = vertical ? ls.h + 6 : ls.w + 6;
      float lcross = vertical ? ls.w + 6 : ls.h + 6;
      EdgeInfo& ei = info[ch.edge];
      ei.label_gap = g;
      ei.label_main = lmain;
      ei.label_cross = lcross;
      ei.label_center = mid;
      if (vertical && lcross + 8 > best_d) {
        ei.label_class = LabelClass::InLine;
        extra[g] = std::max(extra[g], lmain + 34);
      } else {
        ei.label_class = LabelClass::Track;
        gap_labels[g].push_back(TrackLabel{ch.edge, lmain, lcross, mid});
      }
    }
    for (std::size_t g = 0; g < R; ++g) {
      auto& list = gap_labels[g];
      std::sort(list.begin(), list.end(), [](const TrackLabel& a, const TrackLabel& b) {
        if (a.center != b.center) return a.center < b.center;
        return a.edge < b.edge;
      });
      std::vector<float> ends;
      for (const TrackLabel& tl : list) {
        float lo = tl.center - tl.cross / 2, hi = tl.center + tl.cross / 2;
        std::size_t t = ends.size();
        for (std::size_t k = 0; k < ends.size(); ++k) {
          if (ends[k] + 8 < lo) {
            t = k;
            break;
          }
        }
        if (t == ends.size()) {
          ends.push_back(hi);
          track_thickness[g].push_back(tl.main);
        } else {
          track_thickness[g][t] = std::max(track_thickness[g][t], tl.main);
          ends[t] = std::max(ends[t], hi);
        }
        info[tl.edge].track = t;
      }
      float h = 0;
      for (float th : track_thickness[g]) h += th + 8;
      stack[g] = track_thickness[g].empty() ? 0 : h - 8;
    }
  }

  // Step 9: rank thickness.
  std::vector<float> thickness(R + 1, 0);
  for (std::size_t i = 0; i < n; ++i) thickness[rank[i]] = std::max(thickness[rank[i]], main_ext[i]);

  // Step 10: subgraph spans.
  std::vector<std::optional<std::pair<std::size_t, std::size_t>>> span(sg_count);
  for (std::size_t k = sg_count; k-- > 0;) {
    std::optional<std::pair<std::size_t, std::size_t>> sp;
    auto add = [&](std::size_t lo, std::size_t hi) {
      if (!sp)
        sp = std::make_pair(lo, hi);
      else
        sp = std::make_pair(std::min(sp->first, lo), std::max(sp->second, hi));
    };
    for (std::size_t m : graph.subgraphs[k].nodes) add(rank[m], rank[m]);
    for (std::size_t c : graph.subgraphs[k].children)
      if (c < sg_count && span[c]) add(span[c]->first, span[c]->second);
    span[k] = sp;
  }

  // Step 11: main placement with overhang passes.
  std::vector<float> top(R + 1, 0), bottom(R + 1, 0), gap(R, 0), start(R + 1, 0);
  std::vector<Rect> node_rect(n);
  std::vector<std::optional<Rect>> sg_box(sg_count);
  std::vector<float> node_main_start(n);
  float L = 0;
  for (int pass = 0; pass < 4; ++pass) {
    for (std::size_t i = 0; i < R; ++i) {
      float lab = std::max(stack[i], extra[i]);
      gap[i] = std::max(
          {rank_gap_base, lab + bottom[i] + top[i + 1] + (lab > 0 ? 12.0f : 0.0f), bottom[i] + top[i + 1] + 8});
    }
    start[0] = 0;
    for (std::size_t i = 1; i <= R; ++i) start[i] = start[i - 1] + thickness[i - 1] + gap[i - 1];
    L = start[R] + thickness[R];
    for (std::size_t i = 0; i < n; ++i) {
      float m0 = start[rank[i]] + (thickness[rank[i]] - main_ext[i]) / 2;
      float c0 = lnodes[i].cross_center - cross_ext[i] / 2;
      node_main_start[i] = m0;
      switch (dir) {
        case FlowDirection::TopDown: node_rect[i] = Rect{c0, m0, cross_ext[i], main_ext[i]}; break;
        case FlowDirection::BottomUp: node_rect[i] = Rect{c0, L - m0 - main_ext[i], cross_ext[i], main_ext[i]}; break;
        case FlowDirection::LeftRight: node_rect[i] = Rect{m0, c0, main_ext[i], cross_ext[i]}; break;
        case FlowDirection::RightLeft: node_rect[i] = Rect{L - m0 - main_ext[i], c0, main_ext[i], cross_ext[i]}; break;
      }
    }
    for (std::size_t k = sg_count; k-- > 0;) {
      std::optional<Rect> content;
      for (std::size_t m : graph.subgraphs[k].nodes)
        content = content ? bounding(*content, node_rect[m]) : node_rect[m];
      for (std::size_t c : graph.subgraphs[k].children)
        if (c < sg_count && sg_box[c]) content = content ? bounding(*content, *sg_box[c]) : *sg_box[c];
      if (!content) {
        sg_box[k].reset();
        continue;
      }
      TextSize ts = title_of(k);
      float T = std::max(ts.h + 10, 22.0f);
      sg_box[k] = Rect{content->x - 16, content->y - 16 - T, std::max(content->w + 32, ts.w + 24), content->h + 32 + T};
    }
    std::vector<float> ntop(R + 1, 0), nbottom(R + 1, 0);
    for (std::size_t k = 0; k < sg_count; ++k) {
      if (!sg_box[k] || !span[k]) continue;
      const Rect& b = *sg_box[k];
      float b0, b1;
      switch (dir) {
        case FlowDirection::TopDown:
          b0 = b.y;
          b1 = b.y + b.h;
          break;
        case FlowDirection::BottomUp:
          b0 = L - b.y - b.h;
          b1 = L - b.y;
          break;
        case FlowDirection::LeftRight:
          b0 = b.x;
          b1 = b.x + b.w;
          break;
        default:
          b0 = L - b.x - b.w;
          b1 = L - b.x;
          break;
      }
      auto [lo, hi] = *span[k];
      ntop[lo] = std::max(ntop[lo], std::max(0.0f, start[lo] - b0));
      nbottom[hi] = std::max(nbottom[hi], std::max(0.0f, b1 - start[hi] - thickness[hi]));
    }
    bool settled = true;
    for (std::size_t r = 0; r <= R; ++r)
      if (std::fabs(ntop[r] - top[r]) >= 0.05f || std::fabs(nbottom[r] - bottom[r]) >= 0.05f) settled = false;
    if (settled || pass == 3) break;
    top = std::move(ntop);
    bottom = std::move(nbottom);
  }

  // Step 12: gap centres and track centres.
  std::vector<float> gap_center(R), free_space(R);
  std::vector<std::vector<float>> track_center(R);
  for (std::size_t i = 0; i < R; ++i) {
    free_space[i] = std::max(gap[i] - bottom[i] - top[i + 1], 0.0f);
    float base = start[i] + thickness[i] + bottom[i];
    gap_center[i] = base + free_space[i] / 2;
    float begin = base + std::max(free_space[i] - stack[i], 0.0f) / 2;
    for (float th : track_thickness[i]) {
      track_center[i].push_back(begin + th / 2);
      begin += th + 8;
    }
  }

  auto to_draw = [&](float m, float c) -> Point {
    switch (dir) {
      case FlowDirection::TopDown: return Point{c, m};
      case FlowDirection::BottomUp: return Point{c, L - m};
      case FlowDirection::LeftRight: return Point{m, c};
      default: return Point{L - m, c};
    }
  };

  std::vector<std::optional<std::vector<Point>>> route(edge_count);
  std::vector<std::optional<Point>> label_center(edge_count);

  // Step 14: track label positions.
  for (std::size_t e = 0; e < edge_count; ++e) {
    if (info[e].label_class != LabelClass::Track) continue;
    std::size_t g = info[e].label_gap;
    if (info[e].track < track_center[g].size())
      label_center[e] = to_draw(track_center[g][info[e].track], info[e].label_center);
  }

  // Step 15: chain routes, with parallel chains between the same two nodes drawn apart.
  std::map<std::pair<std::size_t, std::size_t>, std::vector<std::size_t>> parallel;
  for (std::size_t c = 0; c < chains.size(); ++c) {
    const FlowEdge& ed = graph.edges[chains[c].edge];
    parallel[{ed.from, ed.to}].push_back(c);
  }
  for (std::size_t c = 0; c < chains.size(); ++c) {
    const Chain& ch = chains[c];
    const EdgeInfo& ei = info[ch.edge];
    std::size_t src = ch.members.front(), tgt = ch.members.back();
    float cross_off = 0, main_off = 0;
    if (ch.members.size() == 2) {
      const auto& group = parallel[{graph.edges[ch.edge].from, graph.edges[ch.edge].to}];
      if (group.size() >= 2) {
        std::size_t p = std::size_t(std::find(group.begin(), group.end(), c) - group.begin());
        float off = (float(p) - float(group.size() - 1) / 2) * 9;
        float cross_room = std::max(std::min(cross_ext[src], cross_ext[tgt]) / 2 - 4, 0.0f);
        cross_off = std::clamp(off, -cross_room, cross_room);
        float main_room = std::max(free_space[lnodes[src].rank] / 2 - 2, 0.0f);
        main_off = std::clamp(off, -main_room, main_room);
      }
    }
    std::vector<Point> pts;
    pts.push_back(to_draw(node_main_start[src] + main_ext[src], lnodes[src].cross_center + cross_off));
    for (std::size_t k = 1; k < ch.members.size(); ++k) {
      std::size_t r = lnodes[ch.members[k]].rank;
      float j = gap_center[r - 1];
      if (ei.label_class == LabelClass::Track && ei.label_gap == r - 1 && ei.track < track_center[r - 1].size())
        j = track_center[r - 1][ei.track];
      j += main_off;
      pts.push_back(to_draw(j, lnodes[ch.members[k - 1]].cross_center + cross_off));
      pts.push_back(to_draw(j, lnodes[ch.members[k]].cross_center + cross_off));
    }
    pts.push_back(to_draw(node_main_start[tgt], lnodes[tgt].cross_center + cross_off));
    route[ch.edge] = dedupe_points(pts);
  }

  // Subgraph title rectangles keep in-line labels clear of titles.
  std::vector<Rect> title_rects;
  for (std::size_t k = 0; k < sg_count; ++k) {
    if (!sg_box[k]) continue;
    TextSize ts = title_of(k);
    title_rects.push_back(Rect{sg_box[k]->x + 10, sg_box[k]->y + 5, std::max(ts.w, 1.0f), std::max(ts.h, 1.0f)});
  }

  // Step 16: in-line labels.
  for (const Chain& ch : chains) {
    const EdgeInfo& ei = info[ch.edge];
    if (ei.label_class != LabelClass::InLine) continue;
    FlowEdgeLabelSize ls = elabel_of(ch.edge);
    float G = gap_center[ei.label_gap];
    // The label sits above the chain member right after its gap: the target for an edge between
    // adjacent ranks, else a bend point whose rank top bounds the label so it stays in the gap.
    std::size_t after = ch.members[std::min(ei.label_gap - lnodes[ch.members[0]].rank + 1, ch.members.size() - 1)];
    float S = lnodes[after].dummy ? start[lnodes[after].rank] : node_main_start[lnodes[after].node];
    float C = lnodes[after].cross_center;
    if (dir != FlowDirection::TopDown) {
      label_center[ch.edge] = to_draw(G, C);
      continue;
    }
    float H = ls.h + 6, W = ls.w + 6;
    std::optional<Rect> box;
    std::optional<std::size_t> sg = graph.nodes[graph.edges[ch.edge].to].subgraph;
    for (int step = 0; sg && step <= 8; ++step) {
      if (sg_box[*sg]) {
        box = sg_box[*sg];
        break;
      }
      sg = graph.subgraphs[*sg].parent;
    }
    std::optional<std::pair<float, float>> range;
    if (box) {
      float b = box->y;
      if (std::max(S, G) - 4 - (b + 2) >= H) {
        range = std::make_pair(b + 2, std::max(S, G) - 4 - H);
      } else {
        float lo = std::min(S, G) + 2;
        if (b - 2 - lo >= H) range = std::make_pair(lo, b - 2 - H);
      }
    } else {
      float lo = std::min(S, G) + 2, hi = std::max(S, G) - 4;
      if (hi - lo >= H) range = std::make_pair(lo, hi - H);
    }
    if (!range) {
      label_center[ch.edge] = Point{C, G};
      continue;
    }
    float topy = std::clamp((S + G) / 2 - H / 2, range->first, range->second);
    float left = C - W / 2;
    for (const Rect& t : title_rects) {
      Rect lab{left, topy, W, H};
      if (overlaps_more_than(lab, t, 0.5f) && t.x + t.w + 8 + W / 2 > C) left = t.x + t.w + 8;
    }
    label_center[ch.edge] = Point{left + W / 2, topy + H / 2};
  }

  // Step 17: lane-crossing edges through the corridors between lanes.
  {
    struct Corridor {
      std::vector<std::pair<float, float>> tracks;
      float pitch = 16;
    };
    std::vector<Corridor> corridors(lane_gap.size());
    struct Crossing {
      std::size_t edge, gap, track;
      bool forward;
    };
    std::vector<Crossing> crossings;
    enum Side { Right, Left, Bottom, Top };
    std::map<std::pair<std::size_t, int>, std::vector<std::size_t>> ports;
    auto center_of = [&](std::size_t i) {
      return Point{node_rect[i].x + node_rect[i].w / 2, node_rect[i].y + node_rect[i].h / 2};
    };
    for (std::size_t e = 0; e < edge_count; ++e) {
      if (!info[e].lane_crossing) continue;
      const FlowEdge& ed = graph.edges[e];
      std::size_t la = node_lane[ed.from], lb = node_lane[ed.to];
      std::size_t i = std::min(la, lb);
      bool forward = la < lb;
      Point ps = center_of(ed.from), pt = center_of(ed.to);
      float a = vertical ? ps.y : ps.x, b = vertical ? pt.y : pt.x;
      float lo = std::min(a, b), hi = std::max(a, b);
      auto& tracks = corridors[i].tracks;
      std::size_t t = tracks.size();
      for (std::size_t k = 0; k < tracks.size(); ++k) {
        if (tracks[k].first > hi + 10 || lo > tracks[k].second + 10) {
          t = k;
          tracks[k].first = std::min(tracks[k].first, lo);
          tracks[k].second = std::max(tracks[k].second, hi);
          break;
        }
      }
      if (t == tracks.size()) tracks.push_back({lo, hi});
      FlowEdgeLabelSize ls = elabel_of(e);
      if (!vertical && ls.present) corridors[i].pitch = std::max(corridors[i].pitch, ls.h + 6 + 10);
      int out_side = vertical ? (forward ? Right : Left) : (forward ? Bottom : Top);
      int in_side = vertical ? (forward ? Left : Right) : (forward ? Top : Bottom);
      ports[{ed.from, out_side}].push_back(e);
      ports[{ed.to, in_side}].push_back(e);
      crossings.push_back(Crossing{e, i, t, forward});
    }
    auto port_offset = [&](std::size_t node, int side, std::size_t e) {
      const auto& list = ports[{node, side}];
      std::size_t q = list.size();
      std::size_t p = std::size_t(std::find(list.begin(), list.end(), e) - list.begin());
      float off = (float(p) - float(q - 1) / 2) * (q >= 2 ? 10.0f : 0.0f);
      float len = (side == Right || side == Left) ? node_rect[node].h : node_rect[node].w;
      float lim = std::max(len / 2 - 8, 0.0f);
      return std::clamp(off, -lim, lim);
    };
    // Many corridor tracks would spill out of the gap into the lanes and run over their nodes:
    // squeeze the pitch so that every track, with its label, stays between the two lanes.
    for (std::size_t i = 0; i < corridors.size(); ++i) {
      Corridor& co = corridors[i];
      if (co.tracks.size() < 2) continue;
      float half = 8;
      for (const Crossing& cr : crossings) {
        FlowEdgeLabelSize ls = elabel_of(cr.edge);
        if (cr.gap == i && ls.present) half = std::max(half, (vertical ? ls.w : ls.h) / 2 + 6);
      }
      float room = std::max(lane_start[i + 1] - (lane_start[i] + lane_width[i]) - 2 * half, 0.0f);
      co.pitch = std::min(co.pitch, room / float(co.tracks.size() - 1));
    }
    for (const Crossing& cr : crossings) {
      const FlowEdge& ed = graph.edges[cr.edge];
      const Rect& rs = node_rect[ed.from];
      const Rect& rt = node_rect[ed.to];
      const Corridor& co = corridors[cr.gap];
      float nt = float(std::max<std::size_t>(co.tracks.size(), 1));
      float a = lane_start[cr.gap] + lane_width[cr.gap], b = lane_start[cr.gap + 1];
      float corridor = (a + b) / 2 + (float(cr.track) - (nt - 1) / 2) * co.pitch;
      std::vector<Point> pts;
      if (vertical) {
        int out_side = cr.forward ? Right : Left, in_side = cr.forward ? Left : Right;
        float sy = rs.y + rs.h / 2 + port_offset(ed.from, out_side, cr.edge);
        float ty = rt.y + rt.h / 2 + port_offset(ed.to, in_side, cr.edge);
        pts = {{cr.forward ? rs.x + rs.w : rs.x, sy},
               {corridor, sy},
               {corridor, ty},
               {cr.forward ? rt.x : rt.x + rt.w, ty}};
        if (elabel_of(cr.edge).present) label_center[cr.edge] = Point{corridor, (sy + ty) / 2};
      } else {
        int out_side = cr.forward ? Bottom : Top, in_side = cr.forward ? Top : Bottom;
        float sx = rs.x + rs.w / 2 + port_offset(ed.from, out_side, cr.edge);
        float tx = rt.x + rt.w / 2 + port_offset(ed.to, in_side, cr.edge);
        pts = {{sx, cr.forward ? rs.y + rs.h : rs.y},
               {sx, corridor},
               {tx, corridor},
               {tx, cr.forward ? rt.y : rt.y + rt.h}};
        if (elabel_of(cr.edge).present) label_center[cr.edge] = Point{(sx + tx) / 2, corridor};
      }
      route[cr.edge] = dedupe_points(pts);
    }
  }

  // Step 18: cycle edges as loops outside the drawing.
  {
    Rect all = node_rect[0];
    for (std::size_t i = 1; i < n; ++i) all = bounding(all, node_rect[i]);
    for (const auto& b : sg_box)
      if (b) all = bounding(all, *b);
    float X0 = all.x + all.w + 16, Y0 = all.y + all.h + 16;
    int k = 0;
    for (std::size_t e = 0; e < edge_count; ++e) {
      if (!info[e].cycle) continue;
      const FlowEdge& ed = graph.edges[e];
      const Rect& rs = node_rect[ed.from];
      const Rect& rt = node_rect[ed.to];
      std::vector<Point> pts;
      if (ed.from != ed.to) {
        if (vertical) {
          float sy = rs.y + rs.h / 2, ty = rt.y + rt.h / 2;
          if (std::fabs(sy - ty) < 12) {
            sy -= 8;
            ty += 8;
          }
          float X = X0 + 18.0f * float(k);
          pts = {{rs.x + rs.w, sy}, {X, sy}, {X, ty}, {rt.x + rt.w, ty}};
        } else {
          float sx = rs.x + rs.w / 2, tx = rt.x + rt.w / 2;
          if (std::fabs(sx - tx) < 12) {
            sx -= 8;
            tx += 8;
          }
          float Y = Y0 + 18.0f * float(k);
          pts = {{sx, rs.y + rs.h}, {sx, Y}, {tx, Y}, {tx, rt.y + rt.h}};
        }
        ++k;
      } else if (vertical) {
        float cy = rs.y + rs.h / 2, right = rs.x + rs.w;
        pts = {{right, cy - 9}, {right + 14, cy - 9}, {right + 14, cy + 9}, {right, cy + 9}};
      } else {
        float cx = rs.x + rs.w / 2, bot = rs.y + rs.h;
        pts = {{cx - 9, bot}, {cx - 9, bot + 14}, {cx + 9, bot + 14}, {cx + 9, bot}};
      }
      pts = dedupe_points(pts);
      FlowEdgeLabelSize ls = elabel_of(e);
      if (ls.present) {
        Rect bb = scene_item_box(SceneItem(Polyline{pts, std::nullopt, {}, 1, false}));
        label_center[e] = vertical ? Point{bb.x + bb.w + 8 + ls.w / 2, bb.y + bb.h / 2}
                                   : Point{bb.x + bb.w / 2, bb.y + bb.h + 8 + ls.h / 2};
      }
      route[e] = std::move(pts);
    }
  }

  // Steps 19 and 20: the drawing list.
  std::vector<SceneItem> items;
  std::vector<std::size_t> sg_order;
  std::vector<int> depth(sg_count, 0);
  for (std::size_t k = 0; k < sg_count; ++k) {
    int d = 1;
    std::optional<std::size_t> p = graph.subgraphs[k].parent;
    while (p && d < 10) {
      ++d;
      p = graph.subgraphs[*p].parent;
    }
    depth[k] = d;
    if (sg_box[k]) sg_order.push_back(k);
  }
  std::stable_sort(sg_order.begin(), sg_order.end(), [&](std::size_t a, std::size_t b) { return depth[a] < depth[b]; });
  for (std::size_t k : sg_order) {
    const Rect& b = *sg_box[k];
    items.emplace_back(
        Shape{6.0f, RectGeometry{7, b.x, b.y, b.w, b.h}, DiagramColor::of(8), DiagramColor::of(9), 1.0f});
  }
  for (std::size_t e = 0; e < edge_count; ++e) {
    if (!route[e]) continue;
    const FlowEdge& ed = graph.edges[e];
    Polyline pl;
    pl.points = *route[e];
    pl.color = DiagramColor::of(6);
    pl.arrow_end = ed.arrow;
    pl.width = ed.line == EdgeLine::Thick ? 2.0f : 1.4f;
    if (ed.line == EdgeLine::Dotted) pl.dash = 6.0f;
    items.emplace_back(std::move(pl));
  }
  for (std::size_t i = 0; i < n; ++i) {
    const Rect& r = node_rect[i];
    ShapeGeometry geom;
    switch (graph.nodes[i].shape) {
      case NodeShape::Rounded: geom = RectGeometry{10, r.x, r.y, r.w, r.h}; break;
      case NodeShape::Stadium: geom = RectGeometry{r.h / 2, r.x, r.y, r.w, r.h}; break;
      case NodeShape::Circle:
      case NodeShape::DoubleCircle:
        geom = CircleGeometry{std::max(std::min(r.w, r.h) / 2, 1.0f), r.x + r.w / 2, r.y + r.h / 2};
        break;
      case NodeShape::Diamond: geom = DiamondGeometry{r.x, r.y, r.w, r.h}; break;
      case NodeShape::Hexagon: geom = RectGeometry{14, r.x, r.y, r.w, r.h}; break;
      case NodeShape::Cylinder: geom = RectGeometry{6, r.x, r.y, r.w, r.h}; break;
      case NodeShape::Subroutine:
      case NodeShape::Flag: geom = RectGeometry{3, r.x, r.y, r.w, r.h}; break;
      case NodeShape::Parallelogram: geom = ParallelogramGeometry{12, r.x, r.y, r.w, r.h}; break;
      default: geom = RectGeometry{5, r.x, r.y, r.w, r.h}; break;
    }
    items.emplace_back(Shape{std::nullopt, geom, DiagramColor::of(4), DiagramColor::of(5), 1.4f});
    if (graph.nodes[i].shape == NodeShape::Subroutine) {
      float d = std::min(r.w / 4, 7.0f);
      items.emplace_back(
          Polyline{{{r.x + d, r.y + 3}, {r.x + d, r.y + r.h - 3}}, std::nullopt, DiagramColor::of(5), 1, false});
      items.emplace_back(Polyline{
          {{r.x + r.w - d, r.y + 3}, {r.x + r.w - d, r.y + r.h - 3}}, std::nullopt, DiagramColor::of(5), 1, false});
    }
    TextSize ls = i < sizes.label_sizes.size() ? sizes.label_sizes[i] : TextSize{};
    TextSize bs = box_of(i);
    Text t;
    t.content = graph.nodes[i].label;
    t.x = r.x + (bs.w - ls.w) / 2;
    t.y = r.y + (bs.h - ls.h) / 2;
    t.w = std::max(ls.w, 0.0f);
    t.h = std::max(ls.h, 0.0f);
    t.color = DiagramColor::of(0);
    t.font_size = font_px;
    t.line_height = kLabelLineHeight;
    t.align = TextAlign::Center;
    t.style = TextStyle::Regular;
    items.emplace_back(std::move(t));
  }
  for (std::size_t e = 0; e < edge_count; ++e) {
    const FlowEdge& ed = graph.edges[e];
    FlowEdgeLabelSize ls = elabel_of(e);
    if (!ed.label || ed.label->empty() || !ls.present || !label_center[e]) continue;
    Text t;
    t.content = *ed.label;
    t.x = label_center[e]->x - ls.w / 2;
    t.y = label_center[e]->y - ls.h / 2;
    t.w = std::max(ls.w, 0.0f);
    t.h = std::max(ls.h, 0.0f);
    t.color = DiagramColor::of(7);
    t.background = DiagramColor::of(17);
    t.font_size = small_px;
    t.line_height = kLabelLineHeight;
    t.align = TextAlign::Center;
    items.emplace_back(std::move(t));
  }
  for (std::size_t k : sg_order) {
    TextSize ts = title_of(k);
    Text t;
    t.content = graph.subgraphs[k].title;
    t.x = sg_box[k]->x + 10;
    t.y = sg_box[k]->y + 5;
    t.w = std::max(ts.w, 0.0f);
    t.h = std::max(ts.h, 0.0f);
    t.color = DiagramColor::of(10);
    t.font_size = small_px;
    t.line_height = kLabelLineHeight;
    t.align = TextAlign::Left;
    t.style = TextStyle::Bold;
    items.emplace_back(std::move(t));
  }
  return finish_scene(std::move(items), DiagramKind::Flowchart);
}

TextSize flowchart_box_size(TextSize l, NodeShape shape) {
  switch (shape) {
    case NodeShape::Circle:
    case NodeShape::DoubleCircle: {
      float r = std::sqrt((l.w / 2) * (l.w / 2) + (l.h / 2) * (l.h / 2));
      float d = 2 * std::max(1.16f * r + 4, 22.0f);
      return TextSize{d, d};
    }
    case NodeShape::Diamond: return TextSize{std::max(2 * l.w + 24, 64.0f), std::max(2 * l.h + 24, 44.0f)};
    case NodeShape::Parallelogram: return TextSize{std::max(l.w + 56, 48.0f), std::max(l.h + 20, 34.0f)};
    default: return TextSize{std::max(l.w + 32, 48.0f), std::max(l.h + 20, 34.0f)};
  }
}

FlowchartSizes measure_flowchart(const FlowchartGraph& graph, float font_px, const TextMeasurer& measurer) {
  float f = flowchart_font_px(font_px), s = flowchart_small_font_px(font_px);
  FlowchartSizes sizes;
  for (const FlowNode& node : graph.nodes) {
    TextSize l = label_text_measure(measurer, node.label, f, kLabelLineHeight, TextStyle::Regular);
    sizes.label_sizes.push_back(l);
    sizes.box_sizes.push_back(flowchart_box_size(l, node.shape));
  }
  for (const FlowEdge& e : graph.edges) {
    FlowEdgeLabelSize ls;
    if (e.label && !e.label->empty()) {
      TextSize m = label_text_measure(measurer, *e.label, s, kLabelLineHeight, TextStyle::Regular);
      ls = FlowEdgeLabelSize{true, m.w, m.h};
    }
    sizes.edge_label_sizes.push_back(ls);
  }
  for (const FlowSubgraph& sg : graph.subgraphs)
    sizes.title_sizes.push_back(label_text_measure(measurer, sg.title, s, kLabelLineHeight, TextStyle::Bold));
  return sizes;
}

float flowchart_fit_scale(float width, const std::function<float(float)>& width_at) {
  if (!(std::isfinite(width) && width > 0)) return 1.0f;
  float a = width_at(1.0f);
  if (width >= a) return 1.0f;
  float b = width_at(0.25f);
  if (b >= width || b >= a) return 0.25f;
  float e = std::clamp(0.25f + 0.75f * (width - b) / (a - b), 0.25f, 1.0f);
  float f = width_at(e);
  if (f <= width || f <= b) return e;
  float g = std::clamp(0.25f + (width - b) * (e - 0.25f) / (f - b), 0.25f, e);
  float h = width_at(g);
  if (h <= width) return g;
  // Neither interpolated spacing fits although the tightest one does: keep the one that fits.
  return 0.25f;
}

DiagramScene fit_flowchart(const FlowchartGraph& graph, float width, float font_px, const TextMeasurer& measurer) {
  if (graph.nodes.empty()) return DiagramScene{{}, 0, 0, DiagramKind::Flowchart};
  FlowchartSizes sizes = measure_flowchart(graph, font_px, measurer);
  std::vector<std::pair<float, DiagramScene>> passes;  // at most four
  auto scene_at = [&](float scale) -> DiagramScene& {
    for (auto& [sc, scene] : passes)
      if (sc == scale) return scene;
    passes.emplace_back(scale, layout_flowchart(graph, font_px, sizes, scale));
    return passes.back().second;
  };
  float chosen = flowchart_fit_scale(width, [&](float scale) { return scene_at(scale).width; });
  return std::move(scene_at(chosen));
}

}  // namespace veknative::diagram
