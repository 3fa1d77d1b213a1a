// Internal: runs an accepted WebSocket upgrade on a connection the listener read the request from.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "net/websocket_session.hpp"

namespace veknative::net::detail {

// Shared by a listener and its sessions: once closed (the listener stops) no session posts into
// the listener's context any more, so a session handle kept past the listener is harmless.
struct SendGate {
  std::mutex mutex;
  bool open = true;
};

// Accepts the upgrade and runs the session until it ends. `set_closer` receives the function that
// tears the connection down (used by the listener's stop).
boost::asio::awaitable<void> run_websocket(boost::beast::tcp_stream stream,
                                           boost::beast::http::request<boost::beast::http::string_body> request,
                                           WebSocketHandlers handlers, std::string peer, std::shared_ptr<SendGate> gate,
                                           std::function<void(std::function<void()>)> set_closer);

}  // namespace veknative::net::detail
