// The dispatcher's frame: the session-actions menu prologue, the runners that hand each feature's
// handler its record and carry out its effects, and the handler table, one entry per message kind (kMessageKindCount).
#include <array>

#include <variant>

#include "app/apps/hub.hpp"
#include "app/apps/messages.hpp"
#include "app/apps/update.hpp"
#include "app/cast/messages.hpp"
#include "app/feature_runners.hpp"
#include "app/composer/messages.hpp"
#include "app/core/messages.hpp"
#include "app/core/placed_operations.hpp"
#include "app/core/shared_helpers.hpp"
#include "app/core/tasks.hpp"
#include "app/export/messages.hpp"
#include "app/files/messages.hpp"
#include "app/files/update.hpp"
#include "app/git/messages.hpp"
#include "app/git/update.hpp"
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
constexpr Handler handler_for<kind::AttachImagePick>() {
  return &attach_image_pick;
}

#define VEK_REGISTER_HANDLER(Kind, fn)                 \
  template <>                                          \
  constexpr Handler handler_for<kind::Kind>() { \
    return &fn;                                        \
  }
VEK_FRAME_HANDLERS(VEK_REGISTER_HANDLER)
VEK_RELAY_APP_HANDLERS(VEK_REGISTER_HANDLER)
VEK_MODELS_HANDLERS(VEK_REGISTER_HANDLER)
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
// The apps surface's handlers read a few facts of their own and ask for App operations besides
// the core's effects: the facts are gathered here and the operations carried out in order.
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
  std::vector<apps::PlacedOperation> operations;
  apps::AppsContext context{core.facts, std::move(facts), sink, operations, app.overlay};
  return finish_placed(
      handler(app.apps, context, message), sink, operations, [&](std::vector<Effect> run) { return app.carry_out(std::move(run), Task::none()); },
      [&](const apps::PlacedOperation& placed, std::vector<Task>& out) {
        switch (placed.operation) {
          case apps::Operation::CoverWithPage:
            app.close_new_session_form();
            close_overlay<overlay::Dialog>(app.overlay);
            close_overlay<overlay::PlusMenu, overlay::PermissionPicker>(app.overlay);
            break;
          case apps::Operation::ResetPluginsPage:
            app.settings.experimental_plugins_shown = false;
            app.settings.plugin_add_open = false;
            break;
          case apps::Operation::LoadPage:
            out.push_back(app.load_apps_page());
            break;
          case apps::Operation::ClearPluginErrors:
            app.settings.plugin_panel.install_error.reset();
            app.session_model.plugins_error.reset();
            break;
          case apps::Operation::ClearBundleError:
            app.session_model.plugins_error.reset();
            break;
          case apps::Operation::ClearInstallError:
            app.settings.plugin_panel.install_error.reset();
            break;
          case apps::Operation::MarkPluginsRequested:
            app.settings.plugins_requested = placed.flag;
            break;
          case apps::Operation::SetBundleLocally:
            if (app.session_model.plugins) {
              for (auto& bundle : *app.session_model.plugins)
                if (bundle.name == placed.text) bundle.enabled = placed.flag;
            }
            break;
          case apps::Operation::HoldBundleChange:
            app.settings.plugin_panel.bundle_in_flight = placed.text;
            break;
          case apps::Operation::SetAddFormOpen:
            app.settings.plugin_add_open = placed.flag;
            break;
          case apps::Operation::StartInstall:
            app.settings.plugin_panel.installing = true;
            app.settings.plugin_panel.install_error.reset();
            app.settings.plugin_add_open = false;
            app.settings.plugin_panel.install_spec.clear();
            break;
          case apps::Operation::ShowInstallError:
            app.settings.plugin_panel.install_error = placed.text;
            break;
        }
      });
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
#define VEK_REGISTER_MODEL_PICKER(Kind, fn) VEK_REGISTER_RUN(Kind, run_model_picker_handler, models_feature::fn)
VEK_MODEL_PICKER_HANDLERS(VEK_REGISTER_MODEL_PICKER)
#undef VEK_REGISTER_MODEL_PICKER
#define VEK_REGISTER_SESSIONS_OPERATION(Kind, fn) VEK_REGISTER_RUN(Kind, run_sessions_handler, sessions::fn)
VEK_SESSIONS_OPERATION_HANDLERS(VEK_REGISTER_SESSIONS_OPERATION)
#undef VEK_REGISTER_SESSIONS_OPERATION
// The settings window's pages also set the interface preferences and ask for App operations
// in order with the core's effects.
Task run_settings_page_handler(App& app, Message& message,
                               Task (*handler)(settings::SettingsPage&, settings::SettingsContext&, Message&)) {
  EffectSink unused;
  const Context core = app.context(unused);
  EffectSink sink;
  std::vector<settings::PlacedOperation> operations;
  settings::SettingsContext context{core.facts, sink, operations};
  settings::SettingsPage page{app.settings, app.session_model, app.prefs, app.ui_language, app.appearance};
  return finish_placed(
      handler(page, context, message), sink, operations, [&](std::vector<Effect> run) { return app.carry_out(std::move(run), Task::none()); },
      [&](const settings::PlacedOperation& placed, std::vector<Task>&) {
        switch (placed.operation) {
          case settings::Operation::ShowDialog:
            app.overlay = overlay::Dialog{2};
            break;
          case settings::Operation::CloseDialog:
            close_overlay<overlay::Dialog>(app.overlay);
            break;
          case settings::Operation::SaveDefaultPermission:
            app.save_default_permission(placed.text);
            break;
          case settings::Operation::ShowReasoning:
            app.transcript.show_reasoning = placed.flag;
            break;
          case settings::Operation::LeaveTrajectoryView:
            app.trajectory_view = false;
            break;
          case settings::Operation::ApplyGradients:
            ui::set_no_gradients(app.prefs.no_gradients);
            break;
          case settings::Operation::StageReasoning:
            if (auto& form = app.sessions.new_session; form && !form->staged_reasoning_set)
              form->staged_reasoning = app.prefs.composer_reasoning;
            break;
          case settings::Operation::SavePreferences:
            app.save_ui_preferences();
            break;
          case settings::Operation::ApplyKeepAwake:
            app.update_keep_awake(true);
            break;
        }
      });
}

#define VEK_REGISTER_SETTINGS_PAGE(Kind, fn) VEK_REGISTER_RUN(Kind, run_settings_page_handler, settings::fn)
VEK_SETTINGS_PAGE_HANDLERS(VEK_REGISTER_SETTINGS_PAGE)
#undef VEK_REGISTER_SETTINGS_PAGE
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

Task App::update(Message message) {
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

}  // namespace veknative::app
