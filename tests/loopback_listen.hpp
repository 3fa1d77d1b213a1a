// A listening socket on an ephemeral loopback port, for the tests' small servers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace vektest {

// A stream socket bound to an ephemeral port of 127.0.0.1, listening with `backlog` or, when none,
// not listening (its connections are refused); `port` receives the port the system chose.
inline int bind_loopback(std::uint16_t& port, std::optional<int> backlog) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      (backlog && ::listen(fd, *backlog) != 0) || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("no loopback port to bind");
  }
  port = ntohs(a.sin_port);
  return fd;
}

// The listening descriptor; `port` receives the port the system chose.
inline int listen_on_loopback(std::uint16_t& port, int backlog = 16) { return bind_loopback(port, backlog); }

// A loopback port that refuses every connection for as long as this lives: bound, never listening,
// so no other test's server can take it over (a port freed by a server that ended can be given to
// the next one that binds).
class RefusingLoopbackPort {
 public:
  RefusingLoopbackPort() : fd_(bind_loopback(port_, std::nullopt)) {}
  RefusingLoopbackPort(const RefusingLoopbackPort&) = delete;
  RefusingLoopbackPort& operator=(const RefusingLoopbackPort&) = delete;
  ~RefusingLoopbackPort() { ::close(fd_); }
  std::uint16_t port() const { return port_; }

 private:
  std::uint16_t port_ = 0;
  int fd_ = -1;
};

}  // namespace vektest
