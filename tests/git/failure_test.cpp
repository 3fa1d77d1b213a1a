// Failure kinds from git's texts, and passwords and tokens taken out of URLs.
#include <gtest/gtest.h>

#include "git/failure.hpp"

namespace veknative::git {
namespace {

TEST(GitFailure, PhrasesDecideTheKindInOrder) {
  const std::vector<std::pair<std::string, GitFailureKind>> cases = {
      {"fatal: could not read Username for 'https://h': terminal prompts disabled", GitFailureKind::HttpsCredentials},
      {"remote: Invalid username or password.", GitFailureKind::HttpsCredentials},
      {"git@h: Permission denied (publickey).\nfatal: Could not read from remote repository.", GitFailureKind::SshAuth},
      {"There is no tracking information for the current branch.", GitFailureKind::NoUpstream},
      {"! [rejected] main -> main (fetch first)", GitFailureKind::Diverged},
      {"CONFLICT (content): Merge conflict in f.txt", GitFailureKind::Conflict},
      {"fatal: 'x' does not appear to be a git repository", GitFailureKind::RemoteUnreachable},
      {"! [remote rejected] main -> main (pre-receive hook declined)", GitFailureKind::RemoteRejected},
      {"error: The branch 'x' is not fully merged.", GitFailureKind::NotMerged},
      {"", GitFailureKind::Other},
      {"something else", GitFailureKind::Other},
  };
  for (const auto& [text, kind] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(classify_git_error(text), kind);
  }
}

TEST(GitFailure, RedactionRemovesEverySecretFromEveryUrl) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://u:p@h/x", "https://u@h/x"},
      {"https://h/x", "https://h/x"},
      {"ssh://git@h/x", "ssh://git@h/x"},
      {"ssh://git:pw@h/x", "ssh://git@h/x"},
      {"no url here: a@b", "no url here: a@b"},
      {"git@h:owner/repo.git", "git@h:owner/repo.git"},
      // A token given as the user name on the web.
      {"https://ghp_secret@h/x", "https://h/x"},
      {"HTTP://tok@h:8080", "HTTP://h:8080"},
      // Two URLs in one error, and an "@" in the path after the authority.
      {"fatal: https://a:one@h1/r and https://b:two@h2/r@x failed",
       "fatal: https://a@h1/r and https://b@h2/r@x failed"},
      {"https://h/path@user:pass", "https://h/path@user:pass"},
      {"https://u:p@h?q=1 https://t@h#f", "https://u@h?q=1 https://h#f"},
      {"'https://u:p@h'", "'https://u@h'"},
      // A token with the placeholder password of the web's token logins.
      {"https://ghp_tok:x-oauth-basic@h/r", "https://h/r"},
      {"ssh://tok:x-oauth-basic@h/r", "ssh://tok@h/r"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(redact_url_userinfo(in), out);
  }
}

}  // namespace
}  // namespace veknative::git
