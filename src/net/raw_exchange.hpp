// Internal to servers that run the listener in raw mode: the connection handed over once its
// request head passed the framing checks. Includes Asio and Beast.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "net/http_head.hpp"
#include "net/socket_now.hpp"

namespace veknative::net {

struct RawExchange {
  boost::beast::tcp_stream& stream;   // no deadline set; the handler sets its own
  boost::beast::flat_buffer& buffer;  // bytes received after the head: the start of the body
  detail::RequestParser& parser;      // the parsed head (is_header_done); the body is not read
  std::string peer_address;
  unsigned short peer_port = 0;
  std::string local_address;      // this computer's address as the peer reached it
  unsigned short local_port = 0;  // the listener's bound port
  // Registers more to close when the listener stops (the upstream socket of a proxy). Call it on
  // the listener's thread; the function must outlive nothing it closes.
  std::function<void(std::function<void()>)> also_close;
  // While the handler reads the request body it tells how many bytes of it it has taken so far
  // (the first call starts the wait): the connection then waits for the client as a head does and
  // may be closed to make room for a newcomer when it falls behind the least body rate. Then
  // `body_done` once the body is in. Call them on the listener's thread.
  std::function<void(std::size_t so_far)> body_progress;
  std::function<void()> body_done;
};

struct RawRoute {
  // Runs the exchange to its end; the listener closes the connection afterwards. The stop of the
  // listener closes the stream under it.
  std::function<boost::asio::awaitable<void>(RawExchange&)> handler;
};

}  // namespace veknative::net
