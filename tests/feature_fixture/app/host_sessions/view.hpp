// The Host sessions page's view.
#pragma once

#include "app/host_sessions/state.hpp"
#include "toolkit/widgets/widget.hpp"

namespace veknative::app {

struct ViewFacts;

namespace host_sessions {

// The whole page under the apps surface's header: the count the Host gave (nothing until it
// answered) and the button that asks again.
toolkit::Element view_page(const HostSessionsSlice& state, const ViewFacts& facts);

}  // namespace host_sessions
}  // namespace veknative::app
