#include "git/runner.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "base/process.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

namespace veknative::git {

std::string trimmed_text(const std::string& bytes) { return std::string(base::trim_unicode(base::utf8_lossy(bytes))); }

std::string failure_text(const GitOutput& output, const std::string& first_arg) {
  if (auto e = trimmed_text(output.err); !e.empty()) return e;
  if (auto o = trimmed_text(output.out); !o.empty()) return o;
  return fmt::format("git {} exited with exit code: {}", first_arg, output.exit_code);
}

namespace {

base::ProcessSpec spec_for(const std::string& dir, const Args& args, const RunOptions& options) {
  base::ProcessSpec spec;
  spec.program = "git";
  spec.args = options.before;
  spec.args.insert(spec.args.end(), {"-C", dir});
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  if (options.no_terminal_prompt) spec.env.emplace_back("GIT_TERMINAL_PROMPT", "0");
  spec.env.insert(spec.env.end(), options.env.begin(), options.env.end());
  spec.in = base::Stdio::Null;
  return spec;
}

}  // namespace

Result<GitOutput, std::string> run_git(const std::string& dir, const Args& args, const RunOptions& options) {
  auto ran = base::run_process(spec_for(dir, args, options));
  const std::string first = args.empty() ? std::string() : args.front();
  if (!ran) return err(fmt::format("git {}: {}", first, std::strerror(ran.error())));
  return GitOutput{base::exit_code_of(ran->status), std::move(ran->out), std::move(ran->err)};
}

Result<std::string, std::string> git_output_text(const std::string& dir, const Args& args) {
  auto ran = VEK_TRY(run_git(dir, args));
  if (ran.exit_code != 0) {
    auto e = trimmed_text(ran.err);
    return err(e.empty() ? fmt::format("git {} failed", args.front()) : e);
  }
  return base::utf8_lossy(ran.out);
}

Result<std::string, std::string> git_output_head(const std::string& dir, const Args& args, std::size_t limit) {
  base::ProcessSpec spec = spec_for(dir, args, RunOptions{});
  spec.out = base::Stdio::Pipe;
  spec.err = base::Stdio::Pipe;
  const std::string first = args.empty() ? std::string() : args.front();
  auto child = base::Process::spawn(spec);
  if (!child) return err(fmt::format("git {}: {}", first, std::strerror(child.error())));
  // Each string is written by its reader only and read here once the readers are done.
  std::string out;
  std::string errors;
  std::atomic<bool> full{false};
  child->read_stdout({[&out, &full, limit](std::string_view d) {
                        if (full.load()) return;
                        out.append(d.substr(0, std::min(d.size(), limit + 1 - out.size())));
                        if (out.size() > limit) full.store(true);
                      },
                      {}});
  child->read_stderr({[&errors](std::string_view d) { errors.append(d); }, {}});
  for (;;) {
    if (auto status = child->wait_for(std::chrono::milliseconds(20))) {
      child->finish_readers();  // a helper git started may hold the pipes for long
      if (!full.load() && base::exit_code_of(*status) != 0) {
        auto e = trimmed_text(errors);
        return err(e.empty() ? fmt::format("git {} failed", first) : e);
      }
      break;
    }
    if (full.load()) {
      // Enough is read: git is stopped rather than left to write the rest.
      child->kill_tree();
      child->wait();
      child->stop_readers();
      break;
    }
  }
  return base::utf8_lossy(out);
}

Done run_git_checked(const std::string& dir, const Args& args) {
  auto ran = VEK_TRY(run_git(dir, args));
  if (ran.exit_code != 0) return err(failure_text(ran, args.front()));
  return {};
}

bool git_ref_exists(const std::string& dir, const std::string& ref) {
  // "--end-of-options": a ref that looks like an option is still read as a ref.
  auto ran = run_git(dir, {"rev-parse", "--verify", "--quiet", "--end-of-options", ref});
  return ran && ran->exit_code == 0;
}

std::optional<std::string> git_config_get(const std::string& dir, const std::string& key) {
  auto ran = run_git(dir, {"config", "--get", key});
  if (!ran || ran->exit_code != 0) return std::nullopt;
  auto value = trimmed_text(ran->out);
  if (value.empty()) return std::nullopt;
  return value;
}

std::optional<std::string> current_branch(const std::string& dir) {
  RunOptions plain;
  plain.no_terminal_prompt = false;
  auto ran = run_git(dir, {"rev-parse", "--abbrev-ref", "HEAD"}, plain);
  // A repository without commits yet still names its branch.
  if (ran && ran->exit_code != 0) ran = run_git(dir, {"symbolic-ref", "--short", "-q", "HEAD"}, plain);
  if (!ran || ran->exit_code != 0) return std::nullopt;
  auto name = trimmed_text(ran->out);
  if (name.empty()) return std::nullopt;
  return name;
}

}  // namespace veknative::git
