// The relay start before the window: a stored relay login with --launch, or --relay with --url or
// --launch, starts the relay client (and a Host for it) so that the window and the phones share
// one Host. The options are rewritten only after a success.
#include <fmt/format.h>

#include "base/log.hpp"
#include "base/text.hpp"
#include "host/relay_launch.hpp"
#include "relay/background.hpp"
#include "relay/gui.hpp"
#include "startup/relay_startup.hpp"

namespace veknative::startup {

namespace {

// Every text logged here may come from outside (relay-gui.json, the relay's answers, a launcher's
// error): each is escaped so that it stays on its own line.
auto boot_log() { return base::logger("VEKNative::relay"); }

std::optional<std::string> launch_token_of(const vek::wire::HostEndpoint& e) {
  const std::string* t = vek::wire::launch_token(e.auth);
  return t ? std::optional<std::string>(*t) : std::nullopt;
}

// The window attaches to this Host instead of launching one: the endpoint and its URL text (the
// text carries the token, so it is never logged).
void point_at_host(CliOptions& options, const vek::wire::HostEndpoint& endpoint) {
  options.url = fmt::format("{}?token={}", endpoint.base, launch_token_of(endpoint).value_or(""));
  options.url_check.url = endpoint;
  options.url_check.error.reset();
  options.launch = false;
}

std::uint16_t relay_host_port(const CliOptions& options) {
  return options.relay_host_port == 0 ? 3080 : options.relay_host_port;
}

// The stored-session start: the remembered login connects as the window's connect would, with a
// required authority and no wait for the first heartbeat.
std::optional<RelayBoot> boot_from_stored_session(CliOptions& options, const RelayBootLauncher& launcher,
                                                  std::uint32_t authority_secs) {
  auto login = relay::load_relay_login_state();
  if (!login) return std::nullopt;
  boot_log()->info("relay: stored session found; starting the relay Host before the GUI boots relay={} account={}",
                   base::log_escape(login->url), base::log_escape(login->account));
  relay::ConnectWaits waits;
  waits.authority_secs = authority_secs;
  waits.online_secs = 0;
  waits.require_authority = true;
  waits.host_port = relay_host_port(options);
  auto connected = relay::relay_gui_connect({login->url, login->account, "", ""},
                                            std::make_shared<relay::ConnectProgress>(), waits, std::nullopt, launcher);
  if (!connected) {
    boot_log()->warn(
        "relay: stored-session startup failed; falling back to a local Host (phone access stays offline this run) "
        "error={}",
        base::log_escape(connected.error().text));
    return std::nullopt;
  }
  options.relay = connected->config.base_url;
  options.relay_account = std::string(base::trim_unicode(connected->request.account));
  point_at_host(options, connected->endpoint);
  boot_log()->info("relay: GUI booting on the relay-published Host host={}",
                   base::log_escape(connected->endpoint.base));
  return RelayBoot{std::move(connected->launched), std::move(connected->worker)};
}

}  // namespace

RelayBoot relay_gui_boot(CliOptions& options, const RelayBootLauncher& given_launcher,
                         std::uint32_t stored_login_authority_secs) {
  const RelayBootLauncher launcher =
      given_launcher ? given_launcher : RelayBootLauncher(relay::default_relay_host_launcher());
  const relay::RelayOptions relay_options{options.relay, options.relay_account, options.relay_password,
                                          options.relay_trusted_host};
  auto config = relay::relay_config_from_options(relay_options);

  // 1. A remembered login, when only --launch was asked for.
  if (!config && !options.url_check.url && options.launch && !options.background) {
    if (auto boot = boot_from_stored_session(options, launcher, stored_login_authority_secs)) return std::move(*boot);
  }
  // 2. The command line's relay; --background runs its own.
  if (!config || options.background) return {};

  // 3. An existing Host. Its URL is logged without the token.
  if (options.url_check.url) {
    const auto& endpoint = *options.url_check.url;
    boot_log()->warn(
        "relay: attaching to an existing Host ({}) — it must already be running with --trusted-host <relay "
        "authority>, otherwise mobile /api requests through nginx return 403 (see src/relay/README.md §5)",
        base::log_escape(endpoint.base));
    RelayBoot boot;
    boot.worker = relay::start_embedded_relay(relay_options, endpoint.base, launch_token_of(endpoint));
    return boot;
  }

  // 4. A Host launched for the relay, trusting the data-plane authority.
  if (options.launch) {
    auto started = relay::start_relay_with_host(*config, relay_host_port(options), launcher);
    if (!started) {
      if (!started.error().client_started)
        boot_log()->warn(
            "relay: embedded client not started; falling back to the normal --launch flow (relay stays offline this "
            "run) error={}",
            base::log_escape(started.error().message));
      else
        boot_log()->warn(
            "relay: Host pre-launch failed; falling back to the normal --launch flow (relay stays offline this run) "
            "error={}",
            base::log_escape(started.error().message));
      return {};
    }
    if (started->trusted)
      boot_log()->info(
          "relay: resolved the data-plane authority for --trusted-host trusted_host={} from_control_plane={}",
          base::log_escape(*started->trusted), started->from_control_plane);
    else
      boot_log()->warn(
          "relay: no trustedHost available after {}s (controller response and --relay-trusted-host both empty); "
          "launching the Host without --trusted-host — mobile /api via nginx will 403 until it is restarted with the "
          "authority",
          10);
    boot_log()->info("relay: launched the Host for relay mode host={} trusted_host={}",
                     base::log_escape(started->launched.url.base), base::log_escape(started->trusted.value_or("-")));
    point_at_host(options, started->launched.url);
    // Remember the relay settings; a write that fails is not an error.
    const auto path = relay_gui_prefs_path();
    relay::RelayPreferences prefs = read_relay_gui_prefs(path).value_or(relay::RelayPreferences{});
    prefs.url = options.relay.value_or("");
    prefs.account = options.relay_account.value_or("");
    if (started->trusted) prefs.trusted_host = *started->trusted;
    (void)relay::save_relay_gui_prefs(path, prefs);
    return RelayBoot{std::move(started->launched), std::move(started->worker)};
  }

  // 5. Nothing for the relay to expose.
  boot_log()->warn(
      "relay: --relay requested but no Host endpoint is available; pass --url <host-url> or --launch to give the relay "
      "client a Host to expose");
  return {};
}

}  // namespace veknative::startup
