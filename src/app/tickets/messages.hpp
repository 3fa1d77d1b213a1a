// Message kinds of the ticket hub: lists, details, the form, runs and the configuration centre: the
// kinds as constants (`kind::TicketsOpen`), their payload types and the `msg::` factories, expanded
// from messages.def beside it. Include it to name or send one of these kinds.
#pragma once

#include <cstdint>

#include "app/core/tickets_messages.hpp"
#include "base/result.hpp"
#include "tickets/client.hpp"
#include "tickets/records.hpp"

#define VEK_FEATURE_MESSAGES "app/registry/kinds/tickets.def"
#include "app/core/feature_messages.inc"
