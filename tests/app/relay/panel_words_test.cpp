// What the mobile access panel says after a connect ends, by what relay.json held: a profile that
// never signed in is not told a sign-in expired, a failed connect with the session still stored
// reads failed (not signed out), and the account relay.json names stands where no connection names one.
#include <gtest/gtest.h>

#include "net/service_thread.hpp"
#include "app/relay/links.hpp"
#include "app/relay/messages.hpp"
#include "app/relay/update.hpp"
#include "app/relay/views.hpp"
#include "app/relay/words.hpp"
#include "app_harness.hpp"
#include "log_capture.hpp"

namespace veknative::app {
namespace panel_words_test {

using relay_panel::RelayLinkState;

// relay.json as the connector reads it, and the one outcome each connect gets.
struct StoredConnector : RelayConnector {
  std::optional<relay::RelayLoginState> login;
  std::function<RelayConnectOutcome()> outcome;
  base::Receiver<RelayConnectOutcome> connect(relay::RelayConnectRequest, std::shared_ptr<relay::ConnectProgress>,
                                              std::optional<relay::RunningHost>) override {
    return settled_connect(outcome());
  }
  Result<void, relay::AccountError> save_session(const std::string&, const relay::AuthReply&, const std::string&) override {
    return {};
  }
  Result<bool, std::string> sign_out() override {
    if (sign_out_error) return err(*sign_out_error);
    login.reset();
    return true;
  }
  std::optional<std::string> sign_out_error;
  std::optional<relay::RelayLoginState> stored_login() override { return login; }
  std::optional<std::string> remember(const relay::RelayPreferences&) override { return std::nullopt; }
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
    relay_panel::start_relay_connect(relay(), {"https://relay.example", std::move(account), "", ""});
    h.deliver(msg::PlatformSignInTick());
  }
};

// A request the window refuses before anything starts reads in the interface language.
TEST(RelayPanelWords, ARefusedConnectRequestSaysWhyInBothLanguages) {
  using P = relay::ConnectRequestProblem;
  struct Case {
    P problem;
    std::string en, chinese;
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
    EXPECT_EQ(relay_panel::connect_problem_text(c.problem, ui::UiLanguage::English), c.en);
    EXPECT_EQ(relay_panel::connect_problem_text(c.problem, ui::UiLanguage::Chinese), c.chinese);
  }
}

// The sign-in form's codes in both languages: the relay's errors with what they carry, the form's
// own checks, the notes beside the flow and a text given as it is.
TEST(RelayPanelWords, TheFormsCodesReadInBothLanguages) {
  using K = relay::AccountError::Kind;
  using E = relay::AccountFormError;
  using N = relay::AccountNote;
  relay::AccountError limited = relay::AccountError::of(K::EmailCodeRateLimited);
  limited.retry_after = 30;
  relay::AccountError http = relay::AccountError::of(K::Http, "teapot");
  http.status = 418;
  struct Case {
    relay::AccountFormMessage message;
    std::string en, chinese;
  };
  const Case cases[] = {
      {relay::AccountError::of(K::InvalidCredentials), "Incorrect account name or password.", "账号或密码不正确。"},
      {limited, "Too many code requests. Retry after 30s", "验证码请求过于频繁，请等待 30s"},
      {relay::AccountError::of(K::EmailCodeRateLimited), "Too many code requests. Wait a moment and retry.",
       "验证码请求过于频繁，请稍后重试。"},
      {http, "Relay error: HTTP 418: teapot", "中继错误： HTTP 418: teapot"},
      {relay::AccountError::of(K::Network, "refused"), "Network error: refused", "网络错误： refused"},
      // An offline computer's failure is said in the window's words, the relay's name kept.
      {relay::AccountError::of(K::Network, "connection failed: Could not resolve host: relay.norvale.dev"),
       "The relay server relay.norvale.dev could not be found: this computer may be offline.",
       "找不到中继服务器 relay.norvale.dev：这台电脑可能没有联网。"},
      {relay::AccountError::of(K::SaveFailed, "disk"), "Cannot save the session: disk", "无法保存登录会话： disk"},
      {relay::AccountError::of(K::UnexpectedResponse, "auth: empty response"), "Unexpected relay response: auth: empty response",
       "中继响应异常： auth: empty response"},
      {relay::AccountError::of(K::Forbidden, "as sent"), "as sent", "as sent"},
      {relay::AccountError::of(K::InviteBusy), "The invite code is being redeemed by another request. Retry in a moment.",
       "邀请码正在被并发占用，请稍后重试。"},
      {relay::AccountError::of(K::CaptchaInvalid), "Captcha code is incorrect; a new image was loaded.", "验证码不正确，已自动换一张。"},
      {relay::AccountError::of(K::EmailCodeExpired), "The email verification code expired. Send a new one.", "邮箱验证码已过期，请重新获取。"},
      {E::NoRelay, "No relay is configured. Start VEKNative with --relay or set VEK_RELAY_URL.",
       "未配置中继。请用 --relay 启动 VEKNative 或设置 VEK_RELAY_URL。"},
      {E::AccountMalformed, "Account names are 2–64 characters, without spaces.", "账号为 2–64 个字符，不能包含空格。"},
      {E::PasswordMalformed, "Passwords are 6–128 characters.", "密码长度为 6–128 个字符。"},
      {E::CaptchaNotReady, "The captcha is still loading. Wait a moment or refresh it.", "验证码尚未就绪，请稍候或点击刷新。"},
      {N::SignInExpired, "Sign-in expired; sign in again to reconnect the phone.", "登录已过期，请重新登录以恢复手机访问。"},
      {N::EmailChanged, "The email changed while the code was being sent. Send it again.", "发送期间邮箱已更改，请重新获取验证码。"},
      {N::ConnectorStopped, "relay connector stopped unexpectedly", "中继连接器意外停止"},
      {std::string("relay refused the host"), "relay refused the host", "relay refused the host"},
      {relay::AccountNoteDetail{N::SignOutFailed, "locked"}, "Sign out failed: Could not clear the sign-in state: locked",
       "退出登录失败：清除登录状态失败: locked"},
      {relay::AccountNoteDetail{N::ConnectNotStarted, "no threads"}, "cannot start the relay connect thread: no threads",
       "无法启动中继连接线程：no threads"},
      {relay::ConnectRequestProblem::NoAccount, "Enter the Norvale ID account name (relay login).",
       "请输入 Norvale ID 账号名（中继登录）。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.en);
    EXPECT_EQ(relay_panel::account_message_words(c.message, ui::UiLanguage::English), c.en);
    EXPECT_EQ(relay_panel::account_message_words(c.message, ui::UiLanguage::Chinese), c.chinese);
  }
}

// The connect's status line: the stage with its detail when there is one, only while connecting.
TEST(RelayPanelWords, TheConnectsStatusLineShowsOnlyWhileConnecting) {
  relay::AccountForm f = relay::account_form_default();
  f.flow.phase = relay::AuthFlowPhase::Connecting;
  f.progress->set_phase(relay::ConnectProgress::StartingHost, "relay-data.example:443");
  EXPECT_EQ(relay_panel::relay_account_status_line(f, ui::UiLanguage::English), "starting Host…: relay-data.example:443");
  f.progress->set_phase(relay::ConnectProgress::StartingHost, "");
  EXPECT_EQ(relay_panel::relay_account_status_line(f, ui::UiLanguage::Chinese), "正在启动 Host…");
  f.progress->set_phase(relay::ConnectProgress::LinkingHost, std::nullopt);
  EXPECT_EQ(relay_panel::relay_account_status_line(f, ui::UiLanguage::English), "linking Host token…");
  f.progress->fail("x");
  EXPECT_EQ(relay_panel::relay_account_status_line(f, ui::UiLanguage::Chinese), "失败");
  f.flow.phase = relay::AuthFlowPhase::Online;
  EXPECT_FALSE(relay_panel::relay_account_status_line(f, ui::UiLanguage::English));
  EXPECT_FALSE(relay_panel::account_form_error_line(f, ui::UiLanguage::English));
}

TEST(RelayPanelWords, AFailedConnectSaysWhatRelayJsonHeld) {
  struct Case {
    const char* name;
    bool stored;
    relay::AccountFormMessage failure;
    std::optional<std::string> error;  // what the form shows
    RelayLinkState link;
  };
  const std::string expired = "Sign-in expired; sign in again to reconnect the phone.";
  const Case cases[] = {
      {"never signed in, no session", false, connect_failure_message({kNoSession, relay::SignInNeed::no_session}),
       std::nullopt, RelayLinkState::SignedOut},
      {"stored session no longer usable", true, connect_failure_message({kNoSession, relay::SignInNeed::no_session}),
       expired, RelayLinkState::SignedOut},
      {"the relay kept rejecting the session", false,
       connect_failure_message({"relay control plane kept rejecting the account/agent token; sign in again",
                                relay::SignInNeed::session_rejected}),
       expired, RelayLinkState::SignedOut},
      // The client's words alone ask for no sign-in: only its flag does.
      {"the same words without the flag", true, connect_failure_message({kNoSession, relay::SignInNeed::no}), kNoSession,
       RelayLinkState::Failed},
      {"connect failed, session stored", true, std::string("cannot locate the vek repository"),
       "cannot locate the vek repository", RelayLinkState::Failed},
      {"connect failed, nothing stored", false, std::string("relay refused the host"), "relay refused the host",
       RelayLinkState::SignedOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PanelRun r;
    if (c.stored) r.connector->login = relay::RelayLoginState{"https://relay.example", "ada"};
    r.connector->outcome = [&] { return RelayConnectOutcome(err(c.failure)); };
    r.connect(c.stored ? "ada" : "");
    EXPECT_FALSE(r.relay().relay_connecting);
    EXPECT_EQ(relay_panel::account_form_error_line(r.relay().account_form, ui::UiLanguage::English), c.error);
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

// A sign-out the connector refuses keeps its reason for the form, and logs it as one escaped line:
// the connector's text cannot start a line of its own or drive the terminal showing the log.
TEST(RelayPanelWords, ARefusedSignOutLogsItsReasonOnOneEscapedLine) {
  PanelRun r;
  r.connector->sign_out_error = "token store locked\nVEKNative forged line\x1b[2J";
  std::string text;
  {
    vektest::LogCapture log({"VEKNative::relay::gui"});
    r.h.deliver(msg::RelaySignOut());
    text = log.text();
  }
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_NE(text.find(R"(token store locked\nVEKNative forged line\x1b[2J)"), std::string::npos) << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  const auto shown = relay_panel::account_form_error_line(r.relay().account_form, ui::UiLanguage::English);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->rfind("Sign out failed: Could not clear the sign-in state: token store locked", 0), 0u) << *shown;
  // Kept as a note with the store's reason, the line reads in the language it is drawn in.
  const auto chinese = relay_panel::account_form_error_line(r.relay().account_form, ui::UiLanguage::Chinese);
  ASSERT_TRUE(chinese);
  EXPECT_EQ(chinese->rfind("退出登录失败：清除登录状态失败: token store locked", 0), 0u) << *chinese;
}

}  // namespace panel_words_test
}  // namespace veknative::app
