#include "relay/client.hpp"

#include <algorithm>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/log.hpp"
#include "base/text.hpp"
#include "host/lan_address.hpp"
#include "net/service_thread.hpp"
#include "net/web_url.hpp"
#include "relay/cycle.hpp"
#include "relay/pairing.hpp"
#include "relay/records.hpp"
#include "relay/request.hpp"

namespace veknative::relay {

// ---- configuration --------------------------------------------------------------------------

const char* tunnel_mode_text(TunnelMode m) { return m == TunnelMode::Frp ? "frp" : "direct"; }

std::optional<TunnelMode> parse_tunnel_mode(std::string_view text) {
  std::string t = base::ascii_lower(base::trim_unicode(text));
  if (t == "direct" || t == "none" || t == "lan") return TunnelMode::Direct;
  if (t == "frp" || t == "frpc" || t == "tcp") return TunnelMode::Frp;
  return std::nullopt;
}

std::optional<RelayClientConfig> relay_config_from_options(const RelayOptions& o) {
  if (!o.relay) return std::nullopt;
  std::string url = normalize_base_url(*o.relay);
  if (url.empty()) return std::nullopt;
  RelayClientConfig c;
  c.base_url = url;
  c.account = o.account;
  c.password = o.password;
  c.trusted_host = o.trusted_host;
  const char* mode = std::getenv("VEK_RELAY_TUNNEL");
  c.frp_requested = mode && base::valid_utf8(mode) && parse_tunnel_mode(mode) == TunnelMode::Frp;
  return c;
}

// ---- Host binding ---------------------------------------------------------------------------

namespace {
enum class HostNamed : std::uint8_t { Other, Loopback, Unspecified, ContainerHost };

// A host in the form a URL writes it: an IPv6 address in one pair of brackets, whether it came
// with none or with several.
std::string bracketed(std::string_view host) {
  while (!host.empty() && host.front() == '[') host.remove_prefix(1);
  while (!host.empty() && host.back() == ']') host.remove_suffix(1);
  return host.find(':') != std::string_view::npos ? "[" + std::string(host) + "]" : std::string(host);
}

// What a host (in brackets or not when IPv6) names, read as a browser reads it: every spelling of
// one address is one, "127.1" and "[0::1]" as much as "127.0.0.1" and "[::1]", an IPv4 address
// carried in IPv6 ("[::ffff:127.0.0.1]") as that address, and a name with its root dot
// ("localhost.") as the name.
HostNamed what_host_names(std::string_view written) {
  const std::string as_host = bracketed(written);
  auto read = net::web_host(as_host);
  std::string host = read ? std::move(*read) : base::ascii_lower(as_host);
  if (host.size() > 1 && host.back() == '.') host.pop_back();
  // Other loopback numbers ("127.0.0.2") are not counted: a relay may name one on purpose.
  for (std::string_view loopback : {"localhost", "127.0.0.1", "[::1]", "[::ffff:7f00:1]"})
    if (host == loopback) return HostNamed::Loopback;
  for (std::string_view unspecified : {"0.0.0.0", "[::]", "[::ffff:0:0]"})
    if (host == unspecified) return HostNamed::Unspecified;
  if (host == "host.docker.internal") return HostNamed::ContainerHost;
  return HostNamed::Other;
}

// The URL's host in the form a browser gives it ("127.1" and "LOCALHOST" are the loopback hosts
// they name), with its port; none without a host or a port.
std::optional<net::WebAuthority> host_and_port(std::string_view url) {
  auto a = net::web_authority(base::trim_unicode(url));
  if (!a || a->host.empty() || !a->port) return std::nullopt;
  return std::move(a).value();
}
}  // namespace

std::optional<std::string> url_authority(std::string_view url) {
  auto a = host_and_port(url);
  if (!a) return std::nullopt;
  return fmt::format("{}:{}", a->host, *a->port);
}

RelayHostBinding relay_host_binding(std::string_view url, std::optional<std::string> launch_token, TunnelMode mode) {
  RelayHostBinding b;
  b.host_name = stored_host_name();
  b.launch_token = launch_token.value_or("");
  b.tunnel_mode = mode;
  std::optional<std::string> bind_override;
  if (const char* v = std::getenv("VEK_RELAY_HOST_BIND"); v && base::valid_utf8(v)) {
    std::string t(base::trim_unicode(v));
    if (!t.empty()) bind_override = t;
  }
  b.host_authority = url_authority(url);
  if (auto a = host_and_port(url)) {
    const std::string& H = a->host;
    const std::string port = std::to_string(*a->port);
    // The relay's data plane cannot reach this computer's loopback or unspecified address: the
    // override or the LAN address stands in for it. The name a container gives its host machine
    // is a real route from there and stays.
    const HostNamed named = what_host_names(H);
    if (named == HostNamed::Loopback || named == HostNamed::Unspecified) {
      if (bind_override && what_host_names(*bind_override) != HostNamed::Unspecified)
        b.upstream = bracketed(*bind_override) + ":" + port;
      else if (auto lan = host::local_lan_address())
        b.upstream = *lan + ":" + port;
      else
        b.upstream = H + ":" + port;
    } else {
      b.upstream = bracketed(H) + ":" + port;
    }
  }
  b.machine_id = relay_machine_id();
  return b;
}

bool names_local_authority(std::string_view authority) {
  const std::string_view t = base::trim_unicode(authority);
  // The host is read three ways, and any one naming this computer counts: the text before the
  // last ":" (a port cut off), the bracketed part of "[v6]:port", and the whole text (no port, or
  // a bare IPv6 address such as "::1", whose last group the port cut would take).
  std::vector<std::string_view> readings{t};
  if (auto colon = t.rfind(':'); colon != std::string_view::npos) readings.push_back(t.substr(0, colon));
  if (t.starts_with('['))
    if (auto close = t.find(']'); close != std::string_view::npos) readings.push_back(t.substr(0, close + 1));
  return std::ranges::any_of(readings,
                             [](std::string_view written) { return what_host_names(written) != HostNamed::Other; });
}

std::optional<std::string> check_trusted_host(const std::optional<std::string>& from_control_plane,
                                              const std::optional<std::string>& configured) {
  for (const auto* c : {&from_control_plane, &configured}) {
    if (!*c) continue;
    std::string t(base::trim_unicode(**c));
    if (t.empty()) continue;
    if (names_local_authority(t)) {
      relay_log()->warn(
          "relay: refusing a loopback --trusted-host authority (must be the relay data-plane hostname) authority={}",
          base::log_escape(t));
      continue;
    }
    return t;
  }
  return std::nullopt;
}

// ---- shared state ---------------------------------------------------------------------------

RelayShared::RelayShared(std::string base_url, std::optional<RelayHostBinding> binding) {
  status_.base_url = std::move(base_url);
  token_epoch_.store(binding ? binding->token_epoch : 1);
  host_reachable_.store(binding.has_value());
  pending_ = std::move(binding);
}

void RelayShared::request_stop() {
  {
    std::lock_guard lock(signal_mutex_);
    stop_ = true;
    ++stop_version_;
  }
  signal_cv_.notify_all();
}

bool RelayShared::stop_requested() const {
  std::lock_guard lock(signal_mutex_);
  return stop_;
}

std::uint64_t RelayShared::attach_count() const {
  std::lock_guard lock(signal_mutex_);
  return attach_count_;
}

std::uint64_t RelayShared::stop_version() const {
  std::lock_guard lock(signal_mutex_);
  return stop_version_;
}

RelayShared::Wake RelayShared::wait(std::chrono::steady_clock::time_point deadline, std::uint64_t stop_version,
                                    std::optional<std::uint64_t> attach_seen) const {
  std::unique_lock lock(signal_mutex_);
  Wake wake = Wake::Timeout;
  signal_cv_.wait_until(lock, deadline, [&] {
    if (stop_) return (wake = Wake::Stop), true;
    if (stop_version_ != stop_version) return (wake = Wake::StopChanged), true;
    if (attach_seen && attach_count_ != *attach_seen) return (wake = Wake::Attached), true;
    return false;
  });
  return wake;
}

void RelayShared::notify_all() const {
  { std::lock_guard lock(signal_mutex_); }
  signal_cv_.notify_all();
}

RelayStatus RelayShared::snapshot() const {
  RelayStatus copy;
  {
    std::lock_guard lock(status_mutex_);
    copy = status_;
  }
  copy.host_reachable = host_reachable_.load();
  return copy;
}

std::optional<std::string> RelayShared::public_host() const {
  std::lock_guard lock(status_mutex_);
  return status_.public_host;
}

std::optional<std::string> RelayShared::trusted_host() const {
  std::lock_guard lock(status_mutex_);
  return status_.trusted_host;
}

void RelayShared::set_phase(RelayPhase phase, std::optional<std::string> error) {
  std::lock_guard lock(status_mutex_);
  status_.phase = phase;
  if (error) status_.last_error = cut_error_text(*error);
  status_changed();
}

void RelayShared::set_failed(const RelayError& e) {
  std::lock_guard lock(status_mutex_);
  status_.phase = RelayPhase::Failed;
  status_.last_error = cut_error_text(e.display());
  status_.sign_in = e.sign_in;
  status_changed();
}

void RelayShared::record_registration(const RegisterReply& r) {
  {
    std::lock_guard lock(status_mutex_);
    status_.phase = RelayPhase::Registering;
    status_.host_id = r.host_id;
    status_.slug = r.slug;
    status_.token_epoch = r.token_epoch;
    status_.last_error.reset();
    status_.public_host = r.public_host ? r.public_host : r.slug;
    status_.trusted_host = r.trusted_host;
    status_.data_plane_scheme = r.data_plane_scheme;
    status_.link_url = r.link_url;
    token_epoch_.store(r.token_epoch);
  }
  status_changed();
}

void RelayShared::record_heartbeat_ok(TunnelState tunnel, std::uint32_t epoch) {
  std::lock_guard lock(status_mutex_);
  status_.phase = RelayPhase::Online;
  status_.tunnel_state = tunnel;
  status_.tunnel_ok = tunnel == TunnelState::Running;
  status_.token_epoch = epoch;
  token_epoch_.store(epoch);
  status_.heartbeats = sat_inc(status_.heartbeats);
  status_.last_heartbeat_unix = unix_now();
  status_.last_error.reset();
  status_changed();
}

void RelayShared::record_heartbeat_failure() {
  std::lock_guard lock(status_mutex_);
  status_.heartbeat_failures = sat_inc(status_.heartbeat_failures);
  status_changed();
}

void RelayShared::record_control_plane_error(const RelayError& e) {
  std::string text = e.display();
  {
    std::lock_guard lock(status_mutex_);
    status_.phase = RelayPhase::Retrying;
    status_.last_error = cut_error_text(text);
  }
  relay_log()->warn("relay: retrying after control-plane error error={}", base::log_escape(text));
  status_changed();
}

void RelayShared::record_token_epoch(std::uint32_t epoch) {
  {
    std::lock_guard lock(status_mutex_);
    status_.token_epoch = epoch;
    status_.last_error.reset();
  }
  token_epoch_.store(epoch);
  relay_log()->info("relay: reported a new Host launch token token_epoch={}", epoch);
  status_changed();
}

void RelayShared::set_last_error(std::string_view text) {
  std::lock_guard lock(status_mutex_);
  status_.last_error = cut_error_text(text);
  status_changed();
}

void RelayShared::set_tunnel_failed(std::string_view text) {
  std::lock_guard lock(status_mutex_);
  status_.tunnel_state = TunnelState::Failed;
  status_.tunnel_ok = false;
  status_.last_error = cut_error_text(fmt::format("tunnel: {}", text));
  status_changed();
}

void RelayShared::store_rotated_agent_token(std::string token) {
  std::lock_guard lock(rotated_mutex_);
  rotated_ = std::move(token);
}

std::optional<std::string> RelayShared::take_rotated_agent_token() {
  std::lock_guard lock(rotated_mutex_);
  auto out = std::move(rotated_);
  rotated_.reset();
  return out;
}

bool RelayShared::pending_binding_present() const {
  std::lock_guard lock(binding_mutex_);
  return pending_.has_value();
}

std::optional<RelayHostBinding> RelayShared::take_pending_binding() {
  std::lock_guard lock(binding_mutex_);
  auto out = std::move(pending_);
  pending_.reset();
  return out;
}

void RelayShared::attach(RelayHostBinding binding) {
  std::string name = binding.host_name;
  std::uint32_t epoch = binding.token_epoch;
  {
    std::lock_guard lock(binding_mutex_);
    pending_ = std::move(binding);
  }
  host_reachable_.store(true);
  token_epoch_.store(epoch);
  {
    std::lock_guard lock(signal_mutex_);
    ++attach_count_;
  }
  signal_cv_.notify_all();
  relay_log()->info("relay: Host attached; registering its launch token host={}", base::log_escape(name));
}

void RelayShared::store_pending_launch_token(std::string token) {
  std::lock_guard lock(launch_token_mutex_);
  pending_launch_token_ = std::move(token);
}

std::optional<std::string> RelayShared::take_pending_launch_token() {
  std::lock_guard lock(launch_token_mutex_);
  auto out = std::move(pending_launch_token_);
  pending_launch_token_.reset();
  return out;
}

void RelayShared::store_snapshot(HostSnapshot s) {
  std::lock_guard lock(snapshot_mutex_);
  snapshot_ = std::move(s);
}

HostSnapshot RelayShared::cached_snapshot() const {
  std::lock_guard lock(snapshot_mutex_);
  return snapshot_;
}

std::optional<std::string> wait_for_trusted_host(const RelayShared& shared, Millis limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (auto t = shared.trusted_host()) return t;
    if (std::chrono::steady_clock::now() >= deadline || shared.stop_requested()) return std::nullopt;
    // Waits 50 ms, or less when the client is told to stop meanwhile.
    shared.wait_until(std::min(deadline, std::chrono::steady_clock::now() + Millis(50)),
                      [](std::uint64_t) { return false; });
  }
}

// ---- the thread -----------------------------------------------------------------------------

namespace {

void relay_client_thread(const RelayClientConfig& config, const std::shared_ptr<RelayShared>& shared) {
  std::uint32_t rejections = 0;
  std::uint32_t attempt = 0;
  while (true) {
    if (shared->stop_requested()) {
      shared->set_phase(RelayPhase::Stopped);
      return;
    }
    std::uint64_t before = shared->snapshot().heartbeats;
    auto result = run_relay_cycle(config, shared);
    if (result || result.error().kind == RelayError::Kind::Cancelled) {
      shared->set_phase(RelayPhase::Stopped);
      return;
    }
    const RelayError& e = result.error();
    bool terminal = e.kind == RelayError::Kind::NotConfigured;
    if (!terminal) {
      if (is_auth_rejection(e) || is_forbidden_rejection(e)) {
        if (rejections >= 2)
          terminal = true;
        else
          ++rejections;
      } else {
        rejections = 0;
      }
    }
    if (terminal) {
      relay_log()->warn("relay: embedded client stopped (terminal) error={}", base::log_escape(e.display()));
      shared->set_failed(e);
      return;
    }
    bool was_online = shared->snapshot().heartbeats > before;
    attempt = was_online ? 1 : sat_inc(attempt);
    shared->update([&](RelayStatus& s) { s.reconnects = sat_inc(s.reconnects); });
    shared->record_control_plane_error(e);
    auto base_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(0, config.retry_base_delay.count()));
    std::uint32_t shift = std::min<std::uint32_t>(attempt - 1, 16);
    std::uint64_t delay_ms = base_ms > (30000ULL >> shift) ? 30000 : std::min<std::uint64_t>(base_ms << shift, 30000);
    relay_log()->warn("relay: disconnected; retrying the whole relay cycle attempt={} delay_ms={} error={}", attempt,
                      delay_ms, base::log_escape(e.display()));
    if (sleep_unless_stopped(Millis(delay_ms), *shared)) {
      shared->set_phase(RelayPhase::Stopped);
      return;
    }
  }
}

Result<void, RelayError> check_config(const RelayClientConfig& c) {
  if (!c.enabled) return err(RelayError::not_configured("relay client disabled"));
  if (base::trim_unicode(c.base_url).empty())
    return err(RelayError::not_configured("relay base URL is empty (--relay <url>)"));
  auto u = net::web_authority(c.base_url);
  auto quoted = [](std::string_view s) { return nlohmann::json(std::string(s)).dump(); };
  if (!u)
    return err(RelayError::not_configured(fmt::format("invalid relay base URL {}: {}", quoted(c.base_url), u.error())));
  const std::string& scheme = u->scheme;
  if (scheme != "http" && scheme != "https")
    return err(
        RelayError::not_configured(fmt::format("relay base URL scheme must be http(s), got {}", quoted(scheme))));
  if (c.heartbeat_interval.count() <= 0) return err(RelayError::not_configured("heartbeat interval must be non-zero"));
  if (c.probe_interval.count() <= 0 || c.failure_threshold == 0)
    return err(RelayError::not_configured("host probe interval/failure threshold must be non-zero"));
  return {};
}

}  // namespace

RelayWorker::RelayWorker(std::shared_ptr<RelayShared> shared, std::unique_ptr<net::ServiceThread> thread)
    : shared_(std::move(shared)), thread_(std::move(thread)) {}

RelayWorker::~RelayWorker() { stop(); }
RelayWorker::RelayWorker(RelayWorker&&) noexcept = default;
RelayWorker& RelayWorker::operator=(RelayWorker&& o) noexcept {
  if (this != &o) {
    stop();
    shared_ = std::move(o.shared_);
    thread_ = std::move(o.thread_);
  }
  return *this;
}

void RelayWorker::stop() {
  if (!thread_) return;
  if (shared_) shared_->request_stop();
  thread_->stop();
  thread_.reset();
  if (shared_ && shared_->thread_failed()) relay_log()->warn("relay: worker thread panicked");
}

void RelayWorker::attach_host_launch_token(RelayHostBinding binding) {
  if (shared_) shared_->attach(std::move(binding));
}

Result<RelayWorker, RelayError> spawn_relay_client(RelayClientConfig config, std::optional<RelayHostBinding> binding) {
  if (auto c = check_config(config); !c) return err(std::move(c).error());
  relay_log()->info("relay: starting embedded client relay={} host={} mode={}", base::log_escape(config.base_url),
                    base::log_escape(binding ? binding->host_name : std::string("-")),
                    config.frp_requested ? "frp" : "direct");
  auto shared = std::make_shared<RelayShared>(config.base_url, std::move(binding));
  std::unique_ptr<net::ServiceThread> thread;
  try {
    thread = std::make_unique<net::ServiceThread>("vek-relay-client");
  } catch (const std::system_error& e) {
    return err(RelayError::io_error(e.code()));
  }
  thread->post([config = std::move(config), shared] {
    // What ended the thread is told when it is stopped; the status keeps what it held.
    try {
      relay_client_thread(config, shared);
    } catch (...) {
      shared->note_thread_failure();
    }
  });
  return RelayWorker(std::move(shared), std::move(thread));
}

std::optional<RelayWorker> start_embedded_relay(const RelayOptions& options, std::string_view host_url,
                                                std::optional<std::string> launch_token) {
  auto config = relay_config_from_options(options);
  if (!config) return std::nullopt;
  auto binding = relay_host_binding(host_url, std::move(launch_token),
                                    config->frp_requested ? TunnelMode::Frp : TunnelMode::Direct);
  auto worker = spawn_relay_client(std::move(*config), std::move(binding));
  if (!worker) {
    relay_log()->warn("relay: embedded client not started error={}", base::log_escape(worker.error().display()));
    return std::nullopt;
  }
  return std::move(*worker);
}

}  // namespace veknative::relay
