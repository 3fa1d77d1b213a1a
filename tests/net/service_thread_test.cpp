// The service thread: order and thread of posted work, its name, the join on stop and in the
// destructor, a throwing handler, and timers on its context.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "net/service_thread.hpp"

using veknative::net::ServiceThread;
using namespace std::chrono_literals;

TEST(ServiceThread, RunsPostedWorkInOrderOnItsNamedThread) {
  ServiceThread t("vek-test-service-long-name");
  std::vector<int> seen;
  std::promise<std::string> name;
  for (int i = 0; i < 100; ++i) t.post([&seen, i] { seen.push_back(i); });
  t.post([&] {
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    name.set_value(std::string(buf) + (t.in_this_thread() ? "|own" : "|other"));
  });
  EXPECT_EQ(name.get_future().get(), "vek-test-servic|own");
  EXPECT_FALSE(t.in_this_thread());
  t.stop();
  ASSERT_EQ(seen.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
}

TEST(ServiceThread, StopJoinsAfterTheRunningHandlerAndDropsLaterWork) {
  ServiceThread t("vek-test");
  std::atomic<bool> finished{false}, started{false}, late{false};
  t.post([&] {
    started = true;
    std::this_thread::sleep_for(200ms);
    finished = true;
  });
  while (!started) std::this_thread::yield();
  t.stop();  // waits for the handler that is running
  EXPECT_TRUE(finished);
  EXPECT_TRUE(t.stopped());
  t.post([&] { late = true; });
  t.stop();  // idempotent
  EXPECT_FALSE(late);
}

// The quit asks every service first and joins them after: the request must not wait for the
// handler that runs, and the join that follows must.
TEST(ServiceThread, RequestStopReturnsWhileAHandlerRunsAndTheStopJoinsIt) {
  ServiceThread t("vek-test");
  std::promise<void> release;
  std::atomic<bool> started{false}, finished{false}, late{false};
  t.post([&, go = release.get_future().share()] {
    started = true;
    go.wait();
    finished = true;
  });
  while (!started) std::this_thread::yield();
  t.request_stop();  // would hang here if it joined: the handler waits for the release below
  EXPECT_TRUE(t.stopped());
  EXPECT_FALSE(finished);
  t.post([&] { late = true; });
  release.set_value();
  t.stop();
  EXPECT_TRUE(finished);
  EXPECT_FALSE(late);
}

TEST(ServiceThread, DestructorJoinsAndDestroysPendingTimers) {
  std::atomic<bool> fired{false};
  auto timer_alive = std::make_shared<int>(0);
  std::weak_ptr<int> watch = timer_alive;
  {
    ServiceThread t("vek-test");
    auto timer = std::make_shared<boost::asio::steady_timer>(t.context(), 1h);
    timer->async_wait([&fired, timer, keep = std::move(timer_alive)](auto) { fired = true; });
  }
  EXPECT_FALSE(fired);
  EXPECT_TRUE(watch.expired());  // the pending handler and what it held are gone
}

TEST(ServiceThread, AThrowingHandlerDoesNotEndTheThread) {
  ServiceThread t("vek-test");
  t.post([] { throw std::runtime_error("boom"); });
  std::promise<void> after;
  t.post([&] { after.set_value(); });
  EXPECT_EQ(after.get_future().wait_for(5s), std::future_status::ready);
}

TEST(ServiceThread, StopOnItsOwnThreadEndsTheLoopAndTheOwnerJoins) {
  ServiceThread t("vek-test");
  std::promise<void> done;
  t.post([&] {
    t.stop();
    done.set_value();
  });
  done.get_future().wait();
  EXPECT_TRUE(t.stopped());
  t.stop();  // the owner's stop joins
}
