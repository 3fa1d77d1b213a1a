#include "platform/network_watch.hpp"

#include <cerrno>
#include <utility>

namespace veknative::platform {

struct NetworkWatch::Wake {};

Result<NetworkWatch, int> NetworkWatch::open() { return err(ENOSYS); }
Result<NetworkWatch, int> NetworkWatch::adopt(int) { return err(ENOSYS); }
NetworkWatch::NetworkWatch(NetworkWatch&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), wake_(std::move(other.wake_)) {}
NetworkWatch& NetworkWatch::operator=(NetworkWatch&& other) noexcept {
  fd_ = std::exchange(other.fd_, -1);
  wake_ = std::move(other.wake_);
  return *this;
}
NetworkWatch::~NetworkWatch() = default;
std::function<void()> NetworkWatch::waker() const {
  return [] {};
}
NetworkWatch::Woke NetworkWatch::wait_until(std::chrono::steady_clock::time_point) { return Woke::Deadline; }
bool network_came_back(std::span<const std::byte>) { return false; }

}  // namespace veknative::platform
