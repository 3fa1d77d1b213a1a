// A WebSocket connection a route accepted: one writer drains a bounded send queue, Beast answers
// the peer's pings, the session pings a peer that has gone quiet, and a message over the size
// limit closes the connection. No Beast here: the session is driven from websocket_session.cpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/send_queue.hpp"

namespace veknative::net {

struct WebSocketOptions {
  std::size_t max_message_size = 1 << 20;  // incoming; larger closes with 1009
  std::size_t max_queue_messages = 256;
  std::size_t max_queue_bytes = 8 << 20;
  OverflowPolicy overflow = OverflowPolicy::Close;
  std::chrono::milliseconds handshake_timeout{10000};
  // Half this long without a frame from the peer (a message, a ping or a pong) makes the session
  // send a ping; the whole of it ends the session. A peer that talks is never pinged.
  std::chrono::milliseconds idle_timeout{30000};
  // The peer's silence is looked at on whole multiples of this on the steady clock, so the quiet
  // sessions of one listener are pinged together, in one wake-up, each up to this much later.
  std::chrono::milliseconds keepalive_grid{5000};
};

// How a session ended: the close code the peer sent (or 1006 when the connection was lost)
// and its reason.
struct WebSocketEnd {
  std::uint16_t code = 1006;
  std::string reason;
};

class WebSocketSession {
 public:
  virtual ~WebSocketSession() = default;
  // Queue one message; callable from any thread. False when it was dropped (queue full with
  // DropNewest, or the session has ended).
  virtual bool send_text(std::string message) = 0;
  virtual bool send_binary(std::string message) = 0;
  // The same, with bytes that other sessions may send too: queued without a copy.
  virtual bool send_text(std::shared_ptr<const std::string> message) = 0;
  // The same, for a message that stands for every earlier one sent this way: one of those still
  // waiting last in the queue is replaced by it (SendQueue::push_replacing).
  virtual bool send_text_replacing(std::shared_ptr<const std::string> message) = 0;
  // Sends a close frame after what is queued and ends the session.
  virtual void close(std::uint16_t code = 1000, std::string reason = {}) = 0;
  virtual const std::string& peer_address() const = 0;
  virtual std::size_t dropped() const = 0;
};

// The callbacks of one accepted session; they run on the listener's thread.
struct WebSocketHandlers {
  std::function<void(const std::shared_ptr<WebSocketSession>&)> on_open;
  std::function<void(WebSocketSession&, std::string message, bool binary)> on_message;
  std::function<void(WebSocketSession&, const WebSocketEnd&)> on_close;
  WebSocketOptions options;
};

}  // namespace veknative::net
