// Host events: each one the Host client queued becomes a message, routed by its kind to the steps
// the feature folders registered for it (host_events.def), then folded into the session model.
#include <algorithm>
#include <array>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/core/host_event_box.hpp"
#include "app/core/messages.hpp"
#include "app/pickers/state.hpp"
#include "app/sessions/state.hpp"
#include "app/settings/state.hpp"
#include "app/window/state.hpp"
#include "app/transcript/state.hpp"
#include "app/composer/actions.hpp"
#include "app/feature_runners.hpp"
#include "app/files/replies.hpp"
#include "app/files/messages.hpp"
#include "app/git/messages.hpp"
#include "app/pickers/messages.hpp"
#include "app/sessions/messages.hpp"
#include "app/git/update.hpp"
#include "app/models/replies.hpp"
#include "app/core/status_note.hpp"
#include "app/handlers.hpp"
#include "app/replies.hpp"
#include "app/room_builders.hpp"
#include "app/terminal/update.hpp"
#include "app/session_chains.hpp"
#include "app/derived_content.hpp"
#include "app/session_resets.hpp"
#include "app/settings/replies.hpp"
#include "base/log.hpp"
#include "base/memory.hpp"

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

// The open session switches its permission preset by its command line: the pickers wait for the
// preset, and the session's projections are read again (their features' messages).
void mark_permission_switch(App& app, const replies::PermissionSwitch& preset) {
  if (!preset) return;
  app.queued_messages.push_back(msg::PermissionPresetHold(*preset));
  app.queued_messages.push_back(msg::ProjectionsForget());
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
  const bool changed_before = app.files.files_changed;
  auto outcome = replies::files_consume(room, event);
  if (app.files.files_changed && !changed_before) app.queued_messages.push_back(msg::FilesChangedReload());
  if (room.status) set_status(app, std::move(*room.status));
  refresh_files_derived(room.files, room.appearance, room.derived_builds);  // the previews follow the reply
  for (auto& arrived : room.arrived) keep_arrived_picture(app.pictures, std::move(arrived));
  if (const auto& caps = outcome.desktop)
    store_desktop_capabilities(app, DesktopCapabilities{caps->can_open, caps->host_name, caps->file_manager, caps->is_local});
  return outcome.consumed;
}

}  // namespace

std::size_t App::post_host_events() {
  if (!host_link || !host_link->events) return 0;
  std::size_t count = 0;
  while (auto event = host_link->events->try_recv()) {
    queued_messages.push_back(msg::HostEventArrived(box_host_event(std::move(*event))));
    ++count;
  }
  return count;
}

namespace {
// A guest room's requests are the collaboration service's: its approvals are refused here, its
// questions go to the room. Whether the event was the room's.
bool taken_by_guest_room(App& app, const protocol::HostEvent& event) {
  const auto* request = std::get_if<protocol::ev::Waterfall>(&event);
  if (!request || !app.services.collab->has_room(request->agent_id)) return false;
  if (request->event == "approval/request") {
    nlohmann::json outcome = nlohmann::json::object();
    outcome["kind"] = "result";
    outcome["value"] = "rejected";
    EffectSink effects;
    effects.host(protocol::cmd::AnswerEvent{request->client_id, request->event_id, std::move(outcome)});
    carry_out_now(app, effects);
    app.services.collab->record_audit_event(request->agent_id, "approval_auto_denied");
    return true;
  }
  return request->event == "user-questions/request" &&
         app.services.collab->forward_to_room(request->agent_id, request->event_id, request->client_id,
                                              request->request);
}
}  // namespace

void App::take_host_event(protocol::HostEvent event) {
  const auto started = services.clock->now();
  if (!taken_by_guest_room(*this, event)) on_host_event(std::move(event));
  if (window.view_flags.frame_log_enabled && window.view_flags.frame_stats) {
    auto& stats = *window.view_flags.frame_stats;
    stats.pump_total += std::chrono::duration_cast<std::chrono::nanoseconds>(services.clock->now() - started);
    stats.events += 1;
    frame_log_report(stats, view_times_, services.clock->now(), *services.frame_log);
  }
}

namespace {

// ---- the steps the feature folders register for their Host event kinds (host_events.def) ----
// Each takes the event on its feature's records; true: the event ends here, never folded.
namespace steps {

bool composer_prompt_road(App& app, protocol::HostEvent& event) {
  with_composer(app, [&](ComposerRoom& room) { replies::prompt_road_before(room, event); });
  return false;
}
bool composer_attachment_loads(App& app, protocol::HostEvent& event) {
  with_composer(app, [&](ComposerRoom& room) { attachment_loads_before(room, event); });
  return false;
}
bool composer_queue_refused(App& app, protocol::HostEvent& event) {
  return with_composer(app, [&](ComposerRoom& room) { return replies::queue_consume(room, event); });
}
bool files_look(App& app, protocol::HostEvent& event) {
  auto room = files_replies(app);
  replies::files_before(room, event);
  if (room.status) set_status(app, std::move(*room.status));
  refresh_files_derived(room.files, room.appearance, room.derived_builds);  // the previews follow the reply
  return false;
}
bool files_finish(App& app, protocol::HostEvent& event) { return files_consume(app, event); }
bool settings_plugins_look(App& app, protocol::HostEvent& event) {
  settings_replies(app, [&](auto& room) { replies::plugins_before(room, event); });
  return false;
}
bool settings_finish(App& app, protocol::HostEvent& event) {
  return settings_replies(app, [&](auto& room) { return replies::settings_consume(room, event); });
}
bool terminal_follow(App& app, protocol::HostEvent& event) {
  terminal::follow_host_terminal(app.terminal, event);
  return false;
}

// A completion's answer goes to the request that asked for it: the push's AI change summary (as
// the git feature's message) and a git failure's diagnosis.
void completion_to(App& app, const std::string& purpose, const std::string& text, bool is_error) {
  if (purpose == git::kSummaryPurpose) {
    app.queued_messages.push_back(msg::GitChangeSummary(ChangeSummaryAnswer{text, is_error}));
  } else if (purpose.starts_with(git::kDiagnosisPurpose)) {
    git::diagnosis_answered(app.git, purpose, text, is_error);
  }
}
// The answer (or the failure) of a completion the App sent, found by the request's id; one that
// names no request of these is the settings' one-off completion, which takes it later.
bool completion_answered(App& app, protocol::HostEvent& event) {
  const auto* completed = std::get_if<protocol::ev::Completion>(&event);
  const auto* failed = std::get_if<protocol::ev::Error>(&event);
  const std::string& id = completed ? completed->request_id : failed->request_id;
  if (id.empty()) return false;
  auto& asked = app.completions.waiting;
  auto it = std::find_if(asked.begin(), asked.end(), [&id](const CompletionRequests::Request& r) { return r.request_id == id; });
  if (it == asked.end()) return false;
  const std::string purpose = std::move(it->purpose);
  asked.erase(it);
  completion_to(app, purpose, completed ? completed->text : failed->message, failed != nullptr);
  return true;
}
// Requests in flight when the link dropped get no answer any more.
bool completions_unanswered(App& app, protocol::HostEvent& event) {
  const auto& reason = std::get<protocol::ev::Disconnected>(event).reason;
  for (auto& asked : std::exchange(app.completions.waiting, {}))
    completion_to(app, asked.purpose, reason.empty() ? std::string("Host disconnected") : reason, true);
  return false;
}
bool finished_here(App&, protocol::HostEvent& event) { return always_finished_here(event); }
// The collaboration service attributes the Host's echo of a guest's prompt.
bool collab_prompt_source(App& app, protocol::HostEvent& event) {
  if (auto* snap = std::get_if<protocol::ev::Snapshot>(&event)) {
    for (const auto& record : snap->snapshot.records)
      app.services.collab->record_prompt_source(snap->snapshot.session_id, record);
  } else if (auto* one = std::get_if<protocol::ev::Event>(&event)) {
    app.services.collab->record_prompt_source(one->session_id, one->event);
  }
  return false;
}

}  // namespace steps

// The phases of a Host event before the fold: the steps that look and let it go on, the answers to
// the App's own requests, then the families that may end it.
enum class Phase : std::uint8_t { Before, Answer, Finish };
using Step = bool (*)(App&, protocol::HostEvent&);

template <class Kind, std::size_t I = 0>
constexpr std::size_t kind_index() {
  static_assert(I < std::variant_size_v<protocol::HostEvent>, "not a Host event kind");
  if constexpr (std::is_same_v<std::variant_alternative_t<I, protocol::HostEvent>, Kind>) return I;
  else return kind_index<Kind, I + 1>();
}

struct Registration {
  Phase phase;
  std::size_t kind;
  Step step;
};
constexpr Registration kRegistrations[] = {
#define VEK_HOST_EVENT(phase, Kind, step) {Phase::phase, kind_index<protocol::ev::Kind>(), &steps::step},
#define VEK_HOST_EVENT_AFTER(Kind, family)
#include "app/registry/host_events.def"
#undef VEK_HOST_EVENT_AFTER
#undef VEK_HOST_EVENT
};

// The families that follow a kind's fold, each with what it copied of the event before the fold
// took it: the bits of each kind, from the features' registrations (VEK_HOST_EVENT_AFTER).
namespace after_fold {
enum : std::uint16_t {
  Sessions = 1 << 0,
  Settings = 1 << 1,
  Models = 1 << 2,
  Queue = 1 << 3,
  Throughput = 1 << 4,
  PromptAccepted = 1 << 5,
  QueueUpdated = 1 << 6,
  Cards = 1 << 7,
};
}  // namespace after_fold
constexpr auto kAfterFold = [] {
  std::array<std::uint16_t, std::variant_size_v<protocol::HostEvent>> families{};
#define VEK_HOST_EVENT(phase, Kind, step)
#define VEK_HOST_EVENT_AFTER(Kind, family) families[kind_index<protocol::ev::Kind>()] |= after_fold::family;
#include "app/registry/host_events.def"
#undef VEK_HOST_EVENT_AFTER
#undef VEK_HOST_EVENT
  return families;
}();

// Each kind's steps in phase order (in registration order within a phase): the route table.
constexpr std::size_t kMostSteps = 12;
struct Route {
  std::array<Step, kMostSteps> steps{};
  std::size_t count = 0;
};
constexpr auto kRoutes = [] {
  std::array<Route, std::variant_size_v<protocol::HostEvent>> routes{};
  for (const Phase phase : {Phase::Before, Phase::Answer, Phase::Finish}) {
    for (const auto& r : kRegistrations) {
      if (r.phase != phase) continue;
      auto& route = routes[r.kind];
      if (route.count == kMostSteps) throw "too many steps for one Host event kind";
      route.steps[route.count++] = r.step;
    }
  }
  return routes;
}();

}  // namespace

void App::release_spent_records() {
  if (Task spent = app::release_spent_records(session_model); !spent.empty()) reply_tasks.push_back(std::move(spent));
}

void App::on_host_event(protocol::HostEvent event) {
  // The steps registered for the event's kind, in phase order; one that ends the event ends it.
  const auto& route = kRoutes[event.index()];
  for (std::size_t i = 0; i < route.count; ++i)
    if (route.steps[i](*this, event)) return;

  // What the families that follow this kind's fold need, copied before the fold takes the event.
  namespace af = after_fold;
  const std::uint16_t after = kAfterFold[event.index()];
  replies::SessionCapture sessions;
  if (after & af::Sessions) sessions = replies::sessions_capture(event);
  replies::SettingsCapture settings;
  if (after & af::Settings) settings = replies::settings_capture(event);
  models_feature::ModelsCapture models_form;
  if (after & af::Models) models_form = models_feature::models_capture(event);
  std::optional<std::string> accepted_session;
  if (after & af::PromptAccepted) accepted_session = std::get<protocol::ev::PromptAccepted>(event).session_id;
  std::optional<std::pair<std::string, std::string>> queue_update;
  if (after & af::QueueUpdated) {
    const auto& q = std::get<protocol::ev::QueueUpdated>(event);
    queue_update.emplace(q.session_id, q.item_id);
  }
  replies::ThroughputBefore throughput;
  if (after & af::Throughput) throughput = replies::throughput_before(session_model, event);
  replies::QueueCapture queue;
  if (after & af::Queue) queue = replies::queue_capture(event);

  auto effects = model::apply_host_event(session_model, std::move(event));
  // The fold's note for the status line, worded in the window's language.
  if (auto note = std::exchange(session_model.status_note, std::nullopt)) set_status(*this, status_note_text(*note));
  // The settings window and the models page take what the event ends of their waits.
  if (after & af::Settings) settings_replies(*this, [&](auto& room) { replies::settings_folded(room, settings); });
  if (after & af::Models) {
    auto page = handlers::models_room(*this);
    models_feature::models_folded(page, models_form);
  }
  release_spent_records();
  // The Host sends what it still holds right after its stream opens; a moment is enough.
  constexpr auto kResendWait = std::chrono::milliseconds(1500);
  if (after & af::Cards)
    cards_settle_at = session_model.cards_unsettled ? std::optional(services.clock->now() + kResendWait) : std::nullopt;

  if (throughput.frame)
    replies::throughput_after(session_model, transcript.decode_rate_meter, services.clock->now(), throughput);
  if (after & af::Queue) with_composer(*this, [&](ComposerRoom& room) { replies::queue_sync_after(room, queue); });
  if (after & af::Settings) settings_replies(*this, [&](auto& room) { replies::plugins_after(room, settings); });
  if (after & af::Sessions) replies::workspace_archived_after(*this, sessions);
  if (accepted_session && session_model.selected_session_id == accepted_session) {
    with_composer(*this, [&](ComposerRoom& room) { replies::queue_prompt_accepted(room, *accepted_session); });
  }
  if (queue_update)
    with_composer(*this, [&](ComposerRoom& room) { replies::queue_updated(room, queue_update->first, queue_update->second); });
  if (after & af::Settings)
    mark_permission_switch(*this, settings_replies(*this, [&](auto& room) { return replies::settings_after(room, settings); }));
  if (after & af::Sessions) {
    replies::add_project_after(*this, sessions);
    replies::session_created_after(*this, sessions);
  }

  // What the fold asks of the window, each effect's Host commands before the next effect's steps.
  for (auto& effect : effects) {
    EffectSink commands;
    std::visit(
        [this, &commands](auto& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, model::effect::RefreshSessions>) {
            commands.host(protocol::cmd::ListSessions{});
          } else if constexpr (std::is_same_v<E, model::effect::OpenSession>) {
            replies::open_session_from_host(*this, e.session_id);
          } else if constexpr (std::is_same_v<E, model::effect::LoadGoals>) {
            commands.host(protocol::cmd::LoadGoals{e.session_id});
          } else if constexpr (std::is_same_v<E, model::effect::ModelsChanged>) {
            auto page = handlers::models_room(*this);
            const bool editing = models_feature::models_added(page);
            settings_replies(*this, [&](auto& room) { replies::models_added(room, editing); });
          } else if constexpr (std::is_same_v<E, model::effect::ModelAddFailed>) {
            with_replies(*this, [this](EffectSink& sink) { return std::pair{handlers::models_room(*this), context(sink)}; },
                         [&](auto& room) { models_feature::models_add_failed(room.first, room.second, e.stage, e.message); });
          }
        },
        effect);
    carry_out_now(*this, commands);
  }
}

}  // namespace veknative::app
