#include "host/output_reader.hpp"

#include <unistd.h>

#include <cerrno>
#include <thread>

#include "host/text_util.hpp"

namespace veknative::host::detail {
namespace {

// Calls `on_line` for each complete line; returns when the stream ends or fails.
template <class F>
void read_lines(int fd, F&& on_line) {
  char buf[8192];
  std::string pending;
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<size_t>(n));
    size_t start = 0;
    while (true) {
      size_t nl = pending.find('\n', start);
      if (nl == std::string::npos) break;
      std::string line = pending.substr(start, nl - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      start = nl + 1;
      if (!on_line(std::move(line))) return;
    }
    pending.erase(0, start);
  }
  if (!pending.empty()) {
    if (pending.back() == '\r') pending.pop_back();
    on_line(std::move(pending));
  }
}

void drain(int fd) {
  char buf[8192];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
  }
}

}  // namespace

void start_stdout_line_reader(int fd, std::shared_ptr<Channel<std::string>> lines) {
  std::thread([fd, lines] {
    bool invalid = false;
    read_lines(fd, [&](std::string line) {
      if (lines->receiver_gone()) return true;  // keep draining
      if (!valid_utf8(line)) {
        invalid = true;
        return false;
      }
      lines->send(std::move(line));
      return true;
    });
    lines->close();
    // After the launch no one reads the Host's output any more; keep the pipe empty so that
    // the Host's writes never block or fail.
    drain(fd);
    ::close(fd);
    (void)invalid;
  }).detach();
}

void start_stderr_collector(int fd, std::shared_ptr<Channel<std::string>> text) {
  std::thread([fd, text] {
    std::string collected;
    read_lines(fd, [&](std::string line) {
      if (!valid_utf8(line)) return false;
      collected += line;
      collected.push_back('\n');
      keep_tail_bytes(collected, 8000);
      return true;
    });
    text->send(std::move(collected));
    text->close();
    drain(fd);
    ::close(fd);
  }).detach();
}

}  // namespace veknative::host::detail
