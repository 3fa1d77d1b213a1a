// Entity-relationship layout: entities in columns by rank, orthogonal relationship lines.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "diagram/er.hpp"

namespace veknative::diagram {
namespace {

struct EntityBox {
  float x = 0, y = 0, w = 0, h = 0, header = 0, row = 13;
};

struct EndMarker {
  Point p;
  float dx = 0, dy = 0;
  ErCardinality card = ErCardinality::ExactlyOne;
};

struct Route {
  std::vector<Point> points;
  EndMarker left, right;
};

struct Fonts {
  float F, Fs, Fx;
};

const std::string& display_name(const ErEntity& e) { return e.label ? *e.label : e.id; }

EntityBox measure_er_entity(const ErEntity& e, const Fonts& f, const TextMeasurer& m) {
  auto measure = [&](std::string_view t, float size, TextStyle style) {
    return label_text_measure(m, t, size, kLabelLineHeight, style);
  };
  // The title is drawn bold; sizing the box by the bold width keeps a long title inside it.
  TextSize title = measure(display_name(e), f.F, TextStyle::Regular);
  title.w = std::max(title.w, measure(display_name(e), f.F, TextStyle::Bold).w);
  float widest = 0, row_h = 13;
  for (const ErAttribute& a : e.attributes) {
    TextSize tn = measure(a.type + " " + a.name, f.Fs, TextStyle::Mono);
    float w = tn.w, h = tn.h;
    for (const std::string& k : a.keys) {
      TextSize ks = measure(k, f.Fx, TextStyle::Mono);
      w += ks.w + 7;
      h = std::max(h, ks.h);
    }
    if (a.comment) {
      TextSize cs = measure(*a.comment, f.Fs, TextStyle::Regular);
      w += cs.w + 7;
      h = std::max(h, cs.h);
    }
    widest = std::max(widest, w);
    row_h = std::max(row_h, h + 6);
  }
  EntityBox b;
  b.w = std::max(std::max(widest, title.w) + 24, 120.0f);
  b.header = title.h + 16;
  b.h = b.header + float(e.attributes.size()) * row_h + 8;
  b.row = row_h;
  return b;
}

Polyline line2(Point a, Point b) { return Polyline{{a, b}, std::nullopt, DiagramColor::of(6), 1.2f, false}; }

void add_marker(std::vector<SceneItem>& items, const EndMarker& mk) {
  Point P = mk.p;
  float Dx = mk.dx, Dy = mk.dy, Qx = mk.dy, Qy = -mk.dx;
  auto at = [&](float d, float q) { return Point{P.x + d * Dx + q * Qx, P.y + d * Dy + q * Qy}; };
  auto crow = [&] {
    items.emplace_back(line2(at(8, 0), at(0, 5)));
    items.emplace_back(line2(at(8, 0), P));
    items.emplace_back(line2(at(8, 0), at(0, -5)));
  };
  auto bar = [&](float d) { items.emplace_back(line2(at(d, -4.5f), at(d, 4.5f))); };
  auto dot = [&] {
    Point c = at(13, 0);
    items.emplace_back(Shape{std::nullopt, CircleGeometry{2.4f, c.x, c.y}, DiagramColor::of(6), std::nullopt, 1.0f});
  };
  switch (mk.card) {
    case ErCardinality::ExactlyOne:
      bar(13);
      bar(18);
      break;
    case ErCardinality::ZeroOrOne:
      dot();
      bar(18);
      break;
    case ErCardinality::OneOrMore:
      crow();
      bar(18);
      break;
    case ErCardinality::ZeroOrMore:
      crow();
      dot();
      break;
  }
}

// Where a relationship meets its two boxes when it is the only one on those sides: the middle of
// the rows both boxes span, or each box's middle.
std::pair<float, float> end_heights(const EntityBox& A, const EntityBox& B) {
  float top = std::max(A.y, B.y), bot = std::min(A.y + A.h, B.y + B.h);
  if (bot > top) return {(top + bot) / 2, (top + bot) / 2};
  return {A.y + A.h / 2, B.y + B.h / 2};
}

Route route_er_relationship(const EntityBox& A, ErCardinality ca, const EntityBox& B, ErCardinality cb,
                            std::size_t distance, float col_right_a, float col_left_b, float bottom, int lane,
                            int ordinal, std::pair<float, float> ends) {
  Route r;
  const auto [ya, yb] = ends;
  float ar = A.x + A.w, br = B.x + B.w;
  r.left = EndMarker{{ar, ya}, 1, 0, ca};
  r.right = EndMarker{{B.x, yb}, -1, 0, cb};
  if (distance == 0) {
    float M = std::max(ar, br);
    r.points = {{ar + 22, ya}, {M + 22.666666f, ya}, {M + 22.666666f, yb}, {br + 22, yb}};
    r.right = EndMarker{{br, yb}, 1, 0, cb};
  } else if (distance == 1) {
    float mid = float(ordinal % 3) * 8 + (ar + B.x) / 2 - 8;
    r.points = {{ar + 22, ya}, {mid, ya}, {mid, yb}, {B.x - 22, yb}};
  } else {
    float U = col_right_a, V = col_left_b, Y = bottom + 26 + 18 * float(lane);
    r.points = {{ar + 22, ya}, {U + 34, ya}, {U + 34, Y}, {V - 34, Y}, {V - 34, yb}, {B.x - 22, yb}};
  }
  return r;
}

bool overlaps(const Rect& a, const Rect& b) {
  return std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x) > 0 &&
         std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y) > 0;
}

}  // namespace

DiagramScene layout_er(const ErDiagram& d, float /*width*/, float font_px, const TextMeasurer& measurer) {
  const std::size_t n = d.entities.size();
  if (n == 0) return DiagramScene{{}, 0, 0, DiagramKind::Er};
  Fonts f;
  f.F = (!std::isfinite(font_px) || font_px < 1) ? 12.0f : std::clamp(font_px, 8.0f, 48.0f);
  f.Fs = std::isnan(font_px) ? 8.0f : std::max(font_px - 1, 8.0f);
  if (!std::isfinite(f.Fs)) f.Fs = 8.0f;  // an infinite size would make no text at all
  f.Fx = std::max(f.Fs - 1, 7.0f);
  auto measure = [&](std::string_view t, float size, TextStyle style) {
    return label_text_measure(measurer, t, size, kLabelLineHeight, style);
  };
  std::vector<EntityBox> box(n);
  for (std::size_t i = 0; i < n; ++i) box[i] = measure_er_entity(d.entities[i], f, measurer);

  // Ranks: edges run from the "one" side to the "many" side.
  auto many = [](ErCardinality c) { return c == ErCardinality::OneOrMore || c == ErCardinality::ZeroOrMore; };
  std::vector<std::pair<std::size_t, std::size_t>> edges;
  for (const ErRelationship& r : d.relationships) {
    if (r.from == r.to || r.from >= n || r.to >= n) continue;
    if (many(r.from_cardinality) && !many(r.to_cardinality))
      edges.push_back({r.to, r.from});
    else
      edges.push_back({r.from, r.to});
  }
  std::vector<std::size_t> rank(n, 0);
  for (std::size_t pass = 0; pass < n; ++pass) {
    bool changed = false;
    for (auto [a, b] : edges) {
      std::size_t r = std::min(rank[a] + 1, n - 1);
      if (rank[b] < r) {
        rank[b] = r;
        changed = true;
      }
    }
    if (!changed) break;
  }
  // A box is tall enough for the relationship ends on each of its sides to lie 12 apart, so that
  // their markers stay apart (a side with one end takes no room of its own). Which side an end
  // meets follows from the ranks: the left of two boxes in different columns meets its partner
  // with its right side, the other with its left; in one column both use the right side.
  {
    std::vector<std::array<std::size_t, 2>> ends_on(n, {0, 0});  // left side, right side
    for (const ErRelationship& r : d.relationships) {
      if (r.from >= n || r.to >= n) continue;
      if (r.from == r.to) {
        ends_on[r.from][1] += 2;
      } else if (rank[r.from] == rank[r.to]) {
        ++ends_on[r.from][1], ++ends_on[r.to][1];
      } else {
        const bool from_left = rank[r.from] < rank[r.to];
        ++ends_on[from_left ? r.from : r.to][1];
        ++ends_on[from_left ? r.to : r.from][0];
      }
    }
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t k = std::max(ends_on[i][0], ends_on[i][1]);
      if (k >= 2) box[i].h = std::max(box[i].h, 12.0f * float(k) + 24.0f);
    }
  }
  std::size_t max_rank = *std::max_element(rank.begin(), rank.end());
  std::vector<std::vector<std::size_t>> columns(max_rank + 1);
  for (std::size_t i = 0; i < n; ++i) columns[rank[i]].push_back(i);
  std::vector<float> col_left(columns.size()), col_width(columns.size(), 0), col_height(columns.size(), 0);
  for (std::size_t c = 0; c < columns.size(); ++c) {
    for (std::size_t i : columns[c]) col_width[c] = std::max(col_width[c], box[i].w);
    col_left[c] = c == 0 ? 0 : col_left[c - 1] + col_width[c - 1] + 68;
    float y = 0;
    for (std::size_t k = 0; k < columns[c].size(); ++k) {
      EntityBox& b = box[columns[c][k]];
      if (k > 0) y += 26;
      b.y = y;
      b.x = col_left[c] + (col_width[c] - b.w) / 2;
      y += b.h;
    }
    col_height[c] = y;
  }
  float tallest = *std::max_element(col_height.begin(), col_height.end());
  for (std::size_t c = 0; c < columns.size(); ++c)
    if (col_height[c] < tallest)
      for (std::size_t i : columns[c]) box[i].y += (tallest - col_height[c]) / 2;
  float H = 0;
  for (const EntityBox& b : box) H = std::max(H, b.y + b.h);

  // Each relationship's ends: which box and side each meets, and at what height. Several ends on
  // one side of a box are spread over its height in the order of where their other ends lie, so
  // that no two relationships share a stub, a marker or a line.
  struct Ends {
    std::size_t l = 0, r = 0;
    ErCardinality cl{}, cr{};
    std::size_t distance = 0;
    float yl = 0, yr = 0;
  };
  std::vector<std::optional<Ends>> plan(d.relationships.size());
  struct SideEnd {
    std::size_t rel;
    bool left_end;
    float toward;  // the other end's height, for the order
  };
  std::map<std::pair<std::size_t, int>, std::vector<SideEnd>> sides;  // (box, 0 left / 1 right)
  for (std::size_t i = 0; i < d.relationships.size(); ++i) {
    const ErRelationship& rel = d.relationships[i];
    if (rel.from >= n || rel.to >= n) continue;
    Ends e;
    if (rel.from == rel.to) {
      const EntityBox& b = box[rel.from];
      e.l = e.r = rel.from;
      e.cl = rel.from_cardinality, e.cr = rel.to_cardinality;
      e.yl = b.y + 0.3f * b.h, e.yr = b.y + 0.7f * b.h;
      sides[{rel.from, 1}].push_back({i, true, e.yl});
      sides[{rel.from, 1}].push_back({i, false, e.yr});
    } else {
      const EntityBox& bf = box[rel.from];
      const EntityBox& bt = box[rel.to];
      if (bt.x + bt.w <= bf.x) {
        e.l = rel.to, e.r = rel.from, e.cl = rel.to_cardinality, e.cr = rel.from_cardinality;
      } else {
        e.l = rel.from, e.r = rel.to, e.cl = rel.from_cardinality, e.cr = rel.to_cardinality;
      }
      e.distance = rank[e.r] > rank[e.l] ? rank[e.r] - rank[e.l] : 0;
      std::tie(e.yl, e.yr) = end_heights(box[e.l], box[e.r]);
      sides[{e.l, 1}].push_back({i, true, e.yr});
      sides[{e.r, e.distance == 0 ? 1 : 0}].push_back({i, false, e.yl});
    }
    plan[i] = e;
  }
  for (auto& [side, ends] : sides) {
    if (ends.size() < 2) continue;
    std::stable_sort(ends.begin(), ends.end(), [](const SideEnd& a, const SideEnd& b) { return a.toward < b.toward; });
    const EntityBox& b = box[side.first];
    const float top = b.y + 6, span = std::max(b.h - 12, 0.0f);
    for (std::size_t k = 0; k < ends.size(); ++k) {
      const float y = top + span * float(k + 1) / float(ends.size() + 1);
      Ends& e = *plan[ends[k].rel];
      (ends[k].left_end ? e.yl : e.yr) = y;
    }
  }
  // A self-relationship keeps its upper end above its lower one.
  for (std::size_t i = 0; i < plan.size(); ++i)
    if (plan[i] && plan[i]->l == plan[i]->r && plan[i]->yl > plan[i]->yr) std::swap(plan[i]->yl, plan[i]->yr);

  // The straight runs of the lines placed so far: a new line moves its vertical runs aside rather
  // than lie along (or within 3 pixels of) another pair's run, vertical or horizontal.
  struct Run {
    bool vertical;
    float at, from, to;  // x of a vertical run, y of a horizontal one; the other coordinate's span
    std::pair<std::size_t, std::size_t> pair;
  };
  std::vector<Run> runs;
  auto run_of = [](Point a, Point b, std::pair<std::size_t, std::size_t> pair) {
    const bool vertical = std::fabs(a.x - b.x) < 0.01f;
    return vertical ? Run{true, a.x, std::min(a.y, b.y), std::max(a.y, b.y), pair}
                    : Run{false, a.y, std::min(a.x, b.x), std::max(a.x, b.x), pair};
  };
  auto clashes = [&](const std::vector<Point>& pts, std::pair<std::size_t, std::size_t> pair) {
    for (std::size_t k = 0; k + 1 < pts.size(); ++k) {
      const Run n = run_of(pts[k], pts[k + 1], pair);
      for (const Run& r : runs)
        if (r.pair != pair && r.vertical == n.vertical && std::fabs(r.at - n.at) < 3.0f &&
            std::min(r.to, n.to) - std::max(r.from, n.from) > -1.0f)
          return true;
    }
    return false;
  };
  auto keep_runs = [&](const std::vector<Point>& pts, std::pair<std::size_t, std::size_t> pair) {
    for (std::size_t k = 0; k + 1 < pts.size(); ++k) runs.push_back(run_of(pts[k], pts[k + 1], pair));
  };
  // Moves the vertical run made of points i and i + 1 to x when that is free, else to the first
  // of x + step, x - step, x + 2 step, … within [lo, hi] that is; when none is, the steps halve,
  // down to a quarter. The points of the line that the clash test looks at are [first, last].
  auto move_aside = [&](std::vector<Point>& pts, std::size_t i, float step, float lo, float hi, std::size_t first,
                        std::size_t last, std::pair<std::size_t, std::size_t> pair) {
    const float x = pts[i].x;
    auto fits = [&](float c) {
      pts[i].x = pts[i + 1].x = c;
      return !clashes(std::vector<Point>(pts.begin() + std::ptrdiff_t(first), pts.begin() + std::ptrdiff_t(last) + 1),
                      pair);
    };
    if (fits(x)) return;
    for (float s = step; s >= step / 4; s /= 2)
      for (int k = 1; k < 64; ++k) {
        const int m = (k + 1) / 2 * (k % 2 == 1 ? 1 : -1);
        const float c = x + s * float(m);
        if (c >= lo && c <= hi && fits(c)) return;
      }
    pts[i].x = pts[i + 1].x = x;
  };

  // Two counters, in relationship order: the ordinal (for the channel) and the lane below the entities.
  const std::size_t rel_count = d.relationships.size();
  std::vector<int> ordinal_of(rel_count, 0), lane_of(rel_count, 0);
  {
    int ordinal = 0, lane = 0;
    for (std::size_t index = 0; index < rel_count; ++index) {
      const ErRelationship& rel = d.relationships[index];
      if (!plan[index]) continue;
      ordinal_of[index] = ordinal++;
      lane_of[index] = lane;
      std::size_t diff = rank[rel.from] > rank[rel.to] ? rank[rel.from] - rank[rel.to] : rank[rel.to] - rank[rel.from];
      if (diff > 1) ++lane;
    }
  }
  // Routes are placed longest first: a line below the entities has the least room to move, a
  // channel between two columns the most.
  std::vector<std::size_t> order;
  for (std::size_t index = 0; index < rel_count; ++index)
    if (plan[index]) order.push_back(index);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    auto weight = [&](std::size_t i) {
      return plan[i]->l == plan[i]->r ? 3 : plan[i]->distance >= 2 ? 2 : plan[i]->distance == 0 ? 1 : 0;
    };
    return weight(a) > weight(b);
  });
  std::vector<Route> routes(rel_count);
  for (std::size_t index : order) {
    const ErRelationship& rel = d.relationships[index];
    if (!plan[index]) continue;
    const Ends& e = *plan[index];
    const auto pair = std::minmax(e.l, e.r);
    Route& route = routes[index];
    if (rel.from == rel.to) {
      const EntityBox& b = box[rel.from];
      float R = b.x + b.w, y1 = e.yl, y2 = e.yr;
      route.points = {{R + 22, y1}, {R + 34, y1}, {R + 34, y2}, {R + 22, y2}};
      route.left = EndMarker{{R, y1}, 1, 0, rel.from_cardinality};
      route.right = EndMarker{{R, y2}, 1, 0, rel.to_cardinality};
    } else {
      const std::size_t l = e.l, r = e.r;
      const float col_right = col_left[rank[l]] + col_width[rank[l]];
      route = route_er_relationship(box[l], e.cl, box[r], e.cr, e.distance, col_right, col_left[rank[r]], H,
                                    lane_of[index], ordinal_of[index], {e.yl, e.yr});
      // The vertical runs: a channel between the columns, the column's right side, or the two
      // drops of a route below the entities.
      auto& pts = route.points;
      if (e.distance == 1) {
        move_aside(pts, 1, 8, col_right + 23, col_left[rank[r]] - 23, 0, 3, pair);
      } else if (e.distance == 0) {
        move_aside(pts, 1, 8, pts[1].x, pts[1].x + 8 * 32, 0, 3, pair);
      } else {
        move_aside(pts, 1, 6, col_right + 23, col_right + 68 - 23, 0, 2, pair);
        move_aside(pts, 3, 6, col_left[rank[r]] - 68 + 23, col_left[rank[r]] - 23, 3, 5, pair);
      }
    }
    keep_runs(route.points, pair);
    for (const EndMarker* mk : {&route.left, &route.right})
      keep_runs({mk->p, Point{mk->p.x + 22 * mk->dx, mk->p.y + 22 * mk->dy}}, pair);
  }

  std::vector<SceneItem> items;
  std::vector<Rect> placed;
  for (std::size_t index = 0; index < rel_count; ++index) {
    const ErRelationship& rel = d.relationships[index];
    if (!plan[index]) continue;
    const Route& route = routes[index];
    Polyline path{route.points, std::nullopt, DiagramColor::of(6), 1.2f, false};
    if (rel.non_identifying) path.dash = 6.0f;
    items.emplace_back(std::move(path));
    // Short stubs join the route to the entity edges through the markers, so that the bars and
    // circles sit on the line instead of floating beside the box.
    for (const EndMarker* mk : {&route.left, &route.right}) {
      Polyline stub{
          {mk->p, Point{mk->p.x + 22 * mk->dx, mk->p.y + 22 * mk->dy}}, std::nullopt, DiagramColor::of(6), 1.2f, false};
      if (rel.non_identifying) stub.dash = 6.0f;
      items.emplace_back(std::move(stub));
    }
    add_marker(items, route.left);
    add_marker(items, route.right);
    if (rel.label) {
      TextSize ls = measure(*rel.label, f.Fs, TextStyle::Regular);
      float s = ls.h + 5;
      std::vector<Rect> obstacles;
      for (const EntityBox& b : box) obstacles.push_back(Rect{b.x, b.y, b.w, b.h});
      obstacles.insert(obstacles.end(), placed.begin(), placed.end());
      for (const EndMarker* mk : {&route.left, &route.right})
        obstacles.push_back(mk->dx > 0 ? Rect{mk->p.x, mk->p.y - 10, 22, 20}
                                       : Rect{mk->p.x - 22, mk->p.y - 10, 22, 20});
      struct Candidate {
        float len;
        Point mid;
      };
      std::vector<Candidate> cands;
      for (std::size_t k = 0; k + 1 < route.points.size(); ++k) {
        Point a = route.points[k], b = route.points[k + 1];
        cands.push_back({std::hypot(b.x - a.x, b.y - a.y), {(a.x + b.x) / 2, (a.y + b.y) / 2}});
      }
      std::stable_sort(cands.begin(), cands.end(),
                       [](const Candidate& a, const Candidate& b) { return a.len > b.len; });
      std::optional<Rect> chosen;
      for (const Candidate& c : cands) {
        for (float off : {0.0f, -s, s, -2 * s, 2 * s}) {
          Rect lb{c.mid.x - ls.w / 2, c.mid.y - ls.h / 2 + off, ls.w, ls.h};
          Rect grown{lb.x - 5, lb.y - 5, lb.w + 10, lb.h + 10};
          bool clear =
              std::none_of(obstacles.begin(), obstacles.end(), [&](const Rect& o) { return overlaps(grown, o); });
          if (clear) {
            chosen = lb;
            break;
          }
        }
        if (chosen) break;
      }
      if (!chosen) {
        chosen = cands.empty() ? Rect{0, 0, ls.w, ls.h}
                               : Rect{cands[0].mid.x - ls.w / 2, cands[0].mid.y - ls.h / 2, ls.w, ls.h};
      }
      placed.push_back(*chosen);
      Text t;
      t.content = *rel.label;
      t.x = chosen->x;
      t.y = chosen->y;
      t.w = ls.w;
      t.h = ls.h;
      t.color = DiagramColor::of(7);
      t.background = DiagramColor::of(11);
      t.font_size = f.Fs;
      items.emplace_back(std::move(t));
    }
  }

  auto text_item = [&](std::string content, float x, float y, float size, TextStyle style, uint8_t color,
                       std::optional<uint8_t> bg) {
    Text t;
    TextSize sz = measure(content, size, style);
    t.content = std::move(content);
    t.x = x;
    t.y = y;
    t.w = sz.w;
    t.h = sz.h;
    t.color = DiagramColor::of(color);
    if (bg) t.background = DiagramColor::of(*bg);
    t.font_size = size;
    t.style = style;
    return t;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const EntityBox& b = box[i];
    const ErEntity& e = d.entities[i];
    items.emplace_back(
        Shape{std::nullopt, RectGeometry{8, b.x, b.y, b.w, b.h}, DiagramColor::of(4), DiagramColor::of(5), 1.2f});
    items.emplace_back(text_item(display_name(e), b.x + 12, b.y + 8, f.F, TextStyle::Bold, 0, std::nullopt));
    items.emplace_back(
        Polyline{{{b.x, b.y + b.header}, {b.x + b.w, b.y + b.header}}, std::nullopt, DiagramColor::of(5), 1.0f, false});
    float ry = b.y + b.header + 6;
    for (const ErAttribute& a : e.attributes) {
      Text tn = text_item(a.type + " " + a.name, b.x + 12, ry, f.Fs, TextStyle::Mono, 0, std::nullopt);
      float cursor = b.x + 12 + tn.w;
      items.emplace_back(std::move(tn));
      for (const std::string& k : a.keys) {
        cursor += 7;
        Text kt = text_item(k, cursor, ry, f.Fx, TextStyle::Mono, 3, 11);
        cursor += kt.w;
        items.emplace_back(std::move(kt));
      }
      if (a.comment) {
        cursor += 7;
        items.emplace_back(text_item(*a.comment, cursor, ry, f.Fs, TextStyle::Regular, 1, std::nullopt));
      }
      // Rows advance by the height the box reserved for them, so the last row stays inside it.
      ry += b.row;
    }
  }
  return finish_scene(std::move(items), DiagramKind::Er);
}

}  // namespace veknative::diagram
