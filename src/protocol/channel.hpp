// The Host client's queues are the program's one channel; the names stay reachable here for the
// code that still spells them `protocol::Sender` / `protocol::Receiver`.
#pragma once

#include "base/channel.hpp"

namespace veknative::protocol {

using base::make_channel;
using base::Receiver;
using base::Sender;

}  // namespace veknative::protocol
