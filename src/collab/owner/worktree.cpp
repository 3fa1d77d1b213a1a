#include "collab/owner/worktree.hpp"

#include <signal.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <system_error>
#include <thread>

#include "base/process.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "git/runner.hpp"

namespace veknative::collab {

namespace fs = std::filesystem;

namespace {

// git started directly, for the callers that look at the exit status themselves.
Result<git::GitOutput, CollabError> start_git(const std::string& dir, const std::vector<std::string>& args) {
  auto out = git::run_git(dir, args);
  if (!out) {
    const std::string& e = out.error();  // "git ARG: reason"
    const auto colon = e.find(": ");
    return err(collab_error(CollabFailure::GitNotRun, colon == std::string::npos ? e : e.substr(colon + 2)));
  }
  return std::move(*out);
}

std::string path_text(const fs::path& p) { return base::utf8_lossy(p.string()); }

}  // namespace

GitResult run_worktree_git(const std::string& dir, const std::vector<std::string>& args) {
  const auto out = VEK_TRY(start_git(dir, args));
  if (out.exit_code != 0)
    return err(collab_error(CollabFailure::GitFailed, args.empty() ? std::string() : args.front(),
                            git::trimmed_text(out.err)));
  return git::trimmed_text(out.out);
}

bool repo_has_commit(const std::string& dir) {
  return run_worktree_git(dir, {"rev-parse", "--show-toplevel"}) &&
         run_worktree_git(dir, {"rev-parse", "HEAD^{commit}"});
}

std::optional<std::string> normalize_worktree_name(std::string_view name) {
  const std::string n = base::ascii_lower(base::trim_unicode(name));
  if (n.empty() || n.size() > 60 || n.front() == '-' || n.back() == '-') return std::nullopt;
  for (char c : n)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return std::nullopt;
  return n;
}

bool safe_base_ref(std::string_view ref) {
  const std::string_view t = base::trim_unicode(ref);
  return t.empty() || t.front() != '-';
}

Result<RoomWorktree, CollabError> create_room_worktree(const std::string& project_dir, std::string_view name,
                                                       const std::optional<std::string>& base_ref) {
  const auto n = normalize_worktree_name(name);
  if (!n) return err(collab_error(CollabFailure::BadWorktreeName));
  std::string base = base_ref ? std::string(base::trim_unicode(*base_ref)) : std::string();
  if (base.empty()) base = "HEAD";
  if (!safe_base_ref(base)) return err(collab_error(CollabFailure::BadBaseRef, base));
  const std::string top = VEK_TRY(run_worktree_git(project_dir, {"rev-parse", "--show-toplevel"}));
  const fs::path folder = fs::path(top) / ".agents" / "worktrees";
  const fs::path worktree = folder / *n;
  const std::string branch = "vek/collab/" + *n;
  const std::string commit = VEK_TRY(run_worktree_git(top, {"rev-parse", base + "^{commit}"}));
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return err(collab_error(CollabFailure::CannotCreate, path_text(folder), ec.message()));
  const fs::path ignore = folder / ".gitignore";
  if (!fs::exists(ignore, ec)) {
    std::ofstream out(ignore, std::ios::binary | std::ios::trunc);
    out << "*\n";
    out.close();
    if (!out) return err(collab_error(CollabFailure::CannotWrite, path_text(ignore), std::strerror(errno)));
  }
  const auto exists = VEK_TRY(start_git(top, {"show-ref", "--verify", "--quiet", "refs/heads/" + branch}));
  if (exists.exit_code == 0) {
    if (fs::exists(fs::symlink_status(worktree, ec)))
      return err(collab_error(CollabFailure::WorktreeExists, path_text(worktree)));
    VEK_TRY(run_worktree_git(top, {"worktree", "add", path_text(worktree), branch}));
  } else {
    VEK_TRY(run_worktree_git(top, {"worktree", "add", "-b", branch, path_text(worktree), commit}));
  }
  return RoomWorktree{worktree, branch, commit};
}

Result<void, CollabError> remove_room_worktree(const std::string& project_dir, const std::string& worktree,
                                               const std::string& branch, bool delete_branch) {
  const std::string top = VEK_TRY(run_worktree_git(project_dir, {"rev-parse", "--show-toplevel"}));
  const auto removed = VEK_TRY(start_git(top, {"worktree", "remove", "--force", worktree}));
  if (removed.exit_code != 0) return err(collab_error(CollabFailure::RemoveFailed, git::trimmed_text(removed.err)));
  if (delete_branch) (void)run_worktree_git(top, {"branch", "-D", branch});
  return {};
}

Result<MergeResult, CollabError> merge_room_branch(const std::string& checkout, const std::string& branch) {
  const std::string status = VEK_TRY(run_worktree_git(checkout, {"status", "--porcelain"}));
  if (!status.empty()) return err(collab_error(CollabFailure::OwnerDirty));
  // A merge commit needs a committer. Where git knows none (a fresh account with no user.name
  // or user.email), the merge goes out under the program's own name instead of failing.
  std::vector<std::string> args;
  const auto ident = VEK_TRY(start_git(checkout, {"var", "GIT_COMMITTER_IDENT"}));
  if (ident.exit_code != 0)
    args = {"-c", std::string("user.name=") + kMergeCommitterName, "-c",
            std::string("user.email=") + kMergeCommitterEmail};
  for (const char* a : {"merge", "--no-ff", "--no-edit"}) args.emplace_back(a);
  args.push_back(branch);
  const auto merged = VEK_TRY(start_git(checkout, args));
  if (merged.exit_code != 0) {
    (void)run_worktree_git(checkout, {"merge", "--abort"});
    const std::string text = base::utf8_lossy(merged.out) + "\n" + base::utf8_lossy(merged.err);
    if (text.find("CONFLICT") != std::string::npos || text.find("Automatic merge failed") != std::string::npos)
      return err(collab_error(CollabFailure::Conflict, git::trimmed_text(text)));
    return err(collab_error(CollabFailure::MergeFailed, git::trimmed_text(merged.err)));
  }
  MergeResult r;
  r.already_up_to_date = base::utf8_lossy(merged.out).find("Already up to date") != std::string::npos;
  r.merge_commit = VEK_TRY(run_worktree_git(checkout, {"rev-parse", "HEAD"}));
  return r;
}

Result<std::vector<std::string>, CollabError> changed_files_between(const std::string& dir, const std::string& from,
                                                                    const std::string& to) {
  const std::string out = VEK_TRY(run_worktree_git(dir, {"diff", "--name-only", from, to}));
  std::vector<std::string> files;
  std::size_t pos = 0;
  while (pos <= out.size()) {
    const std::size_t nl = std::min(out.find('\n', pos), out.size());
    const std::string_view line = base::trim_unicode(std::string_view(out).substr(pos, nl - pos));
    if (!line.empty()) files.emplace_back(line);
    pos = nl + 1;
  }
  return files;
}

ProjectTraits probe_project_traits(const fs::path& dir) {
  std::error_code ec;
  ProjectTraits t;
  t.git = fs::exists(fs::symlink_status(dir / ".git", ec));
  t.node = fs::exists(dir / "package.json", ec);
  if (fs::is_directory(dir / "tests", ec) || fs::is_directory(dir / "test", ec)) {
    t.tests = true;
  } else if (t.node) {
    std::ifstream in(dir / "package.json", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    t.tests = in.good() || in.eof() ? base::utf8_valid(text) && text.find("\"test\"") != std::string::npos : false;
  }
  return t;
}

CheckResult run_check_command(const std::string& dir, const std::string& command, std::chrono::milliseconds limit) {
  base::ProcessSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", command};
  spec.cwd = dir;
  spec.env = {{"GIT_TERMINAL_PROMPT", "0"}};
  spec.in = base::Stdio::Null;
  // A child the command left running in the background ("serve &") would hold the output pipes
  // and with them the merge: it ends with the command.
  spec.end_group_with_leader = true;
  auto proc = base::Process::spawn(spec);
  if (!proc) return {"failed", std::string("cannot start check: ") + std::strerror(proc.error())};
  std::string out, errs;
  proc->read_stdout({[&out](std::string_view d) { out.append(d); }, {}});
  proc->read_stderr({[&errs](std::string_view d) { errs.append(d); }, {}});
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string outcome;
  // Why the command's end could not be read (it can no longer be waited for): its status unknown.
  std::optional<std::string> wait_error;
  for (;;) {
    auto st = proc->poll_exit();
    if (!st) {
      wait_error = st.error();
      proc->kill_tree();
      (void)proc->wait();
      outcome = "failed";
      break;
    }
    if (*st) {
      outcome = base::exit_code_of(**st) == 0 ? "passed" : "failed";
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      proc->kill_tree();
      (void)proc->wait();
      outcome = "timed_out";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // What the command's group printed is all in the pipes by now. Only a program that left the
  // group (a daemon in a session of its own) can still hold them: it is not waited for long.
  proc->finish_readers();
  const std::string text = base::utf8_lossy(out + "\n" + errs + "\n");
  const std::string_view trimmed = base::trim_unicode(text);
  std::string output(base::utf8_suffix(trimmed, 4000));
  if (wait_error) output = "cannot wait for check: " + *wait_error + "\n" + output;
  return {outcome, std::move(output)};
}

}  // namespace veknative::collab
