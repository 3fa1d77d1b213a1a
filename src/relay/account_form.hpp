// The relay sign-in and registration form behind the mobile access panel: what the user typed,
// the captcha and e-mail code sub-states with their cooldowns, the validation that turns a filled
// form into a request, and the small phase machine that orders registration or sign-in, storing
// the session and connecting. Pure state: the caller starts the requests the operations ask for.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "relay/account.hpp"
#include "relay/records.hpp"

namespace veknative::relay {

using SteadyTime = std::chrono::steady_clock::time_point;

// The progress of one relay connect, shared with the thread that connects.
class ConnectProgress {
 public:
  enum Stage : std::uint8_t {
    NotConnected = 0,
    SigningIn = 1,
    Registering = 2,
    StartingHost = 3,
    LinkingHost = 4,
    Online = 5,
    Failed = 6,
  };
  struct View {
    std::uint8_t stage = NotConnected;
    std::optional<std::string> detail, failure;
    friend bool operator==(const View&, const View&) = default;
  };
  void set_phase(std::uint8_t stage, std::optional<std::string> detail);
  void fail(std::string text);
  void reset() { set_phase(NotConnected, std::nullopt); }
  View view() const;

 private:
  mutable std::mutex mutex_;
  View v_;
};
// The validation failures of the form.
enum class AccountFormError : std::uint8_t {
  NoRelay,
  UrlInvalid,
  UrlScheme,
  AccountEmpty,
  AccountMalformed,
  PasswordEmpty,
  PasswordMalformed,
  ConfirmDiffers,
  EmailMalformed,
  EmailCodeMissing,
  EmailCodeMalformed,
  InviteInvalid,
  CaptchaMissing,
  CaptchaNotReady,
};

// The lines the window shows beside the flow.
enum class AccountNote : std::uint8_t {
  SignInExpired,
  RelayDisconnected,
  SignInAgain,
  SignInStateLost,
  ConnectorStopped,
  EmailChanged,
  ConnectNotStarted,  // the connect's thread could not start
  SignOutFailed,      // the stored sign-in could not be cleared
};

// A note followed by the system's own words about it (an OS error, the session store's reason).
struct AccountNoteDetail {
  AccountNote note = AccountNote::SignOutFailed;
  std::string detail;
  friend bool operator==(const AccountNoteDetail&, const AccountNoteDetail&) = default;
};

// What is wrong with a connect request, found before anything starts.
enum class ConnectRequestProblem : std::uint8_t {
  NoUrl,
  InvalidUrl,
  UnsupportedScheme,
  NoAccount,
  LoopbackTrustedHost
};

// What the form tells the user, in no language yet (the window words it): a check's failure, a
// request's or the session store's error, a note (with its detail), a line given as it is (a
// connect's failure as the relay client said it), or what was wrong with a connect request.
using AccountFormMessage =
    std::variant<AccountFormError, AccountError, AccountNote, std::string, AccountNoteDetail, ConnectRequestProblem>;

// Input checks, each giving the checked value or the failure.
Result<std::string, AccountFormError> check_relay_base_url(std::string_view text);
Result<std::string, AccountFormError> is_plausible_email(std::string_view text);
Result<std::string, AccountFormError> check_password(std::string_view text);
Result<std::string, AccountFormError> check_account_name(std::string_view text);
bool is_invite_code_token(std::string_view text);
// Nothing given (none), a code, or InviteInvalid.
Result<std::optional<std::string>, AccountFormError> parse_invite_code(std::string_view text);

namespace email_code {
struct Idle {
  friend bool operator==(const Idle&, const Idle&) = default;
};
struct Sending {
  friend bool operator==(const Sending&, const Sending&) = default;
};
struct Sent {
  std::string masked_email, sent_to;
  SteadyTime expires_at, resend_at;
  friend bool operator==(const Sent&, const Sent&) = default;
};
struct RateLimited {
  SteadyTime until;
  friend bool operator==(const RateLimited&, const RateLimited&) = default;
};
struct Failed {
  AccountError error;
  friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace email_code
using EmailCodeState =
    std::variant<email_code::Idle, email_code::Sending, email_code::Sent, email_code::RateLimited, email_code::Failed>;

namespace captcha {
struct Idle {
  friend bool operator==(const Idle&, const Idle&) = default;
};
struct Loading {
  friend bool operator==(const Loading&, const Loading&) = default;
};
struct Ready {
  std::string captcha_id;
  std::string png;
  friend bool operator==(const Ready&, const Ready&) = default;
};
struct Disabled {
  friend bool operator==(const Disabled&, const Disabled&) = default;
};
struct Failed {
  AccountError error;
  friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace captcha
using CaptchaState = std::variant<captcha::Idle, captcha::Loading, captcha::Ready, captcha::Disabled, captcha::Failed>;

struct PendingAuthRequest {
  std::string base_url, account, password;
  std::optional<CaptchaAnswer> captcha;
  std::optional<std::string> invite_code, email_code;
  friend bool operator==(const PendingAuthRequest&, const PendingAuthRequest&) = default;
};

enum class AuthFlowPhase : std::uint8_t {
  Idle,
  Registering,
  SigningIn,
  SavingSession,
  Connecting,
  Online,
  Failed,
};

namespace auth_event {
struct Registered {
  AuthReply reply;
};
struct RegisterFailed {
  AccountError error;
};
struct SignedIn {
  AuthReply reply;
};
struct SignInFailed {
  AccountError error;
};
struct SessionSaved {};
struct SessionSaveFailed {
  AccountError error;
};
struct ConnectSucceeded {};
struct ConnectFailed {
  AccountFormMessage message;
};
}  // namespace auth_event
using AuthFlowEvent = std::variant<auth_event::Registered, auth_event::RegisterFailed, auth_event::SignedIn,
                                   auth_event::SignInFailed, auth_event::SessionSaved, auth_event::SessionSaveFailed,
                                   auth_event::ConnectSucceeded, auth_event::ConnectFailed>;

struct AuthFlow {
  std::optional<AccountFormMessage> message;  // a connect's failure
  std::optional<AccountError> error;          // a request's or the session store's failure
  bool mode = false;                          // register mode of the submit that started the flow
  AuthFlowPhase phase = AuthFlowPhase::Idle;
  bool busy() const;
};
// The new phase, or none when the event does not fit the phase (the flow is then unchanged).
std::optional<AuthFlowPhase> auth_flow_advance(AuthFlow& flow, AuthFlowEvent event);

struct AccountForm {
  std::optional<AuthReply> session_reply;
  std::string base_url;
  std::string account, password, confirm, invite, email_code, captcha_code;
  std::optional<AccountFormMessage> error;
  AuthFlow flow;
  std::optional<PendingAuthRequest> pending;
  EmailCodeState email_code_state;
  CaptchaState captcha_state;
  std::uint64_t captcha_expires_in = 0;
  std::shared_ptr<ConnectProgress> progress = std::make_shared<ConnectProgress>();
  bool register_mode = false;

  bool busy() const { return flow.busy(); }
};

// The start options of the form; the environment and relay-gui.json fill in what they leave out.
struct AccountFormStart {
  std::optional<std::string> base_url, account, invite;
  std::optional<std::filesystem::path> prefs_path;  // none: relay_gui_prefs_path()
  std::optional<RelayPreferences> prefs;            // given: used instead of reading the file
};
AccountForm account_form_default();
AccountForm account_form_new(const AccountFormStart& start);
void account_form_resume(AccountForm& form, std::string_view base_url, std::string_view account);
void account_form_reset(AccountForm& form, std::optional<AccountFormMessage> message);
std::string account_form_base_url(const AccountForm& form);

// Edits: each clears the error; the account edit also checks the e-mail code's address.
void account_form_set_account(AccountForm& form, std::string text);
// False when ignored (busy, or the mode unchanged). True means the mode switched; the caller then
// refreshes the captcha when `account_form_wants_captcha` says so.
bool account_form_set_mode(AccountForm& form, bool register_mode);
bool account_form_wants_captcha(const AccountForm& form);

// Captcha: a refresh marks it loading; the result lands in one of the next two.
void account_form_captcha_loading(AccountForm& form);
void account_form_captcha_loaded(AccountForm& form, CaptchaChallenge challenge);
void account_form_captcha_failed(AccountForm& form, const AccountError& error);
// True for the captcha kinds: the flow goes back to idle, the error shows, the captcha reloads
// (the caller starts the request).
bool account_form_captcha_rejected(AccountForm& form, const AccountError& error);

// E-mail code.
void account_form_check_email(AccountForm& form);
bool account_form_can_resend(const AccountForm& form, SteadyTime now);
// What a press of "send code" does: nothing, a focus on the account field with the error shown,
// or a request for the trimmed address (the state is then Sending).
struct EmailCodeAsk {
  enum class Outcome { Nothing, Invalid, Request } outcome = Outcome::Nothing;
  std::string address;
};
EmailCodeAsk account_form_request_email_code(AccountForm& form, SteadyTime now);
// False when the address changed meanwhile (the state is then Idle).
bool account_form_email_code_sent(AccountForm& form, const EmailCodeReceipt& receipt, std::string_view requested,
                                  SteadyTime now);
void account_form_email_code_failed(AccountForm& form, const AccountError& error, SteadyTime now);

// Submitting: Registering or SigningIn, or none when the form is busy or not valid (the error
// then shows why).
std::optional<AuthFlowPhase> account_form_submit(AccountForm& form);

// The results of the flow's steps.
std::optional<AuthFlowPhase> account_form_registered(AccountForm& form, AuthReply reply);
std::optional<AuthFlowPhase> account_form_signed_in(AccountForm& form, AuthReply reply);
std::optional<AuthFlowPhase> account_form_register_failed(AccountForm& form, AccountError error);
std::optional<AuthFlowPhase> account_form_sign_in_failed(AccountForm& form, AccountError error);
std::optional<AuthFlowPhase> account_form_connected(AccountForm& form);
// The connect's progress for its status line: only while connecting.
std::optional<ConnectProgress::View> account_form_connect_progress(const AccountForm& form);

// The widget ids of the fields an error moves the focus to.
inline constexpr const char* kAccountFieldId = "phone-auth-username";
inline constexpr const char* kEmailCodeFieldId = "phone-auth-email-code";
inline constexpr const char* kInviteFieldId = "phone-auth-invite";
// The field a registration or e-mail code error concerns, or none.
std::optional<std::string_view> account_error_focus(const AccountError& error);

}  // namespace veknative::relay
