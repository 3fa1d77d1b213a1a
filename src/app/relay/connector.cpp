// The real relay connector: the window's connects on joined threads, the relay files where the
// relay client keeps them.
#include <atomic>
#include <system_error>

#include "app/relay/links.hpp"
#include "base/log.hpp"
#include "base/thread_set.hpp"
#include "ui/text_keys/relay.hpp"
#include "ui/texts.hpp"

namespace veknative::app {

std::string connect_problem_text(relay::ConnectRequestProblem problem, ui::UiLanguage zh) {
  using P = relay::ConnectRequestProblem;
  namespace text_key = ui::text_key;
  switch (problem) {
    case P::NoUrl: return std::string(ui::ui_text(zh, text_key::EnterRelayURLExample));
    case P::InvalidUrl: return std::string(ui::ui_text(zh, text_key::InvalidRelayURLExpected));
    case P::UnsupportedScheme: return std::string(ui::ui_text(zh, text_key::UnsupportedRelayURLScheme));
    case P::NoAccount: return std::string(ui::ui_text(zh, text_key::EnterNorvaleIDAccount));
    case P::LoopbackTrustedHost: return std::string(ui::ui_text(zh, text_key::TrustedHostMustPublic));
  }
  return {};
}

namespace {

class SystemRelayConnector final : public RelayConnector {
 public:
  base::Receiver<RelayConnectOutcome> connect(relay::RelayConnectRequest request, ui::UiLanguage zh,
                                              std::shared_ptr<relay::ConnectProgress> progress,
                                              std::optional<relay::RunningHost> running) override {
    if (auto problem = relay::check_connect_request(request)) {
      std::string text = connect_problem_text(*problem, zh);
      progress->fail(text);
      return settled_connect(err(std::move(text)));
    }
    auto [tx, rx] = base::make_channel<RelayConnectOutcome>();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    try {
      threads_.start(
          [tx = std::move(tx), request = std::move(request), progress, running = std::move(running), cancel] {
        relay::ConnectWaits waits{15, 12, false, 3080, cancel};
        // A receiver that is gone makes `send` drop the outcome: its worker stops, its Host ends.
        (void)tx.send(relay::relay_gui_connect(request, progress, waits, running,
                                               relay::default_relay_host_launcher()));
          },
          [cancel] { cancel->store(true); });
    } catch (const std::system_error& e) {
      std::string text = std::string(std::string(ui::ui_text(zh, ui::text_key::CannotStartRelayConnect))) + e.what();
      base::logger("VEKNative::relay::gui")->warn("relay gui: {}", text);
      progress->fail(text);
      return settled_connect(err(std::move(text)));
    }
    return std::move(rx);
  }
  Result<void, relay::AccountError> save_session(const std::string& base_url, const relay::AuthReply& reply,
                                                 const std::string& account) override {
    return relay::save_relay_session(base_url, reply, account);
  }
  Result<bool, std::string> sign_out(ui::UiLanguage zh) override {
    auto out = relay::relay_sign_out(threads_);
    if (!out) return err(ui::ui_text_fill(zh, ui::text_key::CouldNotClearSign, {{"detail", out.error()}}));
    return out;
  }
  std::optional<relay::RelayLoginState> stored_login() override { return relay::load_relay_login_state(); }
  void remember(const relay::RelayPreferences& prefs) override {
    if (auto saved = relay::save_relay_gui_prefs(relay::relay_gui_prefs_path(), prefs); !saved)
      base::logger("VEKNative::relay::gui")->warn("relay gui: cannot persist relay preferences error={}", saved.error());
  }
  relay::RelayPreferences preferences() override { return relay::load_relay_gui_prefs(); }

 private:
  base::ThreadSet threads_;
};

class NullRelayConnector final : public RelayConnector {
 public:
  base::Receiver<RelayConnectOutcome> connect(relay::RelayConnectRequest, ui::UiLanguage, std::shared_ptr<relay::ConnectProgress>,
                                              std::optional<relay::RunningHost>) override {
    return base::make_channel<RelayConnectOutcome>().second;  // its sender is gone: closed
  }
  Result<void, relay::AccountError> save_session(const std::string&, const relay::AuthReply&,
                                                 const std::string&) override {
    return {};
  }
  Result<bool, std::string> sign_out(ui::UiLanguage) override { return false; }
  std::optional<relay::RelayLoginState> stored_login() override { return std::nullopt; }
  void remember(const relay::RelayPreferences&) override {}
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
