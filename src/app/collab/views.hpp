// The owner's collaboration views: the project sharing panel and the collaboration settings page.
// Pure: they read the feature's record and copies the collaboration port hands out.
#pragma once

#include <cstdint>

#include "app/collab/state.hpp"
#include "app/core/view_facts.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/language.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::app {
class CollabRooms;
}

namespace veknative::app::collab_feature {

// The sharing panel's card (400 px wide); an empty element while no panel is open.
toolkit::Element view_share_project(const CollabPanelSlice& collab, const CollabRooms& port, const ui::Palette& p,
                                    ui::UiLanguage language);
// The sharing panel as the popover slot's member, over the App's collaboration rooms.
std::optional<toolkit::Element> view_share_project_popover(const CollabPanelSlice& collab, const ViewFacts& facts);
// The settings window's collaboration page (one card); `now_ms` dates the deliveries.
toolkit::Element view_collab_settings(const CollabRooms& port, const ui::Palette& p, ui::UiLanguage language,
                                      std::uint64_t now_ms);
// What a replay did and where the audit trail was exported are said in Chinese whatever the
// window's language; the delivery list itself reads in the window's language.
inline constexpr ui::UiLanguage kRecordsLanguage = ui::UiLanguage::Chinese;
// The age of a delivery as the page writes it, in `language`.
std::string delivery_age(std::uint64_t now_ms, std::uint64_t at_ms, ui::UiLanguage language);

}  // namespace veknative::app::collab_feature
