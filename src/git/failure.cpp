#include "git/failure.hpp"

#include <array>
#include <utility>

#include "base/text.hpp"

namespace veknative::git {

namespace {

using K = GitFailureKind;

constexpr std::array<std::pair<std::string_view, K>, 21> kPhrases = {{
    {"could not read username", K::HttpsCredentials},
    {"terminal prompts disabled", K::HttpsCredentials},
    {"authentication failed", K::HttpsCredentials},
    {"invalid username or password", K::HttpsCredentials},
    {"permission denied (publickey)", K::SshAuth},
    {"host key verification failed", K::SshAuth},
    {"no upstream", K::NoUpstream},
    {"no tracking information", K::NoUpstream},
    {"has no upstream", K::NoUpstream},
    {"non-fast-forward", K::Diverged},
    {"fetch first", K::Diverged},
    {"diverged", K::Diverged},
    {"conflict", K::Conflict},
    {"automatic merge failed", K::Conflict},
    {"repository not found", K::RemoteUnreachable},
    {"not appear to be a git repository", K::RemoteUnreachable},
    {"could not read from remote", K::RemoteUnreachable},
    {"protected branch", K::RemoteRejected},
    {"pre-receive hook declined", K::RemoteRejected},
    {"push declined", K::RemoteRejected},
    {"not fully merged", K::NotMerged},
}};

bool scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool ends_authority(char c) {
  return c == '/' || c == '?' || c == '#' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

GitFailureKind classify_git_error(std::string_view text) {
  const std::string lower = base::ascii_lower(text);
  for (const auto& [phrase, kind] : kPhrases)
    if (lower.find(phrase) != std::string::npos) return kind;
  return K::Other;
}

std::string redact_url_userinfo(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t sep = text.find("://", pos);
    if (sep == std::string_view::npos) break;
    std::size_t scheme_start = sep;
    while (scheme_start > pos && scheme_char(text[scheme_start - 1])) --scheme_start;
    const std::string scheme = base::ascii_lower(text.substr(scheme_start, sep - scheme_start));
    const std::size_t authority = sep + 3;
    std::size_t end = authority;
    while (end < text.size() && !ends_authority(text[end])) ++end;
    out.append(text.substr(pos, authority - pos));
    const std::string_view auth = text.substr(authority, end - authority);
    const std::size_t at = auth.rfind('@');
    if (at == std::string_view::npos) {
      out.append(auth);
    } else {
      const std::string_view userinfo = auth.substr(0, at);
      const std::string_view host = auth.substr(at + 1);
      const std::size_t colon = userinfo.find(':');
      const bool web = scheme == "http" || scheme == "https";
      if (colon != std::string_view::npos && web && base::ascii_lower(userinfo.substr(colon + 1)) == "x-oauth-basic") {
        out.append(host);  // TOKEN:x-oauth-basic: the user name is the token
      } else if (colon != std::string_view::npos) {
        out.append(userinfo.substr(0, colon)).append("@").append(host);  // the password goes
      } else if (web) {
        out.append(host);  // a bare user name on the web is often the token itself
      } else {
        out.append(auth);  // ssh://git@host keeps its user
      }
    }
    pos = end;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace veknative::git
