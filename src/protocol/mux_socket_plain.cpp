// The mux socket over a plain WebSocket, compiled once here.
#include "protocol/mux_socket.hpp"

namespace veknative::protocol::mux_detail {

Result<std::shared_ptr<MuxSocket>, Error> dial_plain_mux_socket(asio::io_context& ioc, const MuxDial& dial,
                                                                std::function<void()> waker,
                                                                const std::function<bool()>& abort) {
  return finish_dial(std::make_shared<BeastMuxSocket<PlainWebSocket>>(ioc), dial, std::move(waker), abort);
}

}  // namespace veknative::protocol::mux_detail
