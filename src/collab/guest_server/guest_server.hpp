// The guest server: one listener (thread "vek-collab") on the collaboration settings' address and
// port, the guest routes behind it, the room sockets, and a validity tick that closes the socket
// of a guest whose session, link or space has gone.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/result.hpp"
#include "collab/guest_server/guest_routes.hpp"

namespace veknative::collab {

// Connections one client address may hold of the 256, and the least rate of a request body
// (bytes a second) once its first 5 s have passed.
inline constexpr std::size_t kGuestSlotsPerAddress = 16;
inline constexpr std::size_t kGuestBodyMinRate = 128 * 1024;

struct GuestServerOptions {
  std::string bind = "0.0.0.0";  // a literal address or a host name
  std::uint16_t port = kDefaultLanPort;
  std::chrono::milliseconds validity_tick{5000};
  GuestSeams seams;
};

class GuestServer {
 public:
  // Errors: "bind collaboration server on {bind}:{port}: {reason}".
  static Result<std::unique_ptr<GuestServer>> start(RoomAccess& access, GuestServerOptions options = {});
  ~GuestServer();  // stops the listener, ends every room socket and joins the threads
  GuestServer(const GuestServer&) = delete;
  GuestServer& operator=(const GuestServer&) = delete;

  std::uint16_t port() const;
  const std::string& address() const;
  std::size_t open_room_sockets() const;

  struct Impl;

 private:
  explicit GuestServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace veknative::collab
