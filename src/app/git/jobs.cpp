// The git port of the window: every job runs real git on the blocking pool and answers with one
// GitTaskFinished; a failed job also reads the branch's remote and URL for the failure dialog.
#include <fmt/format.h>

#include "app/core/services.hpp"
#include "app/core/tasks.hpp"
#include "app/git/messages.hpp"
#include "app/git/update.hpp"
#include "app/git/payloads.hpp"
#include "git/branches.hpp"
#include "git/summary.hpp"

namespace veknative::app::git {

namespace {

namespace g = ::veknative::git;

// The branch's remote ("origin" when none is set or the upstream is local) and its URL as
// configured, else origin's.
void read_remote(const GitJob& job, GitTaskOutcome& out) {
  auto remote = g::git_config_get(job.dir, fmt::format("branch.{}.remote", job.branch));
  if (!remote || *remote == ".") remote = std::string("origin");
  out.remote = remote;
  out.url = g::git_config_get(job.dir, fmt::format("remote.{}.url", *remote));
  if (!out.url) out.url = g::git_config_get(job.dir, "remote.origin.url");
}

g::Done run_step(const GitJob& job) {
  switch (job.step) {
    case GitJobStep::SetUpstream:
      return g::run_git_checked(job.dir, {"branch", "--set-upstream-to=" + job.target, "--", job.branch});
    case GitJobStep::RemoteToSsh:
      return g::run_git_checked(job.dir, {"remote", "set-url", "--", job.remote, job.target});
    case GitJobStep::None: break;
  }
  return {};
}

GitTaskOutcome run_job(const GitJob& job) {
  GitTaskOutcome out;
  out.branch = job.branch;
  out.op = job.op;
  out.dir = job.dir;
  out.step = job.step;
  if (auto step = run_step(job); !step) {
    out.step_error = step.error();
    return out;
  }
  std::optional<g::GitCredentials> credentials;
  if (job.username && job.password) credentials = g::GitCredentials{*job.username, *job.password};
  g::Done done;
  switch (job.op) {
    case GitOpKind::Pull: done = g::pull_task(job.dir, job.branch, job.is_current, credentials); break;
    case GitOpKind::Push: done = g::push_task(job.dir, job.branch, job.is_current, credentials); break;
    case GitOpKind::Delete: done = g::delete_branch_task(job.dir, job.branch); break;
    case GitOpKind::Create: done = g::create_and_switch_branch(job.dir, job.branch); break;
    case GitOpKind::Refresh: done = g::fetch_all_task(job.dir); break;
    case GitOpKind::Switch: done = g::switch_branch(job.dir, job.branch); break;
    // Listings run through `list_branches_task`; a job of that kind has nothing to do.
    case GitOpKind::List: return out;
    case GitOpKind::Summary: {
      auto summary = g::git_summary(job.dir, job.branch, job.is_current);
      if (!summary) {
        out.error = summary.error();
      } else if (!g::summary_is_empty(*summary)) {
        auto texts = g::change_summary_request(job.chinese, job.branch, *summary);
        out.summary_system = std::move(texts.system);
        out.summary_user = std::move(texts.user);
      }
      return out;
    }
  }
  if (!done) {
    out.error = done.error();
    const auto op = job.op;
    if (op == GitOpKind::Pull || op == GitOpKind::Push || op == GitOpKind::Delete || op == GitOpKind::Create) {
      read_remote(job, out);
    }
  }
  return out;
}

class RealGit : public GitInfo {
 public:
  std::optional<std::string> current_branch(const std::string& folder) const override {
    return g::current_branch(folder);
  }
  Result<std::string> local_branch_names(const std::string& folder) const override {
    auto listing = g::list_local_branches(folder, std::nullopt);
    if (listing.problem == g::BranchListing::Problem::GitFailed) return err(std::move(listing.error));
    std::string out;
    for (const auto& name : listing.names) out += name + "\n";
    return out;
  }
  toolkit::Task job_task(GitJob job) override {
    GitTaskOutcome failed;
    failed.branch = job.branch;
    failed.op = job.op;
    failed.dir = job.dir;
    failed.step = job.step;
    return run_blocking([job = std::move(job)]() -> Message { return msg::GitTaskFinished(run_job(job)); },
                        "git task: {}",
                        [failed = std::move(failed)](std::string text) -> Message {
                          GitTaskOutcome out = failed;
                          out.error = std::move(text);
                          return msg::GitTaskFinished(std::move(out));
                        });
  }
};

}  // namespace

std::shared_ptr<GitInfo> make_git_info() { return std::make_shared<RealGit>(); }

GitTaskOutcome read_branches(const GitInfo& port, const std::string& dir, std::uint32_t serial, bool with_list) {
  GitTaskOutcome out;
  out.op = GitOpKind::List;
  out.dir = dir;
  out.serial = serial;
  out.branch = port.current_branch(dir).value_or(std::string());
  if (!with_list) return out;
  auto listing = port.local_branch_names(dir);
  if (!listing) {
    out.error = listing.error();
    return out;
  }
  std::string_view rest = *listing;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    out.branches.emplace_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return out;
}

toolkit::Task list_branches_task(std::shared_ptr<GitInfo> port, std::string dir, std::uint32_t serial, bool with_list) {
  GitTaskOutcome failed;
  failed.op = GitOpKind::List;
  failed.dir = dir;
  failed.serial = serial;
  return run_blocking(
      [port = std::move(port), dir = std::move(dir), serial, with_list]() -> Message {
        return msg::GitTaskFinished(read_branches(*port, dir, serial, with_list));
      },
      "git task: {}",
      [failed = std::move(failed)](std::string text) -> Message {
        GitTaskOutcome out = failed;
        out.error = std::move(text);
        return msg::GitTaskFinished(std::move(out));
      });
}

std::optional<std::string> ssh_url_from_remote(const std::string& url_in) {
  std::string_view url = url_in;
  while (!url.empty() && (url.front() == ' ' || url.front() == '\t' || url.front() == '\n' || url.front() == '\r'))
    url.remove_prefix(1);
  while (!url.empty() && (url.back() == ' ' || url.back() == '\t' || url.back() == '\n' || url.back() == '\r'))
    url.remove_suffix(1);
  std::string_view rest;
  std::string_view web_port;  // the scheme's own port, which names no other server
  if (url.starts_with("https://")) {
    rest = url.substr(8);
    web_port = "443";
  } else if (url.starts_with("http://")) {
    rest = url.substr(7);
    web_port = "80";
  } else {
    return std::nullopt;
  }
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos || slash + 1 >= rest.size()) return std::nullopt;
  const std::string_view authority = rest.substr(0, slash);
  std::string_view path = rest.substr(slash + 1);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty()) return std::nullopt;
  const auto at = authority.rfind('@');
  std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
    const std::string_view port = host.substr(colon + 1);
    const bool digits = !port.empty() && port.find_first_not_of("0123456789") == std::string_view::npos;
    if (digits) {
      // Another port is the web server's: the SSH server's port cannot be told from it, and
      // reusing it gives an address that cannot answer.
      if (colon == 0 || port != web_port) return std::nullopt;
      host = host.substr(0, colon);
    }
  }
  if (host.empty()) return std::nullopt;
  return fmt::format("git@{}:{}", host, path);
}

}  // namespace veknative::app::git
