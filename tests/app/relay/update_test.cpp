// The mobile access panel's handlers on the relay record alone, with a scripted connector: the
// panel, the sign-in flow's steps and results, the e-mail code, the captcha, Tab and Enter, and
// reconnecting.
#include <gtest/gtest.h>

#include "app/relay/links.hpp"
#include "app/relay/messages.hpp"
#include "app/relay/update.hpp"
#include "app/relay/words.hpp"
#include "app/relay/payloads.hpp"
#include "slice_run.hpp"

namespace veknative::app {
namespace {

using namespace relay_panel;
using relay::AccountError;
using ErrorKind = relay::AccountError::Kind;
using RelayRun = testing::SliceRun<RelaySlice>;
using AuthResult = Result<relay::AuthReply, relay::AccountError>;

struct ScriptedConnector : RelayConnector {
  std::vector<relay::RelayConnectRequest> connects;
  std::vector<std::optional<relay::RunningHost>> hosts;  // the running Host each connect was given
  std::optional<base::Sender<RelayConnectOutcome>> pending;
  std::optional<relay::RelayLoginState> login;
  std::optional<AccountError> save_error;
  int saves = 0;
  base::Receiver<RelayConnectOutcome> connect(relay::RelayConnectRequest r, std::shared_ptr<relay::ConnectProgress>,
                                              std::optional<relay::RunningHost> running) override {
    hosts.push_back(std::move(running));
    connects.push_back(std::move(r));
    auto [tx, rx] = base::make_channel<RelayConnectOutcome>();
    pending = std::move(tx);
    return std::move(rx);
  }
  Result<void, AccountError> save_session(const std::string&, const relay::AuthReply&, const std::string&) override {
    ++saves;
    if (save_error) return err(*save_error);
    return {};
  }
  Result<bool, std::string> sign_out() override { return true; }
  std::optional<relay::RelayLoginState> stored_login() override { return login; }
  std::optional<std::string> remember(const relay::RelayPreferences&) override { return std::nullopt; }
  relay::RelayPreferences preferences() override { return {}; }
};

struct PanelRun : RelayRun {
  std::shared_ptr<ScriptedConnector> connector = std::make_shared<ScriptedConnector>();
  PanelRun() {
    state.connector = connector;
    state.account_form = relay::account_form_default();
    state.account_form.base_url = "https://relay.example";
  }
  // The relay's file writes asked so far run as their lane runs them, and their answers come back
  // to the panel.
  std::size_t carried = 0;
  void land_writes() {
    while (carried < effects.effects().size()) {
      const auto* asked = std::get_if<effect::StoreWrite>(&effects.effects()[carried++]);
      if (!asked) continue;
      effect::StoreWrite write = *asked;
      EXPECT_EQ(write.store, kRelayStore);
      Message answer = write.answer(write.write());
      run(answer.kind() == kind::PhoneAuthSessionSaved ? phone_auth_session_saved : relay_remembered, std::move(answer));
    }
  }
  std::size_t tasks() const {
    std::size_t n = 0;
    for (const auto& e : effects.effects()) n += std::holds_alternative<toolkit::Task>(e) ? 1 : 0;
    return n;
  }
  void sign_in_ready() {
    state.account_form.account = "ada";
    state.account_form.password = "secret1";
    state.account_form.captcha_state = relay::captcha::Disabled{};
  }
};

TEST(RelayPanel, OpeningAsksForACaptchaAndFocusesTheAccount) {
  PanelRun s;
  s.facts.cursor = {40, 50};
  s.run(relay_panel_toggle, msg::RelayPanelToggle());
  EXPECT_TRUE(overlay_is<overlay::RelayPanel>(s.overlay));
  EXPECT_EQ(overlay_anchor(s.overlay), (toolkit::Point{40, 50}));
  EXPECT_EQ(s.state.phone_auth_focus, AccountField);
  ASSERT_EQ(s.effects.effects().size(), 3U);  // popovers close, focus, captcha request
  EXPECT_TRUE(std::holds_alternative<effect::ClosePopovers>(s.effects.effects()[0]));
  EXPECT_EQ(s.tasks(), 2U);
  EXPECT_TRUE(std::holds_alternative<relay::captcha::Loading>(s.state.account_form.captcha_state));

  s.effects.take();
  s.run(relay_panel_toggle, msg::RelayPanelToggle());
  EXPECT_FALSE(overlay_is<overlay::RelayPanel>(s.overlay));
  EXPECT_FALSE(s.state.phone_auth_focus);
  EXPECT_TRUE(s.effects.effects().empty());
}

TEST(RelayPanel, ASignInSavesTheSessionAndConnectsOnce) {
  PanelRun s;
  s.sign_in_ready();
  s.run(phone_auth_submit, msg::PhoneAuthSubmit());
  EXPECT_EQ(s.state.account_form.flow.phase, relay::AuthFlowPhase::SigningIn);
  EXPECT_EQ(s.tasks(), 1U);
  s.run(phone_auth_submit, msg::PhoneAuthSubmit());  // busy: no second request
  EXPECT_EQ(s.tasks(), 1U);
  // A registration result while signing in is dropped.
  s.run(phone_auth_register_result, msg::PhoneAuthRegisterResult(AuthResult({"t", {}, {}})));
  EXPECT_EQ(s.connector->saves, 0);

  s.run(phone_auth_login_result, msg::PhoneAuthLoginResult(AuthResult({"tok", std::string("ada"), 60})));
  // The session is written on the relay's lane; the connect waits for its answer.
  EXPECT_EQ(s.connector->saves, 0);
  EXPECT_EQ(s.state.account_form.flow.phase, relay::AuthFlowPhase::SavingSession);
  EXPECT_TRUE(s.connector->connects.empty());
  s.land_writes();
  EXPECT_EQ(s.connector->saves, 1);
  EXPECT_EQ(s.state.account_form.flow.phase, relay::AuthFlowPhase::Connecting);
  ASSERT_EQ(s.connector->connects.size(), 1U);
  EXPECT_EQ(s.connector->connects[0], (relay::RelayConnectRequest{"https://relay.example", "ada", "secret1", ""}));
  EXPECT_TRUE(s.state.relay_connecting);
  EXPECT_EQ(relay_link_state(s.state), RelayLinkState::Connecting);
  EXPECT_TRUE(connect_pending(s.state));
  // A first connect still running draws no Disconnect button, so Tab does not stop on one.
  EXPECT_EQ(focus_order(s.state), (std::vector<std::uint8_t>{CloseButton}));
}

TEST(RelayPanel, FailuresOfTheFlowShowTheirTextAndMoveTheFocus) {
  {
    PanelRun s;  // the session cannot be stored: no connect
    s.sign_in_ready();
    s.connector->save_error = AccountError::of(ErrorKind::SaveFailed, "read-only file system");
    s.run(phone_auth_submit, msg::PhoneAuthSubmit());
    s.run(phone_auth_login_result, msg::PhoneAuthLoginResult(AuthResult({"tok", {}, {}})));
    s.land_writes();
    EXPECT_EQ(relay_panel::account_form_error_line(s.state.account_form, ui::UiLanguage::English), "Cannot save the session: read-only file system");
    EXPECT_EQ(s.state.account_form.flow.phase, relay::AuthFlowPhase::Failed);
    EXPECT_TRUE(s.connector->connects.empty());
  }
  {
    PanelRun s;  // a refused captcha: back to idle with a new image on its way
    s.sign_in_ready();
    s.run(phone_auth_submit, msg::PhoneAuthSubmit());
    s.effects.take();
    s.run(phone_auth_login_result, msg::PhoneAuthLoginResult(AuthResult(err(AccountError::of(ErrorKind::CaptchaExpired)))));
    EXPECT_EQ(s.state.account_form.flow.phase, relay::AuthFlowPhase::Idle);
    EXPECT_EQ(relay_panel::account_form_error_line(s.state.account_form, ui::UiLanguage::English), "Captcha expired; a new image was loaded.");
    EXPECT_EQ(s.tasks(), 1U);
  }
  {
    PanelRun s;  // an expired e-mail code in Chinese: the code goes, the focus moves to it
    s.facts.language = ui::UiLanguage::Chinese;
    auto& f = s.state.account_form;
    f.register_mode = true;
    f.account = "alice@example.com";
    f.password = f.confirm = "secret1";
    f.email_code = "12ab";
    s.run(phone_auth_submit, msg::PhoneAuthSubmit());
    ASSERT_EQ(f.flow.phase, relay::AuthFlowPhase::Registering);
    s.effects.take();
    s.run(phone_auth_register_result,
          msg::PhoneAuthRegisterResult(AuthResult(err(AccountError::of(ErrorKind::EmailCodeExpired)))));
    EXPECT_TRUE(f.email_code.empty());
    EXPECT_EQ(relay_panel::account_form_error_line(f, s.facts.language), "邮箱验证码已过期，请重新获取。");
    EXPECT_EQ(s.state.phone_auth_focus, EmailCodeField);
    EXPECT_EQ(s.tasks(), 1U);  // the focus
  }
}

TEST(RelayPanel, TheEmailCodeButton) {
  PanelRun s;
  auto& f = s.state.account_form;
  f.register_mode = true;
  f.account = "not-an-address";
  s.run(phone_auth_send_email_code, msg::PhoneAuthSendEmailCode());
  EXPECT_EQ(relay_panel::account_form_error_line(f, ui::UiLanguage::English), "Enter the email address that should receive the verification code.");
  EXPECT_EQ(s.state.phone_auth_focus, AccountField);

  s.effects.take();
  s.run(phone_auth_account_changed, msg::PhoneAuthAccountChanged("alice@example.com"));
  EXPECT_FALSE(f.error);
  s.run(phone_auth_send_email_code, msg::PhoneAuthSendEmailCode());
  EXPECT_TRUE(std::holds_alternative<relay::email_code::Sending>(f.email_code_state));
  EXPECT_EQ(s.tasks(), 1U);
  s.run(phone_auth_send_email_code, msg::PhoneAuthSendEmailCode());  // still sending
  EXPECT_EQ(s.tasks(), 1U);

  using R = Result<relay::EmailCodeReceipt, AccountError>;
  s.run(phone_auth_email_code_result,
        msg::PhoneAuthEmailCodeResult(EmailCodeResult{"alice@example.com", R({"a****@example.com", 600, 60})}));
  EXPECT_TRUE(std::holds_alternative<relay::email_code::Sent>(f.email_code_state));
  EXPECT_EQ(s.state.phone_auth_focus, EmailCodeField);
  EXPECT_FALSE(relay::account_form_can_resend(f, s.services.clock->now()));  // the 60 s cooldown

  // A receipt for an address the user has changed since.
  f.email_code_state = relay::email_code::Sending{};
  s.run(phone_auth_email_code_result,
        msg::PhoneAuthEmailCodeResult(EmailCodeResult{"old@example.com", R({"o**@example.com", 600, 60})}));
  EXPECT_EQ(relay_panel::account_form_error_line(f, ui::UiLanguage::English), "The email changed while the code was being sent. Send it again.");
  EXPECT_EQ(s.state.phone_auth_focus, AccountField);
}

TEST(RelayPanel, CaptchaResults) {
  PanelRun s;
  using R = Result<relay::CaptchaChallenge, AccountError>;
  s.run(phone_auth_captcha_result, msg::PhoneAuthCaptchaResult(R({"c1", "\x89PNG\r\n\x1a\nbroken", 120})));
  EXPECT_TRUE(std::holds_alternative<relay::captcha::Ready>(s.state.account_form.captcha_state));
  EXPECT_FALSE(s.state.captcha_image);  // a picture that does not decode is not shown
  s.run(phone_auth_captcha_result, msg::PhoneAuthCaptchaResult(R(err(AccountError::of(ErrorKind::CaptchaDisabled)))));
  EXPECT_TRUE(std::holds_alternative<relay::captcha::Disabled>(s.state.account_form.captcha_state));
  EXPECT_FALSE(s.state.account_form.error);
  s.run(phone_auth_captcha_result, msg::PhoneAuthCaptchaResult(R(err(AccountError::of(ErrorKind::Network, "down")))));
  EXPECT_EQ(relay_panel::account_form_error_line(s.state.account_form, ui::UiLanguage::English), "Network error: down");
}

TEST(RelayPanel, TabWrapsAndEnterActivatesOnlyButtons) {
  PanelRun s;
  s.state.account_form.captcha_state = relay::captcha::Disabled{};
  EXPECT_EQ(focus_order(s.state), (std::vector<std::uint8_t>{SignInTab, RegisterTab, AccountField, PasswordField,
                                                             SubmitButton, CloseButton}));
  s.run(phone_auth_focus_move, msg::PhoneAuthFocusMove(true));  // backward from nothing: the last
  EXPECT_EQ(s.state.phone_auth_focus, CloseButton);
  s.run(phone_auth_focus_next, msg::PhoneAuthFocusNext());  // wraps
  EXPECT_EQ(s.state.phone_auth_focus, SignInTab);
  s.state.account_form.register_mode = true;
  EXPECT_EQ(focus_order(s.state),
            (std::vector<std::uint8_t>{SignInTab, RegisterTab, AccountField, EmailCodeField, SendCodeButton,
                                       PasswordField, ConfirmField, InviteField, SubmitButton, CloseButton}));
  s.effects.take();
  s.state.phone_auth_focus = PasswordField;
  s.run(phone_auth_activate, msg::PhoneAuthActivate());
  EXPECT_TRUE(s.effects.effects().empty());
  s.state.phone_auth_focus = SendCodeButton;
  s.run(phone_auth_activate, msg::PhoneAuthActivate());
  EXPECT_EQ(s.tasks(), 1U);

  // Mode tabs: ignored while busy.
  s.state.account_form.flow.phase = relay::AuthFlowPhase::Registering;
  s.run(phone_auth_mode_selected, msg::PhoneAuthModeSelected(false));
  EXPECT_TRUE(s.state.account_form.register_mode);
  EXPECT_EQ(s.state.phone_auth_focus, SendCodeButton);
}

TEST(RelayPanel, ReconnectNeedsARememberedAccount) {
  PanelRun s;
  s.run(relay_reconnect, msg::RelayReconnect());
  EXPECT_EQ(relay_panel::account_form_error_line(s.state.account_form, ui::UiLanguage::English), "Sign in again to reconnect the phone.");
  EXPECT_TRUE(s.connector->connects.empty());

  s.connector->login = relay::RelayLoginState{"https://relay.example", "ada"};
  s.run(relay_reconnect, msg::RelayReconnect());
  ASSERT_EQ(s.connector->connects.size(), 1U);
  EXPECT_EQ(s.connector->connects[0], (relay::RelayConnectRequest{"https://relay.example", "ada", "", ""}));
  s.run(relay_reconnect, msg::RelayReconnect());  // connecting already
  EXPECT_EQ(s.connector->connects.size(), 1U);

  // A connect that nobody answers: disconnect clears the mark; the tick has nothing to refresh.
  s.run(relay_disconnect, msg::RelayDisconnect());
  EXPECT_FALSE(s.state.relay_connecting);
}


// Every connect links the Host the window works with, given by its address or not: a sign-in, a
// Reconnect and the stored sign-in at start all pass it; without one the connect gets none.
TEST(RelayPanel, ConnectsAreGivenTheWindowsHost) {
  PanelRun s;
  s.sign_in_ready();
  s.run(phone_auth_submit, msg::PhoneAuthSubmit());
  s.run(phone_auth_login_result, msg::PhoneAuthLoginResult(AuthResult({"tok", std::string("ada"), 60})));
  s.land_writes();
  ASSERT_EQ(s.connector->hosts.size(), 1U);
  EXPECT_FALSE(s.connector->hosts[0]);

  PanelRun r;
  vek::wire::HostEndpoint window{"http://127.0.0.1:4100", vek::wire::HostAuth{vek::wire::LaunchTokenAuth{"tok-1"}}};
  links_of(r.state).window_host = relay::RunningHost{window, std::nullopt, std::nullopt, true};
  r.sign_in_ready();
  r.run(phone_auth_submit, msg::PhoneAuthSubmit());
  r.run(phone_auth_login_result, msg::PhoneAuthLoginResult(AuthResult({"tok", std::string("ada"), 60})));
  r.land_writes();
  r.connector->login = relay::RelayLoginState{"https://relay.example", "ada"};
  r.state.relay_connecting = false;
  r.run(relay_reconnect, msg::RelayReconnect());
  ASSERT_EQ(r.connector->hosts.size(), 2U);
  for (const auto& host : r.connector->hosts) {
    ASSERT_TRUE(host);
    EXPECT_EQ(host->endpoint.base, "http://127.0.0.1:4100");
    EXPECT_TRUE(host->given);
  }
}

// A captcha request that failed leaves Sign in a way on: it asks for a captcha again, and sends
// no sign-in without one.
TEST(RelayPanel, SignInAfterAFailedCaptchaAsksForItAgain) {
  PanelRun s;
  s.sign_in_ready();
  using R = Result<relay::CaptchaChallenge, AccountError>;
  s.run(phone_auth_captcha_result, msg::PhoneAuthCaptchaResult(R(err(AccountError::of(ErrorKind::Network, "down")))));
  s.effects.take();
  s.run(phone_auth_submit, msg::PhoneAuthSubmit());
  EXPECT_EQ(s.tasks(), 1U);
  EXPECT_TRUE(std::holds_alternative<relay::captcha::Loading>(s.state.account_form.captcha_state));
  EXPECT_EQ(s.state.account_form.flow.phase, relay::AuthFlowPhase::Idle);
  EXPECT_EQ(relay_panel::account_form_error_line(s.state.account_form, ui::UiLanguage::English), "Network error: down");
}
}  // namespace
}  // namespace veknative::app
