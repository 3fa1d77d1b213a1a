// The HTTP side of one connection run: the run's HTTP client with its trace headers, the unary RPC
// call and the browser-session exchange.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "protocol/host_limits.hpp"
#include "protocol/rpc_failure.hpp"
#include "vek/wire/rpc.hpp"
#include "vek/wire/trace.hpp"

namespace veknative::protocol {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
  long status = 0;
  HeaderList headers;  // of the final response, in arrival order
  std::string body;    // empty when the status was outside 200..299 and the body was not read
};

// The HTTP client of one run: no redirects followed, a deadline for the whole of each request (none
// for a copy made `without_deadline`, the transfers that take as long as their bytes do), the run's
// default headers on every request, no User-Agent. A reply body is read up to the client's cap (`largest_reply`,
// well past the largest the Host sends) unless a request sets its own: a reply past the client's
// cap is the peer misbehaving (`misbehaved` then holds what it did, for every copy of the client).
class HostHttpClient {
 public:
  explicit HostHttpClient(HeaderList default_headers, std::size_t largest_reply = kLargestHostMessage)
      : default_headers_(std::move(default_headers)), largest_reply_(largest_reply) {}

  // A check polled while a request runs; when it returns true the request is abandoned.
  void set_abort_check(std::function<bool()> check) { abort_check_ = std::move(check); }
  // How long a request may take, from its start to the last byte of its reply (0: no limit).
  void set_deadline(std::chrono::milliseconds deadline) { deadline_ = deadline; }
  std::chrono::milliseconds deadline() const { return deadline_; }
  // The same client for a request whose length is its bytes' (an upload, a download).
  HostHttpClient without_deadline() const {
    HostHttpClient copy = *this;
    copy.deadline_ = std::chrono::milliseconds(0);
    return copy;
  }

  // The cap of a request that sets its own: none, or a count of bytes.
  static constexpr std::size_t kNoCap = static_cast<std::size_t>(-1);

  // Sends one request and waits for the reply. A reply outside 200..299 comes back with its status
  // and headers but without its body, unless `keep_refused_body` asks for it. `body_cap`: the
  // request's own cap of the reply body (kNoCap: none); unset, the client's. Errors: the
  // transport's own text (no context added).
  struct SendError {
    std::string text;
    bool got_status = false;  // the status line had arrived (the body could not be read)
    bool too_large = false;   // the body was longer than the cap (or announced so)
    // What became of the request: not sent (nothing listens, the connection was refused), sent
    // and its answer lost (a reset, an early close, an abandoned wait), or no answer in time.
    RpcFailure failure = RpcFailure::AnswerLost;
  };
  Result<HttpResponse, SendError> send(std::string_view method, const std::string& url, const HeaderList& headers,
                                       const std::string* body, bool keep_refused_body = false,
                                       std::optional<std::size_t> body_cap = std::nullopt) const;

  const HeaderList& default_headers() const { return default_headers_; }
  std::size_t largest_reply() const { return largest_reply_; }
  // What the peer did past the client's own cap, once it did (sticky for the client's run).
  std::optional<std::string> misbehaved() const;
  // Notes what the peer did that no Host does (its first fault is kept).
  void note_misbehaved(std::string what) const;

 private:
  HeaderList default_headers_;
  std::size_t largest_reply_;
  std::function<bool()> abort_check_;
  std::chrono::milliseconds deadline_{0};
  struct Fault {
    std::mutex mutex;
    std::optional<std::string> what;  // the first fault
  };
  std::shared_ptr<Fault> fault_ = std::make_shared<Fault>();
};

// "traceparent", "x-request-id" and "x-vek-client" of a trace context, in this order; an error
// when a value holds a control character other than the tab.
Result<HeaderList, Error> host_default_headers(const vek::wire::TraceContext& trace);

// The run's client: fails with the context "trace headers" or "build HTTP client".
Result<HostHttpClient, Error> build_host_http_client(const vek::wire::TraceContext& trace,
                                                     std::size_t largest_reply = kLargestHostMessage);

// A failed call: its error texts and what became of it (`RpcFailure`).
struct RpcError : Error {
  RpcFailure failure = RpcFailure::Refused;
  RpcError() = default;
  RpcError(Error error, RpcFailure kind) : Error(std::move(error)), failure(kind) {}
};

// One unary call: POST of the envelope to base + "/api/" + method with the session cookie; the
// call's value or the error texts of the call transport with what became of the call. A reply of
// more values than the budget for its size (vek::wire::host_json_value_budget) is refused unparsed,
// as the peer misbehaving.
Result<nlohmann::json, RpcError> call_host_rpc(const HostHttpClient& client, std::string_view base,
                                               std::string_view cookie, std::string_view method, nlohmann::json args);

// Trades the endpoint's launch token for the browser-session cookie ("name=value").
Result<std::string, Error> exchange_browser_session(const HostHttpClient& client,
                                                    const vek::wire::HostEndpoint& endpoint, bool no_interactions);

// The exchange's error says that the Host refused the token itself (HTTP 401 or 403): trying the
// same token again cannot help.
bool token_refused(const Error& exchange_error);

// "404 Not Found"; "599 <unknown status code>" for codes without a standard phrase.
std::string status_text(long status);

// The body as UTF-8 text: a byte-order mark wins, then the Content-Type charset, else UTF-8;
// malformed bytes become U+FFFD.
std::string decode_body_text(std::string_view body, std::string_view content_type);

// A header value is valid when it holds no control character other than the tab.
bool valid_header_value(std::string_view value);

}  // namespace veknative::protocol
