#include "base/language.hpp"
#include "relay/gui.hpp"

#include <chrono>
#include <thread>

#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include "base/log.hpp"
#include "base/text.hpp"
#include "base/thread_set.hpp"
#include "cloud/host_start.hpp"
#include "net/web_url.hpp"
#include "relay/auth.hpp"
#include "relay/request.hpp"
#include "relay/records.hpp"

namespace veknative::relay {

namespace {

auto gui_log() { return base::logger("VEKNative::relay::gui"); }

using Clock = std::chrono::steady_clock;
constexpr auto kPoll = std::chrono::milliseconds(100);

std::string gui_trimmed(std::string_view s) { return std::string(base::trim_unicode(s)); }

std::optional<std::string> non_empty(std::string s) {
  if (s.empty()) return std::nullopt;
  return s;
}

HostDetails details_of(const host::HostLaunch& launch) {
  const auto& rec = launch.host.record();
  return HostDetails{rec.version, rec.commit, std::string(host::host_source_text(rec.source))};
}

std::optional<std::string> gui_token_of(const vek::wire::HostEndpoint& e) {
  const std::string* t = vek::wire::launch_token(e.auth);
  return t ? std::optional<std::string>(*t) : std::nullopt;
}

std::uint64_t ms_since(Clock::time_point t) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

}  // namespace

RelayHostLauncher default_relay_host_launcher() {
  return [](const std::optional<std::string>& trusted, std::uint16_t port) -> Result<host::HostLaunch, std::string> {
    cloud::HostStart start;
    start.options.trusted_host = trusted;
    start.relay_port = port;
    auto launched = cloud::start_host(std::move(start));
    if (!launched) return err(launched.error().text());
    return std::move(launched).value();
  };
}

std::optional<ConnectRequestProblem> check_connect_request(const RelayConnectRequest& r) {
  using P = ConnectRequestProblem;
  std::string url = gui_trimmed(r.url);
  if (url.empty()) return P::NoUrl;
  auto u = boost::urls::parse_absolute_uri(url);
  if (!u) return P::InvalidUrl;
  std::string scheme = base::ascii_lower(u->scheme());
  if (scheme != "http" && scheme != "https") return P::UnsupportedScheme;
  if (!net::web_authority(url)) return P::InvalidUrl;  // no host, or one a browser refuses
  if (base::trim_unicode(r.account).empty()) return P::NoAccount;
  std::string trusted = gui_trimmed(r.trusted_host);
  if (!trusted.empty() && names_local_authority(trusted)) return P::LoopbackTrustedHost;
  return std::nullopt;
}

std::string_view connect_request_problem_text(ConnectRequestProblem problem) {
  switch (problem) {
    case ConnectRequestProblem::NoUrl: return "no relay URL";
    case ConnectRequestProblem::InvalidUrl: return "the relay URL is not an http(s) origin";
    case ConnectRequestProblem::UnsupportedScheme: return "the relay URL scheme is not http or https";
    case ConnectRequestProblem::NoAccount: return "no account name";
    case ConnectRequestProblem::LoopbackTrustedHost: return "trusted-host names a loopback address";
  }
  return "invalid request";
}

Result<RelayGuiConnection, RelayConnectFailure> relay_gui_connect(const RelayConnectRequest& request,
                                                                  const std::shared_ptr<ConnectProgress>& progress,
                                                                  const ConnectWaits& waits,
                                                                  std::optional<RunningHost> running,
                                                                  const RelayHostLauncher& launcher) {
  auto fail = [&](std::string text,
                  SignInNeed sign_in = SignInNeed::no) -> Result<RelayGuiConnection, RelayConnectFailure> {
    progress->fail(text);
    return err(RelayConnectFailure{std::move(text), sign_in});
  };
  if (auto problem = check_connect_request(request)) return fail(std::string(connect_request_problem_text(*problem)));

  const std::string base_url = normalize_base_url(request.url);
  const std::string account = gui_trimmed(request.account);
  const std::optional<std::string> configured_trusted = non_empty(gui_trimmed(request.trusted_host));
  RelayClientConfig config;
  config.base_url = normalize_base_url(base_url);
  config.account = account;
  config.password = non_empty(request.password);
  config.trusted_host = configured_trusted;
  if (const char* t = std::getenv("VEK_RELAY_TUNNEL")) config.frp_requested = parse_tunnel_mode(t) == TunnelMode::Frp;

  const auto start = Clock::now();
  progress->set_phase(ConnectProgress::SigningIn, std::nullopt);
  auto spawned = spawn_relay_client(config, std::nullopt);
  if (!spawned) return fail(spawned.error().display());
  RelayWorker worker = std::move(*spawned);

  const auto cancelled = [&] { return waits.cancel && waits.cancel->load(); };
  const char* kCancelled = "relay connect cancelled";

  // The authority of the data plane.
  std::optional<std::string> candidate;
  const auto authority_deadline = start + std::chrono::seconds(waits.authority_secs);
  for (;;) {
    RelayStatus s = worker.status();
    if (s.phase == RelayPhase::Connecting || s.phase == RelayPhase::Retrying) {
      progress->set_phase(ConnectProgress::SigningIn, s.last_error);
    } else if (s.phase == RelayPhase::Registering) {
      progress->set_phase(ConnectProgress::Registering, s.host_id);
    } else if (s.phase == RelayPhase::Failed) {
      worker.stop();
      return fail(s.last_error.value_or("relay client failed"), s.sign_in);
    }
    if (s.trusted_host) {
      candidate = s.trusted_host;
      break;
    }
    if (Clock::now() >= authority_deadline) break;
    if (cancelled()) {
      worker.stop();
      return fail(kCancelled);
    }
    std::this_thread::sleep_for(kPoll);
  }
  std::optional<std::string> authority = check_trusted_host(candidate, configured_trusted);
  if (!authority && waits.require_authority) {
    worker.stop();
    return fail("relay control plane did not return a data-plane authority");
  }
  if (authority)
    gui_log()->info("relay gui: learned the data-plane authority trusted_host={}", base::log_escape(*authority));
  else
    gui_log()->warn("relay gui: no trustedHost after {}s; launching the Host without --trusted-host",
                    waits.authority_secs);
  const std::uint64_t register_ms = ms_since(start);

  // Reuse the running Host when it already trusts this authority, else launch one.
  RelayStatus now = worker.status();
  std::optional<host::HostLaunch> launched;
  vek::wire::HostEndpoint endpoint;
  std::optional<HostDetails> meta;
  const bool trusted_match =
      now.link_url && authority && !base::trim_unicode(*authority).empty() && running && running->trusted_host &&
      ascii_equal_ignore_case(base::trim_unicode(*running->trusted_host), base::trim_unicode(*authority));
  // A Host given by its address is the one the user chose; a second Host launched beside it would
  // serve the phone another computer's view (and needs a checkout the machine may not have).
  const bool reuse = trusted_match || (running && running->given);
  if (reuse) {
    gui_log()->info("relay gui: reusing the already-running Host (one client, one Host) host={}",
                    base::log_escape(running->endpoint.base));
    endpoint = running->endpoint;
    meta = running->meta;
  } else {
    running.reset();
    progress->set_phase(ConnectProgress::StartingHost, authority);
    auto h = launcher(authority, waits.host_port);
    if (!h) {
      worker.stop();
      return fail(h.error());
    }
    launched = std::move(*h);
    endpoint = launched->url;
    meta = details_of(*launched);
  }
  const std::uint64_t host_launch_ms = ms_since(start) - register_ms;

  progress->set_phase(ConnectProgress::LinkingHost, endpoint.base);
  RelayHostBinding binding = relay_host_binding(endpoint.base, gui_token_of(endpoint),
                                                config.frp_requested ? TunnelMode::Frp : TunnelMode::Direct);
  if (meta) binding.host_details = meta;
  worker.attach_host_launch_token(std::move(binding));

  // The first heartbeat.
  const auto online_deadline = Clock::now() + std::chrono::seconds(waits.online_secs);
  for (;;) {
    RelayStatus s = worker.status();
    if (s.phase == RelayPhase::Online && s.heartbeats >= 1) {
      progress->set_phase(ConnectProgress::Online, s.host_id);
      break;
    }
    if (s.phase == RelayPhase::Failed) {
      worker.stop();
      launched.reset();
      return fail(s.last_error.value_or("relay registration failed"), s.sign_in);
    }
    if (Clock::now() >= online_deadline) {
      progress->set_phase(ConnectProgress::LinkingHost, std::nullopt);
      break;
    }
    if (cancelled()) {
      worker.stop();
      launched.reset();
      return fail(kCancelled);
    }
    std::this_thread::sleep_for(kPoll);
  }
  const std::uint64_t total_ms = ms_since(start);
  gui_log()->info("relay gui: connect timings register_ms={} host_launch_ms={} online_ms={} total_ms={}", register_ms,
                  host_launch_ms, total_ms - register_ms - host_launch_ms, total_ms);

  RelayPreferences prefs;
  prefs.url = base_url;
  prefs.account = account;
  if (authority && !base::trim_unicode(*authority).empty())
    prefs.trusted_host = gui_trimmed(*authority);
  else
    prefs.trusted_host = configured_trusted.value_or("");
  if (auto saved = save_relay_gui_prefs(relay_gui_prefs_path(), prefs); !saved)
    gui_log()->warn("relay gui: cannot persist relay preferences error={}", base::log_escape(saved.error()));

  return RelayGuiConnection{std::move(launched),  std::move(endpoint), request,           std::move(config),
                            std::move(authority), std::move(meta),     std::move(worker), progress};
}

// ---- the connection ----------------------------------------------------------------------------

RelayConnection relay_connection_from_connect(RelayGuiConnection g) {
  RelayConnection c;
  c.base_url = g.config.base_url;
  c.status = g.worker.status();
  c.launched = std::move(g.launched);
  c.endpoint = std::move(g.endpoint);
  c.request = std::move(g.request);
  c.host_meta = std::move(g.host_meta);
  c.worker = std::move(g.worker);
  return c;
}

RelayConnection relay_connection_from_boot(RelayWorker worker, std::optional<host::HostLaunch> launched,
                                           vek::wire::HostEndpoint endpoint, RelayConnectRequest request) {
  RelayConnection c;
  c.base_url = normalize_base_url(request.url);
  c.status = worker.status();
  if (launched) c.host_meta = details_of(*launched);
  c.launched = std::move(launched);
  c.endpoint = std::move(endpoint);
  c.request = std::move(request);
  c.worker = std::move(worker);
  return c;
}

void refresh_relay_connection(RelayConnection& c) {
  if (c.worker) c.status = c.worker->status();
}

void stop_relay_connection(RelayConnection& c) {
  if (c.worker) {
    std::optional<RelayWorker> w = std::move(c.worker);
    c.worker.reset();
    w->stop();
  }
  c.stopped = true;
  c.status.phase = RelayPhase::Stopped;
}

std::optional<std::string> relay_link_url(const RelayConnection& c) {
  if (!c.worker || c.stopped || c.status.phase != RelayPhase::Online || !c.status.link_url) return std::nullopt;
  if (base::trim_unicode(*c.status.link_url).empty()) return std::nullopt;
  return normalize_base_url(*c.status.link_url);
}

std::string heartbeat_age_text(std::uint64_t last, std::uint64_t now) {
  std::uint64_t age = now > last ? now - last : 0;
  if (age < 60) return fmt::format("{}s", age);
  if (age < 3600) return fmt::format("{}m{}s", age / 60, age % 60);
  return fmt::format("{}h{}m", age / 3600, (age % 3600) / 60);
}

// ---- signing out -------------------------------------------------------------------------------

Result<bool, std::string> relay_sign_out(const std::filesystem::path& session_path,
                                         const std::filesystem::path& prefs_path, base::ThreadSet& revokes) {
  std::optional<RelaySession> session;
  if (auto read = read_relay_session(session_path); read && *read) session = std::move(**read);
  const bool had_session = session.has_value();
  bool result = had_session;
  if (session) {
    auto abort = std::make_shared<std::atomic<bool>>(false);
    try {
      revokes.start(
          [session = *session, abort] {
            RevokeClient client{normalize_base_url(session.base_url), build_control_plane_client(), Millis(8000)};
            client.abort = [abort] { return abort->load(); };
            if (auto done = revoke_platform_session(client, session))
              gui_log()->info("sign out: platform session revoked");
            else
              gui_log()->warn("sign out: platform revoke did not complete error={}",
                              base::log_escape(done.error().display()));
          },
          [abort] { abort->store(true); });
    } catch (const std::system_error&) {
      gui_log()->warn("sign out: cannot start a runtime for the platform revoke");
    }
  }
  if (auto removed = remove_store_file(session_path); !removed) {
    std::string text = removed.error().display();
    if (text.find("No such file") != std::string::npos || text.find("not found") != std::string::npos) {
      result = false;
    } else {
      return err(std::move(text));
    }
  }
  (void)remove_store_file(agent_credential_path(session_path));
  if (auto prefs = read_relay_gui_prefs(prefs_path); prefs && !base::trim_unicode(prefs->account).empty()) {
    prefs->account.clear();
    if (auto saved = save_relay_gui_prefs(prefs_path, *prefs); !saved)
      gui_log()->warn("sign out: cannot clear the remembered account error={}", base::log_escape(saved.error()));
  }
  gui_log()->info("已退出账号 had_session={}", had_session);
  return result;
}

Result<bool, std::string> relay_sign_out(base::ThreadSet& revokes) {
  return relay_sign_out(relay_session_path(), relay_gui_prefs_path(), revokes);
}

}  // namespace veknative::relay
