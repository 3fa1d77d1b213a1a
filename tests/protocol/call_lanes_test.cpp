// The workers of a connection's calls: a lane's jobs one after the other in their order, other
// lanes beside them, and a close that answers the jobs not begun and waits for the running one.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/call_lanes.hpp"

namespace veknative::protocol::detail {
namespace {

using namespace std::chrono_literals;

// A gate a job waits at until the test opens it.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  void wait() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return open; });
  }
  void release() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    cv.notify_all();
  }
};

struct Journal {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> lines;
  void note(std::string line) {
    {
      std::lock_guard lock(mutex);
      lines.push_back(std::move(line));
    }
    cv.notify_all();
  }
  bool wait_for(const std::string& line) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, 5s, [&] { return std::find(lines.begin(), lines.end(), line) != lines.end(); });
  }
  std::vector<std::string> all() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

TEST(CallLanes, ALanesJobsKeepTheirOrderWhileAnotherLaneGoesOn) {
  Gate gate;
  Journal journal;
  CallLanes lanes(3);
  auto job = [&](std::string name, bool waits = false) {
    return [&journal, &gate, name, waits] {
      journal.note(name + " began");
      if (waits) gate.wait();
      journal.note(name + " ended");
    };
  };
  ASSERT_TRUE(lanes.submit("a", job("a1", true), {}));
  ASSERT_TRUE(lanes.submit("a", job("a2"), {}));
  ASSERT_TRUE(lanes.submit("b", job("b1"), {}));
  ASSERT_TRUE(journal.wait_for("b1 ended"));  // beside the one that waits
  EXPECT_TRUE(lanes.busy("a"));
  EXPECT_FALSE(lanes.busy("b"));
  {
    const auto lines = journal.all();
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "a2 began"), lines.end()) << "a2 began before a1 ended";
  }
  gate.release();
  ASSERT_TRUE(journal.wait_for("a2 ended"));
  const auto lines = journal.all();
  const auto at = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
  EXPECT_LT(at("a1 ended"), at("a2 began"));
}

TEST(CallLanes, ClosingAnswersTheJobsNotBegunAndWaitsForTheRunningOne) {
  Gate gate;
  Journal journal;
  std::atomic<bool> finished{false};
  auto lanes = std::make_unique<CallLanes>(2);
  ASSERT_TRUE(lanes->submit("a", [&] { journal.note("a1 began"); gate.wait(); finished = true; }, [&] { journal.note("a1 unsent"); }));
  ASSERT_TRUE(lanes->submit("a", [&] { journal.note("a2 began"); }, [&] { journal.note("a2 unsent"); }));
  ASSERT_TRUE(lanes->submit({}, [&] { journal.note("c began"); gate.wait(); }, [&] { journal.note("c unsent"); }));
  ASSERT_TRUE(journal.wait_for("a1 began"));
  ASSERT_TRUE(journal.wait_for("c began"));
  std::thread opener([&] {
    std::this_thread::sleep_for(100ms);
    gate.release();
  });
  lanes->close();
  opener.join();
  EXPECT_TRUE(finished);  // the close waited for it
  const auto lines = journal.all();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "a2 unsent"), lines.end());
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "a2 began"), lines.end());
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "a1 unsent"), lines.end());
  EXPECT_FALSE(lanes->submit("a", [] {}, [] {}));  // closed: the caller serves it
}

}  // namespace
}  // namespace veknative::protocol::detail
