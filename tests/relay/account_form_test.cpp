// The sign-in form's state machine: every validation kind with its code, invite links, the captcha
// and e-mail code sub-states with their cooldowns, the flow's phases with results out of turn, and
// the remembered login it may start from.
#include <gtest/gtest.h>

#include "relay/account_form.hpp"
#include "relay/records.hpp"
#include "support.hpp"

using namespace veknative::relay;
using namespace vektest;
using E = AccountFormError;
using K = AccountError::Kind;
using M = AccountFormMessage;
using std::chrono::seconds;

namespace {

AccountForm ready_sign_in() {
  AccountForm f = account_form_default();
  f.base_url = "https://relay.example";
  f.account = "ada";
  f.password = "secret1";
  f.captcha_state = captcha::Disabled{};
  return f;
}

AccountForm ready_register() {
  AccountForm f = account_form_default();
  f.register_mode = true;
  f.base_url = "https://relay.example";
  f.account = "alice@example.com";
  f.password = f.confirm = "secret1";
  f.email_code = "12ab";
  return f;
}

}  // namespace

TEST(AccountFormChecks, EveryValidationKindShowsItsText) {
  struct Case {
    std::string name;
    std::function<void(AccountForm&)> edit;
    bool register_mode;
    std::optional<E> error;  // none: the submit passes
  };
  const std::string a64(64, 'a'), a65(65, 'a');
  const std::vector<Case> cases = {
      {"blank url", [](AccountForm& f) { f.base_url = "   "; }, false, E::NoRelay},
      {"not a url", [](AccountForm& f) { f.base_url = "relay example"; }, false, E::UrlInvalid},
      {"no host", [](AccountForm& f) { f.base_url = "https://"; }, false, E::UrlInvalid},
      {"an IPv4 number past its range", [](AccountForm& f) { f.base_url = "https://256.0.0.1"; }, false, E::UrlInvalid},
      {"ftp", [](AccountForm& f) { f.base_url = "ftp://relay.example"; }, false, E::UrlScheme},
      {"three slashes", [](AccountForm& f) { f.base_url = "https://relay.example///"; }, false, std::nullopt},
      {"empty account", [](AccountForm& f) { f.account = "  "; }, false, E::AccountEmpty},
      {"one letter", [](AccountForm& f) { f.account = "a"; }, false, E::AccountMalformed},
      {"64 letters", [&](AccountForm& f) { f.account = a64; }, false, std::nullopt},
      {"65 letters", [&](AccountForm& f) { f.account = a65; }, false, E::AccountMalformed},
      {"65 with @", [&](AccountForm& f) { f.account = a64 + "@"; }, false, std::nullopt},
      {"punctuation", [](AccountForm& f) { f.account = "--"; }, false, E::AccountMalformed},
      {"inner space", [](AccountForm& f) { f.account = "a b"; }, false, E::AccountMalformed},
      {"inner tab", [](AccountForm& f) { f.account = "a\tb"; }, false, E::AccountMalformed},
      {"empty password", [](AccountForm& f) { f.password.clear(); }, false, E::PasswordEmpty},
      {"5 characters", [](AccountForm& f) { f.password = "12345"; }, false, E::PasswordMalformed},
      {"128 characters", [](AccountForm& f) { f.password = std::string(128, 'p'); }, false, std::nullopt},
      {"129 characters", [](AccountForm& f) { f.password = std::string(129, 'p'); }, false, E::PasswordMalformed},
      {"tab in password", [](AccountForm& f) { f.password = "pass\tword"; }, false, E::PasswordMalformed},
      {"captcha loading", [](AccountForm& f) { f.captcha_state = captcha::Loading{}; }, false, E::CaptchaNotReady},
      {"captcha idle", [](AccountForm& f) { f.captcha_state = captcha::Idle{}; }, false, E::CaptchaNotReady},
      {"captcha unanswered", [](AccountForm& f) { f.captcha_state = captcha::Ready{"c", "png"}; }, false,
       E::CaptchaMissing},
      // Registration.
      {"no code, no url", [](AccountForm& f) { f.email_code = " "; f.base_url = ""; }, true, E::EmailCodeMissing},
      {"bad email", [](AccountForm& f) { f.account = "alice@example"; }, true, E::EmailMalformed},
      {"two @", [](AccountForm& f) { f.account = "a@b@c.io"; }, true, E::EmailMalformed},
      {"dot domain", [](AccountForm& f) { f.account = "a@.c.io"; }, true, E::EmailMalformed},
      {"double dot", [](AccountForm& f) { f.account = "a@c..io"; }, true, E::EmailMalformed},
      {"trailing dot", [](AccountForm& f) { f.account = "a@c.io."; }, true, E::EmailMalformed},
      {"confirm differs", [](AccountForm& f) { f.confirm = "secret2"; }, true, E::ConfirmDiffers},
      {"code with hyphen", [](AccountForm& f) { f.email_code = "12-4"; }, true, E::EmailCodeMalformed},
      {"code of three", [](AccountForm& f) { f.email_code = "123"; }, true, E::EmailCodeMalformed},
      {"three-letter invite", [](AccountForm& f) { f.invite = "abc"; }, true, E::InviteInvalid},
      {"invite link", [](AccountForm& f) { f.invite = "https://r.example/join/ABCD1234"; }, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AccountForm f = c.register_mode ? ready_register() : ready_sign_in();
    c.edit(f);
    const AccountForm before = f;
    auto phase = account_form_submit(f);
    if (c.error) {
      EXPECT_FALSE(phase);
      EXPECT_EQ(f.error, M(*c.error));
      EXPECT_EQ(f.flow.phase, AuthFlowPhase::Idle);
      EXPECT_FALSE(f.pending);
      EXPECT_EQ(f.account, before.account);
    } else {
      EXPECT_EQ(phase, c.register_mode ? AuthFlowPhase::Registering : AuthFlowPhase::SigningIn);
      EXPECT_FALSE(f.error);
      ASSERT_TRUE(f.pending);
      EXPECT_EQ(f.pending->base_url, "https://relay.example");
    }
  }
  // Leading spaces of a password are kept.
  AccountForm f = ready_sign_in();
  f.password = "  secret";
  ASSERT_TRUE(account_form_submit(f));
  EXPECT_EQ(f.pending->password, "  secret");
}

TEST(AccountFormChecks, InviteLinksAndCodes) {
  struct Case {
    std::string text;
    std::optional<std::string> code;  // none with `valid`: nothing given
    bool valid = true;
  };
  const std::vector<Case> cases = {
      {"", std::nullopt},
      {"  ", std::nullopt},
      {" AbC_12-x ", "AbC_12-x"},
      {"https://r.example/signup?x=1&inviteCode=ZXCV5678", "ZXCV5678"},
      {"https://r.example/?code=a%2Db1c2", "a-b1c2"},
      {"https://r.example/i/QWER1234/more", "QWER1234"},
      {"vek://join/TOKEN123", "TOKEN123"},
      {"vek://invite/TOKEN123", "TOKEN123"},
      {"https://r.example/x#invite=FRAG1234", "FRAG1234"},
      {"https://r.example/x#code=FRAG9", "FRAG9"},
      {"https://r.example/x#PLAIN123", "PLAIN123"},
      {"abc", std::nullopt, false},
      {"https://r.example/join/ab", std::nullopt, false},
      {"https://r.example/x#invite=", std::nullopt, false},
      {"not a link at all", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_invite_code(c.text);
    ASSERT_EQ(bool(r), c.valid);
    if (r) {
      EXPECT_EQ(*r, c.code);
    }
  }
}

TEST(AccountFormCodes, CooldownRateLimitAndAChangedAddress) {
  AccountForm f = ready_register();
  const auto t0 = std::chrono::steady_clock::now();
  auto ask = account_form_request_email_code(f, t0);
  ASSERT_EQ(ask.outcome, EmailCodeAsk::Outcome::Request);
  EXPECT_EQ(ask.address, "alice@example.com");
  EXPECT_TRUE(f.email_code.empty());
  EXPECT_EQ(account_form_request_email_code(f, t0).outcome, EmailCodeAsk::Outcome::Nothing);  // sending

  ASSERT_TRUE(account_form_email_code_sent(f, {"a****@example.com", 600, 60}, " alice@example.com", t0));
  const auto* sent = std::get_if<email_code::Sent>(&f.email_code_state);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->resend_at, t0 + seconds(60));
  EXPECT_EQ(sent->expires_at, t0 + seconds(600));
  EXPECT_FALSE(account_form_can_resend(f, t0 + seconds(59)));
  EXPECT_EQ(account_form_request_email_code(f, t0 + seconds(59)).outcome, EmailCodeAsk::Outcome::Nothing);
  EXPECT_TRUE(account_form_can_resend(f, t0 + seconds(60)));

  // Editing the address returns to Idle and clears the code; editing it back does not restore it.
  f.email_code = "1234";
  account_form_set_account(f, "bob@example.com");
  EXPECT_TRUE(std::holds_alternative<email_code::Idle>(f.email_code_state));
  EXPECT_TRUE(f.email_code.empty());
  account_form_set_account(f, "alice@example.com");
  EXPECT_TRUE(std::holds_alternative<email_code::Idle>(f.email_code_state));

  // A receipt for an address the user has since changed.
  ASSERT_EQ(account_form_request_email_code(f, t0).outcome, EmailCodeAsk::Outcome::Request);
  f.account = "carol@example.com";
  EXPECT_FALSE(account_form_email_code_sent(f, {"a***", 600, 60}, "alice@example.com", t0));
  EXPECT_TRUE(std::holds_alternative<email_code::Idle>(f.email_code_state));
  EXPECT_EQ(f.error, M(AccountNote::EmailChanged));

  // Rate limiting: the relay's time, at least one second, else 60 s; another failure allows a retry.
  AccountError limited = AccountError::of(K::EmailCodeRateLimited);
  limited.retry_after = 0;
  account_form_email_code_failed(f, limited, t0);
  EXPECT_EQ(std::get<email_code::RateLimited>(f.email_code_state).until, t0 + seconds(1));
  limited.retry_after.reset();
  account_form_email_code_failed(f, limited, t0);
  EXPECT_EQ(std::get<email_code::RateLimited>(f.email_code_state).until, t0 + seconds(60));
  EXPECT_FALSE(account_form_can_resend(f, t0 + seconds(59)));
  account_form_email_code_failed(f, AccountError::of(K::EmailDeliveryFailed), t0);
  EXPECT_TRUE(account_form_can_resend(f, t0));

  // An implausible address shows kind 8; sign-in mode ignores the button.
  f.account = "nobody";
  EXPECT_EQ(account_form_request_email_code(f, t0).outcome, EmailCodeAsk::Outcome::Invalid);
  EXPECT_EQ(f.error, M(E::EmailMalformed));
  f.register_mode = false;
  EXPECT_EQ(account_form_request_email_code(f, t0).outcome, EmailCodeAsk::Outcome::Nothing);
}

TEST(AccountFormCaptcha, DisabledFailedAndRejected) {
  AccountForm f = ready_sign_in();
  f.captcha_state = captcha::Idle{};
  EXPECT_TRUE(account_form_wants_captcha(f));
  account_form_captcha_loading(f);
  account_form_captcha_failed(f, AccountError::of(K::CaptchaDisabled));
  EXPECT_TRUE(std::holds_alternative<captcha::Disabled>(f.captcha_state));
  EXPECT_FALSE(f.error);
  ASSERT_TRUE(account_form_submit(f));
  EXPECT_FALSE(f.pending->captcha);

  // A captcha that cannot load repeats its message at every submit.
  AccountForm g = ready_sign_in();
  account_form_captcha_failed(g, AccountError::of(K::Network, "down"));
  EXPECT_EQ(g.error, M(AccountError::of(K::Network, "down")));
  EXPECT_EQ(g.captcha_state, CaptchaState(captcha::Failed{AccountError::of(K::Network, "down")}));
  g.error.reset();
  EXPECT_FALSE(account_form_submit(g));
  EXPECT_EQ(g.error, M(AccountError::of(K::Network, "down")));
  EXPECT_TRUE(account_form_wants_captcha(g));

  // Loaded, answered, rejected: back to Idle with a new image on its way.
  account_form_captcha_loaded(g, {"c9", "\x89PNG", 90});
  g.captcha_code = " x7 ";
  ASSERT_EQ(account_form_submit(g), AuthFlowPhase::SigningIn);
  EXPECT_EQ(g.pending->captcha, (CaptchaAnswer{"c9", "x7"}));
  EXPECT_FALSE(account_form_captcha_rejected(g, AccountError::of(K::InvalidCredentials)));
  EXPECT_EQ(g.flow.phase, AuthFlowPhase::SigningIn);
  EXPECT_TRUE(account_form_captcha_rejected(g, AccountError::of(K::CaptchaInvalid)));
  EXPECT_EQ(g.flow.phase, AuthFlowPhase::Idle);
  EXPECT_EQ(g.error, M(AccountError::of(K::CaptchaInvalid)));
  EXPECT_TRUE(std::holds_alternative<captcha::Loading>(g.captcha_state));
  EXPECT_TRUE(g.captcha_code.empty());
}

TEST(AccountFlow, PhasesIgnoreResultsOutOfTurn) {
  AccountForm f = ready_register();
  ASSERT_EQ(account_form_submit(f), AuthFlowPhase::Registering);
  EXPECT_TRUE(f.busy());
  EXPECT_FALSE(account_form_submit(f));               // a second submit
  EXPECT_FALSE(account_form_set_mode(f, false));              // no mode switch while busy
  EXPECT_FALSE(account_form_signed_in(f, AuthReply{"t"}));    // a sign-in while registering
  EXPECT_FALSE(f.session_reply);
  EXPECT_EQ(f.flow.phase, AuthFlowPhase::Registering);

  // EmailCodeExpired clears the code and names the code field.
  ASSERT_EQ(account_form_register_failed(f, AccountError::of(K::EmailCodeExpired)), AuthFlowPhase::Failed);
  EXPECT_TRUE(f.email_code.empty());
  EXPECT_EQ(f.error, M(AccountError::of(K::EmailCodeExpired)));
  EXPECT_EQ(account_error_focus(AccountError::of(K::EmailCodeExpired)), std::optional<std::string_view>(kEmailCodeFieldId));
  EXPECT_EQ(account_error_focus(AccountError::of(K::InviteUsed)), std::optional<std::string_view>(kInviteFieldId));
  EXPECT_EQ(account_error_focus(AccountError::of(K::Conflict)), std::nullopt);

  f.email_code = "9999";
  ASSERT_EQ(account_form_submit(f), AuthFlowPhase::Registering);
  ASSERT_EQ(account_form_registered(f, AuthReply{"tok", std::string("alice")}), AuthFlowPhase::SavingSession);
  EXPECT_EQ(auth_flow_advance(f.flow, auth_event::SessionSaved{}), AuthFlowPhase::Connecting);

  // The progress shows only while connecting, with the stage's detail when there is one.
  f.progress->set_phase(ConnectProgress::StartingHost, "relay-data.example:443");
  EXPECT_EQ(account_form_connect_progress(f), (ConnectProgress::View{ConnectProgress::StartingHost, "relay-data.example:443", std::nullopt}));
  EXPECT_FALSE(auth_flow_advance(f.flow, auth_event::SessionSaved{}));
  ASSERT_EQ(account_form_connected(f), AuthFlowPhase::Online);
  EXPECT_FALSE(account_form_connect_progress(f));
  EXPECT_TRUE(f.password.empty() && f.confirm.empty() && f.email_code.empty());
  EXPECT_FALSE(f.pending);
  EXPECT_FALSE(f.session_reply);

  // A submit resets the shared progress.
  account_form_reset(f, AccountNote::SignInExpired);
  EXPECT_EQ(f.error, M(AccountNote::SignInExpired));
  EXPECT_EQ(f.flow.phase, AuthFlowPhase::Idle);
  EXPECT_FALSE(f.register_mode);
  f.password = "secret1";
  f.captcha_state = captcha::Disabled{};
  ASSERT_TRUE(account_form_submit(f));
  EXPECT_EQ(f.progress->view(), ConnectProgress::View{});
}

TEST(AccountFlow, SaveFailureAndConnectFailureEndTheFlow) {
  AuthFlow flow;
  flow.phase = AuthFlowPhase::SavingSession;
  EXPECT_FALSE(auth_flow_advance(flow, auth_event::ConnectFailed{"x"}));
  EXPECT_EQ(auth_flow_advance(flow, auth_event::SessionSaveFailed{AccountError::of(K::SaveFailed, "ro")}),
            AuthFlowPhase::Failed);
  EXPECT_EQ(flow.error, AccountError::of(K::SaveFailed, "ro"));
  flow.phase = AuthFlowPhase::Connecting;
  EXPECT_EQ(auth_flow_advance(flow, auth_event::ConnectFailed{"boom"}), AuthFlowPhase::Failed);
  EXPECT_EQ(flow.message, M(std::string("boom")));
}

class RememberedLogin : public ::testing::Test {
 protected:
  TempDir dir_;
  EnvGuard env_;
  fs::path prefs_ = dir_.path / "relay-gui.json";
  fs::path session_ = dir_.path / "relay.json";
  void SetUp() override { env_.set("VEK_RELAY_URL", std::nullopt).set("VEK_INVITE_CODE", std::nullopt); }
  void session(const std::string& base, std::optional<std::string> user, std::string token,
               std::optional<std::uint64_t> exp) {
    ASSERT_TRUE(write_relay_session(session_, RelaySession{base, std::move(user), std::move(token), 1, exp}));
  }
};

TEST_F(RememberedLogin, TheLoginNeedsAUsableMatchingSession) {
  ASSERT_TRUE(save_relay_gui_prefs(prefs_, {"https://r.example//", " Ada ", ""}));
  const auto now = unix_now();
  struct Case {
    std::string base;
    std::optional<std::string> user;
    std::string token;
    std::optional<std::uint64_t> exp;
    bool usable;
  };
  const std::vector<Case> cases = {
      {"https://r.example/", std::string("ADA"), "tok", std::nullopt, true},
      {"https://r.example/extra", std::string("ada"), "tok", std::nullopt, false},
      {"https://r.example", std::string("bob"), "tok", std::nullopt, false},
      {"https://r.example", std::nullopt, "tok", std::nullopt, false},
      {"https://r.example", std::string("ada"), "   ", std::nullopt, false},
      {"https://r.example", std::string("ada"), "tok", now + 30, false},
      // A few seconds past the 30 s margin, so a second ticking over mid-test changes nothing.
      {"https://r.example", std::string("ada"), "tok", now + 35, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base + " " + c.user.value_or("-"));
    session(c.base, c.user, c.token, c.exp);
    auto login = load_relay_login_state(prefs_, session_);
    ASSERT_EQ(bool(login), c.usable);
    if (login) {
      EXPECT_EQ(*login, (RelayLoginState{"https://r.example", *c.user}));
    }
  }
}

TEST_F(RememberedLogin, TheNewFormTakesArgumentsThenEnvironmentThenPreferences) {
  ASSERT_TRUE(save_relay_gui_prefs(prefs_, {"https://saved.example", "saved", ""}));
  AccountFormStart start;
  start.prefs_path = prefs_;
  AccountForm f = account_form_new(start);
  EXPECT_EQ(f.base_url, "https://saved.example");
  EXPECT_EQ(f.account, "saved");
  EXPECT_FALSE(f.register_mode);

  env_.set("VEK_RELAY_URL", " https://env.example ").set("VEK_INVITE_CODE", "https://r.example/join/ENVCODE1");
  f = account_form_new(start);
  EXPECT_EQ(f.base_url, "https://env.example");
  EXPECT_EQ(f.invite, "ENVCODE1");
  EXPECT_TRUE(f.register_mode);

  start.base_url = "https://arg.example";
  start.account = " me ";
  start.invite = "bad";
  f = account_form_new(start);
  EXPECT_EQ(f.base_url, "https://arg.example");
  EXPECT_EQ(f.account, "me");
  EXPECT_TRUE(f.invite.empty());
  EXPECT_FALSE(f.register_mode);

  // Nothing anywhere: the built-in relay.
  env_.set("VEK_RELAY_URL", std::nullopt);
  start = {};
  start.prefs_path = dir_.path / "absent.json";
  EXPECT_EQ(account_form_new(start).base_url, kDefaultRelayUrl);

  account_form_resume(f, "https://r.example//", " ada ");
  ASSERT_TRUE(f.pending);
  EXPECT_EQ(*f.pending, (PendingAuthRequest{"https://r.example", "ada", "", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(f.flow.phase, AuthFlowPhase::Idle);
}
