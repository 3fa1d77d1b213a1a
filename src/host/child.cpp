#include "host/child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

extern char** environ;

namespace veknative::host {
namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
  if (this != &o) {
    close_fd(out_fd_);
    close_fd(err_fd_);
    pid_ = std::exchange(o.pid_, -1);
    out_fd_ = std::exchange(o.out_fd_, -1);
    err_fd_ = std::exchange(o.err_fd_, -1);
    reaped_ = std::exchange(o.reaped_, false);
    group_ = std::exchange(o.group_, false);
    status_ = o.status_;
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  close_fd(out_fd_);
  close_fd(err_fd_);
  if (pid_ > 0 && !reaped_) try_wait();
}

Result<ChildProcess, int> ChildProcess::spawn(const SpawnSpec& spec) {
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  auto cleanup = [&] {
    for (int* p : {out_pipe, err_pipe})
      for (int k = 0; k < 2; ++k)
        if (p[k] >= 0) ::close(p[k]);
  };
  if (spec.out == Stdio::Pipe && ::pipe2(out_pipe, O_CLOEXEC) != 0) {
    int e = errno;
    cleanup();
    return err(e);
  }
  if (spec.err == Stdio::Pipe && ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    int e = errno;
    cleanup();
    return err(e);
  }

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  auto wire = [&](Stdio mode, int target, int pipe_write, int open_flags) {
    if (mode == Stdio::Null)
      posix_spawn_file_actions_addopen(&fa, target, "/dev/null", open_flags, 0);
    else if (mode == Stdio::Pipe)
      posix_spawn_file_actions_adddup2(&fa, pipe_write, target);
  };
  wire(spec.in, 0, -1, O_RDONLY);
  wire(spec.out, 1, out_pipe[1], O_WRONLY);
  wire(spec.err, 2, err_pipe[1], O_WRONLY);
  std::string cwd;
  if (spec.cwd) {
    cwd = spec.cwd->string();
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  }

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (spec.own_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr, 0);
  }
  sigset_t empty, all;
  sigemptyset(&empty);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &empty);
  // Signals that the parent ignores (SIGPIPE in many programs) start at their defaults.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGQUIT);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, flags);

  // Environment: the inherited one with the request's additions replacing equal names.
  std::map<std::string, std::string> over(spec.env.begin(), spec.env.end());
  for (const auto& [k, v] : spec.env) over[k] = v;
  std::vector<std::string> env_store;
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    auto eq = kv.find('=');
    std::string name(kv.substr(0, eq));
    if (over.count(name)) continue;
    env_store.emplace_back(kv);
  }
  for (const auto& [k, v] : over) env_store.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_store) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::string prog = spec.program.string();
  std::vector<std::string> argv_store;
  argv_store.push_back(prog);
  argv_store.insert(argv_store.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv;
  for (auto& s : argv_store) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc;
  if (prog.find('/') == std::string::npos)
    rc = ::posix_spawnp(&pid, prog.c_str(), &fa, &attr, argv.data(), envp.data());
  else
    rc = ::posix_spawn(&pid, prog.c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (out_pipe[1] >= 0) close_fd(out_pipe[1]);
  if (err_pipe[1] >= 0) close_fd(err_pipe[1]);
  if (rc != 0) {
    cleanup();
    return err(rc);
  }
  ChildProcess c;
  c.pid_ = pid;
  c.out_fd_ = out_pipe[0];
  c.err_fd_ = err_pipe[0];
  c.group_ = spec.own_process_group;
  return c;
}

std::optional<int> ChildProcess::try_wait() {
  if (reaped_) return status_;
  if (pid_ <= 0) return std::nullopt;
  int st = 0;
  pid_t r = ::waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    reaped_ = true;
    status_ = st;
    return st;
  }
  if (r < 0 && errno == ECHILD) {
    reaped_ = true;
    return status_;
  }
  return std::nullopt;
}

int ChildProcess::wait() {
  if (reaped_ || pid_ <= 0) return status_;
  int st = 0;
  while (true) {
    pid_t r = ::waitpid(pid_, &st, 0);
    if (r == pid_) break;
    if (r < 0 && errno != EINTR) {
      st = status_;
      break;
    }
  }
  reaped_ = true;
  status_ = st;
  return st;
}

void ChildProcess::kill() {
  if (pid_ <= 0 || reaped_) return;
  if (group_) ::killpg(pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
}

std::optional<RunOutput> run_capture(const SpawnSpec& spec_in) {
  SpawnSpec spec = spec_in;
  spec.out = Stdio::Pipe;
  auto child = ChildProcess::spawn(spec);
  if (!child) return std::nullopt;
  int fd = child->take_stdout();
  RunOutput r;
  char buf[8192];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      r.out.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  ::close(fd);
  r.status = child->wait();
  return r;
}

int exit_code_of(int st) {
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return -1;
}

}  // namespace veknative::host
