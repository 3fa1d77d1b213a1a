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
  // A job's lane is counted done only after the job returns: the journal hears of it then.
  CallLanes lanes(3, [&journal] { journal.note("retired"); });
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
  ASSERT_TRUE(journal.wait_for("retired"));   // a1 waits at the gate: the one retired is b1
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

// A lane that must not overtake another: its job waits for that lane's jobs given before it, not
// for those given after it, and the other lane never waits for it.
TEST(CallLanes, AJobAfterAnotherLaneWaitsOnlyForThatLanesEarlierJobs) {
  Gate answer, prompt;
  Journal journal;
  CallLanes lanes(4);
  auto job = [&](std::string name, Gate* gate = nullptr) {
    return [&journal, gate, name] {
      journal.note(name + " began");
      if (gate) gate->wait();
      journal.note(name + " ended");
    };
  };
  ASSERT_TRUE(lanes.submit("answers", job("answer1", &answer), {}));
  ASSERT_TRUE(lanes.submit("turn", job("prompt1", &prompt), {}, "answers"));
  ASSERT_TRUE(lanes.submit("other", job("list"), {}, "answers:elsewhere"));
  ASSERT_TRUE(journal.wait_for("list ended"));
  ASSERT_TRUE(journal.wait_for("answer1 began"));
  EXPECT_FALSE(lanes.idle());
  {
    const auto lines = journal.all();
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "prompt1 began"), lines.end()) << "the prompt overtook the answer";
  }
  answer.release();
  ASSERT_TRUE(journal.wait_for("prompt1 began"));
  // An answer given while the prompt runs goes at once: the answers do not wait for the turn.
  ASSERT_TRUE(lanes.submit("answers", job("answer2"), {}));
  ASSERT_TRUE(lanes.submit("turn", job("prompt2"), {}, "answers"));
  ASSERT_TRUE(journal.wait_for("answer2 ended"));
  {
    const auto lines = journal.all();
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "prompt1 ended"), lines.end());
  }
  prompt.release();
  ASSERT_TRUE(journal.wait_for("prompt2 ended"));
  const auto lines = journal.all();
  const auto at = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
  EXPECT_LT(at("answer1 ended"), at("prompt1 began"));
  EXPECT_LT(at("prompt1 ended"), at("prompt2 began"));
  lanes.close();
  EXPECT_TRUE(lanes.idle());
}

// Jobs that may wait long leave two workers to the others: with three, one runs at a time while a
// short job of another lane still goes.
TEST(CallLanes, LongJobsLeaveWorkersToTheOthers) {
  Gate gate;
  Journal journal;
  CallLanes lanes(3);
  auto job = [&](std::string name, bool waits) {
    return [&journal, &gate, name, waits] {
      journal.note(name + " began");
      if (waits) gate.wait();
      journal.note(name + " ended");
    };
  };
  ASSERT_TRUE(lanes.submit("fork", job("long1", true), {}, {}, true));
  ASSERT_TRUE(lanes.submit({}, job("long2", false), {}, {}, true));
  ASSERT_TRUE(journal.wait_for("long1 began"));
  ASSERT_TRUE(lanes.submit("list", job("short", false), {}));
  ASSERT_TRUE(journal.wait_for("short ended"));
  {
    const auto lines = journal.all();
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "long2 began"), lines.end()) << "a second long job took a worker";
  }
  gate.release();
  ASSERT_TRUE(journal.wait_for("long2 ended"));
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
