// Message kinds of the relay account, the phone sign-in form and LAN pairing: the kinds as
// constants (`kind::RelayStatusTick`), their payload types and the `msg::` factories, expanded from
// messages.def beside it. Include it to name or send one of these kinds.
#pragma once

#include <memory>
#include <string>

#include "app/core/payload_names.hpp"
#include "base/result.hpp"
#include "relay/account.hpp"

namespace veknative::app {
// The payload types of this folder's kinds, by name: a file that builds or reads one includes
// their definitions, app/relay/payloads.hpp, so that a change there rebuilds only those files.
struct EmailCodeResult;
struct PairingAnswer;
class PairingService;
}  // namespace veknative::app

#define VEK_FEATURE_MESSAGES "app/registry/kinds/relay.def"
#include "app/core/feature_messages.inc"
