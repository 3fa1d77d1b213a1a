// The window's keys: a key press asked of the features' answers in their order, the window's own
// answers (the screenshot chords: their capture and their use inside the window; Escape closing
// the topmost overlay), and the sidebar's workspace administration.
#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "base/text.hpp"
#include "app/apps/messages.hpp"
#include "app/composer/messages.hpp"
#include "app/core/view_queries.hpp"
#include "app/core/window_messages.hpp"
#include "app/sessions/messages.hpp"
#include "app/settings/messages.hpp"
#include "app/window/keys.hpp"
#include "app/window/messages.hpp"
#include "model/session_model.hpp"
#include "ui/shortcuts.hpp"
#include "ui/text_keys/window.hpp"
#include "ui/texts.hpp"
#include "ui/text_keys/unplaced.hpp"

namespace veknative::app::window {

namespace {

ui::Shortcut to_ui(const Shortcut& s) { return ui::Shortcut{s.key, s.command, s.alt, s.shift}; }
Shortcut from_ui(const ui::Shortcut& s) { return Shortcut{s.command, s.alt, s.shift, s.key}; }

Shortcut default_chord(std::uint8_t slot) { return from_ui(slot == 0 ? ui::default_chord_s() : ui::default_chord_f()); }

// The chord of `slot` (0 the area screenshot, 1 the full screen) becomes `chord`; the system-wide
// registration follows it.
void set_screenshot_chord(UiPrefs& prefs, EffectSink& effects, std::uint8_t slot, Shortcut chord) {
  if (slot == 0) {
    prefs.crop_shortcut = std::move(chord);
  } else {
    prefs.fullscreen_shortcut = std::move(chord);
  }
  effects.post(msg::GlobalShortcutsReset());
}

// Archives the listed sessions that are not archived yet, saying so on the status line.
void clear_sessions(KeysRoom& room, KeysContext& context, std::vector<std::string> ids) {
  const auto& archived = room.host.archived_session_ids;
  std::erase_if(
      ids, [&](const std::string& id) { return std::find(archived.begin(), archived.end(), id) != archived.end(); });
  if (ids.empty()) {
    context.effects.status(ui::text_key::NoSessionsClear);
    return;
  }
  context.effects.status(ui::text_key::ClearingCountSessions, {{"count", std::to_string(ids.size())}});
  for (auto& id : ids) context.effects.host(protocol::cmd::ArchiveSession{std::move(id), true});
}

}  // namespace

Task keyboard_event(KeyPressRoom& room, KeyContext& context, Message& m) {
  const auto& event = m.get<kind::KeyboardEvent>();
  if (auto* changed = std::get_if<toolkit::ev::ModifiersChanged>(&event)) {
    room.window.keyboard_modifiers = changed->modifiers;
    return Task::none();
  }
  const auto* press = std::get_if<toolkit::ev::KeyPressed>(&event);
  if (!press) return Task::none();
  for (const KeyEntry& entry : room.order) {
    KeyAnswer answer = entry.answer(room.app, *press, context);
    if (answer.taken) return std::move(answer.task);
  }
  return Task::none();
}

KeyAnswer capture_chord_key(UiPrefs& prefs, const KeyPress& press, KeyContext& context) {
  const std::uint8_t slot = shortcut_capture_slot(context.facts.root);
  if (slot > 1) return KeyAnswer::not_mine();
  const auto& key = press.key;
  if (key.is(toolkit::NamedKey::Escape)) {
    context.effects.post(msg::ShortcutCaptureEnd());
    return KeyAnswer::swallowed();
  }
  if (ui::is_modifier_key(key)) return KeyAnswer::swallowed();
  auto made = ui::chord_from_key(key, press.modifiers);
  if (auto* error = std::get_if<ui::ChordError>(&made)) {
    context.effects.post(msg::ShortcutNoticeShow(NoticeText(
        *error == ui::ChordError::NeedsModifier ? ui::text_key::IncludeCtrlOrAlt : ui::text_key::KeyCannotUsedAs)));
    return KeyAnswer::swallowed();
  }
  const Shortcut chord = from_ui(std::get<ui::Shortcut>(made));
  const Shortcut& other = slot == 0 ? prefs.fullscreen_shortcut : prefs.crop_shortcut;
  if (chord == other) {
    context.effects.post(msg::ShortcutNoticeShow(NoticeText(ui::text_key::ChordAlreadyUsedBy)));
    return KeyAnswer::swallowed();
  }
  set_screenshot_chord(prefs, context.effects, slot, chord);
  context.effects.post(msg::ShortcutCaptureEnd());
  context.effects.post(msg::PreferencesSave(PrefsChange::Shortcuts));
  const std::string label = ui::chord_label(to_ui(chord));
  context.effects.status(ui::text_key::ScreenshotShortcutSetLabel, {{"label", label}});
  return KeyAnswer::swallowed();
}

KeyAnswer screenshot_chord_key(UiPrefs& prefs, const KeyPress& press, KeyContext& context) {
  if (system_shortcuts_registered(context.facts.root)) return KeyAnswer::not_mine();
  if (ui::chord_matches(to_ui(prefs.crop_shortcut), press.key, press.modifiers))
    return KeyAnswer::by(context, msg::ScreenshotArea());
  if (ui::chord_matches(to_ui(prefs.fullscreen_shortcut), press.key, press.modifiers))
    return KeyAnswer::by(context, msg::ScreenshotStart(true));
  return KeyAnswer::not_mine();
}

KeyAnswer selection_copy_key(WindowSlice& window, const KeyPress& press, KeyContext& context) {
  const auto& selection = window.text_selection;
  if (!selection || selection->start == selection->current || !is_copy_chord(press.key, press.modifiers))
    return KeyAnswer::not_mine();
  context.effects.post(msg::TextSelectionCopy());
  return KeyAnswer::swallowed();
}

KeyAnswer escape_closes_topmost(WindowSlice&, const KeyPress& press, KeyContext& context) {
  if (!press.key.is(toolkit::NamedKey::Escape)) return KeyAnswer::not_mine();
  return KeyAnswer::by(context, msg::TopmostOverlayClose());
}

Task shortcut_capture_start(KeysRoom&, KeysContext& context, Message& m) {
  context.overlay = overlay::Dialog{DialogKind::Settings};
  context.effects.post(msg::ShortcutCaptureBegin(m.get<kind::ShortcutCaptureStart>() == 0 ? 0 : 1));
  return Task::none();
}

Task shortcut_capture_cancel(KeysRoom&, KeysContext& context, Message&) {
  context.effects.post(msg::ShortcutCaptureEnd());
  return Task::none();
}

Task shortcut_reset(KeysRoom& room, KeysContext& context, Message& m) {
  const std::uint8_t slot = m.get<kind::ShortcutReset>() == 0 ? 0 : 1;
  Shortcut chord = default_chord(slot);
  set_screenshot_chord(room.prefs, context.effects, slot, chord);
  context.effects.post(msg::ShortcutCaptureEnd());
  context.effects.post(msg::PreferencesSave(PrefsChange::Shortcuts));
  const std::string label = ui::chord_label(to_ui(chord));
  context.effects.status(ui::text_key::ScreenshotShortcutResetLabel, {{"label", label}});
  return Task::none();
}

Task workspace_rename_commit(KeysRoom&, KeysContext& context, Message&) {
  std::optional<std::string> target;
  if (context.keys.rename_target) target = *context.keys.rename_target;
  context.effects.post(msg::WorkspaceRenameForget());
  if (target) {
    std::string title = std::string(
        base::trim_ascii(context.keys.rename_text ? std::string_view(*context.keys.rename_text) : std::string_view()));
    if (!title.empty()) {
      context.effects.status(ui::text_key::RenamingWorkspaceTitle, {{"title", title}});
      context.effects.host(protocol::cmd::RenameWorkspace{*target, std::move(title)});
    }
  }
  close_overlay<overlay::Dialog>(context.overlay);
  return Task::none();
}

Task workspace_delete_ask(KeysRoom&, KeysContext& context, Message& m) {
  const auto* menu = overlay_as<overlay::WorkspaceMenu>(context.overlay);
  overlay::WorkspaceDeleteConfirm confirm{m.get<kind::WorkspaceDeleteAsk>(), std::nullopt, menu ? 1u : 0u};
  if (menu) confirm.anchor = menu->anchor;
  context.effects.post(msg::AppsPageClose());
  // It takes the place of the workspace menu or of the rename dialog it was asked from.
  context.overlay = std::move(confirm);
  return Task::none();
}

Task workspace_delete_confirm(KeysRoom&, KeysContext& context, Message&) {
  const auto* confirm = overlay_as<overlay::WorkspaceDeleteConfirm>(context.overlay);
  if (!confirm) return Task::none();
  context.effects.status(ui::text_key::RemovingWorkspaceRegistration);
  context.effects.host(protocol::cmd::DeleteWorkspace{confirm->id});
  context.overlay.reset();
  return Task::none();
}

Task workspace_delete_cancel(KeysRoom&, KeysContext& context, Message&) {
  context.effects.post(msg::WorkspaceRenameForget());
  close_overlay<overlay::WorkspaceDeleteConfirm>(context.overlay);
  if (open_dialog(context.overlay) == DialogKind::WorkspaceRename)
    close_overlay<overlay::Dialog>(context.overlay);  // the workspace's rename dialog; other dialogs stay
  return Task::none();
}

Task workspace_clear_sessions(KeysRoom& room, KeysContext& context, Message& m) {
  close_overlay<overlay::WorkspaceMenu>(context.overlay);
  const auto& id = m.get<kind::WorkspaceClearSessions>();
  std::vector<std::string> ids;
  for (const auto& w : room.host.workspaces)
    if (w.workspace_id == id) ids = w.session_ids;
  clear_sessions(room, context, std::move(ids));
  return Task::none();
}

Task ungrouped_clear_sessions(KeysRoom& room, KeysContext& context, Message&) {
  close_overlay<overlay::WorkspaceMenu>(context.overlay);
  clear_sessions(room, context, model::unassigned_session_ids(room.host));
  return Task::none();
}

Task workspace_move_up(KeysRoom& room, KeysContext& context, Message& m) {
  const auto& id = m.get<kind::WorkspaceMoveUp>();
  const auto& list = room.host.workspaces;
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& w) { return w.workspace_id == id; });
  if (it == list.end() || it == list.begin()) return Task::none();
  context.effects.status(ui::text_key::MovingWorkspace);
  context.effects.host(protocol::cmd::MoveWorkspace{id, std::prev(it)->workspace_id});
  return Task::none();
}

}  // namespace veknative::app::window
