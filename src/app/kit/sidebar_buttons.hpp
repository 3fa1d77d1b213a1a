// The sidebar's small buttons, which the session groups and the saved remote rooms share.
#pragma once

#include "app/core/message.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/icon_kind.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::app::views {

// 20 x 20, an 11 px icon, the input surface while hovered.
toolkit::Element sidebar_icon_button(const ui::Palette& p, ui::IconKind kind, toolkit::Color color, Message message);
// A text button of the sidebar: muted text, the hover surface while hovered.
toolkit::ButtonStyle sidebar_text_button(const ui::Palette& p, toolkit::ButtonStatus s);

}  // namespace veknative::app::views
