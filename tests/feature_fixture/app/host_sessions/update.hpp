// The Host sessions page's handler and its Host event step. Each entry X(Kind, function) of the
// list registers `host_sessions::function` for `kind::Kind`.
#pragma once

#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/host_sessions/messages.hpp"
#include "app/host_sessions/state.hpp"
#include "protocol/host_event.hpp"

#define VEK_HOST_SESSIONS_HANDLERS(X) X(HostSessionsLoad, load)

namespace veknative::app::host_sessions {

using toolkit::Task;

// Asks the Host for its sessions (the page opened, or its Refresh button was pressed).
Task load(HostSessionsSlice& state, Context& context, Message& message);
// Every list of sessions the Host sends is counted, asked for or streamed; the event goes on to the
// session model either way.
void follow_session_list(HostSessionsSlice& state, const protocol::ev::SessionList& list);

}  // namespace veknative::app::host_sessions
