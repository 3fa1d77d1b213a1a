// Child processes: started from an argument vector (never through a shell), with their
// environment and working folder, by default in a process group of their own so that the whole
// tree can be ended. Output readers run on threads that the process object owns and joins.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace veknative::base {

enum class Stdio { Null, Pipe, Inherit };

// How long readers go on by default after the child's end before they are ended.
inline constexpr std::chrono::milliseconds kReadersAfterExit{2000};

struct ProcessSpec {
  // A name without a slash is searched on PATH (the child's PATH when `env` sets one).
  std::filesystem::path program;
  std::vector<std::string> args;  // after argv[0]
  std::optional<std::filesystem::path> cwd;
  std::vector<std::pair<std::string, std::string>> env;  // set or replaced in the inherited set
  std::vector<std::string> env_remove;                   // names taken out of the inherited set
  Stdio in = Stdio::Null;
  Stdio out = Stdio::Pipe;
  Stdio err = Stdio::Pipe;
  bool own_process_group = true;
  // With a group of its own: the moment the child's end is seen, whatever it left running in
  // that group is killed, before the child is reaped (until then the ended child holds the
  // group's id, so the signal cannot reach a group that later took the same number). For a
  // command whose leftovers would otherwise hold its output pipes open.
  bool end_group_with_leader = false;
  // How long readers go on after the child's end before they are ended (Process::finish_readers).
  std::chrono::milliseconds readers_after_exit = kReadersAfterExit;
};

// Where a reader hands a piped stream: `data` for every chunk as it arrives, then `end` once
// (at the end of the stream, on a read error, or when the owner stops its readers). Both run on
// the reader's thread.
struct StreamSink {
  std::function<void(std::string_view)> data;
  std::function<void()> end;
};

// A started child. Move-only. The destructor stops and joins its readers, closes the pipe ends
// still held and reaps the child if it already exited; it does not end a running child (call
// kill_tree first when the child must not outlive its owner).
class Process {
 public:
  Process();
  Process(Process&&) noexcept;
  Process& operator=(Process&&) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  // The errno of a failed start is the error (ENOENT for a missing program, EACCES ...).
  static Result<Process, int> spawn(const ProcessSpec& spec);

  pid_t pid() const;
  bool valid() const;

  // Hands over the read end of a piped stream (-1 when not piped, taken or given to a reader).
  int take_stdout();
  int take_stderr();
  // The write end of a piped standard input (-1 otherwise); close_stdin ends the child's input.
  int stdin_fd() const;
  void close_stdin();

  // Reads a piped stream on a thread of this object until its end. Does nothing when the stream
  // is not piped or was taken.
  void read_stdout(StreamSink sink);
  void read_stderr(StreamSink sink);
  // Waits until every reader has reached the end of its stream.
  void join_readers();
  // The same within `timeout`: false (the readers keep reading) when one has not ended by then.
  bool join_readers_for(std::chrono::milliseconds timeout);
  // Ends the readers now (their `end` still runs) and joins them.
  void stop_readers();
  // For use once the child has ended: waits for the readers within the `readers_after_exit` the
  // process was spawned with, then ends them. What the child wrote is read by then; something it
  // left running (a helper meant to outlive it, a connection kept for later) may hold the pipes as
  // long as it lives and is not waited for.
  void finish_readers();

  // Exit status as from waitpid, once the child ended; empty while it runs. A query that failed
  // counts as an end with status 0: callers that must tell it apart ask poll_exit.
  std::optional<int> try_wait();
  // The same, with a failed query (the child can no longer be waited for) as the system's error
  // text, then and on every later call.
  Result<std::optional<int>, std::string> poll_exit();
  int wait();
  // The status when the child ends within `timeout`, else empty (the child keeps running).
  std::optional<int> wait_for(std::chrono::milliseconds timeout);
  bool exited() const;

  // SIGKILL to the child's group when it leads one (the child and everything it started in that
  // group), else to the child; errors ignored. Nothing once the child was reaped (its number may
  // name another process by then): see end_group_with_leader.
  void kill_tree();
  // `signal` to the group (or the child) without waiting.
  void signal_tree(int signal);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The full path of the running program, or the system's reason it cannot be told.
Result<std::filesystem::path, std::string> own_executable();

// Reads an exit status as a shell would: the exit code, or 128 + signal.
int exit_code_of(int wait_status);

// Runs a program to completion, collecting both output streams (read side by side, so a child
// that fills one pipe while the other is read never blocks). With a timeout, the child's tree is
// killed once it passes and `timed_out` is set. Either way it returns once the program has ended
// and its output is read (finish_readers), not when what it left running lets go of the pipes.
// A piped standard input reads /dev/null (nothing would write it); the caller's `out` and `err`
// are piped whatever they say.
struct ProcessOutput {
  int status = -1;  // as from waitpid
  std::string out;
  std::string err;
  bool timed_out = false;
};
Result<ProcessOutput, int> run_process(ProcessSpec spec,
                                       std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// Runs a program to completion and returns its exit status and standard output (standard error
// is inherited when `err` says Inherit, else dropped: /dev/null; standard input as in
// run_process); like run_process it returns once the program has ended and its output is read.
// Empty when it cannot be started.
struct RunOutput {
  int status = -1;
  std::string out;
};
std::optional<RunOutput> run_capture(const ProcessSpec& spec);

// Children whose end nobody waits for (a browser opener): held by one owned thread that reaps
// them as they end. The thread is joined at program exit; children still running then are left
// to the system.
void reap_in_background(Process process);

// Cuts a byte stream into lines: the line feed (and a carriage return before it) removed; a last
// line without line feed is given by finish().
class LineSplitter {
 public:
  // Calls `on_line(std::string_view)` for every complete line; stops early (and drops what is
  // pending) when it returns false, and returns false then.
  template <class F>
  bool feed(std::string_view chunk, F&& on_line) {
    pending_.append(chunk);
    std::size_t start = 0;
    bool go = true;
    while (go) {
      std::size_t nl = pending_.find('\n', start);
      if (nl == std::string::npos) break;
      std::string_view line(pending_.data() + start, nl - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      start = nl + 1;
      go = on_line(line);
    }
    pending_.erase(0, go ? start : pending_.size());
    return go;
  }
  template <class F>
  void finish(F&& on_line) {
    if (pending_.empty()) return;
    std::string last = std::move(pending_);
    pending_.clear();
    if (last.back() == '\r') last.pop_back();
    on_line(std::string_view(last));
  }

 private:
  std::string pending_;
};

}  // namespace veknative::base
