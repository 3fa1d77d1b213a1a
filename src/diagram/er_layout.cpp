// Entity-relationship layout: entities in columns by rank, orthogonal relationship lines.
#include <algorithm>
#include <cmath>
#include <string>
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
    case ErCardinality::ExactlyOne: bar(13); bar(18); break;
    case ErCardinality::ZeroOrOne: dot(); bar(18); break;
    case ErCardinality::OneOrMore: crow(); bar(18); break;
    case ErCardinality::ZeroOrMore: crow(); dot(); break;
  }
}

Route route_er_relationship(const EntityBox& A, ErCardinality ca, const EntityBox& B, ErCardinality cb,
                            std::size_t distance, float col_right_a, float col_left_b, float bottom, int lane,
                            int ordinal) {
  Route r;
  float top = std::max(A.y, B.y), bot = std::min(A.y + A.h, B.y + B.h);
  float ya, yb;
  if (bot > top) {
    ya = yb = (top + bot) / 2;
  } else {
    ya = A.y + A.h / 2;
    yb = B.y + B.h / 2;
  }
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
  return std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x) > 0 && std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y) > 0;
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
    if (many(r.from_cardinality) && !many(r.to_cardinality)) edges.push_back({r.to, r.from});
    else edges.push_back({r.from, r.to});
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

  std::vector<SceneItem> items;
  std::vector<Rect> placed;
  int ordinal = 0, lane = 0;
  for (const ErRelationship& rel : d.relationships) {
    if (rel.from >= n || rel.to >= n) continue;
    Route route;
    if (rel.from == rel.to) {
      const EntityBox& b = box[rel.from];
      float R = b.x + b.w, y1 = b.y + 0.3f * b.h, y2 = b.y + 0.7f * b.h;
      route.points = {{R + 22, y1}, {R + 34, y1}, {R + 34, y2}, {R + 22, y2}};
      route.left = EndMarker{{R, y1}, 1, 0, rel.from_cardinality};
      route.right = EndMarker{{R, y2}, 1, 0, rel.to_cardinality};
    } else {
      const EntityBox& bf = box[rel.from];
      const EntityBox& bt = box[rel.to];
      std::size_t l, r;
      ErCardinality cl, cr;
      if (bt.x + bt.w <= bf.x) {
        l = rel.to, r = rel.from, cl = rel.to_cardinality, cr = rel.from_cardinality;
      } else {
        l = rel.from, r = rel.to, cl = rel.from_cardinality, cr = rel.to_cardinality;
      }
      std::size_t distance = rank[r] > rank[l] ? rank[r] - rank[l] : 0;
      route = route_er_relationship(box[l], cl, box[r], cr, distance, col_left[rank[l]] + col_width[rank[l]],
                                    col_left[rank[r]], H, lane, ordinal);
    }
    Polyline path{route.points, std::nullopt, DiagramColor::of(6), 1.2f, false};
    if (rel.non_identifying) path.dash = 6.0f;
    items.emplace_back(std::move(path));
    // Short stubs join the route to the entity edges through the markers, so that the bars and
    // circles sit on the line instead of floating beside the box.
    for (const EndMarker* mk : {&route.left, &route.right}) {
      Polyline stub{{mk->p, Point{mk->p.x + 22 * mk->dx, mk->p.y + 22 * mk->dy}}, std::nullopt, DiagramColor::of(6), 1.2f, false};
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
        obstacles.push_back(mk->dx > 0 ? Rect{mk->p.x, mk->p.y - 10, 22, 20} : Rect{mk->p.x - 22, mk->p.y - 10, 22, 20});
      struct Candidate {
        float len;
        Point mid;
      };
      std::vector<Candidate> cands;
      for (std::size_t k = 0; k + 1 < route.points.size(); ++k) {
        Point a = route.points[k], b = route.points[k + 1];
        cands.push_back({std::hypot(b.x - a.x, b.y - a.y), {(a.x + b.x) / 2, (a.y + b.y) / 2}});
      }
      std::stable_sort(cands.begin(), cands.end(), [](const Candidate& a, const Candidate& b) { return a.len > b.len; });
      std::optional<Rect> chosen;
      for (const Candidate& c : cands) {
        for (float off : {0.0f, -s, s, -2 * s, 2 * s}) {
          Rect lb{c.mid.x - ls.w / 2, c.mid.y - ls.h / 2 + off, ls.w, ls.h};
          Rect grown{lb.x - 5, lb.y - 5, lb.w + 10, lb.h + 10};
          bool clear = std::none_of(obstacles.begin(), obstacles.end(), [&](const Rect& o) { return overlaps(grown, o); });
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
    ++ordinal;
    std::size_t diff = rank[rel.from] > rank[rel.to] ? rank[rel.from] - rank[rel.to] : rank[rel.to] - rank[rel.from];
    if (diff > 1) ++lane;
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
    items.emplace_back(Shape{std::nullopt, RectGeometry{8, b.x, b.y, b.w, b.h}, DiagramColor::of(4), DiagramColor::of(5), 1.2f});
    items.emplace_back(text_item(display_name(e), b.x + 12, b.y + 8, f.F, TextStyle::Bold, 0, std::nullopt));
    items.emplace_back(Polyline{{{b.x, b.y + b.header}, {b.x + b.w, b.y + b.header}}, std::nullopt, DiagramColor::of(5), 1.0f, false});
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
