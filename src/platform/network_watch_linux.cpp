#include "platform/network_watch.hpp"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace veknative::platform {

struct NetworkWatch::Wake {
  explicit Wake(int f) : fd(f) {}
  ~Wake() { ::close(fd); }
  Wake(const Wake&) = delete;
  Wake& operator=(const Wake&) = delete;
  int fd;
};

namespace {

Result<std::shared_ptr<NetworkWatch::Wake>, int> make_wake() {
  const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return err(errno);
  return std::make_shared<NetworkWatch::Wake>(fd);
}

bool says_back(const nlmsghdr& header, std::span<const std::byte> body) {
  switch (header.nlmsg_type) {
    case RTM_NEWADDR:
    case RTM_NEWROUTE: return true;
    case RTM_NEWLINK: {
      // A link is also reported when it goes down: only one that is up with a carrier counts.
      if (body.size() < sizeof(ifinfomsg)) return false;
      ifinfomsg link;
      std::memcpy(&link, body.data(), sizeof link);
      constexpr unsigned kWorking = IFF_UP | IFF_RUNNING;
      return (link.ifi_flags & kWorking) == kWorking;
    }
    default: return false;
  }
}

}  // namespace

bool network_came_back(std::span<const std::byte> messages) {
  std::size_t at = 0;
  while (messages.size() - at >= sizeof(nlmsghdr)) {
    nlmsghdr header;
    std::memcpy(&header, messages.data() + at, sizeof header);
    if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > messages.size() - at) return false;
    if (says_back(header, messages.subspan(at + NLMSG_HDRLEN, header.nlmsg_len - NLMSG_HDRLEN))) return true;
    at += NLMSG_ALIGN(header.nlmsg_len);
    if (at > messages.size()) break;
  }
  return false;
}

Result<NetworkWatch, int> NetworkWatch::open() {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return err(errno);
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    const int e = errno;
    ::close(fd);
    return err(e);
  }
  return adopt(fd);
}

Result<NetworkWatch, int> NetworkWatch::adopt(int fd) {
  auto wake = make_wake();
  if (!wake) {
    ::close(fd);
    return err(wake.error());
  }
  return NetworkWatch(fd, std::move(*wake));
}

NetworkWatch::NetworkWatch(NetworkWatch&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), wake_(std::move(other.wake_)) {}

NetworkWatch& NetworkWatch::operator=(NetworkWatch&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    wake_ = std::move(other.wake_);
  }
  return *this;
}

NetworkWatch::~NetworkWatch() {
  if (fd_ >= 0) ::close(fd_);
}

std::function<void()> NetworkWatch::waker() const {
  return [wake = wake_] {
    if (!wake) return;
    const std::uint64_t one = 1;
    // A full counter already wakes the waiter.
    [[maybe_unused]] const ssize_t n = ::write(wake->fd, &one, sizeof one);
  };
}

NetworkWatch::Woke NetworkWatch::wait_until(std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  if (!wake_) return Woke::Deadline;
  for (;;) {
    const auto now = steady_clock::now();
    if (now >= deadline) return Woke::Deadline;
    // Rounded up, so that the wait never ends just short of the deadline and spins.
    const auto left = ceil<milliseconds>(deadline - now).count();
    // A negative descriptor (the watch has ended) is left out by poll.
    pollfd fds[2] = {{wake_->fd, POLLIN, 0}, {fd_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left, 1 << 30)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Woke::Deadline;
    }
    if (fds[0].revents & POLLIN) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = ::read(wake_->fd, &count, sizeof count);
      return Woke::Woken;
    }
    bool back = false;
    if (fds[1].revents & POLLIN) {
      alignas(nlmsghdr) std::byte buffer[8192];
      for (;;) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == ENOBUFS) {
          back = true;  // messages were lost
          continue;
        }
        if (n <= 0) break;
        back = back || network_came_back(std::span<const std::byte>(buffer, static_cast<std::size_t>(n)));
      }
    }
    if (back) return Woke::NetworkBack;
    if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      // Nothing more comes on the descriptor: the rest of the wait heeds only the wakers.
      ::close(fd_);
      fd_ = -1;
    }
  }
}

}  // namespace veknative::platform
