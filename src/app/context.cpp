// The handler context the App gives a feature's handler, the carrying out of its effects, and the
// App's operations that work on the records of the features: each hands the records it needs on.
#include <algorithm>
#include <variant>

#include "app/app.hpp"
#include "app/apps/state.hpp"
#include "app/cast/actions.hpp"
#include "app/composer/state.hpp"
#include "app/derived_content.hpp"
#include "app/escape_order.hpp"
#include "app/feature_runners.hpp"
#include "app/handlers.hpp"
#include "app/export/actions.hpp"
#include "app/files/update.hpp"
#include "app/models/update.hpp"
#include "app/pictures/pictures.hpp"
#include "app/pictures/state.hpp"
#include "app/git/update.hpp"
#include "app/preview/keep_awake.hpp"
#include "app/preview/state.hpp"
#include "app/session_resets.hpp"
#include "app/sessions/messages.hpp"
#include "app/sessions/update.hpp"
#include "app/settings/state.hpp"
#include "app/terminal/state.hpp"
#include "app/transcript/kept.hpp"
#include "app/transcript/update.hpp"
#include "app/transcript/views.hpp"
#include "app/window/update.hpp"
#include "ui/text_keys/sessions.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/ui.hpp"
#include "ui/text_keys/unplaced.hpp"
#include "ui/texts.hpp"
#include "ui/text_keys/app_top.hpp"

namespace veknative::app {

// The one writer of the session model's status line besides the Host's events: the line is kept
// unworded beside it, and worded again when the language changes while it stands.
void set_status(App& app, NoticeText text) {
  app.session_model.status_line = text.render(app.ui_language);
  app.window.status_text = std::move(text);
  app.window.status_language = app.ui_language;
}

namespace {

// After a change of language, the App's own line that still stands reads in the new language.
void reword_status(App& app) {
  auto& window = app.window;
  if (!window.status_text || window.status_language == app.ui_language) return;
  if (app.session_model.status_line == window.status_text->render(window.status_language)) {
    NoticeText standing = *window.status_text;
    set_status(app, std::move(standing));
  } else {
    window.status_language = app.ui_language;
  }
}

}  // namespace

void set_status(App& app, ui::UiTextKey key, const ui::FillPairs& pairs) { set_status(app, NoticeText(key, pairs)); }

std::optional<std::string> App::write_clipboard(const std::string& text) const { return window.clipboard->write_text(text); }

Context App::context(EffectSink& effects) {
  CoreFacts facts;
  facts.language = ui_language;
  facts.cursor = cursor_position;
  facts.window = window_size;
  facts.host_linked = host_link.has_value();
  facts.selected_session = session_model.selected_session_id;
  facts.transcript_virtualized = virtualized_transcript;
  if (const auto& open = session_model.open_session; open && open->terminal) facts.open_terminal_id = open->terminal->id;
  facts.terminal_pane_open = terminal.terminal_pane;
  std::optional<vek::wire::ModelSelection> chosen;
  if (facts.selected_session) chosen = model::read_model_selection(session_model, *facts.selected_session);
  if (chosen && !chosen->provider.empty() && !chosen->model.empty()) {
    facts.completion_model = CompletionModel{chosen->provider, chosen->model, chosen->reasoning_effort};
  } else if (session_model.model_catalog && !session_model.model_catalog->default_.provider.empty() &&
             !session_model.model_catalog->default_.model.empty()) {
    const auto& d = session_model.model_catalog->default_;
    facts.completion_model = CompletionModel{d.provider, d.model, std::nullopt};
  }
  if (const auto& caps = settings.desktop_capabilities) {
    facts.host_local = caps->is_local;
    facts.host_can_open = caps->can_open;
  } else {
    facts.host_local = !host_link.has_value();
  }
  return Context{std::move(facts), *this, services, effects, overlay, layout()};
}

void App::write_command(protocol::HostCommand command) {
  ++commands_sent;
  send_host_command(host_link, std::move(command));
}

Task App::carry_out(std::vector<Effect> effects, Task task) {
  std::vector<Task> tasks;
  reword_status(*this);
  for (auto& e : effects) {
    if (auto* command = std::get_if<protocol::HostCommand>(&e)) {
      write_command(std::move(*command));
    } else if (auto* t = std::get_if<Task>(&e)) {
      tasks.push_back(std::move(*t));
    } else if (auto* status = std::get_if<effect::Status>(&e)) {
      set_status(*this, std::move(status->text));
      if (status->notice) window.status_notice = std::move(*status->notice);
    } else if (std::holds_alternative<effect::ClosePopovers>(e)) {
      close_overlay<overlay::ModelPicker>(overlay);
      close_branch_panel();
    } else if (std::holds_alternative<effect::FilesChanged>(e)) {
      if (files.pane.open == 1 || files.tree.scope) files.files_changed = true;
    } else if (auto* completion = std::get_if<effect::Completion>(&e)) {
      // The request carries an id; its answer, whenever it comes, goes to the purpose by that id.
      if (host_link) {
        completion->request.request_id = "completion-" + std::to_string(++completions.serial);
        completions.waiting.push_back({completion->request.request_id, std::move(completion->purpose)});
        write_command(std::move(completion->request));
      }
    } else if (auto* copy = std::get_if<effect::CopyText>(&e)) {
      copy_text(copy->text, copy->confirmation);
    } else if (auto* post = std::get_if<effect::Post>(&e)) {
      queued_messages.push_back(std::move(post->message));
    }
  }
  if (tasks.empty()) return task;
  tasks.insert(tasks.begin(), std::move(task));
  return Task::batch(std::move(tasks));
}

void carry_out_now(App& app, EffectSink& effects) {
  if (effects.effects().empty()) return;
  if (Task task = app.carry_out(effects.take(), Task::none()); !task.empty()) app.reply_tasks.push_back(std::move(task));
}

// ---- casting from the window ----
namespace {
cast_feature::CastRun cast_run(App& app) {
  return {app.cast, app.window.notice_line, *app.services.cast, app.ui_language};
}
}  // namespace

void App::offer_cast_pages(std::vector<CastPage> pages) { cast_feature::offer_pages(cast_run(*this), std::move(pages)); }
void App::start_pending_cast(std::vector<CastPage> pages) { cast_feature::start_pending(cast_run(*this), std::move(pages)); }
void App::launch_cast_display(std::string document, std::string title) {
  cast_feature::launch_display(cast_run(*this), std::move(document), std::move(title));
}

// ---- the window's operations ----
void App::copy_text(const std::string& text, const NoticeText& confirmation) {
  set_status(*this, window::copy_text(window, text, confirmation));
}

void App::refresh_transcript_markdown() { transcript::refresh_markdown(transcript, session_model); }

std::optional<std::string> App::working_folder() const { return sessions::working_folder(sessions, session_model); }

void App::update_keep_awake(bool force) {
  if (!preferences_ready) return;
  const auto now = services.clock->now();
  if (!keep_awake_due(preview, now, force)) return;  // before the sessions are looked through
  const auto& sessions = session_model.sessions;
  bool busy = std::any_of(sessions.begin(), sessions.end(), [](const auto& s) { return s.running; });
  if (!busy) busy = session_model.selected_session_id && transcript.reply_text && !transcript.reply_text->empty();
  keep_awake_tick(preview, prefs.keep_awake_mode, busy, now);
}

std::string App::reply_file_stem(std::uint64_t index) const {
  return app::reply_file_stem(session_model.selected_session_id, index);
}

std::optional<Picture> App::viewer_picture() const { return app::viewer_picture(pictures, composer, files); }

// ---- the session's pictures, read from the App's records ----
std::vector<PictureRecord> session_pictures(const App& app) {
  return session_pictures(app.session_model, app.pictures, app.transcript.markdown_cache);
}
std::optional<std::size_t> current_picture_index(const App& app) {
  return current_picture_index(app.session_model, app.pictures, app.transcript.markdown_cache, app.files.pane.image_key);
}
bool image_still_pending(const App& app, const std::string& path) {
  return image_still_pending(app.pictures, path, app.services.clock->now());
}

// ---- requests that follow what the window shows ----
void App::request_missing_media(EffectSink& effects) {
  const auto reach = transcript::items_in_reach(TranscriptView(*this));
  app::request_missing_media(pictures, session_model, transcript.markdown_cache, *services.clock,
                             ItemsInReach{reach.first, reach.last}, effects);
}

void App::open_files_at_start_once(EffectSink& effects) {
  if (!open_files_at_start || files.files_opened || !session_model.selected_session_id) return;
  files.files_opened = true;
  open_files_pane(*session_model.selected_session_id, effects);
}

Task App::open_new_model_at_start_once(EffectSink& effects) {
  if (!new_model_at_start || models.new_model_opened || session_model.connection != model::Connection::Connected) return Task::none();
  models.new_model_opened = true;
  open_new_model_form(effects);
  return begin_catalog_download();
}

void App::open_new_model_form(EffectSink& effects) {
  models::ModelFormState form = models::new_models_form();
  if (const auto& directory = session_model.provider_directory) {
    models::rebuild_provider_rows(form, *directory);
    models::set_custom_provider_location(form, &*directory);
  }
  models.model_form = std::move(form);
  this->models.model_delete_pending.reset();
  overlay = overlay::Dialog{DialogKind::Settings};
  settings.settings_section = 3;
  effects.host(protocol::cmd::ListProviders{});
  effects.host(protocol::cmd::LoadSettings{});
}

Task App::begin_catalog_download() {
  // The public catalogue is loaded once for the run; a form opened later gets the kept copy.
  return models_feature::catalog_for_form(models, models.model_form, services);
}

void App::open_files_pane(const std::string& session_id, EffectSink& effects) {
  Context ctx = context(effects);
  auto room = files_room(*this);
  files_feature::open_files_pane(room, ctx, session_id);
}

// ---- sessions, the new-session form and projects ----
void App::swap_composer_draft(const std::optional<std::string>& session_id) {
  ComposerDraft current{composer.composer_editor.text(), std::move(composer.composer_files), std::move(composer.composer_images)};
  composer.composer_files.clear();
  composer.composer_images.clear();
  if (current.text.empty() && current.files.empty() && current.images.empty()) {
    composer.composer_drafts.erase(composer.composer_owner);
  } else {
    composer.composer_drafts[composer.composer_owner] = std::move(current);
  }
  composer.composer_owner = session_id;
  auto it = composer.composer_drafts.find(session_id);
  if (it == composer.composer_drafts.end()) {
    composer.composer_editor.set_text({});
    return;
  }
  composer.composer_editor.set_text(it->second.text);
  composer.composer_files = it->second.files;
  composer.composer_images = it->second.images;
  composer.composer_drafts.erase(it);
}

void App::close_new_session_form() {
  sessions.new_session.reset();
  close_overlay<overlay::FormWorkspaceMenu, overlay::FormAgentMenu>(overlay);
  composer.pending_first_prompt.reset();
  sessions.pending_project_path.reset();
}

void App::open_session(const std::string& session_id, EffectSink& effects) {
  transcript.expanded_items.clear();
  apps.apps_page = AppsPage::None;
  close_new_session_form();
  close_overlay<overlay::SubagentsPanel, overlay::UsagePopover, overlay::ModelPicker>(overlay);
  close_branch_panel();
  close_picture_viewer();

  swap_composer_draft(session_id);
  // Selecting drops only the open session of another id: a late snapshot of the session that
  // was open before no longer matches the selection and is ignored by the session model.
  model::set_selected_session(session_model, session_id);
  effects.host(protocol::cmd::FollowSession{session_id});
  set_status(*this, sessions::opening_status(session_id));
  // A session kept from an earlier visit is shown at once: what belongs to the session left goes now.
  reset_session_caches();

  ++transcript.cache_generation;
  transcript.reply_markdown = false;
  transcript.reply_markdown_len = 0;

  // The tick parses replies only when the model changes, and it has not: a session that is open
  // already has its replies parsed again here, or their pictures and renderings would be missing
  // until the Host next sends something.
  models.seen_model_revision = session_model.revision;
  refresh_transcript_markdown();
  prefs.transcript_item_limit = 200;
  transcript.view_scroll_hint = 0;
  transcript.transcript_offset = 0.0f;
  transcript.transcript_follow = true;
  transcript.transcript_jump_pending = false;
}

void App::open_found_session(const std::string& session_id, EffectSink& effects) {
  if (!sessions.new_session) swap_composer_draft(session_id);
  model::set_selected_session(session_model, session_id);
  effects.host(protocol::cmd::FollowSession{session_id});
  set_status(*this, sessions::opening_status(session_id));
  close_overlay<overlay::Dialog>(overlay);
}

std::optional<std::string> App::workspace_for_new_session() const {
  return sessions::workspace_for_new_session(sessions, session_model);
}

void App::sync_new_session_draft() { sessions::sync_new_session_draft(sessions, session_model); }

void App::create_session_in(std::optional<std::string> workspace_id, EffectSink& effects) {
  sessions::create_session_in(sessions, session_model, ui_language, std::move(workspace_id), effects);
}

void App::open_new_session_form(std::optional<std::string> workspace_id, EffectSink& effects) {
  swap_composer_draft(std::nullopt);
  apps.apps_page = AppsPage::None;
  close_overlay<overlay::Dialog>(overlay);
  transcript.view_scroll_hint = 0;
  close_overlay<overlay::PlusMenu, overlay::PermissionPicker, overlay::ModelPicker, overlay::ReasoningPicker>(overlay);
  close_branch_panel();

  sessions.new_session = sessions::new_session_form(sessions, session_model, workspace_id, prefs.composer_reasoning);
  composer.pending_first_prompt.reset();
  sessions.pending_project_path.reset();

  if (!session_model.model_catalog) effects.host(protocol::cmd::LoadModelCatalog{});
  if (!session_model.permission_catalog) effects.host(protocol::cmd::LoadPermissionCatalog{});
  effects.host(protocol::cmd::LoadAgentPresets{});
  if (session_model.workspaces.empty()) effects.host(protocol::cmd::InitializeDefaultWorkspace{});
  set_status(*this, ui::text_key::NewSessionStatus);
}

void App::add_project(const std::string& folder, EffectSink& effects) {
  if (auto found = sessions::find_workspace_for_path(session_model, folder)) {
    sessions.pending_project_path.reset();
    if (sessions.new_session) {
      sessions.new_session->workspace = found;
      sessions.new_session->pending_path.reset();
      if (sessions.new_session->creating && composer.pending_first_prompt) {
        effects.host(protocol::cmd::CreateSession{*found, std::nullopt, sessions.new_session->preset});
        set_status(*this, ui::text_key::CreatingSession);
        return;
      }
    }
    set_status(*this, ui::text_key::ProjectSelected);
    return;
  }
  if (session_model.connection == model::Connection::Connected) {
    const bool already = sessions.pending_project_path && *sessions.pending_project_path == folder;
    sessions.pending_project_path = folder;
    if (!already) effects.host(protocol::cmd::CreateWorkspace{folder});
    set_status(*this, ui::text_key::AddingProjectFolderWorkspaces, {{"folder", folder}});
    return;
  }
  sessions.pending_project_path.reset();
  set_status(*this, ui::text_key::ConnectHostBeforeAdding);
  if (sessions.new_session && sessions.new_session->creating) {
    sessions.new_session->creating = false;
    composer.pending_first_prompt.reset();
  }
}

bool App::request_fork(const std::string& session_id, std::optional<std::uint64_t> at_seq,
                       std::optional<ComposerDraft> restore, EffectSink& effects) {
  if (composer.pending_fork) {
    set_status(*this, ui::text_key::BranchAlreadyOpening);
    return false;
  }
  // A fork that cannot reach the Host would never complete and would block every later fork.
  if (!host_link || !host_link->commands) return false;
  composer.pending_fork = PendingFork{std::move(restore), at_seq.has_value(), {}};
  effects.host(protocol::cmd::ForkSession{session_id, at_seq});
  return true;
}

void App::rewind_to_message(std::uint64_t seq, bool edit, EffectSink& effects) {
  const auto& selected = session_model.selected_session_id;
  const auto& open = session_model.open_session;
  if (!selected || !open || open->session_id != *selected) {
    set_status(*this, ui::text_key::OpenSessionFirst);
    return;
  }
  const vek::wire::TranscriptEntry::User* message = nullptr;
  for (const auto& item : open->items) {
    if (item.seq() != seq) continue;
    message = std::get_if<vek::wire::TranscriptEntry::User>(&item.value);
    break;
  }
  if (!message) {
    set_status(*this, ui::text_key::MessageNoLongerIn);
    return;
  }
  if (seq == 0) {
    set_status(*this, ui::text_key::TranscriptStartsHereSo);
    return;
  }
  std::optional<ComposerDraft> restore;
  if (edit) restore = ComposerDraft{message->text, {}, {}};
  if (!request_fork(*selected, seq - 1, std::move(restore), effects)) return;
  if (edit) {
    for (const auto& image : message->images) {
      composer.pending_fork->images.push_back(protocol::AttachmentRef{image.attachment_id, image.media_type, image.bytes,
                                                             image.width, image.height, image.name, image.caption});
    }
  }
  if (edit) {
    set_status(*this, ui::text_key::RewindingEditMessage);
  } else {
    set_status(*this, ui::text_key::RewindingBeforeMessage);
  }
}

// ---- the selected session's resets ----
void App::reset_session_view() {
  app::reset_session_view(session_model.selected_session_id, transcript, composer, files);
}
void App::reset_session_caches() {
  app::reset_session_caches(session_model.selected_session_id, transcript, pictures, files, prefs);
}
void App::close_picture_viewer() { app::close_picture_viewer(pictures); }
void App::prune_question_state() { app::prune_question_state(session_model, transcript); }
void App::tick_notice() { app::tick_notice(transcript); }
void App::close_branch_panel() { git::close_branch_panel(git, overlay); }
void App::flush_frame_log() { app::flush_frame_log(window, view_times_, services); }

Task App::close_topmost_overlay() {
  auto message = app::close_topmost_overlay({overlay, apps, composer, files, git, models, pictures, sessions, settings});
  if (!message) return Task::none();
  queued_messages.push_back(std::move(*message));  // its feature closes it once this message is done
  return Task::unchanged();
}

// ---- derived view content ----
void App::refresh_reply_text() { app::refresh_reply_text(transcript, session_model); }
void App::refresh_tree_preview() { app::refresh_tree_preview(files, appearance, transcript.derived_builds); }
void App::refresh_file_preview() { app::refresh_file_preview(files, appearance, transcript.derived_builds); }

}  // namespace veknative::app
