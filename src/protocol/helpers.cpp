#include "protocol/helpers.hpp"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#include <boost/url/parse.hpp>

#include "platform/host_name.hpp"
#include <fmt/format.h>

#include "base/atomic_file.hpp"
#include "base/base64.hpp"
#include "base/utf8.hpp"
#include "base/text.hpp"

namespace veknative::protocol {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::int64_t size_to_integer(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);  // truncates toward zero
}

// A variable's value trimmed; nothing when unset, not valid text, or blank.
std::optional<std::string> trimmed_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !base::utf8_valid(v)) return std::nullopt;
  std::string t = trim_white_space(v);
  if (t.empty()) return std::nullopt;
  return t;
}

}  // namespace

std::string trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t next = begin;
    if (!base::is_unicode_white_space(base::utf8_next(s, next))) break;
    begin = next;
  }
  std::size_t end = begin;  // one past the last character that is not white space
  for (std::size_t pos = begin; pos < s.size();) {
    const char32_t c = base::utf8_next(s, pos);
    if (!base::is_unicode_white_space(c)) end = pos;
  }
  return std::string(s.substr(begin, end - begin));
}

json attachment_ref_json(const AttachmentRef& part) {
  json out = json::object();
  out["attachmentId"] = part.attachment_id;
  out["bytes"] = part.bytes;
  out["height"] = size_to_integer(part.height);
  out["mediaType"] = part.media_type;
  if (part.name) out["name"] = *part.name;
  out["width"] = size_to_integer(part.width);
  return out;
}

std::pair<std::optional<std::string>, std::optional<std::string>> present_host_fields(const json& value) {
  auto field = [&](const char* key) -> std::optional<std::string> {
    if (!value.is_object()) return std::nullopt;
    auto it = value.find(key);
    if (it == value.end() || !it->is_string()) return std::nullopt;
    std::string t = trim_white_space(it->get_ref<const std::string&>());
    if (t.empty()) return std::nullopt;
    return t;
  };
  return {field("name"), field("fileManager")};
}

std::optional<bool> local_fs_override() {
  const char* v = std::getenv("VEK_NATIVE_LOCAL_FS");
  if (!v || !base::utf8_valid(v)) return std::nullopt;
  const std::string t = trim_white_space(v);
  if (t == "1") return true;
  if (t == "0") return false;
  return std::nullopt;
}

std::optional<std::string> local_host_name() {
  if (auto h = trimmed_env("HOSTNAME")) return h;
  if (auto h = trimmed_env("COMPUTERNAME")) return h;
  return platform::system_host_name();
}

namespace {

// The host of a URL without the brackets of an IPv6 address; empty when there is none.
std::string url_host(std::string_view base_url) {
  auto parsed = boost::urls::parse_uri(base_url);
  if (!parsed || !parsed->has_authority()) return {};
  std::string host = trim_white_space(parsed->encoded_host_address());
  if (!host.empty() && host.front() == '[') {
    if (host.size() < 2 || host.back() != ']') return {};
    host = host.substr(1, host.size() - 2);
  }
  return host;
}

}  // namespace

bool host_url_is_loopback(std::string_view base_url) {
  auto parsed = boost::urls::parse_uri(base_url);
  if (!parsed || !parsed->has_authority()) return false;
  switch (parsed->host_type()) {
    case boost::urls::host_type::ipv4: return parsed->host_ipv4_address().is_loopback();
    case boost::urls::host_type::ipv6: return parsed->host_ipv6_address().is_loopback();
    case boost::urls::host_type::name: return base::ascii_iequals(parsed->encoded_host(), "localhost");
    default: return false;
  }
}

vek::wire::ReconnectPolicy reconnect_policy_for(std::string_view base_url) {
  return {500, host_url_is_loopback(base_url) ? 2000u : 10000u};
}

bool host_is_local(std::string_view base_url, const std::optional<std::string>& host_name,
                   const std::optional<std::string>& local_name) {
  const std::string host = url_host(base_url);
  if (!(host == "::1" || host == "127.0.0.1" || base::ascii_iequals(host, "localhost"))) return false;
  if (!host_name || !local_name) return false;
  const std::string a = trim_white_space(*host_name), b = trim_white_space(*local_name);
  return !a.empty() && !b.empty() && base::ascii_iequals(a, b);
}

json open_path_request(const std::string& path, bool reveal, const std::optional<std::string>& application) {
  json out{{"path", path}};
  if (reveal) out["action"] = "reveal";
  if (application) out["application"] = *application;
  return out;
}

std::string downloads_folder() {
#ifdef _WIN32
  // The user's own profile folder: HOME is rarely set on Windows and would put exports elsewhere.
  if (auto profile = trimmed_env("USERPROFILE")) return (fs::path(*profile) / "Downloads").string();
  auto drive = trimmed_env("HOMEDRIVE");
  auto home_path = trimmed_env("HOMEPATH");
  if (drive && home_path) return (fs::path(*drive + *home_path) / "Downloads").string();
  return (fs::temp_directory_path() / "Downloads").string();
#else
  const char* home = std::getenv("HOME");
  const std::string root = home && base::utf8_valid(home) ? std::string(home) : std::string("/tmp");
  return (fs::path(root) / "Downloads").string();
#endif
}

std::string session_export_path(std::string_view session_id) {
  std::string stem;
  for (char ch : session_id) {
    if (stem.size() == 12) break;
    if (std::isalnum(static_cast<unsigned char>(ch)) && static_cast<unsigned char>(ch) < 0x80) stem.push_back(ch);
  }
  const fs::path dir(downloads_folder());
  fs::path p = dir / fmt::format("vek-session-{}.zip", stem);
  std::error_code ec;
  for (std::uint64_t n = 1; fs::exists(p, ec); ++n) p = dir / fmt::format("vek-session-{}-{}.zip", stem, n);
  return p.string();
}

std::string form_urlencode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) && c < 0x80)
      out.push_back(ch);
    else if (ch == '*' || ch == '-' || ch == '.' || ch == '_')
      out.push_back(ch);
    else if (ch == ' ')
      out.push_back('+');
    else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string base64_encode(std::string_view bytes) { return base::base64_encode(bytes); }

namespace {
std::string base64_fault_text(const base::Base64Fault& fault) {
  using Kind = base::Base64Fault::Kind;
  switch (fault.kind) {
    case Kind::Padding:
    case Kind::Length: return "Invalid padding";
    case Kind::Symbol: return fmt::format("Invalid symbol {}, offset {}.", int(fault.symbol), fault.offset);
    case Kind::LastSymbol: return fmt::format("Invalid last symbol {}, offset {}.", int(fault.symbol), fault.offset);
  }
  return "Invalid padding";
}
}  // namespace

Result<std::string, std::string> base64_decode(std::string_view text) {
  auto bytes = base::base64_decode(text);
  if (!bytes) return err(base64_fault_text(bytes.error()));
  return std::move(*bytes);
}

Result<void, std::string> base64_decode_in_place(std::string& text) {
  if (auto done = base::base64_decode_in_place(text); !done) return err(base64_fault_text(done.error()));
  return {};
}

Result<void, std::string> write_file_whole(const std::string& path, std::string_view bytes, bool exclusive) {
  const fs::path target(path);
  std::error_code ec;
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  if (int e = base::write_file_whole(target, bytes, exclusive); e != 0)
    return err(fmt::format("save {}: {}", path, std::strerror(e)));
  return {};
}

}  // namespace veknative::protocol
