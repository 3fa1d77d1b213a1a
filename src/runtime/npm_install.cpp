#include "runtime/npm_install.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include <fmt/format.h>

#include "host/text_util.hpp"

extern char** environ;

namespace veknative::runtime {
namespace {

std::string sys_text(int e) { return fmt::format("{} (os error {})", std::strerror(e), e); }

std::string exit_reason(int st) {
  if (WIFEXITED(st)) return fmt::format("exit code: {}", WEXITSTATUS(st));
  if (WIFSIGNALED(st)) return fmt::format("signal: {}", WTERMSIG(st));
  return fmt::format("exit code: {}", st);
}

}  // namespace

void run_npm_install(const NpmInstallInputs& in,
                     const std::function<void(const InstallMessage&)>& send) {
  auto post = [&](const InstallMessage& m) {
    if (send) send(m);
  };
  std::vector<std::string> args = {in.npm.string(), "install", "--prefix", in.prefix.string(),
                                   "@norvale-ai/vek@latest", "--no-audit", "--no-fund",
                                   "--loglevel=http"};
  std::map<std::string, std::string> extra;
  if (in.path_env) extra["PATH"] = *in.path_env;
  extra["npm_config_yes"] = "true";
  if (in.registry) extra["npm_config_registry"] = *in.registry;
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    if (extra.count(std::string(kv.substr(0, kv.find('='))))) continue;
    env.emplace_back(kv);
  }
  for (const auto& [k, v] : extra) env.push_back(k + "=" + v);

  int err_pipe[2];
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    post(InstallFailed{sys_text(errno)});
    return;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setpgroup(&attr, 0);  // its own group: a cancel ends the whole tree
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                      POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, args[0].c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(err_pipe[1]);
  if (rc != 0) {
    ::close(err_pipe[0]);
    post(InstallFailed{sys_text(rc)});
    return;
  }
  if (in.install_pid) in.install_pid->store(static_cast<std::uint32_t>(pid));

  std::uint64_t fetched = 0;
  std::string pending;
  char buf[8192];
  bool counting = true;
  while (true) {
    ssize_t n = ::read(err_pipe[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (!counting) continue;  // keep draining so npm never blocks on a full pipe
    pending.append(buf, static_cast<size_t>(n));
    size_t start = 0;
    while (true) {
      size_t nl = pending.find('\n', start);
      if (nl == std::string::npos) break;
      std::string_view line(pending.data() + start, nl - start);
      start = nl + 1;
      if (!host::valid_utf8(line)) {
        counting = false;
        break;
      }
      if (line.find("http fetch") != std::string_view::npos) post(InstallProgress{++fetched});
    }
    pending.erase(0, counting ? start : pending.size());
  }
  ::close(err_pipe[0]);

  int st = 0;
  pid_t w;
  do {
    w = ::waitpid(pid, &st, 0);
  } while (w < 0 && errno == EINTR);
  if (w < 0) {
    post(InstallFailed{sys_text(errno)});
  } else if (WIFEXITED(st) && WEXITSTATUS(st) == 0) {
    post(InstallDone{});
  } else {
    std::string reason = "npm exited with " + exit_reason(st);
    post(InstallFailed{in.chinese ? fmt::format("安装失败：{}", reason)
                                  : fmt::format("Install failed: {}", reason)});
  }
  if (in.install_pid) in.install_pid->store(0);
}

}  // namespace veknative::runtime
