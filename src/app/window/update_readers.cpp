// The window's part in the readers: the sidebar's press, the code reader's Copy and the wheel
// over a diagram.
#include "app/window/update_readers.hpp"

#include <algorithm>
#include <cmath>

#include "app/files/messages.hpp"
#include "app/pictures/messages.hpp"
#include "app/sessions/messages.hpp"
#include "app/transcript/messages.hpp"
#include "app/window/messages.hpp"
#include "app/window/update.hpp"
#include "toolkit/core.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/window.hpp"
#include "ui/texts.hpp"

namespace veknative::app::window {

Task sidebar_press_set(ReaderRoom& room, ReaderContext&, Message& m) {
  room.window.sidebar_pressed = m.get<kind::SidebarPressSet>();
  return Task::none();
}

Task code_copy(ReaderRoom& room, ReaderContext& context, Message& m) {
  auto copy = copy_code_to_clipboard(room.window, m.get<kind::CodeCopy>());
  context.effects.status(std::move(copy.status));
  if (copy.copied && context.reader.code_reader) context.effects.post(msg::CodeReaderCopied());
  return Task::none();
}

// Ctrl and the wheel zoom a drawn diagram: up zooms in. The wheel itself changes nothing shown
// (the zoom step says so for itself; what scrolled reports on its own).
Task wheel_scrolled(ReaderRoom& room, ReaderContext& context, Message& m) {
  const float lines = m.get<kind::WheelScrolled>();
  if (lines == 0.0f || !std::isfinite(lines)) return Task::unchanged();
  if ((room.window.keyboard_modifiers & toolkit::kCtrl) && context.reader.diagram && !context.reader.diagram_source)
    context.effects.post(msg::CodeReaderZoomStep(lines < 0 ? 1 : -1));
  return Task::unchanged();
}

}  // namespace veknative::app::window
