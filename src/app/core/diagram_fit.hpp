// The App's diagram renderings: a bounded cache of laid-out diagrams by source, width and text
// size, and the fitting of a rendering into the room a view gives it (the fitting itself is the
// diagram module's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "diagram/fit.hpp"
#include "diagram/render.hpp"

namespace veknative::app {

using diagram::DiagramRender;
using diagram::DiagramScenePtr;
using diagram::DiagramViewRequest;
using diagram::fit_diagram;
using diagram::scale_diagram;

// Views are rebuilt every frame; a diagram source is parsed once and laid out once per width and
// text size. Used on the GUI thread only.
class DiagramRenderCache {
 public:
  static constexpr std::size_t kMaxPictures = 64;

  // The laid-out diagram of the source at that width and text size; none when the source is not a
  // diagram (remembered, so that it is not parsed again).
  DiagramScenePtr render(std::string_view source, float width, float scale);
  void clear();

  std::size_t picture_count() const { return pictures_.size(); }
  std::size_t source_count() const { return sources_.size(); }
  std::size_t parse_count() const { return parses_; }

 private:
  struct Source {
    std::string text;
    std::optional<diagram::ParsedDiagram> parsed;  // none: not a diagram
  };
  std::unordered_map<std::uint64_t, Source> sources_;  // by FNV-1a of the source
  std::map<std::tuple<std::uint64_t, std::uint32_t, std::uint32_t>, DiagramScenePtr> pictures_;
  std::size_t parses_ = 0;
};

// The rendering through the App's cache (uncached without one).
DiagramScenePtr render_diagram_cached(DiagramRenderCache* cache, std::string_view source, float width, float scale);

// fit_diagram over the App's cache: the display scale and the fitted rendering, or none.
std::pair<float, DiagramScenePtr> render_fitted_diagram(DiagramRenderCache* cache, std::string_view source,
                                                        float base_width, float start_scale,
                                                        const DiagramViewRequest& request);

}  // namespace veknative::app
