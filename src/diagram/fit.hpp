// Fitting a rendered diagram into the room a view gives it: rendered again at a smaller text size
// when too wide, at a larger one when there is room and the view allows enlarging, then scaled
// by the user's zoom. Pure functions of the scenes the renderer gives; no Qt.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "diagram/scene.hpp"

namespace veknative::diagram {

struct DiagramViewRequest {
  float width = 0;   // available width
  float height = 0;  // available height (not finite: unlimited)
  float padding = 0;
  float zoom = 1;        // the user's zoom
  float zoom_limit = 1;  // the largest enlargement the view allows
  bool fit_height = false;
};

using DiagramScenePtr = std::shared_ptr<const DiagramScene>;
// Renders the source at a width and a text size; none when it does not render.
using DiagramRender = std::function<DiagramScenePtr(float width, float scale)>;

// The display scale and the rendering to show (none when the source does not render).
std::pair<float, DiagramScenePtr> fit_diagram(const DiagramRender& render, float base_width, float start_scale,
                                              const DiagramViewRequest& request);

// The scene with every coordinate, size, stroke and text size multiplied by the factor.
DiagramScene scale_diagram(const DiagramScene& scene, float factor);

}  // namespace veknative::diagram
