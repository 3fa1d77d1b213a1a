// The window's side of the relay: connecting the relay client with a Host from the settings the
// user entered (with its shared progress), the connection the window keeps while the relay runs,
// the heartbeat age text, and signing out (local files at once, the relay told on a thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/language.hpp"
#include "base/result.hpp"
#include "host/launch.hpp"
#include "relay/account_form.hpp"
#include "relay/client.hpp"
#include "vek/wire/rpc.hpp"

namespace veknative::base {
class ThreadSet;
}

namespace veknative::relay {

// The settings as typed or given on the command line, not yet trimmed.
struct RelayConnectRequest {
  std::string url, account, password, trusted_host;
  friend bool operator==(const RelayConnectRequest&, const RelayConnectRequest&) = default;
};

// A Host that already runs: its endpoint, the trusted host it was started with and what is known
// of it.
struct RunningHost {
  vek::wire::HostEndpoint endpoint;
  std::optional<std::string> trusted_host;
  std::optional<HostDetails> meta;
  // The window was given this Host by its address (`--url`): it cannot start it again with
  // another trusted host, so the relay links the Host the user chose.
  bool given = false;
};

struct ConnectWaits {
  std::uint32_t authority_secs = 15;
  std::uint32_t online_secs = 12;
  bool require_authority = false;
  std::uint16_t host_port = 3080;
  // Set by the owner to end the waits early (the window closes): the connect then fails and
  // stops what it started.
  std::shared_ptr<const std::atomic<bool>> cancel;
};

// Starts a Host for the relay with that trusted host on that port.
using RelayHostLauncher = std::function<Result<host::HostLaunch, std::string>(
    const std::optional<std::string>& trusted_host, std::uint16_t port)>;
RelayHostLauncher default_relay_host_launcher();

struct RelayGuiConnection {
  std::optional<host::HostLaunch> launched;  // none: a running Host was reused
  vek::wire::HostEndpoint endpoint;
  RelayConnectRequest request;
  RelayClientConfig config;
  std::optional<std::string> authority;
  std::optional<HostDetails> host_meta;
  RelayWorker worker;
  std::shared_ptr<ConnectProgress> progress;
};

// What is wrong with a request (`ConnectRequestProblem`, beside the form's messages), found before
// anything starts; the window says it in its language.
std::optional<ConnectRequestProblem> check_connect_request(const RelayConnectRequest& request);
// The problem in a line for the log and the progress of a caller that did not check first.
std::string_view connect_request_problem_text(ConnectRequestProblem problem);

// Why a connect failed: the relay client's own words (the log's and the progress's line), and
// whether only a new sign-in can mend it.
struct RelayConnectFailure {
  std::string text;
  SignInNeed sign_in = SignInNeed::no;
  friend bool operator==(const RelayConnectFailure&, const RelayConnectFailure&) = default;
};

// Checks the request, starts the relay client, waits for the data-plane authority, launches (or
// reuses) the Host with it, hands the Host to the client and waits for its first heartbeat, then
// remembers the settings in relay-gui.json. Blocking (poll every 100 ms); every failure is also
// stored in the progress with stage 6, and nothing it started is left running.
Result<RelayGuiConnection, RelayConnectFailure> relay_gui_connect(const RelayConnectRequest& request,
                                                                  const std::shared_ptr<ConnectProgress>& progress,
                                                                  const ConnectWaits& waits,
                                                                  std::optional<RunningHost> running,
                                                                  const RelayHostLauncher& launcher);

// What the window keeps while the relay runs under its control.
struct RelayConnection {
  RelayStatus status;
  std::optional<host::HostLaunch> launched;  // the Host started for the relay, when it was
  vek::wire::HostEndpoint endpoint;
  RelayConnectRequest request;
  std::string base_url;
  std::optional<HostDetails> host_meta;
  std::optional<RelayWorker> worker;
  bool stopped = false;
};
RelayConnection relay_connection_from_connect(RelayGuiConnection connection);
RelayConnection relay_connection_from_boot(RelayWorker worker, std::optional<host::HostLaunch> launched,
                                           vek::wire::HostEndpoint endpoint, RelayConnectRequest request);
void refresh_relay_connection(RelayConnection& c);
// Stops and joins the worker (harmless twice); the status copy shows Stopped. The Host stays.
void stop_relay_connection(RelayConnection& c);
std::optional<std::string> relay_link_url(const RelayConnection& c);

// "59s", "1m0s", "1h0m": the age at `now` of the last heartbeat's Unix time.
std::string heartbeat_age_text(std::uint64_t last_heartbeat_unix, std::uint64_t now);

// Signing out: removes relay.json and relay-agent.json and empties the remembered account; when
// a session was stored, the relay is asked to revoke it on a thread of `revokes` (the window does
// not wait). Gives whether a session was removed, or why the stored session could not be removed.
Result<bool, std::string> relay_sign_out(const std::filesystem::path& session_path,
                                         const std::filesystem::path& prefs_path, base::ThreadSet& revokes);
Result<bool, std::string> relay_sign_out(base::ThreadSet& revokes);

}  // namespace veknative::relay
