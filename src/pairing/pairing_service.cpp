#include "pairing/pairing_service.hpp"

#include <algorithm>
#include <cstdlib>

#include <boost/asio/ip/address.hpp>
#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "pairing/pairing_impl.hpp"
#include "vek/sys/uuid.hpp"

namespace veknative::pairing {

namespace {

std::chrono::milliseconds ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from);
}

// The text of a listen error without the layer's "listen on {address}:{port}: " in front.
std::string reason_of(const std::string& error) {
  auto at = error.find(": ");
  return at == std::string::npos ? error : error.substr(at + 2);
}

}  // namespace

std::uint16_t port_from_text(const std::optional<std::string>& text, std::uint16_t fallback) {
  if (!text) return fallback;
  std::string_view v = base::trim_unicode(*text);
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty() || v.size() > 5 || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return fallback;
  unsigned long n = std::stoul(std::string(v));
  return n > 65535 ? fallback : static_cast<std::uint16_t>(n);
}

PairingConfig pairing_config_from_env() {
  return pairing_config_from_env([](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  });
}

PairingConfig pairing_config_from_env(const std::function<std::optional<std::string>(const char*)>& env) {
  PairingConfig c;
  c.pairing_port = port_from_text(env("VEK_PAIRING_PORT"), 17890);
  c.discovery_port = port_from_text(env("VEK_PAIRING_DISCOVERY_PORT"), 17891);
  return c;
}

std::optional<std::string> lan_host_url_of(const std::string& url) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed || !parsed->has_authority()) return std::nullopt;
  const auto& u = *parsed;
  switch (u.host_type()) {
    case boost::urls::host_type::ipv4: {
      auto a = u.host_ipv4_address().to_uint();
      if (a == 0 || (a >> 24) == 127) return std::nullopt;
      break;
    }
    case boost::urls::host_type::ipv6: {
      auto a = u.host_ipv6_address();
      if (a.is_unspecified() || a.is_loopback()) return std::nullopt;
      break;
    }
    case boost::urls::host_type::name: {
      std::string host = base::ascii_lower(u.encoded_host());
      if (host.empty() || host == "localhost" || host == "127.0.0.1" || host == "host.docker.internal")
        return std::nullopt;
      break;
    }
    default: return std::nullopt;
  }
  std::string out = url;
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

std::string new_pairing_code() {
  auto u = vek::sys::new_uuid_v4();
  std::uint32_t n = (std::uint32_t(u[0]) << 24) | (std::uint32_t(u[1]) << 16) | (std::uint32_t(u[2]) << 8) | u[3];
  return fmt::format("{:06}", n % 1000000);
}

std::string new_pairing_secret() {
  return vek::sys::uuid_simple(vek::sys::new_uuid_v4()) + "." + vek::sys::uuid_simple(vek::sys::new_uuid_v4());
}

std::optional<std::string> phone_host_url(const PairingState& state, const std::optional<std::string>& local_ip) {
  if (!state.host || !state.host->token) return std::nullopt;
  const std::string& token = *state.host->token;
  if (state.lan_gateway_port) {
    std::string host = "127.0.0.1";
    if (local_ip) {
      boost::system::error_code ec;
      auto addr = boost::asio::ip::make_address(*local_ip, ec);
      bool loop = ec || (addr.is_v4() && ((addr.to_v4().to_uint() >> 24) == 127 || addr.to_v4().is_unspecified())) ||
                  (addr.is_v6() && (addr.to_v6().is_unspecified() || addr.to_v6().is_loopback()));
      if (!loop) {
        host = addr.to_string();
        if (host.find(':') != std::string::npos) host = "[" + host + "]";
      }
    }
    return fmt::format("http://{}:{}?token={}", host, *state.lan_gateway_port, token);
  }
  if (state.lan_host_url) {
    std::string url = state.host->url;
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url + "?token=" + token;
  }
  return std::nullopt;
}

relay::PairingStoreData store_with_device(const relay::PairingStoreData& store, const std::string& device_id,
                                          const std::string& name, const std::string& platform,
                                          const std::string& secret, std::uint64_t unix_now) {
  auto copy = store;
  std::erase_if(copy.paired_devices, [&](const auto& d) { return d.device_id == device_id; });
  copy.paired_devices.push_back({device_id, name, platform, base::sha256_hex(secret), unix_now, unix_now});
  return copy;
}

json pairing_info_json(const PairingSnapshot& s) {
  return json{{"discoveryPort", s.discovery_port}, {"hostId", s.host_id},       {"hostName", s.host_name},
              {"lanAvailable", s.lan_available},   {"machineId", s.machine_id}, {"pairing", s.code.has_value()},
              {"pairingPort", s.pairing_port},     {"platform", s.platform},    {"v", 1}};
}

json pairing_info_route_json(const PairingSnapshot& s, std::uint64_t unix_now_ms) {
  json j = pairing_info_json(s);
  if (s.code) {
    auto left = static_cast<std::uint64_t>(std::max<std::int64_t>(0, s.code_time_left.count()));
    j["codeExpiresAtMs"] = unix_now_ms > UINT64_MAX - left ? UINT64_MAX : unix_now_ms + left;
  } else {
    j["codeExpiresAtMs"] = nullptr;
  }
  j["lanGatewayPort"] = s.lan_gateway_port ? json(*s.lan_gateway_port) : json(nullptr);
  j["ok"] = true;
  return j;
}

std::uint64_t PairingService::Impl::unix_now() const {
  if (config.unix_clock) return config.unix_clock();
  auto d = std::chrono::system_clock::now().time_since_epoch();
  return d.count() < 0 ? 0 : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

std::uint64_t PairingService::Impl::unix_now_ms() const {
  if (config.unix_clock) return config.unix_clock() * 1000;
  auto d = std::chrono::system_clock::now().time_since_epoch();
  return d.count() < 0 ? 0
                       : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

void PairingService::Impl::new_code_locked(Clock::time_point t) {
  state.code = new_pairing_code();
  state.code_expires_at = t + kCodeTtl;
  state.claim_failures.clear();
}

void PairingService::Impl::renew_code_locked(Clock::time_point t) {
  state.code_failures.clear();
  state.code_locked = false;
  state.last_failed_address.clear();
  new_code_locked(t);
}

std::string PairingFailure::message() const {
  switch (kind) {
    case Kind::PairingPort: return fmt::format("配对端口 {} 无法监听：{}", port, reason);
    case Kind::DiscoveryPort: return fmt::format("发现端口 {} 无法监听：{}", port, reason);
    case Kind::RecordNotSaved: break;
  }
  return "无法保存配对信息：" + reason;
}

PairingSnapshot PairingService::Impl::snapshot() const {
  PairingSnapshot s;
  std::lock_guard lock(state_mutex);
  const auto t = now();
  const auto& st = state;
  s.host_id = st.store.host_id;
  s.machine_id = st.store.machine_id;
  s.host_name = st.store.host_name;
  s.platform = st.store.platform;
  s.lan_host_url = st.lan_host_url;
  s.error = st.error;
  s.store_unsaved = st.store_unsaved;
  s.lan_gateway_port = st.lan_gateway_port;
  s.code_locked = st.code_locked;
  s.failed_claims = static_cast<std::uint32_t>(st.code_failures.size());
  if (!st.last_failed_address.empty()) s.last_failed_address = st.last_failed_address;
  if (st.code && st.code_expires_at > t) {
    s.code = st.code;
    s.code_time_left = ms_between(t, st.code_expires_at);
    s.code_expires_at = st.code_expires_at;
  }
  if (st.pending_request && st.pending_request->status == RequestStatus::pending &&
      st.pending_request->expires_at > t) {
    const auto& r = *st.pending_request;
    s.pending_request = PendingRequestView{
        r.request_id, r.device_id, r.device_name, r.platform, r.code, r.verify_code, ms_between(t, r.expires_at)};
  }
  s.lan_available = st.lan_available();
  for (const auto& d : st.store.paired_devices)
    s.paired_devices.push_back({d.device_id, d.name, d.platform, d.paired_at, d.last_seen_at});
  std::stable_sort(s.paired_devices.begin(), s.paired_devices.end(), [](const auto& a, const auto& b) {
    return std::max(a.paired_at, a.last_seen_at) > std::max(b.paired_at, b.last_seen_at);
  });
  s.running = running.load();
  {
    std::lock_guard err_lock(last_error_mutex);
    s.last_error = last_error;
  }
  s.pairing_port = pairing_port.load();
  s.discovery_port = discovery_port.load();
  return s;
}

void PairingService::Impl::stop() {
  if (stopping.exchange(true)) return;
  running = false;
  if (listener) listener->stop();
  // The discovery thread waits for a probe without a time limit: the interrupt ends its wait.
  if (discovery) discovery->interrupt();
  if (discovery_thread.joinable()) discovery_thread.join();
  listener.reset();
  discovery.reset();
  pairing_log()->info("pairing: LAN pairing service stopped");
}

namespace {

// Answers discovery probes (see answer_discovery) with the pairing info, until the stop.
void run_discovery(PairingService::Impl& s) {
  while (!s.stopping) {
    // No time limit: a thread at rest sleeps until a probe comes or the stop interrupts it.
    auto got = s.discovery->receive(net::UdpSocket::kNoLimit);
    if (!got) {
      pairing_log()->warn("pairing: discovery socket failed error={}", base::log_escape(got.error()));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      continue;
    }
    if (!*got || !answer_discovery(s, (*got)->bytes, (*got)->from_address, (*got)->from_port, Clock::now())) continue;
    (void)s.discovery->send_to(pairing_info_json(s.snapshot()).dump(), (*got)->from_address, (*got)->from_port);
  }
}

}  // namespace

// The answer is many times the probe's size and UDP senders are not checked, so a forged
// sender could aim the answers at a third party: they are paced per address and never go to the
// ports of system services.
bool answer_discovery(PairingService::Impl& s, std::string_view text, const std::string& from_address,
                      unsigned short from_port, Clock::time_point now) {
  if (text.size() > 2048) return false;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text != "VEKPAIR1" || from_port < 1024) return false;
  constexpr auto kPace = std::chrono::seconds(1);
  auto& answered = s.discovery_answered;
  if (auto it = answered.find(from_address); it != answered.end() && now - it->second < kPace) return false;
  if (answered.size() >= 4096) std::erase_if(answered, [&](const auto& e) { return now - e.second >= kPace; });
  if (answered.size() >= 4096) return false;  // a flood from many addresses: quiet until it passes
  answered[from_address] = now;
  return true;
}

PairingService::PairingService(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PairingService::~PairingService() { impl_->stop(); }

std::shared_ptr<PairingService> start_pairing_service(HostTarget host, PairingConfig config) {
  auto impl = std::make_unique<PairingService::Impl>();
  impl->config = std::move(config);
  auto& s = *impl;
  s.store_path = s.config.store_path.empty() ? relay::pairing_store_path() : s.config.store_path;
  const auto& path = s.store_path;
  const bool existed = [&] {
    std::error_code ec;
    return std::filesystem::exists(path, ec) && !ec;
  }();

  auto loaded = relay::load_pairing_store(path);
  auto id = relay::machine_id_from_env();
  std::string machine_id = id ? *id : relay::machine_identity(path);
  if (loaded.store.machine_id != machine_id) {
    loaded.store.machine_id = machine_id;
    if (loaded.durable) {
      if (auto saved = relay::save_pairing_store(loaded.store, path); !saved)
        pairing_log()->warn("pairing: cannot sync the store machineId with the identity file path={} error={}",
                            path.string(), saved.error());
    } else {
      pairing_log()->warn(
          "pairing: store is not durable; using the shared fallback machine identity path={} machine_id={}",
          base::log_escape(path.string()), base::log_escape(machine_id));
    }
  }
  if (!existed && !std::filesystem::exists(path)) {
    if (auto saved = relay::save_pairing_store(loaded.store, path); !saved) {
      pairing_log()->warn("pairing: cannot persist the initial identity error={}", saved.error());
      loaded.error = saved.error();
    } else {
      loaded.durable = true;
    }
  }
  // An identity the file could not take holds for this run; the desk is told why.
  if (!loaded.durable) s.state.store_unsaved = loaded.error.empty() ? std::string("not saved") : loaded.error;
  s.state.store = std::move(loaded.store);
  s.state.lan_host_url = lan_host_url_of(host.url);
  if (!s.state.lan_host_url)
    pairing_log()->info(
        "pairing: Host is loopback-only; LAN pairing becomes available once the LAN gateway is attached endpoint={}",
        host.url);
  s.state.host = std::move(host);

  auto fail = [&](PairingFailure failure) {
    const std::string message = failure.message();
    pairing_log()->warn("pairing: {}", base::log_escape(message));
    {
      std::lock_guard lock(s.last_error_mutex);
      s.last_error = message;
    }
    s.state.error = std::move(failure);
    return std::shared_ptr<PairingService>(new PairingService(std::move(impl)));
  };

  net::ListenerConfig lc;
  lc.address = s.config.bind_address;
  lc.port = s.config.pairing_port;
  lc.thread_name = "vek-pairing-api";
  // Phones are few and send their request at once: 32 slots, 2 per address, and a head within
  // 3 s keep slow clients from a few addresses from holding a phone out.
  lc.max_connections = 32;
  lc.max_per_address = 2;
  // Slow heads make way for a phone when the slots are taken: the phones of one LAN share a
  // network, so its heads beyond eight make way too, and a phone's own head is over in a moment.
  lc.make_room_for_newcomers = true;
  lc.max_heads_per_network = 8;
  lc.answer_when_full = false;
  lc.head_timeout = std::chrono::seconds(3);
  lc.read_timeout = std::chrono::seconds(5);
  lc.write_timeout = std::chrono::seconds(5);
  lc.request_timeout = std::chrono::seconds(10);
  lc.head_limit = 20480;
  lc.body_limit = 16384;
  lc.error_response = pairing_refusal;
  PairingService::Impl* self = impl.get();
  auto listener = net::Listener::start(std::move(lc), pairing_router(*self));
  if (!listener) return fail({PairingFailure::Kind::PairingPort, s.config.pairing_port, reason_of(listener.error())});

  net::UdpOptions uo;
  uo.max_datagram = 2049;  // one more than a request may have, so a longer one is seen as such
  auto udp = net::UdpSocket::bind(s.config.bind_address, s.config.discovery_port, uo);
  if (!udp) {
    (*listener)->stop();
    return fail({PairingFailure::Kind::DiscoveryPort, s.config.discovery_port, reason_of(udp.error())});
  }
  s.listener = std::move(*listener);
  s.discovery = std::move(*udp);
  s.pairing_port = s.listener->port();
  s.discovery_port = s.discovery->port();
  s.running = true;

  auto service = std::shared_ptr<PairingService>(new PairingService(std::move(impl)));
  service->refresh_pairing_code();
  self->discovery_thread = std::thread([self] { run_discovery(*self); });
  bool lan;
  {
    std::lock_guard lock(self->state_mutex);
    lan = self->state.lan_available();
  }
  pairing_log()->info("pairing: LAN pairing service listening pairing_port={} discovery_port={} host={} lan={}",
                      self->pairing_port.load(), self->discovery_port.load(), self->state.store.host_id, lan);
  return service;
}

std::optional<std::pair<std::string, std::chrono::milliseconds>> PairingService::refresh_pairing_code() {
  auto& s = *impl_;
  std::lock_guard lock(s.state_mutex);
  if (!s.running || !s.state.lan_available() || s.state.code_locked) return std::nullopt;
  const auto t = s.now();
  if (s.state.code && s.state.code_expires_at > t)
    return std::pair(*s.state.code, ms_between(t, s.state.code_expires_at));
  s.new_code_locked(t);
  pairing_log()->info("pairing: automatically generated a pairing code");
  return std::pair(*s.state.code, std::chrono::duration_cast<std::chrono::milliseconds>(kCodeTtl));
}

std::optional<std::pair<std::string, std::chrono::milliseconds>> PairingService::renew_pairing_code() {
  auto& s = *impl_;
  std::lock_guard lock(s.state_mutex);
  if (!s.running || !s.state.lan_available()) return std::nullopt;
  const bool was_locked = s.state.code_locked;
  s.renew_code_locked(s.now());
  pairing_log()->info("pairing: a new pairing code from the desk{}", was_locked ? "; pairing by code unlocked" : "");
  return std::pair(*s.state.code, std::chrono::duration_cast<std::chrono::milliseconds>(kCodeTtl));
}

void PairingService::set_lan_port(std::optional<std::uint16_t> port) {
  auto& s = *impl_;
  bool refresh = false;
  {
    std::lock_guard lock(s.state_mutex);
    const auto old = s.state.lan_gateway_port;
    s.state.lan_gateway_port = port;
    if (!s.state.lan_available()) {
      s.state.code.reset();
      return;
    }
    refresh = old != port;
  }
  if (refresh) refresh_pairing_code();
}

void PairingService::set_host(HostTarget host) {
  auto& s = *impl_;
  auto lan = lan_host_url_of(host.url);
  {
    std::lock_guard lock(s.state_mutex);
    s.state.host = std::move(host);
    s.state.lan_host_url = lan;
  }
  if (lan) refresh_pairing_code();
}

PairingSnapshot PairingService::snapshot() const { return impl_->snapshot(); }

void PairingService::set_waker(std::function<void()> waker) { impl_->changed.set(std::move(waker)); }

bool PairingService::remove_paired_device(const std::string& device_id) {
  auto& s = *impl_;
  std::lock_guard lock(s.state_mutex);
  auto removed = std::erase_if(s.state.store.paired_devices, [&](const auto& d) { return d.device_id == device_id; });
  if (removed == 0) return false;
  if (auto saved = relay::save_pairing_store(s.state.store, s.store_path); !saved) {
    pairing_log()->warn("pairing: cannot persist removal of a paired device error={}", saved.error());
    return false;
  }
  pairing_log()->info("pairing: removed a paired device device_id={}", base::log_escape(device_id));
  return true;
}

bool PairingService::approve_pairing_request(const std::string& request_id) {
  auto& s = *impl_;
  std::lock_guard lock(s.state_mutex);
  const auto t = s.now();
  auto& req = s.state.pending_request;
  if (!req || req->request_id != request_id || req->status != RequestStatus::pending || !(req->expires_at > t))
    return false;
  auto url = phone_host_url(s.state, req->local_ip);
  if (!url) return false;
  std::string secret = new_pairing_secret();
  const auto unix_now = s.unix_now();
  auto copy = store_with_device(s.state.store, req->device_id, req->device_name, req->platform, secret, unix_now);
  if (auto saved = relay::save_pairing_store(copy, s.store_path); !saved) {
    pairing_log()->warn("pairing: cannot persist an approved request error={}", base::log_escape(saved.error()));
    s.state.error = PairingFailure{PairingFailure::Kind::RecordNotSaved, 0, saved.error()};
    return false;
  }
  s.state.store = std::move(copy);
  s.state.error.reset();
  req->status = RequestStatus::approved;
  req->secret = std::move(secret);
  req->host_url = std::move(url);
  pairing_log()->info("pairing: connection request approved device_id={} device_name={}",
                      base::log_escape(req->device_id), base::log_escape(req->device_name));
  return true;
}

bool PairingService::deny_pairing_request(const std::string& request_id) {
  auto& s = *impl_;
  std::lock_guard lock(s.state_mutex);
  const auto t = s.now();
  auto& req = s.state.pending_request;
  if (!req || req->request_id != request_id || req->status != RequestStatus::pending) return false;
  req->status = req->expires_at > t ? RequestStatus::denied : RequestStatus::expired;
  pairing_log()->info("pairing: connection request denied");
  return true;
}

}  // namespace veknative::pairing
