// What the link agent's connection and its channel tasks share: the queues between them, the
// writer every channel sends through and the set of running channel tasks. Only the link agent's
// own units include it.
#pragma once

#include <list>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>
#include <nlohmann/json.hpp>

#include "base/log.hpp"
#include "relay/link_agent.hpp"

namespace veknative::relay::link_detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
using nlohmann::json;

inline auto link_log() { return base::logger("VEKNative::relay::link"); }

inline LinkError link_err(LinkError::Kind kind, std::string text) { return LinkError{kind, std::move(text)}; }

inline constexpr std::size_t kQueue = 64;

struct WireMessage {
  enum class Kind { Text, Binary, Finish } kind = Kind::Text;
  std::string data;
};
// Queues hold pointers: the messages are never moved through the coroutine machinery.
using WriterQueue = asio::experimental::channel<void(beast::error_code, std::shared_ptr<WireMessage>)>;

struct Input {
  enum class Kind { Data, End, Close } kind = Kind::Data;
  std::uint8_t data_kind = 0;
  std::string payload;  // Data: the bytes; Close: the reason
};
using Inbox = asio::experimental::channel<void(beast::error_code, std::shared_ptr<Input>)>;
using ConnectDone = asio::experimental::channel<void(beast::error_code)>;
inline std::shared_ptr<Input> input_of(Input::Kind kind) {
  auto in = std::make_shared<Input>();
  in->kind = kind;
  return in;
}
inline std::shared_ptr<WireMessage> finish_message() {
  auto m = std::make_shared<WireMessage>();
  m->kind = WireMessage::Kind::Finish;
  return m;
}
using BodyQueue = asio::experimental::channel<void(beast::error_code, std::shared_ptr<std::string>)>;

template <class T>
using Task = asio::awaitable<T>;

// The writer side every channel and the connection share.
struct LinkWriter {
  std::shared_ptr<WriterQueue> queue;

  Task<Result<void, LinkError>> send_message(std::shared_ptr<WireMessage> m) const {
    beast::error_code ec;
    co_await queue->async_send(beast::error_code{}, std::move(m), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return err(link_err(LinkError::Kind::Transport, "relay writer closed"));
    co_return Result<void, LinkError>{};
  }
  Task<Result<void, LinkError>> send_json(const json& frame) const {
    auto text = encode_link_json(frame);
    if (!text) co_return err(std::move(text).error());
    auto m = std::make_shared<WireMessage>();
    m->data = std::move(*text);
    co_return co_await send_message(std::move(m));
  }
  Task<Result<void, LinkError>> send_data(std::uint32_t channel, std::uint8_t kind, std::string_view payload) const {
    auto m = std::make_shared<WireMessage>();
    m->kind = WireMessage::Kind::Binary;
    m->data = encode_data_frame(channel, kind, payload);
    co_return co_await send_message(std::move(m));
  }
};

// What a connection shares with its channel tasks: their cancellation and whether it ended.
struct TaskSet : std::enable_shared_from_this<TaskSet> {
  std::list<asio::cancellation_signal> signals;
  bool ended = false;

  template <class F>
  void spawn(asio::any_io_executor ex, F&& f) {
    if (ended) return;
    auto it = signals.emplace(signals.end());
    asio::co_spawn(ex, std::forward<F>(f),
                   asio::bind_cancellation_slot(it->slot(), [self = shared_from_this(), it, ex](std::exception_ptr) {
                     // Later: the spawn still holds the slot while this runs.
                     asio::post(ex, [self, it] {
                       if (!self->ended) self->signals.erase(it);
                     });
                   }));
  }
  void cancel_all() {
    ended = true;
    for (auto& s : signals) s.emit(asio::cancellation_type::terminal);
  }
};

struct ChannelContext {
  std::uint32_t id = 0;
  std::string kind, method, path;
  LinkHeaders headers;
  std::shared_ptr<Inbox> inbox;
  LinkWriter writer;
  LinkAgentSetup setup;
  std::shared_ptr<TaskSet> tasks;
  const LinkAgentOptions* options = nullptr;
};

// One channel the relay opened, from its first frame to its close.
Task<void> run_link_channel(ChannelContext c);

}  // namespace veknative::relay::link_detail
