// One control-plane request: POST through the cycle's HTTP client, the reply turned into JSON or
// a RelayError, transient failures retried with back-off that a stop cuts short.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "net/http_client.hpp"
#include "relay/client.hpp"
#include "relay/error.hpp"

namespace veknative::relay {

// The HTTP client of one run: the user agent "VEKNative/0.2.51 (linux; x86_64)".
std::shared_ptr<net::HttpClient> build_control_plane_client();
std::string relay_user_agent();

// Base URL, HTTP client and the bearer token shared by every holder of the context.
class ControlPlaneContext {
 public:
  ControlPlaneContext(std::string base_url, std::shared_ptr<net::HttpClient> client, Millis request_timeout,
                      std::string token);
  const std::string& base_url() const { return base_url_; }
  const net::HttpClient& client() const { return *client_; }
  Millis request_timeout() const { return timeout_; }
  // A blank token is dropped and the old one kept.
  void set_bearer_token(std::string token);
  std::string bearer_token() const;

 private:
  struct Token {
    std::mutex mutex;
    std::string value;
  };
  std::string base_url_;
  std::shared_ptr<net::HttpClient> client_;
  Millis timeout_;
  std::shared_ptr<Token> token_;
};

struct RetrySettings {
  std::uint32_t limit = 5;
  Millis base_delay{1000};
};

struct BearerSource {
  std::optional<std::string> token;              // a token given by the call site
  const ControlPlaneContext* context = nullptr;  // or the context's current token
};

// `label` goes into the error texts ("login", "register", ...). A stop during a back-off wait
// ends the request with Cancelled; a stop also abandons a try in flight.
Result<nlohmann::json, RelayError> control_plane_request(const net::HttpClient& client, Millis timeout,
                                                         std::string_view label, const std::string& url,
                                                         const BearerSource& bearer,
                                                         const std::optional<std::string>& body,
                                                         const RetrySettings& retry, const RelayShared& shared);
// One try without retry or stop check, bounded by `timeout` (the status and offline reports).
Result<nlohmann::json, RelayError> control_plane_once(const net::HttpClient& client, Millis timeout,
                                                      std::string_view label, const std::string& url,
                                                      const std::string& bearer, const std::optional<std::string>& body,
                                                      std::function<bool()> abort = {});

// True when the client is to stop: at once when already stopped, else after the delay or at the
// first change of the stop signal.
bool sleep_unless_stopped(Millis delay, const RelayShared& shared);

std::string encode_path_segment(std::string_view text);
std::string host_request_url(const std::string& base_url, std::string_view path);

}  // namespace veknative::relay
