#include "relay/background.hpp"

#include <csignal>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <fmt/format.h>

#include "base/log.hpp"
#include "base/text.hpp"
#include "host/host_version.hpp"
#include "relay/gui.hpp"
#include "relay/tunnel.hpp"

namespace veknative::relay {

namespace asio = boost::asio;

namespace {

auto bg_log() { return base::logger("VEKNative::relay::background"); }

// A logout or "end process" (SIGTERM), Ctrl-C (SIGINT) and a closed terminal (SIGHUP) all end the
// run as its own stop does: the relay client and the Host it launched end with it. Until the
// supervisor listens, the signal is only noted here.
volatile std::sig_atomic_t ended_while_starting = 0;

void note_end_signal(int signal) { ended_while_starting = signal; }

void note_end_signals_until_supervised() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    action.sa_handler = note_end_signal;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

void log_end_signal(int signal) {
  if (signal == SIGINT)
    bg_log()->info("background: Ctrl-C received; shutting down");
  else
    bg_log()->info("background: {} received; shutting down", signal == SIGHUP ? "SIGHUP" : "SIGTERM");
}

// Drives the supervisor's events on one io_context until one of them decides.
class Supervisor {
 public:
  Supervisor(std::shared_ptr<RelayShared> relay, std::optional<std::string> authority, Millis tick)
      : relay_(std::move(relay)),
        authority_(std::move(authority)),
        tick_(tick),
        signals_(io_),
        timer_(io_),
        probe_timer_(io_),
        resolver_(io_),
        socket_(io_) {}

  Result<void, std::string> run() {
    boost::system::error_code ec;
    signals_.add(SIGINT, ec);
    if (ec) {
      bg_log()->info("background: Ctrl-C received; shutting down");
      return {};
    }
    signals_.add(SIGTERM, ec);
    signals_.add(SIGHUP, ec);
    // A signal that came while the Host was being started ends the run as soon as it is up.
    if (const int early = ended_while_starting) {
      log_end_signal(early);
      return {};
    }
    signals_.async_wait([this](const boost::system::error_code& e, int signal) {
      if (e) return;
      log_end_signal(signal);
      finish({});
    });
    next_tick(std::chrono::steady_clock::now());
    io_.run();
    return result_.value_or(Result<void, std::string>{});
  }

 private:
  void finish(Result<void, std::string> r) {
    if (result_) return;
    result_ = std::move(r);
    io_.stop();
  }

  void next_tick(std::chrono::steady_clock::time_point at) {
    timer_.expires_at(at);
    timer_.async_wait([this](const boost::system::error_code& e) {
      if (e) return;
      check();
    });
  }

  void check() {
    auto next = std::chrono::steady_clock::now() + tick_;
    if (relay_) {
      RelayStatus st = relay_->snapshot();
      if (st.phase == RelayPhase::Failed) {
        finish(err(fmt::format("--background: relay client failed: {}", st.last_error.value_or("unknown error"))));
        return;
      }
      if (!st.host_reachable) {
        bg_log()->info("background: Host is no longer reachable; shutting down");
        finish({});
        return;
      }
      next_tick(next);
      return;
    }
    if (!authority_) {
      next_tick(next);
      return;
    }
    probe(next);
  }

  void probe(std::chrono::steady_clock::time_point next) {
    auto split = split_host_port(*authority_);
    if (!split) return lost();
    std::string host = split->first;
    if (host.size() >= 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
    probe_timer_.expires_after(std::chrono::seconds(2));
    probe_timer_.async_wait([this](const boost::system::error_code& e) {
      if (e) return;
      resolver_.cancel();
      boost::system::error_code ignore;
      socket_.close(ignore);
      lost();
    });
    resolver_.async_resolve(host, std::to_string(split->second),
                            [this, next](const boost::system::error_code& e, asio::ip::tcp::resolver::results_type rs) {
                              if (result_) return;
                              if (e) {
                                probe_timer_.cancel();
                                return lost();
                              }
                              asio::async_connect(
                                  socket_, rs,
                                  [this, next](const boost::system::error_code& ce, const asio::ip::tcp::endpoint&) {
                                    if (result_) return;
                                    probe_timer_.cancel();
                                    boost::system::error_code ignore;
                                    socket_.close(ignore);
                                    if (ce) return lost();
                                    next_tick(next);
                                  });
                            });
  }

  void lost() {
    if (result_) return;
    bg_log()->warn("background: Host stopped answering; shutting down host={}", base::log_escape(*authority_));
    finish({});
  }

  std::shared_ptr<RelayShared> relay_;
  std::optional<std::string> authority_;
  Millis tick_;
  asio::io_context io_;
  asio::signal_set signals_;
  asio::steady_timer timer_, probe_timer_;
  asio::ip::tcp::resolver resolver_;
  asio::ip::tcp::socket socket_;
  std::optional<Result<void, std::string>> result_;
};

}  // namespace

Result<void, std::string> supervise_background_host(const std::shared_ptr<RelayShared>& relay,
                                                    const std::optional<std::string>& host_authority, Millis tick) {
  Supervisor s(relay, host_authority, tick);
  return s.run();
}

Result<RelayHostStart, RelayHostStartError> start_relay_with_host(const RelayClientConfig& config, std::uint16_t port,
                                                                  const HostLauncherFn& launcher) {
  TunnelMode mode = config.frp_requested ? TunnelMode::Frp : TunnelMode::Direct;
  auto spawned = spawn_relay_client(config, std::nullopt);
  if (!spawned) return err(RelayHostStartError{false, spawned.error().display()});
  RelayWorker worker = std::move(*spawned);
  auto from_cp = wait_for_trusted_host(*worker.shared());
  auto trusted = check_trusted_host(from_cp, config.trusted_host);
  auto h = launcher(trusted, port);
  if (!h) {
    worker.stop();
    return err(RelayHostStartError{true, h.error()});
  }
  const std::string* token = vek::wire::launch_token(h->url.auth);
  RelayHostBinding binding =
      relay_host_binding(h->url.base, token ? std::optional<std::string>(*token) : std::nullopt, mode);
  const auto& rec = h->host.record();
  binding.host_details = HostDetails{rec.version, rec.commit, std::string(host::host_source_text(rec.source))};
  worker.attach_host_launch_token(std::move(binding));
  return RelayHostStart{std::move(worker), std::move(*h), std::move(trusted), from_cp.has_value()};
}

Result<void, std::string> run_background_mode(const BackgroundOptions& options) {
  if (!options.url && !options.launch)
    return err(std::string(
        "--background needs a Host: pass --launch (VEKNative starts `vek web`) or --url <host-url> (attach to a "
        "running Host)"));
  note_end_signals_until_supervised();
  bool relay_requested = options.relay.relay && !base::trim_unicode(*options.relay.relay).empty();
  auto config = relay_requested ? relay_config_from_options(options.relay) : std::nullopt;
  const char* no_relay =
      "background: --relay is not set; running the Host without exposing it to the mobile relay (pass --relay <url> "
      "to enable)";

  std::optional<RelayWorker> worker;
  std::optional<host::HostLaunch> launched;
  std::string host_base;
  if (options.url) {
    host_base = options.url->base;
    if (config) {
      const std::string* token = vek::wire::launch_token(options.url->auth);
      worker =
          start_embedded_relay(options.relay, host_base, token ? std::optional<std::string>(*token) : std::nullopt);
      if (!worker) return err(std::string("--background: the relay client failed to start (see the log above)"));
    } else {
      bg_log()->warn("{}", no_relay);
    }
  } else if (config) {
    std::uint16_t port = options.relay_host_port == 0 ? 3080 : options.relay_host_port;
    auto started = start_relay_with_host(*config, port, default_relay_host_launcher());
    if (!started) {
      if (!started.error().client_started)
        return err(fmt::format("--background: could not start the relay client: {}", started.error().message));
      return err(fmt::format("--background: could not launch the Host: {}", started.error().message));
    }
    if (started->trusted)
      bg_log()->info(
          "background: resolved the data-plane authority for --trusted-host trusted_host={} from_control_plane={}",
          base::log_escape(*started->trusted), started->from_control_plane);
    else
      bg_log()->warn(
          "background: no trustedHost available after {}s; launching the Host without --trusted-host (mobile /api via "
          "nginx will 403)",
          10);
    worker = std::move(started->worker);
    launched = std::move(started->launched);
    host_base = launched->url.base;
    bg_log()->info("background: Host is up and attached to the relay client host={}", base::log_escape(host_base));
  } else {
    bg_log()->warn("{}", no_relay);
    auto h = default_relay_host_launcher()(std::nullopt, 0);
    if (!h) return err(fmt::format("--background: could not launch the Host: {}", h.error()));
    launched = std::move(*h);
    host_base = launched->url.base;
    bg_log()->info("background: Host is up host={}", base::log_escape(host_base));
  }

  auto authority = url_authority(host_base);
  bg_log()->info("background: running headless (Ctrl-C to stop) host={} relay={}", base::log_escape(host_base),
                 worker.has_value());
  Result<void, std::string> result = supervise_background_host(worker ? worker->shared() : nullptr, authority);
  if (worker) worker->stop();
  if (launched) launched->host.stop();
  bg_log()->info("background: stopped");
  return result;
}

}  // namespace veknative::relay
