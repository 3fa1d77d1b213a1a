// The frame log's lines reach the standard error from the sink's own thread: one that takes nothing
// (a pipe nobody reads) holds no caller, and every line arrives, in order, once it is read.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "app/core/services.hpp"

namespace veknative::app {
namespace {

TEST(FrameLogSink, AStandardErrorNobodyReadsHoldsNoCaller) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const int saved = ::dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_GE(::dup2(pipe_fds[1], STDERR_FILENO), 0);
  constexpr int kLines = 2000;  // 2000 lines of 100 bytes: three times what a pipe holds
  std::string received;
  bool returned = false;
  {
    FrameLogSink sink;
    auto writes = std::async(std::launch::async, [&sink] {
      for (int i = 0; i < kLines; ++i) sink.write_line(std::to_string(100000 + i) + std::string(93, 'x'));
    });
    returned = writes.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Read now: a writer held by the full pipe goes on, and the lines come out.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    char buffer[65536];
    while (received.size() < std::size_t{kLines} * 100 && std::chrono::steady_clock::now() < until) {
      pollfd in{pipe_fds[0], POLLIN, 0};
      if (::poll(&in, 1, 100) <= 0) continue;
      const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
      if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
    }
    writes.wait();
  }
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  EXPECT_TRUE(returned) << "a full standard error held the window's writes";
  std::size_t at = 0;
  for (int i = 0; i < kLines; ++i) {
    const std::string line = std::to_string(100000 + i) + std::string(93, 'x') + "\n";
    const auto found = received.find(line, at);
    ASSERT_NE(found, std::string::npos) << "line " << i << " lost or out of order";
    at = found + line.size();
  }
}

}  // namespace
}  // namespace veknative::app
