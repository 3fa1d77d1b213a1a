#include "protocol/http.hpp"

#include <algorithm>
#include <cctype>

#include <boost/beast/http/status.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <fmt/format.h>

#include "net/http_client.hpp"
#include "net/loopback_http.hpp"
#include "vek/wire/host_json.hpp"
#include "base/text.hpp"

namespace veknative::protocol {

namespace {

void append_utf8(std::string& out, char32_t c) {
  if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c <= 0x10FFFF) {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    append_utf8(out, 0xFFFD);
  }
}

std::string sanitize_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    int len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    char32_t c = len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = len != 0 && i + len <= s.size();
    for (int k = 1; ok && k < len; ++k) {
      auto cb = static_cast<unsigned char>(s[i + k]);
      if ((cb & 0xC0) != 0x80)
        ok = false;
      else
        c = (c << 6) | (cb & 0x3F);
    }
    if (ok) {
      // Overlong forms, surrogates and values above U+10FFFF are malformed.
      if ((len == 2 && c < 0x80) || (len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
          (c >= 0xD800 && c <= 0xDFFF))
        ok = false;
    }
    if (!ok) {
      append_utf8(out, 0xFFFD);
      ++i;
      continue;
    }
    out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

std::string decode_utf16(std::string_view s, bool little) {
  std::string out;
  std::size_t i = 0;
  auto unit = [&](std::size_t at) -> char32_t {
    auto a = static_cast<unsigned char>(s[at]), b = static_cast<unsigned char>(s[at + 1]);
    return little ? (a | (b << 8)) : ((a << 8) | b);
  };
  while (i + 1 < s.size()) {
    char32_t u = unit(i);
    i += 2;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size()) {
      char32_t lo = unit(i);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        i += 2;
        append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        continue;
      }
    }
    append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
  }
  if (i < s.size()) append_utf8(out, 0xFFFD);
  return out;
}

std::string decode_latin1(std::string_view s) {
  std::string out;
  for (unsigned char c : s) append_utf8(out, c);
  return out;
}

std::string charset_of(std::string_view content_type) {
  std::string lower(content_type);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  auto pos = lower.find("charset=");
  if (pos == std::string::npos) return {};
  std::string v = lower.substr(pos + 8);
  auto end = v.find(';');
  if (end != std::string::npos) v = v.substr(0, end);
  std::string_view t = base::trim_ascii(v, " \t\r\n");
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
  return std::string(t);
}

std::string header_of(const HeaderList& headers, std::string_view name) {
  for (const auto& [k, v] : headers)
    if (base::ascii_iequals(k, name)) return v;
  return {};
}

// Removes every occurrence of `secret` (and its percent-encoded form) from a text.
std::string scrub(std::string text, std::string_view secret, std::string_view encoded) {
  for (std::string_view s : {secret, encoded}) {
    if (s.empty()) continue;
    for (auto pos = text.find(s); pos != std::string::npos; pos = text.find(s, pos)) {
      text.replace(pos, s.size(), "[token]");
      pos += 7;
    }
  }
  return text;
}

}  // namespace

bool valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\t') || u == 0x7F;
  });
}

std::string status_text(long status) {
  namespace http = boost::beast::http;
  // Only the registered codes have a standard phrase (the library also knows a few unofficial ones).
  static constexpr int kRegistered[] = {100, 101, 102, 103, 200, 201, 202, 203, 204, 205, 206, 207, 208, 226, 300, 301,
                                        302, 303, 304, 305, 307, 308, 400, 401, 402, 403, 404, 405, 406, 407, 408, 409,
                                        410, 411, 412, 413, 414, 415, 416, 417, 418, 421, 422, 423, 424, 426, 428, 429,
                                        431, 451, 500, 501, 502, 503, 504, 505, 506, 507, 508, 510, 511};
  auto s = http::int_to_status(static_cast<unsigned>(status));
  if (s == http::status::unknown ||
      std::find(std::begin(kRegistered), std::end(kRegistered), status) == std::end(kRegistered))
    return fmt::format("{} <unknown status code>", status);
  auto reason = http::obsolete_reason(s);
  return fmt::format("{} {}", status, std::string_view(reason.data(), reason.size()));
}

std::string decode_body_text(std::string_view body, std::string_view content_type) {
  if (body.size() >= 3 && body.substr(0, 3) == "\xEF\xBB\xBF") return sanitize_utf8(body.substr(3));
  if (body.size() >= 2 && body.substr(0, 2) == "\xFF\xFE") return decode_utf16(body.substr(2), true);
  if (body.size() >= 2 && body.substr(0, 2) == "\xFE\xFF") return decode_utf16(body.substr(2), false);
  std::string cs = charset_of(content_type);
  if (cs == "utf-16le") return decode_utf16(body, true);
  if (cs == "utf-16be" || cs == "utf-16") return decode_utf16(body, false);
  if (cs == "iso-8859-1" || cs == "latin1" || cs == "latin-1" || cs == "us-ascii" || cs == "ascii")
    return decode_latin1(body);
  return sanitize_utf8(body);
}

Result<HttpResponse, HostHttpClient::SendError> HostHttpClient::send(std::string_view method, const std::string& url,
                                                                     const HeaderList& headers, const std::string* body,
                                                                     bool keep_refused_body,
                                                                     std::optional<std::size_t> body_cap) const {
  // No redirects; a request has the client's deadline, so that a Host that stopped answering
  // does not hold whoever waits for it. What answers on its port is not trusted with the memory
  // either: a body is read up to a cap.
  const std::size_t cap = body_cap.value_or(largest_reply_);
  const std::optional<std::size_t> max_body = cap == kNoCap ? std::nullopt : std::optional<std::size_t>(cap);
  net::HttpRequest request;
  request.method = std::string(method);
  request.url = url;
  request.headers = headers;
  if (body || method == "POST") request.body = body ? *body : std::string();
  auto sent = [&] {
    // A Host on this machine is spoken to on the program's own sockets: the HTTP library and
    // what it brings are loaded only for a Host elsewhere.
    if (net::on_loopback(url))
      return net::send_on_loopback(request, {default_headers_, max_body, keep_refused_body, abort_check_, deadline_});
    net::HttpClient client({{}, default_headers_, std::nullopt});
    net::HttpCall call;
    call.connect_timeout = std::chrono::milliseconds(0);
    call.redirects = net::Redirects::None;
    call.max_body = max_body;
    call.read_refused_body = keep_refused_body;
    call.abort = abort_check_;
    call.total_timeout = deadline_;
    return client.send(request, call);
  }();
  if (!sent) {
    const auto& e = sent.error();
    if (e.kind == net::HttpError::Kind::Aborted)
      return err(SendError{"the request was abandoned: the connection to the Host ended", e.got_status, false,
                           RpcFailure::AnswerLost});
    if (e.kind == net::HttpError::Kind::TimedOut)
      return err(SendError{fmt::format("no answer within {} ms", deadline_.count()), e.got_status, false,
                           RpcFailure::TimedOut});
    const bool too_large = e.kind == net::HttpError::Kind::TooLarge;
    if (too_large && !body_cap) {
      std::lock_guard lock(fault_->mutex);
      if (!fault_->what)
        fault_->what = fmt::format("its reply to {} {} was longer than {} bytes", method, net::redact_url(url), cap);
    }
    // Nothing went out when the connection could not be made (or the request not even built).
    const bool unsent = e.kind == net::HttpError::Kind::Connect || e.kind == net::HttpError::Kind::Setup;
    return err(SendError{e.text, e.got_status, too_large, unsent ? RpcFailure::Unreachable : RpcFailure::AnswerLost});
  }
  return HttpResponse{sent->status, std::move(sent->headers), std::move(sent->body)};
}

void HostHttpClient::note_misbehaved(std::string what) const {
  std::lock_guard lock(fault_->mutex);
  if (!fault_->what) fault_->what = std::move(what);
}

std::optional<std::string> HostHttpClient::misbehaved() const {
  std::lock_guard lock(fault_->mutex);
  return fault_->what;
}

Result<HeaderList, Error> host_default_headers(const vek::wire::TraceContext& trace) {
  HeaderList h{{"traceparent", vek::wire::traceparent_value(trace.trace_id, trace.span_id)},
               {"x-request-id", trace.span_id},
               {"x-vek-client", std::string(trace.client)}};
  for (const auto& [k, v] : h)
    if (!valid_header_value(v)) return err(Error(fmt::format("invalid value for header {}", k)));
  return h;
}

Result<HostHttpClient, Error> build_host_http_client(const vek::wire::TraceContext& trace, std::size_t largest_reply) {
  auto headers = host_default_headers(trace);
  if (!headers) return err(std::move(headers).error().context("trace headers"));
  return HostHttpClient(std::move(*headers), largest_reply);
}

Result<nlohmann::json, RpcError> call_host_rpc(const HostHttpClient& client, std::string_view base,
                                               std::string_view cookie, std::string_view method, nlohmann::json args) {
  auto request = vek::wire::client_request_envelope(method, std::move(args));
  const std::string url = vek::wire::rpc_url(base, method);
  const std::string body = request.envelope.dump();
  HeaderList headers{{"Cookie", std::string(cookie)}, {"content-type", "application/json"}};
  auto sent = client.send("POST", url, headers, &body);
  if (!sent) {
    const auto& e = sent.error();
    if (e.got_status) return err(RpcError(Error("read RPC response", {e.text}), e.failure));
    return err(RpcError(Error(fmt::format("POST {}", url), {e.text}), e.failure));
  }
  HttpResponse& res = *sent;
  if (res.status < 200 || res.status > 299)
    return err(RpcError(Error(fmt::format("transport failure for {}: HTTP {}", method, status_text(res.status))),
                        RpcFailure::Refused));
  std::string text = decode_body_text(res.body, header_of(res.headers, "content-type"));
  std::string().swap(res.body);  // one copy of the reply at a time
  // Counted before it is parsed: a reply of many small values costs tens of times its bytes.
  if (vek::wire::past_host_json_value_budget(text)) {
    std::string what = fmt::format("its reply to {} held {}", method, vek::wire::host_json_budget_error(text.size()));
    client.note_misbehaved(what);
    return err(RpcError(Error("decode RPC response", {std::move(what)}), RpcFailure::AnswerLost));
  }
  auto value = vek::wire::decode_host_json(text);
  std::string().swap(text);
  // An answer that does not read (or answers another request) is as good as lost: the Host may
  // have done what was asked.
  if (!value) return err(RpcError(Error("decode RPC response"), RpcFailure::AnswerLost));
  auto result = vek::wire::parse_unary_response(std::move(*value), request.rpc_id, method);
  if (result) return std::move(result).value();
  const bool mismatch = result.error().message.starts_with("rpcId mismatch");
  return err(RpcError(std::move(result).error(), mismatch ? RpcFailure::AnswerLost : RpcFailure::Refused));
}

namespace {
std::string exchange_status_error(long status) {
  return fmt::format("browser-session exchange failed: HTTP {}", status_text(status));
}
}  // namespace

bool token_refused(const Error& exchange_error) {
  return exchange_error.causes.empty() &&
         (exchange_error.message == exchange_status_error(401) || exchange_error.message == exchange_status_error(403));
}

Result<std::string, Error> exchange_browser_session(const HostHttpClient& client,
                                                    const vek::wire::HostEndpoint& endpoint, bool no_interactions) {
  const std::string* token = vek::wire::launch_token(endpoint.auth);
  if (!token) return err(Error("Host endpoint is not launch-token authenticated"));
  // The token is percent-encoded: a token holding "&", "+", "#" or blanks must reach the Host whole.
  const std::string encoded = boost::urls::encode(*token, boost::urls::unreserved_chars);
  const std::string url =
      fmt::format("{}/connect?token={}&interactions={}", endpoint.base, encoded, no_interactions ? "none" : "answer");
  auto sent = client.send("GET", url, {}, nullptr);
  if (!sent) {
    // The transport's text never carries the exchange URL or the token.
    std::string cause = scrub(sent.error().text, *token, encoded);
    cause = scrub(std::move(cause), url, {});
    return err(Error(fmt::format("GET {}/connect", endpoint.base), {std::move(cause)}));
  }
  const HttpResponse& res = *sent;
  if (res.status != 302) return err(Error(exchange_status_error(res.status)));
  for (const auto& [name, value] : res.headers) {
    if (!base::ascii_iequals(name, "set-cookie")) continue;
    bool visible = std::all_of(value.begin(), value.end(), [](char c) {
      auto u = static_cast<unsigned char>(c);
      return u == '\t' || (u >= 32 && u <= 126);
    });
    if (!visible) continue;
    std::string pair = value.substr(0, value.find(';'));
    if (pair.empty() || pair.find('=') == std::string::npos) continue;
    return pair;
  }
  return err(Error("browser-session exchange returned no cookie"));
}

}  // namespace veknative::protocol
