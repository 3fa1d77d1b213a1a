// Child processes started from an argument vector (never through a shell), each in a process
// group of its own so that its whole tree can be ended.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace veknative::host {

enum class Stdio { Null, Pipe, Inherit };

struct SpawnSpec {
  std::filesystem::path program;
  std::vector<std::string> args;  // after argv[0]
  std::optional<std::filesystem::path> cwd;
  std::vector<std::pair<std::string, std::string>> env;  // set or replaced in the inherited set
  Stdio in = Stdio::Null;
  Stdio out = Stdio::Pipe;
  Stdio err = Stdio::Pipe;
  bool own_process_group = true;
};

// A started child. Not copyable; the destructor closes the pipe ends still held and reaps the
// child if it already exited, but does not end it.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(ChildProcess&& o) noexcept { *this = std::move(o); }
  ChildProcess& operator=(ChildProcess&& o) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // The errno of a failed start is the error (ENOENT for a missing program, EACCES ...).
  static Result<ChildProcess, int> spawn(const SpawnSpec& spec);

  pid_t pid() const { return pid_; }
  bool valid() const { return pid_ > 0; }
  // Hands over the read end of a piped stream (-1 when not piped or already taken).
  int take_stdout() { return std::exchange(out_fd_, -1); }
  int take_stderr() { return std::exchange(err_fd_, -1); }

  // Exit status as from waitpid, once the child ended; empty while it runs.
  std::optional<int> try_wait();
  int wait();
  // SIGKILL to the child (and to its group when it leads one); errors ignored.
  void kill();
  bool exited() const { return reaped_; }

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  bool reaped_ = false;
  bool group_ = false;
  int status_ = 0;
};

// Runs a program to completion and returns its exit status and standard output (standard input
// and standard error on the null device). Empty when it cannot be started.
struct RunOutput {
  int status = -1;
  std::string out;
};
std::optional<RunOutput> run_capture(const SpawnSpec& spec);

// Reads an exit status as a shell would: the exit code, or 128 + signal.
int exit_code_of(int wait_status);

}  // namespace veknative::host
