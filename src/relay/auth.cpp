#include "relay/auth.hpp"

#include <algorithm>

namespace veknative::relay {

namespace {

// A header value may not carry line breaks or other control characters except tab.
bool valid_header_value(const std::string& v) {
  return std::none_of(v.begin(), v.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7f;
  });
}

}  // namespace

Result<void, RelayError> revoke_platform_session(const RevokeClient& revoke, const RelaySession& session) {
  std::string bearer = "Bearer " + session.token;
  if (!valid_header_value(bearer)) return err(RelayError::network("invalid authorization header value"));
  net::HttpRequest req;
  req.method = "POST";
  req.url = revoke.base_url + "/auth/logout";
  req.headers.push_back({"Authorization", std::move(bearer)});
  req.body = std::string();
  net::HttpCall call;
  call.total_timeout = revoke.timeout;
  call.connect_timeout = std::min(revoke.timeout, Millis(10000));
  call.max_body = std::size_t{1} << 20;
  call.read_refused_body = false;
  call.abort = revoke.abort;
  auto res = revoke.client->send(req, call);
  if (!res) return err(relay_network_error(res.error()));
  long s = res->status;
  if ((s >= 200 && s <= 299) || s == 401 || s == 403 || s == 404) return {};
  auto status = static_cast<std::uint16_t>(std::clamp<long>(s, 0, 65535));
  return err(RelayError::client(status, "logout rejected"));
}

}  // namespace veknative::relay
