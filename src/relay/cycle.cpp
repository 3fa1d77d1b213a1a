#include "relay/cycle.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>

#include <fmt/format.h>

#include "base/config_root.hpp"
#include "base/json_writer.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "net/service_thread.hpp"
#include "relay/json_lookup.hpp"
#include "relay/link.hpp"
#include "relay/metrics.hpp"
#include "relay/pairing.hpp"
#include "relay/records.hpp"
#include "relay/request.hpp"

namespace veknative::relay {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

bool blank(std::string_view s) { return base::trim_unicode(s).empty(); }

RetrySettings retry_of(const RelayClientConfig& c) { return RetrySettings{c.request_attempts, c.retry_base_delay}; }

void publish_tunnel_state(RelayShared& shared, const DataPlane& plane) {
  TunnelState st = plane.state();
  shared.update([&](RelayStatus& s) {
    s.tunnel_state = st;
    s.tunnel_ok = st == TunnelState::Running;
  });
}

// ---- stores -----------------------------------------------------------------------------------

std::optional<RelaySession> load_account_session(TokenStore& store, const RelayClientConfig& config) {
  auto s = store.load_session();
  if (!s) {
    relay_log()->debug("relay: ignoring an unreadable token store error={}", base::log_escape(s.error().display()));
    return std::nullopt;
  }
  if (!*s || blank((*s)->token) || (*s)->base_url != config.base_url) return std::nullopt;
  return **s;
}

void save_session_logged(TokenStore& store, const RelaySession& s) {
  if (auto r = store.save_session(s); !r)
    relay_log()->warn("relay: cannot persist the account session error={}", base::log_escape(r.error().display()));
}

std::optional<AgentCredential> load_agent_credential(TokenStore& store, const RelayClientConfig& config) {
  auto c = store.load_credential();
  if (!c) {
    relay_log()->debug("relay: ignoring an unreadable agent credential error={}",
                       base::log_escape(c.error().display()));
    return std::nullopt;
  }
  if (!*c) return std::nullopt;
  const AgentCredential& cred = **c;
  if (cred.base_url != config.base_url || blank(cred.agent_token) ||
      expires_within_30s(cred.expires_at_unix, unix_now()))
    return std::nullopt;
  relay_log()->debug("relay: loaded the stored agent credential host_id={}", base::log_escape(cred.host_id));
  return cred;
}

bool save_agent_credential_logged(TokenStore& store, const AgentCredential& c) {
  if (auto r = store.save_credential(c); !r) {
    relay_log()->warn("relay: cannot persist the agent credential error={}", base::log_escape(r.error().display()));
    return false;
  }
  return true;
}

void clear_rejected_credentials(TokenStore& store, bool session_rejected, bool agent_rejected,
                                std::optional<RelaySession>& session, std::optional<AgentCredential>& credential) {
  if (session_rejected) {
    session.reset();
    if (auto r = store.clear_session(); !r)
      relay_log()->debug("relay: cannot clear rejected session error={}", base::log_escape(r.error().display()));
  }
  if (session_rejected || agent_rejected) {
    credential.reset();
    if (auto r = store.clear_credential(); !r)
      relay_log()->debug("relay: cannot clear rejected agent credential error={}",
                         base::log_escape(r.error().display()));
  }
}

// ---- sign-in ----------------------------------------------------------------------------------

struct Run {
  const RelayClientConfig& config;
  const std::shared_ptr<RelayShared>& shared;
  std::string api_base;
  std::shared_ptr<net::HttpClient> client;
  std::unique_ptr<TokenStore> store;
  std::optional<RelaySession> session;
  std::optional<AgentCredential> credential;
  std::optional<RelayHostBinding> host;
  std::string launch_token;
  std::uint32_t token_epoch = 1;
  std::uint64_t attach_seen = 0;
  std::uint32_t rejections = 0;
  Millis reregister_wait{0};  // the next pacing wait before a registration; 0: none yet
  std::minstd_rand jitter{std::random_device{}()};
};

// The wait before registering again after a pass: the back-off doubles across passes in which no
// heartbeat got through and starts over after one that did.
Millis next_reregister_wait(Run& run, bool heartbeat_ok) {
  const Millis base = std::max(run.config.reregister_delay, Millis(1));
  const Millis top = std::max(run.config.reregister_delay_max, base);
  if (heartbeat_ok || run.reregister_wait.count() == 0)
    run.reregister_wait = base;
  else
    run.reregister_wait = std::min(top, run.reregister_wait * 2);
  const auto half = run.reregister_wait.count() / 2;
  std::uniform_int_distribution<std::int64_t> spread(0, half);
  return Millis(run.reregister_wait.count() - spread(run.jitter));
}

std::optional<std::uint64_t> reply_expiry(const json& reply, std::string_view token, std::uint64_t saved_at) {
  if (auto e = token_exp_claim(token)) return e;
  if (auto e = value_u64(reply, {"expires_at", "data.expires_at", "expiresAt", "data.expiresAt"})) return e;
  if (auto life = value_u64(reply, {"expires_in", "data.expires_in", "expiresIn", "data.expiresIn"}))
    return saved_at > UINT64_MAX - *life ? UINT64_MAX : saved_at + *life;
  return std::nullopt;
}

RelaySession make_relay_session(std::string_view base_url, std::optional<std::string> username, std::string token,
                                std::optional<std::uint64_t> expiry) {
  RelaySession s;
  s.base_url = normalize_base_url(base_url);
  s.username = std::move(username);
  s.saved_at_unix = unix_now();
  s.expires_at_unix = expiry ? expiry : token_exp_claim(token);
  s.token = std::move(token);
  return s;
}

Result<RelaySession, RelayError> refresh_account_session(Run& run, const RelaySession& kept) {
  auto reply = VEK_TRY(control_plane_request(*run.client, run.config.request_timeout, "refresh",
                                             run.api_base + "/auth/refresh", BearerSource{kept.token, nullptr},
                                             std::nullopt, retry_of(run.config), *run.shared));
  auto token = value_str(reply, {"token", "data.token", "access_token", "data.access_token"});
  if (!token) return err(RelayError::decode("refresh: response has no token"));
  auto expiry = reply_expiry(reply, *token, unix_now());
  RelaySession s = make_relay_session(run.api_base, kept.username, std::move(*token), expiry);
  save_session_logged(*run.store, s);
  relay_log()->debug("relay: refreshed the account session");
  return s;
}

Result<RelaySession, RelayError> login_account(Run& run) {
  std::string body = "{\"password\":";
  base::append_json_string(*run.config.password, body);
  body += ",\"username\":";
  base::append_json_string(*run.config.account, body);
  body += "}";
  auto reply =
      VEK_TRY(control_plane_request(*run.client, run.config.request_timeout, "login", run.api_base + "/auth/login",
                                    BearerSource{}, body, retry_of(run.config), *run.shared));
  auto token = value_str(reply, {"token", "data.token", "access_token", "data.access_token"});
  if (!token) return err(RelayError::decode("login: response has no token"));
  auto username = value_str(reply, {"user.username", "data.user.username", "username"});
  if (!username) username = *run.config.account;
  auto expiry = reply_expiry(reply, *token, unix_now());
  RelaySession s = make_relay_session(run.api_base, username, std::move(*token), expiry);
  save_session_logged(*run.store, s);
  relay_log()->info("relay: account login succeeded account={}",
                    base::log_escape(s.username ? *s.username : std::string("-")));
  return s;
}

Result<RelaySession, RelayError> obtain_account_session(Run& run, std::optional<RelaySession> kept) {
  std::uint64_t now = unix_now();
  bool account_given = run.config.account && !blank(*run.config.account);
  std::string account = account_given ? std::string(base::trim_unicode(*run.config.account)) : std::string();
  bool usable = kept && !blank(kept->token) && kept->base_url == run.config.base_url;
  if (usable && account_given) usable = kept->username && ascii_equal_ignore_case(*kept->username, account);
  if (usable && kept->expires_at_unix) {
    std::uint64_t exp = *kept->expires_at_unix;
    if (expires_within_30s(exp, now)) {
      usable = false;
    } else if (now + 300 >= exp) {
      auto refreshed = refresh_account_session(run, *kept);
      if (refreshed) return refreshed;
      const RelayError& e = refreshed.error();
      if (is_transient_failure(e)) return err(e);
      relay_log()->debug("relay: refresh failed, falling back to login error={}", base::log_escape(e.display()));
      usable = false;
    }
  }
  if (usable) return std::move(*kept);
  if (account_given && run.config.password) return login_account(run);
  return err(RelayError::needing_sign_in(
      RelayError::Kind::NotConfigured,
      "no usable stored session and no --relay-account/--relay-password; sign in once with credentials (token "
      "store: run with --relay-account plus --relay-password)",
      SignInNeed::no_session));
}

// ---- registration -----------------------------------------------------------------------------

RegisterHostBody register_body(Run& run, const HostSnapshot& snapshot) {
  RegisterHostBody b;
  std::optional<std::string> account;
  if (run.session && run.session->username)
    account = run.session->username;
  else if (run.config.account && !blank(*run.config.account))
    account = run.config.account;
  if (run.host) {
    const RelayHostBinding& h = *run.host;
    b.name = h.host_name;
    b.platform = h.platform;
    b.machine_id = h.machine_id;
    b.vek_version = h.client_version;
    if (h.host_details) {
      b.host_version = h.host_details->version;
      b.host_source = h.host_details->launch_method;
      b.host_commit = h.host_details->commit;
    }
    if (h.launch_token && !blank(*h.launch_token)) b.launch_token = h.launch_token;
    b.mode = tunnel_mode_text(h.tunnel_mode);
    b.upstream = h.upstream;
  } else {
    b.name = stored_host_name();
    b.platform = kPlatform;
    b.machine_id = relay_machine_id();
    b.vek_version = kClientVersion;
    b.mode = run.config.frp_requested ? "frp" : "direct";
  }
  b.token_epoch = run.token_epoch;
  b.account = account;
  b.public_host = run.shared->public_host();
  b.trusted_host = run.shared->trusted_host();
  apply_snapshot_to_register_body(b, snapshot);
  return b;
}

enum class Registered { Yes, SignInAgain };

Result<Registered, RelayError> register_host(Run& run, ControlPlaneContext& ctx, RegisterReply& out) {
  if (run.credential) {
    relay_log()->debug("relay: re-registering with the stored agent credential to keep the host id stable host_id={}",
                       base::log_escape(run.credential->host_id));
    ctx.set_bearer_token(run.credential->agent_token);
  }
  HostSnapshot snapshot = registration_snapshot();
  run.shared->store_snapshot(snapshot);
  std::string body;
  write_register_body(register_body(run, snapshot), body);
  auto reply = control_plane_request(ctx.client(), run.config.request_timeout, "register",
                                     host_request_url(ctx.base_url(), "/api/agent/hosts/register"),
                                     BearerSource{std::nullopt, &ctx}, body, retry_of(run.config), *run.shared);
  Result<RegisterReply, RelayError> read =
      reply ? read_register_reply(*reply) : Result<RegisterReply, RelayError>(err(reply.error()));
  if (!read) {
    const RelayError& e = read.error();
    if (is_auth_rejection(e) || is_forbidden_rejection(e)) {
      run.rejections = sat_inc(run.rejections);
      run.shared->set_last_error(e.display());
      relay_log()->warn("relay: register rejected; re-authenticating and retrying error={}",
                        base::log_escape(e.display()));
      clear_rejected_credentials(*run.store, true, true, run.session, run.credential);
      if (run.rejections <= 3) return Registered::SignInAgain;
    }
    return err(e);
  }
  RegisterReply& r = *read;
  run.rejections = 0;
  // The agent credential after this registration.
  if (r.agent_token && !blank(*r.agent_token)) {
    AgentCredential c = new_agent_credential(run.config.base_url, r.host_id, *r.agent_token, r.token_epoch);
    if (save_agent_credential_logged(*run.store, c))
      relay_log()->info("relay: persisted a new agent credential host_id={} token_epoch={}",
                        base::log_escape(c.host_id), c.token_epoch);
    run.credential = std::move(c);
  } else if (run.credential && credential_matches(*run.credential, run.config.base_url, r.host_id, unix_now())) {
    relay_log()->debug("relay: reusing the stored agent credential host_id={}", base::log_escape(r.host_id));
  } else {
    run.credential.reset();
  }
  if (run.credential) ctx.set_bearer_token(run.credential->agent_token);
  run.token_epoch = std::max(run.token_epoch, r.token_epoch);
  run.shared->record_registration(r);
  run.shared->set_token_epoch_mirror(run.token_epoch);
  if (run.host && !r.trusted_host)
    relay_log()->warn(
        "relay: control plane response has no trustedHost/publicHost; the Host may have been launched without "
        "--trusted-host, so mobile /api requests through nginx can be rejected with 403 (continuing in direct mode; "
        "frp is never enabled implicitly) host_id={} public_host={}",
        base::log_escape(r.host_id), r.public_host.value_or("-"));
  if (run.host) {
    if (r.slug) run.host->slug = r.slug;
    if (r.public_host) run.host->public_host = r.public_host;
    if (r.trusted_host) run.host->trusted_host = r.trusted_host;
  }
  out = std::move(r);
  return Registered::Yes;
}

std::string local_host_address(const std::optional<RelayHostBinding>& host) {
  if (!host) return "offline";
  if (host->host_authority) return *host->host_authority;
  if (host->upstream) return *host->upstream;
  return "127.0.0.1:3080";
}

// ---- liveness watcher -------------------------------------------------------------------------

Result<json, RelayError> post_status_heartbeat(const ControlPlaneContext& ctx, const std::string& host_id,
                                               const HeartbeatBody& body, Millis limit,
                                               std::function<bool()> abort = {}) {
  std::string text;
  write_heartbeat_body(body, text);
  return control_plane_once(
      ctx.client(), limit, "heartbeat",
      host_request_url(ctx.base_url(), fmt::format("/api/agent/hosts/{}/heartbeat", encode_path_segment(host_id))),
      ctx.bearer_token(), text, std::move(abort));
}

// Probes the targets once per interval on a thread of its own; reports each transition of the
// Host's reachability once.
class LivenessWatcher {
 public:
  LivenessWatcher(const RelayClientConfig& config, std::vector<std::string> targets, std::string client_version,
                  ControlPlaneContext ctx, std::string host_id, std::shared_ptr<RelayShared> shared)
      : thread_("vek-relay-probe") {
    auto cancel = cancel_;
    thread_.post([config, targets = std::move(targets), client_version = std::move(client_version),
                  ctx = std::move(ctx), host_id = std::move(host_id), shared = std::move(shared),
                  cancel] { run(config, targets, client_version, ctx, host_id, *shared, *cancel); });
  }
  void abort(RelayShared& shared) {
    cancel_->store(true);
    shared.notify_all();
    thread_.stop();
  }

 private:
  static void report(const RelayShared& shared, const ControlPlaneContext& ctx, const std::string& host_id,
                     const std::string& version, bool online, const std::atomic<bool>& cancel) {
    HeartbeatBody body;
    body.token_epoch = shared.token_epoch();
    body.status = online ? "online" : "offline";
    body.tunnel_ok = online;
    body.vek_version = version;
    apply_snapshot_to_heartbeat_body(body, shared.cached_snapshot());
    auto start = Clock::now();
    auto r = post_status_heartbeat(ctx, host_id, body, Millis(2000), [&cancel] { return cancel.load(); });
    if (!r && r.error().kind == RelayError::Kind::Cancelled) return;
    if (r) {
      if (!online) relay_log()->info("relay: reported the Host offline host_id={}", base::log_escape(host_id));
    } else if (r.error().kind == RelayError::Kind::Network && Clock::now() - start >= Millis(1900)) {
      relay_log()->debug("relay: host status heartbeat timed out");
    } else {
      relay_log()->debug("relay: host status heartbeat failed error={}", base::log_escape(r.error().display()));
    }
  }

  static void run(const RelayClientConfig& config, const std::vector<std::string>& targets, const std::string& version,
                  const ControlPlaneContext& ctx, const std::string& host_id, RelayShared& shared,
                  const std::atomic<bool>& cancel) {
    std::uint32_t threshold = std::max<std::uint32_t>(1, config.failure_threshold);
    std::string hosts;
    for (const auto& t : targets) hosts += (hosts.empty() ? "" : ", ") + t;
    bool online = shared.host_reachable();
    std::uint32_t failures = 0;
    std::uint64_t seen = shared.stop_version();
    auto stopped = [&] { return cancel.load() || shared.stop_requested(); };
    while (true) {
      if (stopped()) return;
      shared.wait_until(Clock::now() + config.probe_interval,
                        [&](std::uint64_t version) { return cancel.load() || version != seen; });
      seen = shared.stop_version();
      if (stopped()) return;
      bool any = false;
      for (const auto& t : targets) {
        if (probe_tcp(t, config.probe_timeout, stopped)) {
          any = true;
          break;
        }
        if (stopped()) return;
      }
      if (any) {
        failures = 0;
        if (!online) {
          online = true;
          shared.set_host_reachable(true);
          relay_log()->info("relay: Host is reachable hosts={}", base::log_escape(hosts));
          report(shared, ctx, host_id, version, true, cancel);
        }
      } else {
        failures = sat_inc(failures);
        if (failures >= threshold && online) {
          online = false;
          shared.set_host_reachable(false);
          relay_log()->warn("relay: Host stopped answering; reporting offline hosts={} failures={}",
                            base::log_escape(hosts), failures);
          report(shared, ctx, host_id, version, false, cancel);
        }
      }
    }
  }

  std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
  net::ServiceThread thread_;
};

// ---- heartbeat step ---------------------------------------------------------------------------

struct StepOutcome {
  enum class Kind { StopRequested, Reconnect, FatalError } kind = Kind::StopRequested;
  bool session_rejected = false, agent_rejected = false;
  std::optional<RelayError> error;
  bool paced = true;  // false: a Host was attached here, so registering again is the point
  static StepOutcome stop() { return {}; }
  static StepOutcome reconnect(bool s, bool a) { return {Kind::Reconnect, s, a, std::nullopt, true}; }
  static StepOutcome attached() { return {Kind::Reconnect, false, false, std::nullopt, false}; }
  static StepOutcome fatal(RelayError e) { return {Kind::FatalError, false, false, std::move(e), true}; }
};

struct Pass {
  ControlPlaneContext& ctx;
  const std::string& host_id;
  DataPlane& plane;
  const TunnelSpec& spec;
  MetricsSampler* sampler;
  bool host_served;
  bool heartbeat_ok = false;  // a heartbeat of this pass got through
};

StepOutcome heartbeat_step(Run& run, Pass& p) {
  RelayShared& shared = *run.shared;
  const auto& cfg = run.config;
  while (true) {
    if (shared.pending_binding_present()) return StepOutcome::attached();
    if (p.plane.state() == TunnelState::Failed) {
      p.plane.stop();
      if (auto r = p.plane.start(p.spec); r) {
        relay_log()->info("relay: restarted data-plane tunnel kind={}", p.plane.name());
        TunnelState st = p.plane.state();
        shared.update([&](RelayStatus& s) {
          s.tunnel_restarts = sat_inc(s.tunnel_restarts);
          s.tunnel_state = st;
          s.tunnel_ok = st == TunnelState::Running;
        });
      } else {
        relay_log()->warn("relay: data-plane tunnel restart failed error={}", base::log_escape(r.error().display()));
        shared.set_tunnel_failed(r.error().display());
      }
    }
    if (run.host) {
      auto pending = shared.take_pending_launch_token();
      if (pending && *pending != run.launch_token) {
        RotateBody rb;
        rb.launch_token = *pending;
        rb.token_epoch = sat_inc(run.token_epoch);
        rb.upstream = run.host->upstream;
        rb.mode = tunnel_mode_text(run.host->tunnel_mode);
        rb.trusted_host = shared.trusted_host();
        std::string rtext;
        write_rotate_body(rb, rtext);
        auto rr = control_plane_request(p.ctx.client(), cfg.request_timeout, "rotate",
                                        host_request_url(p.ctx.base_url(), fmt::format("/api/agent/hosts/{}/rotate",
                                                                                       encode_path_segment(p.host_id))),
                                        BearerSource{std::nullopt, &p.ctx}, rtext, retry_of(cfg), shared);
        if (!rr) {
          const RelayError& e = rr.error();
          if (e.kind == RelayError::Kind::Cancelled) return StepOutcome::stop();
          if (is_auth_rejection(e) || is_forbidden_rejection(e)) return StepOutcome::reconnect(true, true);
          if (is_transient_failure(e)) {
            shared.record_control_plane_error(e);
            return StepOutcome::reconnect(false, false);
          }
          return StepOutcome::fatal(e);
        }
        RotateReply rot = read_rotate_reply(*rr);
        run.token_epoch = std::max(sat_inc(run.token_epoch), rot.token_epoch);
        run.launch_token = *pending;
        if (rot.agent_token) {
          shared.store_rotated_agent_token(*rot.agent_token);
          p.ctx.set_bearer_token(*rot.agent_token);
        }
        shared.record_token_epoch(run.token_epoch);
      }
    }
    bool online = p.host_served && shared.host_reachable();
    HostSnapshot snapshot = p.sampler ? p.sampler->sample() : HostSnapshot{};
    shared.store_snapshot(snapshot);
    RelayStatus st = shared.snapshot();
    HeartbeatBody body;
    body.token_epoch = run.token_epoch;
    body.tunnel_ok = online && p.plane.state() == TunnelState::Running;
    body.vek_version = run.host ? run.host->client_version : std::string(kClientVersion);
    body.status = online ? "online" : "offline";
    apply_snapshot_to_heartbeat_body(body, snapshot);
    body.rtt_ms = st.heartbeat_rtt_ms;
    body.heartbeat_failures = st.heartbeat_failures;
    body.reconnects = st.reconnects;
    body.tunnel_restarts = st.tunnel_restarts;
    std::string text;
    write_heartbeat_body(body, text);
    auto sent = Clock::now();
    auto reply = control_plane_request(p.ctx.client(), cfg.request_timeout, "heartbeat",
                                       host_request_url(p.ctx.base_url(), fmt::format("/api/agent/hosts/{}/heartbeat",
                                                                                      encode_path_segment(p.host_id))),
                                       BearerSource{std::nullopt, &p.ctx}, text, retry_of(cfg), shared);
    if (!reply) {
      const RelayError& e = reply.error();
      if (e.kind == RelayError::Kind::Cancelled) return StepOutcome::stop();
      if (is_auth_rejection(e) || is_forbidden_rejection(e)) return StepOutcome::reconnect(false, true);
      if (is_host_not_found(e)) return StepOutcome::reconnect(false, false);
      shared.record_heartbeat_failure();
      if (is_transient_failure(e)) {
        shared.record_control_plane_error(e);
        return StepOutcome::reconnect(false, false);
      }
      return StepOutcome::fatal(e);
    }
    HeartbeatReply hb = read_heartbeat_reply(*reply);
    auto rtt = std::chrono::duration_cast<Millis>(Clock::now() - sent).count();
    shared.update(
        [&](RelayStatus& s) { s.heartbeat_rtt_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(0, rtt)); });
    if (hb.token_epoch) run.token_epoch = std::max(run.token_epoch, *hb.token_epoch);
    shared.record_heartbeat_ok(p.plane.state(), run.token_epoch);
    p.heartbeat_ok = true;
    if (hb.rotate_required) return StepOutcome::reconnect(false, false);
    if (shared.stop_requested()) return StepOutcome::stop();
    auto wake = shared.wait(Clock::now() + cfg.heartbeat_interval, shared.stop_version(), run.attach_seen);
    if (wake == RelayShared::Wake::Stop) return StepOutcome::stop();
    if (wake == RelayShared::Wake::Attached) return StepOutcome::attached();
  }
}

void send_offline_report(Run& run, const ControlPlaneContext& ctx, const std::string& host_id) {
  HeartbeatBody body;
  body.token_epoch = run.shared->token_epoch();
  body.tunnel_ok = false;
  body.vek_version = kClientVersion;
  body.status = "offline";
  apply_snapshot_to_heartbeat_body(body, run.shared->cached_snapshot());
  auto start = Clock::now();
  auto r = post_status_heartbeat(ctx, host_id, body, run.config.offline_report_timeout);
  if (r) {
    relay_log()->info("relay: reported the Host offline on shutdown host_id={}", base::log_escape(host_id));
  } else if (r.error().kind == RelayError::Kind::Network &&
             Clock::now() - start >= run.config.offline_report_timeout - Millis(100)) {
    relay_log()->debug("relay: offline report on shutdown timed out");
  } else {
    relay_log()->debug("relay: offline report on shutdown failed error={}", base::log_escape(r.error().display()));
  }
}

}  // namespace

// ---- data plane choice and probe targets --------------------------------------------------------

DataPlaneChoice choose_data_plane(const RelayClientConfig& config, const std::optional<RelayHostBinding>& binding,
                                  const RegisterReply& reply) {
  DataPlaneChoice c;
  auto fallback_spec = [&] { return binding ? local_tunnel_spec(*binding) : default_tunnel_spec(); };
  c.plane = std::make_unique<DirectTunnel>();
  if (!config.frp_requested) {
    if (reply.tunnel)
      relay_log()->warn(
          "relay: control plane returned tunnel wiring but mode=direct (M1 default); keeping the direct data plane "
          "(frp/vhost alignment is M2, not enabled implicitly)");
    c.spec = fallback_spec();
    return c;
  }
  if (!reply.tunnel) {
    c.spec = fallback_spec();
    c.warning = "frp tunnel requested but the control plane returned no tunnel wiring; staying direct (M1)";
    return c;
  }
  if (!binding) {
    c.spec = default_tunnel_spec();
    c.warning = "frp tunnel requested before a Host was attached; staying direct (M1)";
    return c;
  }
  auto spec = tunnel_spec_from_binding(*binding, *reply.tunnel, reply.slug);
  if (!spec) {
    c.spec = local_tunnel_spec(*binding);
    c.warning = spec.error().display();
    return c;
  }
  relay_log()->warn(
      "relay: frp tunnel explicitly requested — W4 uses tcp+remotePort while the relay nginx template is http "
      "vhost/customDomains, 待 M2 统一；starting frpc against remotePort for now");
  if (!find_frpc_binary())
    relay_log()->warn("relay: frpc binary not found (set VEK_RELAY_FRPC or ship frpc next to VEKNative)");
  c.spec = std::move(*spec);
  c.plane = new_frp_tunnel();
  return c;
}

std::vector<std::string> probe_targets(const std::optional<RelayHostBinding>& binding,
                                       const std::optional<std::string>& advertised) {
  std::vector<std::string> candidates;
  if (binding) candidates.push_back(local_host_address(binding));
  if (advertised && !blank(*advertised)) candidates.emplace_back(base::trim_unicode(*advertised));
  std::vector<std::string> out;
  for (const auto& c : candidates) {
    if (auto port = authority_port(c)) out.push_back(fmt::format("127.0.0.1:{}", *port));
    out.push_back(c);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// ---- the cycle --------------------------------------------------------------------------------

Result<void, RelayError> run_relay_cycle(const RelayClientConfig& config, const std::shared_ptr<RelayShared>& shared) {
  shared->set_phase(RelayPhase::Connecting);
  Run run{config,
          shared,
          normalize_base_url(config.base_url),
          build_control_plane_client(),
          nullptr,
          {},
          {},
          {},
          {},
          1,
          0,
          0,
          Millis(0),
          std::minstd_rand(std::random_device{}())};
  std::filesystem::path store_path =
      config.token_store_path ? std::filesystem::path(*config.token_store_path) : relay_session_path();
  run.store = std::make_unique<FileTokenStore>(store_path);
  run.session = load_account_session(*run.store, config);
  run.credential = load_agent_credential(*run.store, config);
  run.attach_seen = shared->attach_count();
  if (auto b = shared->take_pending_binding()) {
    run.token_epoch = b->token_epoch;
    run.launch_token = (b->launch_token && !blank(*b->launch_token)) ? *b->launch_token : std::string();
    run.host = std::move(b);
  }

  while (true) {
    if (shared->stop_requested()) return {};
    if (auto b = shared->take_pending_binding()) {
      run.token_epoch = std::max(run.token_epoch, b->token_epoch);
      run.launch_token = (b->launch_token && !blank(*b->launch_token)) ? *b->launch_token : std::string();
      shared->set_host_reachable(true);
      run.host = std::move(b);
    }
    run.attach_seen = shared->attach_count();
    shared->set_phase(RelayPhase::Connecting);
    auto session = obtain_account_session(run, std::move(run.session));
    run.session.reset();
    if (!session) return err(std::move(session).error());
    run.session = *session;
    // An agent credential of another account goes.
    if (run.credential) {
      auto user = token_user_claim(run.credential->agent_token);
      if (user && run.session->username &&
          !ascii_equal_ignore_case(*user, base::trim_unicode(*run.session->username))) {
        relay_log()->debug("relay: dropping the stored agent credential after an account switch host_id={}",
                           base::log_escape(run.credential->host_id));
        if (auto r = run.store->clear_credential(); !r)
          relay_log()->debug("relay: cannot clear the switched agent credential error={}",
                             base::log_escape(r.error().display()));
        run.credential.reset();
      }
    }
    shared->set_phase(RelayPhase::Registering);

    ControlPlaneContext ctx(run.api_base, run.client, config.request_timeout, run.session->token);
    RegisterReply reply;
    auto reg = VEK_TRY(register_host(run, ctx, reply));
    if (reg == Registered::SignInAgain) continue;

    // Data plane, link agent, liveness watcher.
    std::string local = local_host_address(run.host);
    relay_log()->info("relay: Host registered host_id={} slug={} token_epoch={} agent_token={} host={} trusted_host={}",
                      base::log_escape(reply.host_id), base::log_escape(reply.slug.value_or("-")), run.token_epoch,
                      run.credential.has_value(), base::log_escape(local),
                      base::log_escape(reply.trusted_host.value_or("-")));
    std::unique_ptr<LinkAgentHandle> link;
    if (reply.link_url) {
      const std::uint16_t collab_port = collab_guest_port(base::config_root() / "collab.json");
      auto setup = prepare_link_agent(config, reply, run.host, run.credential, collab_port);
      if (!setup) {
        relay_log()->warn("relay: link agent not started error={}", base::log_escape(setup.error()));
      } else if (*setup) {
        relay_log()->info(
            "relay: starting link agent host_id={} port={} host_addr={} collab_port={} local_binding={} link={}",
            base::log_escape(reply.host_id), (*setup)->host_port, base::log_escape((*setup)->host_addr), collab_port,
            run.host.has_value(), base::log_escape((*setup)->link_url));
        link = link_agent_starter()(std::move(**setup), shared);
      }
    }
    DataPlaneChoice choice = choose_data_plane(config, run.host, reply);
    if (choice.warning) {
      relay_log()->warn("relay: tunnel configuration degraded warning={}", base::log_escape(*choice.warning));
      shared->set_tunnel_failed(*choice.warning);
    }
    if (auto started = choice.plane->start(choice.spec); started) {
      relay_log()->info("relay: data-plane tunnel started kind={} local={}", choice.plane->name(),
                        base::log_escape(local));
      publish_tunnel_state(*shared, *choice.plane);
    } else {
      relay_log()->warn("relay: data-plane tunnel failed to start error={} kind={}",
                        base::log_escape(started.error().display()), choice.plane->name());
      shared->set_tunnel_failed(started.error().display());
    }
    auto targets = probe_targets(run.host, reply.upstream);
    std::string version = run.host ? run.host->client_version : std::string(kClientVersion);
    std::unique_ptr<LivenessWatcher> watcher;
    if (!targets.empty()) {
      std::string joined;
      for (const auto& t : targets) joined += (joined.empty() ? "" : ", ") + t;
      relay_log()->info("relay: probing Host liveness (loopback + advertised) targets={} local_binding={}",
                        base::log_escape(joined), run.host.has_value());
      watcher = std::make_unique<LivenessWatcher>(config, targets, version, ctx, reply.host_id, shared);
    }
    std::unique_ptr<MetricsSampler> sampler;
    if (relay_metrics_enabled()) sampler = std::make_unique<MetricsSampler>();
    Pass pass{ctx,  reply.host_id, *choice.plane, choice.spec, sampler.get(), run.host.has_value() || !targets.empty(),
              false};

    StepOutcome outcome = heartbeat_step(run, pass);

    if (watcher) watcher->abort(*shared);
    watcher.reset();
    choice.plane->stop();
    publish_tunnel_state(*shared, *choice.plane);
    if (run.host && !run.launch_token.empty()) run.host->launch_token = run.launch_token;
    if (auto rotated = shared->take_rotated_agent_token()) {
      AgentCredential c = new_agent_credential(config.base_url, reply.host_id, *rotated, run.token_epoch);
      save_agent_credential_logged(*run.store, c);
      run.credential = std::move(c);
    }
    link.reset();

    switch (outcome.kind) {
      case StepOutcome::Kind::FatalError: return err(std::move(*outcome.error));
      case StepOutcome::Kind::StopRequested: send_offline_report(run, ctx, reply.host_id); return {};
      case StepOutcome::Kind::Reconnect: {
        shared->update([](RelayStatus& s) { s.reconnects = sat_inc(s.reconnects); });
        if (!outcome.session_rejected && !outcome.agent_rejected) {
          run.rejections = 0;
        } else {
          run.rejections = sat_inc(run.rejections);
          if (run.rejections >= 4)
            return err(
                RelayError::needing_sign_in(RelayError::Kind::Unauthorized,
                                            "relay control plane kept rejecting the account/agent token; sign in again",
                                            SignInNeed::session_rejected));
          clear_rejected_credentials(*run.store, outcome.session_rejected, outcome.agent_rejected, run.session,
                                     run.credential);
        }
        if (outcome.paced) {
          // A relay that fails every heartbeat must not be answered with a registration at once.
          const Millis wait = next_reregister_wait(run, pass.heartbeat_ok);
          relay_log()->debug("relay: registering again after a pause wait_ms={}", wait.count());
          if (shared->wait(Clock::now() + wait, shared->stop_version(), run.attach_seen) == RelayShared::Wake::Stop)
            return {};
        }
        break;
      }
    }
  }
}

}  // namespace veknative::relay
