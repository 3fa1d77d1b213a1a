// Layout properties checked over the sample sources, and the geometry rules that set the look.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <set>

#include "diagram/corpus.hpp"
#include "diagram/painter.hpp"
#include "diagram/render.hpp"

namespace veknative::diagram {
namespace {

using testing::er_samples;
using testing::flowchart_samples;
using testing::sequence_samples;

const TextMeasurer& qt_measurer() {
  static QtTextMeasurer m;
  return m;
}

template <class T>
std::vector<const T*> items_of(const DiagramScene& s, std::function<bool(const T&)> keep = nullptr) {
  std::vector<const T*> out;
  for (const SceneItem& it : s.items)
    if (const T* v = std::get_if<T>(&it))
      if (!keep || keep(*v)) out.push_back(v);
  return out;
}

bool overlap(const Rect& a, const Rect& b, float tol = 0.01f) {
  return std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x) > tol &&
         std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y) > tol;
}

bool inside(const Rect& inner, const Rect& outer, float tol = 0.01f) {
  return inner.x >= outer.x - tol && inner.y >= outer.y - tol && inner.x + inner.w <= outer.x + outer.w + tol &&
         inner.y + inner.h <= outer.y + outer.h + tol;
}

bool on_boundary(Point p, const Rect& r, float tol = 0.6f) {
  bool in_outer = p.x >= r.x - tol && p.x <= r.x + r.w + tol && p.y >= r.y - tol && p.y <= r.y + r.h + tol;
  bool in_inner = p.x > r.x + tol && p.x < r.x + r.w - tol && p.y > r.y + tol && p.y < r.y + r.h - tol;
  return in_outer && !in_inner;
}

struct FlowParts {
  std::vector<Rect> nodes;
  std::vector<const Polyline*> edges;
  std::map<std::string, Rect> subgraph_boxes;  // by title
};

FlowParts flow_parts(const DiagramScene& s) {
  FlowParts p;
  for (const Shape* sh : items_of<Shape>(s, [](const Shape& v) { return !v.dash && v.stroke_width == 1.4f; }))
    p.nodes.push_back(scene_item_box(SceneItem(*sh)));
  p.edges = items_of<Polyline>(s, [](const Polyline& v) { return v.color.kind == 6; });
  auto boxes = items_of<Shape>(s, [](const Shape& v) { return v.dash.has_value(); });
  auto titles = items_of<Text>(s, [](const Text& t) { return t.color.kind == 10 && t.style == TextStyle::Bold; });
  for (std::size_t i = 0; i < boxes.size() && i < titles.size(); ++i)
    p.subgraph_boxes[titles[i]->content] = scene_item_box(SceneItem(*boxes[i]));
  return p;
}

bool reaches(const FlowchartGraph& g, std::size_t from, std::size_t to) {
  std::vector<bool> seen(g.nodes.size());
  std::vector<std::size_t> todo{from};
  while (!todo.empty()) {
    std::size_t u = todo.back();
    todo.pop_back();
    if (u == to) return true;
    if (seen[u]) continue;
    seen[u] = true;
    for (const FlowEdge& e : g.edges)
      if (e.from == u) todo.push_back(e.to);
  }
  return false;
}

// Main-axis interval of a rectangle, growing along the flow.
std::pair<float, float> main_interval(const Rect& r, FlowDirection d) {
  switch (d) {
    case FlowDirection::TopDown: return {r.y, r.y + r.h};
    case FlowDirection::BottomUp: return {-(r.y + r.h), -r.y};
    case FlowDirection::LeftRight: return {r.x, r.x + r.w};
    default: return {-(r.x + r.w), -r.x};
  }
}

void check_flowchart(const std::string& name, const FlowchartGraph& g, const DiagramScene& s) {
  SCOPED_TRACE(name);
  FlowParts p = flow_parts(s);
  ASSERT_EQ(p.nodes.size(), g.nodes.size());
  ASSERT_EQ(p.edges.size(), g.edges.size());
  for (std::size_t i = 0; i < p.nodes.size(); ++i)
    for (std::size_t j = i + 1; j < p.nodes.size(); ++j)
      EXPECT_FALSE(overlap(p.nodes[i], p.nodes[j])) << "nodes " << i << " and " << j << " overlap";
  Rect all = p.nodes[0];
  for (const Rect& r : p.nodes) {
    float x1 = std::max(all.x + all.w, r.x + r.w), y1 = std::max(all.y + all.h, r.y + r.h);
    all.x = std::min(all.x, r.x);
    all.y = std::min(all.y, r.y);
    all.w = x1 - all.x;
    all.h = y1 - all.y;
  }
  for (std::size_t e = 0; e < g.edges.size(); ++e) {
    const FlowEdge& ed = g.edges[e];
    const auto& pts = p.edges[e]->points;
    ASSERT_GE(pts.size(), 2u) << "edge " << e;
    EXPECT_TRUE(on_boundary(pts.front(), p.nodes[ed.from])) << "edge " << e << " does not start on its source";
    EXPECT_TRUE(on_boundary(pts.back(), p.nodes[ed.to])) << "edge " << e << " does not end on its target";
    // Orthogonal routes only (removing near repeats may leave a jog of at most 0.05).
    for (std::size_t k = 1; k < pts.size(); ++k)
      EXPECT_TRUE(std::fabs(pts[k].x - pts[k - 1].x) <= 0.051f || std::fabs(pts[k].y - pts[k - 1].y) <= 0.051f)
          << "edge " << e << " has a slanted segment";
    auto [s0, s1] = main_interval(p.nodes[ed.from], g.direction);
    auto [t0, t1] = main_interval(p.nodes[ed.to], g.direction);
    bool forward = t0 >= s1 - 0.01f;
    if (!forward) {
      // Only an edge that closes a cycle may run against the flow, and then as a loop outside.
      EXPECT_TRUE(reaches(g, ed.to, ed.from)) << "edge " << e << " runs backwards without a cycle";
      float far = 0;
      for (const Point& q : pts) {
        float beyond = (g.direction == FlowDirection::TopDown || g.direction == FlowDirection::BottomUp)
                           ? q.x - (all.x + all.w)
                           : q.y - (all.y + all.h);
        far = std::max(far, beyond);
      }
      if (ed.from == ed.to) {
        // A self-loop hangs beside its node.
        const Rect& r = p.nodes[ed.from];
        bool vertical = g.direction == FlowDirection::TopDown || g.direction == FlowDirection::BottomUp;
        float out = 0;
        for (const Point& q : pts) out = std::max(out, vertical ? q.x - (r.x + r.w) : q.y - (r.y + r.h));
        EXPECT_NEAR(out, 14, 0.01) << "self-loop " << e;
      } else {
        EXPECT_GT(far, 8.0f) << "cycle edge " << e << " is not drawn outside the nodes";
      }
    }
  }
  for (std::size_t k = 0; k < g.subgraphs.size(); ++k) {
    const FlowSubgraph& sg = g.subgraphs[k];
    auto it = p.subgraph_boxes.find(sg.title);
    if (sg.nodes.empty() && sg.children.empty()) continue;
    ASSERT_NE(it, p.subgraph_boxes.end()) << sg.title;
    for (std::size_t m : sg.nodes) EXPECT_TRUE(inside(p.nodes[m], it->second)) << sg.title << " misses node " << m;
    for (std::size_t c : sg.children) {
      auto child = p.subgraph_boxes.find(g.subgraphs[c].title);
      ASSERT_NE(child, p.subgraph_boxes.end());
      EXPECT_TRUE(inside(child->second, it->second)) << sg.title << " misses child " << g.subgraphs[c].title;
    }
    // Nodes outside an outermost subgraph stay outside its box (its lane keeps others away). Nested
    // subgraphs share their cluster's lane and are only guaranteed to enclose their members.
    if (sg.parent) continue;
    for (std::size_t i = 0; i < g.nodes.size(); ++i) {
      std::optional<std::size_t> own = g.nodes[i].subgraph;
      bool member = false;
      for (int step = 0; own && step < 10; ++step, own = g.subgraphs[*own].parent)
        if (*own == k) member = true;
      if (!member) {
        EXPECT_FALSE(overlap(p.nodes[i], it->second)) << sg.title << " covers outside node " << i;
      }
    }
  }
  // Edge labels keep clear of the nodes.
  for (const Text* t : items_of<Text>(s, [](const Text& t) { return t.color.kind == 7; })) {
    Rect lr{t->x, t->y, t->w, t->h};
    for (std::size_t i = 0; i < p.nodes.size(); ++i)
      EXPECT_FALSE(overlap(lr, p.nodes[i], 0.5f)) << "edge label '" << t->content << "' covers node " << i;
  }
  // Node labels sit inside their boxes.
  auto labels = items_of<Text>(s, [](const Text& t) { return t.color.kind == 0; });
  ASSERT_EQ(labels.size(), g.nodes.size());
  for (std::size_t i = 0; i < labels.size(); ++i)
    EXPECT_TRUE(inside(Rect{labels[i]->x, labels[i]->y, labels[i]->w, labels[i]->h}, p.nodes[i], 0.5f)) << "label " << i;
}

TEST(FlowchartLayout, PropertiesHoldForEverySampleAndWidth) {
  for (const auto& sample : flowchart_samples()) {
    auto g = parse_flowchart(sample.source);
    ASSERT_TRUE(g) << sample.name;
    FlowchartSizes sizes = measure_flowchart(*g, 14, qt_measurer());
    float tight = layout_flowchart(*g, 14, sizes, 0.25f).width;
    for (float width : {0.0f, 1200.0f, 700.0f, 480.0f, 300.0f}) {
      DiagramScene s = fit_flowchart(*g, width, 14, qt_measurer());
      check_flowchart(std::string(sample.name) + " at " + std::to_string(int(width)), *g, s);
      EXPECT_EQ(s.kind, DiagramKind::Flowchart);
      if (width > 0 && width >= tight) {
        EXPECT_LE(s.width, width + 0.01f) << sample.name << " at " << width;
      } else if (width > 0) {
        EXPECT_FLOAT_EQ(s.width, tight) << sample.name << " at " << width;  // the tightest is the best there is
      }
    }
  }
}

// Random flowcharts: nested subgraphs, labels, cycles and every direction.
std::string random_flowchart(unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  const char* dirs[] = {"TD", "BT", "LR", "RL"};
  std::string s = std::string("flowchart ") + dirs[pick(4)] + "\n";
  int nodes = 3 + pick(22);
  int depth = 0, sg = 0;
  const char* shapes[][2] = {{"[", "]"}, {"(", ")"}, {"{", "}"}, {"((", "))"}, {"[[", "]]"}, {"[/", "/]"}, {"([", "])"}};
  for (int i = 0; i < nodes; ++i) {
    if (pick(5) == 0 && depth < 3) {
      s += "subgraph g" + std::to_string(sg) + " [Group " + std::to_string(sg + 1) + "]\n";
      ++sg;
      ++depth;
    }
    auto* sh = shapes[pick(7)];
    s += "n" + std::to_string(i) + sh[0] + "Node " + std::string(size_t(pick(12)), 'w') + std::to_string(i) + sh[1] + "\n";
    if (depth > 0 && pick(4) == 0) {
      s += "end\n";
      --depth;
    }
  }
  while (depth-- > 0) s += "end\n";
  int edges = nodes + pick(nodes * 2);
  const char* links[] = {"-->", "---", "-.->", "==>", "-->|yes|", "-- label text -->"};
  for (int e = 0; e < edges; ++e) {
    int a = pick(nodes), b = pick(nodes);
    if (pick(4) != 0 && a > b) std::swap(a, b);  // mostly forward, some cycles
    s += "n" + std::to_string(a) + " " + links[pick(6)] + " n" + std::to_string(b) + "\n";
  }
  return s;
}

TEST(FlowchartLayout, PropertiesHoldForRandomGraphs) {
  ApproxTextMeasurer approx;
  for (unsigned seed = 1; seed <= 1500; ++seed) {
    std::string src = random_flowchart(seed);
    auto g = parse_flowchart(src);
    ASSERT_TRUE(g) << src;
    float width = seed % 3 == 0 ? 0.0f : float(300 + (seed * 37) % 900);
    DiagramScene s = fit_flowchart(*g, width, 12, approx);
    check_flowchart("seed " + std::to_string(seed) + "\n" + src, *g, s);
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(FlowchartLayout, SpacingRulesAndLoops) {
  ApproxTextMeasurer approx;
  auto lay = [&](const char* src, float width = 0) {
    auto g = parse_flowchart(src);
    EXPECT_TRUE(g) << src;
    return std::make_pair(*g, fit_flowchart(*g, width, 12, approx));
  };
  {
    // Adjacent ranks are 52 apart at scale 1 and 14 at the tightest scale.
    auto [g, s] = lay("graph TD\nA --> B");
    FlowParts p = flow_parts(s);
    EXPECT_NEAR(p.nodes[1].y - (p.nodes[0].y + p.nodes[0].h), 52, 0.01);
    DiagramScene tight = layout_flowchart(g, 12, measure_flowchart(g, 12, approx), 0.25f);
    FlowParts t = flow_parts(tight);
    EXPECT_NEAR(t.nodes[1].y - (t.nodes[0].y + t.nodes[0].h), 14, 0.01);
    // Aligned centres: the route is a straight line of three collinear points.
    EXPECT_EQ(p.edges[0]->points.size(), 3u);
  }
  {
    // A -> B -> A: the back edge leaves B's right edge, runs 16 right of everything, enters A's right edge.
    auto [g, s] = lay("graph TD\nA --> B\nB --> A\nB --> A");
    FlowParts p = flow_parts(s);
    const auto& back = p.edges[1]->points;
    float right = std::max(p.nodes[0].x + p.nodes[0].w, p.nodes[1].x + p.nodes[1].w);
    EXPECT_NEAR(back[1].x, right + 16, 0.01);
    EXPECT_NEAR(p.edges[2]->points[1].x, right + 16 + 18, 0.01);
    EXPECT_TRUE(p.edges[1]->arrow_end);
  }
  {
    // A self-loop in LR hangs 14 below the node, 18 wide, centred on it.
    auto [g, s] = lay("graph LR\nA --> A");
    FlowParts p = flow_parts(s);
    const auto& pts = p.edges[0]->points;
    float cx = p.nodes[0].x + p.nodes[0].w / 2, bottom = p.nodes[0].y + p.nodes[0].h;
    EXPECT_NEAR(pts[0].x, cx - 9, 0.01);
    EXPECT_NEAR(pts[1].y, bottom + 14, 0.01);
    EXPECT_NEAR(pts[3].x, cx + 9, 0.01);
  }
  {
    // Nodes without edges share rank 0; each cluster takes its own lane, side by side.
    auto [g, s] = lay("graph TD\nA\nB\nsubgraph one\nC\nend");
    FlowParts p = flow_parts(s);
    EXPECT_NEAR(p.nodes[0].y, p.nodes[1].y, 0.01);
    EXPECT_NEAR(p.nodes[0].y, p.nodes[2].y, 0.01);
    EXPECT_LT(p.nodes[1].x + p.nodes[1].w, p.nodes[2].x);
  }
  {
    // Two parallel edges between the same nodes are drawn apart.
    auto [g, s] = lay("graph TD\nA --> B\nA --> B");
    FlowParts p = flow_parts(s);
    EXPECT_NE(p.edges[0]->points.front().x, p.edges[1]->points.front().x);
  }
  {
    // Three lane-crossing edges leaving one node's right side get port offsets -10, 0 and +10.
    auto [g, s] = lay("graph TD\nA[tall<br/>label<br/>here] --> B\nsubgraph s\nC\nD\nE\nend\nA --> C\nA --> D\nA --> E");
    FlowParts p = flow_parts(s);
    float cy = p.nodes[0].y + p.nodes[0].h / 2, right = p.nodes[0].x + p.nodes[0].w;
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(p.edges[1 + k]->points[0].x, right, 0.01);
      EXPECT_NEAR(p.edges[1 + k]->points[0].y, cy + 10.0f * float(k - 1), 0.01);
    }
    // The corridor runs between the two lanes.
    EXPECT_GT(p.edges[1]->points[1].x, right);
    EXPECT_LT(p.edges[1]->points[1].x, p.nodes[2].x);
  }
  {
    // A subroutine 20 wide gets inner lines 5 from each side, from 28 wide on 7.
    auto g = parse_flowchart("graph TD\nA[[x]]");
    FlowchartSizes sizes = measure_flowchart(*g, 12, approx);
    sizes.box_sizes[0] = TextSize{20, 40};
    DiagramScene scene = layout_flowchart(*g, 12, sizes, 1);
    auto lines = items_of<Polyline>(scene, [](const Polyline& l) { return l.color.kind == 5; });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NEAR(lines[1]->points[0].x - lines[0]->points[0].x, 10, 0.01);
  }
}

TEST(FlowchartLayout, FontClampsAndBoxSizes) {
  struct Font {
    float in, f, s;
  } fonts[] = {{0, 12, 11}, {-3, 12, 11}, {NAN, 12, 11}, {5, 8, 8}, {60, 48, 47}, {14, 14, 13}};
  for (const Font& f : fonts) {
    EXPECT_EQ(flowchart_font_px(f.in), f.f) << f.in;
    EXPECT_EQ(flowchart_small_font_px(f.in), f.s) << f.in;
  }
  EXPECT_EQ(flowchart_box_size({0, 0}, NodeShape::Rect).w, 48);
  EXPECT_EQ(flowchart_box_size({0, 0}, NodeShape::Rect).h, 34);
  EXPECT_EQ(flowchart_box_size({0, 0}, NodeShape::Diamond).w, 64);
  EXPECT_EQ(flowchart_box_size({0, 0}, NodeShape::Diamond).h, 44);
  EXPECT_EQ(flowchart_box_size({0, 0}, NodeShape::Circle).w, 44);
  EXPECT_EQ(flowchart_box_size({100, 20}, NodeShape::Parallelogram).w, 156);
  ApproxTextMeasurer approx;
  auto g = parse_flowchart("graph TD\nA -->|| B\nB -->|x| C");
  FlowchartSizes sizes = measure_flowchart(*g, 12, approx);
  EXPECT_FALSE(sizes.edge_label_sizes[0].present);
  EXPECT_TRUE(sizes.edge_label_sizes[1].present);
  // Unlimited width: exactly the spacing-1 layout.
  for (float w : {0.0f, std::numeric_limits<float>::infinity(), NAN, -5.0f})
    EXPECT_FLOAT_EQ(fit_flowchart(*g, w, 12, approx).width, layout_flowchart(*g, 12, sizes, 1).width);
}

TEST(FlowchartFit, SpacingChoice) {
  struct Case {
    float width;
    std::map<float, float> widths;  // scale -> layout width
    float chosen;
    std::vector<float> asked;
  };
  const float e = 0.625f, g = 0.55f;
  Case cases[] = {
      {0, {{1, 1000}}, 1, {}},
      {1200, {{1, 1000}}, 1, {1}},
      {500, {{1, 1000}, {0.25f, 600}}, 0.25f, {1, 0.25f}},           // even the tightest is too wide
      {800, {{1, 1000}, {0.25f, 1000}}, 0.25f, {1, 0.25f}},          // tighter did not help
      {800, {{1, 1000}, {0.25f, 600}, {e, 790}}, e, {1, 0.25f, e}},  // interpolation fits
      {800, {{1, 1000}, {0.25f, 600}, {e, 850}, {g, 780}}, g, {1, 0.25f, e, g}},
      {800, {{1, 1000}, {0.25f, 600}, {e, 850}, {g, 820}}, 0.25f, {1, 0.25f, e, g}},  // neither fits: the tightest
  };
  for (const Case& c : cases) {
    std::vector<float> asked;
    float chosen = flowchart_fit_scale(c.width, [&](float scale) {
      asked.push_back(scale);
      for (const auto& [k, w] : c.widths)
        if (std::fabs(k - scale) < 1e-4f) return w;
      ADD_FAILURE() << "unexpected scale " << scale;
      return 0.0f;
    });
    EXPECT_NEAR(chosen, c.chosen, 1e-4) << c.width;
    ASSERT_EQ(asked.size(), c.asked.size()) << c.width;
    for (std::size_t i = 0; i < asked.size(); ++i) EXPECT_NEAR(asked[i], c.asked[i], 1e-4);
  }
}

TEST(SequenceLayout, PropertiesHoldForEverySampleAndWidth) {
  for (const auto& sample : sequence_samples()) {
    auto d = parse_sequence_diagram(sample.source);
    ASSERT_TRUE(d) << sample.name;
    for (float width : {806.0f, 600.0f, 1400.0f}) {
      SCOPED_TRACE(std::string(sample.name) + " at " + std::to_string(int(width)));
      DiagramScene s = layout_sequence(*d, width, 13, qt_measurer());
      EXPECT_EQ(s.kind, DiagramKind::Sequence);
      auto lifelines = items_of<Polyline>(s, [](const Polyline& l) { return l.color.kind == 15; });
      ASSERT_EQ(lifelines.size(), d->participants.size());
      std::vector<float> xs;
      for (auto* l : lifelines) xs.push_back(l->points[0].x);
      for (std::size_t i = 1; i < xs.size(); ++i) EXPECT_GT(xs[i], xs[i - 1]);
      // Participant boxes do not overlap.
      auto boxes = items_of<Shape>(s, [](const Shape& v) { return v.fill && v.fill->kind == 14 && std::holds_alternative<RectGeometry>(v.geometry); });
      for (std::size_t i = 1; i < boxes.size(); ++i)
        EXPECT_FALSE(overlap(scene_item_box(SceneItem(*boxes[i - 1])), scene_item_box(SceneItem(*boxes[i]))));
      // Messages start and end on lifelines, one below the other, and above the lifelines' end.
      auto messages = items_of<Polyline>(s, [](const Polyline& l) { return l.color.kind == 6; });
      float last_y = -1, end_y = lifelines[0]->points[1].y;
      for (auto* m : messages) {
        auto on_line = [&](float x) {
          return std::any_of(xs.begin(), xs.end(), [&](float c) { return std::fabs(c - x) < 2.5f; });
        };
        EXPECT_TRUE(on_line(m->points.front().x));
        EXPECT_TRUE(on_line(m->points.back().x));
        EXPECT_GT(m->points.front().y, last_y);
        last_y = m->points.back().y;
        EXPECT_LT(last_y, end_y);
      }
      // Notes do not overlap each other.
      auto notes = items_of<Shape>(s, [](const Shape& v) { return v.fill && v.fill->kind == 11; });
      for (std::size_t i = 1; i < notes.size(); ++i)
        EXPECT_FALSE(overlap(scene_item_box(SceneItem(*notes[i - 1])), scene_item_box(SceneItem(*notes[i]))));
      // Gaps stretch to fill the offered width but never beyond it when the content fits.
      if (d->participants.size() >= 2 && width >= 806) {
        EXPECT_LE(s.width, width);
        EXPECT_GT(s.width, width * 0.8f);  // spread over the offered width
      }
    }
  }
}

TEST(SequenceLayout, RowsLifelinesNumbersAndBlocks) {
  ApproxTextMeasurer approx;
  {
    auto d = parse_sequence_diagram("sequenceDiagram\nparticipant A\nparticipant B");
    DiagramScene s = layout_sequence(*d, NAN, 12, approx);
    auto lifelines = items_of<Polyline>(s, [](const Polyline& l) { return l.color.kind == 15; });
    ASSERT_EQ(lifelines.size(), 2u);
    EXPECT_NEAR(lifelines[0]->points[1].y - lifelines[0]->points[0].y, 42 - 1.5, 0.01);  // H + 1.5 to H + 42
    EXPECT_NEAR(s.width, 806 - 28, 0.5);  // spread over the fallback width
  }
  {
    auto d = parse_sequence_diagram("sequenceDiagram\nactor U\nparticipant S\nU->>S: hi");
    DiagramScene s = layout_sequence(*d, 806, 12, approx);
    auto rects = items_of<Shape>(s, [](const Shape& v) { return v.fill && v.fill->kind == 14; });
    ASSERT_EQ(rects.size(), 3u);  // head, body, box
    float th = approx.measure("U", 12, 1.32f, TextStyle::Bold).h;
    EXPECT_NEAR(scene_item_box(SceneItem(*rects[2])).h, std::max(40.0f, th + 31), 0.01);
  }
  {
    std::string src = "sequenceDiagram\nautonumber 1 10\n";
    for (int i = 0; i < 12; ++i) src += "A->>B: m\n";
    auto d = parse_sequence_diagram(src);
    DiagramScene s = layout_sequence(*d, 806, 12, approx);
    auto numbers = items_of<Text>(s, [](const Text& t) { return t.style == TextStyle::Mono; });
    ASSERT_EQ(numbers.size(), 12u);
    EXPECT_EQ(numbers[0]->content, "1");
    EXPECT_EQ(numbers[1]->content, "11");
    EXPECT_EQ(numbers[11]->content, "111");
    EXPECT_NEAR(numbers[0]->x, 0, 0.01);  // the number column is the scene's left edge
  }
  {
    // Nested blocks over the same participants share their edges; the outer frame comes first.
    auto d = parse_sequence_diagram("sequenceDiagram\nloop a\nopt b\nA->>B: x\nend\nend");
    DiagramScene s = layout_sequence(*d, 806, 12, approx);
    auto frames = items_of<Shape>(s, [](const Shape& v) { return v.dash.has_value(); });
    ASSERT_EQ(frames.size(), 2u);
    Rect outer = scene_item_box(SceneItem(*frames[0])), inner = scene_item_box(SceneItem(*frames[1]));
    EXPECT_FLOAT_EQ(outer.x, inner.x);
    EXPECT_LT(outer.y, inner.y);
    EXPECT_TRUE(inside(inner, outer));
  }
  {
    // Gaps never shrink below 18 when the width is too small.
    auto d = parse_sequence_diagram(sequence_samples()[6].source);
    DiagramScene s = layout_sequence(*d, 100, 12, approx);
    auto lifelines = items_of<Polyline>(s, [](const Polyline& l) { return l.color.kind == 15; });
    for (std::size_t i = 1; i < lifelines.size(); ++i)
      EXPECT_GE(lifelines[i]->points[0].x - lifelines[i - 1]->points[0].x, 88 + 18 - 0.01);
  }
}

TEST(ErLayout, PropertiesHoldForEverySample) {
  for (const auto& sample : er_samples()) {
    SCOPED_TRACE(sample.name);
    auto d = parse_er_diagram(sample.source);
    ASSERT_TRUE(d);
    DiagramScene s = layout_er(*d, 500, 13, qt_measurer());
    EXPECT_EQ(s.kind, DiagramKind::Er);
    auto boxes = items_of<Shape>(s, [](const Shape& v) { return v.fill && v.fill->kind == 4; });
    ASSERT_EQ(boxes.size(), d->entities.size());
    std::vector<Rect> rects;
    for (auto* b : boxes) rects.push_back(scene_item_box(SceneItem(*b)));
    for (std::size_t i = 0; i < rects.size(); ++i)
      for (std::size_t j = i + 1; j < rects.size(); ++j) EXPECT_FALSE(overlap(rects[i], rects[j]));
    // Every entity text (title, rows, keys, comments) lies inside its box.
    for (const Text* t : items_of<Text>(s, [](const Text& t) { return t.color.kind != 7; })) {
      Rect tr{t->x, t->y, t->w, t->h};
      EXPECT_TRUE(std::any_of(rects.begin(), rects.end(), [&](const Rect& r) { return inside(tr, r, 0.5f); }))
          << "text '" << t->content << "' leaves its entity";
    }
    // Relationship lines start and end 22 outside an entity edge, next to the markers.
    auto lines = items_of<Polyline>(s, [](const Polyline& l) { return l.color.kind == 6 && l.points.size() >= 4; });
    ASSERT_EQ(lines.size(), d->relationships.size());
    for (auto* l : lines) {
      for (Point p : {l->points.front(), l->points.back()}) {
        bool near_edge = std::any_of(rects.begin(), rects.end(), [&](const Rect& r) {
          return (std::fabs(p.x - (r.x + r.w + 22)) < 0.01f || std::fabs(p.x - (r.x - 22)) < 0.01f) && p.y >= r.y &&
                 p.y <= r.y + r.h;
        });
        EXPECT_TRUE(near_edge);
      }
    }
  }
}

TEST(ErLayout, ColumnsMarkersAndLanes) {
  ApproxTextMeasurer approx;
  auto boxes_of = [](const DiagramScene& s) {
    std::vector<Rect> out;
    for (auto* b : items_of<Shape>(s, [](const Shape& v) { return v.fill && v.fill->kind == 4; }))
      out.push_back(scene_item_box(SceneItem(*b)));
    return out;
  };
  {
    auto d = parse_er_diagram("erDiagram\nA {\n}");
    auto b = boxes_of(layout_er(*d, 0, 12, approx));
    EXPECT_EQ(b[0].w, 120);
  }
  for (const char* src : {"erDiagram\nONE ||--o{ MANY : has", "erDiagram\nMANY }o--|| ONE : has"}) {
    auto d = parse_er_diagram(src);
    DiagramScene s = layout_er(*d, 0, 12, approx);
    auto b = boxes_of(s);
    std::size_t one = d->entities[0].id == "ONE" ? 0 : 1, many = 1 - one;
    EXPECT_NEAR(b[many].x - (b[one].x + b[one].w), 68, 0.01) << src;
    auto dots = items_of<Shape>(s, [](const Shape& v) { return std::holds_alternative<CircleGeometry>(v.geometry); });
    ASSERT_EQ(dots.size(), 1u);  // the zero of "zero or more", next to the many side
    EXPECT_GT(std::get<CircleGeometry>(dots[0]->geometry).cx, b[one].x + b[one].w + 34);
  }
  {
    // Relationships that skip a column run below all entities, 18 apart.
    auto d = parse_er_diagram("erDiagram\nA ||--o{ B : x\nB ||--o{ C : y\nA ||--o{ C : p\nA ||--o{ C : q");
    DiagramScene s = layout_er(*d, 0, 12, approx);
    auto lines = items_of<Polyline>(s, [](const Polyline& l) { return l.points.size() == 6; });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NEAR(lines[1]->points[2].y - lines[0]->points[2].y, 18, 0.01);
    float bottom = 0;
    for (const Rect& r : boxes_of(s)) bottom = std::max(bottom, r.y + r.h);
    EXPECT_NEAR(lines[0]->points[2].y, bottom + 26, 0.01);
  }
  {
    // Labels avoid entities and each other.
    auto d = parse_er_diagram(er_samples()[3].source);
    DiagramScene s = layout_er(*d, 0, 12, approx);
    auto b = boxes_of(s);
    auto labels = items_of<Text>(s, [](const Text& t) { return t.color.kind == 7; });
    ASSERT_EQ(labels.size(), 4u);
    for (auto* l : labels) {
      Rect lr{l->x, l->y, l->w, l->h};
      for (const Rect& r : b) EXPECT_FALSE(overlap(lr, r)) << l->content;
    }
  }
}

// Two relationships between different pairs of entities never run along one line: no shared stub,
// marker or stretch of path, so each entity is seen tied to its own edges.
TEST(ErLayout, RelationshipsOfDifferentPairsShareNoSegment) {
  std::vector<std::pair<std::string, std::string>> cases;
  for (const auto& sample : er_samples()) cases.push_back({std::string(sample.name), std::string(sample.source)});
  cases.push_back({"one entity, four neighbours", "erDiagram\nHUB ||--o{ A : a\nHUB ||--o{ B : b\nHUB ||--o{ C : c\nHUB ||--o{ D : d"});
  cases.push_back({"two parents, one child", "erDiagram\nP ||--o{ K : x\nQ ||--o{ K : y\nR ||--o{ K : z"});
  cases.push_back({"a gap crossed by six", "erDiagram\nA ||--o{ X : 1\nB ||--o{ X : 2\nA ||--o{ Y : 3\nB ||--o{ Y : 4\n"
                                           "C ||--o{ X : 5\nC ||--o{ Y : 6"});
  cases.push_back({"long routes beside short ones", "erDiagram\nA ||--o{ B : x\nB ||--o{ C : y\nA ||--o{ C : p\n"
                                                    "D ||--o{ C : q\nA ||--o{ E : r\nE ||--o{ C : s"});
  cases.push_back({"same column", "erDiagram\nA ||--o{ B : x\nA ||--o{ C : y\nB }o--o{ C : z\nC }o--o{ B : w\nB ||--|| B : self"});
  struct Segment {
    Point a, b;
  };
  for (const auto& [name, source] : cases) {
    SCOPED_TRACE(name);
    auto d = parse_er_diagram(source);
    ASSERT_TRUE(d);
    for (const TextMeasurer* m : {static_cast<const TextMeasurer*>(&qt_measurer())}) {
      DiagramScene s = layout_er(*d, 0, 12, *m);
      // Items come relationship by relationship: the path (four points or more), its two stubs
      // (22 long, from the entity edge) and the markers' lines.
      std::vector<std::vector<Segment>> segments;
      for (const SceneItem& item : s.items) {
        const auto* line = std::get_if<Polyline>(&item);
        if (!line || line->color.kind != 6) continue;
        if (line->points.size() >= 4) segments.emplace_back();
        ASSERT_FALSE(segments.empty());
        for (std::size_t k = 0; k + 1 < line->points.size(); ++k) segments.back().push_back({line->points[k], line->points[k + 1]});
      }
      ASSERT_EQ(segments.size(), d->relationships.size());
      auto pair_of = [&](std::size_t i) { return std::minmax(d->relationships[i].from, d->relationships[i].to); };
      auto overlap = [](float a0, float a1, float b0, float b1) {
        return std::min(std::max(a0, a1), std::max(b0, b1)) - std::max(std::min(a0, a1), std::min(b0, b1));
      };
      for (std::size_t i = 0; i < segments.size(); ++i)
        for (std::size_t j = i + 1; j < segments.size(); ++j) {
          if (pair_of(i) == pair_of(j)) continue;
          for (const Segment& p : segments[i])
            for (const Segment& q : segments[j]) {
              const bool ph = std::fabs(p.a.y - p.b.y) < 0.01f, qh = std::fabs(q.a.y - q.b.y) < 0.01f;
              const bool pv = std::fabs(p.a.x - p.b.x) < 0.01f, qv = std::fabs(q.a.x - q.b.x) < 0.01f;
              const bool shared = (ph && qh && std::fabs(p.a.y - q.a.y) < 0.5f && overlap(p.a.x, p.b.x, q.a.x, q.b.x) > 1) ||
                                  (pv && qv && std::fabs(p.a.x - q.a.x) < 0.5f && overlap(p.a.y, p.b.y, q.a.y, q.b.y) > 1);
              EXPECT_FALSE(shared) << "relationships " << i << " and " << j << " share (" << p.a.x << "," << p.a.y
                                   << ")-(" << p.b.x << "," << p.b.y << ") and (" << q.a.x << "," << q.a.y << ")-("
                                   << q.b.x << "," << q.b.y << ")";
            }
        }
    }
  }
}

class RecordingMeasurer : public TextMeasurer {
 public:
  mutable float size = 0, line_height = 0;
  TextSize measure(std::string_view, float font_px, float lh, TextStyle) const override {
    size = font_px;
    line_height = lh;
    return TextSize{10, font_px * lh};
  }
};

TEST(Scene, FinishAndMeasure) {
  {
    Text t;
    t.content = "x";
    t.background = DiagramColor::of(17);
    t.w = 10;
    t.h = 5;
    DiagramScene s = finish_scene({SceneItem(t)}, DiagramKind::Er);
    const Text& out = std::get<Text>(s.items[0]);
    EXPECT_FLOAT_EQ(out.x, 3);
    EXPECT_FLOAT_EQ(out.y, 3);
    EXPECT_FLOAT_EQ(s.width, 16);
    EXPECT_EQ(s.kind, DiagramKind::Er);
  }
  {
    std::vector<SceneItem> items{SceneItem(Shape{std::nullopt, CircleGeometry{5, -20, -30}, DiagramColor::of(1), std::nullopt, 1}),
                                 SceneItem(Polyline{{{-10, -10}, {-5, NAN}}, std::nullopt, {}, 1, false})};
    DiagramScene s = finish_scene(items, DiagramKind::Flowchart);
    Rect b = scene_item_box(s.items[0]);
    EXPECT_FLOAT_EQ(b.x, 0);
    EXPECT_FLOAT_EQ(b.y, 0);
    EXPECT_GT(s.width, 0);
    EXPECT_EQ(finish_scene({}, DiagramKind::Sequence).width, 0);
  }
  RecordingMeasurer rec;
  EXPECT_EQ(label_text_measure(rec, "", 12, 1.32f, TextStyle::Regular).w, 0);
  EXPECT_EQ(label_text_measure(rec, "x", 0, 1.32f, TextStyle::Regular).w, 0);
  label_text_measure(rec, "x", 0.5f, 0.2f, TextStyle::Regular);
  EXPECT_EQ(rec.size, 1);
  EXPECT_EQ(rec.line_height, 0.5f);
  QtTextMeasurer qt;
  TextSize one = label_text_measure(qt, "line", 12, 1.32f, TextStyle::Regular);
  TextSize two = label_text_measure(qt, "line\nline", 12, 1.32f, TextStyle::Regular);
  EXPECT_NEAR(two.h, 2 * one.h, 0.01);
  EXPECT_NEAR(two.w, one.w, 0.01);
  EXPECT_GT(label_text_measure(qt, "line", 12, 1.32f, TextStyle::Bold).w, one.w);
}

TEST(Scene, LayoutDiagramDispatchesAndEmptyDiagramsGiveEmptyScenes) {
  ApproxTextMeasurer approx;
  for (const char* src : {"graph TD\nA-->B", "sequenceDiagram\nA->>B: x", "erDiagram\nA ||--|| B"}) {
    auto p = parse_diagram(src);
    ASSERT_TRUE(p);
    EXPECT_EQ(layout_diagram(*p, 500, 12, approx).kind, diagram_kind(*p));
  }
  EXPECT_EQ(layout_flowchart(FlowchartGraph{}, 12, {}, 1).items.size(), 0u);
  EXPECT_EQ(layout_sequence(SequenceDiagram{}, 500, 12, approx).width, 0);
  EXPECT_EQ(layout_er(ErDiagram{}, 500, 12, approx).height, 0);
}

}  // namespace
}  // namespace veknative::diagram
