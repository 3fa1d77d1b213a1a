// Reader threads for a child's pipes and the channel they report through.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace veknative::host::detail {

template <class T>
class Channel {
 public:
  void send(T v) {
    std::lock_guard lk(m_);
    q_.push_back(std::move(v));
    cv_.notify_all();
  }
  void close() {
    std::lock_guard lk(m_);
    closed_ = true;
    cv_.notify_all();
  }
  void release_receiver() {
    std::lock_guard lk(m_);
    receiver_gone_ = true;
    q_.clear();
  }
  bool receiver_gone() {
    std::lock_guard lk(m_);
    return receiver_gone_;
  }
  enum class Got { Value, Timeout, Closed };
  Got recv_for(std::chrono::milliseconds d, T& out) {
    std::unique_lock lk(m_);
    cv_.wait_for(lk, d, [&] { return !q_.empty() || closed_; });
    if (!q_.empty()) {
      out = std::move(q_.front());
      q_.pop_front();
      return Got::Value;
    }
    return closed_ ? Got::Closed : Got::Timeout;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<T> q_;
  bool closed_ = false;
  bool receiver_gone_ = false;
};

// Sends every line of `fd` (line feed removed, a carriage return before it too) until the end of
// the stream, a read error or invalid UTF-8; then closes the channel. Once the receiver is gone
// it keeps draining the pipe so the child never blocks or fails writing its output. Owns `fd`.
void start_stdout_line_reader(int fd, std::shared_ptr<Channel<std::string>> lines);
// Collects the last 8000 bytes of `fd` and sends them once at the end. Owns `fd`.
void start_stderr_collector(int fd, std::shared_ptr<Channel<std::string>> text);

}  // namespace veknative::host::detail
