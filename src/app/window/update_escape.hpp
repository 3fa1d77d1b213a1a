// What Escape closes of the window's own popovers: the answers of this feature, each with its rank in the
// window's order (core/escape.hpp: the lower rank is asked first).
#pragma once

#include "app/core/escape.hpp"
#include "app/window/messages.hpp"
#include "app/window/state.hpp"

#define VEK_WINDOW_ESCAPES(X) \
  X(80, window, escape_link_prompt) \
  X(110, window, escape_title_menu)

namespace veknative::app::window {

inline EscapeAnswer escape_link_prompt(WindowSlice&, OverlaySlot& slot, const EscapeFacts&) {
  return EscapeAnswer::closed_if(close_overlay<overlay::LinkPrompt>(slot));
}
inline EscapeAnswer escape_title_menu(WindowSlice&, OverlaySlot& slot, const EscapeFacts&) {
  return overlay_answer<overlay::TitleMenu>(slot, msg::MenuClose());
}

}  // namespace veknative::app::window
