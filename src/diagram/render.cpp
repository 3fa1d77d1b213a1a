#include "diagram/render.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "diagram/text_util.hpp"

namespace veknative::diagram {
namespace {

void shift_item(SceneItem& item, float dx, float dy) {
  std::visit(
      [&](auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Shape>) {
          std::visit(
              [&](auto& g) {
                using G = std::decay_t<decltype(g)>;
                if constexpr (std::is_same_v<G, CircleGeometry>) {
                  g.cx += dx;
                  g.cy += dy;
                } else {
                  g.x += dx;
                  g.y += dy;
                }
              },
              v.geometry);
        } else if constexpr (std::is_same_v<T, Polyline>) {
          for (Point& p : v.points) {
            p.x += dx;
            p.y += dy;
          }
        } else {
          v.x += dx;
          v.y += dy;
        }
      },
      item);
}

}  // namespace

Rect scene_item_box(const SceneItem& item) {
  if (const auto* s = std::get_if<Shape>(&item)) {
    return std::visit(
        [](const auto& g) -> Rect {
          using G = std::decay_t<decltype(g)>;
          if constexpr (std::is_same_v<G, CircleGeometry>)
            return Rect{g.cx - g.radius, g.cy - g.radius, 2 * g.radius, 2 * g.radius};
          else
            return Rect{g.x, g.y, g.w, g.h};
        },
        s->geometry);
  }
  if (const auto* p = std::get_if<Polyline>(&item)) {
    if (p->points.empty()) return Rect{};
    float x0 = std::numeric_limits<float>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
    for (const Point& q : p->points) {
      x0 = std::min(x0, q.x);
      y0 = std::min(y0, q.y);
      x1 = std::max(x1, q.x);
      y1 = std::max(y1, q.y);
    }
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return Rect{};
    return Rect{x0, y0, x1 - x0, y1 - y0};
  }
  const auto& t = std::get<Text>(item);
  float pad = t.background ? 3.0f : 0.0f;
  return Rect{t.x - pad, t.y - pad, t.w + 2 * pad, t.h + 2 * pad};
}

DiagramScene finish_scene(std::vector<SceneItem> items, DiagramKind kind) {
  DiagramScene scene;
  scene.kind = kind;
  float min_x = std::numeric_limits<float>::infinity(), min_y = min_x;
  float max_x = -min_x, max_y = -min_x;
  for (const SceneItem& item : items) {
    Rect b = scene_item_box(item);
    // fmin/fmax ignore NaN operands.
    min_x = std::fmin(min_x, b.x);
    min_y = std::fmin(min_y, b.y);
    max_x = std::fmax(max_x, b.x + b.w);
    max_y = std::fmax(max_y, b.y + b.h);
  }
  if (!items.empty() && std::isfinite(min_x) && std::isfinite(min_y)) {
    if (min_x != 0 || min_y != 0)
      for (SceneItem& item : items) shift_item(item, -min_x, -min_y);
    float w = max_x - min_x, h = max_y - min_y;
    scene.width = std::isfinite(w) ? std::max(w, 0.0f) : 0.0f;
    scene.height = std::isfinite(h) ? std::max(h, 0.0f) : 0.0f;
  }
  scene.items = std::move(items);
  return scene;
}

TextSize label_text_measure(const TextMeasurer& measurer, std::string_view content, float font_px, float line_height,
                            TextStyle style) {
  if (content.empty() || !std::isfinite(font_px) || font_px <= 0) return TextSize{};
  float size = std::max(font_px, 1.0f);
  float lh = std::isfinite(line_height) ? std::max(line_height, 0.5f) : 0.5f;
  TextSize s = measurer.measure(content, size, lh, style);
  return TextSize{std::isfinite(s.w) ? std::max(s.w, 0.0f) : 0.0f, std::isfinite(s.h) ? std::max(s.h, 0.0f) : 0.0f};
}

TextSize ApproxTextMeasurer::measure(std::string_view content, float font_px, float line_height,
                                     TextStyle style) const {
  bool mono = style == TextStyle::Mono || style == TextStyle::MonoBold;
  bool bold = style == TextStyle::Bold || style == TextStyle::MonoBold;
  float widest = 0, line = 0;
  int lines = 1;
  for (std::size_t i = 0; i < content.size();) {
    std::size_t len = 0;
    char32_t cp = text::decode_at(content, i, &len);
    i += len;
    if (cp == '\n') {
      widest = std::max(widest, line);
      line = 0;
      ++lines;
      continue;
    }
    float em;
    if (mono)
      em = 0.6f;
    else if (cp >= 0x2E80)
      em = 1.0f;
    else if (cp == ' ' || cp == 'i' || cp == 'l' || cp == 'j' || cp == '.' || cp == ',' || cp == '\'')
      em = 0.3f;
    else if (cp == 'm' || cp == 'w' || cp == 'M' || cp == 'W')
      em = 0.85f;
    else if (cp >= 'A' && cp <= 'Z')
      em = 0.66f;
    else
      em = 0.55f;
    if (bold && !mono) em *= 1.06f;
    line += em * font_px;
  }
  widest = std::max(widest, line);
  return TextSize{widest, float(lines) * font_px * line_height};
}

bool is_mermaid_language(std::string_view language) {
  std::string l = text::ascii_lower(text::trim(language));
  return l == "mmd" || l == "mermaid";
}

std::optional<ParsedDiagram> parse_diagram(std::string_view source) {
  auto lines = text::split_lines(source);
  auto header = text::find_header_line(lines);
  if (!header) return std::nullopt;
  std::string word = text::ascii_lower(text::first_word(text::trim(lines[*header])));
  if (word == "graph" || word == "flowchart") {
    if (auto g = parse_flowchart(source)) return ParsedDiagram(std::move(*g));
  } else if (word == "erdiagram") {
    if (auto d = parse_er_diagram(source)) return ParsedDiagram(std::move(*d));
  } else if (word == "sequencediagram") {
    if (auto d = parse_sequence_diagram(source)) return ParsedDiagram(std::move(*d));
  }
  return std::nullopt;
}

DiagramKind diagram_kind(const ParsedDiagram& diagram) { return static_cast<DiagramKind>(diagram.index()); }

DiagramScene layout_diagram(const ParsedDiagram& diagram, float width, float font_px, const TextMeasurer& measurer) {
  switch (diagram.index()) {
    case 0: return fit_flowchart(std::get<FlowchartGraph>(diagram), width, font_px, measurer);
    case 1: return layout_sequence(std::get<SequenceDiagram>(diagram), width, font_px, measurer);
    default: return layout_er(std::get<ErDiagram>(diagram), width, font_px, measurer);
  }
}

}  // namespace veknative::diagram
