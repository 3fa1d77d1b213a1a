// The joined room's socket: one WebSocket to the owner's room on a thread of its own
// ("vek-collab-guest"), every text frame handed on unchanged, the guest's answers sent back. It
// keeps no heartbeat, does not reconnect and buffers nothing. Dropping the handle sends a Close
// frame, ends the socket and joins the thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/channel.hpp"
#include "base/result.hpp"
#include "collab/guest_client/guest_client.hpp"

namespace veknative::collab {

// What the socket reports: connected (at most once, first), one text frame, or closed (last; the
// reason when one is known). A socket stopped by its handle reports no Closed.
struct RoomSocketEvent {
  enum class Kind : std::uint8_t { Connected, Text, Closed };
  Kind kind = Kind::Closed;
  std::string text;                   // Text: the frame's payload
  std::optional<std::string> reason;  // Closed
  friend bool operator==(const RoomSocketEvent&, const RoomSocketEvent&) = default;
};

// The guest's answer to a room question: its id and the chosen options in the order chosen.
struct RoomAnswer {
  std::string id;
  std::vector<std::string> selected;
  friend bool operator==(const RoomAnswer&, const RoomAnswer&) = default;
};

struct GuestRoomOptions {
  std::chrono::milliseconds connect_timeout{20000};  // resolve, TCP, TLS and the upgrade together
  std::string ca_file;                               // trust only this bundle for wss (tests)
};

class GuestRoomHandle {
 public:
  // Starts the thread and the connect; everything after that arrives as events. Errors: the
  // thread could not start.
  static Result<std::unique_ptr<GuestRoomHandle>> start(const JoinedRoom& room, GuestRoomOptions options = {});
  ~GuestRoomHandle();
  GuestRoomHandle(const GuestRoomHandle&) = delete;
  GuestRoomHandle& operator=(const GuestRoomHandle&) = delete;

  // The socket's events; the channel closes when the socket has ended.
  const std::shared_ptr<base::Receiver<RoomSocketEvent>>& events() const;
  // Sends the answer once the socket is open (dropped when it never opens or has ended).
  void answer(RoomAnswer answer);

  struct Impl;

 private:
  explicit GuestRoomHandle(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The answer frame: {"id":…,"selected":[…],"type":"answer"}.
std::string room_answer_frame(const RoomAnswer& answer);

}  // namespace veknative::collab
