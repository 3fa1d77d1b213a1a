#include "base/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

extern char** environ;

namespace veknative::base {
namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Reads `fd` into `sink` until the end of the stream, a read error or a sign on `stop_fd` (its
// write end closed). Owns `fd`.
void read_stream(int fd, int stop_fd, StreamSink sink) {
  char buf[65536];
  pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
  while (true) {
    int r = ::poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) break;
    if (fds[0].revents == 0) continue;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    if (sink.data) sink.data(std::string_view(buf, static_cast<std::size_t>(n)));
  }
  ::close(fd);
  if (sink.end) sink.end();
}

}  // namespace

struct Process::Impl {
  pid_t pid = -1;
  int in_fd = -1;
  int out_fd = -1;
  int err_fd = -1;
  bool reaped = false;
  bool group = false;
  bool end_group = false;
  std::chrono::milliseconds readers_after_exit = kReadersAfterExit;
  int status = 0;
  // Why the last query of the child's end failed; empty while none did.
  std::string wait_error;
  // The readers' stop sign: closing the write end wakes every reader.
  int stop_pipe[2] = {-1, -1};
  std::vector<std::thread> readers;
  // How many readers have ended (their sink's `end` run), for a wait bounded in time.
  std::mutex ended_mutex;
  std::condition_variable ended_cv;
  std::size_t ended = 0;

  ~Impl() {
    stop_readers();
    close_fd(in_fd);
    close_fd(out_fd);
    close_fd(err_fd);
    if (pid > 0 && !reaped) try_wait();
  }

  void start_reader(int& fd, StreamSink sink) {
    if (fd < 0) return;
    if (stop_pipe[0] < 0 && ::pipe2(stop_pipe, O_CLOEXEC) != 0) return;
    int taken = std::exchange(fd, -1);
    // The threads end before this object does (the destructor joins them).
    StreamSink counted{std::move(sink.data), [this, end = std::move(sink.end)] {
                         if (end) end();
                         {
                           std::lock_guard lock(ended_mutex);
                           ++ended;
                         }
                         ended_cv.notify_all();
                       }};
    readers.emplace_back(read_stream, taken, stop_pipe[0], std::move(counted));
  }

  void join_readers() {
    for (auto& t : readers)
      if (t.joinable()) t.join();
    readers.clear();
    std::lock_guard lock(ended_mutex);
    ended = 0;
  }

  bool join_readers_for(std::chrono::milliseconds timeout) {
    {
      std::unique_lock lock(ended_mutex);
      if (!ended_cv.wait_for(lock, timeout, [&] { return ended >= readers.size(); })) return false;
    }
    join_readers();
    return true;
  }

  // The child has ended but is not reaped yet: its group's id still names only its group.
  void end_rest_of_group() {
    if (group && end_group) ::killpg(pid, SIGKILL);
  }

  // With end_group: whether the child has ended, seen without reaping it (then the rest of its
  // group is killed); false while it runs. An error is left to the reaping call to report.
  bool seen_ended(bool block) {
    siginfo_t info{};
    int flags = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
    int r;
    do {
      info.si_pid = 0;
      r = ::waitid(P_PID, static_cast<id_t>(pid), &info, flags);
    } while (r != 0 && errno == EINTR && block);
    if (r != 0) return errno != EINTR;
    if (info.si_pid != pid) return false;
    end_rest_of_group();
    return true;
  }

  void stop_readers() {
    close_fd(stop_pipe[1]);
    join_readers();
    close_fd(stop_pipe[0]);  // a later reader gets a fresh sign
  }

  Result<std::optional<int>, std::string> poll_exit() {
    if (!wait_error.empty()) return err(wait_error);
    if (reaped) return std::optional<int>(status);
    if (pid <= 0) return std::optional<int>();
    // Reaped only once seen ended, so that nothing ends between the look and the reaping.
    if (group && end_group && !seen_ended(false)) return std::optional<int>();
    int st = 0;
    pid_t r = ::waitpid(pid, &st, WNOHANG);
    if (r == pid) {
      reaped = true;
      status = st;
      return std::optional<int>(st);
    }
    if (r < 0 && errno != EINTR) {
      // The child can no longer be waited for (another waiter took it, or children are not
      // kept): it counts as gone, its status unknown.
      const int e = errno;
      reaped = true;
      wait_error = std::error_code(e, std::generic_category()).message() + " (os error " + std::to_string(e) + ")";
      return err(wait_error);
    }
    return std::optional<int>();
  }

  std::optional<int> try_wait() {
    auto r = poll_exit();
    return r ? *r : std::optional<int>(status);
  }
};

Process::Process() : impl_(std::make_unique<Impl>()) {}
// A moved-from process holds no state and answers like a process that was never started.
Process::Process(Process&& o) noexcept = default;
Process& Process::operator=(Process&& o) noexcept = default;
Process::~Process() = default;

Result<Process, int> Process::spawn(const ProcessSpec& spec) {
  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  auto cleanup = [&] {
    for (int* p : {in_pipe, out_pipe, err_pipe})
      for (int k = 0; k < 2; ++k) close_fd(p[k]);
  };
  for (auto [mode, p] : {std::pair{spec.in, in_pipe}, std::pair{spec.out, out_pipe}, std::pair{spec.err, err_pipe}}) {
    if (mode == Stdio::Pipe && ::pipe2(p, O_CLOEXEC) != 0) {
      int e = errno;
      cleanup();
      return err(e);
    }
  }

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  auto wire = [&](Stdio mode, int target, int pipe_end, int open_flags) {
    if (mode == Stdio::Null)
      posix_spawn_file_actions_addopen(&fa, target, "/dev/null", open_flags, 0);
    else if (mode == Stdio::Pipe)
      posix_spawn_file_actions_adddup2(&fa, pipe_end, target);
  };
  wire(spec.in, 0, in_pipe[0], O_RDONLY);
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
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigmask(&attr, &empty);
  // Signals that the parent ignores (SIGPIPE in many programs) start at their defaults.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGQUIT}) sigaddset(&defaults, s);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, flags);

  // Environment: the inherited one with the request's additions replacing equal names (the last
  // of equal names wins) and the removals taken out.
  std::map<std::string, std::string> over;
  for (const auto& [k, v] : spec.env) over[k] = v;
  std::vector<std::string> env_store;
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    std::string name(kv.substr(0, kv.find('=')));
    if (over.count(name)) continue;
    if (std::find(spec.env_remove.begin(), spec.env_remove.end(), name) != spec.env_remove.end()) continue;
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
  // A bare name is searched on this program's PATH, as posix_spawnp does.
  if (prog.find('/') == std::string::npos)
    rc = ::posix_spawnp(&pid, prog.c_str(), &fa, &attr, argv.data(), envp.data());
  else
    rc = ::posix_spawn(&pid, prog.c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  close_fd(in_pipe[0]);
  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);
  if (rc != 0) {
    cleanup();
    return err(rc);
  }
  Process c;
  c.impl_->pid = pid;
  c.impl_->in_fd = in_pipe[1];
  c.impl_->out_fd = out_pipe[0];
  c.impl_->err_fd = err_pipe[0];
  c.impl_->group = spec.own_process_group;
  c.impl_->end_group = spec.end_group_with_leader;
  c.impl_->readers_after_exit = spec.readers_after_exit;
  return c;
}

pid_t Process::pid() const { return impl_ ? impl_->pid : -1; }
bool Process::valid() const { return impl_ && impl_->pid > 0; }
int Process::take_stdout() { return impl_ ? std::exchange(impl_->out_fd, -1) : -1; }
int Process::take_stderr() { return impl_ ? std::exchange(impl_->err_fd, -1) : -1; }
int Process::stdin_fd() const { return impl_ ? impl_->in_fd : -1; }
void Process::close_stdin() {
  if (impl_) close_fd(impl_->in_fd);
}
void Process::read_stdout(StreamSink sink) {
  if (impl_) impl_->start_reader(impl_->out_fd, std::move(sink));
}
void Process::read_stderr(StreamSink sink) {
  if (impl_) impl_->start_reader(impl_->err_fd, std::move(sink));
}
void Process::join_readers() {
  if (impl_) impl_->join_readers();
}
bool Process::join_readers_for(std::chrono::milliseconds timeout) {
  return impl_ ? impl_->join_readers_for(timeout) : true;
}
void Process::stop_readers() {
  if (impl_) impl_->stop_readers();
}
void Process::finish_readers() {
  if (impl_ && !impl_->join_readers_for(impl_->readers_after_exit)) impl_->stop_readers();
}
std::optional<int> Process::try_wait() { return impl_ ? impl_->try_wait() : std::nullopt; }
Result<std::optional<int>, std::string> Process::poll_exit() {
  return impl_ ? impl_->poll_exit() : Result<std::optional<int>, std::string>(std::optional<int>());
}
bool Process::exited() const { return impl_ && impl_->reaped; }

int Process::wait() {
  if (!impl_) return 0;
  Impl& p = *impl_;
  if (p.reaped || p.pid <= 0) return p.status;
  if (p.group && p.end_group) (void)p.seen_ended(true);
  int st = 0;
  while (true) {
    pid_t r = ::waitpid(p.pid, &st, 0);
    if (r == p.pid) break;
    if (r < 0 && errno != EINTR) {
      st = p.status;
      break;
    }
  }
  p.reaped = true;
  p.status = st;
  return st;
}

std::optional<int> Process::wait_for(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto pause = std::chrono::milliseconds(1);
  while (true) {
    if (auto st = try_wait()) return st;
    if (!valid()) return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

void Process::signal_tree(int signal) {
  if (!impl_) return;
  Impl& p = *impl_;
  if (p.pid <= 0 || p.reaped) return;
  if (p.group) ::killpg(p.pid, signal);
  ::kill(p.pid, signal);
}

void Process::kill_tree() { signal_tree(SIGKILL); }

int exit_code_of(int st) {
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return -1;
}

Result<std::filesystem::path, std::string> own_executable() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return err(ec.message());
  if (exe.empty()) return err(std::string("empty executable path"));
  return exe;
}

namespace {

// A program that the helpers below run to its end gets no input from them: a piped standard
// input that nobody writes or closes would keep a child that reads it waiting for ever, so it
// reads /dev/null instead. Standard output is piped and read.
ProcessSpec run_to_end(ProcessSpec spec) {
  if (spec.in == Stdio::Pipe) spec.in = Stdio::Null;
  spec.out = Stdio::Pipe;
  return spec;
}

}  // namespace

Result<ProcessOutput, int> run_process(ProcessSpec spec_in, std::optional<std::chrono::milliseconds> timeout) {
  ProcessSpec spec = run_to_end(std::move(spec_in));
  spec.err = Stdio::Pipe;
  Process child = VEK_TRY(Process::spawn(spec));
  ProcessOutput r;
  // Each string is written by its reader only and read here after the join.
  child.read_stdout({[&r](std::string_view d) { r.out.append(d); }, {}});
  child.read_stderr({[&r](std::string_view d) { r.err.append(d); }, {}});
  if (timeout) {
    if (auto st = child.wait_for(*timeout)) {
      r.status = *st;
    } else {
      r.timed_out = true;
      child.kill_tree();
      r.status = child.wait();
      // A grandchild outside the group may still hold the pipes: stop reading rather than wait.
      child.stop_readers();
      return r;
    }
  } else {
    r.status = child.wait();
  }
  child.finish_readers();
  return r;
}

std::optional<RunOutput> run_capture(const ProcessSpec& spec_in) {
  ProcessSpec spec = run_to_end(spec_in);
  // Standard error is not collected here: a pipe nobody reads would stop a child that writes
  // more than the pipe holds, so it goes to /dev/null unless the caller passes it on.
  if (spec.err == Stdio::Pipe) spec.err = Stdio::Null;
  auto child = Process::spawn(spec);
  if (!child) return std::nullopt;
  RunOutput r;
  child->read_stdout({[&r](std::string_view d) { r.out.append(d); }, {}});
  r.status = child->wait();
  child->finish_readers();
  return r;
}

namespace {

// The owner of the children handed to reap_in_background.
class Reaper {
 public:
  ~Reaper() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void hold(Process p) {
    std::lock_guard lock(mutex_);
    children_.push_back(std::move(p));
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    cv_.notify_all();
  }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      children_.erase(
          std::remove_if(children_.begin(), children_.end(), [](Process& p) { return p.try_wait().has_value(); }),
          children_.end());
      if (children_.empty())
        cv_.wait(lock, [&] { return stopping_ || !children_.empty(); });
      else
        cv_.wait_for(lock, std::chrono::milliseconds(200), [&] { return stopping_; });
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Process> children_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace

void reap_in_background(Process process) {
  static Reaper reaper;
  try {
    reaper.hold(std::move(process));
  } catch (const std::system_error&) {
    // No thread: the child stays unreaped until the program ends, which harms nothing else.
  }
}

}  // namespace veknative::base
