// The real relay connector: the window's connects on joined threads, the relay files where the
// relay client keeps them.
#include <atomic>
#include <system_error>

#include "app/relay/links.hpp"
#include "base/log.hpp"
#include "base/thread_set.hpp"

namespace veknative::app {

relay::AccountFormMessage connect_failure_message(relay::RelayConnectFailure failure) {
  switch (failure.sign_in) {
    case relay::SignInNeed::no: break;
    case relay::SignInNeed::no_session:
      return relay::AccountNoteDetail{relay::AccountNote::SignInAgain, std::move(failure.text)};
    case relay::SignInNeed::session_rejected:
      return relay::AccountNoteDetail{relay::AccountNote::SignInExpired, std::move(failure.text)};
  }
  return std::move(failure.text);
}

namespace {

class SystemRelayConnector final : public RelayConnector {
 public:
  base::Receiver<RelayConnectOutcome> connect(relay::RelayConnectRequest request,
                                              std::shared_ptr<relay::ConnectProgress> progress,
                                              std::optional<relay::RunningHost> running) override {
    if (auto problem = relay::check_connect_request(request)) {
      progress->fail(std::string(relay::connect_request_problem_text(*problem)));
      return settled_connect(err(relay::AccountFormMessage(*problem)));
    }
    auto [tx, rx] = base::make_channel<RelayConnectOutcome>();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    try {
      threads_.start(
          [tx = std::move(tx), request = std::move(request), progress, running = std::move(running), cancel] {
            relay::ConnectWaits waits{15, 12, false, 3080, cancel};
            // A receiver that is gone makes `send` drop the outcome: its worker stops, its Host ends.
            auto outcome =
                relay::relay_gui_connect(request, progress, waits, running, relay::default_relay_host_launcher());
            (void)tx.send(outcome ? RelayConnectOutcome(std::move(*outcome))
                                  : RelayConnectOutcome(err(connect_failure_message(std::move(outcome.error())))));
          },
          [cancel] { cancel->store(true); });
    } catch (const std::system_error& e) {
      base::logger("VEKNative::relay::gui")
          ->warn("relay gui: cannot start the relay connect thread: {}", base::log_escape(e.what()));
      progress->fail(e.what());
      return settled_connect(
          err(relay::AccountFormMessage(relay::AccountNoteDetail{relay::AccountNote::ConnectNotStarted, e.what()})));
    }
    return std::move(rx);
  }
  Result<void, relay::AccountError> save_session(const std::string& base_url, const relay::AuthReply& reply,
                                                 const std::string& account) override {
    return relay::save_relay_session(base_url, reply, account);
  }
  Result<bool, std::string> sign_out() override { return relay::relay_sign_out(threads_); }
  std::optional<relay::RelayLoginState> stored_login() override { return relay::load_relay_login_state(); }
  std::optional<std::string> remember(const relay::RelayPreferences& prefs) override {
    auto saved = relay::save_relay_gui_prefs(relay::relay_gui_prefs_path(), prefs);
    if (saved) return std::nullopt;
    base::logger("VEKNative::relay::gui")->warn("relay gui: cannot persist relay preferences error={}", saved.error());
    return saved.error();
  }
  relay::RelayPreferences preferences() override { return relay::load_relay_gui_prefs(); }

 private:
  base::ThreadSet threads_;
};

class NullRelayConnector final : public RelayConnector {
 public:
  base::Receiver<RelayConnectOutcome> connect(relay::RelayConnectRequest, std::shared_ptr<relay::ConnectProgress>,
                                              std::optional<relay::RunningHost>) override {
    return base::make_channel<RelayConnectOutcome>().second;  // its sender is gone: closed
  }
  Result<void, relay::AccountError> save_session(const std::string&, const relay::AuthReply&,
                                                 const std::string&) override {
    return {};
  }
  Result<bool, std::string> sign_out() override { return false; }
  std::optional<relay::RelayLoginState> stored_login() override { return std::nullopt; }
  std::optional<std::string> remember(const relay::RelayPreferences&) override { return std::nullopt; }
  relay::RelayPreferences preferences() override { return {}; }
};

class SystemRelayAccess final : public RelayAccess {
 public:
  std::shared_ptr<RelayConnector> connector() override { return connector_; }
  std::optional<PlatformAccess> platform_session() override {
    auto s = relay::load_relay_session(relay::relay_session_path());
    if (!s) return std::nullopt;
    return PlatformAccess{s->base_url, s->token};
  }

 private:
  std::shared_ptr<RelayConnector> connector_ = make_relay_connector();
};

}  // namespace

std::shared_ptr<RelayConnector> make_null_relay_connector() { return std::make_shared<NullRelayConnector>(); }
std::shared_ptr<RelayAccess> make_relay_access() { return std::make_shared<SystemRelayAccess>(); }

std::shared_ptr<RelayConnector> make_relay_connector() { return std::make_shared<SystemRelayConnector>(); }

base::Receiver<RelayConnectOutcome> settled_connect(RelayConnectOutcome outcome) {
  auto [tx, rx] = base::make_channel<RelayConnectOutcome>();
  (void)tx.send(std::move(outcome));
  return std::move(rx);
}

}  // namespace veknative::app
