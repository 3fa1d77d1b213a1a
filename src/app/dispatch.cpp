// The dispatcher's frame: the session-actions menu prologue and the 492-entry handler table.
#include <array>

#include "app/handlers.hpp"
#include "app/tasks.hpp"
#include "base/log.hpp"

namespace veknative::app {

namespace {

constexpr std::array<handlers::Handler, kMessageKindCount> kHandlers = {
#define VEK_MSG0(number, name) handlers::handler_for<MessageKind::name>(),
#define VEK_MSG(number, name, payload) handlers::handler_for<MessageKind::name>(),
#include "app/message_list.def"
#undef VEK_MSG
#undef VEK_MSG0
};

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
  if (view_flags.session_actions_menu_open && closes_session_actions_menu(message.kind())) {
    view_flags.session_actions_menu_open = false;
  }
  auto n = message.number();
  if (n >= kMessageKindCount) return Task::none();
  return kHandlers[n](*this, message);
}

}  // namespace veknative::app
