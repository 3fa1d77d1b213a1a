// The window's keyboard policy (chords, capture of a new screenshot chord, Enter, Tab, paste,
// picture stepping, diagram zoom and Escape) and the sidebar's workspace administration.
#include <algorithm>
#include <limits>
#include <variant>

#include <fmt/format.h>

#include "app/apps/messages.hpp"
#include "app/composer/messages.hpp"
#include "app/files/messages.hpp"
#include "app/guest_room/messages.hpp"
#include "app/pictures/messages.hpp"
#include "app/relay/messages.hpp"
#include "app/sessions/messages.hpp"
#include "app/settings/messages.hpp"
#include "app/transcript/messages.hpp"
#include "app/window/event_filters.hpp"
#include "app/window/keys.hpp"
#include "app/window/messages.hpp"
#include "model/session_model.hpp"
#include "toolkit/widgets/focus.hpp"
#include "ui/shortcuts.hpp"
#include "ui/text_keys/window.hpp"
#include "ui/texts.hpp"
#include "ui/text_keys/unplaced.hpp"

namespace veknative::app::window {

namespace {

ui::Shortcut to_ui(const Shortcut& s) { return ui::Shortcut{s.key, s.command, s.alt, s.shift}; }
Shortcut from_ui(const ui::Shortcut& s) { return Shortcut{s.command, s.alt, s.shift, s.key}; }

Shortcut default_chord(std::uint8_t slot) {
  return from_ui(slot == 0 ? ui::default_chord_s() : ui::default_chord_f());
}

std::string trim_copy(std::string_view s) {
  const auto* ws = " \t\r\n\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(ws) - b + 1));
}

// The chord of `slot` (0 the area screenshot, 1 the full screen) becomes `chord`; the system-wide
// registration follows it.
void set_screenshot_chord(KeysRoom& room, KeysContext& context, std::uint8_t slot, Shortcut chord) {
  if (slot == 0) {
    room.prefs.crop_shortcut = std::move(chord);
  } else {
    room.prefs.fullscreen_shortcut = std::move(chord);
  }
  context.effects.post(msg::GlobalShortcutsReset());
}

// Archives the listed sessions that are not archived yet, saying so on the status line.
void clear_sessions(KeysRoom& room, KeysContext& context, std::vector<std::string> ids) {
  const auto& archived = room.host.archived_session_ids;
  std::erase_if(ids, [&](const std::string& id) {
    return std::find(archived.begin(), archived.end(), id) != archived.end();
  });
  if (ids.empty()) {
    context.effects.status(ui::text_key::NoSessionsClear);
    return;
  }
  context.effects.status(ui::text_key::ClearingCountSessions, {{"count", std::to_string(ids.size())}});
  for (auto& id : ids) context.effects.host(protocol::cmd::ArchiveSession{std::move(id), true});
}

// An overlay that takes Enter away from the composer.
bool overlay_open_for_enter(const KeysContext& context) {
  using namespace overlay;
  const KeysFacts& keys = context.keys;
  return keys.git_failure_dialog || open_dialog(context.overlay) != DialogKind::None || keys.apps_page != AppsPage::None ||
         overlay_is<PlusMenu, PermissionPicker, ModelPicker, ReasoningPicker, SessionActionsMenu, FileMenu, RelayPanel>(context.overlay) ||
         overlay_is<BranchPanel>(context.overlay) || keys.queue_editor || keys.file_tree_prompt ||
         (keys.new_session_form &&
          (overlay_is<FormWorkspaceMenu, FormAgentMenu>(context.overlay) || keys.new_session_locked));
}

Task capture_key(KeysRoom& room, KeysContext& context, const toolkit::Key& key, std::uint32_t mods) {
  if (key.is(toolkit::NamedKey::Escape)) {
    context.effects.post(msg::ShortcutCaptureEnd());
    return Task::none();
  }
  if (ui::is_modifier_key(key)) return Task::none();
  auto made = ui::chord_from_key(key, mods);
  if (auto* error = std::get_if<ui::ChordError>(&made)) {
    context.effects.post(msg::ShortcutNoticeShow(
        NoticeText(*error == ui::ChordError::NeedsModifier ? ui::text_key::IncludeCtrlOrAlt : ui::text_key::KeyCannotUsedAs)));
    return Task::none();
  }
  const Shortcut chord = from_ui(std::get<ui::Shortcut>(made));
  const std::uint8_t slot = context.keys.capture_slot;
  const Shortcut& other = slot == 0 ? room.prefs.fullscreen_shortcut : room.prefs.crop_shortcut;
  if (chord == other) {
    context.effects.post(msg::ShortcutNoticeShow(NoticeText(ui::text_key::ChordAlreadyUsedBy)));
    return Task::none();
  }
  set_screenshot_chord(room, context, slot, chord);
  context.effects.post(msg::ShortcutCaptureEnd());
  context.effects.post(msg::PreferencesSave(PrefsChange::Shortcuts));
  const std::string label = ui::chord_label(to_ui(chord));
  context.effects.status(ui::text_key::ScreenshotShortcutSetLabel, {{"label", label}});
  return Task::none();
}

// The transcript's paging keys, which no field took: Page Up and Page Down move it a page, Ctrl+Home
// to its first entry (by index: on the paged road the first rows are anchored first) and Ctrl+End
// back to the latest. Each reports where it went as the transcript's own scrolling does.
Task transcript_key(KeysContext& context, const toolkit::Key& key, std::uint32_t mods) {
  const bool ctrl = mods & toolkit::kCtrl;
  if (mods & (toolkit::kAlt | toolkit::kShift)) return Task::none();
  const auto report = [](toolkit::Viewport v) {
    const float viewport = v.bounds.height, content = v.content_bounds.height;
    const float offset = std::clamp(v.absolute_offset.y, 0.f, std::max(content - viewport, 0.f));
    return toolkit::Msg(msg::TranscriptScrolled({offset, viewport, content}));
  };
  constexpr float kEdge = std::numeric_limits<float>::infinity();
  constexpr const char* kView = kTranscriptScrollId;
  if (!ctrl && key.is(toolkit::NamedKey::PageUp)) return toolkit::scroll_pages(kView, -1, report);
  if (!ctrl && key.is(toolkit::NamedKey::PageDown)) return toolkit::scroll_pages(kView, 1, report);
  if (ctrl && key.is(toolkit::NamedKey::Home)) {
    // The first entry, wherever the rows shown start.
    if (context.keys.transcript_rows_before) context.effects.post(msg::TranscriptScrollTo(1));
    return toolkit::scroll_pages(kView, -kEdge, report);
  }
  if (ctrl && key.is(toolkit::NamedKey::End)) {
    context.forward(msg::TranscriptJumpToLatest());
    return Task::unchanged();  // the forwarded message answers
  }
  return Task::none();
}

Task key_pressed(KeysRoom& room, KeysContext& context, const toolkit::ev::KeyPressed& press) {
  const KeysFacts& keys = context.keys;
  const auto& key = press.key;
  const std::uint32_t mods = press.modifiers;
  const bool ctrl = mods & toolkit::kCtrl;
  const bool shift = mods & toolkit::kShift;
  const bool capturing = keys.capture_slot <= 1;

  // Stepping through the pictures of the viewer, while it shows something.
  if (keys.viewer_open && !ctrl && keys.viewer_shows) {
    if (key.is(toolkit::NamedKey::ArrowRight)) {
      context.forward(msg::PictureStep(1));
      return Task::unchanged();  // the forwarded message answers
    }
    if (key.is(toolkit::NamedKey::ArrowLeft)) {
      context.forward(msg::PictureStep(-1));
      return Task::unchanged();  // the forwarded message answers
    }
  } else if (!capturing && ctrl && keys.diagram_reader && key.named == toolkit::NamedKey::None &&
             !key.character.empty()) {
    // Zoom keys of the diagram reader.
    const std::string& c = key.character;
    if (c == "+" || c == "=") {
      context.forward(msg::CodeReaderZoomStep(1));
      return Task::unchanged();  // the forwarded message answers
    }
    if (c == "-" || c == "_") {
      context.forward(msg::CodeReaderZoomStep(-1));
      return Task::unchanged();  // the forwarded message answers
    }
    if (c == "0") {
      context.forward(msg::CodeReaderZoomReset());
      return Task::unchanged();  // the forwarded message answers
    }
  }

  if (capturing) return capture_key(room, context, key, mods);

  // Ctrl+C copies the selected part of a selectable text.
  if (keys.text_selection && is_copy_chord(key, mods)) {
    context.effects.post(msg::TextSelectionCopy());
    return Task::none();
  }

  // Screenshot chords inside the window, unless the desktop delivers them as system-wide chords.
  if (!keys.shortcuts_registered) {
    if (ui::chord_matches(to_ui(room.prefs.crop_shortcut), key, mods)) {
      context.forward(msg::ScreenshotArea());
      return Task::unchanged();  // the forwarded message answers
    }
    if (ui::chord_matches(to_ui(room.prefs.fullscreen_shortcut), key, mods)) {
      context.forward(msg::ScreenshotStart(true));
      return Task::unchanged();  // the forwarded message answers
    }
  }

  // The relay panel moves its focus with Tab and activates its focused control with Enter,
  // unless that control is one of its text fields.
  if (overlay_is<overlay::RelayPanel>(context.overlay)) {
    if (key.is(toolkit::NamedKey::Tab)) {
      context.forward(msg::PhoneAuthFocusMove(shift));
      return Task::unchanged();  // the forwarded message answers
    }
    if (key.is(toolkit::NamedKey::Enter) && keys.phone_auth_focus) {
      const std::uint8_t f = *keys.phone_auth_focus;
      const bool text_field = (f >= 2 && f <= 6) || f == 8;
      if (!text_field) {
        context.forward(msg::PhoneAuthActivate());
        return Task::unchanged();  // the forwarded message answers
      }
    }
  }
  // The guest collaboration page has a composer of its own.
  const bool guest_page = keys.apps_page == AppsPage::GuestRoom;

  if (key.is(toolkit::NamedKey::Enter)) {
    // Every dialog: Enter confirms its default.
    if (!ctrl && !shift && keys.dialog_default) {
      context.forward(*keys.dialog_default);
      return Task::unchanged();  // the forwarded message answers
    }
    if (ctrl && !shift && keys.queue_editor) {
      context.forward(msg::QueueEditSave());
      return Task::unchanged();  // the forwarded message answers
    }
    if (!shift && guest_page) {
      return toolkit::is_focused("collab-guest-composer",
                                 [](bool focused) -> toolkit::Msg { return msg::RoomComposerSubmit(focused); });
    }
    if (shift || !context.ask.composer_has_content() || overlay_open_for_enter(context)) return Task::none();
    // With the sidebar's search field beside it, Enter sends only from the composer itself.
    if (keys.sidebar_search_open) {
      return toolkit::is_focused("composer-editor", [ctrl](bool focused) -> toolkit::Msg {
        if (!focused) return {};
        return ctrl ? toolkit::Msg(msg::ComposerSendAlternate()) : toolkit::Msg(msg::ComposerSend());
      });
    }
    context.forward(ctrl ? msg::ComposerSendAlternate() : msg::ComposerSend());
    return Task::unchanged();  // the forwarded message answers
  }

  if (is_paste_chord(key, mods)) {
    return toolkit::is_focused(guest_page ? "collab-guest-composer" : "composer-editor",
                               [](bool focused) -> toolkit::Msg { return msg::ClipboardImagePaste(focused); });
  }

  // Escape: the dialog drawn over the window body (the update dialog over everything) is put away
  // first; else the topmost open overlay closes, and that message answers.
  if (key.is(toolkit::NamedKey::Escape) && keys.dialog_dismiss) {
    context.forward(*keys.dialog_dismiss);
    return Task::unchanged();  // the forwarded message answers
  }
  if (key.is(toolkit::NamedKey::Escape)) {
    if (keys.dialog_holds_escape) return Task::none();
    context.effects.post(msg::TopmostOverlayClose());
    return Task::unchanged();
  }
  if (keys.transcript_keys) return transcript_key(context, key, mods);
  return Task::none();
}

}  // namespace

Task keyboard_event(KeysRoom& room, KeysContext& context, Message& m) {
  const auto& event = m.get<kind::KeyboardEvent>();
  if (auto* changed = std::get_if<toolkit::ev::ModifiersChanged>(&event)) {
    room.window.keyboard_modifiers = changed->modifiers;
    return Task::none();
  }
  if (auto* press = std::get_if<toolkit::ev::KeyPressed>(&event)) return key_pressed(room, context, *press);
  return Task::none();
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
  set_screenshot_chord(room, context, slot, chord);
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
    std::string title = trim_copy(context.keys.rename_text ? std::string_view(*context.keys.rename_text) : std::string_view());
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
  if (open_dialog(context.overlay) == DialogKind::WorkspaceRename) close_overlay<overlay::Dialog>(context.overlay);  // the workspace's rename dialog; other dialogs stay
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
