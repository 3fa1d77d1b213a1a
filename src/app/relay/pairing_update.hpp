// The pairing messages of the desk: the code kept fresh, the mobile access panel's LAN section
// folded and unfolded, a new code asked for, a paired phone removed, a phone's connection request
// allowed or denied, and a service that could not listen started again. Each calls the pairing
// service and reports in the status line.
#pragma once

#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/relay/messages.hpp"
#include "app/relay/state.hpp"
#include "vek/wire/rpc.hpp"

#define VEK_PAIRING_HANDLERS_SLICED(X) \
  X(PairingTick, pairing_tick) \
  X(PairingPanelToggle, pairing_panel_toggle) \
  X(PairingDeviceRemove, pairing_device_remove) \
  X(PairingRequestApprove, pairing_request_approve) \
  X(PairingRequestDeny, pairing_request_deny) \
  X(PairingCodeRenew, pairing_code_renew) \
  X(PairingRestart, pairing_restart) \
  X(PairingAnswered, pairing_answered)

namespace veknative::app::relay_panel {

// The lane of the pairing service's files (this computer's identity, the paired phones): its
// start and every change of them run there, in the order asked.
inline constexpr const char* kPairingStore = "pairing";

#define VEK_DECLARE_PAIRING_HANDLER(Kind, fn) toolkit::Task fn(RelaySlice& r, Context& ctx, Message& m);
VEK_PAIRING_HANDLERS_SLICED(VEK_DECLARE_PAIRING_HANDLER)
#undef VEK_DECLARE_PAIRING_HANDLER

// What the LAN section shows of this state, apart from its countdowns and a pending request.
PairingShown pairing_shown_of(PairingSnapshot snap);

// The Host as paired phones reach it: its address and its own launch token (none for another
// kind of access).
PairingHost pairing_host_of(const vek::wire::HostEndpoint& endpoint);

}  // namespace veknative::app::relay_panel
