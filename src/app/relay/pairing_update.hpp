// The pairing messages of the desk: the code kept fresh, a paired phone removed, and a phone's
// connection request allowed or denied. Each calls the pairing service and reports in the status
// line.
#pragma once

#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/relay/state.hpp"

#define VEK_PAIRING_HANDLERS_SLICED(X)              \
  X(PairingTick, pairing_tick)                      \
  X(PairingDeviceRemove, pairing_device_remove)     \
  X(PairingRequestApprove, pairing_request_approve) \
  X(PairingRequestDeny, pairing_request_deny)

namespace veknative::app::relay_panel {

#define VEK_DECLARE_PAIRING_HANDLER(Kind, fn) toolkit::Task fn(RelaySlice& r, Context& ctx, Message& m);
VEK_PAIRING_HANDLERS_SLICED(VEK_DECLARE_PAIRING_HANDLER)
#undef VEK_DECLARE_PAIRING_HANDLER

}  // namespace veknative::app::relay_panel
