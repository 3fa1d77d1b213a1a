// The link's connection once its socket is made. Only the link agent's own units include it.
#pragma once

#include <memory>
#include <string>

#include "net/websocket_client.hpp"
#include "relay/link_tasks.hpp"

namespace veknative::relay::link_detail {

// Runs one connection on `ws` until the relay or the socket ends it; `setup` and `options` outlive it.
Task<Result<void, LinkError>> serve_link(std::shared_ptr<net::WebSocketClient> ws, const LinkAgentSetup& setup,
                                         const LinkAgentOptions& options, const std::string& host,
                                         const std::string& port, const std::string& host_header,
                                         const std::string& target);

}  // namespace veknative::relay::link_detail
