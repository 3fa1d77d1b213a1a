// The link's connection once its socket is made: the handshake with the relay, the read loop that
// opens and feeds the channels, and the writer and pinger beside it.
#include "relay/link_serve.hpp"

#include <chrono>
#include <map>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <fmt/format.h>
#include "vek/wire/host_json.hpp"

namespace veknative::relay::link_detail {

namespace {

constexpr std::uint16_t kNormalClose = 1000;

json type_frame(const char* type) { return {{"type", type}}; }

Task<void> link_writer_task(std::shared_ptr<net::WebSocketClient> ws, std::shared_ptr<WriterQueue> queue) {
  for (;;) {
    beast::error_code ec;
    auto [item_ec, item] = co_await queue->async_receive(asio::as_tuple(asio::use_awaitable));
    ec = item_ec;
    if (ec || !item || item->kind == WireMessage::Kind::Finish) break;
    WireMessage& m = *item;
    co_await net::async_write(*ws, m.data, m.kind != WireMessage::Kind::Binary,
                              asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
  }
  queue->close();
  beast::error_code ec;
  co_await net::async_close(*ws, kNormalClose, "", asio::redirect_error(asio::use_awaitable, ec));
}

// Pings at once and then every interval (missed ticks are not made up); the idle limit or a failed
// ping ends the read loop.
Task<void> link_pinger(LinkAgentSetup setup, std::chrono::milliseconds idle_limit, LinkWriter writer,
                       std::shared_ptr<std::chrono::steady_clock::time_point> activity,
                       std::shared_ptr<net::WebSocketClient> ws, std::shared_ptr<bool> stop_reading) {
  asio::steady_timer tick(co_await asio::this_coro::executor);
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    tick.expires_at(next);
    beast::error_code ec;
    co_await tick.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (ec || *stop_reading) co_return;
    auto now = std::chrono::steady_clock::now();
    if (now - *activity > idle_limit) {
      link_log()->warn("link: idle timeout host_id={}", setup.host_id);
      break;
    }
    if (!co_await writer.send_json(type_frame("ping"))) break;
    next = std::max(next + setup.ping_interval, std::chrono::steady_clock::now());
  }
  *stop_reading = true;
  ws->cancel();
}

}  // namespace

Task<Result<void, LinkError>> serve_link(std::shared_ptr<net::WebSocketClient> ws, const LinkAgentSetup& setup,
                                         const LinkAgentOptions& options, const std::string& host,
                                         const std::string& port, const std::string& host_header,
                                         const std::string& target) {
  using namespace asio::experimental::awaitable_operators;
  auto ex = co_await asio::this_coro::executor;
  auto transport = [](std::string t) { return err(link_err(LinkError::Kind::Transport, std::move(t))); };
  auto protocol = [](std::string t) { return err(link_err(LinkError::Kind::Protocol, std::move(t))); };
  ws->read_message_max(std::size_t{64} << 20);
  // Whole data frames in one write: the masking buffer would otherwise cut each into 4 KiB pieces.
  ws->write_buffer_bytes(std::size_t{64} << 10);
  // Beast answers the relay's pings; the link counts them as activity.
  auto activity = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
  auto done = std::make_shared<ConnectDone>(ex, 1);
  auto outcome = std::make_shared<beast::error_code>();
  ws->connect({host, port, host_header, target, {{"authorization", "Bearer " + setup.agent_token}}},
              [done, outcome](beast::error_code ec) {
                *outcome = ec;
                done->try_send(beast::error_code{});
              });
  asio::steady_timer timer(ex);
  timer.expires_after(options.timings.connect_timeout);
  beast::error_code wait_ec;
  auto first = co_await (done->async_receive(asio::redirect_error(asio::use_awaitable, wait_ec)) ||
                         timer.async_wait(asio::use_awaitable));
  if (first.index() == 1) {
    ws->close_socket();
    co_await done->async_receive(asio::redirect_error(asio::use_awaitable, wait_ec));
    co_return transport("connect timeout");
  }
  if (*outcome) co_return transport(outcome->message());

  beast::error_code ec;
  std::string hello = link_hello(setup);
  co_await net::async_write(*ws, hello, true, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return transport(ec.message());

  bool control_seen = false;
  std::string control_kind;
  net::WebSocketClient* raw = ws.get();
  ws->control_callback([&control_seen, &control_kind, activity, raw](net::WebSocketClient::Control kind,
                                                                     std::string_view payload) {
    *activity = std::chrono::steady_clock::now();
    if (!control_seen && kind != net::WebSocketClient::Control::Close) {
      control_seen = true;
      raw->cancel();  // the handshake has failed
      control_kind =
          fmt::format("{}({:?})", kind == net::WebSocketClient::Control::Ping ? "Ping" : "Pong", std::string(payload));
    }
  });
  timer.expires_after(options.timings.hello_timeout);
  beast::error_code read_ec;
  auto got = co_await (net::async_read(*ws, asio::redirect_error(asio::use_awaitable, read_ec)) ||
                       timer.async_wait(asio::use_awaitable));
  if (control_seen) co_return protocol(fmt::format("expected hello_ok, got {}", control_kind));
  if (got.index() == 1) co_return protocol("hello_ok timeout");
  if (net::WebSocketClient::is_closed(read_ec)) co_return protocol("relay closed during hello");
  if (read_ec == asio::error::eof) co_return protocol("relay closed before hello_ok");
  if (read_ec) co_return transport(read_ec.message());
  std::string text = std::move(std::get<0>(got));
  if (!ws->got_text()) co_return protocol(fmt::format("expected hello_ok, got Binary({:?})", text));
  bool past_budget = false;
  json reply = vek::wire::parse_peer_json(text, &past_budget);
  if (past_budget) co_return protocol("invalid hello_ok: more values than the relay sends");
  if (reply.is_discarded()) co_return protocol("invalid hello_ok: not valid JSON");
  auto type = reply.is_object() ? reply.find("type") : reply.end();
  if (!reply.is_object() || type == reply.end() || !type->is_string() || *type != "hello_ok")
    co_return protocol(fmt::format("expected hello_ok, got {}",
                                   reply.is_object() && type != reply.end() ? type->dump() : std::string("null")));
  auto version = reply.find("protocolVersion");
  if (version == reply.end() || !version->is_number_unsigned() || version->get<std::uint64_t>() != 1)
    co_return protocol("protocol version mismatch");

  // Running.
  ws->control_callback(
      [activity](net::WebSocketClient::Control, std::string_view) { *activity = std::chrono::steady_clock::now(); });
  auto queue = std::make_shared<WriterQueue>(ex, kQueue);
  asio::co_spawn(ex, link_writer_task(ws, queue), asio::detached);
  LinkWriter writer{queue};
  std::map<std::uint32_t, std::shared_ptr<Inbox>> table;
  auto tasks = std::make_shared<TaskSet>();
  *activity = std::chrono::steady_clock::now();

  // Pings run beside the read loop; a failed ping or the idle limit closes the socket.
  auto stop_reading = std::make_shared<bool>(false);
  asio::cancellation_signal ping_cancel;
  asio::co_spawn(ex, link_pinger(setup, options.timings.idle_limit, writer, activity, ws, stop_reading),
                 asio::bind_cancellation_slot(ping_cancel.slot(), asio::detached));

  auto deliver = [](std::shared_ptr<Inbox> inbox, std::shared_ptr<Input> in) -> Task<void> {
    beast::error_code ec;
    co_await inbox->async_send(beast::error_code{}, std::move(in), asio::redirect_error(asio::use_awaitable, ec));
  };
  for (;;) {
    std::string msg = co_await net::async_read(*ws, asio::redirect_error(asio::use_awaitable, ec));
    if (*stop_reading) break;
    if (ec) {
      if (!net::WebSocketClient::is_closed(ec) && ec != asio::error::eof)
        link_log()->debug("link: socket error error={}", ec.message());
      break;
    }
    *activity = std::chrono::steady_clock::now();
    if (!ws->got_text()) {
      auto frame = decode_data_frame(msg);
      if (!frame) continue;
      auto it = table.find(frame->channel);
      if (it == table.end()) continue;
      auto item = std::make_shared<Input>();
      item->data_kind = frame->kind;
      item->payload.assign(frame->payload);
      co_await deliver(it->second, std::move(item));
      continue;
    }
    bool past_budget = false;
    json f = vek::wire::parse_peer_json(msg, &past_budget);
    if (f.is_discarded()) {
      link_log()->warn("link: invalid JSON from relay error={}",
                       past_budget ? "more values than the relay sends" : "not valid JSON");
      continue;
    }
    std::string t;
    if (f.is_object())
      if (auto it = f.find("type"); it != f.end() && it->is_string()) t = it->get<std::string>();
    auto text_of = [&](const char* key, std::string dflt) {
      auto it = f.find(key);
      return it != f.end() && it->is_string() ? it->get<std::string>() : dflt;
    };
    if (t == "open") {
      auto id = link_channel_id(f);
      if (!id) continue;
      auto inbox = std::make_shared<Inbox>(ex, kQueue);
      if (auto old = table.find(*id); old != table.end()) co_await deliver(old->second, input_of(Input::Kind::End));
      table[*id] = inbox;
      ChannelContext c{*id,
                       text_of("kind", ""),
                       text_of("method", "GET"),
                       text_of("path", ""),
                       headers_from_json(f.contains("headers") ? f["headers"] : json()),
                       inbox,
                       writer,
                       setup,
                       tasks,
                       &options};
      tasks->spawn(ex, run_link_channel(std::move(c)));
    } else if (t == "end" || t == "close") {
      auto id = link_channel_id(f);
      if (!id) continue;
      auto it = table.find(*id);
      if (it == table.end()) continue;
      auto inbox = it->second;
      table.erase(it);
      auto item = input_of(t == "end" ? Input::Kind::End : Input::Kind::Close);
      if (t == "close") item->payload = text_of("reason", "closed");
      co_await deliver(inbox, std::move(item));
    } else if (t == "ping") {
      (void)co_await writer.send_json(type_frame("pong"));
    } else if (t == "pong" || t == "data") {
    } else if (t == "error") {
      link_log()->warn("link: relay error code={} message={}", f.value("code", json()).dump(),
                       f.value("message", json()).dump());
    } else {
      link_log()->debug("link: ignoring control frame other={}", t);
    }
  }

  // Teardown: channels see their inbox end, their tasks are cancelled, the writer finishes.
  *stop_reading = true;
  ping_cancel.emit(asio::cancellation_type::terminal);
  for (auto& [id, inbox] : table) {
    if (!inbox->try_send(beast::error_code{}, input_of(Input::Kind::End))) inbox->close();
  }
  table.clear();
  tasks->cancel_all();
  co_await queue->async_send(beast::error_code{}, finish_message(), asio::redirect_error(asio::use_awaitable, ec));
  co_return Result<void, LinkError>{};
}

}  // namespace veknative::relay::link_detail
