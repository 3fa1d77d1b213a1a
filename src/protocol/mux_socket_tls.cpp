// The mux socket over a TLS WebSocket, compiled once here.
#include "protocol/mux_socket.hpp"

namespace veknative::protocol::mux_detail {

Result<std::shared_ptr<MuxSocket>, Error> dial_tls_mux_socket(asio::io_context& ioc, std::shared_ptr<ssl::context> tls,
                                                              const MuxDial& dial, std::function<void()> waker,
                                                              const std::function<bool()>& abort) {
  return finish_dial(std::make_shared<BeastMuxSocket<TlsWebSocket>>(ioc, std::move(tls)), dial, std::move(waker),
                     abort);
}

}  // namespace veknative::protocol::mux_detail
