#include "collab/guest_server/guest_server.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include <pthread.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/io_context.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/log.hpp"
#include "base/utf8.hpp"
#include "collab/guest_server/guest_events.hpp"
#include "net/host_check.hpp"
#include "net/listener.hpp"
#include "net/router.hpp"
#include "vek/wire/host_json.hpp"

namespace veknative::collab {

using json = nlohmann::json;

namespace {

// A literal address for the listener: the text itself when it is one, else the first address the
// name resolves to.
Result<std::string> literal_address(const std::string& bind) {
  boost::system::error_code ec;
  boost::asio::ip::make_address(bind, ec);
  if (!ec) return bind;
  boost::asio::io_context io;
  boost::asio::ip::tcp::resolver resolver(io);
  auto results = resolver.resolve(bind, "", ec);
  if (ec || results.empty()) return err(ec ? ec.message() : std::string("no address"));
  return results.begin()->endpoint().address().to_string();
}

// Answers allowed per socket and second; more are dropped.
constexpr int kAnswersPerSecond = 10;

// Two workers for the slow requests (passcode checks, re-encoding, file and git reads), so the
// listener's thread never waits for them. Joined when the pool is destroyed; queued work is
// answered 503 by the listener's request timeout if the pool stops first.
class WorkerPool {
 public:
  explicit WorkerPool(int n) {
    for (int i = 0; i < n; ++i)
      threads_.emplace_back([this] {
        pthread_setname_np(pthread_self(), "vek-collab-work");
        run();
      });
  }
  ~WorkerPool() {
    {
      std::lock_guard g(m_);
      stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }
  void post(std::function<void()> job) {
    {
      std::lock_guard g(m_);
      if (stopping_) return;
      jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
  }

 private:
  void run() {
    std::unique_lock lock(m_);
    while (true) {
      cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

struct RoomFeed;

struct RoomSocket {
  std::weak_ptr<net::WebSocketSession> ws;
  GuestSession session;
  std::shared_ptr<RoomFeed> feed;  // the feed it joined; on the listener's thread
  std::chrono::steady_clock::time_point window_start{};
  int answers_in_window = 0;
};

// One room's broadcast to all of its sockets: one subscription to the room, each event encoded
// once and the same bytes queued on every socket. Queuing never waits on a guest: one whose queue
// is full is cut by its own session, and the others get the event all the same.
struct RoomFeed {
  struct Member {
    RoomSocket* socket = nullptr;
    std::shared_ptr<net::WebSocketSession> ws;
    // Until the room's state has gone to it, the events since it joined wait here (the newest
    // ones, as many as the room keeps for a subscriber).
    bool joined = false;
    std::deque<std::shared_ptr<const std::string>> held;
  };
  std::mutex mutex;                                // one drain or join at a time; guards what follows
  std::shared_ptr<RoomSubscription> subscription;  // none once retired
  std::vector<Member> members;
  bool ended = false;  // the room ended: no further event comes

  bool live() const { return subscription && !ended; }
};

struct GuestServer::Impl {
  RoomAccess& access;
  GuestServerOptions options;
  GuestRoutes routes;
  std::shared_ptr<net::Router> router = std::make_shared<net::Router>();
  std::unique_ptr<WorkerPool> workers = std::make_unique<WorkerPool>(2);
  std::unique_ptr<net::Listener> listener;

  mutable std::mutex sockets_mutex;
  std::list<std::shared_ptr<RoomSocket>> sockets;

  // The feed of each room with an open socket, by the room's slug. Locked before a feed's own
  // mutex, never while holding one.
  std::mutex feeds_mutex;
  std::map<std::string, std::shared_ptr<RoomFeed>> feeds;

  std::mutex tick_mutex;
  std::condition_variable tick_cv;
  bool stopping = false;
  std::size_t ticked_sockets = 0;  // the room sockets open, as the tick counts them
  std::thread tick_thread;

  Impl(RoomAccess& a, GuestServerOptions o) : access(a), options(std::move(o)), routes(a, options.seams) {}

  // The validity tick runs while a room socket is open; with none it sleeps until one opens.
  void tick_loop() {
    std::unique_lock lock(tick_mutex);
    while (!stopping) {
      tick_cv.wait(lock, [&] { return stopping || ticked_sockets > 0; });
      if (tick_cv.wait_for(lock, options.validity_tick, [&] { return stopping; })) break;
      lock.unlock();
      check_sockets();
      lock.lock();
    }
  }

  // Tells the tick how many room sockets are open (called after the list changed).
  void count_sockets() {
    std::size_t n = 0;
    {
      std::lock_guard g(sockets_mutex);
      n = sockets.size();
    }
    {
      std::lock_guard g(tick_mutex);
      ticked_sockets = n;
    }
    tick_cv.notify_all();
  }

  void check_sockets() {
    std::vector<std::shared_ptr<RoomSocket>> all;
    {
      std::lock_guard g(sockets_mutex);
      all.assign(sockets.begin(), sockets.end());
    }
    for (auto& s : all) {
      if (routes.session_still_valid(s->session)) continue;
      if (auto ws = s->ws.lock()) ws->close(1008, "session ended");
    }
  }

  // The server is going with its last room: every guest is told the room ended (after what was
  // queued for it) and given a moment to answer, so that its page shows the end instead of
  // retrying a port where nothing listens any more.
  void end_sockets() {
    std::vector<std::shared_ptr<RoomSocket>> all;
    {
      std::lock_guard g(sockets_mutex);
      all.assign(sockets.begin(), sockets.end());
    }
    if (all.empty()) return;
    for (auto& s : all)
      if (auto ws = s->ws.lock()) ws->close(1000, "room ended");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard g(sockets_mutex);
        if (sockets.empty()) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  static bool send(net::WebSocketSession& ws, const RoomEvent& event) {
    return ws.send_text(base::utf8_lossy(room_event_text(event)));
  }

  // Sends what the room published since the last drain to every socket of the feed; a socket that
  // cannot take it is closed, and every socket once the room has ended.
  static void drain(RoomFeed& feed) {
    std::lock_guard g(feed.mutex);
    if (!feed.subscription) return;
    const auto events = feed.subscription->take();
    for (std::size_t i = 0; i < events.size(); ++i) {
      const auto& e = events[i];
      // A guest shows only the newest reply text: a delta with another right behind it is not
      // sent, and one still waiting on a socket gives way to the next.
      const bool delta = e.kind == RoomEvent::Kind::Delta;
      if (delta && i + 1 < events.size() && events[i + 1].kind == RoomEvent::Kind::Delta) continue;
      const auto bytes = std::make_shared<const std::string>(base::utf8_lossy(room_event_text(e)));
      for (auto& m : feed.members) {
        if (!m.joined) {
          if (m.held.size() >= kRoomEventCapacity) m.held.pop_front();
          m.held.push_back(bytes);
        } else if (!(delta ? m.ws->send_text_replacing(bytes) : m.ws->send_text(bytes))) {
          m.ws->close(1011, "send failed");
        }
      }
    }
    if (!feed.ended && feed.subscription->closed()) {
      feed.ended = true;
      for (const auto& m : feed.members) m.ws->close(1000, "room ended");
    }
  }

  // The live feed of the room, subscribed on its first socket; none when the room has no broadcast.
  std::shared_ptr<RoomFeed> feed_for(const std::string& slug) {
    std::lock_guard g(feeds_mutex);
    if (auto it = feeds.find(slug); it != feeds.end()) {
      std::lock_guard f(it->second->mutex);
      if (it->second->live()) return it->second;
    }
    auto feed = std::make_shared<RoomFeed>();
    std::weak_ptr<RoomFeed> weak = feed;
    auto subscription = access.subscribe_room(slug, [weak] {
      if (auto f = weak.lock()) drain(*f);
    });
    if (!subscription) return nullptr;
    {
      std::lock_guard f(feed->mutex);
      feed->subscription = std::move(subscription);
    }
    feeds[slug] = feed;
    return feed;
  }

  // The socket joins its room's feed, then takes the copy of the room's state: no event falls
  // between, those that came meanwhile follow the copy. False when the room has ended.
  bool join(RoomSocket& socket, const std::shared_ptr<net::WebSocketSession>& ws) {
    const std::string& slug = socket.session.space_id;
    std::shared_ptr<RoomFeed> feed;
    for (int tries = 0; tries < 2 && !feed; ++tries) {
      auto candidate = feed_for(slug);
      if (!candidate) return false;
      std::lock_guard g(candidate->mutex);
      if (!candidate->live()) continue;  // retired or ended meanwhile: a new one
      candidate->members.push_back(RoomFeed::Member{&socket, ws, false, {}});
      feed = std::move(candidate);
    }
    if (!feed) return false;
    socket.feed = feed;  // its close leaves (and retires) it, whatever happens below
    auto state = access.room_snapshot(slug);
    if (!state) return false;
    std::lock_guard g(feed->mutex);
    auto member = std::find_if(feed->members.begin(), feed->members.end(),
                               [&](const RoomFeed::Member& m) { return m.socket == &socket; });
    if (member == feed->members.end()) return false;
    RoomEvent snapshot;
    snapshot.kind = RoomEvent::Kind::Snapshot;
    snapshot.items = std::move(state->items);
    snapshot.last_seq = state->last_seq;
    if (!send(*ws, snapshot)) return false;
    RoomEvent status;
    status.kind = RoomEvent::Kind::Status;
    status.busy = state->busy;
    status.queue = std::move(state->queue);
    send(*ws, status);
    for (auto& q : state->questions) {
      RoomEvent e;
      e.kind = RoomEvent::Kind::Question;
      e.question = std::move(q);
      send(*ws, e);
    }
    for (auto& bytes : member->held)
      if (!ws->send_text(std::move(bytes))) return false;
    member->held.clear();
    member->joined = true;
    return true;
  }

  // The socket leaves its room's feed; the feed's last socket retires it and its subscription.
  void leave(RoomSocket& socket) {
    auto feed = std::exchange(socket.feed, nullptr);
    if (!feed) return;
    {
      std::lock_guard f(feed->mutex);
      std::erase_if(feed->members, [&](const RoomFeed::Member& m) { return m.socket == &socket; });
      if (!feed->members.empty()) return;
      feed->subscription.reset();
    }
    std::lock_guard g(feeds_mutex);
    if (auto it = feeds.find(socket.session.space_id); it != feeds.end() && it->second == feed) feeds.erase(it);
  }

  net::WebSocketHandlers accept(GuestSession session) {
    net::WebSocketHandlers h;
    h.options.max_message_size = 64 * 1024;
    h.options.overflow = net::OverflowPolicy::Close;  // a guest that stops reading is closed
    auto socket = std::make_shared<RoomSocket>();
    socket->session = std::move(session);
    h.on_open = [this, socket](const std::shared_ptr<net::WebSocketSession>& ws) {
      socket->ws = ws;
      routes.socket_opened(socket->session);
      {
        std::lock_guard g(sockets_mutex);
        sockets.push_back(socket);
      }
      count_sockets();
      if (!join(*socket, ws)) ws->close(1011, "room ended");
    };
    h.on_message = [this, socket](net::WebSocketSession& ws, std::string message, bool binary) {
      if (binary) return;
      json f = vek::wire::parse_peer_json(message, kGuestBodyValues);
      if (!f.is_object() || !f.contains("type") || !f["type"].is_string()) return;
      const std::string type = f["type"];
      if (type == "ping") {
        ws.send_text(R"({"type":"pong"})");
      } else if (type == "cancel") {
        on_cancel(*socket);
      } else if (type == "answer") {
        auto now = std::chrono::steady_clock::now();
        if (now - socket->window_start >= std::chrono::seconds(1)) {
          socket->window_start = now;
          socket->answers_in_window = 0;
        }
        if (++socket->answers_in_window > kAnswersPerSecond) return;
        std::string id = f.contains("id") && f["id"].is_string() ? f["id"].get<std::string>() : "";
        std::vector<std::string> selected;
        if (f.contains("selected") && f["selected"].is_array())
          for (const auto& x : f["selected"])
            if (x.is_string()) selected.push_back(x.get<std::string>());
        if (auto refusal =
                access.answer_room_question(socket->session.space_id, id, std::move(selected), socket->session.name)) {
          RoomEvent notice;
          notice.kind = RoomEvent::Kind::Notice;
          notice.text = *refusal;
          send(ws, notice);
        }
      }
    };
    h.on_close = [this, socket](net::WebSocketSession&, const net::WebSocketEnd&) {
      leave(*socket);
      routes.socket_closed(socket->session);
      {
        std::lock_guard g(sockets_mutex);
        sockets.remove(socket);
      }
      count_sockets();
    };
    return h;
  }

  void on_cancel(const RoomSocket& socket) {
    const std::uint64_t now = routes.now_ms();
    std::optional<GuestSession> live;
    std::optional<std::string> left;
    access.with_sessions(
        [&](GuestSessionStore& store) { live = store.authenticate_guest(socket.session.token, now, &left); });
    if (left) access.guests_changed(*left);
    if (!live || !live->editor) return;
    if (auto space = access.space_for_slug(live->space_id); space && space->allow_stop)
      access.cancel_room_turn(space->id);
  }

  std::atomic<std::uint16_t> bound_port{0};
  net::ListenerReach reach = net::ListenerReach::Loopback;  // set before the listener starts

  // A page elsewhere whose name was pointed at this computer sends its own name as Host.
  std::optional<net::Response> foreign_host(const net::Request& r) const {
    auto host = r.header("Host");
    if (host && net::host_names_this_computer(*host, bound_port.load(), r.local_address, {}, reach))
      return std::nullopt;
    return error_reply(guest_api_error(403, "host", "unknown Host"));
  }

  void install() {
    router->fallback([this](const net::Request& r) {
      if (auto refused = foreign_host(r)) return *refused;
      return routes.handle(r);
    });
    // The API, one route per endpoint of its table: each refused on its head before a body byte is
    // read, its body held to the endpoint's limit, and answered from a worker (the reads of files,
    // git and the room's terminal take their time).
    for (const GuestEndpoint& endpoint : GuestRoutes::endpoints()) {
      net::RouteLimits limits;
      limits.body_limit = endpoint.body_limit;
      limits.head_check = [this, &endpoint](const net::Request& head) -> std::optional<net::Response> {
        if (auto refused = foreign_host(head)) return refused;
        return routes.check_endpoint_head(endpoint, head, head.param("slug").value_or(""));
      };
      (void)router->add_deferred(
          std::string(endpoint.method), "/c/{slug}/api/" + std::string(endpoint.name),
          [this, &endpoint](net::Request request, net::Reply reply) {
            workers->post([this, &endpoint, request = std::move(request), reply = std::move(reply)] {
              reply(routes.answer(endpoint, request));
            });
          },
          limits);
    }
    (void)router->websocket("/c/{slug}/ws",
                            [this](const net::Request& r) -> std::variant<net::Response, net::WebSocketHandlers> {
                              if (auto refused = foreign_host(r)) return *refused;
                              auto slug = r.param("slug").value_or("");
                              auto verdict = routes.check_upgrade(r, slug);
                              if (auto* e = std::get_if<GuestApiError>(&verdict)) return error_reply(*e);
                              return accept(std::get<GuestSession>(std::move(verdict)));
                            });
  }
};

GuestServer::GuestServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GuestServer::~GuestServer() {
  {
    std::lock_guard g(impl_->tick_mutex);
    impl_->stopping = true;
  }
  impl_->tick_cv.notify_all();
  if (impl_->tick_thread.joinable()) impl_->tick_thread.join();
  impl_->end_sockets();
  if (impl_->listener) impl_->listener->stop();
  impl_->workers.reset();
}

Result<std::unique_ptr<GuestServer>> GuestServer::start(RoomAccess& access, GuestServerOptions options) {
  const std::string where = fmt::format("{}:{}", options.bind, options.port);
  auto address = literal_address(options.bind);
  if (!address) return err(fmt::format("bind collaboration server on {}: {}", where, address.error()));
  auto impl = std::make_unique<Impl>(access, std::move(options));
  impl->reach = net::reach_of_bind(*address);
  impl->install();
  net::ListenerConfig config;
  config.address = *address;
  config.port = impl->options.port;
  config.thread_name = "vek-collab";
  config.head_timeout = std::chrono::seconds(20);
  config.body_limit = kGuestSmallBodyLimit;  // the API's JSON routes take up to 4 MiB
  config.max_connections = 256;
  // A room event goes to each guest as it comes (a streamed reply's next words): not held back for
  // the acknowledgement of the one before, which a guest's side may delay by tens of milliseconds.
  config.no_delay = true;
  // A few addresses never hold every slot: each may take a sixteenth of them.
  config.max_per_address = kGuestSlotsPerAddress;
  // When every slot is taken, heads that drip make way for a newcomer; a network may have a
  // quarter of the slots waiting for their heads before its own oldest make way.
  config.make_room_for_newcomers = true;
  config.max_heads_per_network = 64;
  // A body that drips holds its slot for the read timeout and what its length takes at the least
  // rate; the largest (4 MiB) at that rate takes 32 s and so fits a slow network.
  config.min_body_rate = kGuestBodyMinRate;
  // Guests over the relay share this computer's address: each holds the share of its own session
  // or visit.
  config.caller_of = [raw = impl.get()](const net::Request& head) { return raw->routes.slot_caller(head); };
  // Bodies held at once, prompts with their pictures above all: sixteen of the largest.
  config.max_body_bytes_in_flight = 16 * kGuestBodyLimit;
  config.error_response = [](int status) {
    switch (status) {
      case 413: return error_reply(guest_api_error(413, "payload", "request body is too large"));
      case 431: return error_reply(guest_api_error(431, "bad_request", "request head is too large"));
      case 503: return error_reply(guest_api_error(503, "busy", "the collaboration server is busy"));
      default: return error_reply(guest_api_error(status, "bad_request", "malformed request"));
    }
  };
  // A cut, malformed or failed connection is worth a line when a guest's page misbehaves; one
  // the browser closes after its reply is not.
  config.on_connection_error = [](std::string_view error) {
    base::logger(kGuestServerLog)->debug("collab: connection ended error={}", base::log_escape(error));
  };
  auto listener = net::Listener::start(std::move(config), impl->router);
  if (!listener) return err(fmt::format("bind collaboration server on {}: {}", where, listener.error()));
  impl->listener = std::move(*listener);
  impl->bound_port = impl->listener->port();
  impl->tick_thread = std::thread([raw = impl.get()] {
    pthread_setname_np(pthread_self(), "vek-collab-tick");
    raw->tick_loop();
  });
  return std::unique_ptr<GuestServer>(new GuestServer(std::move(impl)));
}

std::uint16_t GuestServer::port() const { return impl_->listener->port(); }
const std::string& GuestServer::address() const { return impl_->listener->address(); }
std::size_t GuestServer::open_room_sockets() const {
  std::lock_guard g(impl_->sockets_mutex);
  return impl_->sockets.size();
}

}  // namespace veknative::collab
