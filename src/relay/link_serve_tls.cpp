// The link's connection over a TLS WebSocket, compiled once here.
#include "relay/link_serve.hpp"

namespace veknative::relay::link_detail {

template Task<Result<void, LinkError>> serve_link(std::shared_ptr<net::detail::TlsWebSocket>, const LinkAgentSetup&,
                                                  const LinkAgentOptions&, const std::string&,
                                                  const std::string&, const std::string&, const std::string&);

}  // namespace veknative::relay::link_detail
