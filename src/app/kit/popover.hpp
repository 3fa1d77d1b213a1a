// The view kit's popover and menu pieces: the card looks, the option row and frame the pickers,
// menus and popovers share, the one-language text pick and the labels of permission modes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/message.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/icon_kind.hpp"
#include "ui/language.hpp"
#include "ui/metrics.hpp"
#include "ui/palette_fwd.hpp"
namespace veknative::app::views {

// A button style that keeps one look in every status (rows that never change on hover).
toolkit::ButtonStyle still_button(toolkit::Background background, toolkit::Color text, float radius);
// The menu card: hover surface, 1 px border, radius 10, black shadow at 0.5, (0, 8), blur 22.
toolkit::BoxStyle menu_card_style(const ui::Palette& p);
// The popover card, and the frame of a card raised over the window: raised surface, 1 px border, the
// radius, the black shadow (by default ui::kCardShadow: 0.45, (0, 10), blur 28).
toolkit::BoxStyle popover_card_style(const ui::Palette& p, float radius = ui::kCardRadius,
                                     const ui::DropShadow& shadow = ui::kCardShadow);
// A round dot of `size` px filled with the colour.
toolkit::Element dot(toolkit::Color c, float size, float radius);

// The display name of a permission mode id; an unknown id is returned unchanged.
std::string permission_label(ui::UiLanguage language, std::string_view mode_id);
// Without `icon`: a row without icon.
toolkit::Element popover_option_row(const ui::Palette& p, std::optional<ui::IconKind> icon, std::string title,
                                    std::optional<std::string> description, bool selected, Message message);
toolkit::Element popover_frame(const ui::Palette& p, std::string_view title, toolkit::Element list);

}  // namespace veknative::app::views
