// What a failed pull, push, delete or create means: nine kinds told from git's text by fixed
// phrases, a help card for each in English and Chinese, and URL passwords and tokens removed
// before a text is shown or sent anywhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veknative::git {

enum class GitFailureKind : std::uint8_t {
  HttpsCredentials = 0,
  SshAuth = 1,
  NoUpstream = 2,
  Diverged = 3,
  Conflict = 4,
  RemoteUnreachable = 5,
  RemoteRejected = 6,
  NotMerged = 7,
  Other = 8,
};

struct GitFailureHelp {
  std::string title;
  std::string explanation;
  std::vector<std::string> steps;
  std::vector<std::string> commands;
  bool needs_credentials = false;
  bool suggest_ssh = false;
  bool needs_upstream = false;
};

// The public forge whose SSH greeting the SSH help suggests trying.
inline constexpr std::string_view kSshCheckHost = "github.com";

GitFailureKind classify_git_error(std::string_view text);
// Every URL in `text` without its password; an http(s) URL also without a bare user name (often
// a token); "git@" of an SSH URL stays.
std::string redact_url_userinfo(std::string_view text);

}  // namespace veknative::git
