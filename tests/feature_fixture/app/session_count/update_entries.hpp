// What the window takes of the session count page (core/entries.hpp, core/key_answers.hpp): its
// tile on the apps launcher, the card it draws over the window's body while open, its answer to
// Escape and its key.
#pragma once

#include "app/core/entries.hpp"
#include "app/core/key_answers.hpp"
#include "app/session_count/messages.hpp"
#include "app/session_count/state.hpp"
#include "app/session_count/texts.hpp"
#include "app/session_count/view.hpp"

// The apps surface's tiles: (place, page, label, icon, the message that opens the page). The page
// is a card of its own, not one of the apps surface's pages. Places and commands from 200 up are
// the added folders', so that a feature of src/app never meets these only in this build.
#define VEK_SESSION_COUNT_APPS(X) \
  X(200, AppsPage::None, ui::text_key::SessionCount, ui::IconKind::Grid, msg::SessionCountOpen())

// The menu bar's entries: (menu, place, command, label, message). The View menu opens the card too,
// in a block of its own.
#define VEK_SESSION_COUNT_MENU(X) \
  X(2, 200, 200, ui::text_key::SessionCount, msg::SessionCountOpen())

// The layers over the window's body: (rank, record member, the view, qualified from veknative::app).
#define VEK_SESSION_COUNT_LAYERS(X) \
  X(90, session_count, view_session_count_layer)

// The answers to Escape: (stack, the layer it closes, depth inside it, record member, function).
#define VEK_SESSION_COUNT_ESCAPES(X) \
  X(BodyLayer, view_session_count_layer, 0, session_count, escape_page)

// The keys: (rank, record member, function). F5 counts again while the page is open.
#define VEK_SESSION_COUNT_KEYS(X) \
  X(65, session_count, refresh_key)

namespace veknative::app::session_count {

inline EscapeAnswer escape_page(SessionCountSlice& state, OverlaySlot&, const EscapeFacts&) {
  if (!state.open) return EscapeAnswer::not_open();
  return EscapeAnswer::by(msg::SessionCountClose());
}

// F5 asks the Host for its sessions again while the page is open; the count shows once it answers.
inline KeyAnswer refresh_key(SessionCountSlice& state, const KeyPress& press, KeyContext& context) {
  if (!state.open || !press.key.is(toolkit::NamedKey::F5) ||
      (press.modifiers & (toolkit::kCtrl | toolkit::kAlt | toolkit::kShift))) return KeyAnswer::not_mine();
  return KeyAnswer::by(context, msg::SessionCountOpen());
}

}  // namespace veknative::app::session_count
