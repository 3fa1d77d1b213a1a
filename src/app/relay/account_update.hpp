// The relay account's handlers that reach beyond the relay record: signing out (the tickets
// identity and the pending Host switch go with the account) and the sign-in tick that takes a
// connect's outcome (a relay Host other than the window's becomes the pending Host switch, and the
// tickets load again for the account). Their room is built by the App (room_builders.cpp).
// Each entry X(Kind, function) registers `function` as the handler of `kind::Kind`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/app_inputs.hpp"
#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/relay/messages.hpp"
#include "app/relay/state.hpp"

#define VEK_RELAY_ACCOUNT_HANDLERS(X) \
  X(RelaySignOut, relay_sign_out) \
  X(RelaySignedOut, relay_signed_out) \
  X(PlatformSignInTick, platform_sign_in_tick)

namespace veknative::app::relay_panel {

using toolkit::Task;

// What the account's handlers work on: the relay record and the Host switch waiting for the
// window to be quiet, with the facts they read of the window's Host and the apps surface.
struct AccountRoom {
  RelaySlice& relay;
  std::optional<HostEndpoint>& pending_host;  // the relay's Host the window moves onto once quiet
  std::optional<HostEndpoint> host;           // the Host the window works with: its address and authentication
  std::optional<std::uint8_t> hub_tab;        // the open collaboration hub's tab (none: not open)
};

#define VEK_DECLARE_RELAY_ACCOUNT_HANDLER(Kind, fn) Task fn(AccountRoom& room, Context& context, Message& message);
VEK_RELAY_ACCOUNT_HANDLERS(VEK_DECLARE_RELAY_ACCOUNT_HANDLER)
#undef VEK_DECLARE_RELAY_ACCOUNT_HANDLER

}  // namespace veknative::app::relay_panel
