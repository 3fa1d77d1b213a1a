// A UDP socket for discovery on the local network: bind, send to an address, receive with a time
// limit, broadcast on request. Blocking calls, meant for a service thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace veknative::net {

struct UdpOptions {
  bool broadcast = false;      // may send to 255.255.255.255 / a subnet's broadcast address
  bool reuse_address = false;  // several listeners on one discovery port
  std::size_t max_datagram = 64 * 1024;
};

struct Datagram {
  std::string bytes;
  std::string from_address;
  unsigned short from_port = 0;
};

class UdpSocket {
 public:
  // Binds to a literal address ("0.0.0.0", "127.0.0.1", "::1") and port (0: any).
  // Errors: "bind UDP {address}:{port}: {reason}".
  static Result<std::unique_ptr<UdpSocket>> bind(const std::string& address, unsigned short port,
                                                 UdpOptions options = {});
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  unsigned short port() const;
  Status send_to(std::string_view bytes, const std::string& address, unsigned short port);
  // The wait of a receive that has no time limit: it ends with a datagram or the interrupt.
  static constexpr std::chrono::milliseconds kNoLimit = std::chrono::milliseconds::max();
  // The next datagram, or none when `timeout` passes first. A datagram longer than max_datagram
  // is cut to it.
  Result<std::optional<Datagram>> receive(std::chrono::milliseconds timeout);
  // Ends a receive waiting on another thread at once, with none, and makes every later receive
  // return none at once: for the owner stopping the thread that waits. Safe from any thread.
  void interrupt();

  struct Impl;

 private:
  explicit UdpSocket(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace veknative::net
