// The dispatcher's frame: the session-actions menu prologue and the 492-entry handler table.
#include <array>

#include "app/apps/update.hpp"
#include "app/files/update.hpp"
#include "app/git/update.hpp"
#include "app/handlers.hpp"
#include "app/pickers/update.hpp"
#include "app/preview/update.hpp"
#include "app/relay/update.hpp"
#include "app/relay/pairing_update.hpp"
#include "app/sessions/update.hpp"
#include "app/settings/update.hpp"
#include "app/terminal/update.hpp"
#include "app/tickets/update.hpp"
#include "app/transcript/update.hpp"
#include "app/update/update.hpp"
#include "app/window/update.hpp"
#include "app/core/tasks.hpp"
#include "base/log.hpp"

namespace veknative::app {

namespace handlers {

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
  constexpr Handler handler_for<MessageKind::Kind>() { \
    return &sliced<&member##_record, &fn>;             \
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
// the core's effects (apps_effects.cpp).
Task run_apps_handler(App& app, Message& message, Task (*handler)(AppsSlice&, apps::AppsContext&, Message&));
template <auto Fn>
Task apps_sliced(App& app, Message& message) {
  return run_apps_handler(app, message, Fn);
}
#define VEK_REGISTER_APPS(Kind, fn)                    \
  template <>                                          \
  constexpr Handler handler_for<MessageKind::Kind>() { \
    return &apps_sliced<&apps::fn>;                    \
  }
VEK_APPS_HANDLERS(VEK_REGISTER_APPS)
#undef VEK_REGISTER_APPS
// The settings window's pages also set the interface preferences and ask for App operations
// (settings_effects.cpp).
Task run_settings_page_handler(App& app, Message& message,
                               Task (*handler)(settings::SettingsPage&, settings::SettingsContext&, Message&));
template <auto Fn>
Task settings_page(App& app, Message& message) {
  return run_settings_page_handler(app, message, Fn);
}
#define VEK_REGISTER_SETTINGS_PAGE(Kind, fn)           \
  template <>                                          \
  constexpr Handler handler_for<MessageKind::Kind>() { \
    return &settings_page<&settings::fn>;              \
  }
VEK_SETTINGS_PAGE_HANDLERS(VEK_REGISTER_SETTINGS_PAGE)
#undef VEK_REGISTER_SETTINGS_PAGE
#define VEK_REGISTER_FILES(Kind, fn) VEK_REGISTER_SLICED(Kind, files, files_feature::fn)
VEK_FILES_HANDLERS(VEK_REGISTER_FILES)
#undef VEK_REGISTER_FILES
#define VEK_REGISTER_PREVIEW(Kind, fn) VEK_REGISTER_SLICED(Kind, preview, preview_feature::fn)
VEK_PREVIEW_HANDLERS(VEK_REGISTER_PREVIEW)
#undef VEK_REGISTER_PREVIEW
// The Retry of the system-wide screenshot chords (app/settings/system_shortcuts.cpp).
Task global_shortcuts_retry(App& app, Message& message);
template <>
constexpr Handler handler_for<MessageKind::GlobalShortcutsReset>() {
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

}  // namespace handlers

namespace {

// Filled by number: the feature lists are not in number order.
constexpr auto kHandlers = [] {
  std::array<handlers::Handler, kMessageKindCount> table{};
#define VEK_MSG0(number, name) table[number] = handlers::handler_for<MessageKind::name>();
#define VEK_MSG(number, name, payload) table[number] = handlers::handler_for<MessageKind::name>();
#include "app/message_list.def"
#undef VEK_MSG
#undef VEK_MSG0
  return table;
}();

// The kinds that the entries of the session-actions menu send: the menu closes before they run.
bool closes_session_actions_menu(MessageKind kind) {
  switch (kind) {
    case MessageKind::TurnStop:
    case MessageKind::HostReconnect:
    case MessageKind::RenameStart:
    case MessageKind::SessionFork:
    case MessageKind::ModelPickerOpen:
    case MessageKind::SettingsOpen:
    case MessageKind::FilesPaneToggle:
    case MessageKind::TerminalPaneToggle:
    case MessageKind::LanguageToggle:
    case MessageKind::JobsPanelToggle:
    case MessageKind::SchedulesToggle:
    case MessageKind::ArchiveOpenSession:
    case MessageKind::ArchiveRestore:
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
  if (message.kind() != MessageKind::Tick && task.changes_view()) settle_ticks = 2;
  return task;
}

}  // namespace veknative::app
