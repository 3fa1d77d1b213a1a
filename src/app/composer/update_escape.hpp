// What Escape closes of the composer: the answers of this feature, each with its rank in the
// window's order (core/escape.hpp: the lower rank is asked first).
#pragma once

#include "app/core/escape.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/state.hpp"

#define VEK_COMPOSER_ESCAPES(X) \
  X(30, composer, escape_queue_editor) \
  X(150, composer, escape_plus_menu)

namespace veknative::app::composer {

inline EscapeAnswer escape_queue_editor(ComposerSlice& s, OverlaySlot&, const EscapeFacts&) {
  if (!s.queue_editor) return EscapeAnswer::not_open();
  return close_by(msg::QueueEditClose(), [&] { s.queue_editor.reset(); });
}
inline EscapeAnswer escape_plus_menu(ComposerSlice&, OverlaySlot& slot, const EscapeFacts&) {
  return EscapeAnswer::closed_if(close_overlay<overlay::PlusMenu>(slot));
}

}  // namespace veknative::app::composer
