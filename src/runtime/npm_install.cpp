#include "runtime/npm_install.hpp"

#include <sys/wait.h>

#include <cstring>

#include <fmt/format.h>

#include "base/process.hpp"
#include "base/text.hpp"

namespace veknative::runtime {
namespace {

std::string errno_text(int e) { return fmt::format("{} (os error {})", std::strerror(e), e); }

std::string exit_reason(int st) {
  if (WIFEXITED(st)) return fmt::format("exit code: {}", WEXITSTATUS(st));
  if (WIFSIGNALED(st)) return fmt::format("signal: {}", WTERMSIG(st));
  return fmt::format("exit code: {}", st);
}

}  // namespace

void run_npm_install(const NpmInstallInputs& in, const std::function<void(const InstallMessage&)>& send) {
  auto post = [&](const InstallMessage& m) {
    if (send) send(m);
  };
  base::ProcessSpec spec;
  spec.program = in.npm;
  spec.args = {"install",    "--prefix",  in.prefix.string(), "@norvale-ai/vek@latest",
               "--no-audit", "--no-fund", "--loglevel=http"};
  if (in.path_env) spec.env.emplace_back("PATH", *in.path_env);
  spec.env.emplace_back("npm_config_yes", "true");
  if (in.registry) spec.env.emplace_back("npm_config_registry", *in.registry);
  spec.out = base::Stdio::Null;
  spec.err = base::Stdio::Pipe;
  spec.own_process_group = true;  // a cancel ends the whole tree
  auto child = base::Process::spawn(spec);
  if (!child) {
    post(InstallFailed{errno_text(child.error())});
    return;
  }
  if (in.install_pid) in.install_pid->store(static_cast<std::uint32_t>(child->pid()));

  // npm reports every fetch on standard error; after a line that is not UTF-8 the rest is only
  // drained, so npm never blocks on a full pipe.
  std::uint64_t fetched = 0;
  base::LineSplitter splitter;
  bool counting = true;
  child->read_stderr({[&](std::string_view chunk) {
                        if (!counting) return;
                        counting = splitter.feed(chunk, [&](std::string_view line) {
                          if (!base::valid_utf8(line)) return false;
                          if (line.find("http fetch") != std::string_view::npos) post(InstallProgress{++fetched});
                          return true;
                        });
                      },
                      {}});
  const int st = child->wait();
  child->finish_readers();  // not held by what npm left running
  if (WIFEXITED(st) && WEXITSTATUS(st) == 0) {
    post(InstallDone{});
  } else {
    post(InstallFailed{"npm exited with " + exit_reason(st), true});
  }
  if (in.install_pid) in.install_pid->store(0);
}

}  // namespace veknative::runtime
