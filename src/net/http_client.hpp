// Outbound HTTP(S) on libcurl, the way the program calls out (a Host on this machine aside, see
// loopback_http.hpp): timeouts (connect, total, low
// speed), an abort check polled during the transfer, a redirect policy per call, a cap on the
// response size, a CA file for tests, and logs that never show a token. Blocking: call it from a
// service thread or a task, never from the GUI thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "net/http_message.hpp"

namespace veknative::net {

enum class Redirects {
  None,        // a 3xx comes back as the response
  SameOrigin,  // followed while scheme, host and port stay the same; another origin is an error
  Any,         // followed anywhere (http and https only); Authorization and Cookie are not carried
               // to another origin
};

struct TransferProgress {
  std::optional<std::uint64_t> total;  // from Content-Length, when the response has one
  std::uint64_t received = 0;
};

// The policy of one call.
struct HttpCall {
  std::chrono::milliseconds connect_timeout{10000};  // 0: no limit
  std::chrono::milliseconds total_timeout{0};        // 0: no limit
  // Slower than `low_speed_bytes` per second for `low_speed_time`: abandoned (0: no check).
  std::size_t low_speed_bytes = 0;
  std::chrono::seconds low_speed_time{0};
  Redirects redirects = Redirects::None;
  int max_redirects = 10;
  // Asked before each redirect is followed, with the URL it leaves and the one it goes to; a text
  // refuses the redirect (the error's text). Empty: every redirect the policy allows is followed.
  std::function<std::optional<std::string>(std::string_view from, std::string_view to)> redirect_check;
  std::optional<std::size_t> max_body = std::size_t{64} << 20;  // none: no cap
  bool read_refused_body = true;  // false: a final status outside 2xx comes back without its body
  bool read_body = true;          // false: every final response comes back without its body
  std::function<bool()> abort;    // polled during the transfer; true abandons it
  // Shown in this layer's log lines in place of the URL, for a URL whose path itself is a secret
  // (empty: the URL with its token-like parameters hidden).
  std::string log_url;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HeaderList headers;
  std::optional<std::string> body;
  // A streamed upload instead of `body`: fills the buffer, returns the bytes written (0 at the end).
  std::function<std::size_t(char*, std::size_t)> body_reader;
  std::uint64_t body_length = 0;  // with body_reader
};

struct HttpResponse {
  long status = 0;
  HeaderList headers;  // of the final response, in arrival order
  std::string body;
  std::string url;  // the final URL after redirects
  // The final body's end was announced (Content-Length, chunked coding, HTTP/2 or later), so a
  // connection closed early shows as an error; false: the body ran until the peer closed.
  bool framed = false;
};

struct HttpError {
  // Connect: the host could not be resolved or reached (nothing was sent).
  enum class Kind { Setup, Transport, Connect, TimedOut, Aborted, TooLarge, Redirect, File };
  Kind kind = Kind::Transport;
  std::string text;         // the transport's own text (or ours for the kinds it has none for)
  bool got_status = false;  // the final status line had arrived
  long status = 0;
};

struct HttpClientOptions {
  std::string user_agent;  // empty: no User-Agent header
  HeaderList default_headers;
  std::optional<std::filesystem::path> ca_file;  // trust only this bundle (tests); none: the system's
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options = {});

  Result<HttpResponse, HttpError> send(const HttpRequest& request, const HttpCall& call = {}) const;

  // The body goes into `file` (created 0600, never through a symbolic link) only when the final
  // status is 2xx; otherwise the response comes back with its status and no file is made.
  // `progress` is called once the status is known and after each piece. File errors:
  // "create {file}: {reason}", "write {file}: {reason}".
  Result<HttpResponse, HttpError> download(const HttpRequest& request, const std::filesystem::path& file,
                                           const HttpCall& call,
                                           const std::function<void(const TransferProgress&)>& progress = {}) const;

  const HttpClientOptions& options() const { return options_; }

 private:
  HttpClientOptions options_;
};

// A URL as it may be logged: user info and the values of token-like query parameters hidden.
std::string redact_url(std::string_view url);

// Whether libcurl accepts the URL; the error is libcurl's text for it.
Status check_url(const std::string& url);

namespace detail {
// A transfer that timed out or was abandoned (`ended_early`) while its host name may still have
// been resolving: libcurl then leaves its resolver thread to finish on its own, running the
// library's code, so the library must not be unloaded after it. A URL whose host is an address
// resolves nothing.
bool may_leave_a_resolver(bool ended_early, std::string_view url);
}  // namespace detail

}  // namespace veknative::net
