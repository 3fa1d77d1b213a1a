// An unbounded queue between a job thread and the GUI thread. The queue counts as closed once
// every sending end is gone; the receiver never blocks.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace veknative::setup {

template <class T>
class Channel {
  struct Shared {
    std::mutex mutex;
    std::deque<T> items;
    int senders = 0;
    bool receiver_alive = true;
  };

 public:
  class Sender {
   public:
    Sender() = default;
    explicit Sender(std::shared_ptr<Shared> s) : s_(std::move(s)) { attach(); }
    Sender(const Sender& o) : s_(o.s_) { attach(); }
    Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
    Sender& operator=(Sender o) {
      release();
      s_ = std::move(o.s_);
      return *this;
    }
    ~Sender() { release(); }
    // False when the receiving end is gone (the value is dropped).
    bool send(T value) const {
      if (!s_) return false;
      std::lock_guard lock(s_->mutex);
      if (!s_->receiver_alive) return false;
      s_->items.push_back(std::move(value));
      return true;
    }

   private:
    void attach() {
      if (!s_) return;
      std::lock_guard lock(s_->mutex);
      ++s_->senders;
    }
    void release() {
      if (!s_) return;
      {
        std::lock_guard lock(s_->mutex);
        --s_->senders;
      }
      s_.reset();
    }
    std::shared_ptr<Shared> s_;
  };

  enum class Poll { Value, Empty, Closed };

  class Receiver {
   public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
      close();
      s_ = std::move(o.s_);
      return *this;
    }
    Receiver(const Receiver&) = delete;
    ~Receiver() { close(); }
    // Takes the next waiting value without waiting.
    Poll try_recv(T& out) {
      if (!s_) return Poll::Closed;
      std::lock_guard lock(s_->mutex);
      if (!s_->items.empty()) {
        out = std::move(s_->items.front());
        s_->items.pop_front();
        return Poll::Value;
      }
      return s_->senders == 0 ? Poll::Closed : Poll::Empty;
    }

   private:
    void close() {
      if (!s_) return;
      std::lock_guard lock(s_->mutex);
      s_->receiver_alive = false;
      s_->items.clear();
    }
    std::shared_ptr<Shared> s_;
  };

  static std::pair<Sender, Receiver> make() {
    auto s = std::make_shared<Shared>();
    return {Sender(s), Receiver(s)};
  }
};

}  // namespace veknative::setup
