// The window's keyboard policy (chords, capture of a new screenshot chord, Enter, Tab, paste,
// picture stepping, diagram zoom and Escape) and the sidebar's workspace administration.
#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "app/composer/messages.hpp"
#include "app/window/event_filters.hpp"
#include "app/export/actions.hpp"
#include "app/files/messages.hpp"
#include "app/guest_room/messages.hpp"
#include "app/handlers.hpp"
#include "app/pictures/messages.hpp"
#include "app/relay/messages.hpp"
#include "app/sessions/messages.hpp"
#include "ui/text_keys/window.hpp"
#include "ui/texts.hpp"
#include "app/settings/system_shortcuts.hpp"
#include "app/slices.hpp"
#include "app/transcript/selection.hpp"
#include "app/window/messages.hpp"
#include "diagram/render.hpp"
#include "ui/shortcuts.hpp"

namespace veknative::app {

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

std::string zh_or_en(const App& app, std::string_view zh, std::string_view en) {
  return std::string(is_chinese(app.ui_language) ? zh : en);
}

// An overlay that takes Enter away from the composer.
bool overlay_open_for_enter(const App& app) {
  using namespace overlay;
  return app.git.git_failure_dialog || open_dialog(app.overlay) != 0 || app.apps.apps_page != 255 ||
         overlay_is<PlusMenu, PermissionPicker, ModelPicker, ReasoningPicker, SessionActionsMenu, FileMenu, RelayPanel>(app.overlay) ||
         overlay_is<BranchPanel>(app.overlay) || app.composer.queue_editor ||
         (app.files.tree.scope && (app.files.tree.name_prompt || app.files.tree.pending_trash)) ||
         (app.sessions.new_session &&
          (overlay_is<FormWorkspaceMenu, FormAgentMenu>(app.overlay) || app.sessions.new_session->locked));
}

// Whether Enter has something to send: a file, a picture or text other than ASCII white space.
bool enter_sees_content(const App& app) {
  if (!app.composer.composer_files.empty() || !app.composer.composer_images.empty()) return true;
  const std::string text = app.composer.composer_editor.text();
  return text.find_first_not_of(" \t\r\n\f\v") != std::string::npos;
}

Task capture_key(App& app, const toolkit::Key& key, std::uint32_t mods) {
  if (key.is(toolkit::NamedKey::Escape)) {
    app.settings.shortcut_capture_slot = 2;
    app.settings.shortcut_notice.reset();
    return Task::none();
  }
  if (ui::is_modifier_key(key)) return Task::none();
  const bool zh = is_chinese(app.ui_language);
  auto made = ui::chord_from_key(key, mods);
  if (auto* error = std::get_if<ui::ChordError>(&made)) {
    app.settings.shortcut_notice = *error == ui::ChordError::NeedsModifier
                              ? zh_or_en(app, "快捷键需要包含 Ctrl/⌘ 或 Alt。", "Include Ctrl/⌘ or Alt in the shortcut.")
                              : zh_or_en(app, "这个按键不能用作快捷键。", "That key cannot be used as a shortcut.");
    return Task::none();
  }
  const Shortcut chord = from_ui(std::get<ui::Shortcut>(made));
  const std::uint8_t slot = app.settings.shortcut_capture_slot;
  const Shortcut& other = slot == 0 ? app.prefs.fullscreen_shortcut : app.prefs.crop_shortcut;
  if (chord == other) {
    app.settings.shortcut_notice = zh_or_en(app, "这个组合键已用于另一项截屏。",
                                   "That chord is already used by the other screenshot action.");
    return Task::none();
  }
  app.set_screenshot_chord(slot, chord);
  app.settings.shortcut_capture_slot = 2;
  app.settings.shortcut_notice.reset();
  app.save_ui_preferences();
  const std::string label = ui::chord_label(to_ui(chord));
  set_status(app, zh ? fmt::format("截屏快捷键已更新：{}", label) : fmt::format("screenshot shortcut set to {}", label));
  return Task::none();
}

Task key_pressed(App& app, const toolkit::ev::KeyPressed& press) {
  const auto& key = press.key;
  const std::uint32_t mods = press.modifiers;
  const bool ctrl = mods & toolkit::kCtrl;
  const bool shift = mods & toolkit::kShift;
  const bool capturing = app.settings.shortcut_capture_slot <= 1;

  // Stepping through the pictures of the viewer, while it shows something.
  const bool viewer_shows = app.pictures.viewer_linked || app.pictures.viewer_composer_image || app.files.pane.image ||
                            app.files.pane.image_key || app.files.pane.shown;
  if (app.pictures.picture_viewer_open && !ctrl && viewer_shows) {
    if (key.is(toolkit::NamedKey::ArrowRight)) return app.update(msg::PictureStep(1));
    if (key.is(toolkit::NamedKey::ArrowLeft)) return app.update(msg::PictureStep(-1));
  } else if (!capturing && ctrl && app.files.code_reader && !app.files.code_reader->source &&
             diagram::is_mermaid_language(app.files.code_reader->language) && key.named == toolkit::NamedKey::None &&
             !key.character.empty()) {
    // Zoom keys of the diagram reader.
    const std::string& c = key.character;
    if (c == "+" || c == "=") return app.update(msg::CodeReaderZoomStep(1));
    if (c == "-" || c == "_") return app.update(msg::CodeReaderZoomStep(-1));
    if (c == "0") return app.update(msg::CodeReaderZoomReset());
  }

  if (capturing) return capture_key(app, key, mods);

  // Ctrl+C copies the selected part of a selectable text.
  if (app.transcript.transcript_selection && app.transcript.transcript_selection->start != app.transcript.transcript_selection->current &&
      is_copy_chord(key, mods)) {
    app.session_model.status_line = transcript::copy_selection(app.transcript, *app.window.clipboard, is_chinese(app.ui_language));
    return Task::none();
  }

  // Screenshot chords inside the window, unless the desktop delivers them as system-wide chords.
  if (!app.settings.shortcuts_registered) {
    if (ui::chord_matches(to_ui(app.prefs.crop_shortcut), key, mods)) return app.update(msg::ScreenshotArea());
    if (ui::chord_matches(to_ui(app.prefs.fullscreen_shortcut), key, mods)) return app.update(msg::ScreenshotStart(true));
  }

  // The relay panel moves its focus with Tab and activates its focused control with Enter,
  // unless that control is one of its text fields.
  if (overlay_is<overlay::RelayPanel>(app.overlay)) {
    if (key.is(toolkit::NamedKey::Tab)) return app.update(msg::PhoneAuthFocusMove(shift));
    if (key.is(toolkit::NamedKey::Enter) && app.relay.phone_auth_focus) {
      const std::uint8_t f = *app.relay.phone_auth_focus;
      const bool text_field = (f >= 2 && f <= 6) || f == 8;
      if (!text_field) return app.update(msg::PhoneAuthActivate());
    }
  }
  // The guest collaboration page has a composer of its own.
  const bool guest_page = app.apps.apps_page == 5;

  if (key.is(toolkit::NamedKey::Enter)) {
    if (ctrl && !shift && app.composer.queue_editor) return app.update(msg::QueueEditSave());
    if (!shift && guest_page) {
      return toolkit::is_focused("collab-guest-composer",
                                 [](bool focused) -> toolkit::Msg { return msg::RoomComposerSubmit(focused); });
    }
    if (shift || !enter_sees_content(app) || overlay_open_for_enter(app)) return Task::none();
    // With the sidebar's search field beside it, Enter sends only from the composer itself.
    if (app.sessions.sidebar_search_open) {
      return toolkit::is_focused("composer-editor", [ctrl](bool focused) -> toolkit::Msg {
        if (!focused) return {};
        return ctrl ? toolkit::Msg(msg::ComposerSendAlternate()) : toolkit::Msg(msg::ComposerSend());
      });
    }
    return app.update(ctrl ? msg::ComposerSendAlternate() : msg::ComposerSend());
  }

  if (is_paste_chord(key, mods)) {
    return toolkit::is_focused(guest_page ? "collab-guest-composer" : "composer-editor",
                               [](bool focused) -> toolkit::Msg { return msg::ClipboardImagePaste(focused); });
  }

  if (key.is(toolkit::NamedKey::Escape)) return app.close_topmost_overlay();
  return Task::none();
}

}  // namespace

void App::set_screenshot_chord(std::uint8_t slot, Shortcut chord) {
  if (slot == 0) {
    prefs.crop_shortcut = std::move(chord);
  } else {
    prefs.fullscreen_shortcut = std::move(chord);
  }
  retry_global_shortcuts(settings, prefs, preferences_ready);
}

void App::clear_sessions(std::vector<std::string> ids) {
  const auto& archived = session_model.archived_session_ids;
  std::erase_if(ids, [&](const std::string& id) {
    return std::find(archived.begin(), archived.end(), id) != archived.end();
  });
  if (ids.empty()) {
    set_status(*this, is_chinese(ui_language) ? "没有可清空的会话" : "no sessions to clear");
    return;
  }
  set_status(*this, fmt::format("clearing {} sessions…", ids.size()));
  for (auto& id : ids) send(protocol::cmd::ArchiveSession{std::move(id), true});
}

namespace handlers {

Task keyboard_event(App& app, Message& m) {
  const auto& event = m.get<kind::KeyboardEvent>();
  if (auto* changed = std::get_if<toolkit::ev::ModifiersChanged>(&event)) {
    app.window.keyboard_modifiers = changed->modifiers;
    return Task::none();
  }
  if (auto* press = std::get_if<toolkit::ev::KeyPressed>(&event)) return key_pressed(app, *press);
  return Task::none();
}

Task shortcut_capture_start(App& app, Message& m) {
  app.overlay = overlay::Dialog{2};
  app.settings.settings_section = 0;
  app.settings.settings_dropdown = 255;
  app.settings.shortcut_capture_slot = m.get<kind::ShortcutCaptureStart>() == 0 ? 0 : 1;
  app.settings.shortcut_notice.reset();
  return Task::none();
}

Task shortcut_capture_cancel(App& app, Message&) {
  app.settings.shortcut_capture_slot = 2;
  app.settings.shortcut_notice.reset();
  return Task::none();
}

Task shortcut_reset(App& app, Message& m) {
  const std::uint8_t slot = m.get<kind::ShortcutReset>() == 0 ? 0 : 1;
  Shortcut chord = default_chord(slot);
  app.set_screenshot_chord(slot, chord);
  app.settings.shortcut_capture_slot = 2;
  app.settings.shortcut_notice.reset();
  app.save_ui_preferences();
  const std::string label = ui::chord_label(to_ui(chord));
  set_status(app, is_chinese(app.ui_language) ? fmt::format("截屏快捷键已恢复默认：{}", label)
                                  : fmt::format("screenshot shortcut reset to {}", label));
  return Task::none();
}

Task workspace_rename_commit(App& app, Message&) {
  auto target = std::move(app.sessions.workspace_rename_target);
  app.sessions.workspace_rename_target.reset();
  if (target) {
    std::string title = trim_copy(app.sessions.workspace_rename_text);
    if (!title.empty()) {
      set_status(app, ui::text_key::RenamingWorkspaceTitle, {{"title", title}});
      app.send(protocol::cmd::RenameWorkspace{*target, std::move(title)});
    }
  }
  close_overlay<overlay::Dialog>(app.overlay);
  return Task::none();
}

Task workspace_delete_ask(App& app, Message& m) {
  const auto* menu = overlay_as<overlay::WorkspaceMenu>(app.overlay);
  overlay::WorkspaceDeleteConfirm confirm{m.get<kind::WorkspaceDeleteAsk>(), std::nullopt, menu ? 1u : 0u};
  if (menu) confirm.anchor = menu->anchor;
  app.apps.apps_page = 255;
  // It takes the place of the workspace menu or of the rename dialog it was asked from.
  app.overlay = std::move(confirm);
  return Task::none();
}

Task workspace_delete_confirm(App& app, Message&) {
  const auto* confirm = overlay_as<overlay::WorkspaceDeleteConfirm>(app.overlay);
  if (!confirm) return Task::none();
  set_status(app, ui::text_key::RemovingWorkspaceRegistration);
  app.send(protocol::cmd::DeleteWorkspace{confirm->id});
  app.overlay.reset();
  return Task::none();
}

Task workspace_delete_cancel(App& app, Message&) {
  app.sessions.workspace_rename_target.reset();
  close_overlay<overlay::WorkspaceDeleteConfirm>(app.overlay);
  if (open_dialog(app.overlay) == 6) close_overlay<overlay::Dialog>(app.overlay);  // the workspace's rename dialog; other dialogs stay
  return Task::none();
}

Task workspace_clear_sessions(App& app, Message& m) {
  close_overlay<overlay::WorkspaceMenu>(app.overlay);
  const auto& id = m.get<kind::WorkspaceClearSessions>();
  std::vector<std::string> ids;
  for (const auto& w : app.session_model.workspaces)
    if (w.workspace_id == id) ids = w.session_ids;
  app.clear_sessions(std::move(ids));
  return Task::none();
}

Task ungrouped_clear_sessions(App& app, Message&) {
  close_overlay<overlay::WorkspaceMenu>(app.overlay);
  app.clear_sessions(model::unassigned_session_ids(app.session_model));
  return Task::none();
}

Task workspace_move_up(App& app, Message& m) {
  const auto& id = m.get<kind::WorkspaceMoveUp>();
  const auto& list = app.session_model.workspaces;
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& w) { return w.workspace_id == id; });
  if (it == list.end() || it == list.begin()) return Task::none();
  set_status(app, ui::text_key::MovingWorkspace);
  app.send(protocol::cmd::MoveWorkspace{id, std::prev(it)->workspace_id});
  return Task::none();
}

}  // namespace handlers
}  // namespace veknative::app
