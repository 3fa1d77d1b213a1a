#include "net/host_check.hpp"

#include <unistd.h>

#include <algorithm>
#include <mutex>

#include <boost/asio/ip/address.hpp>
#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include "base/text.hpp"

namespace veknative::net {

namespace {

bool host_iequal(std::string_view a, std::string_view b) { return base::ascii_lower(a) == base::ascii_lower(b); }

std::string this_host_name() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return base::ascii_lower(name);
}

// "host:port" of a URL with the scheme's default port, the host as the parser writes it.
std::optional<std::string> origin_key(std::string_view text) {
  auto u = boost::urls::parse_absolute_uri(text);
  if (!u || !u->has_authority() || u->encoded_host().empty()) return std::nullopt;
  std::string port = u->has_port() ? std::string(u->port()) : (u->scheme() == "https" ? "443" : "80");
  if (port.empty()) port = u->scheme() == "https" ? "443" : "80";
  return fmt::format("{}:{}", base::ascii_lower(u->encoded_host_address()), port);
}

std::mutex forwarded_mutex;
std::vector<std::string>& forwarded_authorities() {
  static std::vector<std::string> authorities;
  return authorities;
}

bool is_forwarded_authority(std::string_view host_value) {
  const std::string lower = base::ascii_lower(host_value);
  std::lock_guard g(forwarded_mutex);
  const auto& all = forwarded_authorities();
  return std::find(all.begin(), all.end(), lower) != all.end();
}

}  // namespace

ForwardedAuthority::ForwardedAuthority(std::string authority)
    : authority_(base::ascii_lower(base::trim_ascii(authority, base::kHttpSpace))) {
  std::lock_guard g(forwarded_mutex);
  forwarded_authorities().push_back(authority_);
}

ForwardedAuthority::~ForwardedAuthority() {
  std::lock_guard g(forwarded_mutex);
  auto& all = forwarded_authorities();
  if (auto it = std::find(all.begin(), all.end(), authority_); it != all.end()) all.erase(it);
}

ListenerReach reach_of_bind(std::string_view address) {
  boost::system::error_code ec;
  auto a = boost::asio::ip::make_address(std::string(address), ec);
  return !ec && a.is_loopback() ? ListenerReach::Loopback : ListenerReach::Lan;
}

bool host_names_this_computer(std::string_view host_value, std::uint16_t port, std::string_view local_address,
                              const std::vector<std::string>& names, ListenerReach reach) {
  if (!base::trim_ascii(host_value, base::kHttpSpace).empty() &&
      is_forwarded_authority(base::trim_ascii(host_value, base::kHttpSpace)))
    return true;
  auto auth = boost::urls::parse_authority(base::trim_ascii(host_value, base::kHttpSpace));
  if (!auth || auth->has_userinfo()) return false;
  const auto& a = *auth;
  unsigned named_port = 80;
  if (a.has_port()) {
    if (a.port().empty() || a.port_number() == 0) return false;
    named_port = a.port_number();
  }
  if (named_port != port) return false;
  boost::system::error_code ec;
  auto local = boost::asio::ip::make_address(std::string(local_address), ec);
  switch (a.host_type()) {
    case boost::urls::host_type::ipv4:
    case boost::urls::host_type::ipv6: {
      auto addr = a.host_type() == boost::urls::host_type::ipv4
                      ? boost::asio::ip::address(boost::asio::ip::make_address_v4(a.host_ipv4_address().to_uint()))
                      : boost::asio::ip::address(boost::asio::ip::make_address_v6(a.host_ipv6_address().to_bytes()));
      return addr.is_loopback() || (!ec && addr == local);
    }
    case boost::urls::host_type::name: {
      std::string host = base::ascii_lower(a.encoded_host());
      if (!host.empty() && host.back() == '.') host.pop_back();
      if (host == "localhost") return true;
      if (reach == ListenerReach::Lan) {
        const std::string own = this_host_name();
        if (!own.empty() && (host == own || host == own + ".local")) return true;
      }
      for (const auto& n : names)
        if (host == base::ascii_lower(n)) return true;
      return false;
    }
    default: return false;
  }
}

std::optional<std::string> check_origin_policy(const HeaderList& headers) {
  if (auto site = find_header(headers, "Sec-Fetch-Site");
      site && host_iequal(base::trim_ascii(*site, base::kHttpSpace), "cross-site"))
    return "cross-site request rejected\n";
  auto host = find_header(headers, "Host");
  if (!host || base::trim_ascii(*host, base::kHttpSpace).empty()) return "missing Host header\n";
  auto origin = find_header(headers, "Origin");
  if (!origin) return std::nullopt;
  std::string_view o = base::trim_ascii(*origin, base::kHttpSpace);
  if (host_iequal(o, "null")) return "opaque Origin rejected\n";
  auto u = boost::urls::parse_absolute_uri(o);
  if (!u) return "malformed Origin\n";
  std::string scheme = base::ascii_lower(u->scheme());
  if (scheme != "http" && scheme != "https") return "unsupported Origin scheme\n";
  if (!u->has_authority() || u->encoded_host().empty()) return "malformed Origin\n";
  auto okey = origin_key(o);
  auto hkey = origin_key(fmt::format("{}://{}", scheme, base::trim_ascii(*host, base::kHttpSpace)));
  if (!okey || !hkey || *okey != *hkey) return "Origin does not match Host\n";
  return std::nullopt;
}

std::optional<std::string> check_host_and_origin(const HeaderList& headers, std::uint16_t port,
                                                 std::string_view local_address, const std::vector<std::string>& names,
                                                 ListenerReach reach) {
  auto host = find_header(headers, "Host");
  if (host && !host_names_this_computer(*host, port, local_address, names, reach)) return "unknown Host\n";
  return check_origin_policy(headers);
}

}  // namespace veknative::net
