// The cast feature's views that others place: the choice of cast target, which the root view
// places over the window, and the cast centre page, which the apps surface frames.
#pragma once

#include <cstdint>
#include <optional>

#include "app/core/view_facts.hpp"
#include "toolkit/widgets/widget.hpp"
#include "ui/language.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::app {
struct CastSlice;
}

namespace veknative::app::cast_feature {

// The target popup over `base` while a choice of display is open; none otherwise.
std::optional<toolkit::Element> view_target_popup(const CastSlice& cast, const ViewFacts& app,
                                                  const toolkit::Element& base);

// The cast centre page of the record: the remote card while this window casts, then the cast
// centre card over the record's copy of the stores (the service's defaults before the first read).
toolkit::Element view_cast_centre_page(const CastSlice& cast, const ui::Palette& p, ui::UiLanguage language,
                                       std::uint64_t now);
// The cast centre as its page of the apps surface, under the surface's header.
toolkit::Element view_cast_centre_apps_page(const CastSlice& cast, const ViewFacts& facts);

}  // namespace veknative::app::cast_feature
