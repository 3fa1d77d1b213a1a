// The App's own chains that features ask for by message (requests.hpp). A chain that only changes
// state answers with an unchanged task: whether the view changes is the posting handler's answer.
#include "app/requests.hpp"

#include "app/apps/messages.hpp"
#include <fmt/format.h>

#include "app/composer/messages.hpp"
#include "app/files/messages.hpp"
#include "app/files/state.hpp"
#include "app/pictures/messages.hpp"
#include "app/pictures/state.hpp"
#include "app/terminal/messages.hpp"
#include "app/core/shared_helpers.hpp"
#include "app/handlers.hpp"
#include "app/models/messages.hpp"
#include "app/models/state.hpp"
#include "app/window/messages.hpp"
#include "app/sessions/messages.hpp"
#include "app/sessions/state.hpp"
#include "app/settings/messages.hpp"
#include "app/settings/state.hpp"
#include "app/transcript/messages.hpp"
#include "app/transcript/selection.hpp"
#include "app/transcript/state.hpp"
#include "app/window/state.hpp"
#include "app/kit/input.hpp"
#include "model/session_model.hpp"
#include "ui/text_keys/sessions.hpp"
#include "ui/text_keys/app_top.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/window.hpp"
#include "ui/texts.hpp"

namespace veknative::app::handlers {

// ---- sessions, the new-session form and projects ----

Task session_show(App& app, Message& m) {
  EffectSink effects;
  app.open_session(m.get<kind::SessionShow>(), effects);
  return app.carry_out(effects.take(), Task::unchanged());
}

// A search result opens; the new-session form stays.
Task found_session_show(App& app, Message& m) {
  EffectSink effects;
  app.open_found_session(m.get<kind::FoundSessionShow>(), effects);
  return app.carry_out(effects.take(), Task::unchanged());
}

Task new_session_form_show(App& app, Message& m) {
  EffectSink effects;
  app.open_new_session_form(m.get<kind::NewSessionFormShow>(), effects);
  return app.carry_out(effects.take(), Task::unchanged());
}

// The form closes with its pending first prompt and project.
Task new_session_form_close(App& app, Message&) {
  app.close_new_session_form();
  return Task::unchanged();
}

// The folder becomes a project of the open form, or a workspace.
Task project_add(App& app, Message& m) {
  EffectSink effects;
  app.add_project(m.get<kind::ProjectAdd>(), effects);
  return app.carry_out(effects.take(), Task::unchanged());
}

// The rename dialog opens on the selected session. A session just opened has no snapshot yet:
// its listed title is still the one to edit, in the words the sidebar shows it with.
Task rename_dialog_show(App& app, Message&) {
  app.sessions.session_rename_text =
      localized_session_title(app.ui_language, app.session_model.selected_session_id.value_or(""),
                              model::session_title(app.session_model));
  app.overlay = overlay::Dialog{DialogKind::SessionRename};
  // The old title is selected: typing replaces it.
  return toolkit::focus_select_all(kRenameInputId);
}

// The session is forked, unless a fork is opening or no Host is linked.
Task session_fork_request(App& app, Message& m) {
  EffectSink effects;
  if (app.request_fork(m.get<kind::SessionForkRequest>(), std::nullopt, std::nullopt, effects))
    set_status(app, ui::text_key::ForkingSession);
  return app.carry_out(effects.take(), Task::unchanged());
}

Task session_search_results_clear(App& app, Message&) {
  app.session_model.search_results.clear();
  ++app.session_model.revision;
  return Task::unchanged();
}

// The composer's draft becomes the selected session's.
Task composer_draft_follow(App& app, Message&) {
  app.swap_composer_draft(app.session_model.selected_session_id);
  return Task::unchanged();
}

// ---- the models, the settings and the interface preferences ----

// The new-model form opens in the settings window, with the public catalogue.
Task model_form_show(App& app, Message&) {
  EffectSink effects;
  app.open_new_model_form(effects);
  Task download = app.begin_catalog_download();
  return app.carry_out(effects.take(), std::move(download));
}

// ---- the readers and the picture viewer ----

// The viewer opens on the files pane's picture (a composer picture it showed goes), when there is
// a picture to show.
Task picture_viewer_open(App& app, Message&) {
  if (!app.files.pane.image && !app.pictures.viewer_composer_image) return Task::none();
  app.pictures.viewer_composer_image.reset();
  app.pictures.picture_viewer_open = true;
  return Task::none();
}

// The viewer hides, keeping what it shows.
Task picture_viewer_hide(App& app, Message&) {
  app.pictures.picture_viewer_open = false;
  return Task::none();
}

Task picture_viewer_close(App& app, Message&) {
  app.close_picture_viewer();
  return Task::none();
}

Task picture_copy(App& app, Message&) {
  if (auto picture = app.viewer_picture()) return join_tasks(Task::none(), copy_picture_to_clipboard(std::move(*picture)));
  return Task::none();
}

Task picture_save(App& app, Message&) {
  if (auto picture = app.viewer_picture()) {
    std::string name = picture_save_name(*picture);
    return join_tasks(Task::none(), save_picture_as(std::move(*picture), std::move(name)));
  }
  return Task::none();
}

// The viewer's status line says how the copy or the save went.
Task picture_copied(App& app, Message& m) {
  const auto& error = m.get<kind::PictureCopied>();
  if (!error) {
    app.pictures.picture_action_status = NoticeText(ui::text_key::Copied);
  } else if (*error == kPictureUndecodable) {
    app.pictures.picture_action_status =
        NoticeText(ui::text_key::CouldntCopyImageReason).with("reason", NoticeText(ui::text_key::PictureCouldNotDecoded));
  } else {
    app.pictures.picture_action_status = NoticeText(ui::text_key::CouldntCopyImageReason, {{"reason", *error}});
  }
  return Task::none();
}

Task picture_saved(App& app, Message& m) {
  const auto& r = m.get<kind::PictureSaved>();
  if (r.path) {
    app.pictures.picture_action_status = label_value(ui::text_key::Saved, *r.path);
  } else if (r.error) {
    app.pictures.picture_action_status = NoticeText(ui::text_key::CouldntSaveImageReason, {{"reason", *r.error}});
  }
  return Task::none();
}

// ---- the window's frame ----

// The window moves onto the Host at that address, and says it reconnects.
Task host_switch(App& app, Message& m) {
  EffectSink effects;
  app.switch_to_host(m.get<kind::HostSwitch>(), effects);
  set_status(app, ui::text_key::ReconnectingStatus);
  return app.carry_out(effects.take(), Task::unchanged());
}

// The model choice waits for the Host's confirmation of the session's model.
Task model_selection_hold(App& app, Message& m) {
  app.models.pending_model_selection = m.get<kind::ModelSelectionHold>();
  app.models.model_selection_deadline = app.services.clock->now() + kConfirmationWait;
  return Task::unchanged();
}

// An answer to an interaction card has left for the Host: the cards wait for its word.
Task card_answer_begin(App& app, Message& m) {
  auto& answer = m.get<kind::CardAnswerBegin>();
  (void)model::begin_answer(app.session_model, answer.event_id, std::move(answer.answer));
  return Task::none();
}

// The model choice waits for the Host no longer (the Host refused it).
Task model_selection_release(App& app, Message&) {
  app.models.pending_model_selection.reset();
  app.models.model_selection_deadline.reset();
  return Task::unchanged();
}

// ---- the window's keys ----

// Ctrl+C: the transcript's selection goes onto the clipboard; the status line says so.
Task transcript_selection_copy(App& app, Message&) {
  set_status(app, transcript::copy_selection(app.transcript, *app.window.clipboard));
  return Task::unchanged();
}

}  // namespace veknative::app::handlers

// ---- what the composer asks of the window, the files and the pictures ----

namespace veknative::app::handlers {

Task composer_picture_show(App& app, Message& m) {
  app.pictures.viewer_composer_image = m.get<kind::ComposerPictureShow>();
  app.pictures.viewer_linked.reset();
  app.pictures.picture_viewer_open = true;
  return Task::unchanged();
}

// The picture viewer closes when it shows a staged file of the composer.
Task composer_picture_close(App& app, Message&) {
  if (app.pictures.viewer_composer_image) app.close_picture_viewer();
  return Task::unchanged();
}

}  // namespace veknative::app::handlers
