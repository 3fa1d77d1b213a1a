// The window's keys and the sidebar's workspace administration. A key press goes to the features'
// answers in the order the build gathered (core/key_answers.hpp); the window keeps that order, the
// modifiers held and its own answers (the screenshot chords, Escape closing the topmost overlay). The workspace
// handlers take a room of the records they change and the few facts of other features they read (window_runners.cpp
// gathers them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/core/context.hpp"
#include "app/core/key_answers.hpp"
#include "app/core/message.hpp"
#include "app/core/named_values.hpp"
#include "app/core/ui_prefs.hpp"
#include "app/window/state.hpp"
#include "ui/language.hpp"

namespace veknative::model {
struct SessionModel;
}

// A key press, asked of the features' answers in their order.
#define VEK_WINDOW_KEY_PRESS_HANDLERS(X) X(KeyboardEvent, keyboard_event)

// The screenshot chords and the workspace administration of the sidebar.
#define VEK_WINDOW_KEY_HANDLERS(X) \
  X(ShortcutCaptureStart, shortcut_capture_start) \
  X(ShortcutCaptureCancel, shortcut_capture_cancel) \
  X(ShortcutReset, shortcut_reset) \
  X(WorkspaceRenameCommit, workspace_rename_commit) \
  X(WorkspaceDeleteAsk, workspace_delete_ask) \
  X(WorkspaceClearSessions, workspace_clear_sessions) \
  X(UngroupedClearSessions, ungrouped_clear_sessions) \
  X(WorkspaceDeleteConfirm, workspace_delete_confirm) \
  X(WorkspaceDeleteCancel, workspace_delete_cancel) \
  X(WorkspaceMoveUp, workspace_move_up)

namespace veknative::app::window {

using toolkit::Task;

// What the key handlers change in place: the window's record and the interface preferences (the
// screenshot chords); the session model's lists they read.
struct KeysRoom {
  WindowSlice& window;
  const model::SessionModel& host;
  UiPrefs& prefs;
};

// What the workspace handlers read of the sessions feature, gathered before each call.
struct KeysFacts {
  // The workspace the rename dialog renames, and the title typed there.
  const std::optional<std::string>* rename_target = nullptr;
  const std::string* rename_text = nullptr;
};

// The handlers' context: the language, the facts above, the core's effects (the messages for other
// features among them) and the overlay slot.
struct KeysContext {
  ui::UiLanguage language = ui::UiLanguage::English;
  const KeysFacts& keys;
  EffectSink& effects;
  OverlaySlot& overlay;
};

// What a key press is given: the window's record (the modifiers held), the App whose records the
// answers take, and the order they are asked in.
struct KeyPressRoom {
  WindowSlice& window;
  App& app;
  std::span<const KeyEntry> order = key_order();
};

// The key press (or the modifiers changing): the answers are asked in the room's order, lowest
// rank first; the first that takes the key answers, and none after it is asked.
Task keyboard_event(KeyPressRoom& room, KeyContext& context, Message& message);

// The window's own answers (its update_entries.hpp): the chord being captured takes every key;
// the screenshot chords inside the window, unless the desktop delivers them; Escape closes the
// topmost overlay.
KeyAnswer capture_chord_key(UiPrefs& prefs, const KeyPress& press, KeyContext& context);
KeyAnswer screenshot_chord_key(UiPrefs& prefs, const KeyPress& press, KeyContext& context);
KeyAnswer escape_closes_topmost(WindowSlice& window, const KeyPress& press, KeyContext& context);
// Ctrl+C copies the selected part of a selectable text while the selection is not empty.
KeyAnswer selection_copy_key(WindowSlice& window, const KeyPress& press, KeyContext& context);

#define VEK_DECLARE_WINDOW_KEYS_HANDLER(Kind, fn) Task fn(KeysRoom& room, KeysContext& context, Message& message);
VEK_WINDOW_KEY_HANDLERS(VEK_DECLARE_WINDOW_KEYS_HANDLER)
#undef VEK_DECLARE_WINDOW_KEYS_HANDLER

}  // namespace veknative::app::window
