// The small pieces every collaboration view draws with: the choice button of a segmented
// selector, the icon action chip and the passive tag pill. Pure: each press emits its message.
#pragma once

#include <cstdint>
#include <string>

#include "app/core/message.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/icon_kind.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::app::root {

// A button as wide as its place and `height` high, its label centred, drawn by `style`.
toolkit::Element collab_centred_button(toolkit::Text label, float height, Message message,
                                       toolkit::ButtonStyleFn style);
// A 32 px choice button that fills its share of the row; accent-tinted when selected.
toolkit::Element collab_view_row(const ui::Palette& p, std::string label, bool selected, Message message);
// A 26 px chip with an 11 px icon and an 11 px label.
toolkit::Element collab_view_chip(const ui::Palette& p, ui::IconKind icon, std::string label, Message message);
// A 9.5 px label on a sunken capsule with a divider border.
toolkit::Element collab_tag_pill(const ui::Palette& p, std::string label, toolkit::Color color);
// A one-line collaboration text: line height 1.3, no wrapping.
toolkit::Text collab_text(std::string text, float size, toolkit::Color color);

}  // namespace veknative::app::root
