// Host events: the tick's drain of the Host client's queue and the handler of one event.
#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/pickers/state.hpp"
#include "app/sessions/state.hpp"
#include "app/settings/state.hpp"
#include "app/window/state.hpp"
#include "app/transcript/state.hpp"
#include "app/composer/actions.hpp"
#include "app/feature_runners.hpp"
#include "app/files/replies.hpp"
#include "app/git/update.hpp"
#include "app/models/replies.hpp"
#include "app/core/status_note.hpp"
#include "app/handlers.hpp"
#include "app/replies.hpp"
#include "app/terminal/update.hpp"
#include "app/session_chains.hpp"
#include "app/settings/replies.hpp"
#include "base/log.hpp"

namespace veknative::app {

namespace {

// Replies finished by their family whatever the family's own checks say: they never reach the
// session model.
bool always_finished_here(const protocol::HostEvent& event) {
  if (auto* e = std::get_if<protocol::ev::Error>(&event)) {
    return e->context == "session/updateQueue" || e->context == "session/openWorkspacePath";
  }
  return std::holds_alternative<protocol::ev::AttachmentLoaded>(event) ||
         std::holds_alternative<protocol::ev::FileBytesLoaded>(event) ||
         std::holds_alternative<protocol::ev::ExplorerDirectoryLoaded>(event) ||
         std::holds_alternative<protocol::ev::FilePageLoaded>(event) ||
         std::holds_alternative<protocol::ev::DesktopCapabilitiesLoaded>(event) ||
         std::holds_alternative<protocol::ev::PathOpened>(event);
}

// One step of a feature's replies on the records `make` gives it; the Host commands and status
// lines it puts in are carried out at once, in order with the other steps.
template <class Make, class Step>
auto with_replies(App& app, Make&& make, Step&& step) {
  EffectSink effects;
  auto room = make(effects);
  if constexpr (std::is_void_v<decltype(step(room))>) {
    step(room);
    app.carry_out(effects.take(), Task::none());
  } else {
    auto result = step(room);
    app.carry_out(effects.take(), Task::none());
    return result;
  }
}

// The settings window's replies, given their records.
template <class Step>
auto settings_replies(App& app, Step&& step) {
  return with_replies(app, [&app](EffectSink& effects) {
    return replies::SettingsReplies{app.settings, app.session_model, app.prefs, app.overlay, *app.services.window,
                                    effects};
  }, std::forward<Step>(step));
}

// The models page's records, for its replies.
models_feature::ModelsPage models_page(App& app) {
  return {app.models, app.session_model, app.settings.models_added_count};
}

// The open session switches its permission preset by its command line: the pickers wait for the
// preset, and the session's projections are read again.
void mark_permission_switch(App& app, const replies::PermissionSwitch& preset) {
  if (!preset) return;
  app.pickers.pending_permission_preset = *preset;
  app.pickers.permission_preset_deadline = app.services.clock->now() + kConfirmationWait;
  app.sessions.projections_session.reset();
}

// The files replies' records; files the Host names are read from this disk when the Host said it
// shares this computer's file system, or when nothing is known of a Host at all.
replies::FilesReplies files_replies(App& app) {
  const auto& s = app.settings;
  const bool local = s.local_files == 1 || (s.local_files == 0 && !s.desktop_capabilities && !app.host_link);
  return {app.files, app.session_model, local, app.appearance,
          app.transcript.derived_builds};
}

bool files_consume(App& app, protocol::HostEvent& event) {
  auto room = files_replies(app);
  auto outcome = replies::files_consume(room, event);
  if (room.status) set_status(app, std::move(*room.status));
  for (auto& arrived : room.arrived) keep_arrived_picture(app.pictures, std::move(arrived));
  if (const auto& caps = outcome.desktop)
    store_desktop_capabilities(app, DesktopCapabilities{caps->can_open, caps->host_name, caps->file_manager, caps->is_local});
  return outcome.consumed;
}

}  // namespace

void App::save_default_permission(const std::string& preset) {
  mark_permission_switch(*this, settings_replies(*this, [&](auto& room) { return replies::save_default_permission(room, preset); }));
}

std::size_t App::drain_host_events() {
  if (!host_link || !host_link->events) return 0;
  std::vector<protocol::HostEvent> batch;
  while (auto event = host_link->events->try_recv()) batch.push_back(std::move(*event));
  const auto started = services.clock->now();
  const auto count = batch.size();
  for (auto& event : batch) {
    if (auto* request = std::get_if<protocol::ev::Waterfall>(&event);
        request && services.collab->has_room(request->agent_id)) {
      if (request->event == "approval/request") {
        nlohmann::json outcome = nlohmann::json::object();
        outcome["kind"] = "result";
        outcome["value"] = "rejected";
        send(protocol::cmd::AnswerEvent{request->client_id, request->event_id, std::move(outcome)});
        services.collab->record_audit_event(request->agent_id, "approval_auto_denied");
        continue;
      }
      if (request->event == "user-questions/request" &&
          services.collab->forward_to_room(request->agent_id, request->event_id, request->client_id,
                                           request->request)) {
        continue;
      }
    }
    on_host_event(std::move(event));
  }
  batch.clear();
  if (window.view_flags.frame_log_enabled && window.view_flags.frame_stats && count > 0) {
    auto& stats = *window.view_flags.frame_stats;
    stats.pump_total += std::chrono::duration_cast<std::chrono::nanoseconds>(services.clock->now() - started);
    stats.events += static_cast<std::uint32_t>(count);
    frame_log_report(stats, view_times_, services.clock->now(), *services.frame_log);
  }
  return count;
}

void App::on_host_event(protocol::HostEvent event) {
  // Steps that look at the event and let it go on.
  with_composer(*this, [&](ComposerRoom& room) { replies::prompt_road_before(room, event); });
  settings_replies(*this, [&](auto& room) { replies::plugins_before(room, event); });
  with_composer(*this, [&](ComposerRoom& room) { attachment_loads_before(room, event); });
  {
    auto room = files_replies(*this);
    replies::files_before(room, event);
    if (room.status) set_status(*this, std::move(*room.status));
  }
  terminal::follow_host_terminal(terminal, event);

  // Each completion goes to the request that asked for it, found by the id it carries: the
  // push's AI change summary (the tick hands it to the push) and a git failure's diagnosis; a
  // completion nobody of these asked for is the settings' one-off completion.
  auto route = [this](const std::string& purpose, const std::string& text, bool is_error) {
    if (purpose == git::kSummaryPurpose) {
      settings.summary_request = CompletionResult{text, is_error};
    } else if (purpose.starts_with(git::kDiagnosisPurpose)) {
      git::diagnosis_answered(git, purpose, text, is_error);
    }
  };
  const auto* completed = std::get_if<protocol::ev::Completion>(&event);
  const auto* failed = std::get_if<protocol::ev::Error>(&event);
  if (const std::string* id = completed ? &completed->request_id : failed ? &failed->request_id : nullptr;
      id && !id->empty()) {
    auto asked = std::find_if(completion_requests.begin(), completion_requests.end(),
                              [id](const CompletionRequest& r) { return r.request_id == *id; });
    if (asked != completion_requests.end()) {
      const std::string purpose = std::move(asked->purpose);
      completion_requests.erase(asked);
      route(purpose, completed ? completed->text : failed->message, failed != nullptr);
      return;
    }
  }
  if (const auto* drop = std::get_if<protocol::ev::Disconnected>(&event)) {
    // Requests in flight when the link dropped get no answer any more.
    for (auto& asked : std::exchange(completion_requests, {}))
      route(asked.purpose, drop->reason.empty() ? std::string("Host disconnected") : drop->reason, true);
  }

  // Replies finished by their family, never folded.
  if (settings_replies(*this, [&](auto& room) { return replies::settings_consume(room, event); }) ||
      files_consume(*this, event) ||
      with_composer(*this, [&](ComposerRoom& room) { return replies::queue_consume(room, event); }) ||
      always_finished_here(event)) {
    return;
  }

  // What the steps after the fold need, copied before the fold takes the event.
  const auto sessions = replies::sessions_capture(event);
  const auto settings = replies::settings_capture(event);
  const auto models_form = models_feature::models_capture(event);
  std::optional<std::string> accepted_session;
  if (const auto* a = std::get_if<protocol::ev::PromptAccepted>(&event)) accepted_session = a->session_id;
  std::optional<std::pair<std::string, std::string>> queue_update;
  if (const auto* q = std::get_if<protocol::ev::QueueUpdated>(&event)) queue_update.emplace(q->session_id, q->item_id);
  const auto throughput = replies::throughput_before(session_model, event);
  const auto queue = replies::queue_capture(event);

  // The collaboration service attributes the Host's echo of a guest's prompt.
  if (auto* snap = std::get_if<protocol::ev::Snapshot>(&event)) {
    for (const auto& record : snap->snapshot.records)
      services.collab->record_prompt_source(snap->snapshot.session_id, record);
  } else if (auto* one = std::get_if<protocol::ev::Event>(&event)) {
    services.collab->record_prompt_source(one->session_id, one->event);
  }

  const bool connected = std::holds_alternative<protocol::ev::Connected>(event);
  auto effects = model::apply_host_event(session_model, std::move(event));
  // The fold's note for the status line, worded in the window's language.
  if (auto note = std::exchange(session_model.status_note, std::nullopt)) set_status(*this, status_note_text(*note));
  // The settings window and the models page take what the event ends of their waits.
  settings_replies(*this, [&](auto& room) { replies::settings_folded(room, settings); });
  if (models_form.kind != models_feature::ModelsCapture::Kind::None) {
    auto page = models_page(*this);
    models_feature::models_folded(page, models_form);
  }
  if (!session_model.released_records.empty()) {
    auto spent = std::make_shared<std::vector<protocol::SessionWireEvent>>(std::move(session_model.released_records));
    session_model.released_records.clear();
    reply_tasks.push_back(Task::blocking([spent] {
      spent->clear();
      return toolkit::Msg();
    }));
  }
  // The Host sends what it still holds right after its stream opens; a moment is enough.
  constexpr auto kResendWait = std::chrono::milliseconds(1500);
  if (connected)
    cards_settle_at = session_model.cards_unsettled ? std::optional(services.clock->now() + kResendWait) : std::nullopt;

  if (throughput.frame)
    replies::throughput_after(session_model, transcript.decode_rate_meter, services.clock->now(), throughput);
  with_composer(*this, [&](ComposerRoom& room) { replies::queue_sync_after(room, queue); });
  settings_replies(*this, [&](auto& room) { replies::plugins_after(room, settings); });
  replies::workspace_archived_after(*this, sessions);
  if (accepted_session && session_model.selected_session_id == accepted_session) {
    with_composer(*this, [&](ComposerRoom& room) { replies::queue_prompt_accepted(room, *accepted_session); });
  }
  if (queue_update)
    with_composer(*this, [&](ComposerRoom& room) { replies::queue_updated(room, queue_update->first, queue_update->second); });
  mark_permission_switch(*this, settings_replies(*this, [&](auto& room) { return replies::settings_after(room, settings); }));
  replies::add_project_after(*this, sessions);
  replies::session_created_after(*this, sessions);
  replies::refresh_add_project_choices(*this);

  for (auto& effect : effects) {
    std::visit(
        [this](auto& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, model::effect::RefreshSessions>) {
            send(protocol::cmd::ListSessions{});
          } else if constexpr (std::is_same_v<E, model::effect::OpenSession>) {
            replies::open_session_from_host(*this, e.session_id);
          } else if constexpr (std::is_same_v<E, model::effect::LoadGoals>) {
            send(protocol::cmd::LoadGoals{e.session_id});
          } else if constexpr (std::is_same_v<E, model::effect::ModelsChanged>) {
            auto page = models_page(*this);
            const bool editing = models_feature::models_added(page);
            settings_replies(*this, [&](auto& room) { replies::models_added(room, editing); });
          } else if constexpr (std::is_same_v<E, model::effect::ModelAddFailed>) {
            with_replies(*this, [this](EffectSink& sink) { return std::pair{models_page(*this), context(sink)}; },
                         [&](auto& room) { models_feature::models_add_failed(room.first, room.second, e.stage, e.message); });
          }
        },
        effect);
  }
  with_composer(*this, [&](ComposerRoom& room) { replies::queue_editor_check(room); });
}

}  // namespace veknative::app
