// What the window takes of the window's own popovers (core/entries.hpp): the answers to Escape, each
// with the layer it closes: (stack, layer, depth inside it, record member, function), asked
// topmost first as the window stacks those layers (core/entries.hpp).
#pragma once

#include "app/core/entries.hpp"
#include "app/core/key_answers.hpp"
#include "app/window/keys.hpp"
#include "ui/text_keys/window.hpp"
#include "app/core/window_messages.hpp"
#include "app/window/messages.hpp"
#include "app/window/state.hpp"

#define VEK_WINDOW_ESCAPES(X) \
  X(Popover, link_menu, 0, window, escape_link_prompt) \
  X(BodyLayer, view_window_menu_layer, 0, window, escape_title_menu)

// The layers over the window's body: (rank, record member, the view, qualified from veknative::app).
#define VEK_WINDOW_LAYERS(X) X(80, window, view_window_menu_layer)

// The menu bar's entries: (menu, place, command, label, the message the command is).
#define VEK_WINDOW_MENU(X) \
  X(0, 20, 12, ui::text_key::QuitVEKNative, msg::AppQuit()) \
  X(1, 20, 11, ui::text_key::CloseWindow, msg::WindowClose()) \
  X(2, 10, 4, ui::text_key::ToggleSidebar, msg::SidebarToggle()) \
  X(3, 10, 9, ui::text_key::Minimize, msg::WindowMinimize()) \
  X(3, 11, 10, ui::text_key::Zoom, msg::WindowZoom()) \
  X(3, 20, 11, ui::text_key::CloseWindow, msg::WindowClose()) \
  X(5, 11, kMenuHint, ui::text_key::DragEmptySpaceIn, Message())

namespace veknative::app {

// The open title-bar menu over the window's body (view_root_dialogs.cpp).
std::optional<toolkit::Element> view_window_menu_layer(const WindowSlice& window, const ViewFacts& app,
                                                       const toolkit::Element& base);

}  // namespace veknative::app

namespace veknative::app::window {

inline EscapeAnswer escape_link_prompt(WindowSlice&, OverlaySlot& slot, const EscapeFacts&) {
  return EscapeAnswer::closed_if(close_overlay<overlay::LinkPrompt>(slot));
}
inline EscapeAnswer escape_title_menu(WindowSlice&, OverlaySlot& slot, const EscapeFacts&) {
  return overlay_answer<overlay::TitleMenu>(slot, msg::MenuClose());
}

}  // namespace veknative::app::window

// The answers to the keys: (rank, record member, function), asked by rank, lowest first
// (core/key_answers.hpp). The screenshot chords are the interface preferences' (`prefs`).
#define VEK_WINDOW_KEYS(X) \
  X(20, prefs, capture_chord_key) \
  X(40, window, selection_copy_key) \
  X(50, prefs, screenshot_chord_key) \
  X(95, window, escape_closes_topmost)

namespace veknative::app::window {

// Declared with the window's key handlers (keys.hpp): capture_chord_key, screenshot_chord_key,
// selection_copy_key, escape_closes_topmost.

}  // namespace veknative::app::window
