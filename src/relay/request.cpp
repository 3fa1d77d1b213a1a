#include "relay/request.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/log.hpp"
#include "relay/wire.hpp"

namespace veknative::relay {

using json = nlohmann::json;

std::string relay_user_agent() { return fmt::format("VEKNative/{} ({}; {})", kClientVersion, kPlatform, kArch); }

std::shared_ptr<net::HttpClient> build_control_plane_client() {
  net::HttpClientOptions o;
  o.user_agent = relay_user_agent();
  if (const char* ca = std::getenv("VEK_RELAY_CA_FILE"); ca && *ca) o.ca_file = std::filesystem::path(ca);
  return std::make_shared<net::HttpClient>(std::move(o));
}

ControlPlaneContext::ControlPlaneContext(std::string base_url, std::shared_ptr<net::HttpClient> client,
                                         Millis request_timeout, std::string token)
    : base_url_(std::move(base_url)),
      client_(std::move(client)),
      timeout_(request_timeout),
      token_(std::make_shared<Token>()) {
  token_->value = std::move(token);
}

void ControlPlaneContext::set_bearer_token(std::string token) {
  bool blank = std::all_of(token.begin(), token.end(), [](char c) { return c == ' ' || (c >= 0x09 && c <= 0x0d); });
  if (blank) return;
  std::lock_guard lock(token_->mutex);
  token_->value = std::move(token);
}

std::string ControlPlaneContext::bearer_token() const {
  std::lock_guard lock(token_->mutex);
  return token_->value;
}

std::string encode_path_segment(std::string_view text) {
  std::string out;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) != 0 && c < 0x80)
      out.push_back(ch);
    else if (c == '-' || c == '.' || c == '_' || c == '~')
      out.push_back(ch);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

std::string host_request_url(const std::string& base_url, std::string_view path) {
  return base_url + kPluginPrefix + std::string(path);
}

Result<json, RelayError> control_plane_once(const net::HttpClient& client, Millis timeout, std::string_view label,
                                            const std::string& url, const std::string& bearer,
                                            const std::optional<std::string>& body, std::function<bool()> abort) {
  net::HttpRequest req;
  req.method = "POST";
  req.url = url;
  if (!bearer.empty()) req.headers.push_back({"Authorization", "Bearer " + bearer});
  if (body) {
    req.headers.push_back({"Content-Type", "application/json"});
    req.body = *body;
  } else {
    req.body = std::string();
  }
  net::HttpCall call;
  call.total_timeout = timeout;
  call.connect_timeout = std::min(timeout, Millis(10000));
  call.max_body = std::size_t{8} << 20;
  call.abort = std::move(abort);
  auto res = client.send(req, call);
  if (!res) {
    if (res.error().kind == net::HttpError::Kind::Aborted) return err(RelayError::cancelled());
    if (res.error().kind == net::HttpError::Kind::TooLarge)
      return err(RelayError::decode(fmt::format("{}: response too large", label)));
    return err(relay_network_error(res.error()));
  }
  return read_control_plane_reply(res->status, res->body, label);
}

bool sleep_unless_stopped(Millis delay, const RelayShared& shared) {
  if (shared.stop_requested()) return true;
  auto wake = shared.wait(std::chrono::steady_clock::now() + delay, shared.stop_version(), std::nullopt);
  if (wake == RelayShared::Wake::StopChanged) return shared.stop_requested();
  return wake == RelayShared::Wake::Stop || shared.stop_requested();
}

Result<json, RelayError> control_plane_request(const net::HttpClient& client, Millis timeout, std::string_view label,
                                               const std::string& url, const BearerSource& bearer,
                                               const std::optional<std::string>& body, const RetrySettings& retry,
                                               const RelayShared& shared) {
  std::uint32_t attempt = 0;
  while (true) {
    std::string token = bearer.context ? bearer.context->bearer_token() : bearer.token.value_or("");
    auto r =
        control_plane_once(client, timeout, label, url, token, body, [&shared] { return shared.stop_requested(); });
    if (r) return r;
    RelayError e = std::move(r).error();
    if (e.kind == RelayError::Kind::Cancelled || !is_transient_failure(e) || attempt >= retry.limit)
      return err(std::move(e));
    std::uint32_t n = attempt++;
    auto base_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(0, retry.base_delay.count()));
    std::uint32_t shift = std::min<std::uint32_t>(n, 16);
    std::uint64_t delay_ms = (base_ms != 0 && (base_ms >> (64 - shift - 1)) != 0 && shift > 0)
                                 ? 30000
                                 : std::min<std::uint64_t>(base_ms << shift, 30000);
    base::logger("VEKNative::relay")
        ->debug("relay: retrying control-plane request attempt={} delay_ms={} error={}", attempt, delay_ms,
                e.display());
    if (sleep_unless_stopped(Millis(delay_ms), shared)) return err(RelayError::cancelled());
  }
}

}  // namespace veknative::relay
