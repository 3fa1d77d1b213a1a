// Handlers of the tickets feature on its own record: the list and its form, the ticket detail,
// the configuration centre, the success rate and the results of their requests, the hub's loads,
// and the identity forgotten or loaded again as the relay account goes or comes. Every request
// passes the sign-in gate first (a usable stored relay session) and runs as a task.
#pragma once

#include <cstdint>
#include <string>

#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/tickets/messages.hpp"
#include "app/tickets/state.hpp"

#define VEK_TICKETS_HANDLERS(X) \
  X(TicketsQuietLoad, tickets_quiet_load) \
  X(TicketsConfigCentre, tickets_config_centre) \
  X(TicketsConfigLoaded, tickets_config_loaded) \
  X(TicketsConfigSaved, tickets_config_saved) \
  X(TicketsDetail, tickets_detail_screen) \
  X(TicketsRunStarted, tickets_run_done) \
  X(TicketsRunFinished, tickets_run_done) \
  X(TicketsSuccessRateLoaded, tickets_success_rate_loaded) \
  X(TicketsSuccessRateReload, tickets_success_rate_reload) \
  X(TicketsForm, tickets_form) \
  X(TicketsCreated, tickets_created) \
  X(TicketsTransitioned, tickets_transitioned) \
  X(TicketsDetailLoaded, tickets_detail_loaded) \
  X(TicketsList, tickets_screen) \
  X(TicketsListLoaded, tickets_list_loaded) \
  X(TicketsHubLoad, tickets_hub_load) \
  X(TicketsIdentityForget, tickets_identity_forget) \
  X(TicketsAccountReload, tickets_account_reload)

namespace veknative::app::tickets_feature {

using toolkit::Task;

#define VEK_DECLARE_TICKETS_HANDLER(Kind, fn) Task fn(TicketsSlice& state, Context& context, Message& message);
VEK_TICKETS_HANDLERS(VEK_DECLARE_TICKETS_HANDLER)
#undef VEK_DECLARE_TICKETS_HANDLER

// The identity and first page: without a session the identity is dropped and the not-signed-in
// text shown; with one the list is marked loading.
Task load_tickets_and_identity(TicketsSlice& state, Context& context);
// The same load without touching the loading flag or the error; nothing without a session.
Task load_tickets_and_identity_quietly(TicketsSlice& state, Context& context);
Task load_ticket_detail(TicketsSlice& state, Context& context, const std::string& ticket_no);
Task load_success_rate(TicketsSlice& state, Context& context);
Task begin_config_centre_load(TicketsSlice& state, Context& context);
// "*" for the global layer, else the layer's own scope text trimmed (may be empty).
std::string scope_reference(const ConfigCentreState& config);
// Signing out of the relay: the identity and the tickets go, and the quiet load may run again.
void forget_identity(TicketsSlice& state);
// The collaboration hub's loads, whether its page opens it or a Host connects while it is open and
// not loaded: the identity and the tickets always (the list shows that it loads), the configuration
// centre on its tab until it loaded once, the success rate on its tab while none is held.
Task load_hub(TicketsSlice& state, Context& context, std::uint8_t tab);

}  // namespace veknative::app::tickets_feature
