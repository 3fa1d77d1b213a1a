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
#include "app/collab/handlers.hpp"
#include "app/core/completion_answer.hpp"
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
#include "app/files/payloads.hpp"
#include "app/git/messages.hpp"
#include "app/pickers/messages.hpp"
#include "app/sessions/messages.hpp"
#include "app/git/update.hpp"
#include "app/git/payloads.hpp"
#include "app/models/replies.hpp"
#include "app/core/status_note.hpp"
#include "app/handlers.hpp"
#include "app/record_of.hpp"
#include "app/registry/updates.hpp"
#include "app/replies.hpp"
#include "app/room_builders.hpp"
#include "app/terminal/update.hpp"
#include "app/session_chains.hpp"
#include "app/fold_follow_ups.hpp"
#include "app/derived_content.hpp"
#include "app/session_resets.hpp"
#include "app/settings/replies.hpp"
#include "base/log.hpp"
#include "base/memory.hpp"

namespace veknative::app {

namespace {

// One step of a feature's replies on the records `make` gives it; the Host commands and status
// lines it puts in are carried out at once, in order with the other steps (its tasks, file writes
// among them, go out with the event's message).
template <class Make, class Step>
auto with_replies(App& app, Make&& make, Step&& step) {
  EffectSink effects;
  auto room = make(effects);
  if constexpr (std::is_void_v<decltype(step(room))>) {
    step(room);
    carry_out_now(app, effects);
  } else {
    auto result = step(room);
    carry_out_now(app, effects);
    return result;
  }
}

// The settings window's replies, given their records.
template <class Step>
auto settings_replies(App& app, Step&& step) {
  return with_replies(
      app,
      [&app](EffectSink& effects) {
        return replies::SettingsReplies{app.settings, app.session_model,    app.prefs,
                                        app.overlay,  *app.services.window, effects};
      },
      std::forward<Step>(step));
}

// The files replies' records; files the Host names are read from this disk when the Host said it
// shares this computer's file system, or when nothing is known of a Host at all.
replies::FilesReplies files_replies(App& app) {
  const auto& s = app.settings;
  const bool local = s.local_files == 1 || (s.local_files == 0 && !s.desktop_capabilities && !app.host_link);
  return {app.files, app.session_model, local, app.appearance, app.transcript.derived_builds};
}

}  // namespace

std::vector<Message> App::host_event_messages(protocol::Receiver<protocol::HostEvent>& events) {
  std::vector<Message> out;
  while (auto event = events.try_recv()) out.push_back(msg::HostEventArrived(box_host_event(std::move(*event))));
  if (!out.empty()) out.push_back(msg::ReportsStep(true));
  return out;
}

std::vector<Message> App::take_host_events() {
  if (!host_link || !host_link->events) return {};
  return host_event_messages(*host_link->events);
}

bool App::take_host_event(protocol::HostEvent event) {
  const auto started = services.clock->now();
  const bool shown = on_host_event(std::move(event));
  host_events_shown = host_events_shown || shown;
  if (window.view_flags.frame_log_enabled && window.view_flags.frame_stats) {
    auto& stats = *window.view_flags.frame_stats;
    stats.pump_total += std::chrono::duration_cast<std::chrono::nanoseconds>(services.clock->now() - started);
    stats.events += 1;
    frame_log_report(stats, view_times_, services.clock->now(), *services.frame_log);
  }
  return shown;
}

namespace {

// ---- the steps the core registers for its Host event kinds (core/host_events.def) ----
// Each takes the kind's own event on its room; true: the event ends here, never folded.
namespace steps {

// The completions the App sent, by the request's id, and the answers the event gave: the route
// hands each to the feature registered for its purpose once the step returns.
struct CompletionRoom {
  CompletionRequests& completions;
  std::vector<CompletionAnswer>& answers;
};

// The purpose of the waiting request `id` names, taken off the list; none when no request of the
// App's waits under that id.
std::optional<std::string> answered(CompletionRequests& completions, const std::string& id) {
  auto& asked = completions.waiting;
  auto it = std::find_if(asked.begin(), asked.end(),
                         [&id](const CompletionRequests::Request& r) { return r.request_id == id; });
  if (it == asked.end()) return std::nullopt;
  std::string purpose = std::move(it->purpose);
  asked.erase(it);
  return purpose;
}
// A completion goes where its id says; one without an id answers a bare Host command
// (kOneOffPurpose). An answer whose id no request waits for any more is dropped. Never folded.
bool completion_answered(CompletionRoom& room, const protocol::ev::Completion& completed) {
  if (completed.request_id.empty())
    room.answers.push_back({std::string(kOneOffPurpose), completed.text, false});
  else if (auto purpose = answered(room.completions, completed.request_id))
    room.answers.push_back({std::move(*purpose), completed.text, false});
  return true;
}
// A failure of "llm/complete", or one with the id of a waiting completion, is that completion's
// answer; a completion's failure with an id nobody waits for is dropped; the Host's other
// failures go on.
bool completion_answered(CompletionRoom& room, const protocol::ev::Error& failed) {
  const bool completion = failed.context == "llm/complete";
  const bool unknown = model::names_unknown_method(failed.code, failed.message);
  if (failed.request_id.empty()) {
    if (completion) room.answers.push_back({std::string(kOneOffPurpose), failed.message, true, unknown});
    return completion;
  }
  if (auto purpose = answered(room.completions, failed.request_id)) {
    room.answers.push_back({std::move(*purpose), failed.message, true, unknown});
    return true;
  }
  return completion;
}
// Requests in flight when the link dropped get no answer any more.
bool completions_unanswered(CompletionRoom& room, const protocol::ev::Disconnected& gone) {
  for (auto& asked : std::exchange(room.completions.waiting, {}))
    room.answers.push_back(
        {std::move(asked.purpose), gone.reason.empty() ? std::string("Host disconnected") : gone.reason, true});
  return false;
}

// Replies finished by their family whatever the family's own checks say: they never reach the
// session model.
bool finished_here(const protocol::ev::Error& e) {
  // An answer the Host calls not open is told by the composer's notice alone: the Host's words
  // name its event.
  return e.context == "session/updateQueue" || e.context == "session/openWorkspacePath" ||
         (e.context == "$events/result" && model::answer_not_open(e.code));
}
template <class Reply>
bool finished_here(const Reply&) {
  return true;
}

// The collaboration service attributes the Host's echo of a guest's prompt.
void collab_prompt_source(CollabRooms& collab, const protocol::ev::Snapshot& snap) {
  for (const auto& record : snap.snapshot.records) collab.record_prompt_source(snap.snapshot.session_id, record);
}
void collab_prompt_source(CollabRooms& collab, const protocol::ev::Event& one) {
  collab.record_prompt_source(one.session_id, one.event);
}

// A guest room's requests are the collaboration service's: its approvals are refused here, its
// questions go to the room. True when the request was the room's.
struct GuestRoomRequests {
  const std::shared_ptr<CollabRooms>& collab;
  EffectSink& effects;
};
bool taken_by_guest_room(GuestRoomRequests& room, const protocol::ev::Waterfall& request) {
  if (!room.collab->has_room(request.agent_id)) return false;
  if (request.event == "approval/request") {
    nlohmann::json outcome = nlohmann::json::object();
    outcome["kind"] = "result";
    outcome["value"] = "rejected";
    room.effects.host(protocol::cmd::AnswerEvent{request.client_id, request.event_id, std::move(outcome)});
    // The trail's file is written on the collaboration's lane; a failure is told as the
    // collaboration's store failures are.
    room.effects.write_store(
        kCollabStore,
        [collab = room.collab, session = request.agent_id] {
          return collab->record_audit_event(session, "approval_auto_denied");
        },
        collab_feature::collab_store_written);
    return true;
  }
  return request.event == "user-questions/request" &&
         room.collab->forward_to_room(request.agent_id, request.event_id, request.client_id, request.request);
}

// The stream opened: the cards the Host still holds come again right after; a moment is enough,
// then the cards it did not send again are let go.
struct StreamOpened {};
StreamOpened stream_opened(const protocol::ev::Connected&) { return {}; }
void cards_settle(std::optional<std::chrono::steady_clock::time_point>& settle_at, const model::SessionModel& model,
                  std::chrono::steady_clock::time_point now, const StreamOpened&) {
  constexpr auto kResendWait = std::chrono::milliseconds(1500);
  settle_at = model.cards_unsettled ? std::optional(now + kResendWait) : std::nullopt;
}

}  // namespace steps

// The registrations' macros that a use of the list does not read expand to nothing.
#define VEK_HOST_EVENTS_UNREAD(...)

// What the families that follow a kind's fold copied of the event before the fold took it: one
// capture per family a feature declared (VEK_FOLD_FAMILY).
struct AfterFold {
#define VEK_HOST_EVENT VEK_HOST_EVENTS_UNREAD
#define VEK_HOST_EVENT_AFTER VEK_HOST_EVENTS_UNREAD
#define VEK_AFTER_FOLD VEK_HOST_EVENTS_UNREAD
#define VEK_HOST_ANSWER VEK_HOST_EVENTS_UNREAD
#define VEK_FOLD_FAMILY(family, Capture) std::optional<Capture> family;
#include "app/registry/host_events.def"
#undef VEK_FOLD_FAMILY
#undef VEK_HOST_ANSWER
#undef VEK_AFTER_FOLD
#undef VEK_HOST_EVENT_AFTER
#undef VEK_HOST_EVENT
};

// ---- the rooms a step runs on: what each feature's steps take of the App ----
namespace rooms {
struct none {};
struct model {};
struct composer {};
struct files {};
struct settings {};
struct terminal {};
struct completions {};
struct collab {};
struct guest_rooms {};
struct models {};
struct decode_meter {};
struct cards {};
struct session_chain {};
// The feature's own record, found by its type (record_of.hpp): a step that needs nothing else
// registers this room and adds nothing here; with `own_effects` the step is given an effects sink
// as well, carried out right after it, with `own_and_model` the session model to read.
template <class Record>
struct own {};
template <class Record>
struct own_effects {};
// The feature's own record and the session model (read): for a follow-up of what the fold left.
template <class Record>
struct own_and_model {};
}  // namespace rooms

// Runs `step` with a fresh effects sink, which is carried out right after it; returns what the
// step returns.
template <class Step>
auto sinking(App& app, Step&& step) {
  EffectSink effects;
  if constexpr (std::is_void_v<decltype(step(effects))>) {
    step(effects);
    carry_out_now(app, effects);
  } else {
    auto result = step(effects);
    carry_out_now(app, effects);
    return result;
  }
}

template <class Step>
decltype(auto) in_room(App&, rooms::none, Step&& step) {
  return step();
}
template <class Step>
decltype(auto) in_room(App& app, rooms::model, Step&& step) {
  return step(std::as_const(app.session_model));
}
template <class Step>
decltype(auto) in_room(App& app, rooms::composer, Step&& step) {
  return with_composer(app, [&](ComposerRoom& room) { return step(room); });
}
template <class Step>
decltype(auto) in_room(App& app, rooms::settings, Step&& step) {
  return settings_replies(app, [&](auto& room) { return step(room); });
}
template <class Step>
decltype(auto) in_room(App& app, rooms::terminal, Step&& step) {
  return step(app.terminal);
}
template <class Record, class Step>
decltype(auto) in_room(App& app, rooms::own<Record>, Step&& step) {
  return step(record_of<Record>(app));
}
template <class Record, class Step>
auto in_room(App& app, rooms::own_effects<Record>, Step&& step) {
  return sinking(app, [&](EffectSink& effects) { return step(record_of<Record>(app), effects); });
}
template <class Record, class Step>
decltype(auto) in_room(App& app, rooms::own_and_model<Record>, Step&& step) {
  return step(record_of<Record>(app), std::as_const(app.session_model));
}
template <class Step>
decltype(auto) in_room(App& app, rooms::collab, Step&& step) {
  return step(*app.services.collab);
}
template <class Step>
auto in_room(App& app, rooms::guest_rooms, Step&& step) {
  return sinking(app, [&](EffectSink& effects) {
    steps::GuestRoomRequests room{app.services.collab, effects};
    return step(room);
  });
}
// The answers a completion step found go to their owners once it returns (deliver_answer, below).
void deliver_answer(App& app, const CompletionAnswer& answer);
template <class Step>
auto in_room(App& app, rooms::completions, Step&& step) {
  std::vector<CompletionAnswer> answers;
  steps::CompletionRoom room{app.completions, answers};
  auto ended = step(room);
  for (const auto& answer : answers) deliver_answer(app, answer);
  return ended;
}
template <class Step>
decltype(auto) in_room(App& app, rooms::models, Step&& step) {
  auto page = handlers::models_room(app);
  return step(page);
}
// The session model (read), the meter of decoded tokens and the time now.
template <class Step>
decltype(auto) in_room(App& app, rooms::decode_meter, Step&& step) {
  return step(std::as_const(app.session_model), app.transcript.decode_rate_meter, app.services.clock->now());
}
// When the cards the Host has not sent again are taken as gone, the session model and the time.
template <class Step>
decltype(auto) in_room(App& app, rooms::cards, Step&& step) {
  return step(app.cards_settle_at, std::as_const(app.session_model), app.services.clock->now());
}
template <class Step>
decltype(auto) in_room(App& app, rooms::session_chain, Step&& step) {
  return with_composer(app, [&](ComposerRoom& composer) {
    replies::SessionChainRoom room{composer, app.sessions, app.session_model, app.transcript};
    return step(room);
  });
}
// The files' steps: what they leave to the App (the reload of changed files, the status line, the
// previews' derived content, the pictures that arrived, the Host's desktop) is done after each.
template <class Step>
auto in_room(App& app, rooms::files, Step&& step) {
  auto room = files_replies(app);
  const bool changed_before = app.files.files_changed;
  const std::uint64_t builds_before = room.derived_builds;
  constexpr bool kOutcome = std::is_same_v<decltype(step(room)), replies::FilesOutcome>;
  // A follow-up's answer: whether it changed anything shown.
  constexpr bool kSays = std::is_same_v<decltype(step(room)), bool>;
  replies::FilesOutcome outcome;
  bool said = true;
  if constexpr (kOutcome)
    outcome = step(room);
  else if constexpr (kSays)
    said = step(room);
  else
    step(room);
  said = said || room.status || !room.arrived.empty() || (app.files.files_changed && !changed_before);
  if (app.files.files_changed && !changed_before) app.queued_messages.push_back(msg::FilesChangedReload());
  if (room.status) set_status(app, std::move(*room.status));
  refresh_files_derived(room.files, room.appearance, room.derived_builds);  // the previews follow the reply
  for (auto& arrived : room.arrived) keep_arrived_picture(app.pictures, std::move(arrived));
  if (const auto& caps = outcome.desktop)
    store_desktop_capabilities(
        app, DesktopCapabilities{caps->can_open, caps->host_name, caps->file_manager, caps->is_local});
  if constexpr (kOutcome) return outcome.consumed;
  if constexpr (kSays) return said || room.derived_builds != builds_before;
}

// A step's answer: true ends the event; a step that returns nothing lets it go on.
template <class Run>
bool ends_event(Run&& run) {
  if constexpr (std::is_void_v<decltype(run())>) {
    run();
    return false;
  } else {
    return static_cast<bool>(run());
  }
}

// The phases of a Host event: the steps that look and let it go on, the answers to the App's own
// requests, the families that may end it, then the captures of the families that follow its fold.
enum class Phase : std::uint8_t { Before, Answer, Finish, Capture };
using Step = bool (*)(App&, protocol::HostEvent&, AfterFold&);

template <class Kind, std::size_t I = 0>
constexpr std::size_t kind_index() {
  static_assert(I < std::variant_size_v<protocol::HostEventKinds>, "not a Host event kind");
  if constexpr (std::is_same_v<std::variant_alternative_t<I, protocol::HostEventKinds>, Kind>)
    return I;
  else
    return kind_index<Kind, I + 1>();
}

struct Registration {
  Phase phase;
  std::size_t kind;
  Step step;
  bool shows;  // the step's room holds something the window shows
};

// The kinds a held session's Host sends again as it is followed again: its snapshot, its goal and
// its projections. One of them that brings nothing new changes nothing the window shows, and the
// window draws nothing for it: the fold then leaves the revisions, and each follow-up of their
// families says whether it changed anything. A step before the fold of these kinds says nothing:
// it runs on a room the window does not show (the services', the model read); what it would
// change in a feature's record it does in a follow-up instead.
constexpr auto kMayShowNothingKinds = [] {
  std::array<bool, std::variant_size_v<protocol::HostEventKinds>> quiet{};
  quiet[kind_index<protocol::ev::Snapshot>()] = true;
  quiet[kind_index<protocol::ev::GoalSnapshot>()] = true;
  quiet[kind_index<protocol::ev::SessionProjections>()] = true;
  return quiet;
}();
template <class Room>
constexpr bool kRoomShows =
    !std::is_same_v<Room, rooms::none> && !std::is_same_v<Room, rooms::collab> && !std::is_same_v<Room, rooms::model>;
// Each registration hands the step its kind's own event (the route has picked the kind already)
// on the room it names.
constexpr Registration kRegistrations[] = {
#define VEK_FOLD_FAMILY VEK_HOST_EVENTS_UNREAD
#define VEK_AFTER_FOLD VEK_HOST_EVENTS_UNREAD
#define VEK_HOST_ANSWER VEK_HOST_EVENTS_UNREAD
#define VEK_HOST_EVENT(phase, Kind, room, step) \
  {Phase::phase, kind_index<protocol::ev::Kind>(), \
   +[](App& app, protocol::HostEvent& event, AfterFold&) { \
     auto& typed = *std::get_if<protocol::ev::Kind>(&event); \
     return ends_event([&] { return in_room(app, rooms::room{}, [&](auto&... r) { return step(r..., typed); }); }); \
   }, \
   kRoomShows<rooms::room>},
#define VEK_HOST_EVENT_AFTER(Kind, family, room, capture) \
  {Phase::Capture, kind_index<protocol::ev::Kind>(), \
   +[](App& app, protocol::HostEvent& event, AfterFold& after) { \
     const auto& typed = *std::get_if<protocol::ev::Kind>(&event); \
     after.family = in_room(app, rooms::room{}, [&](auto&... r) { return capture(r..., typed); }); \
     return false; \
   }, \
   kRoomShows<rooms::room>},
#include "app/registry/host_events.def"
#undef VEK_HOST_EVENT_AFTER
#undef VEK_HOST_EVENT
#undef VEK_HOST_ANSWER
#undef VEK_AFTER_FOLD
#undef VEK_FOLD_FAMILY
};

constexpr bool steps_show_nothing_of_held_sessions() {
  for (const auto& r : kRegistrations)
    if (kMayShowNothingKinds[r.kind] && r.shows) return false;
  return true;
}
static_assert(steps_show_nothing_of_held_sessions(),
              "a step of a held session's snapshot, goal or projections runs on a room the window shows: make it a "
              "follow-up that says whether it changed anything (host_events.def)");

// Each kind's steps in phase order (in registration order within a phase): the route table.
constexpr std::size_t kMostSteps = 16;
struct Route {
  std::array<Step, kMostSteps> steps{};
  std::size_t count = 0;
};
constexpr auto kRoutes = [] {
  std::array<Route, std::variant_size_v<protocol::HostEventKinds>> routes{};
  for (const Phase phase : {Phase::Before, Phase::Answer, Phase::Finish, Phase::Capture}) {
    for (const auto& r : kRegistrations) {
      if (r.phase != phase) continue;
      auto& route = routes[r.kind];
      if (route.count == kMostSteps) throw "too many steps for one Host event kind";
      route.steps[route.count++] = r.step;
    }
  }
  return routes;
}();

// ---- after the fold: each family's follow-ups (VEK_AFTER_FOLD), run when it captured the event ----
// Each says whether it changed anything the window shows: one that returns nothing is taken to.
struct FollowUp {
  FoldFollowUp entry;
  bool (*run)(App&, const AfterFold&);
};
template <class Follow>
bool said_changed(Follow&& follow) {
  if constexpr (std::is_void_v<decltype(follow())>) {
    follow();
    return true;
  } else {
    return static_cast<bool>(follow());
  }
}
constexpr FollowUp kFollowUps[] = {
#define VEK_HOST_EVENT VEK_HOST_EVENTS_UNREAD
#define VEK_HOST_EVENT_AFTER VEK_HOST_EVENTS_UNREAD
#define VEK_FOLD_FAMILY VEK_HOST_EVENTS_UNREAD
#define VEK_HOST_ANSWER VEK_HOST_EVENTS_UNREAD
#define VEK_AFTER_FOLD(phase, family, room, follow) \
  {{FoldPhase::phase, #family, #follow}, +[](App& app, const AfterFold& after) { \
     if (!after.family) return false; \
     return in_room(app, rooms::room{}, \
                    [&](auto&&... r) { return said_changed([&] { return follow(r..., *after.family); }); }); \
   }},
#include "app/registry/host_events.def"
#undef VEK_AFTER_FOLD
#undef VEK_HOST_ANSWER
#undef VEK_FOLD_FAMILY
#undef VEK_HOST_EVENT_AFTER
#undef VEK_HOST_EVENT
};
constexpr std::size_t kFollowUpCount = std::size(kFollowUps);
// The follow-ups in the order they run: by phase, in registration order within one.
constexpr auto kFollowUpOrder = [] {
  std::array<std::size_t, kFollowUpCount> order{};
  std::size_t n = 0;
  for (const FoldPhase phase : {FoldPhase::Waits, FoldPhase::Follows, FoldPhase::Chains})
    for (std::size_t i = 0; i < kFollowUpCount; ++i)
      if (kFollowUps[i].entry.phase == phase) order[n++] = i;
  if (n != kFollowUpCount) throw "a follow-up after the fold has no phase of the run";
  return order;
}();

// Every family a feature declared captures some kind and is followed after the fold: a capture
// nobody follows, or a follow-up of a family nothing captures, is a registration's fault.
constexpr std::string_view kCapturedFamilies[] = {
#define VEK_HOST_EVENT VEK_HOST_EVENTS_UNREAD
#define VEK_AFTER_FOLD VEK_HOST_EVENTS_UNREAD
#define VEK_FOLD_FAMILY VEK_HOST_EVENTS_UNREAD
#define VEK_HOST_ANSWER VEK_HOST_EVENTS_UNREAD
#define VEK_HOST_EVENT_AFTER(Kind, family, room, capture) #family,
#include "app/registry/host_events.def"
#undef VEK_HOST_EVENT_AFTER
#undef VEK_HOST_ANSWER
#undef VEK_FOLD_FAMILY
#undef VEK_AFTER_FOLD
#undef VEK_HOST_EVENT
    "",
};
constexpr std::string_view kDeclaredFamilies[] = {
#define VEK_HOST_EVENT VEK_HOST_EVENTS_UNREAD
#define VEK_HOST_EVENT_AFTER VEK_HOST_EVENTS_UNREAD
#define VEK_AFTER_FOLD VEK_HOST_EVENTS_UNREAD
#define VEK_HOST_ANSWER VEK_HOST_EVENTS_UNREAD
#define VEK_FOLD_FAMILY(family, Capture) #family,
#include "app/registry/host_events.def"
#undef VEK_FOLD_FAMILY
#undef VEK_HOST_ANSWER
#undef VEK_AFTER_FOLD
#undef VEK_HOST_EVENT_AFTER
#undef VEK_HOST_EVENT
    "",
};
constexpr bool families_wired() {
  for (const std::string_view family : kDeclaredFamilies) {
    if (family.empty()) continue;
    bool captured = false, followed = false;
    for (const std::string_view c : kCapturedFamilies) captured = captured || c == family;
    for (const auto& f : kFollowUps) followed = followed || f.entry.family == family;
    if (!captured || !followed) return false;
  }
  return true;
}
static_assert(families_wired(), "a family after the fold is never captured or never followed (host_events.def)");

// ---- the answers to the App's completions: each purpose's owner (VEK_HOST_ANSWER) ----
struct AnswerOwner {
  std::string_view purpose;  // ending in ':': every purpose that starts with it
  void (*take)(App&, const CompletionAnswer&);
};
constexpr AnswerOwner kAnswerOwners[] = {
#define VEK_HOST_EVENT VEK_HOST_EVENTS_UNREAD
#define VEK_HOST_EVENT_AFTER VEK_HOST_EVENTS_UNREAD
#define VEK_FOLD_FAMILY VEK_HOST_EVENTS_UNREAD
#define VEK_AFTER_FOLD VEK_HOST_EVENTS_UNREAD
#define VEK_HOST_ANSWER(purpose, room, step) \
  {purpose, +[](App& app, const CompletionAnswer& answer) { \
     in_room(app, rooms::room{}, [&](auto&&... r) { step(r..., answer); }); \
   }},
#include "app/registry/host_events.def"
#undef VEK_HOST_ANSWER
#undef VEK_AFTER_FOLD
#undef VEK_FOLD_FAMILY
#undef VEK_HOST_EVENT_AFTER
#undef VEK_HOST_EVENT
    {{}, nullptr},
};
constexpr bool owns(std::string_view owner, std::string_view purpose) {
  return !owner.empty() && (owner == purpose || (owner.ends_with(':') && purpose.starts_with(owner)));
}
// No purpose has two owners.
constexpr bool one_owner_each() {
  for (const auto& a : kAnswerOwners)
    for (const auto& b : kAnswerOwners)
      if (&a != &b && owns(a.purpose, b.purpose)) return false;
  return true;
}
static_assert(one_owner_each(), "two features registered for the answers of one purpose (host_events.def)");

void deliver_answer(App& app, const CompletionAnswer& answer) {
  for (const auto& owner : kAnswerOwners) {
    if (!owns(owner.purpose, answer.purpose)) continue;
    owner.take(app, answer);
    return;
  }
  static const auto log = base::logger("VEKNative::app");
  log->warn("a completion answer for \"{}\" has no feature registered for it; dropped",
            base::log_escape(answer.purpose));
}

#undef VEK_HOST_EVENTS_UNREAD

}  // namespace

void App::release_spent_records() {
  // (Freeing them changes nothing shown.)
  if (Task spent = app::release_spent_records(session_model); !spent.empty())
    keep_started_work(Task::unchanged(std::move(spent)));
}

std::vector<FoldFollowUp> fold_follow_ups_registered() {
  std::vector<FoldFollowUp> all;
  for (const auto& f : kFollowUps) all.push_back(f.entry);
  return all;
}
std::vector<FoldFollowUp> fold_follow_ups_in_run_order() {
  std::vector<FoldFollowUp> all;
  for (const std::size_t i : kFollowUpOrder) all.push_back(kFollowUps[i].entry);
  return all;
}

namespace {
// What the fold changes that the window shows, compared before and after a held session's
// snapshot, goal or projections.
struct FoldMarks {
  std::uint64_t revision = 0, list_revision = 0, projections_revision = 0;
  std::optional<std::string> selected;
  std::string status_line;
  friend bool operator==(const FoldMarks&, const FoldMarks&) = default;
};
FoldMarks fold_marks(const model::SessionModel& m) {
  return {m.revision, m.list_revision, m.projections_revision, m.selected_session_id, m.status_line};
}
}  // namespace

bool App::on_host_event(protocol::HostEvent event) {
  // The steps registered for the event's kind, in phase order; one that ends the event ends it.
  // The last phase copies what the families that follow this kind's fold need.
  AfterFold after;
  const bool may_show_nothing = kMayShowNothingKinds[event.index()];
  const auto& route = kRoutes[event.index()];
  for (std::size_t i = 0; i < route.count; ++i)
    if (route.steps[i](*this, event, after)) return true;

  const FoldMarks before = may_show_nothing ? fold_marks(session_model) : FoldMarks{};
  auto effects = model::apply_host_event(session_model, std::move(event));
  // The fold's note for the status line, worded in the window's language.
  if (auto note = std::exchange(session_model.status_note, std::nullopt)) set_status(*this, status_note_text(*note));
  // The families' follow-ups by phase; the records the fold let go are released once the waits
  // it ended are done.
  bool released = false, followed = false;
  for (const std::size_t i : kFollowUpOrder) {
    if (!released && kFollowUps[i].entry.phase != FoldPhase::Waits) released = (release_spent_records(), true);
    followed = kFollowUps[i].run(*this, after) || followed;
  }
  if (!released) release_spent_records();
  // Goals asked for and the session list asked again are Host commands: no change by themselves.
  bool asked_more = false;
  for (const auto& effect : effects)
    asked_more = asked_more || !(std::holds_alternative<model::effect::LoadGoals>(effect) ||
                                 std::holds_alternative<model::effect::RefreshSessions>(effect));
  const bool shown = !may_show_nothing || followed || asked_more || !(fold_marks(session_model) == before);
  // What the fold asks of the window, each effect's Host commands before the next effect's steps.
  for (auto& effect : effects) {
    EffectSink commands;
    std::visit(
        [this, &commands](auto& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, model::effect::RefreshSessions>) {
            commands.host(protocol::cmd::ListSessions{});
          } else if constexpr (std::is_same_v<E, model::effect::OpenSession>) {
            in_room(*this, rooms::session_chain{},
                    [&](auto& room) { replies::open_session_from_host(room, e.session_id); });
          } else if constexpr (std::is_same_v<E, model::effect::LoadGoals>) {
            commands.host(protocol::cmd::LoadGoals{e.session_id});
          } else if constexpr (std::is_same_v<E, model::effect::ModelsChanged>) {
            auto page = handlers::models_room(*this);
            const bool editing = models_feature::models_added(page);
            settings_replies(*this, [&](auto& room) { replies::models_added(room, editing); });
          } else if constexpr (std::is_same_v<E, model::effect::ModelAddFailed>) {
            with_replies(
                *this,
                [this](EffectSink& sink) {
                  return std::pair{handlers::models_room(*this), context(sink)};
                },
                [&](auto& room) { models_feature::models_add_failed(room.first, room.second, e.stage, e.message); });
          }
        },
        effect);
    carry_out_now(*this, commands);
  }
  return shown;
}

}  // namespace veknative::app
