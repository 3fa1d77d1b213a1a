// Small elements the apps surface's views share.
#pragma once

#include <optional>
#include <string>

#include "app/core/message.hpp"
#include "app/kit/hub_parts.hpp"
#include "app/kit/text.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/icon_kind.hpp"
#include "ui/language.hpp"
#include "ui/text_keys.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::app {

class App;
struct AppsView;  // apps/view.hpp

namespace apps_view {

// A text of the interface text table in the window's language (the kit's).
using root::T;
toolkit::Text label(std::string s, float size, toolkit::Color c);
using hub::ghost_text_button;
// The titled card of a section of the apps surface: its title, the description line under it
// when there is one, and the body.
toolkit::Element section_card(const ui::Palette& p, std::string title, std::optional<std::string> description,
                              toolkit::Element body);
// A framed figure: the icon over the value over its caption.
toolkit::Element stat_tile(const ui::Palette& p, ui::IconKind kind, std::string value, std::string name);
// A page 920 px wide, centred, in a vertical scrollable with a 10 px bar.
toolkit::Element scroll_column(toolkit::Element page, float top, float bottom);
toolkit::Element spinner_icon(const AppsView& app, toolkit::Color c, float size);

// The 40 px icon tile in the colour of a tone (0 blue, 1 teal, 2 violet, 3 accent, 4 green).
toolkit::Element app_icon_tile(const ui::Palette& p, ui::IconKind kind, int tone);
// A one-line progress (spinner) or error notice.
toolkit::Element status_notice(const AppsView& app, const ui::Palette& p, std::string text, bool is_error);
// A notice box with a Refresh button.
toolkit::Element plugin_notice(const ui::Palette& p, ui::UiLanguage language, std::string text);
// The look of the apps surface's secondary (outline) button in each state.
toolkit::ButtonStyle outline_button_look(const ui::Palette& p, toolkit::ButtonStatus status);
// A titled group of cards with an optional trailing element in its header.
toolkit::Element plugin_group(const ui::Palette& p, std::string title, std::optional<toolkit::Element> trailing,
                              std::vector<toolkit::Element> cards);

}  // namespace apps_view

// Section 1: the plugins page, or the experimental catalogue while it is shown.
toolkit::Element view_plugins_page(const AppsView& app, const ui::Palette& p, ui::UiLanguage language);

}  // namespace veknative::app
