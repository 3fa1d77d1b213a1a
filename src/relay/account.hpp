// The relay service's account API as the window's sign-in form uses it: the captcha image, the
// e-mail verification code, registration and sign-in; the readers of their replies, the one error
// type every failure becomes (the window words it), and the step that stores a successful sign-in
// as relay.json. Light on purpose: the App's message payloads include it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace veknative::relay {

struct AuthReply {
  std::string token;
  std::optional<std::string> username;
  std::optional<std::uint64_t> expires_in;
  friend bool operator==(const AuthReply&, const AuthReply&) = default;
};

struct CaptchaChallenge {
  std::string captcha_id;
  std::string png;  // the picture's bytes, starting with the PNG signature
  std::uint64_t expires_in = 120;
  friend bool operator==(const CaptchaChallenge&, const CaptchaChallenge&) = default;
};

struct EmailCodeReceipt {
  std::string masked_email;
  std::uint64_t expires_in = 600;
  std::uint64_t cooldown = 60;
  friend bool operator==(const EmailCodeReceipt&, const EmailCodeReceipt&) = default;
};

struct CaptchaAnswer {
  std::string captcha_id;
  std::string code;
  friend bool operator==(const CaptchaAnswer&, const CaptchaAnswer&) = default;
};

struct AccountError {
  enum class Kind : std::uint8_t {
    InvalidCredentials,
    InvalidUsername,
    InvalidPassword,
    CaptchaInvalid,
    CaptchaExpired,
    CaptchaMissing,
    CaptchaDisabled,
    EmailInvalid,
    EmailTaken,
    EmailCodeRequired,
    EmailCodeInvalid,
    EmailCodeExpired,
    EmailCodeRateLimited,  // retry_after
    EmailCodeDisabled,
    EmailDeliveryFailed,
    EmailCodeUnavailable,
    RegistrationDisabled,
    InviteRequired,
    InviteNotFound,
    InviteExpired,
    InviteRevoked,
    InviteUsed,
    InviteBusy,
    AdmissionRequired,
    Conflict,
    ServiceUnavailable,
    Forbidden,  // text: the relay's message
    RateLimited,
    Network,             // text: the transport's detail
    Http,                // text: the relay's message; status
    UnexpectedResponse,  // text: what was missing
    SaveFailed,          // text: why relay.json could not be written
  };
  Kind kind = Kind::InvalidCredentials;
  std::string text;
  std::uint16_t status = 0;
  std::optional<std::uint64_t> retry_after;

  static AccountError of(Kind k, std::string text = {}) { return {k, std::move(text), 0, std::nullopt}; }
  friend bool operator==(const AccountError&, const AccountError&) = default;
};

// CaptchaInvalid, CaptchaExpired or CaptchaMissing.
bool is_captcha_rejection(const AccountError& error);

// The base URL trimmed, every trailing "/" removed, and the path (starting with "/") appended.
std::string account_url(std::string_view base_url, std::string_view path);

// The request bodies: compact JSON with the keys in ascending order. The invite and e-mail codes
// are sent trimmed and only when not blank; passwords and captcha answers as given.
std::string account_request_body(std::string_view username, std::string_view password,
                                 const std::optional<CaptchaAnswer>& captcha,
                                 const std::optional<std::string>& invite_code,
                                 const std::optional<std::string>& email_code);
std::string email_code_request_body(std::string_view email);

// The readers of one reply (status and body text; a body that is not JSON is kept as text).
Result<AuthReply, AccountError> parse_login_reply(std::uint16_t status, std::string_view body);
Result<CaptchaChallenge, AccountError> parse_captcha_reply(std::uint16_t status, std::string_view body);
Result<EmailCodeReceipt, AccountError> parse_email_code_reply(std::uint16_t status, std::string_view body);
AccountError read_account_error(std::uint16_t status, std::string_view body);

// The local part of an address cut to its first character and one "*" for every further one.
std::string mask_email(std::string_view address);

// One exchange each, with a client of its own (user agent "VEKNative/0.2.51", 5 s to connect,
// 15 s in all). Blocking: run them as background tasks.
Result<CaptchaChallenge, AccountError> request_captcha(std::string_view base_url);
Result<EmailCodeReceipt, AccountError> request_email_code(std::string_view base_url, std::string_view email);
Result<AuthReply, AccountError> register_account(std::string_view base_url, std::string_view username,
                                                 std::string_view password,
                                                 const std::optional<std::string>& invite_code,
                                                 const std::optional<std::string>& email_code);
Result<AuthReply, AccountError> sign_in_account(std::string_view base_url, std::string_view username,
                                                std::string_view password, const std::optional<CaptchaAnswer>& captcha);

// Writes the session of a successful sign-in to relay.json at `session_path`: the reply's user
// name (else the typed account), trimmed; the token's own expiry claim. SaveFailed on failure.
Result<void, AccountError> save_relay_session(const std::filesystem::path& session_path, std::string_view base_url,
                                              const AuthReply& reply, std::string_view typed_account);
Result<void, AccountError> save_relay_session(std::string_view base_url, const AuthReply& reply,
                                              std::string_view typed_account);

}  // namespace veknative::relay
