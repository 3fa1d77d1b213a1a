#include "app/host_sessions/update.hpp"

#include "protocol/host_command.hpp"

namespace veknative::app::host_sessions {

Task load(HostSessionsSlice& state, Context& context, Message&) {
  state.asking = true;
  context.effects.host(protocol::cmd::ListSessions{});
  return Task::none();
}

void follow_session_list(HostSessionsSlice& state, const protocol::ev::SessionList& list) {
  state.asking = false;
  state.listed = list.sessions.size();
}

}  // namespace veknative::app::host_sessions
