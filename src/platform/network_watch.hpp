// A watch on the system's network: it learns when a link comes up and running, or an address or a
// route is added (a route netlink socket on Linux), the moments when a connection that failed may
// work again. A service's own thread waits on it together with a wake-up of its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>

#include "base/result.hpp"

namespace veknative::platform {

class NetworkWatch {
 public:
  // The errno when the system's network cannot be watched (ENOSYS where there is no such watch).
  static Result<NetworkWatch, int> open();
  // A watch that reads route netlink messages from a descriptor of the caller's, which it then
  // owns and closes (one end of a socket pair that a test writes messages into).
  static Result<NetworkWatch, int> adopt(int fd);

  NetworkWatch(NetworkWatch&& other) noexcept;
  NetworkWatch& operator=(NetworkWatch&& other) noexcept;
  NetworkWatch(const NetworkWatch&) = delete;
  NetworkWatch& operator=(const NetworkWatch&) = delete;
  ~NetworkWatch();

  // Ends the current or the next `wait_until` at once. The callable may run on any thread, also
  // after the watch is gone (it then does nothing that matters).
  std::function<void()> waker() const;

  enum class Woke { Deadline, Woken, NetworkBack };
  // Waits until `deadline`, until a waker is called, or until a message says that the network came
  // back (a lost message counts as one: it may have said so).
  Woke wait_until(std::chrono::steady_clock::time_point deadline);

  // The wake-up's descriptor, shared with the wakers so that a late one finds it still open.
  struct Wake;

 private:
  NetworkWatch(int fd, std::shared_ptr<Wake> wake) : fd_(fd), wake_(std::move(wake)) {}
  int fd_ = -1;
  std::shared_ptr<Wake> wake_;
};

// Whether a read of route netlink messages holds one that says the network may work again: a link
// up and running, or an address or a route added. Removals, links going down and anything cut
// short say no.
bool network_came_back(std::span<const std::byte> messages);

}  // namespace veknative::platform
