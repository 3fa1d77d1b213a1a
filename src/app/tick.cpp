// The window's step: keeps derived state in line and issues the one-time requests and start-up
// options as soon as a Host connection allows them. It runs when the services report (their
// channels wake the window) and on the window's timers while something moves or waits.
#include <algorithm>
#include <cmath>

#include "app/apps/update.hpp"
#include "app/composer/actions.hpp"
#include "app/composer/messages.hpp"
#include "app/guest_room/messages.hpp"
#include "app/handlers.hpp"
#include "ui/text_keys/app_top.hpp"
#include "ui/texts.hpp"
#include "app/core/host_event_box.hpp"
#include "app/core/messages.hpp"
#include "app/core/shared_helpers.hpp"
#include "app/core/tasks.hpp"
#include "app/files/update.hpp"
#include "app/git/update.hpp"
#include "app/settings/system_shortcuts.hpp"
#include "app/terminal/update.hpp"
#include "app/tickets/update.hpp"
#include "app/transcript/update.hpp"
#include "app/update/update.hpp"
#include "app/slices.hpp"

namespace veknative::app {

namespace {

bool same_selection(const vek::wire::ModelSelection& a, const vek::wire::ModelSelection& b) {
  return a.provider == b.provider && a.model == b.model && a.reasoning_effort == b.reasoning_effort;
}

// What the tick's steps change that a view shows, besides the events they take in (which count on
// their own). A command sent is no change by itself: the periodic catalogue request of a Host that
// does not answer it must not draw. Compared before and after a tick.
struct TickMarks {
  std::uint64_t revision = 0;
  std::uint64_t derived_builds = 0;
  DialogKind modal = DialogKind::None;
  bool apps_page_loaded = false;
  std::string status_line;
  std::string branch;
  bool notice = false, pointer_over_drop = false, transcript_ready = false, files_changed = false;
  bool pending_preset = false, pending_model = false, pending_session = false;
  bool code_view = false, reply_markdown = false, terminal_pane = false;
  bool shortcuts_registered = false, shortcuts_registering = false, shortcut_error = false, guest_link = false;
  std::optional<std::string> selected, view_session, caches_session;
  friend bool operator==(const TickMarks&, const TickMarks&) = default;
};

TickMarks tick_marks(const App& app) {
  TickMarks m;
  m.revision = app.session_model.revision;
  m.derived_builds = app.transcript.derived_builds;
  m.modal = open_dialog(app.overlay);
  m.apps_page_loaded = app.apps.apps_page_loaded;
  m.status_line = app.session_model.status_line;
  m.branch = app.git.current_branch_text;
  m.notice = app.transcript.item_notice.has_value();
  m.pointer_over_drop = app.composer.pointer_over_drop;
  m.transcript_ready = app.transcript.transcript_ready;
  m.files_changed = app.files.files_changed;
  m.pending_preset = app.pickers.pending_permission_preset.has_value();
  m.pending_model = app.models.pending_model_selection.has_value();
  m.pending_session = app.sessions.pending_new_session.has_value();
  m.code_view = app.files.code_view.has_value();
  m.reply_markdown = app.transcript.reply_markdown;
  m.terminal_pane = app.terminal.terminal_pane;
  m.shortcuts_registered = app.settings.shortcuts_registered;
  m.shortcuts_registering = global_shortcuts_registering(app.settings);
  m.shortcut_error = app.settings.shortcut_error.has_value();
  m.guest_link = app.collab_rooms.guest_connection != nullptr;
  m.selected = app.session_model.selected_session_id;
  m.view_session = app.transcript.view_session;
  m.caches_session = app.transcript.caches_session;
  return m;
}

// The global shortcuts' reports: their errors carried out, a press that counts posted as its
// message; whether a press was posted.
bool post_shortcut_press(App& app) {
  // A global screenshot shortcut.
  EffectSink effects;
  auto press = take_shortcut_events(app.settings, effects);
  carry_out_now(app, effects);
  if (!press) return false;
  app.queued_messages.push_back(std::move(*press));
  return true;
}

// The session a start without one opens: the one remembered, else the first not archived.
void auto_select_session(App& app, EffectSink& effects) {
  auto& model = app.session_model;
  if (app.sessions.auto_selected || model.selected_session_id || model.connection != model::Connection::Connected || !model.sessions_loaded) return;
  const auto& excluded = model.archived_session_ids;
  std::optional<std::string> pick;
  if (app.sessions.remembered_session) {
    for (const auto& s : model.sessions)
      if (s.session_id == *app.sessions.remembered_session) pick = s.session_id;
  }
  if (!pick) {
    for (const auto& s : model.sessions) {
      if (std::find(excluded.begin(), excluded.end(), s.session_id) == excluded.end()) {
        pick = s.session_id;
        break;
      }
    }
  }
  if (!pick) return;
  app.sessions.auto_selected = true;
  if (!app.sessions.new_session) swap_draft(app.composer, *pick);
  model::set_selected_session(model, *pick);
  effects.host(protocol::cmd::FollowSession{*pick});
}

void open_settings_at_start_once(App& app, EffectSink& effects) {
  if (!app.open_settings_at_start || app.settings.settings_opened || app.session_model.connection != model::Connection::Connected) return;
  app.settings.settings_opened = true;
  app.overlay = overlay::Dialog{DialogKind::Settings};
  effects.host(protocol::cmd::LoadSettings{});
}

void request_desktop_capabilities(App& app, EffectSink& effects) {
  if (app.settings.capabilities_requested || app.session_model.connection != model::Connection::Connected) return;
  app.settings.capabilities_requested = true;
  effects.host(protocol::cmd::LoadDesktopCapabilities{});
}

}  // namespace

std::optional<std::chrono::steady_clock::time_point> App::next_wait_deadline() const {
  std::optional<std::chrono::steady_clock::time_point> next;
  const auto take = [&next](const std::optional<std::chrono::steady_clock::time_point>& at) {
    if (at && (!next || *at < *next)) next = at;
  };
  take(cards_settle_at);
  if (pickers.pending_permission_preset) take(pickers.permission_preset_deadline);
  if (models.pending_model_selection) take(models.model_selection_deadline);
  if (session_model.connection == model::Connection::Connected && !session_model.model_catalog) take(models.catalog_retry_at);
  return next;
}

namespace handlers {

// The waits whose deadline has come end: the cards the Host did not send again after a reconnect
// are ones it no longer holds, a preset or model choice the Host did not confirm is let go, and a
// connected Host that still sent no catalogue is asked again.
Task waits_due(App& app, Message&) {
  const auto now = app.services.clock->now();
  const auto due = [now](const std::optional<std::chrono::steady_clock::time_point>& at) { return at && now >= *at; };
  bool changed = false;
  if (due(app.cards_settle_at)) {
    app.cards_settle_at.reset();
    model::drop_cards_not_resent(app.session_model);
    changed = true;
  }
  if (due(app.pickers.permission_preset_deadline)) {
    app.pickers.permission_preset_deadline.reset();
    changed = changed || app.pickers.pending_permission_preset.has_value();
    app.pickers.pending_permission_preset.reset();
  }
  if (due(app.models.model_selection_deadline)) {
    app.models.model_selection_deadline.reset();
    changed = changed || app.models.pending_model_selection.has_value();
    app.models.pending_model_selection.reset();
  }
  const auto& model = app.session_model;
  EffectSink effects;
  if (due(app.models.catalog_retry_at)) {
    app.models.catalog_retry_at.reset();
    if (model.connection == model::Connection::Connected && !model.model_catalog) {
      app.models.catalog_retry_at = now + kCatalogRetry;
      effects.host(protocol::cmd::LoadModelCatalog{});
    }
  }
  return app.carry_out(effects.take(), changed ? Task::none() : Task::unchanged());
}

namespace {
// One step of the window's bookkeeping, from the timer (`timer`: the animation and the counted
// waits move on) or after the services reported. It asks for a new view only when a step changed
// what a view shows, when the last view showed an animation (whose phase the timer moves on), when
// the minute of the relative times turned. `reported`: the services' reports taken just before
// changed something.
Task run_step(App& app, bool timer, bool reported) {
  const TickMarks before = tick_marks(app);
  app.tick_activity = false;
  Task task = app.tick(timer);
  if (!app.reply_tasks.empty()) {
    // Work started by the Host replies of this step goes out with the step's own task.
    std::vector<Task> tasks = std::move(app.reply_tasks);
    app.reply_tasks.clear();
    tasks.push_back(std::move(task));
    task = Task::batch(std::move(tasks));
    app.tick_activity = true;
  }
  const bool stepped = reported || app.tick_activity || !task.empty() || !(before == tick_marks(app));
  bool changed = stepped;
  if (timer) {
    // Both marks are taken: a view that stops animating leaves them clear.
    const bool animated = app.anim_phase.take_read();
    const bool rotated = app.tick_count.take_read();
    if (animated || rotated) changed = true;
  }
  const std::uint64_t minute = app.services.clock->unix_seconds() / 60;
  if (minute != app.view_minute) {
    app.view_minute = minute;
    changed = true;
  }
  if (timer && app.steps_wanted > 0) --app.steps_wanted;
  if (changed) return task;
  return Task::unchanged(std::move(task));
}
}  // namespace

Task tick(App& app, Message&) { return run_step(app, true, false); }


// The services woke the window: each Host event waiting becomes one message, a global shortcut's
// press is posted as its message, and the step follows the events (a counted press goes out at
// once instead; the step follows on the ticks after it).
Task services_reported(App& app, Message&) {
  const bool took = app.post_host_events() > 0;
  if (!post_shortcut_press(app)) app.queued_messages.push_back(msg::ReportsStep(took));
  return Task::unchanged();
}

// One Host event, handed to the features that take its kind.
Task host_event_arrived(App& app, Message& message) {
  auto& box = message.get<kind::HostEventArrived>();
  if (box) app.take_host_event(std::move(box->event));
  return Task::none();
}

// The step after the services' reports; `took`: Host events were taken.
Task reports_step(App& app, Message& message) { return run_step(app, false, message.get<kind::ReportsStep>()); }

Task attach_image_pick(App&, Message&) {
  toolkit::FileDialogOptions options;
  options.filters = {"Images (*.png *.jpg *.jpeg *.gif *.webp *.bmp)"};
  return toolkit::Task::file_dialog(toolkit::Task::DialogKind::OpenFile, std::move(options),
                                    [](std::vector<std::string> picked) -> toolkit::Msg {
                                      std::optional<Path> path;
                                      if (!picked.empty()) path = Path(picked.front());
                                      return msg::AttachPicked(std::move(path));
                                    });
}
}  // namespace handlers


Task App::take_service_reports() {
  post_host_events();
  post_shortcut_press(*this);
  return handle_queued();
}

Task App::tick(bool timer) {
  EffectSink effects;
  Task task = tick_steps(timer, effects);
  return carry_out(effects.take(), std::move(task));
}

Task App::tick_steps(bool timer, EffectSink& effects) {
  auto& model = session_model;

  // Drop area: the system cursor decides whether a dragged file is over the composer.
  if (composer.drag_active) composer.pointer_over_drop = pointer_over_composer(layout(), cursor_position);

  // Start-up tickets load: tried once until a relay sign-out clears the flag. Without a stored
  // relay session there is no task and the tick ends here this once.
  if (!tickets.platform_me_requested && !tickets.platform_me_known) {
    tickets.platform_me_requested = true;
    Context ctx = context(effects);
    return tickets_feature::load_tickets_and_identity_quietly(tickets, ctx);
  }

  flush_frame_log();
  if (timer) {
    tick_notice();
    const float phase = anim_phase.peek() + 0.01375f;
    anim_phase = phase - std::floor(phase);
    tick_count = tick_count.peek() + 1;
  }

  update_keep_awake(false);

  // The AI change summary a waiting push needs.
  if (settings.summary_request) {
    tick_activity = true;
    CompletionResult summary = std::move(*settings.summary_request);
    settings.summary_request.reset();
    if (Task push = push_change_summary(std::move(summary)); !push.empty()) return push;
  }

  // Session model changes: question state and the session's caches follow the new revision.
  bool revision_changed = false;
  if (sessions.new_session) sync_new_session_draft();  // keeps an open form's workspace and preset valid
  if (model.revision != models.seen_model_revision) {
    models.seen_model_revision = model.revision;
    prune_question_state();
    reset_session_caches();
    refresh_transcript_markdown();
    // A transcript let go on a switch: its replies' parsed markdown went just now.
    release_spent_records();
    transcript::follow_live_reasoning(transcript, model, prefs.tool_step_collapse);
    revision_changed = true;
    // The phone bridge follows the Host's workspaces, sessions and plugins.
    queued_messages.push_back(msg::CollabHostSyncTick());
  } else if (transcript.markdown_pending) {
    // The rest of a long session's replies, a few a tick.
    refresh_transcript_markdown();
  }
  reset_session_view();

  const auto& selected = model.selected_session_id;
  const bool ready = selected.has_value() && !trajectory_view && apps.apps_page == AppsPage::None && !terminal.terminal_pane;
  if (ready && !transcript.transcript_ready) {
    transcript.transcript_offset = 0.0f;
    transcript.transcript_jump_pending = false;
    if (transcript.transcript_follow) transcript.scroll_pending = true;
  }
  transcript.transcript_ready = ready;

  // A preset or model choice waits until the session shows it (or its deadline passes).
  if (pickers.pending_permission_preset && selected) {
    auto current = model::read_permission_preset(model, *selected);
    if (current && *current == *pickers.pending_permission_preset) {
      pickers.pending_permission_preset.reset();
      pickers.permission_preset_deadline.reset();
    }
  }
  if (models.pending_model_selection && selected) {
    auto current = model::read_model_selection(model, *selected);
    if (current && same_selection(*current, *models.pending_model_selection)) {
      models.pending_model_selection.reset();
      models.model_selection_deadline.reset();
    }
  }

  refresh_reply_text();
  // A new session asked for before any workspace was listed.
  if (sessions.pending_new_session && !model.workspaces.empty()) {
    auto request = std::move(*sessions.pending_new_session);
    sessions.pending_new_session.reset();
    std::optional<std::string> workspace;
    if (request.workspace_id) workspace = keep_listed_workspace(*request.workspace_id, model.workspaces);
    if (!workspace) workspace = workspace_for_new_session();
    if (workspace) {
      create_session_in(std::move(workspace), effects);
    } else {
      sessions.pending_new_session = PendingNewSession{};
    }
  }
  Task page_task = load_apps_page(effects);
  auto_select_session(*this, effects);
  request_missing_media(effects);
  open_files_at_start_once(effects);
  open_settings_at_start_once(*this, effects);
  // The models page's catalogue download goes before the apps page's load, which is dropped then.
  if (Task model_task = open_new_model_at_start_once(effects); !model_task.empty()) return model_task;
  if (!page_task.empty()) return page_task;
  refresh_tree_preview();
  refresh_file_preview();
  request_desktop_capabilities(*this, effects);

  // Current branch of the selected session's folder; git is asked once per folder.
  if (selected && model.open_session && model.open_session->cwd && !model.open_session->cwd->empty()) {
    const std::string& cwd = *model.open_session->cwd;
    if (!git.branch_cwd || *git.branch_cwd != cwd) {
      git.branch_cwd = cwd;
      // Read on the blocking pool; the answer sets the header's branch (none when the folder is no repository).
      reply_tasks.push_back(git::list_branches_task(services.git, cwd, 0, false));
    }
  }

  // Changed files: the file tree takes the change before the explorer does.
  if (files.pane.open == 1 && files.files_changed) {
    files.files_changed = false;
    if (selected && files.pane.folder) effects.host(protocol::cmd::ListDirectory{*selected, *files.pane.folder});
  }
  if (files.tree.scope && files.files_changed) {
    files.files_changed = false;
    reload_explorer(std::nullopt, effects);
  }

  if (pick_image_at_start && !composer.image_picked) {
    composer.image_picked = true;
    queued_messages.push_back(msg::AttachImagePick());  // handled once the tick is done
    return Task::unchanged();
  }

  const bool connected = model.connection == model::Connection::Connected;
  if (connected && model.workspaces.empty() && !sessions.default_workspace_requested) {
    sessions.default_workspace_requested = true;
    effects.host(protocol::cmd::InitializeDefaultWorkspace{});
  }
  // The catalogue: asked once, then again on a timer while a connected Host has sent none.
  if (connected && !model.model_catalog) {
    if (!models.catalog_requested) {
      models.catalog_requested = true;
      effects.host(protocol::cmd::LoadModelCatalog{});
    }
    if (!models.catalog_retry_at) models.catalog_retry_at = services.clock->now() + kCatalogRetry;
  }
  if (selected && (!sessions.projections_session || *sessions.projections_session != *selected)) {
    sessions.projections_session = *selected;
    effects.host(protocol::cmd::LoadProjections{*selected});
  }
  if (connected && !model.permission_catalog && !pickers.presets_requested) {
    pickers.presets_requested = true;
    effects.host(protocol::cmd::LoadPermissionCatalog{});
  }
  // The panels the start-up switches opened list their records once the window is connected.
  const bool jobs_panel = overlay_is<overlay::JobsPanel>(overlay);
  if (!terminal.jobs_schedules_requested && (jobs_panel || terminal.open_schedules_at_start) && connected && selected) {
    terminal.jobs_schedules_requested = true;
    if (jobs_panel) effects.host(protocol::cmd::ListJobs{*selected});
    if (terminal.open_schedules_at_start) {
      effects.host(protocol::cmd::ListSchedules{*selected});
      effects.host(protocol::cmd::LoadScheduleCatalog{});
    }
  }
  if (selected && terminal.terminal_id && !terminal.terminal_size_sent) sync_terminal_size(effects);
  if (terminal.open_terminal_at_start && !terminal.terminal_requested && connected && selected) {
    terminal.terminal_requested = true;
    terminal.terminal_pane = true;
    effects.host(protocol::cmd::OpenTerminal{*selected});
  }
  if (auto_session && !sessions.startup_session_requested && connected && model.sessions.empty() &&
      !model.workspaces.empty()) {
    sessions.startup_session_requested = true;
    // In order with the status lines the steps above put in.
    effects.status(ui::text_key::CreatingStartupSession);
    protocol::cmd::CreateSession create;
    if (!startup_cwd) create.workspace_id = model.workspaces.front().workspace_id;
    create.cwd = startup_cwd;
    effects.host(std::move(create));
  }

  if (transcript.transcript_ready && transcript.transcript_follow && (revision_changed || transcript.scroll_pending)) {
    transcript.scroll_pending = false;
    transcript.transcript_jump_pending = true;
    return toolkit::snap_to("transcript-view", 1.0f, 1.0f);
  }
  return Task::none();
}




Task App::load_apps_page(EffectSink& effects) {
  switch (apps::begin_page_load(apps, host_link && host_link->commands)) {
    case apps::PageLoad::None:
      break;
    case apps::PageLoad::Hub: {
      EffectSink sink;
      Context c = context(sink);
      Task loads = tickets_feature::load_hub(tickets, c, apps.hub_tab);
      return carry_out(sink.take(), std::move(loads));
    }
    case apps::PageLoad::CastCentre:
      refresh_cast_centre(cast, *services.cast);
      break;
    case apps::PageLoad::Host:
      if (apps.apps_page == AppsPage::Plugins) settings.plugins_requested = true;
      apps::request_host_page(apps.apps_page, session_model.selected_session_id, effects);
      break;
  }
  return Task::none();
}

void App::reload_explorer(std::optional<std::string> directory, EffectSink& effects) {
  files_feature::reload_tree(files.tree, effects, std::move(directory));
}

void App::sync_terminal_size(EffectSink& effects) {
  terminal::sync_size(terminal, session_model.selected_session_id.has_value(), window_size, effects);
}

// The AI change summary that a waiting push needs, handed to the git feature.
Task App::push_change_summary(CompletionResult result) {
  EffectSink effects;
  Context ctx = context(effects);
  git::push_change_summary(git, ctx, result.text, result.failed);
  return carry_out(effects.take(), Task::none());
}

}  // namespace veknative::app
