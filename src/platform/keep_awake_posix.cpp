// The sleep inhibitor of Linux and other Posix systems: a child process that holds the request
// (`systemd-inhibit … cat`) for as long as it runs.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include <fmt/format.h>

#include "base/process.hpp"
#include "platform/keep_awake.hpp"
#include "platform/program_search.hpp"

namespace veknative::platform {

namespace {

class ChildProcessInhibitor final : public SleepInhibitor {
 public:
  ChildProcessInhibitor(std::vector<std::string> argv, std::string api, std::string held)
      : argv_(std::move(argv)), api_(std::move(api)), held_(std::move(held)) {}
  ~ChildProcessInhibitor() override { stop(); }

  std::string api() const override { return api_; }
  std::string held_detail() const override { return held_; }

  std::optional<std::string> set(bool hold) override {
    if (!hold) {
      stop();
      return std::nullopt;
    }
    if (running()) return std::nullopt;
    return start();
  }

  std::optional<std::string> lost() override {
    if (!child_.valid()) return std::nullopt;
    const auto status = child_.try_wait();  // reaps a child that ended
    if (!status) return std::nullopt;
    std::string why = last_error_line();
    if (why.empty()) why = fmt::format("{} exited with status {}", argv_.front(), base::exit_code_of(*status));
    drop_child();
    return why;
  }

 private:
  bool running() {
    if (!child_.valid()) return false;
    if (!child_.try_wait()) return true;
    drop_child();  // ended on its own (the inhibitor refused, or it was killed)
    return false;
  }

  // The last non-blank line the ended child left on its standard error (without waiting: a
  // grandchild may still hold the pipe open).
  std::string last_error_line() {
    if (err_ < 0) return {};
    std::string text;
    char buffer[1024];
    while (text.size() < 8192) {
      const ssize_t n = ::read(err_, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    std::string_view rest(text);
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r' || rest.back() == ' ')) rest.remove_suffix(1);
    const auto nl = rest.rfind('\n');
    if (nl != std::string_view::npos) rest.remove_prefix(nl + 1);
    return std::string(rest.substr(0, 300));
  }

  void drop_child() {
    child_ = base::Process();
    if (err_ >= 0) ::close(err_);
    err_ = -1;
  }

  std::optional<std::string> start() {
    if (argv_.empty()) return std::string("no inhibitor program");
    auto program = find_program(argv_.front());
    if (!program) return fmt::format("{} not found", argv_.front());
    base::ProcessSpec spec;
    spec.program = *program;
    spec.args.assign(argv_.begin() + 1, argv_.end());
    spec.in = base::Stdio::Pipe;
    spec.out = base::Stdio::Null;
    spec.err = base::Stdio::Pipe;
    auto child = base::Process::spawn(spec);
    if (!child) return fmt::format("{}: {}", argv_.front(), std::strerror(child.error()));
    child_ = std::move(*child);
    err_ = child_.take_stderr();
    if (err_ >= 0) ::fcntl(err_, F_SETFL, ::fcntl(err_, F_GETFL) | O_NONBLOCK);
    return std::nullopt;
  }

  // The child ends when its standard input does (the inhibitor's "cat" sees the end of input),
  // so the release waits for that instead of killing it halfway.
  void stop() {
    if (!child_.valid()) return;
    child_.close_stdin();
    child_.wait();
    drop_child();
  }

  std::vector<std::string> argv_;
  std::string api_;
  std::string held_;
  base::Process child_;
  int err_ = -1;  // the read end of the child's standard error, non-blocking
};

}  // namespace

std::optional<std::filesystem::path> find_program(std::string_view program,
                                                  const std::optional<std::string>& search_path) {
  if (program.find('/') != std::string_view::npos) return std::filesystem::path(program);
  std::string path;
  if (search_path) {
    path = *search_path;
  } else if (const char* p = std::getenv("PATH")) {
    path = p;
  } else {
    return std::nullopt;
  }
  std::string_view rest(path);
  while (true) {
    auto colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (!dir.empty()) {
      std::filesystem::path candidate = std::filesystem::path(dir) / program;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

std::unique_ptr<SleepInhibitor> child_process_inhibitor(std::vector<std::string> argv, std::string api,
                                                        std::string held_detail) {
  return std::make_unique<ChildProcessInhibitor>(std::move(argv), std::move(api), std::move(held_detail));
}

std::unique_ptr<SleepInhibitor> system_sleep_inhibitor(std::optional<std::string> search_path) {
  auto program = find_program("systemd-inhibit", search_path);
  if (!program) return no_op_inhibitor("systemd-inhibit is not available");
  return child_process_inhibitor(
      {program->string(), "--what=sleep:idle", "--who=VEKNative", "--why=A session is working", "--mode=block", "cat"},
      "systemd-inhibit", "sleep and idle inhibited");
}

}  // namespace veknative::platform
