#include "vek/wire/rpc.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

#include "vek/sys/uuid.hpp"

namespace vek::wire {

using nlohmann::json;

// ---- RPC envelope -------------------------------------------------------------------------------

ClientRequest client_request_envelope(std::string_view method, json args) {
  ClientRequest req;
  req.rpc_id = sys::uuid_hyphenated(sys::new_uuid_v4());
  req.envelope = json::object();
  req.envelope["type"] = "client-request";
  req.envelope["rpcId"] = req.rpc_id;
  req.envelope["method"] = std::string(method);
  json payload = json::object();
  payload["args"] = std::move(args);
  req.envelope["payload"] = std::move(payload);
  return req;
}

std::string rpc_url(std::string_view base, std::string_view method) {
  std::string out;
  out.reserve(base.size() + 5 + method.size());
  out.append(base);
  out.append("/api/");
  out.append(method);
  return out;
}

namespace {

// Where an ok reply's value lies (nullptr: the reply has none), or the reply's error.
Result<const json*, Error> unary_value(const json& reply, std::string_view rpc_id, std::string_view method) {
  const json* id = nullptr;
  if (reply.is_object()) {
    auto it = reply.find("rpcId");
    if (it != reply.end()) id = &*it;
  }
  if (id == nullptr || !id->is_string() || id->get_ref<const std::string&>() != rpc_id) {
    return err(Error(fmt::format("rpcId mismatch for {}", method)));
  }

  static const json kNull;
  const json* result = &kNull;
  if (auto it = reply.find("result"); it != reply.end()) result = &*it;

  const json* error = &kNull;
  if (result->is_object()) {
    auto ok = result->find("ok");
    if (ok != result->end() && ok->is_boolean() && ok->get<bool>()) {
      auto value = result->find("value");
      return value == result->end() ? nullptr : &*value;
    }
    if (auto e = result->find("error"); e != result->end()) error = &*e;
  }

  std::string code = "gateway/internal";
  std::string message = "remote call failed";
  if (error->is_object()) {
    if (auto c = error->find("code"); c != error->end() && c->is_string()) {
      code = c->get<std::string>();
    }
    if (auto m = error->find("message"); m != error->end() && m->is_string()) {
      message = m->get<std::string>();
    }
  }
  return err(Error(fmt::format("{}: {}", code, message)));
}

}  // namespace

Result<json, Error> parse_unary_response(const json& reply, std::string_view rpc_id, std::string_view method) {
  auto value = unary_value(reply, rpc_id, method);
  if (!value) return err(std::move(value).error());
  return *value ? **value : json();
}

Result<json, Error> parse_unary_response(json&& reply, std::string_view rpc_id, std::string_view method) {
  auto value = unary_value(reply, rpc_id, method);
  if (!value) return err(std::move(value).error());
  // The value is the reply's own, which the caller gave up: a long list is moved out, not copied.
  return *value ? json(std::move(const_cast<json&>(**value))) : json();
}

json mux_open_frame(std::string_view stream_id, std::string_view endpoint, json payload) {
  json frame = json::object();
  frame["type"] = "open";
  frame["streamId"] = std::string(stream_id);
  frame["endpoint"] = std::string(endpoint);
  frame["payload"] = std::move(payload);
  return frame;
}

json mux_cancel_frame(std::string_view stream_id) {
  json frame = json::object();
  frame["type"] = "cancel";
  frame["streamId"] = std::string(stream_id);
  return frame;
}

// ---- Host URL -----------------------------------------------------------------------------------

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_unreserved(char c) { return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool is_sub_delim(char c) {
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=': return true;
    default: return false;
  }
}

void append_pct(std::string& out, char c) {
  auto b = static_cast<unsigned char>(c);
  out.push_back('%');
  out.push_back(kHexDigits[b >> 4]);
  out.push_back(kHexDigits[b & 0x0f]);
}

// Appends `part`, percent-encoding every byte for which `allowed` is false; a "%" that does not
// start a valid escape is encoded as "%25" (so it reads back as a literal "%").
template <class Allowed>
void append_encoded(std::string& out, std::string_view part, Allowed allowed) {
  for (std::size_t i = 0; i < part.size(); ++i) {
    char c = part[i];
    if (c == '%') {
      if (i + 2 < part.size() && is_hex(part[i + 1]) && is_hex(part[i + 2])) {
        out.push_back('%');
      } else {
        out.append("%25");
      }
    } else if (allowed(c)) {
      out.push_back(c);
    } else {
      append_pct(out, c);
    }
  }
}

bool is_special_scheme(std::string_view lower_scheme) {
  return lower_scheme == "http" || lower_scheme == "https" || lower_scheme == "ws" || lower_scheme == "wss" ||
         lower_scheme == "ftp";
}

// The scheme at the start of `s` (WHATWG: an ASCII letter, then letters, digits, "+", "-", "."),
// lower-cased, or empty when there is none.
std::string leading_scheme(std::string_view s) {
  if (s.empty() || !is_alpha(s[0])) return {};
  std::size_t i = 1;
  while (i < s.size() && (is_alpha(s[i]) || is_digit(s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.')) {
    ++i;
  }
  if (i >= s.size() || s[i] != ':') return {};
  std::string out(s.substr(0, i));
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
  return out;
}

// Rewrites URL text the way a WHATWG parser reads it into a form that an RFC 3986 parser accepts:
// surrounding C0 controls and blanks dropped, tabs and newlines removed, the scheme lower-cased,
// backslashes and any run of slashes after a special scheme read as "//", and characters that the
// WHATWG parser percent-encodes (blanks, quotes, stray "%", non-ASCII bytes…) encoded.
std::string whatwg_prepare(std::string_view input) {
  std::size_t b = 0, e = input.size();
  while (b < e && static_cast<unsigned char>(input[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(input[e - 1]) <= 0x20) --e;
  std::string s;
  s.reserve(e - b);
  for (std::size_t i = b; i < e; ++i) {
    char c = input[i];
    if (c != '\t' && c != '\n' && c != '\r') s.push_back(c);
  }

  std::string scheme = leading_scheme(s);
  if (scheme.empty()) return s;  // not absolute; the parser reports it
  std::string_view rest = std::string_view(s).substr(scheme.size() + 1);
  const bool special = is_special_scheme(scheme);

  std::string out = scheme;
  out.push_back(':');

  // Split off fragment and query (first "#", then first "?" before it).
  std::string_view fragment;
  bool has_fragment = false;
  if (auto h = rest.find('#'); h != std::string_view::npos) {
    fragment = rest.substr(h + 1);
    rest = rest.substr(0, h);
    has_fragment = true;
  }
  std::string_view query;
  bool has_query = false;
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    query = rest.substr(q + 1);
    rest = rest.substr(0, q);
    has_query = true;
  }

  std::string head(rest);
  bool has_authority = false;
  if (special) {
    std::replace(head.begin(), head.end(), '\\', '/');
    std::size_t slashes = 0;
    while (slashes < head.size() && head[slashes] == '/') ++slashes;
    head.erase(0, slashes);
    has_authority = true;
  } else if (head.rfind("//", 0) == 0) {
    head.erase(0, 2);
    has_authority = true;
  }

  std::string_view path = head;
  if (has_authority) {
    auto end = head.find('/');
    std::string_view authority = std::string_view(head).substr(0, end);
    path = end == std::string::npos ? std::string_view() : std::string_view(head).substr(end);
    auto at = authority.rfind('@');
    out.append("//");
    if (at != std::string_view::npos) {
      append_encoded(out, authority.substr(0, at),
                     [](char c) { return is_unreserved(c) || is_sub_delim(c) || c == ':'; });
      out.push_back('@');
      authority = authority.substr(at + 1);
    }
    append_encoded(out, authority,
                   [](char c) { return is_unreserved(c) || is_sub_delim(c) || c == ':' || c == '[' || c == ']'; });
  }
  auto pchar = [](char c) { return is_unreserved(c) || is_sub_delim(c) || c == ':' || c == '@' || c == '/'; };
  append_encoded(out, path, pchar);
  auto qchar = [&](char c) { return pchar(c) || c == '?'; };
  if (has_query) {
    out.push_back('?');
    append_encoded(out, query, qchar);
  }
  if (has_fragment) {
    out.push_back('#');
    append_encoded(out, fragment, qchar);
  }
  return out;
}

// application/x-www-form-urlencoded decoding: "+" is a blank, percent escapes are decoded. Invalid escapes stay as
// written.
std::string form_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  auto hexval = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
      out.push_back(static_cast<char>(hexval(s[i + 1]) * 16 + hexval(s[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The input text with the values of "token" query pairs masked, for error messages.
std::string mask_token(std::string_view input) {
  auto q = input.find('?');
  if (q == std::string_view::npos) return std::string(input);
  std::string out(input.substr(0, q + 1));
  std::size_t i = q + 1;
  while (i <= input.size()) {
    std::size_t end = input.find_first_of("&#", i);
    if (end == std::string_view::npos) end = input.size();
    std::string_view pair = input.substr(i, end - i);
    auto eq = pair.find('=');
    std::string_view name = pair.substr(0, eq);
    if (eq != std::string_view::npos && form_decode(name) == "token" && eq + 1 < pair.size()) {
      out.append(pair.substr(0, eq + 1));
      out.append("***");
    } else {
      out.append(pair);
    }
    if (end >= input.size()) break;
    if (input[end] == '#') {
      out.append(input.substr(end));
      break;
    }
    out.push_back('&');
    i = end + 1;
  }
  return out;
}

bool is_forbidden_host_char(unsigned char c) {
  if (c <= 0x20 || c == 0x7f) return true;
  switch (c) {
    case '#':
    case '%':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}

struct Origin {
  std::string scheme;
  std::string serialised;
};

Result<Origin, std::string> whatwg_origin(const boost::urls::url_view& u) {
  Origin o;
  o.scheme = std::string(u.scheme());
  std::transform(o.scheme.begin(), o.scheme.end(), o.scheme.begin(), ascii_lower);
  if (!u.has_authority()) return o;  // opaque; only the scheme matters to the caller
  // After an authority the path is empty or absolute; anything else means the authority itself
  // did not read (a port with letters, say).
  if (!u.encoded_path().empty() && u.encoded_path().front() != '/') {
    return err(std::string("invalid port number"));
  }

  std::string host;
  switch (u.host_type()) {
    case boost::urls::host_type::ipv4: host = u.host_ipv4_address().to_string(); break;
    case boost::urls::host_type::ipv6: host = "[" + u.host_ipv6_address().to_string() + "]"; break;
    case boost::urls::host_type::ipvfuture: return err(std::string("invalid IPv6 address"));
    case boost::urls::host_type::name: {
      host = u.host();  // percent-decoded
      for (auto& c : host) {
        if (is_forbidden_host_char(static_cast<unsigned char>(c))) {
          return err(std::string("invalid domain character"));
        }
        c = ascii_lower(c);
      }
      break;
    }
    case boost::urls::host_type::none:
    default: break;
  }
  if (host.empty() && is_special_scheme(o.scheme)) return err(std::string("empty host"));

  std::string port;
  if (u.has_port() && !u.port().empty()) {
    std::string_view digits = u.port();
    std::uint32_t value = 0;
    for (char c : digits) {
      if (!is_digit(c)) return err(std::string("invalid port number"));
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
      if (value > 65535) return err(std::string("port out of range"));
    }
    const std::uint32_t default_port = (o.scheme == "http" || o.scheme == "ws")     ? 80
                                       : (o.scheme == "https" || o.scheme == "wss") ? 443
                                       : o.scheme == "ftp"                          ? 21
                                                                                    : 0;
    if (default_port == 0 || value != default_port) port = std::to_string(value);
  }

  o.serialised = o.scheme + "://" + host;
  if (!port.empty()) {
    o.serialised += ':';
    o.serialised += port;
  }
  return o;
}

}  // namespace

Result<HostEndpoint, Error> parse_host_url(std::string_view text) {
  auto invalid = [&](std::string cause) {
    return err(Error(fmt::format("invalid Host URL {}", mask_token(text)), {std::move(cause)}));
  };

  const std::string prepared = whatwg_prepare(text);
  auto parsed = boost::urls::parse_uri(prepared);
  if (!parsed) {
    if (leading_scheme(prepared).empty()) return invalid("relative URL without a base");
    return invalid("invalid URL syntax (" + parsed.error().message() + ")");
  }
  const boost::urls::url_view& u = *parsed;

  auto origin = whatwg_origin(u);
  if (!origin) return invalid(origin.error());

  if (origin->scheme != "http" && origin->scheme != "https") {
    return err(Error(fmt::format("unsupported Host URL scheme {}", origin->scheme)));
  }

  const std::string* token = nullptr;
  std::string token_value;
  if (u.has_query()) {
    std::string_view query = u.encoded_query();
    std::size_t i = 0;
    while (i <= query.size()) {
      std::size_t end = query.find('&', i);
      if (end == std::string_view::npos) end = query.size();
      std::string_view pair = query.substr(i, end - i);
      if (!pair.empty()) {
        auto eq = pair.find('=');
        if (form_decode(pair.substr(0, eq)) == "token") {
          token_value = eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
          token = &token_value;
          break;
        }
      }
      i = end + 1;
    }
  }
  if (token == nullptr) {
    return err(Error("Host URL does not carry a token query parameter"));
  }

  HostEndpoint ep;
  ep.base = std::move(origin->serialised);
  ep.auth = LaunchTokenAuth{std::move(token_value)};
  return ep;
}

std::string remote_mux_url(std::string_view base) {
  const bool secure = base.substr(0, 8) == "https://";
  std::string_view rest = base;
  if (auto sep = base.find("://"); sep != std::string_view::npos) rest = base.substr(sep + 3);
  std::string out = secure ? "wss://" : "ws://";
  out.append(rest);
  out.append("/api/remote.mux");
  return out;
}

// ---- Reconnect delay ----------------------------------------------------------------------------

std::uint64_t reconnect_backoff(const ReconnectPolicy& policy, std::uint32_t attempt, std::uint64_t r) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t factor = 50 + (r % 51);
  const unsigned shift = std::min<std::uint32_t>(attempt, 5);
  const std::uint64_t grown = policy.base_ms > (kMax >> shift) ? kMax : (policy.base_ms << shift);
  const std::uint64_t capped = std::min(grown, policy.max_ms);
  // Scale in 128 bits so that the result stays within [capped / 2, capped] for any maximum.
  const unsigned __int128 scaled = static_cast<unsigned __int128>(capped) * factor;
  return static_cast<std::uint64_t>(scaled / 100);
}

std::uint64_t reconnect_backoff(const ReconnectPolicy& policy, std::uint32_t attempt) {
  const sys::UuidBytes u = sys::new_uuid_v4();
  std::uint64_t r = 0;
  for (std::size_t i = 8; i < 16; ++i) r = (r << 8) | u[i];
  return reconnect_backoff(policy, attempt, r);
}

}  // namespace vek::wire
