#include "app/session_count/update.hpp"

#include "app/core/overlay.hpp"
#include "model/session_model.hpp"
#include "protocol/host_command.hpp"

namespace veknative::app::session_count {

Task open(SessionCountSlice& state, Context& context, Message&) {
  close_overlay<overlay::AppsLauncher>(context.overlay);  // its tile was pressed on the launcher
  state.open = true;
  state.asking = true;
  context.effects.host(protocol::cmd::ListSessions{});
  return Task::none();
}

Task close(SessionCountSlice& state, Context&, Message&) {
  state.open = false;
  state.asking = false;
  return Task::none();
}

void follow_session_list(SessionCountSlice& state, const protocol::ev::SessionList& list) {
  if (!state.asking) return;
  state.asking = false;
  state.count = list.sessions.size();
}

ListFolded list_folded(const protocol::ev::SessionList&) { return {}; }

void count_listed(SessionCountSlice& state, const model::SessionModel& model, const ListFolded&) {
  state.listed = model.sessions.size();
}

}  // namespace veknative::app::session_count
