// Qt event -> toolkit event translation (keys, modifiers, mouse, wheel, input method, drops).
#pragma once

#include <optional>
#include <vector>

#include "toolkit/runtime/event.hpp"

class QEvent;

namespace veknative::toolkit {

std::uint32_t modifiers_from_qt(int qt_modifiers);
Key key_from_qt(int qt_key, int qt_modifiers, const std::string& text);
// Appends the toolkit events for a Qt event; false when the event is not an input event.
bool translate_event(QEvent* e, const std::optional<Point>& cursor, std::uint32_t modifiers, std::vector<Event>& out);

}  // namespace veknative::toolkit
