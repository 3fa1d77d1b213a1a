// The program's one thread-safe queue: an unbounded multi-producer, single-consumer channel with
// close detection and a waker hook.
//
// `make_channel<T>()` gives a `Sender<T>` (copyable; every copy counts as a live sender) and a
// `Receiver<T>` (move-only). When the last sender is dropped, or a sender calls `close()`, the
// receiver sees the channel closed once it has taken every value already queued. When the receiver
// is dropped, `send` discards the value and returns false. Nothing ever blocks a sender. The waker
// set on the receiver runs on the sending thread after every push and on close; a GUI posts into
// its own loop from it instead of polling.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace veknative::base {

namespace detail {

template <class T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<T> items;
  std::size_t senders = 0;
  bool closed = false;  // closed explicitly or by the last sender's drop
  bool receiver_alive = true;
  std::function<void()> waker;  // called (outside the lock) after every push and on close

  void notify(std::unique_lock<std::mutex>& lock) {
    auto w = waker;
    lock.unlock();
    cv.notify_all();
    if (w) w();
  }

  // Closes the channel (once) and wakes the receiver.
  void close() {
    std::unique_lock lock(mutex);
    if (closed) return;
    closed = true;
    notify(lock);
  }
};

}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) { attach(); }
  Sender(const Sender& o) : state_(o.state_) { attach(); }
  Sender(Sender&& o) noexcept : state_(std::move(o.state_)) {}
  Sender& operator=(const Sender& o) {
    if (this != &o) {
      detach();
      state_ = o.state_;
      attach();
    }
    return *this;
  }
  Sender& operator=(Sender&& o) noexcept {
    if (this != &o) {
      detach();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  ~Sender() { detach(); }

  // Queues the value; false (value discarded) when the receiver is gone or the channel is closed.
  bool send(T value) const {
    if (!state_) return false;
    std::unique_lock lock(state_->mutex);
    if (!state_->receiver_alive || state_->closed) return false;
    state_->items.push_back(std::move(value));
    state_->notify(lock);
    return true;
  }

  // Closes the channel for every sender: the receiver sees it closed after the queued values.
  void close() const {
    if (state_) state_->close();
  }

  bool receiver_alive() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->receiver_alive;
  }

  explicit operator bool() const { return state_ != nullptr; }

  // A handle that can close the channel later without counting as a sender.
  class Closer {
   public:
    Closer() = default;
    explicit Closer(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
    void close() const {
      if (state_) state_->close();
    }

   private:
    std::shared_ptr<detail::ChannelState<T>> state_;
  };
  Closer closer() const { return Closer(state_); }

  // Drops this sender now (as if it went out of scope).
  void reset() {
    detach();
    state_.reset();
  }

 private:
  void attach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  void detach() {
    if (!state_) return;
    std::unique_lock lock(state_->mutex);
    if (--state_->senders == 0 && !state_->closed) {
      state_->closed = true;
      state_->notify(lock);
    }
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    if (this != &o) {
      release();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { release(); }

  // The next value without waiting; nothing when the queue is empty (or closed and drained).
  std::optional<T> try_recv() {
    std::lock_guard lock(state_->mutex);
    return pop_locked();
  }

  enum class Poll { Value, Empty, Closed };
  // Takes the next value without waiting and says whether the channel is still open: Closed only
  // once every sender is gone (or closed it) and nothing is left to take.
  Poll poll(T& out) {
    if (!state_) return Poll::Closed;
    std::lock_guard lock(state_->mutex);
    if (auto v = pop_locked()) {
      out = std::move(*v);
      return Poll::Value;
    }
    return state_->closed ? Poll::Closed : Poll::Empty;
  }

  // Waits for the next value; nothing once the channel is closed and drained.
  std::optional<T> recv() {
    std::unique_lock lock(state_->mutex);
    state_->cv.wait(lock, [&] { return !state_->items.empty() || state_->closed; });
    return pop_locked();
  }

  // Waits up to `timeout` for the next value.
  template <class Rep, class Period>
  std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(state_->mutex);
    state_->cv.wait_for(lock, timeout, [&] { return !state_->items.empty() || state_->closed; });
    return pop_locked();
  }

  // Waits until `deadline` or until the channel is closed; true when it is closed.
  bool wait_closed_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(state_->mutex);
    state_->cv.wait_until(lock, deadline, [&] { return state_->closed; });
    return state_->closed;
  }

  bool has_value() const {
    std::lock_guard lock(state_->mutex);
    return !state_->items.empty();
  }
  // Closed and nothing left to take.
  bool is_finished() const {
    std::lock_guard lock(state_->mutex);
    return state_->closed && state_->items.empty();
  }
  bool is_closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->closed;
  }
  std::size_t size() const {
    std::lock_guard lock(state_->mutex);
    return state_->items.size();
  }

  // A function called after every push and on close (from the sending thread).
  void set_waker(std::function<void()> waker) {
    std::lock_guard lock(state_->mutex);
    state_->waker = std::move(waker);
  }

  // A handle that closes the channel from the receiving end, without counting as a sender: a
  // thread waiting in `recv` takes what is queued and then sees the channel closed. The owner of a
  // thread that waits for values stops it with this instead of waking it on a clock.
  typename Sender<T>::Closer closer() const { return typename Sender<T>::Closer(state_); }

  explicit operator bool() const { return state_ != nullptr; }

 private:
  std::optional<T> pop_locked() {
    if (state_->items.empty()) return std::nullopt;
    T v = std::move(state_->items.front());
    state_->items.pop_front();
    return v;
  }
  void release() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      state_->waker = nullptr;
      dropped.swap(state_->items);
    }
    state_.reset();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

// A waker chosen after the service started: the service is given `waker()` at its start and
// calls it from its own thread; whoever receives sets (or clears) the function it forwards to.
class WakerSlot {
 public:
  void set(std::function<void()> f) {
    std::lock_guard lock(state_->mutex);
    state_->f = std::move(f);
  }
  // Forwards to the function set now; nothing while none is.
  std::function<void()> waker() const {
    return [state = state_] {
      std::function<void()> f;
      {
        std::lock_guard lock(state->mutex);
        f = state->f;
      }
      if (f) f();
    };
  }

 private:
  struct State {
    std::mutex mutex;
    std::function<void()> f;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto s = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(s), Receiver<T>(s)};
}

}  // namespace veknative::base
