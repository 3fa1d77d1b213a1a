// Git commands that talk to a remote: push, pull, fetch. Typed credentials reach exactly one git
// child, through its environment and the program's own askpass mode; they are never stored.
#pragma once

#include <optional>
#include <string>

#include "git/runner.hpp"

namespace veknative::git {

struct GitCredentials {
  std::string username;
  std::string password;  // a personal access token, usually
};

Done run_git_remote(const std::string& dir, const Args& args, const std::optional<GitCredentials>& credentials);
// `is_current`: the branch is the one checked out in `dir`.
Done git_push(const std::string& dir, const std::string& branch, bool is_current,
              const std::optional<GitCredentials>& credentials);
Done git_pull_or_fetch(const std::string& dir, const std::string& branch, bool is_current,
                       const std::optional<GitCredentials>& credentials);

// The program git runs to ask for typed credentials: the running program itself (its askpass
// mode) unless another was set.
void set_askpass_program(std::string path);

// "refs/heads/NAME": a branch named like an option ("--upload-pack=…") stays a ref.
std::string branch_ref(const std::string& branch);

}  // namespace veknative::git
