#include "relay/account.hpp"

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/log.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "net/http_client.hpp"
#include "relay/json_lookup.hpp"
#include "relay/records.hpp"
#include "relay/wire.hpp"
#include "vek/wire/host_json.hpp"

namespace veknative::relay {

using json = nlohmann::json;
using Kind = AccountError::Kind;

namespace {

auto account_log() { return base::logger("VEKNative::relay::account"); }

constexpr std::string_view kAuthPrefix = "/p/vek_relay_plugin/api/auth/";

// The codes that name their error whatever the status.
struct CodeKind {
  std::string_view code;
  Kind kind;
};
constexpr std::array<CodeKind, 21> kCodes{{
    {"captcha_invalid", Kind::CaptchaInvalid},
    {"captcha_expired", Kind::CaptchaExpired},
    {"captcha_missing", Kind::CaptchaMissing},
    {"captcha_disabled", Kind::CaptchaDisabled},
    {"email_invalid", Kind::EmailInvalid},
    {"email_taken", Kind::EmailTaken},
    {"email_code_required", Kind::EmailCodeRequired},
    {"email_code_invalid", Kind::EmailCodeInvalid},
    {"email_code_expired", Kind::EmailCodeExpired},
    {"email_code_rate_limited", Kind::EmailCodeRateLimited},
    {"email_code_disabled", Kind::EmailCodeDisabled},
    {"email_delivery_failed", Kind::EmailDeliveryFailed},
    {"email_code_unavailable", Kind::EmailCodeUnavailable},
    {"invite_required", Kind::InviteRequired},
    {"invite_not_found", Kind::InviteNotFound},
    {"invite_expired", Kind::InviteExpired},
    {"invite_revoked", Kind::InviteRevoked},
    {"invite_used", Kind::InviteUsed},
    {"invite_busy", Kind::InviteBusy},
    {"admission_required", Kind::AdmissionRequired},
    {"", Kind::InvalidCredentials},  // never matches: codes are not empty
}};

std::optional<json> parse_body(std::string_view body) {
  json v = vek::wire::parse_peer_json(body);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

// The value under "data" when it is an object, else the reply itself.
const json& payload_of(const json& reply) {
  if (reply.is_object()) {
    auto it = reply.find("data");
    if (it != reply.end() && it->is_object()) return *it;
  }
  return reply;
}

std::optional<std::string> text_in_both(const json& reply, Aliases paths) {
  const json& p = payload_of(reply);
  if (auto v = value_str(p, paths)) return v;
  if (&p != &reply) return value_str(reply, paths);
  return std::nullopt;
}

std::optional<std::uint64_t> u64_in_both(const json& reply, Aliases paths) {
  const json& p = payload_of(reply);
  if (auto v = value_u64(p, paths)) return v;
  if (&p != &reply) return value_u64(reply, paths);
  return std::nullopt;
}

AccountError unexpected(std::string detail) { return AccountError::of(Kind::UnexpectedResponse, std::move(detail)); }

bool is_2xx(std::uint16_t status) { return status >= 200 && status <= 299; }

AccountError error_from(std::uint16_t status, const std::optional<json>& value, std::string_view body) {
  std::optional<std::string> code;
  std::optional<std::string> message;
  std::optional<std::uint64_t> retry_after;
  if (value) {
    for (auto path : {"code", "error.code", "data.code"}) {
      const json* v = json_at(*value, path);
      if (v != nullptr && v->is_string()) {
        code = v->get<std::string>();
        break;
      }
    }
    for (auto path : {"message", "error.message", "data.message", "error"}) {
      const json* v = json_at(*value, path);
      if (v == nullptr || !v->is_string()) continue;
      std::string_view t = base::trim_unicode(v->get_ref<const std::string&>());
      if (!t.empty()) {
        message = std::string(t);
        break;
      }
    }
    retry_after = value_u64(*value, {"retryAfter", "retry_after", "data.retryAfter", "data.retry_after"});
  }
  if (!message) message = std::string(base::utf8_prefix(base::trim_unicode(body), 160));
  if (code) {
    for (const auto& c : kCodes) {
      if (c.code.empty() || c.code != *code) continue;
      AccountError e = AccountError::of(c.kind);
      if (c.kind == Kind::EmailCodeRateLimited) e.retry_after = retry_after;
      return e;
    }
  }
  switch (status) {
    case 400:
      if (code == "invalid_username") return AccountError::of(Kind::InvalidUsername);
      if (code == "invalid_password") return AccountError::of(Kind::InvalidPassword);
      return AccountError::of(Kind::InvalidCredentials);
    case 401: return AccountError::of(Kind::InvalidCredentials);
    case 403:
      if (code == "registration_disabled") return AccountError::of(Kind::RegistrationDisabled);
      return AccountError::of(Kind::Forbidden, *message);
    case 409: return AccountError::of(Kind::Conflict);
    case 429: return AccountError::of(Kind::RateLimited);
    case 503: return AccountError::of(Kind::ServiceUnavailable);
    default: {
      AccountError e = AccountError::of(Kind::Http, *message);
      e.status = status;
      return e;
    }
  }
}

// The status, the body and its JSON value, or Network.
struct Exchange {
  std::uint16_t status = 0;
  std::string body;
};

Result<Exchange, AccountError> relay_account_post(const char* method, const std::string& url,
                                                  std::optional<std::string> body) {
  net::HttpClientOptions options;
  options.user_agent = fmt::format("VEKNative/{}", kClientVersion);
  if (const char* ca = std::getenv("VEK_RELAY_CA_FILE"); ca && *ca) options.ca_file = std::filesystem::path(ca);
  net::HttpClient client(std::move(options));
  net::HttpRequest request;
  request.method = method;
  request.url = url;
  if (body) {
    request.headers.emplace_back("content-type", "application/json");
    request.body = std::move(body);
  }
  net::HttpCall call;
  call.connect_timeout = std::chrono::seconds(5);
  call.total_timeout = std::chrono::seconds(15);
  call.max_body = std::size_t{16} << 20;
  auto reply = client.send(request, call);
  if (!reply) return err(AccountError::of(Kind::Network, reply.error().text));
  return Exchange{static_cast<std::uint16_t>(reply->status), std::move(reply->body)};
}

// Logs a refused reply's status (never its body) before it is read.
void warn_refused(std::uint16_t status, const char* what) {
  if (!is_2xx(status)) account_log()->warn("{} (status={})", what, status);
}

}  // namespace

bool is_captcha_rejection(const AccountError& e) {
  return e.kind == Kind::CaptchaInvalid || e.kind == Kind::CaptchaExpired || e.kind == Kind::CaptchaMissing;
}

std::string account_url(std::string_view base_url, std::string_view path) {
  return normalize_base_url(base_url) + std::string(path);
}

std::string account_request_body(std::string_view username, std::string_view password,
                                 const std::optional<CaptchaAnswer>& captcha,
                                 const std::optional<std::string>& invite_code,
                                 const std::optional<std::string>& email_code) {
  json body = json::object();
  body["username"] = username;
  body["password"] = password;
  if (captcha) {
    body["captchaId"] = captcha->captcha_id;
    body["captchaCode"] = captcha->code;
  }
  if (invite_code) {
    std::string_view t = base::trim_unicode(*invite_code);
    if (!t.empty()) body["inviteCode"] = t;
  }
  if (email_code) {
    std::string_view t = base::trim_unicode(*email_code);
    if (!t.empty()) body["emailCode"] = t;
  }
  return body.dump();
}

std::string email_code_request_body(std::string_view email) {
  return json{{"email", base::trim_unicode(email)}, {"purpose", "register"}}.dump();
}

AccountError read_account_error(std::uint16_t status, std::string_view body) {
  return error_from(status, parse_body(body), body);
}

Result<AuthReply, AccountError> parse_login_reply(std::uint16_t status, std::string_view body) {
  auto value = parse_body(body);
  if (!is_2xx(status)) return err(error_from(status, value, body));
  if (!value) return err(unexpected("auth: empty response"));
  AuthReply r;
  auto token = text_in_both(*value, {"token", "accessToken", "access_token"});
  if (!token) return err(unexpected("auth: response has no token"));
  r.token = std::move(*token);
  r.username = text_in_both(*value, {"username", "user.username"});
  r.expires_in = u64_in_both(*value, {"expiresIn", "expires_in"});
  return r;
}

Result<CaptchaChallenge, AccountError> parse_captcha_reply(std::uint16_t status, std::string_view body) {
  if (status == 404) return err(AccountError::of(Kind::CaptchaDisabled));
  auto value = parse_body(body);
  if (!is_2xx(status)) return err(error_from(status, value, body));
  if (!value) return err(unexpected("captcha: empty response"));
  const json& p = payload_of(*value);
  CaptchaChallenge c;
  auto id = value_str(p, {"captchaId", "captcha_id", "id"});
  if (!id) return err(unexpected("captcha: response has no captchaId"));
  c.captcha_id = std::move(*id);
  auto image = value_str(p, {"image", "png"});
  if (!image) return err(unexpected("captcha: response has no image"));
  std::string_view text = *image;
  if (text.starts_with("data:image/png;base64,"))
    text.remove_prefix(22);
  else if (text.starts_with("data:image/png;base64"))
    text.remove_prefix(21);
  auto bytes = base64_decode(base::trim_unicode(text));
  if (!bytes) return err(unexpected("captcha image decode: " + bytes.error()));
  static constexpr std::string_view kPng("\x89PNG\r\n\x1a\n", 8);
  if (!bytes->starts_with(kPng)) return err(unexpected("captcha image is not a PNG"));
  c.png = std::move(*bytes);
  c.expires_in = value_u64(p, {"expiresIn", "expires_in"}).value_or(120);
  return c;
}

Result<EmailCodeReceipt, AccountError> parse_email_code_reply(std::uint16_t status, std::string_view body) {
  if (status == 404) return err(AccountError::of(Kind::EmailCodeDisabled));
  auto value = parse_body(body);
  if (!is_2xx(status)) return err(error_from(status, value, body));
  if (!value) return err(unexpected("email-code: empty response"));
  const json& p = payload_of(*value);
  auto masked = value_str(p, {"maskedEmail", "masked_email", "email"});
  if (!masked) return err(unexpected("email-code: response has no maskedEmail"));
  EmailCodeReceipt r;
  r.masked_email = mask_email(base::trim_unicode(*masked));
  r.expires_in = value_u64(p, {"expiresIn", "expires_in", "ttl"}).value_or(600);
  r.cooldown = value_u64(p, {"cooldown", "cooldownSecs", "retryAfter"}).value_or(60);
  return r;
}

std::string mask_email(std::string_view address) {
  auto at = address.find('@');
  if (at == std::string_view::npos) return std::string(address);
  std::string_view local = address.substr(0, at);
  std::string out;
  const std::size_t n = base::utf8_count(local);
  if (n == 1) {
    out = "*";
  } else if (n > 1) {
    out = std::string(base::utf8_prefix(local, 1));
    out.append(n - 1, '*');
  }
  out += address.substr(at);
  return out;
}

Result<CaptchaChallenge, AccountError> request_captcha(std::string_view base_url) {
  auto x =
      VEK_TRY(relay_account_post("GET", account_url(base_url, std::string(kAuthPrefix) + "captcha"), std::nullopt));
  return parse_captcha_reply(x.status, x.body);
}

Result<EmailCodeReceipt, AccountError> request_email_code(std::string_view base_url, std::string_view email) {
  auto x = VEK_TRY(relay_account_post("POST", account_url(base_url, std::string(kAuthPrefix) + "email-code"),
                                      email_code_request_body(email)));
  warn_refused(x.status, "account: relay rejected the email-code request");
  return parse_email_code_reply(x.status, x.body);
}

Result<AuthReply, AccountError> register_account(std::string_view base_url, std::string_view username,
                                                 std::string_view password,
                                                 const std::optional<std::string>& invite_code,
                                                 const std::optional<std::string>& email_code) {
  auto x = VEK_TRY(relay_account_post("POST", account_url(base_url, std::string(kAuthPrefix) + "register"),
                                      account_request_body(username, password, std::nullopt, invite_code, email_code)));
  warn_refused(x.status, "account: relay registration rejected");
  return parse_login_reply(x.status, x.body);
}

Result<AuthReply, AccountError> sign_in_account(std::string_view base_url, std::string_view username,
                                                std::string_view password,
                                                const std::optional<CaptchaAnswer>& captcha) {
  auto x = VEK_TRY(relay_account_post("POST", account_url(base_url, std::string(kAuthPrefix) + "login"),
                                      account_request_body(username, password, captcha, std::nullopt, std::nullopt)));
  warn_refused(x.status, "account: relay login rejected");
  return parse_login_reply(x.status, x.body);
}

Result<void, AccountError> save_relay_session(const std::filesystem::path& session_path, std::string_view base_url,
                                              const AuthReply& reply, std::string_view typed_account) {
  RelaySession s;
  s.base_url = normalize_base_url(base_url);
  s.username = std::string(base::trim_unicode(reply.username ? std::string_view(*reply.username) : typed_account));
  s.token = reply.token;
  s.saved_at_unix = unix_now();
  s.expires_at_unix = token_exp_claim(reply.token);
  auto written = write_relay_session(session_path, s);
  if (!written) return err(AccountError::of(Kind::SaveFailed, written.error().display()));
  return {};
}

Result<void, AccountError> save_relay_session(std::string_view base_url, const AuthReply& reply,
                                              std::string_view typed_account) {
  return save_relay_session(relay_session_path(), base_url, reply, typed_account);
}

}  // namespace veknative::relay
