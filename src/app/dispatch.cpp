// The dispatcher's frame: the session-actions menu prologue, the runners that hand each feature's
// handler its record and carry out its effects, and the handler table, one entry per message kind (kMessageKindCount).
#include <algorithm>
#include <array>
#include <cstddef>
#include <typeindex>
#include <utility>
#include <variant>

#include <boost/core/demangle.hpp>

#include "app/feature_runners.hpp"
#include "app/room_builders.hpp"
#include "app/core/apps_page.hpp"
#include "app/core/tasks.hpp"
#include "app/handlers.hpp"
#include "app/record_of.hpp"
#include "app/registry/messages.hpp"
#include "app/registry/kinds/count.hpp"
#include "app/registry/updates.hpp"
#include "app/window_runners.hpp"
#include "base/log.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::app {

namespace handlers {

// The handler of each kind; `unbuilt` unless one is registered here.
template <MessageKind K>
constexpr Handler handler_for() {
  return &unbuilt;
}
template <>
constexpr Handler handler_for<kind::Tick>() {
  return &tick;
}
template <>
constexpr Handler handler_for<kind::ServicesReported>() {
  return &services_reported;
}
template <>
constexpr Handler handler_for<kind::HostEventArrived>() {
  return &host_event_arrived;
}
template <>
constexpr Handler handler_for<kind::ReportsStep>() {
  return &reports_step;
}
template <>
constexpr Handler handler_for<kind::WaitsDue>() {
  return &waits_due;
}
template <>
constexpr Handler handler_for<kind::AttachImagePick>() {
  return &attach_image_pick;
}
template <>
constexpr Handler handler_for<kind::FileDialogFailed>() {
  return &file_dialog_failed;
}
template <>
constexpr Handler handler_for<kind::WindowServicesDue>() {
  return &window_services_due;
}

#define VEK_REGISTER_HANDLER(Kind, fn) \
  template <> \
  constexpr Handler handler_for<kind::Kind>() { \
    return &fn; \
  }
VEK_REQUEST_HANDLERS(VEK_REGISTER_HANDLER)
#undef VEK_REGISTER_HANDLER

// The record type a sliced handler takes first.
template <class Fn>
struct RecordTaken;
template <class Record, class C, class M>
struct RecordTaken<Task (*)(Record&, C, M)> {
  using type = Record;
};

// A handler of the sliced form found by its type: the record it takes is the one its feature
// registered (feature.def).
template <auto Fn>
Task sliced_by_type(App& app, Message& message) {
  EffectSink effects;
  Context context = app.context(effects);
  Task task = Fn(record_of<typename RecordTaken<decltype(Fn)>::type>(app), context, message);
  return app.carry_out(effects.take(), std::move(task));
}

// A handler that its feature's runner calls: `Run` builds the feature's room from the App, calls
// `Fn` with it and carries out what `Fn` asked for, in order.
template <auto Run, auto Fn>
Task run_by(App& app, Message& message) {
  return Run(app, message, Fn);
}
// The handler lists each feature.def names: their handlers take the feature's record, their
// functions are in the namespace the feature.def gives (VEK_FEATURE_NS).
#define VEK_REGISTER_FEATURE(Kind, fn) \
  template <> \
  constexpr Handler handler_for<kind::Kind>() { \
    return &sliced_by_type<&VEK_FEATURE_NS::fn>; \
  }
#define VEK_FEATURE_RECORD(Record, member)
#define VEK_FEATURE_HANDLERS(list) list(VEK_REGISTER_FEATURE)
#include "app/registry/features.def"
#undef VEK_FEATURE_HANDLERS
#undef VEK_FEATURE_RECORD
#undef VEK_REGISTER_FEATURE

// A handler given a room (`Room` builds it from the App: the feature's record with the core's
// members it sets and the facts it reads) and the handler context; the App carries out the
// effects it put into the sink once it returns.
template <auto Room, auto Fn>
Task in_room(App& app, Message& message) {
  EffectSink effects;
  Context context = app.context(effects);
  auto room = Room(app);
  Task task = Fn(room, context, message);
  return app.carry_out(effects.take(), std::move(task));
}

// The files feature's handlers change the texts its previews and its reader derive from: the
// derived text follows once a handler is done (with_files_derived, beside the files' room).
template <auto Fn>
Task files_sliced(App& app, Message& message) {
  return with_files_derived(app, sliced_by_type<Fn>(app, message));
}
template <auto Fn>
Task files_in_room(App& app, Message& message) {
  return with_files_derived(app, in_room<&files_room, Fn>(app, message));
}

template <>
constexpr Handler handler_for<kind::GlobalShortcutsReset>() {
  return &global_shortcuts_retry;
}

// The lists whose handlers take a room, registered by their feature.def with the runner that
// builds and carries out the room (window_runners.cpp and the ones above), the room the App builds
// (above), or the App's template that runs a handler of another shape (feature_runners.hpp); their
// functions are in the namespace the feature.def gives (VEK_FEATURE_NS).
#define VEK_REGISTER_FEATURE_RUN(Kind, fn) \
  template <> \
  constexpr Handler handler_for<kind::Kind>() { \
    return &run_by<&VEK_FEATURE_RUNNER, &VEK_FEATURE_NS::fn>; \
  }
#define VEK_REGISTER_FEATURE_ROOM(Kind, fn) \
  template <> \
  constexpr Handler handler_for<kind::Kind>() { \
    return &in_room<&VEK_FEATURE_ROOM, &VEK_FEATURE_NS::fn>; \
  }
#define VEK_REGISTER_FEATURE_WRAPPED(Kind, fn) \
  template <> \
  constexpr Handler handler_for<kind::Kind>() { \
    return &VEK_FEATURE_WRAPPER<&VEK_FEATURE_NS::fn>; \
  }
#define VEK_FEATURE_RECORD(Record, member)
#define VEK_FEATURE_HANDLERS(list)
#define VEK_FEATURE_RUN_HANDLERS(list) list(VEK_REGISTER_FEATURE_RUN)
#define VEK_FEATURE_ROOM_HANDLERS(list) list(VEK_REGISTER_FEATURE_ROOM)
#define VEK_FEATURE_WRAPPED_HANDLERS(list) list(VEK_REGISTER_FEATURE_WRAPPED)
#include "app/registry/features.def"
#undef VEK_FEATURE_WRAPPED_HANDLERS
#undef VEK_FEATURE_ROOM_HANDLERS
#undef VEK_FEATURE_RUN_HANDLERS
#undef VEK_FEATURE_HANDLERS
#undef VEK_FEATURE_RECORD
#undef VEK_REGISTER_FEATURE_ROOM
#undef VEK_REGISTER_FEATURE_RUN
#undef VEK_REGISTER_FEATURE_WRAPPED

}  // namespace handlers

namespace {

// Filled by number: the feature lists are not in number order.
constexpr auto kHandlers = [] {
  std::array<handlers::Handler, kMessageKindCount> table{};
#define VEK_MSG0(number, name) table[number] = handlers::handler_for<MessageKind{number}>();
#define VEK_MSG(number, name, payload) table[number] = handlers::handler_for<MessageKind{number}>();
#include "app/message_list.def"
#undef VEK_MSG
#undef VEK_MSG0
  return table;
}();

// The kinds that the entries of the session-actions menu send: the menu closes before they run.
bool closes_session_actions_menu(MessageKind kind) {
  switch (kind) {
    case kind::TurnStop:
    case kind::HostReconnect:
    case kind::RenameStart:
    case kind::SessionFork:
    case kind::ModelPickerOpen:
    case kind::SettingsOpen:
    case kind::FilesPaneToggle:
    case kind::TerminalPaneToggle:
    case kind::LanguageToggle:
    case kind::JobsPanelToggle:
    case kind::SchedulesToggle:
    case kind::ArchiveOpenSession:
    case kind::ArchiveRestore: return true;
    default: return false;
  }
}

const std::shared_ptr<spdlog::logger>& app_log() {
  static const auto log = base::logger("VEKNative::app");
  return log;
}

}  // namespace

namespace handlers {
// Said once for each kind: the same kind again says nothing more.
Task unbuilt(App& app, Message& message) {
  auto& said = app.dropped_kinds_said;
  if (said.size() != kMessageKindCount) said.assign(kMessageKindCount, false);
  if (!said[message.number()]) {
    said[message.number()] = true;
    app_log()->debug("message {} ({}) has no handler yet: dropped, and said once for its kind", message.number(),
                     message.name());
  }
  return Task::none();
}
}  // namespace handlers

void App::log_foreign_message(const std::type_info& type) {
  if (dropped_types_said.insert(std::type_index(type)).second)
    app_log()->debug("a window message of type {} is no message of the App: dropped, and said once for its type",
                     boost::core::demangle(type.name()));
}

bool is_unbuilt_kind(MessageKind kind) {
  auto n = kind_number(kind);
  return n < kMessageKindCount && kHandlers[n] == &handlers::unbuilt;
}

Task App::handle(Message& message) {
  if (closes_session_actions_menu(message.kind())) close_overlay<overlay::SessionActionsMenu>(overlay);
  auto n = message.number();
  if (n >= kMessageKindCount) return Task::none();
  Task task = kHandlers[n](*this, message);
  // The work its steps started goes out with the message, before its handler's own task.
  if (!started_work_.empty()) task = Task::batch({take_started_work(), std::move(task)});
  // The step catches up with any other message on the timer's next ticks (a step may wait a few
  // of them, as the media scan does), then the timer rests. A message that changed nothing a view
  // shows (a service timer's tick that found nothing) leaves nothing to catch up with.
  if (message.kind() != kind::Tick && task.changes_view()) steps_wanted = kStepsAfterMessage;
  return task;
}

void App::keep_started_work(Task task) {
  if (!task.empty()) started_work_.push_back(std::move(task));
}

Task App::take_started_work() {
  if (started_work_.empty()) return Task::unchanged();
  return Task::batch(std::exchange(started_work_, {}));
}

Task App::update(Message message) {
  Task task = handle(message);
  return join_tasks(std::move(task), handle_queued());
}

namespace {

// The kinds the features registered to follow the session model (their feature.def), in folder order.
constexpr MessageKind kModelFollows[] = {
#define VEK_FEATURE_RECORD(Record, member)
#define VEK_FEATURE_HANDLERS(list)
#define VEK_FEATURE_MODEL_FOLLOW(Kind) kind::Kind,
#include "app/registry/features.def"
#undef VEK_FEATURE_MODEL_FOLLOW
#undef VEK_FEATURE_HANDLERS
#undef VEK_FEATURE_RECORD
};

// A change of the session model feeds more changes (a session selected at start selects its
// projections, its branch, its files pane): a few rounds are enough for any of them to settle.
constexpr int kFollowRounds = 4;

}  // namespace

bool App::post_model_follows() {
  const bool shown = !trajectory_view && apps.apps_page == AppsPage::None && !terminal.terminal_pane;
  auto& seen = followed_marks;
  if (seen.revision == session_model.revision && seen.projections_revision == session_model.projections_revision &&
      seen.selected == session_model.selected_session_id && seen.transcript_shown == shown)
    return false;
  seen =
      ModelMarks{session_model.revision, session_model.projections_revision, session_model.selected_session_id, shown};
  for (const MessageKind kind : kModelFollows) queued_messages.emplace_back(kind);
  return true;
}

Task App::handle_queued() {
  if (handling_queue) return Task::unchanged();
  handling_queue = true;
  std::vector<Task> tasks;
  for (int round = 0;; ++round) {
    while (!queued_messages.empty()) {
      Message next = std::move(queued_messages.front());
      queued_messages.pop_front();
      const auto waiting = static_cast<std::ptrdiff_t>(queued_messages.size());
      tasks.push_back(handle(next));
      // What this message posted comes before the messages that waited behind it: each message's
      // own requests are done before the next message of its poster, as a call would have done them.
      std::rotate(queued_messages.begin(), queued_messages.begin() + waiting, queued_messages.end());
    }
    // The features that follow the session model take its change once the messages that made it are done.
    if (round == kFollowRounds || !post_model_follows()) break;
  }
  handling_queue = false;
  if (tasks.empty()) return Task::unchanged();
  if (tasks.size() == 1) return std::move(tasks.front());
  return Task::batch(std::move(tasks));
}

Task join_tasks(Task own, Task queued) {
  // Nothing was queued (or nothing the queued messages did changes the view): the message's own
  // task stays as it is.
  if (queued.empty() && !queued.changes_view()) return own;
  return Task::batch({std::move(own), std::move(queued)});
}

}  // namespace veknative::app
