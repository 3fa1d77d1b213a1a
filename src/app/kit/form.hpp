// The form elements of the settings pages, shared by every feature that draws a settings section:
// the text, the topic card with its rows, the switch, the rule between rows, the empty-card notice
// and the two buttons.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/core/message.hpp"
#include "toolkit/widgets/widget.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::app::form {

// A text of the pages: `size` px in the interface font at a line height of 1.3, in `colour`.
toolkit::Text label(std::string text, float size, toolkit::Color colour);

// The card of one topic: its title, a rule, and the rows with a rule between each pair.
toolkit::Element section(const ui::Palette& p, std::string title, std::vector<toolkit::Element> rows);
// One row of a card: the label with the control at the right edge, and the description below.
toolkit::Element row(const ui::Palette& p, std::string label, std::string description, toolkit::Element control);
// The on/off switch; a press sends `message` (the caller passes the value the setting takes).
toolkit::Element toggle(const ui::Palette& p, bool on, Message message);
// The rule between rows, 16 px short of both edges.
toolkit::Element inset_divider(const ui::Palette& p);
// The two-line notice of a loading or empty card.
toolkit::Element notice(const ui::Palette& p, std::string title, std::string hint);
// A small plain-text button and the page's accent button.
toolkit::Element small_text_button(const ui::Palette& p, std::string label, Message message);
toolkit::Element primary_button(const ui::Palette& p, std::string label, Message message);
// The text button of forms and dialogs (Save, Cancel, Next…): the accent gradient with a dark label
// when primary, the sunken fill with a border otherwise; drawn disabled and inert without a message.
toolkit::Element form_button(const ui::Palette& p, std::string label, std::optional<Message> message, bool primary);

}  // namespace veknative::app::form
