#include "app/session_count/update.hpp"

#include "protocol/host_command.hpp"

namespace veknative::app::session_count {

Task open(SessionCountSlice& state, Context& context, Message&) {
  state.asking = true;
  context.effects.host(protocol::cmd::ListSessions{});
  return Task::none();
}

void follow_session_list(SessionCountSlice& state, const protocol::ev::SessionList& list) {
  if (!state.asking) return;
  state.asking = false;
  state.count = list.sessions.size();
}

}  // namespace veknative::app::session_count
