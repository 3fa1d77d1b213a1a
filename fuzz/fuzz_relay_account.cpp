// Replies of the relay's account service (sign-in and registration, the captcha, the e-mail code)
// as a relay, or whatever answers in its place, sends them: whatever the status and body, each
// reader gives its record or an account error; a record only for a success status, a captcha
// only with a PNG picture. The first two bytes give the status.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "relay/account.hpp"

namespace vr = veknative::relay;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto status = static_cast<std::uint16_t>(100 + (data[0] << 8 | data[1]) % 500);
  std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);
  const bool success = status >= 200 && status <= 299;
  if (auto login = vr::parse_login_reply(status, body); login && !success) std::abort();
  if (auto captcha = vr::parse_captcha_reply(status, body)) {
    if (!success || !captcha->png.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8))) std::abort();
  }
  if (auto code = vr::parse_email_code_reply(status, body); code && !success) std::abort();
  (void)vr::is_captcha_rejection(vr::read_account_error(status, body));
  return 0;
}
