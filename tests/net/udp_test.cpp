// The discovery socket on loopback: a datagram both ways with its sender, the receive time limit,
// an over-long datagram cut to the limit, broadcast permission, an interrupted wait, a wait without
// a limit, and bind errors.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "net/udp.hpp"

using namespace veknative::net;
using namespace std::chrono_literals;

TEST(Udp, SendsAndReceivesOnLoopbackWithATimeLimit) {
  auto a = UdpSocket::bind("127.0.0.1", 0);
  auto b = UdpSocket::bind("127.0.0.1", 0, UdpOptions{.broadcast = true, .reuse_address = true, .max_datagram = 8});
  ASSERT_TRUE(a && b);
  auto& sa = **a;
  auto& sb = **b;
  EXPECT_NE(sa.port(), 0);

  auto start = std::chrono::steady_clock::now();
  auto nothing = sb.receive(200ms);
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(nothing->has_value());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 190ms);

  ASSERT_TRUE(sa.send_to("hello", "127.0.0.1", sb.port()));
  auto got = sb.receive(2s);
  ASSERT_TRUE(got && got->has_value());
  EXPECT_EQ((*got)->bytes, "hello");
  EXPECT_EQ((*got)->from_address, "127.0.0.1");
  EXPECT_EQ((*got)->from_port, sa.port());

  ASSERT_TRUE(sa.send_to("0123456789abcdef", "127.0.0.1", sb.port()));
  got = sb.receive(2s);
  ASSERT_TRUE(got && got->has_value());
  EXPECT_EQ((*got)->bytes, "01234567");

  ASSERT_TRUE(sb.send_to(std::string_view("\0reply", 6), "127.0.0.1", sa.port()));
  got = sa.receive(2s);
  ASSERT_TRUE(got && got->has_value());
  EXPECT_EQ((*got)->bytes, std::string_view("\0reply", 6));

  EXPECT_FALSE(sa.send_to("x", "not-an-address", 9));
}

TEST(Udp, AnInterruptEndsAWaitingReceiveAndEveryLaterOne) {
  auto socket = UdpSocket::bind("127.0.0.1", 0);
  ASSERT_TRUE(socket);
  auto& s = **socket;
  std::optional<veknative::Result<std::optional<Datagram>>> waited;
  const auto start = std::chrono::steady_clock::now();
  std::thread waiter([&] { waited = s.receive(30s); });
  std::this_thread::sleep_for(100ms);  // the receive is waiting
  s.interrupt();
  waiter.join();
  // Ended by the interrupt, not by its time limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  ASSERT_TRUE(waited && *waited);
  EXPECT_FALSE((*waited)->has_value());
  auto later = s.receive(30s);
  ASSERT_TRUE(later);
  EXPECT_FALSE(later->has_value());
}

// The discovery thread's wait: no time limit, ended by a datagram or by the interrupt alone.
TEST(Udp, AReceiveWithoutALimitWaitsForADatagramOrTheInterrupt) {
  auto a = UdpSocket::bind("127.0.0.1", 0);
  auto b = UdpSocket::bind("127.0.0.1", 0);
  ASSERT_TRUE(a && b);
  auto& sb = **b;
  std::optional<veknative::Result<std::optional<Datagram>>> waited;
  std::thread waiter([&] { waited = sb.receive(UdpSocket::kNoLimit); });
  std::this_thread::sleep_for(300ms);  // the receive is waiting
  ASSERT_TRUE((*a)->send_to("probe", "127.0.0.1", sb.port()));
  waiter.join();
  ASSERT_TRUE(waited && *waited && (*waited)->has_value());
  EXPECT_EQ((**waited)->bytes, "probe");

  waited.reset();
  std::atomic<bool> ended{false};
  waiter = std::thread([&] {
    waited = sb.receive(UdpSocket::kNoLimit);
    ended = true;
  });
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(ended.load());  // still waiting: nothing came and it has no limit
  sb.interrupt();
  waiter.join();
  ASSERT_TRUE(waited && *waited);
  EXPECT_FALSE((*waited)->has_value());
}

TEST(Udp, BindErrorsNameTheEndpoint) {
  auto a = UdpSocket::bind("127.0.0.1", 0);
  ASSERT_TRUE(a);
  auto again = UdpSocket::bind("127.0.0.1", (*a)->port());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().rfind("bind UDP 127.0.0.1:" + std::to_string((*a)->port()) + ": ", 0), 0u) << again.error();
  EXPECT_FALSE(UdpSocket::bind("nope", 0));
}
