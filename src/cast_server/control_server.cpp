#include "cast_server/control_server.hpp"

#include <csignal>
#include <cerrno>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/log.hpp"
#include "base/strict_json.hpp"
#include "cast/store_file.hpp"
#include "cast_server/routes.hpp"
#include "host/lan_address.hpp"
#include "net/http_client.hpp"
#include "net/listener.hpp"

namespace veknative::cast_server {

namespace fs = std::filesystem;

struct ControlServerHandle::Impl {
  std::shared_ptr<CastServerState> state;
  std::unique_ptr<net::Listener> control;
  std::unique_ptr<net::Listener> lan;
};

ControlServerHandle::ControlServerHandle(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ControlServerHandle::~ControlServerHandle() { stop(); }

void ControlServerHandle::stop() {
  if (impl_->lan) impl_->lan->stop();
  if (impl_->control) impl_->control->stop();
  impl_->state->jobs->stop();
}

const std::string& ControlServerHandle::token() const { return impl_->state->token; }
std::uint16_t ControlServerHandle::port() const { return impl_->control->port(); }
std::optional<std::uint16_t> ControlServerHandle::lan_port() const {
  if (!impl_->lan) return std::nullopt;
  return impl_->lan->port();
}
const std::optional<std::string>& ControlServerHandle::lan_base() const { return impl_->state->lan_base; }
const CastServerState& ControlServerHandle::state() const { return *impl_->state; }

std::string new_control_token() { return cast::random_hex32(); }

namespace {
net::ListenerConfig listener_config(std::string address, std::uint16_t port, std::string thread,
                                    std::weak_ptr<const CastServerState> state) {
  net::ListenerConfig c;
  c.address = std::move(address);
  c.port = port;
  c.thread_name = std::move(thread);
  c.max_connections = 256;
  // A sixteenth each: a few addresses (slow clients, a script on the network) cannot take all.
  c.max_per_address = 16;
  // When every slot is taken, heads that drip make way for a newcomer; a network may have a
  // quarter of the slots waiting for their heads before its own oldest make way.
  c.make_room_for_newcomers = true;
  c.max_heads_per_network = 64;
  c.no_delay = true;          // small replies (a page turn) go out at once
  c.body_limit = kSmallBody;  // the cast routes carry their own
  // A body comes at a slow phone's pace at least: a claim's few bytes within seconds, the largest
  // page upload within the time it needs; the head, the route and the reply within two minutes.
  c.min_body_rate = kMinBodyRate;
  c.request_timeout = std::chrono::minutes(2);
  // The bodies held at once: the largest upload, or several smaller ones, never one per slot.
  c.max_body_bytes_in_flight = kBodiesInFlight;
  // Phones reached through this process's LAN gateway (and guests over the relay) come from this
  // computer's address: each holds the share of the caller the forwarder names.
  c.caller_of = [state](const net::Request& head) -> std::optional<std::string> {
    auto s = state.lock();
    return s ? slot_caller(head, *s) : std::nullopt;
  };
  c.error_response = [](int status) {
    switch (status) {
      case 413: return reply_error(413, "payload_too_large");
      case 431: return reply_error(431, "headers_too_large");
      case 503: return reply_error(503, "busy");
      default: return reply_error(status, "bad_request");
    }
  };
  return c;
}
}  // namespace

Result<std::unique_ptr<ControlServerHandle>, Error> spawn_control_listener(ControlServerOptions options) {
  // The folder holds every token of the cast API: an older or copied one may be open to others.
  if (auto secured = cast::secure_cast_folder(options.cast_folder); !secured)
    base::logger("VEKNative::cast::server")->warn("cast: {}", base::log_escape(secured.error().full_text()));
  auto state = std::make_shared<CastServerState>(state_for_folder(options.cast_folder));
  // What a writer stopped mid-step left behind goes before the server writes anything.
  if (const auto swept = cast::sweep_cast_leftovers(state->sessions); swept.temporary_files + swept.deck_folders > 0)
    base::logger("VEKNative::cast::server")
        ->info("cast: removed {} temporary files and {} unfinished deck folders that stopped writers left in {}",
               swept.temporary_files, swept.deck_folders, base::log_escape(options.cast_folder.string()));
  state->token = options.token;
  state->screen_lock = options.screen_lock ? options.screen_lock : [] { return platform::ScreenLock::Unknown; };
  state->accept_while_locked = options.accept_while_locked;
  state->renderer = options.renderer;
  state->loopback_port = std::make_shared<std::atomic<std::uint16_t>>(0);

  auto router = std::make_shared<net::Router>();
  std::weak_ptr<const CastServerState> weak = state;
  // Every path of the cast API is matched by its raw shape (route_cast_request), so one route per
  // method takes them all; its head check decides the credential and the body limit before a body
  // byte is read. Paths the pattern cannot take (empty or dot segments) reach the fallback under
  // the listener's small limit.
  net::RouteLimits limits;
  limits.body_limit = kLargestBody;
  limits.head_check = [weak](const net::Request& head) -> std::optional<net::Response> {
    auto s = weak.lock();
    if (!s) return reply_error(503, "busy");
    return check_cast_head(head, *s).refuse;
  };
  for (const char* method : {"GET", "POST", "DELETE"}) {
    VEK_TRY(router->add_deferred(
        method, "/{path...}",
        [weak](net::Request request, net::Reply reply) {
          auto s = weak.lock();
          if (!s) return reply(reply_error(503, "busy"));
          route_cast_request(std::move(request), *s, std::move(reply));
        },
        limits));
  }
  router->fallback([weak](const net::Request& request) {
    auto s = weak.lock();
    if (!s) return reply_error(503, "busy");
    return route_cast_request_now(request, *s);
  });

  auto impl = std::make_unique<ControlServerHandle::Impl>();
  impl->state = state;
  auto control = net::Listener::start(listener_config(options.host, options.port, "vek-cast-control", weak), router);
  if (!control)
    return vek::wire::err(
        Error(fmt::format("bind cast control server on {}:{}", options.host, options.port), {control.error()}));
  impl->control = std::move(control).value();
  state->loopback_port->store(impl->control->port());
  if (options.lan) {
    if (auto lan = net::Listener::start(listener_config("0.0.0.0", 0, "vek-cast-lan", weak), router)) {
      impl->lan = std::move(lan).value();
      if (auto address = host::detect_local_ip(); address && *address != "0.0.0.0" && !address->starts_with("127."))
        state->lan_base = fmt::format("http://{}:{}", *address, impl->lan->port());
    }
  }
  return std::make_unique<ControlServerHandle>(std::move(impl));
}

namespace {
bool process_alive(std::uint32_t pid) {
  if (pid == 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool health_answers(std::uint16_t port) {
  net::HttpClient client;
  net::HttpRequest request;
  request.url = fmt::format("http://127.0.0.1:{}/api/cast/health", port);
  net::HttpCall call;
  call.connect_timeout = std::chrono::milliseconds(250);
  call.total_timeout = std::chrono::milliseconds(1000);
  call.max_body = 4096;
  auto answer = client.send(request, call);
  if (!answer || answer->status != 200) return false;
  auto value = base::parse_json_strict(answer->body);
  return value && value->is_object() && value->contains("ok") && (*value)["ok"] == true;
}

std::mutex g_current_mutex;
std::optional<cast::ControlInfo> g_current;
}  // namespace

std::optional<cast::ControlInfo> read_live_control_info(const fs::path& path) {
  auto info = cast::read_control_info_file(path);
  if (!info || info->port == 0 || info->token.empty()) return std::nullopt;
  if (info->pid && !process_alive(*info->pid)) return std::nullopt;
  if (!health_answers(info->port)) return std::nullopt;
  return info;
}

void remove_control_info_if_ours(const fs::path& path, const cast::ControlInfo& info) {
  auto held = cast::read_control_info_file(path);
  if (!held || held->token != info.token) return;
  std::error_code ec;
  fs::remove(path, ec);
}

void set_current_control_info(cast::ControlInfo info) {
  std::lock_guard lock(g_current_mutex);
  g_current = std::move(info);
}
void clear_current_control_info() {
  std::lock_guard lock(g_current_mutex);
  g_current.reset();
}
std::optional<cast::ControlInfo> current_control_info() {
  std::lock_guard lock(g_current_mutex);
  return g_current;
}

std::optional<cast::ControlInfo> reachable_control_info(const fs::path& control_json) {
  if (auto info = current_control_info()) return info;
  return read_live_control_info(control_json);
}

}  // namespace veknative::cast_server
