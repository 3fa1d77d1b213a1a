#include "diagram/fit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <variant>

namespace veknative::diagram {

namespace {

float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

}  // namespace

DiagramScene scale_diagram(const DiagramScene& scene, float f) {
  DiagramScene out = scene;
  out.width = scene.width * f;
  out.height = scene.height * f;
  if (std::fabs(f - 1.0f) <= std::numeric_limits<float>::epsilon()) return out;
  for (auto& item : out.items) {
    std::visit(
        [f](auto& i) {
          using I = std::decay_t<decltype(i)>;
          if constexpr (std::is_same_v<I, Shape>) {
            if (i.dash) *i.dash *= f;
            i.stroke_width *= f;
            std::visit(
                [f](auto& g) {
                  using G = std::decay_t<decltype(g)>;
                  if constexpr (std::is_same_v<G, CircleGeometry>) {
                    g.radius *= f;
                    g.cx *= f;
                    g.cy *= f;
                  } else {
                    g.x *= f;
                    g.y *= f;
                    g.w *= f;
                    g.h *= f;
                    if constexpr (std::is_same_v<G, RectGeometry>) g.radius *= f;
                    if constexpr (std::is_same_v<G, ParallelogramGeometry>) g.skew *= f;
                  }
                },
                i.geometry);
          } else if constexpr (std::is_same_v<I, Polyline>) {
            for (auto& p : i.points) {
              p.x *= f;
              p.y *= f;
            }
            if (i.dash) *i.dash *= f;
            i.width *= f;
          } else {
            i.x *= f;
            i.y *= f;
            i.w *= f;
            i.h *= f;
            i.font_size *= f;
          }
        },
        item);
  }
  return out;
}

std::pair<float, DiagramScenePtr> fit_diagram(const DiagramRender& render, float base_width, float start_scale,
                                              const DiagramViewRequest& request) {
  const float p = std::isfinite(request.padding) && request.padding > 0 ? request.padding : 0.0f;
  const float aw = std::max(finite_or(request.width, base_width), 1.0f);
  const float ah =
      std::isfinite(request.height) ? std::max(request.height - 2 * p, 1.0f) : std::numeric_limits<float>::infinity();
  float s = start_scale;
  DiagramScenePtr scene = render(base_width, s);
  if (!scene) return {1.0f, nullptr};

  // Too wide: rendered again at a smaller text size, at most twice.
  const float bound = std::max(aw - 2 * p, 1.0f);
  for (int pass = 0; pass < 2 && std::isfinite(scene->width) && scene->width > bound; ++pass) {
    const float ratio = std::clamp(bound / scene->width, 0.2f, 0.99f);
    if (std::fabs(ratio - 1.0f) <= 0.02f) break;
    s = std::max(ratio * s, 0.05f);
    scene = render(base_width, s);
    if (!scene) return {1.0f, nullptr};
  }

  // Room to spare and a view that allows enlarging: rendered once more at a larger size.
  if (std::isfinite(request.zoom_limit)) {
    const float z = std::clamp(request.zoom_limit, 0.05f, 8.0f);
    if (z > 1.02f) {
      float r = 1.0f;
      if (scene->width > 0 && scene->height > 0) {
        r = std::min(bound / scene->width, ah / scene->height);
        if (!std::isfinite(r)) r = 1.0f;
        if (r <= 0.02f) r = 0.01f;
      }
      if (std::min(z, r) > 1.02f) {
        s = std::min(s * std::min(z, r), 32.0f);
        scene = render(base_width, s);
        if (!scene) return {1.0f, nullptr};
      }
    }
  }

  float d = std::isfinite(request.zoom) && request.zoom > 0 ? std::clamp(request.zoom, 0.05f, 8.0f) : 1.0f;
  if (request.fit_height && scene->height * d > ah) {
    d = d * std::min(std::max(ah / scene->height, 0.05f / std::max(d, 0.01f)), 1.0f);
    d = std::max(d, 0.05f);
  }
  if (std::fabs(d - 1.0f) > 0.02f) return {d, std::make_shared<const DiagramScene>(scale_diagram(*scene, d))};
  return {d, scene};
}

}  // namespace veknative::diagram
