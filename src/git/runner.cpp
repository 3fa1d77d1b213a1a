#include "git/runner.hpp"

#include <cstring>

#include <fmt/format.h>

#include "base/process.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

namespace veknative::git {

std::string trimmed_text(const std::string& bytes) {
  return std::string(base::trim_unicode(base::utf8_lossy(bytes)));
}

std::string failure_text(const GitOutput& output, const std::string& first_arg) {
  if (auto e = trimmed_text(output.err); !e.empty()) return e;
  if (auto o = trimmed_text(output.out); !o.empty()) return o;
  return fmt::format("git {} exited with exit code: {}", first_arg, output.exit_code);
}

Result<GitOutput, std::string> run_git(const std::string& dir, const Args& args, const RunOptions& options) {
  base::ProcessSpec spec;
  spec.program = "git";
  spec.args = options.before;
  spec.args.insert(spec.args.end(), {"-C", dir});
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  if (options.no_terminal_prompt) spec.env.emplace_back("GIT_TERMINAL_PROMPT", "0");
  spec.env.insert(spec.env.end(), options.env.begin(), options.env.end());
  spec.in = base::Stdio::Null;
  auto ran = base::run_process(std::move(spec));
  const std::string first = args.empty() ? std::string() : args.front();
  if (!ran) return err(fmt::format("git {}: {}", first, std::strerror(ran.error())));
  return GitOutput{base::exit_code_of(ran->status), std::move(ran->out), std::move(ran->err)};
}

Result<std::string, std::string> git_output_text(const std::string& dir, const Args& args) {
  auto ran = run_git(dir, args);
  if (!ran) return err(std::move(ran).error());
  if (ran->exit_code != 0) {
    auto e = trimmed_text(ran->err);
    return err(e.empty() ? fmt::format("git {} failed", args.front()) : e);
  }
  return base::utf8_lossy(ran->out);
}

Done run_git_checked(const std::string& dir, const Args& args) {
  auto ran = run_git(dir, args);
  if (!ran) return err(std::move(ran).error());
  if (ran->exit_code != 0) return err(failure_text(*ran, args.front()));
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
  if (!ran || ran->exit_code != 0) return std::nullopt;
  auto name = trimmed_text(ran->out);
  if (name.empty()) return std::nullopt;
  return name;
}

}  // namespace veknative::git
