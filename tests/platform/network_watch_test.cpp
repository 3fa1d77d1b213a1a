// The watch on the network coming back: which route netlink messages say so, the system's own
// netlink socket, and the waits on a socket pair that carries messages in place of the kernel.
#include <gtest/gtest.h>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/network_watch.hpp"

namespace veknative::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One message of `type` whose body is `body`, padded as the kernel pads it.
template <class Body>
std::string message(std::uint16_t type, const Body& body) {
  std::string bytes(NLMSG_SPACE(sizeof(Body)), '\0');
  nlmsghdr header{};
  header.nlmsg_len = NLMSG_LENGTH(sizeof(Body));
  header.nlmsg_type = type;
  std::memcpy(bytes.data(), &header, sizeof header);
  std::memcpy(bytes.data() + NLMSG_HDRLEN, &body, sizeof body);
  return bytes;
}

std::string link_message(std::uint16_t type, unsigned flags) {
  ifinfomsg l{};
  l.ifi_flags = flags;
  return message(type, l);
}
std::string address(std::uint16_t type) { return message(type, ifaddrmsg{}); }
std::string route(std::uint16_t type) { return message(type, rtmsg{}); }

bool back(const std::string& bytes) {
  return network_came_back(std::span<const std::byte>(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()));
}

TEST(NetworkWatch, OnlyALinkUpAndRunningOrAnAddedAddressOrRouteSaysTheNetworkIsBack) {
  const std::string up = link_message(RTM_NEWLINK, IFF_UP | IFF_RUNNING);
  const struct {
    std::string bytes;
    bool back;
    const char* what;
  } cases[] = {
      {up, true, "link up and running"},
      {link_message(RTM_NEWLINK, IFF_UP), false, "link up without a carrier"},
      {link_message(RTM_NEWLINK, 0), false, "link down"},
      {link_message(RTM_DELLINK, IFF_UP | IFF_RUNNING), false, "link removed"},
      {address(RTM_NEWADDR), true, "address added"},
      {address(RTM_DELADDR), false, "address removed"},
      {route(RTM_NEWROUTE), true, "route added"},
      {route(RTM_DELROUTE), false, "route removed"},
      {address(RTM_DELADDR) + route(RTM_NEWROUTE), true, "the second of two"},
      {up.substr(0, up.size() - 8), false, "cut short"},
      {up.substr(0, 10), false, "shorter than a header"},
      {std::string(), false, "empty"},
  };
  for (const auto& c : cases) EXPECT_EQ(back(c.bytes), c.back) << c.what;
  // A header that claims more than the read holds ends the reading.
  std::string lying = address(RTM_NEWADDR);
  const std::uint32_t huge = 1u << 20;
  std::memcpy(lying.data(), &huge, sizeof huge);
  EXPECT_FALSE(back(lying));
}

TEST(NetworkWatch, WaitsEndAtTheDeadlineAtAWakerOrWhenTheNetworkIsBack) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
  auto watch = NetworkWatch::adopt(pair[0]);
  ASSERT_TRUE(watch.ok());
  auto sent = [&](const std::string& bytes) {
    return ::send(pair[1], bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
  };

  // A removal is read and passed over: the wait runs to its deadline.
  ASSERT_TRUE(sent(address(RTM_DELADDR)));
  auto t0 = Clock::now();
  EXPECT_EQ(watch->wait_until(t0 + 150ms), NetworkWatch::Woke::Deadline);
  EXPECT_GE(Clock::now() - t0, 150ms);

  ASSERT_TRUE(sent(link_message(RTM_NEWLINK, IFF_UP | IFF_RUNNING)));
  t0 = Clock::now();
  EXPECT_EQ(watch->wait_until(t0 + 1h), NetworkWatch::Woke::NetworkBack);
  EXPECT_LT(Clock::now() - t0, 1s);

  // A waker called from another thread, and one called before the wait began.
  auto wake = watch->waker();
  std::thread other([wake] {
    std::this_thread::sleep_for(50ms);
    wake();
  });
  t0 = Clock::now();
  EXPECT_EQ(watch->wait_until(t0 + 1h), NetworkWatch::Woke::Woken);
  EXPECT_LT(Clock::now() - t0, 1s);
  other.join();
  wake();
  EXPECT_EQ(watch->wait_until(Clock::now() + 1h), NetworkWatch::Woke::Woken);

  // With the other end gone nothing more comes, and the waits still end at their deadlines.
  ::close(pair[1]);
  t0 = Clock::now();
  EXPECT_EQ(watch->wait_until(t0 + 100ms), NetworkWatch::Woke::Deadline);
  EXPECT_GE(Clock::now() - t0, 100ms);
}

// A waker called after its watch is gone does nothing that matters.
TEST(NetworkWatch, AWakerMayOutliveItsWatch) {
  std::function<void()> wake;
  {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    ::close(pair[1]);
    auto watch = NetworkWatch::adopt(pair[0]);
    ASSERT_TRUE(watch.ok());
    wake = watch->waker();
  }
  wake();
}

// The system's own netlink socket opens for any user and is woken like the others.
TEST(NetworkWatch, TheSystemsWatchOpens) {
  auto watch = NetworkWatch::open();
  ASSERT_TRUE(watch.ok()) << std::strerror(watch.error());
  watch->waker()();
  EXPECT_EQ(watch->wait_until(Clock::now() + 1h), NetworkWatch::Woke::Woken);
}

}  // namespace
}  // namespace veknative::platform
