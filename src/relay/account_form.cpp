#include "relay/account_form.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include <boost/url/parse.hpp>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "net/web_url.hpp"
#include "relay/records.hpp"

namespace veknative::relay {

namespace {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
// Clang 14 deduces an aggregate's arguments only through a guide.
template <class... F>
Overload(F...) -> Overload<F...>;

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// No white space and no control character.
bool clean_text(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = base::utf8_next(s, i);
    if (is_control(c) || base::is_unicode_white_space(c)) return false;
  }
  return true;
}

bool has_control(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (is_control(base::utf8_next(s, i))) return true;
  }
  return false;
}

std::string trimmed(std::string_view s) { return std::string(base::trim_unicode(s)); }

std::string without_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  std::string t = trimmed(v);
  if (t.empty()) return std::nullopt;
  return t;
}

std::optional<std::string> token_of(std::string_view candidate) {
  std::string t = trimmed(candidate);
  if (is_invite_code_token(t)) return t;
  return std::nullopt;
}

void set_error(AccountForm& form, AccountFormError e) { form.error = e; }

// What the user typed besides the URL and the account, and the e-mail code's state.
void clear_typed(AccountForm& form) {
  form.password.clear();
  form.confirm.clear();
  form.invite.clear();
  form.email_code.clear();
  form.captcha_code.clear();
  form.email_code_state = email_code::Idle{};
}

}  // namespace

// ---- progress -------------------------------------------------------------------------------

void ConnectProgress::set_phase(std::uint8_t stage, std::optional<std::string> detail) {
  std::lock_guard lock(mutex_);
  v_.stage = stage;
  v_.detail = std::move(detail);
  v_.failure.reset();
}

void ConnectProgress::fail(std::string text) {
  std::lock_guard lock(mutex_);
  v_.stage = Failed;
  v_.failure = std::move(text);
}

ConnectProgress::View ConnectProgress::view() const {
  std::lock_guard lock(mutex_);
  return v_;
}

Result<std::string, AccountFormError> check_relay_base_url(std::string_view text) {
  std::string url = without_trailing_slashes(base::trim_unicode(text));
  if (url.empty()) return err(AccountFormError::NoRelay);
  auto u = boost::urls::parse_absolute_uri(url);
  if (!u) return err(AccountFormError::UrlInvalid);
  std::string scheme = base::ascii_lower(u->scheme());
  bool web = scheme == "http" || scheme == "https";
  if (web && !net::web_authority(url)) return err(AccountFormError::UrlInvalid);  // no host, or one a browser refuses
  if (!web) return err(AccountFormError::UrlScheme);
  return url;
}

Result<std::string, AccountFormError> check_account_name(std::string_view text) {
  std::string name = trimmed(text);
  if (name.empty()) return err(AccountFormError::AccountEmpty);
  const std::size_t n = base::utf8_count(name);
  const std::size_t limit = name.find('@') != std::string::npos ? 254 : 64;
  bool any_alnum = std::any_of(name.begin(), name.end(), base::ascii_alnum);
  if (n < 2 || n > limit || !clean_text(name) || !any_alnum) return err(AccountFormError::AccountMalformed);
  return name;
}

Result<std::string, AccountFormError> is_plausible_email(std::string_view text) {
  std::string a = trimmed(text);
  auto bad = err(AccountFormError::EmailMalformed);
  if (a.empty() || base::utf8_count(a) > 254 || !clean_text(a)) return bad;
  auto at = a.find('@');
  if (at == std::string::npos || at == 0 || a.find('@', at + 1) != std::string::npos) return bad;
  std::string_view domain = std::string_view(a).substr(at + 1);
  if (domain.empty() || domain.find('.') == std::string_view::npos || domain.front() == '.') return bad;
  if (a.back() == '.' || domain.find("..") != std::string_view::npos) return bad;
  return a;
}

Result<std::string, AccountFormError> check_password(std::string_view text) {
  if (text.empty()) return err(AccountFormError::PasswordEmpty);
  const std::size_t n = base::utf8_count(text);
  if (n < 6 || n > 128 || has_control(text)) return err(AccountFormError::PasswordMalformed);
  return std::string(text);
}

bool is_invite_code_token(std::string_view text) {
  if (text.size() < 4 || text.size() > 64) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return base::ascii_alnum(c) || c == '-' || c == '_'; });
}

Result<std::optional<std::string>, AccountFormError> parse_invite_code(std::string_view text) {
  std::string t = trimmed(text);
  if (t.empty()) return std::optional<std::string>{};
  if (is_invite_code_token(t)) return std::optional<std::string>{t};
  auto u = boost::urls::parse_uri(t);
  if (!u) return err(AccountFormError::InviteInvalid);
  for (auto p : u->params()) {
    if (p.key == "code" || p.key == "invite" || p.key == "inviteCode" || p.key == "invite_code") {
      if (auto code = token_of(p.value)) return std::optional<std::string>{*code};
    }
  }
  std::vector<std::string> segments;
  for (auto s : u->segments()) segments.emplace_back(s);
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
    if (segments[i] == "i" || segments[i] == "join" || segments[i] == "invite") {
      if (auto code = token_of(segments[i + 1])) return std::optional<std::string>{*code};
    }
  }
  std::string host = base::ascii_lower(u->encoded_host());
  if ((host == "join" || host == "invite") && !segments.empty()) {
    if (auto code = token_of(segments.front())) return std::optional<std::string>{*code};
  }
  if (u->has_fragment()) {
    std::string f = trimmed(u->fragment());
    if (auto code = token_of(f)) return std::optional<std::string>{*code};
    if (f.size() > 7 && f.starts_with("invite=")) {
      if (auto code = token_of(f.substr(7))) return std::optional<std::string>{*code};
    } else if (f.starts_with("code=")) {
      if (auto code = token_of(f.substr(5))) return std::optional<std::string>{*code};
    }
  }
  return err(AccountFormError::InviteInvalid);
}

// ---- the flow -------------------------------------------------------------------------------

bool AuthFlow::busy() const {
  return phase == AuthFlowPhase::Registering || phase == AuthFlowPhase::SigningIn ||
         phase == AuthFlowPhase::SavingSession || phase == AuthFlowPhase::Connecting;
}

std::optional<AuthFlowPhase> auth_flow_advance(AuthFlow& flow, AuthFlowEvent event) {
  using P = AuthFlowPhase;
  const P at = flow.phase;
  std::optional<P> next = std::visit(Overload{
                                         [&](auth_event::Registered&) -> std::optional<P> {
                                           return at == P::Registering ? std::optional(P::SavingSession) : std::nullopt;
                                         },
                                         [&](auth_event::RegisterFailed& e) -> std::optional<P> {
                                           if (at != P::Registering) return std::nullopt;
                                           flow.error = std::move(e.error);
                                           return P::Failed;
                                         },
                                         [&](auth_event::SignedIn&) -> std::optional<P> {
                                           return at == P::SigningIn ? std::optional(P::SavingSession) : std::nullopt;
                                         },
                                         [&](auth_event::SignInFailed& e) -> std::optional<P> {
                                           if (at != P::SigningIn) return std::nullopt;
                                           flow.error = std::move(e.error);
                                           return P::Failed;
                                         },
                                         [&](auth_event::SessionSaved&) -> std::optional<P> {
                                           return at == P::SavingSession ? std::optional(P::Connecting) : std::nullopt;
                                         },
                                         [&](auth_event::SessionSaveFailed& e) -> std::optional<P> {
                                           if (at != P::SavingSession) return std::nullopt;
                                           flow.error = std::move(e.error);
                                           return P::Failed;
                                         },
                                         [&](auth_event::ConnectSucceeded&) -> std::optional<P> {
                                           return at == P::Connecting ? std::optional(P::Online) : std::nullopt;
                                         },
                                         [&](auth_event::ConnectFailed& e) -> std::optional<P> {
                                           if (at != P::Connecting) return std::nullopt;
                                           flow.message = std::move(e.message);
                                           return P::Failed;
                                         },
                                     },
                                     event);
  if (next) flow.phase = *next;
  return next;
}

// ---- construction ---------------------------------------------------------------------------

AccountForm account_form_default() {
  AccountForm f;
  f.base_url = kDefaultRelayUrl;
  return f;
}

AccountForm account_form_new(const AccountFormStart& start) {
  AccountForm f = account_form_default();
  auto prefs = start.prefs ? start.prefs : read_relay_gui_prefs(start.prefs_path.value_or(relay_gui_prefs_path()));
  std::string pref_url = prefs ? trimmed(prefs->url) : std::string();
  std::string pref_account = prefs ? trimmed(prefs->account) : std::string();
  std::string arg_url = start.base_url ? trimmed(*start.base_url) : std::string();
  if (!arg_url.empty())
    f.base_url = arg_url;
  else if (auto env = env_text("VEK_RELAY_URL"))
    f.base_url = *env;
  else if (!pref_url.empty())
    f.base_url = pref_url;
  std::string arg_account = start.account ? trimmed(*start.account) : std::string();
  f.account = !arg_account.empty() ? arg_account : pref_account;
  std::optional<std::string> invite;
  if (start.invite && !trimmed(*start.invite).empty())
    invite = start.invite;
  else if (const char* v = std::getenv("VEK_INVITE_CODE"))
    invite = std::string(v);
  if (invite) {
    auto code = parse_invite_code(*invite);
    if (code && *code) {
      f.invite = **code;
      f.register_mode = true;
    }
  }
  return f;
}

void account_form_resume(AccountForm& form, std::string_view base_url, std::string_view account) {
  form.register_mode = false;
  form.base_url = without_trailing_slashes(base_url);
  form.account = trimmed(account);
  clear_typed(form);
  form.captcha_state = captcha::Idle{};
  form.error.reset();
  form.pending = PendingAuthRequest{form.base_url, form.account, {}, std::nullopt, std::nullopt, std::nullopt};
}

void account_form_reset(AccountForm& form, std::optional<AccountFormMessage> message) {
  form.register_mode = false;
  clear_typed(form);
  form.session_reply.reset();
  form.pending.reset();
  form.flow = AuthFlow{};
  form.error = std::move(message);
}

std::string account_form_base_url(const AccountForm& form) { return normalize_base_url(form.base_url); }

// ---- edits ----------------------------------------------------------------------------------

void account_form_set_account(AccountForm& form, std::string text) {
  form.account = std::move(text);
  form.error.reset();
  account_form_check_email(form);
}

bool account_form_set_mode(AccountForm& form, bool register_mode) {
  if (form.busy() || form.register_mode == register_mode) return false;
  form.register_mode = register_mode;
  form.error.reset();
  return true;
}

bool account_form_wants_captcha(const AccountForm& form) {
  if (form.register_mode) return false;
  return std::holds_alternative<captcha::Idle>(form.captcha_state) ||
         std::holds_alternative<captcha::Failed>(form.captcha_state);
}

// ---- captcha --------------------------------------------------------------------------------

void account_form_captcha_loading(AccountForm& form) {
  form.captcha_state = captcha::Loading{};
  form.captcha_code.clear();
}

void account_form_captcha_loaded(AccountForm& form, CaptchaChallenge challenge) {
  form.captcha_expires_in = challenge.expires_in;
  form.captcha_state = captcha::Ready{std::move(challenge.captcha_id), std::move(challenge.png)};
  form.captcha_code.clear();
}

void account_form_captcha_failed(AccountForm& form, const AccountError& error) {
  if (error.kind == AccountError::Kind::CaptchaDisabled) {
    form.captcha_state = captcha::Disabled{};
    form.captcha_code.clear();
    return;
  }
  form.captcha_state = captcha::Failed{error};
  form.error = error;
}

bool account_form_captcha_rejected(AccountForm& form, const AccountError& error) {
  if (!is_captcha_rejection(error)) return false;
  form.flow.phase = AuthFlowPhase::Idle;
  form.error = error;
  account_form_captcha_loading(form);
  return true;
}

// ---- e-mail code ----------------------------------------------------------------------------

void account_form_check_email(AccountForm& form) {
  const auto* sent = std::get_if<email_code::Sent>(&form.email_code_state);
  if (sent == nullptr || trimmed(form.account) == sent->sent_to) return;
  form.email_code_state = email_code::Idle{};
  form.email_code.clear();
}

bool account_form_can_resend(const AccountForm& form, SteadyTime now) {
  return std::visit(Overload{
                        [](const email_code::Sending&) { return false; },
                        [&](const email_code::Sent& s) { return now >= s.resend_at; },
                        [&](const email_code::RateLimited& r) { return now >= r.until; },
                        [](const auto&) { return true; },
                    },
                    form.email_code_state);
}

EmailCodeAsk account_form_request_email_code(AccountForm& form, SteadyTime now) {
  if (form.busy() || !form.register_mode || !account_form_can_resend(form, now)) return {};
  auto address = is_plausible_email(form.account);
  if (!address) {
    set_error(form, address.error());
    return {EmailCodeAsk::Outcome::Invalid, {}};
  }
  form.email_code_state = email_code::Sending{};
  form.email_code.clear();
  return {EmailCodeAsk::Outcome::Request, std::move(*address)};
}

bool account_form_email_code_sent(AccountForm& form, const EmailCodeReceipt& receipt, std::string_view requested,
                                  SteadyTime now) {
  std::string to = trimmed(requested);
  form.email_code.clear();
  if (to != trimmed(form.account)) {
    form.email_code_state = email_code::Idle{};
    form.error = AccountNote::EmailChanged;
    return false;
  }
  form.email_code_state =
      email_code::Sent{receipt.masked_email, std::move(to), now + std::chrono::seconds(receipt.expires_in),
                       now + std::chrono::seconds(receipt.cooldown)};
  form.error.reset();
  return true;
}

void account_form_email_code_failed(AccountForm& form, const AccountError& error, SteadyTime now) {
  form.error = error;
  if (error.kind == AccountError::Kind::EmailCodeRateLimited) {
    auto secs = error.retry_after ? std::max<std::uint64_t>(*error.retry_after, 1) : 60;
    form.email_code_state = email_code::RateLimited{now + std::chrono::seconds(secs)};
  } else {
    form.email_code_state = email_code::Failed{error};
  }
}

// ---- submit ---------------------------------------------------------------------------------

std::optional<AuthFlowPhase> account_form_submit(AccountForm& form) {
  if (form.busy()) return std::nullopt;
  auto fail = [&](AccountFormError e) {
    set_error(form, e);
    return std::nullopt;
  };
  if (form.register_mode && base::trim_unicode(form.email_code).empty())
    return fail(AccountFormError::EmailCodeMissing);
  auto url = check_relay_base_url(form.base_url);
  if (!url) return fail(url.error());
  PendingAuthRequest request;
  request.base_url = *url;
  if (!form.register_mode) {
    auto name = check_account_name(form.account);
    if (!name) return fail(name.error());
    auto password = check_password(form.password);
    if (!password) return fail(password.error());
    if (const auto* ready = std::get_if<captcha::Ready>(&form.captcha_state)) {
      std::string code = trimmed(form.captcha_code);
      if (code.empty()) return fail(AccountFormError::CaptchaMissing);
      request.captcha = CaptchaAnswer{ready->captcha_id, std::move(code)};
    } else if (const auto* failed = std::get_if<captcha::Failed>(&form.captcha_state)) {
      form.error = failed->error;
      return std::nullopt;
    } else if (!std::holds_alternative<captcha::Disabled>(form.captcha_state)) {
      return fail(AccountFormError::CaptchaNotReady);
    }
    request.account = std::move(*name);
    request.password = std::move(*password);
  } else {
    auto email = is_plausible_email(form.account);
    if (!email) return fail(email.error());
    auto password = check_password(form.password);
    if (!password) return fail(password.error());
    if (form.confirm != form.password) return fail(AccountFormError::ConfirmDiffers);
    std::string code = trimmed(form.email_code);
    if (code.size() < 4 || code.size() > 10 || !std::all_of(code.begin(), code.end(), base::ascii_alnum))
      return fail(AccountFormError::EmailCodeMalformed);
    auto invite = parse_invite_code(form.invite);
    if (!invite) return fail(invite.error());
    request.account = std::move(*email);
    request.password = std::move(*password);
    request.email_code = std::move(code);
    request.invite_code = std::move(*invite);
  }
  form.error.reset();
  form.base_url = request.base_url;
  form.account = request.account;
  form.pending = std::move(request);
  form.progress->reset();
  form.flow.message.reset();
  form.flow.error.reset();
  form.flow.mode = form.register_mode;
  form.flow.phase = form.register_mode ? AuthFlowPhase::Registering : AuthFlowPhase::SigningIn;
  return form.flow.phase;
}

// ---- results --------------------------------------------------------------------------------

std::optional<AuthFlowPhase> account_form_registered(AccountForm& form, AuthReply reply) {
  if (form.flow.phase != AuthFlowPhase::Registering) return std::nullopt;
  form.session_reply = reply;
  return auth_flow_advance(form.flow, auth_event::Registered{std::move(reply)});
}

std::optional<AuthFlowPhase> account_form_signed_in(AccountForm& form, AuthReply reply) {
  if (form.flow.phase != AuthFlowPhase::SigningIn) return std::nullopt;
  form.session_reply = reply;
  return auth_flow_advance(form.flow, auth_event::SignedIn{std::move(reply)});
}

std::optional<AuthFlowPhase> account_form_register_failed(AccountForm& form, AccountError error) {
  if (form.flow.phase != AuthFlowPhase::Registering) return std::nullopt;
  form.error = error;
  using K = AccountError::Kind;
  if (error.kind == K::EmailCodeRequired || error.kind == K::EmailCodeInvalid || error.kind == K::EmailCodeExpired)
    form.email_code.clear();
  return auth_flow_advance(form.flow, auth_event::RegisterFailed{std::move(error)});
}

std::optional<AuthFlowPhase> account_form_sign_in_failed(AccountForm& form, AccountError error) {
  if (form.flow.phase != AuthFlowPhase::SigningIn) return std::nullopt;
  form.error = error;
  return auth_flow_advance(form.flow, auth_event::SignInFailed{std::move(error)});
}

std::optional<AuthFlowPhase> account_form_connected(AccountForm& form) {
  auto next = auth_flow_advance(form.flow, auth_event::ConnectSucceeded{});
  clear_typed(form);
  form.session_reply.reset();
  form.pending.reset();
  return next;
}

std::optional<ConnectProgress::View> account_form_connect_progress(const AccountForm& form) {
  if (form.flow.phase != AuthFlowPhase::Connecting) return std::nullopt;
  return form.progress->view();
}

std::optional<std::string_view> account_error_focus(const AccountError& error) {
  using K = AccountError::Kind;
  switch (error.kind) {
    case K::EmailInvalid:
    case K::EmailTaken: return kAccountFieldId;
    case K::EmailCodeRequired:
    case K::EmailCodeInvalid:
    case K::EmailCodeExpired: return kEmailCodeFieldId;
    case K::InviteRequired:
    case K::InviteNotFound:
    case K::InviteExpired:
    case K::InviteRevoked:
    case K::InviteUsed: return kInviteFieldId;
    default: return std::nullopt;
  }
}

}  // namespace veknative::relay
