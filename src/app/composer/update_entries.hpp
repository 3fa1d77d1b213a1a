// What the window takes of the composer (core/entries.hpp): the answers to Escape, each
// with the layer it closes: (stack, layer, depth inside it, record member, function), asked
// topmost first as the window stacks those layers (core/entries.hpp).
#pragma once

#include "app/core/entries.hpp"
#include "app/core/key_answers.hpp"
#include "app/composer/view_input.hpp"
#include "ui/text_keys/window.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/state.hpp"

#define VEK_COMPOSER_ESCAPES(X) \
  X(Base, session_area, 1, composer, escape_queue_editor) \
  X(Popover, plus_menu, 0, composer, escape_plus_menu)

// The layers over the window's body: (rank, record member, the view, qualified from veknative::app).
#define VEK_COMPOSER_LAYERS(X) X(50, composer, view_queue_restore_card)

// The layers over the whole window: (rank, record member, the view, qualified from veknative::app).
#define VEK_COMPOSER_TOP_LAYERS(X) X(40, composer, view_markdown_drop_hint)

// The menu bar's entries: (menu, place, command, label, the message the command is).
#define VEK_COMPOSER_MENU(X) \
  X(5, 10, 15, ui::text_key::DragSelectArea, msg::ScreenshotArea()) \
  X(5, 20, 16, ui::text_key::CaptureAllDisplays, msg::ScreenshotStart(true))

namespace veknative::app::composer {

inline EscapeAnswer escape_queue_editor(ComposerSlice& s, OverlaySlot&, const EscapeFacts&) {
  if (!s.queue_editor) return EscapeAnswer::not_open();
  return close_by(msg::QueueEditClose(), [&] { s.queue_editor.reset(); });
}
inline EscapeAnswer escape_plus_menu(ComposerSlice&, OverlaySlot& slot, const EscapeFacts&) {
  return EscapeAnswer::closed_if(close_overlay<overlay::PlusMenu>(slot));
}

}  // namespace veknative::app::composer

// The answers to the keys: (rank, record member, function), asked by rank, lowest first
// (core/key_answers.hpp). The composer answers after every layer over it.
#define VEK_COMPOSER_KEYS(X) \
  X(74, composer, queue_restore_key) \
  X(80, composer, queue_edit_save_key) \
  X(90, composer, composer_key)

namespace veknative::app::composer {

// The offer to queue the prompts of the last run again: Enter queues them, Escape puts the offer
// away for now (its prompts stay stored for the next start).
KeyAnswer queue_restore_key(const ComposerSlice& s, const KeyPress& press, KeyContext& context);
// Ctrl+Enter saves the queued prompt being edited.
KeyAnswer queue_edit_save_key(const ComposerSlice& s, const KeyPress& press, KeyContext& context);
// Enter sends what the composer holds (Ctrl+Enter the other way), unless something over the window
// takes Enter; the paste chord pastes a picture into the composer when it has the focus.
KeyAnswer composer_key(const ComposerSlice& s, const KeyPress& press, KeyContext& context);

}  // namespace veknative::app::composer
