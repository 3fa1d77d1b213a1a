// What the mobile access panel says after a connect ends, by what relay.json held: a profile that
// never signed in is not told a sign-in expired, a failed connect with the session still stored
// reads failed (not signed out), and the account relay.json names stands where no connection names one.
#include <gtest/gtest.h>

#include "app/relay/links.hpp"
#include "app/relay/messages.hpp"
#include "app/relay/update.hpp"
#include "app/relay/views.hpp"
#include "app_harness.hpp"

namespace veknative::app {
namespace panel_words_test {

using relay_panel::RelayLinkState;

// relay.json as the connector reads it, and the one outcome each connect gets.
struct StoredConnector : RelayConnector {
  std::optional<relay::RelayLoginState> login;
  std::function<RelayConnectOutcome()> outcome;
  base::Receiver<RelayConnectOutcome> connect(relay::RelayConnectRequest, ui::UiLanguage, std::shared_ptr<relay::ConnectProgress>,
                                              std::optional<relay::RunningHost>) override {
    return settled_connect(outcome());
  }
  Result<void, relay::AccountError> save_session(const std::string&, const relay::AuthReply&, const std::string&) override {
    return {};
  }
  Result<bool, std::string> sign_out(ui::UiLanguage) override {
    login.reset();
    return true;
  }
  std::optional<relay::RelayLoginState> stored_login() override { return login; }
  void remember(const relay::RelayPreferences&) override {}
  relay::RelayPreferences preferences() override { return {}; }
};

const std::string kNoSession =
    "no usable stored session and no --relay-account/--relay-password; sign in once with credentials (token store: "
    "run with --relay-account plus --relay-password)";

struct PanelRun {
  testing::Harness h{testing::english()};
  std::shared_ptr<StoredConnector> connector = std::make_shared<StoredConnector>();
  PanelRun() {
    h.tick();
    h.app().relay.connector = connector;
  }
  RelaySlice& relay() { return h.app().relay; }
  // A connect of `account` started from the panel, its outcome taken by the next sign-in tick.
  void connect(std::string account) {
    relay_panel::start_relay_connect(relay(), ui::UiLanguage::English, {"https://relay.example", std::move(account), "", ""});
    h.deliver(msg::PlatformSignInTick());
  }
};

// A request the window refuses before anything starts reads in the interface language.
TEST(RelayPanelWords, ARefusedConnectRequestSaysWhyInBothLanguages) {
  using P = relay::ConnectRequestProblem;
  struct Case {
    P problem;
    std::string en, zh;
  };
  const Case cases[] = {
      {P::NoUrl, "Enter the relay URL (for example https://relay.example.com).", "请输入中继 URL（例如 https://relay.example.com）。"},
      {P::InvalidUrl, "Invalid relay URL. Expected an http(s) origin such as https://relay.example.com.",
       "中继 URL 无效。应为 http(s) 源地址，例如 https://relay.example.com。"},
      {P::UnsupportedScheme, "Unsupported relay URL scheme: use http or https.", "不支持的中继 URL 协议：请使用 http 或 https。"},
      {P::NoAccount, "Enter the Norvale ID account name (relay login).", "请输入 Norvale ID 账号名（中继登录）。"},
      {P::LoopbackTrustedHost, "trusted-host must be the public relay data-plane authority, not a loopback address.",
       "trusted-host 必须是公开的中继数据面地址，而不是回环地址。"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(connect_problem_text(c.problem, ui::UiLanguage::English), c.en);
    EXPECT_EQ(connect_problem_text(c.problem, ui::UiLanguage::Chinese), c.zh);
  }
}

TEST(RelayPanelWords, AFailedConnectSaysWhatRelayJsonHeld) {
  struct Case {
    const char* name;
    bool stored;
    std::string failure;
    std::optional<std::string> error;  // what the form shows
    RelayLinkState link;
  };
  const std::string expired = "Sign-in expired; sign in again to reconnect the phone.";
  const Case cases[] = {
      {"never signed in, no session", false, kNoSession, std::nullopt, RelayLinkState::SignedOut},
      {"stored session no longer usable", true, kNoSession, expired, RelayLinkState::SignedOut},
      {"connect failed, session stored", true, "cannot locate the vek repository", "cannot locate the vek repository",
       RelayLinkState::Failed},
      {"connect failed, nothing stored", false, "relay refused the host", "relay refused the host",
       RelayLinkState::SignedOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PanelRun r;
    if (c.stored) r.connector->login = relay::RelayLoginState{"https://relay.example", "ada"};
    r.connector->outcome = [&] { return RelayConnectOutcome(err(c.failure)); };
    r.connect(c.stored ? "ada" : "");
    EXPECT_FALSE(r.relay().relay_connecting);
    EXPECT_EQ(r.relay().account_form.error, c.error);
    EXPECT_EQ(relay_panel::relay_link_state(r.relay()), c.link);
  }
}

// A failed link kept by relay.json offers Reconnect, which connects again; signing out reads signed out.
TEST(RelayPanelWords, AFailedConnectWithASessionReconnectsOrSignsOut) {
  PanelRun r;
  r.connector->login = relay::RelayLoginState{"https://relay.example", "ada"};
  r.connector->outcome = [] { return RelayConnectOutcome(err(std::string("cannot locate the vek repository"))); };
  r.connect("ada");
  ASSERT_EQ(relay_panel::relay_link_state(r.relay()), RelayLinkState::Failed);
  EXPECT_EQ(relay_panel::focus_order(r.relay()),
            (std::vector<std::uint8_t>{relay_panel::ReconnectButton, relay_panel::CloseButton}));

  r.h.deliver(msg::RelayReconnect());
  EXPECT_EQ(relay_panel::relay_link_state(r.relay()), RelayLinkState::Connecting);
  r.h.deliver(msg::PlatformSignInTick());
  EXPECT_EQ(relay_panel::relay_link_state(r.relay()), RelayLinkState::Failed);

  r.h.deliver(msg::RelaySignOut());
  EXPECT_EQ(relay_panel::relay_link_state(r.relay()), RelayLinkState::SignedOut);
}

// A connect that resumed relay.json's session without naming the account: the account shown is
// the one relay.json names.
TEST(RelayPanelWords, TheAccountRelayJsonNamesIsShown) {
  PanelRun r;
  r.connector->login = relay::RelayLoginState{"https://relay.example", "ada"};
  r.connector->outcome = [&r] {
    relay::RelayClientConfig config;
    config.base_url = "https://relay.example";
    return RelayConnectOutcome(relay::RelayGuiConnection{
        std::nullopt, r.h.app().host_endpoint.value_or(vek::wire::HostEndpoint{}),
        relay::RelayConnectRequest{"https://relay.example", "", "", ""}, config, std::nullopt, std::nullopt,
        relay::RelayWorker(std::make_shared<relay::RelayShared>("https://relay.example", std::nullopt), nullptr),
        std::make_shared<relay::ConnectProgress>()});
  };
  r.connect("");
  EXPECT_EQ(relay_panel::relay_account_name(r.relay()), "ada");
}

}  // namespace panel_words_test
}  // namespace veknative::app
