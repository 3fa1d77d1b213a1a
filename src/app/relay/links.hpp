// The relay as the window runs it: the connection it keeps, the connect whose outcome it waits
// for on a channel, the Host kept after a sign-out, and the port through which the feature starts
// a connect, stores a session and signs out (the real one runs connects on joined threads).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/core/services.hpp"
#include "base/channel.hpp"
#include "base/result.hpp"
#include "relay/account.hpp"
#include "relay/gui.hpp"
#include "relay/records.hpp"
#include "ui/language.hpp"

namespace veknative::app {

// A connect's outcome: the connection, or why there is none (in no language yet).
using RelayConnectOutcome = Result<relay::RelayGuiConnection, relay::AccountFormMessage>;
// A failed connect as the form takes it: a needed sign-in as its note ("sign in again" where no
// session could be used, "expired" where the relay rejected the stored one) with the client's
// words, any other failure in the client's words.
relay::AccountFormMessage connect_failure_message(relay::RelayConnectFailure failure);

struct RelayLinks {
  std::optional<relay::RelayConnection> connection;
  std::optional<base::Receiver<RelayConnectOutcome>> connect_rx;
  std::uint64_t connect_generation = 0;       // counts the connects started; names the pending one
  bool connect_opens_panel = false;           // the pending connect was the user's: its success shows the panel
  std::optional<host::HostLaunch> kept_host;  // the relay's Host, kept running after a sign-out
  // The Host the window works with, for a connect to link rather than launch one beside it.
  std::optional<relay::RunningHost> window_host;
  // What relay.json held when the present connect started: whether it held a session, and the
  // account it names (shown while no connection names one).
  bool session_stored = false;
  std::optional<std::string> stored_account;
  // Why a connect failed while relay.json keeps the session: the link then reads failed (with
  // Reconnect), not signed out.
  std::optional<relay::AccountFormMessage> failed_connect;
  // The relay of the connection a sign-out ended, for the new form once the sign-in is cleared.
  std::optional<std::string> sign_out_base;
};

// The lane of the relay's files the window changes (relay.json, the agent credential and
// relay-gui.json): a sign-in's session, the remembered settings and a sign-out land in the order
// asked (`effect::StoreWrite`).
inline constexpr const char* kRelayStore = "relay";

class RelayConnector {
 public:
  virtual ~RelayConnector() = default;
  // Runs the window's connect (15 s for the authority, 12 s online, none required, port 3080) on
  // a thread of its own; its one outcome arrives on the channel. An outcome nobody takes is
  // dropped, which stops its worker and ends its Host.
  virtual base::Receiver<RelayConnectOutcome> connect(relay::RelayConnectRequest request,
                                                      std::shared_ptr<relay::ConnectProgress> progress,
                                                      std::optional<relay::RunningHost> running) = 0;
  // ---- the relay's files: only from a store write's task on the relay's lane ----
  virtual Result<void, relay::AccountError> save_session(const std::string& base_url, const relay::AuthReply& reply,
                                                         const std::string& account) = 0;
  // Clears the stored sign-in; the error is the store's own reason.
  virtual Result<bool, std::string> sign_out() = 0;
  // Remembers the relay settings in relay-gui.json; none, or why they were not written.
  virtual std::optional<std::string> remember(const relay::RelayPreferences& prefs) = 0;

  virtual std::optional<relay::RelayLoginState> stored_login() = 0;
  virtual relay::RelayPreferences preferences() = 0;
};

// Connects with relay_gui_connect on joined threads; the relay files at their usual places.
std::shared_ptr<RelayConnector> make_relay_connector();
// Knows no login, remembers nothing, and its connects end at once without an outcome.
std::shared_ptr<RelayConnector> make_null_relay_connector();
// The relay account port of the real window: the real connector.
std::shared_ptr<RelayAccess> make_relay_access();

// A channel that already holds the outcome (a connect that could not start, and test fakes).
base::Receiver<RelayConnectOutcome> settled_connect(RelayConnectOutcome outcome);

}  // namespace veknative::app
