// The dispatcher's frame: the session-actions menu prologue, the runners that hand each feature's
// handler its record and carry out its effects, and the handler table, one entry per message kind (kMessageKindCount).
#include <algorithm>
#include <array>
#include <cstddef>

#include <variant>

#include "app/apps/hub.hpp"
#include "app/apps/messages.hpp"
#include "app/apps/update.hpp"
#include "app/cast/messages.hpp"
#include "app/collab/handlers.hpp"
#include "app/feature_runners.hpp"
#include "app/composer/messages.hpp"
#include "app/core/messages.hpp"
#include "app/core/shared_helpers.hpp"
#include "app/core/tasks.hpp"
#include "app/export/messages.hpp"
#include "app/files/messages.hpp"
#include "app/files/update.hpp"
#include "app/git/messages.hpp"
#include "app/git/update.hpp"
#include "app/guest_room/update.hpp"
#include "app/guest_room/messages.hpp"
#include "app/handlers.hpp"
#include "app/models/messages.hpp"
#include "app/pickers/messages.hpp"
#include "app/pickers/update.hpp"
#include "app/pictures/messages.hpp"
#include "app/preview/messages.hpp"
#include "app/preview/update.hpp"
#include "app/relay/messages.hpp"
#include "app/relay/pairing_update.hpp"
#include "app/relay/update.hpp"
#include "app/sessions/messages.hpp"
#include "app/sessions/state.hpp"
#include "app/sessions/update.hpp"
#include "app/settings/messages.hpp"
#include "app/settings/state.hpp"
#include "app/settings/system_shortcuts.hpp"
#include "app/settings/update.hpp"
#include "app/terminal/messages.hpp"
#include "app/terminal/update.hpp"
#include "app/tickets/messages.hpp"
#include "app/tickets/update.hpp"
#include "app/transcript/messages.hpp"
#include "app/transcript/state.hpp"
#include "app/transcript/update.hpp"
#include "app/update/messages.hpp"
#include "app/update/update.hpp"
#include "app/window/messages.hpp"
#include "app/window/update.hpp"
#include "app/window_runners.hpp"
#include "base/log.hpp"
#include "tickets/records.hpp"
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
constexpr Handler handler_for<kind::WaitsDue>() {
  return &waits_due;
}
template <>
constexpr Handler handler_for<kind::CastCentreDue>() {
  return &cast_centre_due;
}
template <>
constexpr Handler handler_for<kind::AttachImagePick>() {
  return &attach_image_pick;
}

#define VEK_REGISTER_HANDLER(Kind, fn)                 \
  template <>                                          \
  constexpr Handler handler_for<kind::Kind>() { \
    return &fn;                                        \
  }
VEK_FRAME_HANDLERS(VEK_REGISTER_HANDLER)
VEK_CAST_APP_HANDLERS(VEK_REGISTER_HANDLER)
VEK_RELAY_APP_HANDLERS(VEK_REGISTER_HANDLER)
VEK_MODELS_HANDLERS(VEK_REGISTER_HANDLER)
VEK_REQUEST_HANDLERS(VEK_REGISTER_HANDLER)
#undef VEK_REGISTER_HANDLER

// A feature's handler of the sliced form: it is given the feature's record and the handler
// context, and the App carries out the effects it put into the sink once it returns.
template <auto Record, auto Fn>
Task sliced(App& app, Message& message) {
  EffectSink effects;
  Context context = app.context(effects);
  Task task = Fn(Record(app), context, message);
  return app.carry_out(effects.take(), std::move(task));
}

// The record a feature's handlers are given, one small function per record.
#define VEK_RECORD_OF(member) \
  auto& member##_record(App& app) { return app.member; }
VEK_RECORD_OF(git)
VEK_RECORD_OF(terminal)
VEK_RECORD_OF(pickers)
VEK_RECORD_OF(sessions)
VEK_RECORD_OF(transcript)
VEK_RECORD_OF(settings)
VEK_RECORD_OF(window)
VEK_RECORD_OF(updates)
VEK_RECORD_OF(relay)
VEK_RECORD_OF(tickets)
VEK_RECORD_OF(files)
VEK_RECORD_OF(preview)
VEK_RECORD_OF(collab_rooms)
#undef VEK_RECORD_OF

#define VEK_REGISTER_SLICED(Kind, member, fn)          \
  template <>                                          \
  constexpr Handler handler_for<kind::Kind>() { \
    return &sliced<&member##_record, &fn>;             \
  }

// A handler that its feature's runner calls: `Run` builds the feature's room from the App, calls
// `Fn` with it and carries out what `Fn` asked for, in order.
template <auto Run, auto Fn>
Task run_by(App& app, Message& message) {
  return Run(app, message, Fn);
}
#define VEK_REGISTER_RUN(Kind, run, fn)         \
  template <>                                   \
  constexpr Handler handler_for<kind::Kind>() { \
    return &run_by<&run, &fn>;                  \
  }
#define VEK_REGISTER_GIT(Kind, fn) VEK_REGISTER_SLICED(Kind, git, git::fn)
#define VEK_REGISTER_TERMINAL(Kind, fn) VEK_REGISTER_SLICED(Kind, terminal, terminal::fn)
#define VEK_REGISTER_PICKERS(Kind, fn) VEK_REGISTER_SLICED(Kind, pickers, pickers::fn)
#define VEK_REGISTER_SESSIONS(Kind, fn) VEK_REGISTER_SLICED(Kind, sessions, sessions::fn)
#define VEK_REGISTER_TRANSCRIPT(Kind, fn) VEK_REGISTER_SLICED(Kind, transcript, transcript::fn)
#define VEK_REGISTER_SETTINGS(Kind, fn) VEK_REGISTER_SLICED(Kind, settings, settings::fn)
#define VEK_REGISTER_WINDOW(Kind, fn) VEK_REGISTER_SLICED(Kind, window, window::fn)
#define VEK_REGISTER_UPDATE(Kind, fn) VEK_REGISTER_SLICED(Kind, updates, update::fn)
#define VEK_REGISTER_RELAY(Kind, fn) VEK_REGISTER_SLICED(Kind, relay, relay_panel::fn)
#define VEK_REGISTER_PAIRING(Kind, fn) VEK_REGISTER_SLICED(Kind, relay, relay_panel::fn)
VEK_GIT_HANDLERS(VEK_REGISTER_GIT)
VEK_TERMINAL_HANDLERS(VEK_REGISTER_TERMINAL)
VEK_PICKERS_HANDLERS(VEK_REGISTER_PICKERS)
VEK_SESSIONS_HANDLERS(VEK_REGISTER_SESSIONS)
VEK_TRANSCRIPT_HANDLERS(VEK_REGISTER_TRANSCRIPT)
VEK_SETTINGS_HANDLERS(VEK_REGISTER_SETTINGS)
VEK_WINDOW_HANDLERS_SLICED(VEK_REGISTER_WINDOW)
VEK_UPDATE_HANDLERS(VEK_REGISTER_UPDATE)
#undef VEK_REGISTER_UPDATE
#define VEK_REGISTER_TICKETS(Kind, fn) VEK_REGISTER_SLICED(Kind, tickets, tickets_feature::fn)
VEK_TICKETS_HANDLERS(VEK_REGISTER_TICKETS)
#undef VEK_REGISTER_TICKETS
VEK_RELAY_HANDLERS(VEK_REGISTER_RELAY)
#undef VEK_REGISTER_RELAY
VEK_PAIRING_HANDLERS_SLICED(VEK_REGISTER_PAIRING)
#undef VEK_REGISTER_PAIRING
#define VEK_REGISTER_GUEST_ROOM(Kind, fn) VEK_REGISTER_SLICED(Kind, collab_rooms, guest_room::fn)
VEK_GUEST_ROOM_HANDLERS(VEK_REGISTER_GUEST_ROOM)
#undef VEK_REGISTER_GUEST_ROOM
// The apps surface's handlers read a few facts of other features: they are gathered here.
Task run_apps_handler(App& app, Message& message, Task (*handler)(AppsSlice&, apps::AppsContext&, Message&)) {
  EffectSink unused;
  const Context core = app.context(unused);
  apps::AppsFacts facts;
  if (auto goal = open_session_goal_ref(app.session_model))
    facts.open_goal = apps::GoalRef{std::get<0>(*goal), std::get<1>(*goal), std::get<2>(*goal)};
  facts.config_readable = app.tickets.list.me && tickets::me_can(*app.tickets.list.me, tickets::kScopeConfigRead);
  const auto& panel = app.settings.plugin_panel;
  facts.plugins = {panel.bundle_in_flight.has_value(), panel.installing, app.settings.plugin_add_open,
                   panel.install_spec};
  EffectSink sink;
  apps::AppsContext context{core.facts, std::move(facts), sink, app.overlay};
  Task task = handler(app.apps, context, message);
  return app.carry_out(sink.take(), std::move(task));
}

#define VEK_REGISTER_APPS(Kind, fn) VEK_REGISTER_RUN(Kind, run_apps_handler, apps::fn)
VEK_APPS_HANDLERS(VEK_REGISTER_APPS)
#undef VEK_REGISTER_APPS
#define VEK_REGISTER_CAST(Kind, fn) VEK_REGISTER_RUN(Kind, run_cast_handler, cast_feature::fn)
VEK_CAST_HANDLERS(VEK_REGISTER_CAST)
#undef VEK_REGISTER_CAST
#define VEK_REGISTER_TRANSCRIPT_ITEM(Kind, fn) VEK_REGISTER_RUN(Kind, run_transcript_item_handler, transcript::fn)
VEK_TRANSCRIPT_ITEM_HANDLERS(VEK_REGISTER_TRANSCRIPT_ITEM)
#undef VEK_REGISTER_TRANSCRIPT_ITEM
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
#define VEK_REGISTER_IN_ROOM(Kind, room, fn)    \
  template <>                                   \
  constexpr Handler handler_for<kind::Kind>() { \
    return &in_room<&room, &fn>;                \
  }

// The settings window's pages also set the interface preferences and read the Host's settings.
settings::SettingsPage settings_page(App& app) {
  return {app.settings, app.session_model, app.prefs, app.ui_language, app.appearance};
}
sessions::SessionsRoom sessions_room(App& app) { return {app.sessions, app.session_model}; }
collab_feature::CollabRoom collab_room(App& app) {
  return {app.collab_panel, app.window.notice_line, app.session_model, app.host_endpoint};
}
models_feature::PickerRoom picker_room(App& app) {
  return {app.session_model, app.prefs, app.sessions.new_session.has_value()};
}

#define VEK_REGISTER_SETTINGS_PAGE(Kind, fn) VEK_REGISTER_IN_ROOM(Kind, settings_page, settings::fn)
VEK_SETTINGS_PAGE_HANDLERS(VEK_REGISTER_SETTINGS_PAGE)
#undef VEK_REGISTER_SETTINGS_PAGE
#define VEK_REGISTER_MODEL_PICKER(Kind, fn) VEK_REGISTER_IN_ROOM(Kind, picker_room, models_feature::fn)
VEK_MODEL_PICKER_HANDLERS(VEK_REGISTER_MODEL_PICKER)
#undef VEK_REGISTER_MODEL_PICKER
#define VEK_REGISTER_COLLAB(Kind, fn) VEK_REGISTER_IN_ROOM(Kind, collab_room, collab_feature::fn)
VEK_COLLAB_HANDLERS(VEK_REGISTER_COLLAB)
#undef VEK_REGISTER_COLLAB
#define VEK_REGISTER_SESSIONS_OPERATION(Kind, fn) VEK_REGISTER_IN_ROOM(Kind, sessions_room, sessions::fn)
VEK_SESSIONS_OPERATION_HANDLERS(VEK_REGISTER_SESSIONS_OPERATION)
#undef VEK_REGISTER_SESSIONS_OPERATION
#define VEK_REGISTER_COMPOSER(Kind, fn)               \
  template <>                                          \
  constexpr Handler handler_for<kind::Kind>() { \
    return &composer_sliced<&composer::fn>;            \
  }
VEK_COMPOSER_HANDLERS(VEK_REGISTER_COMPOSER)
#undef VEK_REGISTER_COMPOSER
// The window's keys and the sidebar's workspace administration read facts of other features and
// ask for App operations (window_runners.cpp).
#define VEK_REGISTER_WINDOW_KEYS(Kind, fn) VEK_REGISTER_RUN(Kind, run_window_keys_handler, window::fn)
VEK_WINDOW_KEY_HANDLERS(VEK_REGISTER_WINDOW_KEYS)
#undef VEK_REGISTER_WINDOW_KEYS
#define VEK_REGISTER_FILES(Kind, fn) VEK_REGISTER_SLICED(Kind, files, files_feature::fn)
VEK_FILES_HANDLERS(VEK_REGISTER_FILES)
#undef VEK_REGISTER_FILES
#define VEK_REGISTER_PREVIEW(Kind, fn) VEK_REGISTER_SLICED(Kind, preview, preview_feature::fn)
VEK_PREVIEW_HANDLERS(VEK_REGISTER_PREVIEW)
#undef VEK_REGISTER_PREVIEW
// The window's layout, frame and header popovers: a room of the window's record and the core's
// members, the facts they read and their operations (window_runners.cpp).
#define VEK_REGISTER_WINDOW_FRAME(Kind, fn) VEK_REGISTER_RUN(Kind, run_window_frame_handler, window::fn)
VEK_WINDOW_LAYOUT_HANDLERS(VEK_REGISTER_WINDOW_FRAME)
VEK_WINDOW_FRAME_HANDLERS(VEK_REGISTER_WINDOW_FRAME)
VEK_WINDOW_POPOVER_HANDLERS(VEK_REGISTER_WINDOW_FRAME)
#undef VEK_REGISTER_WINDOW_FRAME
// The window's readers: their facts and operations are their runner's (window_runners.cpp).
#define VEK_REGISTER_WINDOW_READER(Kind, fn) VEK_REGISTER_RUN(Kind, run_window_reader_handler, window::fn)
VEK_WINDOW_READER_HANDLERS(VEK_REGISTER_WINDOW_READER)
#undef VEK_REGISTER_WINDOW_READER
// The window's links: their facts and operations are their runner's (window_runners.cpp).
#define VEK_REGISTER_WINDOW_LINK(Kind, fn) VEK_REGISTER_RUN(Kind, run_window_link_handler, window::fn)
VEK_WINDOW_LINK_HANDLERS(VEK_REGISTER_WINDOW_LINK)
#undef VEK_REGISTER_WINDOW_LINK
// The Retry of the system-wide screenshot chords.
Task global_shortcuts_retry(App& app, Message&) {
  retry_global_shortcuts(app.settings, app.prefs, app.preferences_ready);
  return Task::none();
}

template <>
constexpr Handler handler_for<kind::GlobalShortcutsReset>() {
  return &global_shortcuts_retry;
}
#undef VEK_REGISTER_WINDOW
#undef VEK_REGISTER_SETTINGS
#undef VEK_REGISTER_TRANSCRIPT
#undef VEK_REGISTER_SESSIONS
#undef VEK_REGISTER_PICKERS
#undef VEK_REGISTER_TERMINAL
#undef VEK_REGISTER_GIT
#undef VEK_REGISTER_SLICED
#undef VEK_REGISTER_RUN
#undef VEK_REGISTER_IN_ROOM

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
    case kind::ArchiveRestore:
      return true;
    default:
      return false;
  }
}

}  // namespace

namespace handlers {
Task unbuilt(App&, Message& message) {
  static const auto log = base::logger("VEKNative::app");
  log->debug("message {} ({}) has no handler yet", message.number(), message.name());
  return Task::none();
}
}  // namespace handlers

bool is_unbuilt_kind(MessageKind kind) {
  auto n = kind_number(kind);
  return n < kMessageKindCount && kHandlers[n] == &handlers::unbuilt;
}

Task App::handle(Message& message) {
  if (closes_session_actions_menu(message.kind())) close_overlay<overlay::SessionActionsMenu>(overlay);
  auto n = message.number();
  if (n >= kMessageKindCount) return Task::none();
  Task task = kHandlers[n](*this, message);
  // The ticks after any other message that changed something build their views while the tick's
  // steps catch up with it; a message that changed nothing leaves the ticks still.
  if (message.kind() != kind::Tick && task.changes_view()) settle_ticks = 2;
  // The step catches up with any other message on the timer's next ticks (a step may wait a few
  // of them, as the media scan does), then the timer rests.
  if (message.kind() != kind::Tick) steps_wanted = kStepsAfterMessage;
  return task;
}

Task App::update(Message message) {
  Task task = handle(message);
  return join_tasks(std::move(task), handle_queued());
}

Task App::handle_queued() {
  if (handling_queue || queued_messages.empty()) return Task::unchanged();
  handling_queue = true;
  std::vector<Task> tasks;
  while (!queued_messages.empty()) {
    Message next = std::move(queued_messages.front());
    queued_messages.pop_front();
    const auto waiting = static_cast<std::ptrdiff_t>(queued_messages.size());
    tasks.push_back(handle(next));
    // What this message posted comes before the messages that waited behind it: each message's
    // own requests are done before the next message of its poster, as a call would have done them.
    std::rotate(queued_messages.begin(), queued_messages.begin() + waiting, queued_messages.end());
  }
  handling_queue = false;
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
