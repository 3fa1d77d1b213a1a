// The session count page's handlers and its Host event step. Each entry X(Kind, function) of the
// list registers `session_count::function` for `kind::Kind`.
#pragma once

#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/session_count/messages.hpp"
#include "app/session_count/state.hpp"
#include "protocol/host_event.hpp"

namespace veknative::model {
struct SessionModel;
}

#define VEK_SESSION_COUNT_HANDLERS(X) X(SessionCountOpen, open) X(SessionCountClose, close)

namespace veknative::app::session_count {

using toolkit::Task;

// Shows the page in place of the apps launcher and asks the Host for its sessions; the count shows once it answers.
Task open(SessionCountSlice& state, Context& context, Message& message);
// Takes the page down; a list still on its way is no longer counted.
Task close(SessionCountSlice& state, Context& context, Message& message);
// The Host's list of sessions: counted when the page asked for it. The event goes on to the
// session model either way.
void follow_session_list(SessionCountSlice& state, const protocol::ev::SessionList& list);
// After the session model's fold of a list: the sessions it lists then.
struct ListFolded {};
ListFolded list_folded(const protocol::ev::SessionList& list);
void count_listed(SessionCountSlice& state, const model::SessionModel& model, const ListFolded& folded);

}  // namespace veknative::app::session_count
