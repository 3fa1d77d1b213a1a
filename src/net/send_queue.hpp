// The outgoing queue of one WebSocket: any thread queues messages, the connection's one writer
// takes them in order. The accepted sessions bound it (messages and bytes, with what happens when
// it is full); a client that must not lose its frames leaves it unbounded.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace veknative::net {

// What happens when a slow peer lets the send queue fill up.
enum class OverflowPolicy {
  DropNewest,  // the message that does not fit is dropped (counted in dropped())
  Close,       // the connection is closed with 1008 (policy violation)
};

struct SendLimits {
  std::size_t max_messages = std::numeric_limits<std::size_t>::max();
  std::size_t max_bytes = std::numeric_limits<std::size_t>::max();
  OverflowPolicy overflow = OverflowPolicy::Close;
};

class SendQueue {
 public:
  // A message of its own (data), or bytes shared with other queues (shared: the same room event
  // sent to every guest is one string, not a copy per queue).
  struct Outgoing {
    std::string data;
    bool binary = false;
    std::shared_ptr<const std::string> shared;
    bool replaceable = false;  // a newer replaceable message takes its place while it waits last
    std::string_view bytes() const { return shared ? std::string_view(*shared) : std::string_view(data); }
  };
  enum class Push {
    Queued,
    Dropped,     // full under DropNewest
    Overflowed,  // full under Close: later pushes are refused and the connection is to go
    Refused,     // ended, overflowed or closing already
  };

  explicit SendQueue(SendLimits limits = {}) : limits_(limits) {}

  Push push(std::string data, bool binary = false);
  Push push(std::shared_ptr<const std::string> shared, bool binary = false);
  // Shared bytes that stand for everything before them of their kind (a reply's text so far): while
  // the last such message queued has not gone to the writer and nothing was queued behind it, this
  // one takes its place instead of queuing behind it. It counts as the one message it replaced.
  Push push_replacing(std::shared_ptr<const std::string> shared, bool binary = false);
  // The next message for the writer; none when nothing is queued or the queue has ended.
  std::optional<Outgoing> pop();
  // A close was asked: later pushes are refused, what is queued still goes. False when the queue
  // had ended, overflowed or was closing already.
  bool start_closing();
  // The connection is over: what is queued is dropped and every later push refused.
  void end();

  bool ended() const;
  bool closing() const;
  bool overflowed() const;
  std::size_t dropped() const { return dropped_.load(); }
  std::size_t size() const;
  // How many messages were ever queued: a writer that counts what it wrote knows from it when
  // everything queued up to a moment has gone.
  std::uint64_t queued_total() const;

 private:
  Push push(Outgoing message);

  const SendLimits limits_;
  mutable std::mutex mutex_;  // guards what follows
  std::deque<Outgoing> queue_;
  std::size_t bytes_ = 0;
  std::uint64_t queued_total_ = 0;
  bool ended_ = false, closing_ = false, overflowed_ = false;
  std::atomic<std::size_t> dropped_{0};
};

}  // namespace veknative::net
