#include "base/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace veknative::base;

namespace {

TEST(Channel, WakerRunsAfterEverySendAndOnClose) {
  auto [tx, rx] = make_channel<std::string>();
  std::atomic<int> wakes{0};
  std::string seen_inside;
  rx.set_waker([&] { ++wakes; });
  tx.send("a");
  EXPECT_EQ(wakes.load(), 1);
  // The waker runs outside the lock: a receiver may take the value from inside it.
  rx.set_waker([&, &rx = rx] {
    ++wakes;
    if (auto v = rx.try_recv()) seen_inside = *v;
  });
  tx.send("b");
  EXPECT_EQ(wakes.load(), 2);
  EXPECT_EQ(seen_inside, "a");
  rx.set_waker([&] { ++wakes; });
  tx.reset();  // the last sender: closes and wakes
  EXPECT_EQ(wakes.load(), 3);
  EXPECT_EQ(rx.try_recv(), std::optional<std::string>("b"));
  EXPECT_TRUE(rx.is_finished());
}

TEST(Channel, PollTellsEmptyFromClosedAndDrainsFirst) {
  auto [tx, rx] = make_channel<int>();
  int v = 0;
  EXPECT_EQ(rx.poll(v), Receiver<int>::Poll::Empty);
  tx.send(7);
  auto closer = tx.closer();
  closer.close();  // closed by a handle that is no sender
  EXPECT_FALSE(tx.send(8));
  EXPECT_EQ(rx.poll(v), Receiver<int>::Poll::Value);
  EXPECT_EQ(v, 7);
  EXPECT_EQ(rx.poll(v), Receiver<int>::Poll::Closed);
  Receiver<int> none;
  EXPECT_EQ(none.poll(v), Receiver<int>::Poll::Closed);
}

TEST(Channel, TheReceiversCloserEndsAWaitingRecvAfterWhatIsQueued) {
  auto [tx, rx] = make_channel<int>();
  tx.send(1);
  auto closer = rx.closer();
  std::vector<int> got;
  std::thread waiter([&, &rx = rx] {
    while (auto v = rx.recv()) got.push_back(*v);
  });
  tx.send(2);
  closer.close();  // the sender is still alive: only the closer can end the wait
  waiter.join();
  EXPECT_EQ(got, (std::vector<int>{1, 2}));
  EXPECT_FALSE(tx.send(3));
}

TEST(Channel, ManySendersOnThreadsLoseNothingAndCloseOnce) {
  auto [tx, rx] = make_channel<int>();
  std::atomic<int> closes_seen{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, s = tx] {
      for (int i = 0; i < 1000; ++i) s.send(t * 1000 + i);
    });
  tx.reset();
  long sum = 0;
  int count = 0;
  while (auto v = rx.recv()) {
    sum += *v;
    ++count;
  }
  ++closes_seen;
  for (auto& t : threads) t.join();
  EXPECT_EQ(count, 4000);
  EXPECT_EQ(sum, 3999L * 4000 / 2);
  EXPECT_TRUE(rx.is_finished());
}

}  // namespace
