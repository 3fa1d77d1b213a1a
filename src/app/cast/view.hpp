// The cast feature's view that the root view places over the window: the choice of cast target.
#pragma once

#include <optional>

#include "app/core/view_facts.hpp"
#include "toolkit/widget.hpp"

namespace veknative::app {
struct CastSlice;
}

namespace veknative::app::cast_feature {

// The target popup over `base` while a choice of display is open; none otherwise.
std::optional<toolkit::Element> view_target_popup(const CastSlice& cast, const ViewFacts& app, const toolkit::Element& base);

}  // namespace veknative::app::cast_feature
