#include "net/listener.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <future>
#include <map>

#include <sys/resource.h>
#include <optional>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <fmt/format.h>

#include "base/log.hpp"
#include "net/address_group.hpp"
#include "net/http_io.hpp"
#include "net/raw_exchange.hpp"
#include "net/service_thread.hpp"
#include "net/websocket_run.hpp"

namespace veknative::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

auto net_log() { return base::logger("VEKNative::net::listener"); }

// The address of our end of the connection (v4-mapped addresses as IPv4); the peer's when it
// cannot be read.
std::string local_address_of(const tcp::socket& s, const std::string& fallback) {
  beast::error_code ec;
  auto local = s.local_endpoint(ec);
  if (ec) return fallback;
  auto addr = local.address();
  if (addr.is_v6() && addr.to_v6().is_v4_mapped()) addr = asio::ip::make_address_v4(asio::ip::v4_mapped, addr.to_v6());
  return addr.to_string();
}

// The router's request of a parsed head, from the peer and our end named: its target split into
// path and query, its headers in order. The body follows once it is read.
Request request_of(const beast::http::request<beast::http::string_body>& head, const std::string& peer,
                   unsigned short peer_port, std::string local_address, unsigned short local_port) {
  Request req;
  req.method = std::string(head.method_string());
  req.target = std::string(head.target());
  if (auto split = split_target(req.target)) {
    req.path = std::move(split->path);
    req.query = std::move(split->query);
  }
  for (const auto& f : head) req.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
  req.peer_address = peer;
  req.peer_port = peer_port;
  req.local_address = std::move(local_address);
  req.local_port = local_port;
  return req;
}

void close_socket(tcp::socket& s) {
  beast::error_code ec;
  s.shutdown(tcp::socket::shutdown_both, ec);
  s.close(ec);
}

}  // namespace

struct Listener::Impl {
  explicit Impl(ListenerConfig c, std::shared_ptr<const Router> r)
      : config(std::move(c)), router(std::move(r)), thread(config.thread_name) {}

  ListenerConfig config;
  std::shared_ptr<const Router> router;
  std::string address;
  unsigned short port = 0;
  std::atomic<std::size_t> open{0};
  std::atomic<std::size_t> made_room{0};
  std::atomic<std::size_t> bodies_in_flight{0};  // changed on the service thread only
  std::atomic<bool> stop_called{false};
  std::shared_ptr<detail::SendGate> gate = std::make_shared<detail::SendGate>();

  // Touched only on the service thread (or after it was joined).
  std::map<std::string, std::size_t> per_address;
  std::map<std::uint64_t, std::function<void()>> closers;
  struct Slot;
  // The counted connections now waiting for the client: for a head (also a kept-alive one between
  // requests) or while their request body comes. These are the ones that may be closed to make
  // room for a newcomer.
  struct Waiting {
    Slot* slot;
    Clock::time_point since;
    std::size_t rate = 0;      // a body's least rate (bytes a second); 0: a head, which earns no time
    std::size_t received = 0;  // of the body so far
    // How many connections wait in its network and from its address (entries of the counts
    // below, which stay while it waits).
    const std::size_t* in_network = nullptr;
    const std::size_t* from_address = nullptr;
    // How far it is behind: a head by all its wait, a body by its wait less what its bytes earned.
    Clock::duration behind(Clock::time_point now) const {
      auto waited = now - since;
      if (!rate) return waited;
      const auto earned = std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(static_cast<double>(received) / static_cast<double>(rate)));
      return waited - earned;
    }
  };
  std::map<std::uint64_t, Waiting> waiting;
  std::map<std::string, std::size_t> waiting_per_network;
  std::map<std::string, std::size_t> waiting_per_address;
  std::size_t evicted = 0;  // closed to make room and not yet ended
  std::uint64_t next_id = 0;
  std::size_t refusing = 0;
  bool stopping = false;
  bool descriptors_low = false;
  std::function<void()> on_idle;
  std::optional<tcp::acceptor> acceptor;

  // Last: destroyed first, so connection frames still pending in its context are destroyed while
  // the members above exist.
  ServiceThread thread;

  void maybe_idle() {
    if (stopping && open == 0 && refusing == 0 && on_idle) {
      auto f = std::move(on_idle);
      on_idle = nullptr;
      f();
    }
  }

  // Bytes of one request's body under max_body_bytes_in_flight, from its head to its reply.
  struct BodyReservation {
    Impl& impl;
    std::size_t bytes = 0;
    explicit BodyReservation(Impl& i) : impl(i) {}
    bool take(std::size_t n) {
      const std::size_t cap = impl.config.max_body_bytes_in_flight;
      if (!cap || !n) return true;
      if (n > cap - std::min(cap, impl.bodies_in_flight.load())) return false;
      impl.bodies_in_flight += n;
      bytes = n;
      return true;
    }
    ~BodyReservation() { impl.bodies_in_flight -= bytes; }
    BodyReservation(const BodyReservation&) = delete;
    BodyReservation& operator=(const BodyReservation&) = delete;
  };

  // Counts a connection for its lifetime and registers how to tear it down.
  struct Slot {
    Impl& impl;
    std::string addr;
    std::string network;
    std::uint64_t id;
    bool counted;
    bool evicted = false;
    Slot(Impl& i, std::string a, bool count)
        : impl(i), addr(std::move(a)), network(network_of(addr)), id(i.next_id++), counted(count) {
      if (counted) {
        ++impl.open;
        ++impl.per_address[addr];
      } else {
        ++impl.refusing;
      }
    }
    // The connection waits for the client's next head, or (`rate` above 0) for the body of its
    // request, which comes at least that fast; wait_ends when it has come.
    void wait_begins(std::size_t rate = 0) {
      if (!counted || evicted) return;
      wait_ends();
      const std::size_t& in_network = ++impl.waiting_per_network[network];
      const std::size_t& from_address = ++impl.waiting_per_address[addr];
      impl.waiting.emplace(id, Waiting{this, Clock::now(), rate, 0, &in_network, &from_address});
    }
    void body_received(std::size_t bytes) {
      if (auto it = impl.waiting.find(id); it != impl.waiting.end()) it->second.received = bytes;
    }
    void wait_ends() {
      if (impl.waiting.erase(id) == 0) return;
      if (auto it = impl.waiting_per_network.find(network); it != impl.waiting_per_network.end() && --it->second == 0)
        impl.waiting_per_network.erase(it);
      if (auto it = impl.waiting_per_address.find(addr); it != impl.waiting_per_address.end() && --it->second == 0)
        impl.waiting_per_address.erase(it);
    }
    // Counts the connection against the caller a trusted forwarder named in its head instead of
    // the address it came from; false (and no change) when that caller holds its share already.
    bool count_as(const std::string& caller) {
      if (!counted || caller == addr) return true;
      auto& theirs = impl.per_address[caller];
      if (theirs >= impl.config.max_per_address) {
        if (theirs == 0) impl.per_address.erase(caller);
        return false;
      }
      ++theirs;
      if (auto it = impl.per_address.find(addr); it != impl.per_address.end() && --it->second == 0)
        impl.per_address.erase(it);
      const bool was_waiting = impl.waiting.contains(id);
      wait_ends();
      addr = caller;
      network = network_of(addr);
      if (was_waiting) wait_begins();
      return true;
    }
    ~Slot() {
      wait_ends();
      if (evicted) --impl.evicted;
      impl.closers.erase(id);
      if (counted) {
        --impl.open;
        if (auto it = impl.per_address.find(addr); it != impl.per_address.end() && --it->second == 0)
          impl.per_address.erase(it);
      } else {
        --impl.refusing;
      }
      impl.maybe_idle();
    }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
  };

  asio::awaitable<void> accept_loop();
  // The least rate at which a body earns its wait: the configured one, else a slow network's.
  std::size_t body_rate() const { return config.min_body_rate ? config.min_body_rate : std::size_t{128} << 10; }
  std::size_t waiting_in(const std::string& network) const {
    auto it = waiting_per_network.find(network);
    return it == waiting_per_network.end() ? 0 : it->second;
  }
  void make_room(const std::string* network);
  asio::awaitable<void> serve(tcp::socket socket, std::string peer, unsigned short peer_port);
  // The road of a raw listener: one head read within its deadlines, then the exchange is the handler's.
  asio::awaitable<void> serve_raw(beast::tcp_stream& stream, beast::flat_buffer& buffer, Slot& slot,
                                  const std::string& peer, unsigned short peer_port);
  // A WebSocket upgrade a route takes: the stream moves into its session, or the route's refusal is
  // answered. False where no route takes the upgrade and the request goes on as a plain one.
  asio::awaitable<bool> serve_upgrade(beast::tcp_stream& stream, Slot& slot, Request& req,
                                      beast::http::request<beast::http::string_body>& breq, const std::string& peer,
                                      Clock::time_point deadline);
  asio::awaitable<void> refuse(tcp::socket socket, std::string peer);
  asio::awaitable<void> answer_and_close(beast::tcp_stream& stream, int status, bool linger);
  asio::awaitable<void> answer_and_close(beast::tcp_stream& stream, Response res, bool linger);
  // Ends a connection after its last answer: our side is shut, then (with `linger`) what the
  // client still sends is read within an allowance before the close.
  asio::awaitable<void> close_after_answer(beast::tcp_stream& stream, bool linger);
  asio::awaitable<Response> answer(Request req, std::uint64_t id, Clock::time_point deadline);
  Response error_reply(int status) const;
  asio::awaitable<beast::error_code> write_response(beast::tcp_stream& stream, Response res, unsigned version,
                                                    bool head_only, bool keep_alive, Clock::time_point deadline);
  // Tells the owner why a connection ended with an error: a failed read or write (not the end of
  // the stream between requests, nor a close of our own), or the status a request was refused with
  // before it reached the router.
  void ended_with(const Slot& slot, const beast::error_code& ec) const {
    if (!ec || ec == asio::error::operation_aborted) return;
    tell_end(slot, ec.message());
  }
  void ended_with(const Slot& slot, int status) const {
    if (status) tell_end(slot, fmt::format("{} {}", status, reason_phrase(status)));
  }
  void tell_end(const Slot& slot, std::string_view error) const {
    if (config.on_connection_error && !stopping && !slot.evicted) config.on_connection_error(error);
  }
  void expire(beast::tcp_stream& stream, milliseconds limit, Clock::time_point deadline) const {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    stream.expires_after(std::max(milliseconds(1), std::min(limit, left)));
  }
};

asio::awaitable<void> Listener::Impl::accept_loop() {
  for (;;) {
    beast::error_code ec;
    tcp::endpoint remote;  // filled by the accept itself, which saves asking the socket
    tcp::socket socket = co_await acceptor->async_accept(remote, asio::redirect_error(asio::use_awaitable, ec));
    if (stopping || !acceptor->is_open()) co_return;
    if (ec) {
      // Out of descriptors or a connection reset before it was taken: wait a little, go on.
      net_log()->warn("accept on {}:{}: {}", address, port, ec.message());
      asio::steady_timer pause(thread.context(), milliseconds(50));
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    auto addr = remote.address();
    if (addr.is_v6() && addr.to_v6().is_v4_mapped())
      addr = asio::ip::make_address_v4(asio::ip::v4_mapped, addr.to_v6());
    std::string peer = addr.to_string();
    // Descriptors are numbered lowest free first, so the new one's number tells how many are in use.
    const auto limit = descriptor_limit();
    if (static_cast<std::size_t>(socket.native_handle()) + config.descriptor_reserve >= limit) {
      if (!descriptors_low)
        net_log()->warn("{}:{}: few descriptors left (limit {}); refusing connections", address, port, limit);
      descriptors_low = true;
      close_socket(socket);
      continue;
    }
    descriptors_low = false;
    auto it = per_address.find(peer);
    std::size_t from_peer = it == per_address.end() ? 0 : it->second;
    if (config.make_room_for_newcomers && from_peer < config.max_per_address) {
      const std::string network = network_of(peer);
      if (config.max_heads_per_network && waiting_in(network) >= config.max_heads_per_network) make_room(&network);
      if (open - evicted >= config.max_connections) make_room(nullptr);
    }
    if (open - evicted >= config.max_connections || from_peer >= config.max_per_address) {
      if (refusing >= 32 || !config.answer_when_full) {
        close_socket(socket);  // a flood: no answer at all
      } else {
        asio::co_spawn(thread.context(), refuse(std::move(socket), std::move(peer)), asio::detached);
      }
      continue;
    }
    asio::co_spawn(thread.context(), serve(std::move(socket), std::move(peer), remote.port()), asio::detached);
  }
}

void Listener::Impl::make_room(const std::string* network) {
  // The connection furthest behind (a head by its whole wait, a body by what its rate has not
  // earned) of the address holding the most waiting connections, within the network holding the
  // most (or the one given).
  const auto now = Clock::now();
  std::optional<std::pair<std::uint64_t, Clock::duration>> furthest;
  std::pair<std::size_t, std::size_t> most{0, 0};
  for (const auto& [id, w] : waiting) {
    const Slot& s = *w.slot;
    if (network && s.network != *network) continue;
    const std::pair<std::size_t, std::size_t> weight{*w.in_network, *w.from_address};
    const auto behind = w.behind(now);
    if (!furthest || weight > most || (weight == most && behind > furthest->second)) {
      most = weight;
      furthest = std::pair(id, behind);
    }
  }
  if (!furthest) return;
  Slot& victim = *waiting.at(furthest->first).slot;
  victim.wait_ends();
  victim.evicted = true;
  ++evicted;
  ++made_room;
  if (auto closer = closers.find(victim.id); closer != closers.end()) {
    auto close = closer->second;  // the closer may end the connection and erase itself
    close();
  }
}

asio::awaitable<void> Listener::Impl::refuse(tcp::socket socket, std::string peer) {
  Slot slot(*this, std::move(peer), false);
  beast::tcp_stream stream(std::move(socket));
  closers[slot.id] = [&stream] { close_socket(stream.socket()); };
  co_await answer_and_close(stream, 503, false);
}

asio::awaitable<void> Listener::Impl::answer_and_close(beast::tcp_stream& stream, int status, bool linger) {
  co_await answer_and_close(stream, error_reply(status), linger);
}

Response Listener::Impl::error_reply(int status) const {
  auto res = config.error_response ? config.error_response(status) : Response::status_only(status);
  if (status == 503 && !res.header("Retry-After")) res.set_header("Retry-After", "1");
  return res;
}

asio::awaitable<Response> Listener::Impl::answer(Request req, std::uint64_t id, Clock::time_point deadline) {
  // A plain route answers inside dispatch, on this thread: the reply is taken as it is. A deferred
  // one answers from any thread, posted back here while the listener runs; the wait ends with the
  // reply, the request deadline or a stop.
  struct Waiting {
    std::optional<Response> reply;
    asio::steady_timer* timer = nullptr;  // touched on the service thread only
    std::atomic<bool> in_dispatch{true};
    std::thread::id owner = std::this_thread::get_id();
  };
  auto waiting = std::make_shared<Waiting>();
  std::weak_ptr<detail::SendGate> weak_gate = gate;
  auto executor = thread.context().get_executor();
  router->dispatch(std::move(req), [waiting, weak_gate, executor](Response r) {
    if (waiting->in_dispatch && std::this_thread::get_id() == waiting->owner) {
      waiting->reply = std::move(r);
      return;
    }
    auto gate = weak_gate.lock();
    if (!gate) return;
    std::lock_guard lock(gate->mutex);
    if (!gate->open) return;
    asio::post(executor, [waiting, r = std::move(r)]() mutable {
      waiting->reply = std::move(r);
      if (waiting->timer) waiting->timer->cancel();
    });
  });
  waiting->in_dispatch = false;
  if (!waiting->reply) {
    asio::steady_timer timer(thread.context(), deadline);
    waiting->timer = &timer;
    auto previous = closers[id];
    closers[id] = [previous, &timer] {
      if (previous) previous();
      timer.cancel();
    };
    beast::error_code ec;
    while (!waiting->reply && !stopping) {
      co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      if (!ec) break;  // the deadline
    }
    waiting->timer = nullptr;
    closers[id] = previous;
  }
  if (waiting->reply) co_return std::move(*waiting->reply);
  co_return error_reply(503);
}

asio::awaitable<void> Listener::Impl::answer_and_close(beast::tcp_stream& stream, Response res, bool linger) {
  auto deadline = Clock::now() + std::min(config.write_timeout, milliseconds(5000));
  co_await write_response(stream, std::move(res), 11, false, false, deadline);
  co_await close_after_answer(stream, linger);
}

asio::awaitable<void> Listener::Impl::close_after_answer(beast::tcp_stream& stream, bool linger) {
  beast::error_code ec;
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  if (linger && !ec && !stopping) {
    // The client may still be sending (a browser uploads the whole of too large a picture before
    // it reads the answer; a client that pipelines has sent its next requests). Closing with its
    // bytes unread would reset the connection, and a reset can destroy the answer before the
    // client has read it. So what it sends is read until it closes its side or pauses for a
    // second, up to twice the largest body the listener takes (at least 1 MiB). A second is
    // given, and more as the bytes come at the least body rate (128 KiB/s where the listener sets
    // none), to at most the request's time or 10 s: a client that only trickles is cut as soon as
    // before. Past those limits the close may reset.
    const auto start = Clock::now();
    const auto last = start + std::min(config.request_timeout, milliseconds(10000));
    const std::size_t rate = body_rate();
    const std::size_t largest = std::max(config.body_limit, router ? router->largest_body_limit() : 0);
    const std::size_t allowance = std::max<std::size_t>(std::size_t{1} << 20, std::min(largest, SIZE_MAX / 2) * 2);
    char sink[16384];
    std::size_t drained = 0;
    while (!ec && drained < allowance && !stopping) {
      const auto earned =
          start + milliseconds(1000) + milliseconds(drained / rate * 1000 + drained % rate * 1000 / rate);
      const auto until = std::min(last, earned);
      if (Clock::now() >= until) break;
      expire(stream, std::min(config.read_timeout, milliseconds(1000)), until);
      drained += co_await stream.async_read_some(asio::buffer(sink), asio::redirect_error(asio::use_awaitable, ec));
    }
  }
  stream.socket().close(ec);
}

asio::awaitable<beast::error_code> Listener::Impl::write_response(beast::tcp_stream& stream, Response res,
                                                                  unsigned version, bool head_only, bool keep_alive,
                                                                  Clock::time_point deadline) {
  auto out = detail::to_beast_response(std::move(res), version, keep_alive, head_only);
  const bool header_only = head_only || !out.has_content_length();
  co_return co_await detail::write_response(stream, out, header_only,
                                            [&](detail::Phase) { expire(stream, config.write_timeout, deadline); });
}

asio::awaitable<void> Listener::Impl::serve(tcp::socket socket, std::string peer, unsigned short peer_port) {
  Slot slot(*this, peer, true);
  beast::tcp_stream stream(std::move(socket));
  closers[slot.id] = [&stream] { close_socket(stream.socket()); };
  beast::flat_buffer buffer(config.head_limit + 64 * 1024);
  const auto& cfg = config;

  if (cfg.raw) {
    co_await serve_raw(stream, buffer, slot, peer, peer_port);
    co_return;
  }

  while (!stopping) {
    auto deadline = Clock::now() + cfg.request_timeout;
    auto body_deadline = deadline;  // min_body_rate sets it from the body's length
    beast::error_code ec;
    detail::RequestParser parser;
    auto phase_expire = [&](detail::Phase phase) {
      if (phase == detail::Phase::Body) return expire(stream, cfg.read_timeout, body_deadline);
      expire(stream, phase == detail::Phase::Head ? cfg.head_timeout : cfg.write_timeout, deadline);
    };
    // The head is parsed under the largest limit any route allows; the route's own limit (or the
    // listener's) is applied once the head has named the route.
    slot.wait_begins();
    auto outcome = co_await detail::read_request_head(
        stream, buffer, parser, cfg.head_limit, std::max(cfg.body_limit, router->largest_body_limit()), phase_expire);
    slot.wait_ends();
    if (!outcome.ok) {
      ended_with(slot, outcome.error);
      ended_with(slot, outcome.status);
      if (outcome.status) co_await answer_and_close(stream, outcome.status, true);
      co_return;
    }
    auto& breq = parser.get();

    Request req = request_of(breq, peer, peer_port, local_address_of(stream.socket(), peer), port);

    // A forwarder this server trusts (a LAN gateway, a link) names whom it forwards: the
    // connection counts against that caller from here on.
    if (cfg.caller_of)
      if (auto caller = cfg.caller_of(req); caller && !slot.count_as(*caller)) {
        ended_with(slot, 503);
        co_await answer_and_close(stream, 503, true);
        co_return;
      }

    HeadDecision decision = router->check_head(req);
    if (decision.refusal) {
      co_await answer_and_close(stream, std::move(*decision.refusal), true);
      co_return;
    }
    const std::size_t limit = decision.body_limit ? decision.body_limit : cfg.body_limit;
    // A request that takes no body refuses one it announces before a byte of it is read, so that
    // nobody holds a slot sending what no route reads.
    const bool announces_body = parser.chunked() || parser.content_length().value_or(0) > 0;
    if (auto length = parser.content_length();
        (length && *length > limit) || (announces_body && !decision.takes_body)) {
      ended_with(slot, 413);
      co_await answer_and_close(stream, 413, true);
      co_return;
    }
    const std::size_t expected =
        parser.is_done() ? 0 : static_cast<std::size_t>(parser.content_length().value_or(limit));
    BodyReservation reservation(*this);
    if (!reservation.take(expected)) {
      co_await answer_and_close(stream, 503, true);
      co_return;
    }
    if (cfg.min_body_rate && expected) {
      const auto allowed = cfg.read_timeout + milliseconds(expected / cfg.min_body_rate * 1000 +
                                                           expected % cfg.min_body_rate * 1000 / cfg.min_body_rate);
      body_deadline = Clock::now() + allowed;
    }
    parser.body_limit(limit);
    // While its body comes the connection waits for the client as a head does, and may make room
    // for a newcomer, the furthest behind its rate first.
    if (!parser.is_done()) slot.wait_begins(body_rate());
    outcome = co_await detail::read_request_body(stream, buffer, parser, phase_expire, [&] {
      slot.body_received(parser.get().body().size());
      return 0;
    });
    slot.wait_ends();
    if (!outcome.ok) {
      ended_with(slot, outcome.error);
      ended_with(slot, outcome.status);
      if (outcome.status) co_await answer_and_close(stream, outcome.status, true);
      co_return;
    }
    // A long body (within its rate) leaves the route and the reply their usual time.
    if (cfg.min_body_rate && expected) deadline = std::max(deadline, Clock::now() + cfg.request_timeout);
    req.body = std::move(breq.body());

    if (beast::websocket::is_upgrade(breq) && co_await serve_upgrade(stream, slot, req, breq, peer, deadline))
      co_return;

    const bool head_only = req.method == "HEAD";
    const unsigned version = breq.version();
    Response res = co_await answer(std::move(req), slot.id, deadline);
    auto connection = res.header("Connection");
    bool keep = breq.keep_alive() && !stopping && !(connection && beast::iequals(*connection, "close"));
    ec = co_await write_response(stream, std::move(res), version, head_only, keep, deadline);
    if (ec) {
      ended_with(slot, ec);
      co_return;
    }
    if (!keep) {
      co_await close_after_answer(stream, true);
      co_return;
    }
  }
}

asio::awaitable<void> Listener::Impl::serve_raw(beast::tcp_stream& stream, beast::flat_buffer& buffer, Slot& slot,
                                                const std::string& peer, unsigned short peer_port) {
  const auto& cfg = config;
  const auto deadline = Clock::now() + cfg.request_timeout;
  detail::RequestParser parser;
  slot.wait_begins();
  auto head = co_await detail::read_request_head(stream, buffer, parser, cfg.head_limit, cfg.body_limit,
                                                 [&](detail::Phase) { expire(stream, cfg.head_timeout, deadline); });
  slot.wait_ends();
  if (!head.ok) {
    ended_with(slot, head.error);
    ended_with(slot, head.status);
    if (head.status) co_await answer_and_close(stream, head.status, true);
    co_return;
  }
  stream.expires_never();
  auto id = slot.id;
  RawExchange exchange{stream,
                       buffer,
                       parser,
                       peer,
                       peer_port,
                       local_address_of(stream.socket(), peer),
                       port,
                       [this, id](std::function<void()> more) {
                         auto it = closers.find(id);
                         if (it == closers.end()) return;
                         it->second = [first = std::move(it->second), more = std::move(more)] {
                           first();
                           more();
                         };
                       },
                       [this, &slot](std::size_t so_far) {
                         if (!waiting.contains(slot.id)) slot.wait_begins(body_rate());
                         slot.body_received(so_far);
                       },
                       [&slot] { slot.wait_ends(); }};
  co_await cfg.raw->handler(exchange);
}

asio::awaitable<bool> Listener::Impl::serve_upgrade(beast::tcp_stream& stream, Slot& slot, Request& req,
                                                    beast::http::request<beast::http::string_body>& breq,
                                                    const std::string& peer, Clock::time_point deadline) {
  const WebSocketRoute* route = router->find_websocket(req);
  if (!route) co_return false;
  std::variant<Response, WebSocketHandlers> decision = Response::status_only(500);
  try {
    decision = (*route)(req);
  } catch (const std::exception& e) {
    net_log()->error("WebSocket route {}: {}", req.path, e.what());
  }
  if (auto* refusal = std::get_if<Response>(&decision)) {
    co_await write_response(stream, std::move(*refusal), breq.version(), false, false, deadline);
    co_await close_after_answer(stream, true);
    co_return true;
  }
  stream.expires_never();
  closers.erase(slot.id);  // the stream moves into the session, which registers its own
  Impl* self = this;
  auto id = slot.id;
  co_await detail::run_websocket(std::move(stream), std::move(breq), std::move(std::get<WebSocketHandlers>(decision)),
                                 peer, gate, [self, id](std::function<void()> closer) {
                                   if (self->stopping) {
                                     closer();
                                     return;
                                   }
                                   self->closers[id] = std::move(closer);
                                 });
  co_return true;
}

std::size_t descriptor_limit() {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return SIZE_MAX / 2;
  return static_cast<std::size_t>(r.rlim_cur);
}

std::size_t raise_descriptor_limit() {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
    rlimit raised = r;
    raised.rlim_cur = r.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) != 0)
      net_log()->warn("cannot raise the open descriptor limit from {} to {}", r.rlim_cur, r.rlim_max);
  }
  return descriptor_limit();
}

Listener::Listener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<Listener>> Listener::start(ListenerConfig config, std::shared_ptr<const Router> router) {
  std::string where = fmt::format("{}:{}", config.address, config.port);
  beast::error_code ec;
  auto address = asio::ip::make_address(config.address, ec);
  if (ec) return err(fmt::format("listen on {}: {}", where, ec.message()));
  if (!router) router = std::make_shared<Router>();
  auto impl = std::make_unique<Impl>(std::move(config), std::move(router));
  tcp::endpoint endpoint(address, impl->config.port);
  tcp::acceptor acceptor(impl->thread.context());
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  // Accepted connections take the option over from the listening socket.
  if (!ec && impl->config.no_delay) acceptor.set_option(tcp::no_delay(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    acceptor.close();
    impl->thread.stop();
    return err(fmt::format("listen on {}: {}", where, ec.message()));
  }
  impl->port = acceptor.local_endpoint().port();
  impl->address = address.to_string();
  impl->acceptor.emplace(std::move(acceptor));
  Impl* self = impl.get();
  impl->thread.post([self] { asio::co_spawn(self->thread.context(), self->accept_loop(), asio::detached); });
  return std::unique_ptr<Listener>(new Listener(std::move(impl)));
}

Listener::~Listener() { stop(); }

unsigned short Listener::port() const { return impl_->port; }
const std::string& Listener::address() const { return impl_->address; }
std::size_t Listener::open_connections() const { return impl_->open.load(); }
std::size_t Listener::closed_for_newcomers() const { return impl_->made_room.load(); }
std::size_t Listener::body_bytes_in_flight() const { return impl_->bodies_in_flight.load(); }

void Listener::stop() {
  Impl& s = *impl_;
  if (s.stop_called.exchange(true)) return;
  {
    std::lock_guard lock(s.gate->mutex);
    s.gate->open = false;
  }
  std::promise<void> idle;
  auto done = idle.get_future();
  s.thread.post([&s, &idle] {
    s.stopping = true;
    beast::error_code ec;
    if (s.acceptor) s.acceptor->close(ec);
    s.on_idle = [&idle] { idle.set_value(); };
    auto closers = s.closers;  // a closer may end its connection at once
    for (auto& [id, close] : closers) close();
    s.maybe_idle();
  });
  // Connections end within a turn or two of the loop; one that does not is cut when the context
  // goes, after the join.
  if (done.wait_for(std::chrono::seconds(2)) != std::future_status::ready)
    net_log()->warn("{}:{}: connections still open after stop; cut", s.address, s.port);
  s.thread.stop();
  s.on_idle = nullptr;
  for (auto& [id, close] : s.closers) close();
  s.acceptor.reset();
}

}  // namespace veknative::net
