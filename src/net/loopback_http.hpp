// One HTTP/1.1 exchange with a server on this machine over plain http (the local Host), on the
// program's own sockets instead of the HTTP library. That library brings a score of libraries of
// its own (TLS, Kerberos, LDAP, SSH, IDN): a window that only ever talks to a local Host now never
// maps them. The request and response are those of `HttpClient::send` with no redirect followed
// and no proxy. Blocking: call it from a service thread or a
// task, never from the GUI thread.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "base/result.hpp"
#include "net/http_client.hpp"

namespace veknative::net {

struct LoopbackCall {
  HeaderList default_headers;                  // sent before the request's own
  std::optional<std::size_t> max_body;         // none: no cap
  bool read_refused_body = true;               // false: a final status outside 2xx comes back without its body
  std::function<bool()> abort;                 // polled while the exchange waits; true abandons it
  std::chrono::milliseconds total_timeout{0};  // for the whole exchange; 0: no limit
  bool read_body = true;                       // false: every final response comes back without its body
};

// An http:// URL whose host is this machine: "localhost", 127.0.0.0/8 or [::1].
bool on_loopback(std::string_view url);

// Errors as `HttpClient::send` gives them: Connect (nothing was sent), Aborted, TimedOut, TooLarge,
// Transport (the peer's bytes were not HTTP, or it closed early: `got_status` once the head came).
Result<HttpResponse, HttpError> send_on_loopback(const HttpRequest& request, const LoopbackCall& call);

}  // namespace veknative::net
