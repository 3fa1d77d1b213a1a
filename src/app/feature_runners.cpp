// The runners of the features whose handlers read facts of other features: each builds its
// feature's room from the App, gathers the facts before the handler runs and carries out its
// effects in the order they were put in once it returns.
#include "app/feature_runners.hpp"

#include <filesystem>

#include "app/app.hpp"
#include "app/apps/state.hpp"
#include "app/cast/state.hpp"
#include "app/composer/actions.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/state.hpp"
#include "app/core/apps_page.hpp"
#include "app/core/shared_helpers.hpp"
#include "app/derived_content.hpp"
#include "app/files/state.hpp"
#include "app/models/state.hpp"
#include "app/pickers/state.hpp"
#include "app/pictures/state.hpp"
#include "app/sessions/messages.hpp"
#include "app/sessions/state.hpp"
#include "app/terminal/state.hpp"
#include "app/settings/state.hpp"
#include "app/transcript/state.hpp"
#include "app/window/messages.hpp"
#include "app/window/state.hpp"
#include "ui/text_keys/sessions.hpp"
#include "ui/texts.hpp"

// The composer's runner: the room and the facts it is given, and its effects carried out in order
// with its Host commands.

namespace veknative::app {

ComposerRun::ComposerRun(App& app)
    : app_(app), room_{app.composer, app.session_model, app.prefs,     app.ui_language, app.cursor_position,
                       app.overlay,  app.services,      app.host_link, app.queue_store, facts_,
                       effects_,     app.layout()} {
  if (const auto& form = app.sessions.new_session) {
    facts_.new_session = true;
    facts_.form_creating = form->creating;
    facts_.form_workspace = &form->workspace;
    facts_.form_pending_path = &form->pending_path;
    facts_.form_preset = &form->preset;
  }
  facts_.guest_screen = app.apps.apps_page == AppsPage::GuestRoom;
  facts_.previewed_file_reading = &app.files.previewed_file_reading;
  facts_.reader_pending_document = &app.files.reader_pending_document;
  facts_.text_selection = app.window.text_selection.has_value();
  facts_.transcript_covered = app.pictures.picture_viewer_open || app.files.markdown_reader;
  facts_.host_takes_commands = app.host_link && app.host_link->commands;
}

Task ComposerRun::finish(Task task) { return app_.carry_out(effects_.take(), std::move(task)); }

void ComposerRun::finish_replies() {
  if (effects_.effects().empty()) return;  // most Host events ask nothing
  app_.keep_started_work(finish(Task::none()));
}

// ---- the composer's helpers for the App's own files ----

bool host_link_open(const App& app) { return host_link_open(app.host_link); }

}  // namespace veknative::app

// The cast handlers' room, built from the App.

namespace veknative::app::handlers {

cast_feature::CastRoom cast_room(App& app) {
  cast_feature::CastRoom room{app.cast, app.window.notice_line, app.session_model,
                              app.apps.apps_page == AppsPage::CastCentre};
  if (const auto& external = app.files.pane.external) room.previewed_file = external->path;
  room.appearance = app.appearance;
  room.font_size = app.prefs.font_size;
  room.config_root = app.config_root;
  return room;
}

}  // namespace veknative::app::handlers

// The transcript items' room, built from the App.

namespace veknative::app::handlers {

transcript::ItemsRoom transcript_items_room(App& app) {
  // Answers go only to a Host client whose command queue is there and open.
  return {app.transcript, app.session_model, app.prefs, host_link_open(app.host_link)};
}

}  // namespace veknative::app::handlers

// The rooms of the session chains, the interaction cards, a session's opening in the transcript,
// the new-model form and the exported files, built from the App.

namespace veknative::app::handlers {

sessions::ChainRoom sessions_chain_room(App& app) {
  return {app.sessions, app.session_model, app.prefs, app.composer.pending_first_prompt.has_value()};
}

transcript::CardsRoom transcript_cards_room(App& app) { return {app.session_model}; }

transcript::ShowRoom transcript_show_room(App& app) {
  return {app.transcript, app.session_model, app.prefs, app.pictures, app.files};
}

pickers::FollowRoom pickers_follow_room(App& app) { return {app.pickers, app.session_model}; }

git::FollowRoom git_follow_room(App& app) {
  git::FollowRoom room{app.git, std::nullopt};
  const auto& model = app.session_model;
  if (model.selected_session_id && model.open_session) room.cwd = model.open_session->cwd;
  return room;
}

transcript::FollowRoom transcript_follow_room(App& app) {
  const bool shown = !app.trajectory_view && app.apps.apps_page == AppsPage::None && !app.terminal.terminal_pane;
  return {app.transcript, app.session_model, app.prefs, app.pictures, app.files, app.composer, shown};
}

models_feature::ModelFormRoom model_form_room(App& app) {
  return {app.models, app.session_model, app.settings.settings_section};
}

export_feature::ExportRoom export_room(App& app) {
  return {app.session_model, app.appearance == 1, app.prefs.font_size, app.files.tree.notice};
}

}  // namespace veknative::app::handlers

// The pictures room, built from the App.

namespace veknative::app::handlers {

pictures_feature::PicturesRoom pictures_room(App& app) {
  pictures_feature::PicturesRoom room{app.pictures,
                                      app.cast.picture_picker,
                                      app.session_model,
                                      app.transcript.markdown_cache,
                                      app.files.pane.image,
                                      app.files.pane.image_key,
                                      nullptr};
  if (const auto& staged = app.pictures.viewer_composer_image)
    room.staged = staged_picture_bytes(app.composer, *staged);
  return room;
}

}  // namespace veknative::app::handlers
