#include "startup/open_url.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include "base/text.hpp"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include "base/process.hpp"
#endif

namespace veknative::startup {

namespace {

// Percent-encodes what a browser's URL parser would encode itself (non-ASCII bytes, spaces and
// the few ASCII characters RFC 3986 leaves out), so that such addresses are judged like browsers do.
std::string browser_encoded(std::string_view text) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80 || c <= 0x20 || c == 0x7F || std::strchr("\"<>\\^`{|}", ch) != nullptr) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace

bool is_http_url(std::string_view text) {
  std::string t = browser_encoded(std::string(base::trim_unicode(text)));
  auto parsed = boost::urls::parse_absolute_uri(t);
  if (!parsed) return false;
  std::string scheme = base::ascii_lower(std::string_view(parsed->scheme().data(), parsed->scheme().size()));
  if (scheme != "http" && scheme != "https") return false;
  // Spaces and the like are no part of a host name.
  return parsed->has_authority() && !parsed->host().empty() &&
         parsed->encoded_host().find('%') == boost::urls::pct_string_view::npos;
}

#ifdef _WIN32

Status open_url(std::string_view text) {
  std::string url = std::string(base::trim_unicode(text));
  if (!is_http_url(url)) return err(fmt::format("not a web address: {}", url));
  int n = MultiByteToWideChar(CP_UTF8, 0, url.data(), static_cast<int>(url.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, url.data(), static_cast<int>(url.size()), wide.data(), n);
  // The shell's own URL handler: no command interpreter reads the address.
  HINSTANCE r = ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  if (reinterpret_cast<INT_PTR>(r) <= 32)
    return err(fmt::format("ShellExecuteW: error {}", static_cast<long long>(reinterpret_cast<INT_PTR>(r))));
  return {};
}

#else

Status open_url(std::string_view text) {
  std::string url = std::string(base::trim_unicode(text));
  if (!is_http_url(url)) return err(fmt::format("not a web address: {}", url));
#ifdef __APPLE__
  const char* program = "open";
#else
  const char* program = "xdg-open";
#endif
  base::ProcessSpec spec;
  spec.program = program;
  spec.args = {url};
  spec.out = base::Stdio::Null;
  spec.err = base::Stdio::Null;
  auto child = base::Process::spawn(spec);
  if (!child) return err(fmt::format("{}: {}", program, std::strerror(child.error())));
  // The opener's status is of no interest; it is reaped when it ends.
  base::reap_in_background(std::move(*child));
  return {};
}

#endif

}  // namespace veknative::startup
