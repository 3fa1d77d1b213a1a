#include "app/core/diagram_fit.hpp"

#include <bit>

#include "app/core/hash.hpp"
#include "diagram/painter.hpp"

namespace veknative::app {

namespace {

const diagram::TextMeasurer& measurer() {
  static const diagram::QtTextMeasurer m;
  return m;
}

DiagramScenePtr lay_out(const diagram::ParsedDiagram& parsed, float width, float scale) {
  return std::make_shared<const diagram::DiagramScene>(diagram::layout_diagram(parsed, width, scale, measurer()));
}

}  // namespace

DiagramScenePtr DiagramRenderCache::render(std::string_view source, float width, float scale) {
  const std::uint64_t h = fnv1a64(source);
  const auto key = std::make_tuple(h, std::bit_cast<std::uint32_t>(width), std::bit_cast<std::uint32_t>(scale));
  if (auto it = pictures_.find(key); it != pictures_.end()) return it->second;

  auto entry = sources_.find(h);
  if (entry == sources_.end() || entry->second.text != source) {
    // New, or another source with the same hash: that one is replaced.
    ++parses_;
    entry = sources_.insert_or_assign(h, Source{std::string(source), diagram::parse_diagram(source)}).first;
  }
  DiagramScenePtr scene = entry->second.parsed ? lay_out(*entry->second.parsed, width, scale) : nullptr;
  // Bounded by emptying it whole: cheaper than tracking the age of every entry.
  if (pictures_.size() >= kMaxPictures) pictures_.clear();
  pictures_.emplace(key, scene);
  return scene;
}

void DiagramRenderCache::clear() {
  sources_.clear();
  pictures_.clear();
}

DiagramScenePtr render_diagram_cached(DiagramRenderCache* cache, std::string_view source, float width, float scale) {
  if (cache) return cache->render(source, width, scale);
  auto parsed = diagram::parse_diagram(source);
  return parsed ? lay_out(*parsed, width, scale) : nullptr;
}

std::pair<float, DiagramScenePtr> render_fitted_diagram(DiagramRenderCache* cache, std::string_view source,
                                                        float base_width, float start_scale,
                                                        const DiagramViewRequest& request) {
  return fit_diagram([&](float width, float scale) { return render_diagram_cached(cache, source, width, scale); },
                     base_width, start_scale, request);
}

}  // namespace veknative::app
