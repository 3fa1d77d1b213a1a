// The window's keyboard policy and the sidebar's workspace administration: the room of records
// their handlers change, the facts of other features they read, and the messages they post to the
// features a key belongs to, among the core's effects (window_runners.cpp gathers the facts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/core/named_values.hpp"
#include "app/core/ui_prefs.hpp"
#include "app/window/state.hpp"
#include "ui/language.hpp"

namespace veknative::model {
struct SessionModel;
}

// Keys, the screenshot chords and the workspace administration of the sidebar.
#define VEK_WINDOW_KEY_HANDLERS(X)                        \
  X(KeyboardEvent, keyboard_event)                        \
  X(ShortcutCaptureStart, shortcut_capture_start)         \
  X(ShortcutCaptureCancel, shortcut_capture_cancel)       \
  X(ShortcutReset, shortcut_reset)                        \
  X(WorkspaceRenameCommit, workspace_rename_commit)       \
  X(WorkspaceDeleteAsk, workspace_delete_ask)             \
  X(WorkspaceClearSessions, workspace_clear_sessions)     \
  X(UngroupedClearSessions, ungrouped_clear_sessions)     \
  X(WorkspaceDeleteConfirm, workspace_delete_confirm)     \
  X(WorkspaceDeleteCancel, workspace_delete_cancel)       \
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

// What the key handlers read of other features, gathered before each call. Every key press passes
// here, so the facts are plain values and references; nothing is copied.
struct KeysFacts {
  // The settings: the screenshot chord being captured (0 or 1; 2 when none), and whether the
  // desktop delivers the chords as system-wide chords.
  std::uint8_t capture_slot = 2;
  bool shortcuts_registered = false;
  // The picture viewer is open, and shows a picture.
  bool viewer_open = false;
  bool viewer_shows = false;
  bool diagram_reader = false;        // the code reader draws a diagram (not its source)
  bool text_selection = false;  // a selectable text has a selection that is not empty
  std::optional<std::uint8_t> phone_auth_focus;  // the relay panel's focused control
  AppsPage apps_page = AppsPage::None;           // the open page of the apps surface
  bool queue_editor = false;                     // the composer edits a queued prompt
  // Dialogs and prompts of other features that take Enter away from the composer.
  bool git_failure_dialog = false;
  bool file_tree_prompt = false;  // the file tree asks for a name or confirms a trash
  bool new_session_form = false;
  bool new_session_locked = false;
  bool sidebar_search_open = false;  // the sidebar's search field is shown
  // The workspace the rename dialog renames, and the title typed there.
  const std::optional<std::string>* rename_target = nullptr;
  const std::string* rename_text = nullptr;
  // What Enter confirms in the open dialog (its default button), when it has one: every dialog
  // that asks for a confirmation or steps through a form gives it here.
  std::optional<Message> dialog_default;
  // What Escape does in a dialog that the overlay slot does not hold (the update dialog, the cast
  // target, a connection request, the restore offer), when it can be put away.
  std::optional<Message> dialog_dismiss;
  // A dialog stands over everything that Escape may not put away (a required update without
  // "Later"): Escape then does nothing rather than close what stands under it.
  bool dialog_holds_escape = false;
  // The open session's transcript takes the paging keys (nothing stands over it), and, on the
  // paged road, holds rows before the ones shown (its top is reached by anchoring the first row).
  bool transcript_keys = false;
  bool transcript_rows_before = false;
};

// The question a key handler asks only when it needs the answer: the composer's text is read
// (a copy) only for Enter.
class KeysQuestions {
 public:
  // The composer has something to send: a file, a picture or text other than ASCII white space.
  virtual bool composer_has_content() const = 0;

 protected:
  ~KeysQuestions() = default;
};

// The handlers' context. Only the language of the core's facts is given: building the full facts
// for every key press would copy the selected session's strings.
struct KeysContext {
  ui::UiLanguage language = ui::UiLanguage::English;
  const KeysFacts& keys;
  const KeysQuestions& ask;
  EffectSink& effects;  // the core's effects, the messages for other features among them
  OverlaySlot& overlay;
  // A key that is another feature's to handle: its message is queued, and its task answers.
  void forward(Message m) { effects.post(std::move(m)); }
};

#define VEK_DECLARE_WINDOW_KEYS_HANDLER(Kind, fn) Task fn(KeysRoom& room, KeysContext& context, Message& message);
VEK_WINDOW_KEY_HANDLERS(VEK_DECLARE_WINDOW_KEYS_HANDLER)
#undef VEK_DECLARE_WINDOW_KEYS_HANDLER

}  // namespace veknative::app::window
