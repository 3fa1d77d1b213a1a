// The outgoing queue shared by the accepted WebSocket sessions and the Host client's mux socket:
// its bounds and overflow policies, the close that lets queued messages go first, and the end
// that drops them; bytes shared by many queues; and many threads queueing while one writer takes them in order.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "net/send_queue.hpp"

namespace veknative::net {
namespace {

using Push = SendQueue::Push;

TEST(SendQueue, BoundsDecideWhatHappensToTheMessageThatDoesNotFit) {
  struct Row {
    const char* name;
    SendLimits limits;
    std::vector<std::string> pushes;
    std::vector<Push> expected;
    std::size_t queued, dropped;
    bool overflowed;
  };
  const Row rows[] = {
      {"unbounded", {}, {"a", "b", "c"}, {Push::Queued, Push::Queued, Push::Queued}, 3, 0, false},
      {"messages, drop newest", {2, 100, OverflowPolicy::DropNewest}, {"a", "b", "c", "d"},
       {Push::Queued, Push::Queued, Push::Dropped, Push::Dropped}, 2, 2, false},
      {"bytes, drop newest", {10, 5, OverflowPolicy::DropNewest}, {"abc", "def", "gh"},
       {Push::Queued, Push::Dropped, Push::Queued}, 2, 1, false},
      // Overflow under Close refuses everything after it; what was queued still goes out.
      {"messages, close", {1, 100, OverflowPolicy::Close}, {"a", "b", "c"},
       {Push::Queued, Push::Overflowed, Push::Refused}, 1, 0, true},
      {"one message as large as the bound fits", {10, 3, OverflowPolicy::Close}, {"abc"}, {Push::Queued}, 1, 0, false},
      // The bound holds the backlog: a message larger than it is taken into an empty queue, and
      // what waits behind it is measured without it.
      {"one message past the bound, empty queue", {10, 3, OverflowPolicy::Close}, {"abcdef"}, {Push::Queued}, 1, 0, false},
      {"a large message behind another, close", {10, 3, OverflowPolicy::Close}, {"a", "bcdef"},
       {Push::Queued, Push::Overflowed}, 1, 0, true},
      {"small messages behind a large one, drop newest", {10, 3, OverflowPolicy::DropNewest}, {"abcdef", "g", "hi", "j"},
       {Push::Queued, Push::Queued, Push::Queued, Push::Dropped}, 3, 1, false},
      {"small messages behind a large one, close", {10, 3, OverflowPolicy::Close}, {"abcdef", "g", "hi", "j"},
       {Push::Queued, Push::Queued, Push::Queued, Push::Overflowed}, 3, 0, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SendQueue q(row.limits);
    std::vector<Push> got;
    for (const auto& p : row.pushes) got.push_back(q.push(p));
    EXPECT_EQ(got, row.expected);
    EXPECT_EQ(q.size(), row.queued);
    EXPECT_EQ(q.dropped(), row.dropped);
    EXPECT_EQ(q.overflowed(), row.overflowed);
  }
}

TEST(SendQueue, TakingFreesRoomAndACloseLetsTheQueuedGoFirst) {
  SendQueue q(SendLimits{2, 4, OverflowPolicy::DropNewest});
  EXPECT_EQ(q.push("ab", true), Push::Queued);
  EXPECT_EQ(q.push("cd"), Push::Queued);
  EXPECT_EQ(q.push("e"), Push::Dropped);
  auto first = q.pop();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->data, "ab");
  EXPECT_TRUE(first->binary);
  EXPECT_EQ(q.push("e"), Push::Queued);  // room again, bytes and count

  EXPECT_TRUE(q.start_closing());
  EXPECT_FALSE(q.start_closing());  // once
  EXPECT_EQ(q.push("f"), Push::Refused);
  EXPECT_EQ(q.pop()->data, "cd");
  EXPECT_EQ(q.pop()->data, "e");
  EXPECT_FALSE(q.pop());

  SendQueue ended;
  ended.push("lost");
  ended.end();
  EXPECT_TRUE(ended.ended());
  EXPECT_FALSE(ended.pop());
  EXPECT_EQ(ended.push("late"), Push::Refused);
  EXPECT_FALSE(ended.start_closing());
}

// The bytes of one room event queued on many sessions: each queue holds the same string, not a
// copy, and counts its size in its bounds as a message of its own.
TEST(SendQueue, SharedBytesAreQueuedWithoutACopyAndCountInTheBounds) {
  const auto event = std::make_shared<const std::string>("abc");
  SendQueue a(SendLimits{4, 4, OverflowPolicy::DropNewest}), b(SendLimits{4, 4, OverflowPolicy::DropNewest});
  EXPECT_EQ(a.push(event), Push::Queued);
  EXPECT_EQ(b.push(event), Push::Queued);
  EXPECT_EQ(a.push("de"), Push::Dropped);  // 3 + 2 bytes: over the bound
  EXPECT_EQ(a.push(event), Push::Dropped);
  EXPECT_EQ(a.push("d"), Push::Queued);
  auto first = a.pop();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->bytes().data(), event->data());  // the very bytes
  EXPECT_EQ(first->bytes(), "abc");
  EXPECT_EQ(a.pop()->bytes(), "d");
  EXPECT_EQ(b.pop()->bytes().data(), event->data());
  first.reset();
  EXPECT_EQ(event.use_count(), 1);  // taken off both queues, held by no one else
}

TEST(SendQueue, ThreadsQueueWhileOneWriterTakesEachThreadsMessagesInOrder) {
  SendQueue q;
  constexpr int kThreads = 4, kEach = 2000;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t)
    senders.emplace_back([&q, t] {
      for (int i = 0; i < kEach; ++i) q.push(std::to_string(t) + ":" + std::to_string(i));
    });
  std::vector<int> next(kThreads, 0);
  int taken = 0;
  while (taken < kThreads * kEach) {
    auto m = q.pop();
    if (!m) {
      std::this_thread::yield();
      continue;
    }
    const auto colon = m->data.find(':');
    const int t = std::stoi(m->data.substr(0, colon));
    if (std::stoi(m->data.substr(colon + 1)) != next[std::size_t(t)]) {
      ADD_FAILURE() << "out of order: " << m->data;
      break;
    }
    ++next[std::size_t(t)];
    ++taken;
  }
  for (auto& s : senders) s.join();
  EXPECT_EQ(taken, kThreads * kEach);
}

// A replacing message takes the place of the one of its kind that waits last, unsent; one already
// taken by the writer, or with another message queued behind it, stays, and so does the order.
TEST(SendQueue, AReplacingMessageTakesThePlaceOfTheOneWaitingLast) {
  const auto bytes = [](const char* s) { return std::make_shared<const std::string>(s); };
  SendQueue q(SendLimits{8, 100, OverflowPolicy::Close});
  EXPECT_EQ(q.push_replacing(bytes("d1")), Push::Queued);
  EXPECT_EQ(q.pop()->bytes(), "d1");  // on its way: the next one queues
  EXPECT_EQ(q.push_replacing(bytes("d2")), Push::Queued);
  EXPECT_EQ(q.push_replacing(bytes("d3 longer")), Push::Queued);
  EXPECT_EQ(q.push(bytes("u1")), Push::Queued);
  EXPECT_EQ(q.push_replacing(bytes("d4")), Push::Queued);
  EXPECT_EQ(q.push_replacing(bytes("d5")), Push::Queued);
  EXPECT_EQ(q.push("n1"), Push::Queued);
  EXPECT_EQ(q.size(), 4u);
  EXPECT_EQ(q.queued_total(), 5u) << "a replaced message counts once";
  std::vector<std::string> order;
  while (auto m = q.pop()) order.emplace_back(m->bytes());
  EXPECT_EQ(order, (std::vector<std::string>{"d3 longer", "u1", "d5", "n1"}));
  // The bytes counted are the replacing message's: the bound still holds the rest.
  SendQueue small(SendLimits{8, 6, OverflowPolicy::DropNewest});
  EXPECT_EQ(small.push_replacing(bytes("abcdef")), Push::Queued);
  EXPECT_EQ(small.push_replacing(bytes("ab")), Push::Queued);
  EXPECT_EQ(small.push("cdef"), Push::Queued);
  EXPECT_EQ(small.push("g"), Push::Dropped);
}

}  // namespace
}  // namespace veknative::net
