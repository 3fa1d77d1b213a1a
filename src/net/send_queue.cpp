#include "net/send_queue.hpp"

#include <utility>

namespace veknative::net {

SendQueue::Push SendQueue::push(std::string data, bool binary) {
  return push(Outgoing{std::move(data), binary, nullptr});
}

SendQueue::Push SendQueue::push(std::shared_ptr<const std::string> shared, bool binary) {
  if (!shared) shared = std::make_shared<const std::string>();
  return push(Outgoing{{}, binary, std::move(shared)});
}

SendQueue::Push SendQueue::push_replacing(std::shared_ptr<const std::string> shared, bool binary) {
  if (!shared) shared = std::make_shared<const std::string>();
  return push(Outgoing{{}, binary, std::move(shared), true});
}

SendQueue::Push SendQueue::push(Outgoing message) {
  const std::size_t size = message.bytes().size();
  std::lock_guard lock(mutex_);
  if (ended_ || closing_ || overflowed_) return Push::Refused;
  if (message.replaceable && !queue_.empty() && queue_.back().replaceable && queue_.back().binary == message.binary) {
    // What waits is not sent yet (the writer pops what it writes): the newer text goes in its place.
    bytes_ = bytes_ - queue_.back().bytes().size() + size;
    queue_.back() = std::move(message);
    return Push::Queued;
  }
  // The bounds hold the backlog of a slow peer: a message alone in the queue is taken whatever
  // its size (a room's whole state goes as one message), and one larger than the bound is not
  // counted in it, so that the next message waits behind it instead of ending the connection.
  const std::size_t head = queue_.empty() ? 0 : queue_.front().bytes().size();
  const std::size_t behind_head = head > limits_.max_bytes ? bytes_ - head : bytes_;
  const bool fits = queue_.size() < limits_.max_messages && behind_head <= limits_.max_bytes &&
                    size <= limits_.max_bytes - behind_head;
  if (queue_.empty() || fits) {
    bytes_ += size;
    ++queued_total_;
    queue_.push_back(std::move(message));
    return Push::Queued;
  }
  if (limits_.overflow == OverflowPolicy::DropNewest) {
    ++dropped_;
    return Push::Dropped;
  }
  overflowed_ = true;
  return Push::Overflowed;
}

std::optional<SendQueue::Outgoing> SendQueue::pop() {
  std::lock_guard lock(mutex_);
  if (ended_ || queue_.empty()) return std::nullopt;
  Outgoing next = std::move(queue_.front());
  queue_.pop_front();
  bytes_ -= next.bytes().size();
  return next;
}

bool SendQueue::start_closing() {
  std::lock_guard lock(mutex_);
  if (ended_ || closing_ || overflowed_) return false;
  closing_ = true;
  return true;
}

void SendQueue::end() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  queue_.clear();
  bytes_ = 0;
}

bool SendQueue::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

bool SendQueue::closing() const {
  std::lock_guard lock(mutex_);
  return closing_;
}

bool SendQueue::overflowed() const {
  std::lock_guard lock(mutex_);
  return overflowed_;
}

std::uint64_t SendQueue::queued_total() const {
  std::lock_guard lock(mutex_);
  return queued_total_;
}

std::size_t SendQueue::size() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace veknative::net
