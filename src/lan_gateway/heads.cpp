#include "lan_gateway/heads.hpp"

#include <algorithm>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <fmt/format.h>

#include "base/log.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

namespace veknative::lan_gateway {

namespace {}  // namespace

bool wants_upgrade(const net::HeaderList& headers) {
  auto connection = net::find_header(headers, "Connection");
  return net::find_header(headers, "Upgrade") && connection &&
         base::contains(base::ascii_lower(*connection), "upgrade");
}

bool is_websocket_upgrade(std::string_view method, const net::HeaderList& headers) {
  if (method != "GET" || !wants_upgrade(headers)) return false;
  std::string upgrade = base::ascii_lower(net::find_header(headers, "Upgrade").value_or(""));
  // A list of protocols: "websocket" must be one of them, not a part of another name.
  std::string_view rest = upgrade;
  while (!rest.empty()) {
    auto comma = rest.find(',');
    if (base::trim_ascii(rest.substr(0, comma), base::kHttpSpace) == "websocket") return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

std::optional<std::string> normalized_target(std::string_view target) {
  auto parsed = boost::urls::parse_origin_form(target);
  if (!parsed) return std::nullopt;
  boost::urls::url u(*parsed);
  u.normalize_path();
  std::string out(u.encoded_path());
  if (out.empty() || out.front() != '/') out.insert(out.begin(), '/');
  if (u.has_query()) out += "?" + std::string(u.encoded_query());
  return out;
}

std::string build_forward_request_head(const ForwardHead& f) {
  std::string out;
  out.reserve(512);
  out += f.method + " " + f.target + " HTTP/1.1\r\nHost: " + f.authority + "\r\n";
  static constexpr std::string_view kDropped[] = {"host",       "origin",     "expect",           "upgrade",
                                                  "connection", "keep-alive", "proxy-connection", "x-vek-caller"};
  for (const auto& [name, value] : *f.headers) {
    std::string lower = base::ascii_lower(name);
    if (std::find(std::begin(kDropped), std::end(kDropped), lower) != std::end(kDropped)) continue;
    if (f.bearer && (lower == "authorization" || lower == "cookie")) continue;
    out += name + ": " + value + "\r\n";
  }
  if (f.origin && net::find_header(*f.headers, "Origin")) out += "Origin: " + *f.origin + "\r\n";
  if (f.bearer) out += "Authorization: Bearer " + *f.bearer + "\r\n";
  if (f.caller) out += "X-VEK-Caller: " + *f.caller + "\r\n";
  if (f.upgrade)
    out +=
        "Connection: Upgrade\r\nUpgrade: " + std::string(net::find_header(*f.headers, "Upgrade").value_or("")) + "\r\n";
  else
    out += "Connection: close\r\n";
  out += "\r\n";
  return out;
}

std::optional<std::string_view> bearer_of(const net::HeaderList& headers) {
  auto auth = net::find_header(headers, "Authorization");
  if (!auth || auth->size() < 7 || base::ascii_lower(auth->substr(0, 7)) != "bearer ") return std::nullopt;
  return base::trim_ascii(auth->substr(7), base::kHttpSpace);
}

Result<ResponseHead> parse_response_head(std::string_view block) {
  if (!base::utf8_valid(block)) return err("response headers are not UTF-8");
  ResponseHead head;
  head.raw = std::string(block) + "\r\n\r\n";
  std::size_t eol = block.find("\r\n");
  std::string_view line = block.substr(0, eol);
  std::string_view rest = eol == std::string_view::npos ? std::string_view() : block.substr(eol + 2);
  auto sp = line.find(' ');
  if (sp == std::string_view::npos) return err("malformed response status");
  std::string_view after = line.substr(sp + 1);
  auto sp2 = after.find(' ');
  std::string_view status = after.substr(0, sp2);
  head.reason = sp2 == std::string_view::npos ? "" : std::string(after.substr(sp2 + 1));
  if (!status.empty() && status.front() == '+') status.remove_prefix(1);
  if (status.empty() || status.size() > 5 ||
      !std::all_of(status.begin(), status.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return err("malformed response status");
  unsigned long code = std::stoul(std::string(status));
  if (code > 65535) return err("malformed response status");
  head.status = static_cast<std::uint16_t>(code);
  while (!rest.empty()) {
    std::size_t e = rest.find("\r\n");
    std::string_view h = rest.substr(0, e);
    rest = e == std::string_view::npos ? std::string_view() : rest.substr(e + 2);
    auto colon = h.find(':');
    if (h.empty() || colon == std::string_view::npos) continue;
    head.headers.emplace_back(std::string(base::trim_ascii(h.substr(0, colon), base::kHttpSpace)),
                              std::string(base::trim_ascii(h.substr(colon + 1), base::kHttpSpace)));
  }
  return head;
}

std::string build_forward_response_head(const ResponseHead& head) {
  std::string out = fmt::format("HTTP/1.1 {} {}\r\n", head.status, head.reason);
  for (const auto& [name, value] : head.headers) {
    std::string lower = base::ascii_lower(name);
    if (lower == "connection" || lower == "keep-alive" || lower == "proxy-connection") continue;
    out += name + ": " + value + "\r\n";
  }
  out += "Connection: close\r\n\r\n";
  return out;
}

bool is_chunked(const net::HeaderList& headers) {
  auto te = net::find_header(headers, "Transfer-Encoding");
  return te && base::contains(base::ascii_lower(*te), "chunked");
}

std::optional<std::uint64_t> content_length(const net::HeaderList& headers) {
  auto cl = net::find_header(headers, "Content-Length");
  if (!cl) return std::nullopt;
  std::string_view v = base::trim_ascii(*cl, base::kHttpSpace);
  if (v.empty() || v.size() > 19 || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stoull(std::string(v));
}

namespace {

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// A token's characters (RFC 9110's tchar).
bool token_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}
// A field value's characters: visible ones, blanks and those past ASCII; no control character.
bool field_value_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u == '\t' || (u >= 0x20 && u != 0x7f);
}
std::size_t blanks_end(std::string_view s, std::size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return i;
}
std::size_t token_end(std::string_view s, std::size_t i) {
  while (i < s.size() && token_char(s[i])) ++i;
  return i;
}
// Past a quoted string that opens at `i`, or npos where it does not close on the line.
std::size_t quoted_end(std::string_view s, std::size_t i) {
  for (++i; i < s.size(); ++i) {
    if (s[i] == '"') return i + 1;
    if (s[i] == '\\' && ++i >= s.size()) break;
    if (!field_value_char(s[i])) break;
  }
  return std::string_view::npos;
}

// Whether `s` is a chunk's extensions as the grammar has them: each ";" then a name and, after
// "=", a token or a quoted string, with blanks only around ";" and "=".
bool valid_chunk_extensions(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != ';') return false;
    i = blanks_end(s, i + 1);
    const std::size_t name_end = token_end(s, i);
    if (name_end == i) return false;
    i = blanks_end(s, name_end);
    if (i < s.size() && s[i] == '=') {
      i = blanks_end(s, i + 1);
      const std::size_t value_end = i < s.size() && s[i] == '"' ? quoted_end(s, i) : token_end(s, i);
      if (value_end == std::string_view::npos || value_end == i) return false;
      i = blanks_end(s, value_end);
    }
  }
  return true;
}

}  // namespace

Result<std::uint64_t> parse_chunk_size(std::string_view line) {
  if (line.size() >= 2 && line.substr(line.size() - 2) == "\r\n") line.remove_suffix(2);
  std::size_t end = 0;
  while (end < line.size() && hex_digit(line[end])) ++end;
  const std::string_view digits = line.substr(0, end);
  auto bad = [&](const char* why) {
    return err(fmt::format("invalid chunk size {}: {}", base::log_escape(line), why));
  };
  if (digits.empty()) return bad("no digits");
  // Nothing but extensions after the size: no blanks around it, no control character anywhere.
  if (end < line.size() && line[end] != ';') return bad("not hexadecimal");
  if (!valid_chunk_extensions(line.substr(end))) return bad("malformed extension");
  // Leading zeros carry no value: only the digits after them count towards the 64 bits.
  const std::string_view significant = digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
  if (significant.size() > 16) return bad("too large");
  std::uint64_t n = 0;
  for (char c : digits) {
    const int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    n = n * 16 + static_cast<unsigned>(d);
  }
  if (n > UINT64_MAX - 2) return bad("too large");
  return n;
}

bool valid_trailer_line(std::string_view line) {
  if (line.size() < 2 || line.substr(line.size() - 2) != "\r\n") return false;
  line.remove_suffix(2);
  const std::size_t name_end = token_end(line, 0);
  if (name_end == 0 || name_end >= line.size() || line[name_end] != ':') return false;
  return std::all_of(line.begin() + static_cast<std::ptrdiff_t>(name_end) + 1, line.end(), field_value_char);
}

bool chunked_body_incomplete(std::string_view bytes) {
  std::size_t at = 0;
  for (;;) {
    const auto eol = bytes.find("\r\n", at);
    if (eol == std::string_view::npos) return true;
    auto size = parse_chunk_size(bytes.substr(at, eol - at));
    if (!size) return false;
    at = eol + 2;
    if (*size == 0) break;
    // The data and its CR LF (which the copy checks).
    if (bytes.size() - at < 2 || bytes.size() - at - 2 < *size) return true;
    at += static_cast<std::size_t>(*size) + 2;
  }
  for (;;) {  // trailer lines, up to the blank one
    const auto eol = bytes.find("\r\n", at);
    if (eol == std::string_view::npos) return true;
    if (eol == at || !valid_trailer_line(bytes.substr(at, eol + 2 - at))) return false;
    at = eol + 2;
  }
}

}  // namespace veknative::lan_gateway
