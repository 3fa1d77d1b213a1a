// The runners of the window's handlers: the layout, frame and header popovers, the keys, the links
// and the readers. Each builds its room from the App, gathers the facts of the features it reads
// and carries out the handler's effects (the messages it posts among them) once it returns.
#include "app/window_runners.hpp"

#include <algorithm>
#include <cstdint>
#include <fmt/format.h>
#include <string>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "app/handlers.hpp"
#include "app/cast/messages.hpp"
#include "app/cast/state.hpp"
#include "app/composer/messages.hpp"
#include "app/files/messages.hpp"
#include "app/files/state.hpp"
#include "app/git/state.hpp"
#include "app/git/messages.hpp"
#include "app/git/views.hpp"
#include "app/kit/input.hpp"
#include "app/models/wizard_view.hpp"
#include "app/pickers/messages.hpp"
#include "app/relay/messages.hpp"
#include "app/relay/state.hpp"
#include "app/preview/display_power.hpp"
#include "app/preview/state.hpp"
#include "app/sessions/messages.hpp"
#include "app/update/messages.hpp"
#include "app/settings/messages.hpp"
#include "app/settings/state.hpp"
#include "app/settings/system_shortcuts.hpp"
#include "app/slices.hpp"
#include "app/transcript/messages.hpp"
#include "app/transcript/state.hpp"
#include "app/update/view.hpp"
#include "app/window/messages.hpp"
#include "base/atomic_file.hpp"
#include "diagram/render.hpp"
#include "base/preferences.hpp"
#include "ui/text_keys/app_top.hpp"
#include "ui/text_keys/unplaced.hpp"
#include "ui/text_lookup.hpp"

// The window frame's handlers run here: the room and the facts are gathered from the App, and the
// effects the handler put in are carried out once it returns.

namespace veknative::app {

namespace handlers {

Task run_window_frame_handler(App& app, Message& message,
                              Task (*handler)(window::FrameRoom&, window::FrameContext&, Message&)) {
  auto& transcript = app.transcript;
  window::FrameFacts facts;
  facts.transcript = {transcript.transcript_offset, transcript.transcript_viewport_height, transcript.transcript_follow,
                      transcript.transcript_jump_pending, transcript.scroll_pending};
  facts.transcript_item_hovered = transcript.hovered_transcript_item.has_value();
  facts.markdown_reader_open = app.files.markdown_reader.has_value();
  facts.files_pane_open = app.files.pane.open != 0;
  EffectSink sink;
  window::FrameContext context{facts, sink};
  window::FrameRoom room{app.window,         app.prefs,   app.ui_language, app.appearance, app.cursor_position,
                         app.window_size,    app.overlay, app.trajectory_view};
  Task task = handler(room, context, message);
  return app.carry_out(sink.take(), std::move(task));
}

}  // namespace handlers
}  // namespace veknative::app

// The window's key handlers get their room and the facts of the features they read here, and the
// effects they put in (the messages they post among them) are carried out here.

namespace veknative::app {

namespace {

// The composer's text is read only when a handler asks.
class ComposerQuestions final : public window::KeysQuestions {
 public:
  explicit ComposerQuestions(const ComposerSlice& composer) : composer_(composer) {}
  bool composer_has_content() const override {
    if (!composer_.composer_files.empty() || !composer_.composer_images.empty()) return true;
    const std::string text = composer_.composer_editor.text();
    return text.find_first_not_of(" \t\r\n\f\v") != std::string::npos;
  }

 private:
  const ComposerSlice& composer_;
};

// The window body's modal layers that answer the keys themselves, in the order the root view
// tries them (it draws the first whose record is there): Enter and Escape answer the one drawn.
enum class BodyModal { None, CastTarget, GitError, About, PairingRequest, QueueRestore };

BodyModal body_modal(const App& app) {
  if (app.cast.cast_choice) return BodyModal::CastTarget;
  if (git::failure_dialog_open(app.git)) return BodyModal::GitError;
  if (overlay_is<overlay::UpdateDialog>(app.overlay)) return BodyModal::About;
  if (pairing_snapshot(app.relay.pairing_service).pending_request) return BodyModal::PairingRequest;
  if (app.composer.queue_restore_offer) return BodyModal::QueueRestore;
  return BodyModal::None;
}

// What Enter confirms in the dialog that is open: the update dialog's main button, the cast
// target's "Start casting", the git error's and About's close (they only tell), the restore offer's "Queue them again", a workspace's removal, the
// wizard's primary step, or the file tree's move to the trash. A phone's connection request takes
// no Enter: a key meant for the composer must never let a device in (Tab to Allow, then Enter).
std::optional<Message> dialog_default(const App& app) {
  if (update::update_dialog_shown(app)) return update::update_dialog_default(app);
  switch (body_modal(app)) {
    case BodyModal::CastTarget: return msg::CastChoiceStart();
    case BodyModal::GitError: return msg::GitErrorClose();
    case BodyModal::About: return msg::UpdateOverlayClose();
    case BodyModal::PairingRequest: return std::nullopt;
    case BodyModal::QueueRestore: return msg::QueueRestoreAccept();
    case BodyModal::None: break;
  }
  if (overlay_is<overlay::WorkspaceDeleteConfirm>(app.overlay)) return msg::WorkspaceDeleteConfirm();
  if (open_dialog(app.overlay) == DialogKind::Settings) {
    if (app.settings.settings_section == 3 && app.models.model_form) return models_view::wizard_default(*app.models.model_form);
    return std::nullopt;
  }
  const auto& tree = app.files.tree;
  if (!app.overlay && tree.scope && tree.pending_trash && !tree.name_prompt) return msg::TrashConfirm();
  return std::nullopt;
}

// What Escape does in a dialog that the overlays' closing order does not hold: the update dialog's
// "Later" or "Cancel", the cast target's "Cancel", a connection request's "Deny", and the restore
// offer put away for now (its prompts stay stored for the next start). The git error and About
// dialogs close in the overlays' order.
std::optional<Message> dialog_dismiss(const App& app) {
  if (update::update_dialog_shown(app)) return update::update_dialog_dismiss(app);
  switch (body_modal(app)) {
    case BodyModal::CastTarget: return msg::CastChoiceCancel();
    case BodyModal::PairingRequest:
      return msg::PairingRequestDeny(pairing_snapshot(app.relay.pairing_service).pending_request->request_id);
    case BodyModal::QueueRestore: return msg::QueueRestoreLater();
    case BodyModal::GitError:
    case BodyModal::About:
    case BodyModal::None: break;
  }
  return std::nullopt;
}

window::KeysFacts gather_keys_facts(const App& app) {
  window::KeysFacts facts;
  facts.capture_slot = app.settings.shortcut_capture_slot;
  facts.shortcuts_registered = app.settings.shortcuts_registered;
  facts.viewer_open = app.pictures.picture_viewer_open;
  const auto& pane = app.files.pane;
  facts.viewer_shows = app.pictures.viewer_linked || app.pictures.viewer_composer_image || pane.image || pane.image_key ||
                       pane.shown;
  const auto& reader = app.files.code_reader;
  facts.diagram_reader = reader && !reader->source && diagram::is_mermaid_language(reader->language);
  const auto& selection = app.window.text_selection;
  facts.text_selection = selection && selection->start != selection->current;
  facts.phone_auth_focus = app.relay.phone_auth_focus;
  facts.apps_page = app.apps.apps_page;
  facts.queue_editor = app.composer.queue_editor.has_value();
  facts.git_failure_dialog = app.git.git_failure_dialog.has_value();
  facts.file_tree_prompt = app.files.tree.scope && (app.files.tree.name_prompt || app.files.tree.pending_trash);
  facts.new_session_form = app.sessions.new_session.has_value();
  facts.new_session_locked = app.sessions.new_session && app.sessions.new_session->locked;
  facts.sidebar_search_open = app.sessions.sidebar_search_open;
  facts.rename_target = &app.sessions.workspace_rename_target;
  facts.rename_text = &app.sessions.workspace_rename_text;
  facts.dialog_default = dialog_default(app);
  facts.dialog_dismiss = dialog_dismiss(app);
  facts.dialog_holds_escape = update::update_dialog_shown(app);
  const auto& open = app.session_model.open_session;
  facts.transcript_keys = app.session_model.selected_session_id && open && !app.overlay && !app.trajectory_view &&
                          app.apps.apps_page == AppsPage::None && !facts.viewer_open && !app.files.code_view &&
                          !app.files.code_reader && !app.files.markdown_reader && !facts.git_failure_dialog &&
                          !facts.queue_editor;
  const std::size_t limit = std::max<std::size_t>(app.prefs.transcript_item_limit, 1);
  facts.transcript_rows_before = !app.virtualized_transcript && open && open->items.size() > limit;
  return facts;
}

}  // namespace

Task run_window_keys_handler(App& app, Message& message,
                             Task (*handler)(window::KeysRoom&, window::KeysContext&, Message&)) {
  const window::KeysFacts facts = gather_keys_facts(app);
  const ComposerQuestions questions(app.composer);
  EffectSink sink;
  window::KeysContext context{app.ui_language, facts, questions, sink, app.overlay};
  window::KeysRoom room{app.window, app.session_model, app.prefs};
  Task task = handler(room, context, message);
  return app.carry_out(sink.take(), std::move(task));
}

}  // namespace veknative::app

// The window's link and reader handlers run here: the facts they read of other features are
// gathered before the call, and the effects the handler put in (the messages for the files'
// readers, the transcript, the new-session form, the models' and the pickers' waiting choices,
// the branch panel and the Host the window is on among them) are carried out after it.

namespace veknative::app::handlers {

// The Retry of the system-wide screenshot chords.
Task global_shortcuts_retry(App& app, Message&) {
  retry_global_shortcuts(app.settings, app.prefs, app.preferences_ready);
  return Task::none();
}

namespace {

window::ReaderFacts reader_facts(const App& app) {
  window::ReaderFacts facts;
  if (const auto& reader = app.files.code_reader) {
    facts.code_reader = true;
    facts.diagram = diagram::is_mermaid_language(reader->language);
    facts.diagram_source = reader->source;
    facts.zoom_level = reader->zoom_level;
  }
  return facts;
}

window::LinkFacts link_facts(const App& app) {
  window::LinkFacts facts;
  if (const auto& selection = app.window.text_selection) facts.selection_collapsed = selection->start == selection->current;
  if (const auto& form = app.sessions.new_session) {
    facts.new_session_form = true;
    facts.form_model = form->model;
  }
  return facts;
}

}  // namespace

Task run_window_link_handler(App& app, Message& message, Task (*handler)(window::LinkRoom&, window::LinkContext&, Message&)) {
  EffectSink unused;
  const Context core = app.context(unused);
  EffectSink sink;
  window::LinkContext context{core.facts, link_facts(app), sink, app.overlay};
  window::LinkRoom room{app.window, app.session_model};
  Task task = handler(room, context, message);
  return app.carry_out(sink.take(), std::move(task));
}

Task run_window_reader_handler(App& app, Message& message,
                               Task (*handler)(window::ReaderRoom&, window::ReaderContext&, Message&)) {
  // The wheel comes often: it needs no more than the language and the code reader's facts.
  EffectSink sink;
  window::ReaderContext context{app.ui_language, reader_facts(app), sink};
  window::ReaderRoom room{app.window};
  Task task = handler(room, context, message);
  return app.carry_out(sink.take(), std::move(task));
}

}  // namespace veknative::app::handlers
