// The auto-configuration's probes against real loopback listeners: a browser's DevTools endpoint,
// one that refuses with 404, one that accepts and never answers, and development servers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "loopback_listen.hpp"
#include "phone_preview/autoconfig.hpp"

namespace veknative::phone_preview {
namespace {

// A listener on an ephemeral loopback port. With a reply it answers every request with it;
// without one it accepts and stays silent.
class Listener {
 public:
  explicit Listener(std::optional<std::string> reply = std::nullopt) : reply_(std::move(reply)) {
    fd_ = vektest::listen_on_loopback(port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~Listener() {
    stop_ = true;
    thread_.join();
    for (int c : open_) ::close(c);
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) != 1) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      if (reply_) {
        char buf[2048];
        (void)::recv(c, buf, sizeof buf, 0);
        (void)::send(c, reply_->data(), reply_->size(), MSG_NOSIGNAL);
        ::close(c);
      } else {
        open_.push_back(c);
      }
    }
  }
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::optional<std::string> reply_;
  std::vector<int> open_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::string http(const char* status) {
  return std::string("HTTP/1.1 ") + status + "\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
}

// A port nothing listens on: bound and closed again.
std::uint16_t closed_port() {
  Listener l{std::string()};
  return l.port();
}

TEST(PreviewAutoconfig, DevToolsProbeSkipsRefusalsAndSilence) {
  Listener refusing(http("404 Not Found"));
  Listener silent;
  Listener browser(http("200 OK"));
  const auto nothing = closed_port();
  struct Case {
    std::vector<std::uint16_t> ports;
    std::optional<std::uint16_t> found;
  };
  const Case cases[] = {
      {{nothing}, std::nullopt},
      {{nothing, browser.port()}, browser.port()},
      {{refusing.port(), browser.port()}, browser.port()},
      {{silent.port(), browser.port()}, browser.port()},  // given up after the time limit
      {{refusing.port(), silent.port()}, std::nullopt},
  };
  for (const auto& c : cases) {
    AutoconfigProbe probe;
    probe.devtools_ports = c.ports;
    const auto endpoint = probe_devtools_endpoint(probe);
    if (c.found)
      EXPECT_EQ(endpoint, "http://127.0.0.1:" + std::to_string(*c.found));
    else
      EXPECT_FALSE(endpoint) << *endpoint;
  }
}

TEST(PreviewAutoconfig, DevServersInPortOrderWithTheLanAddress) {
  Listener first{std::string()}, second{std::string()};
  const auto nothing = closed_port();
  AutoconfigProbe probe;
  probe.devtools_ports = {nothing};
  probe.server_ports = {second.port(), nothing, first.port()};
  probe.lan_address = [] { return std::optional<std::string>("192.168.1.20"); };
  auto result = autoconfigure_preview(probe);
  EXPECT_FALSE(result.cdp_endpoint);
  EXPECT_EQ(result.web_urls, (std::vector<std::string>{"http://192.168.1.20:" + std::to_string(second.port()),
                                                        "http://192.168.1.20:" + std::to_string(first.port())}));
  probe.lan_address = nullptr;
  EXPECT_EQ(probe_dev_servers(probe).front(), "http://127.0.0.1:" + std::to_string(second.port()));
  probe.server_ports = {nothing};
  EXPECT_TRUE(probe_dev_servers(probe).empty());
}

}  // namespace
}  // namespace veknative::phone_preview

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

namespace veknative::phone_preview {
namespace {

// A port of this test's own network namespace, so the usual ports are free whatever runs here.
class ListenerOn {
 public:
  ListenerOn(std::uint16_t port, std::optional<std::string> reply) : reply_(std::move(reply)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 16) == 0;
    if (reply_) thread_ = std::thread([this] {
      for (int i = 0; i < 2; ++i) {
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        char buf[2048];
        (void)::recv(c, buf, sizeof buf, 0);
        (void)::send(c, reply_->data(), reply_->size(), MSG_NOSIGNAL);
        ::close(c);
      }
    });
  }
  ~ListenerOn() {
    ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  bool ok() const { return ok_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
  std::optional<std::string> reply_;
  std::thread thread_;
};

// Runs in a child in a network namespace of its own: 0 when every expectation held.
int probe_usual_ports() {
  if (::unshare(CLONE_NEWNET) != 0) return 77;
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  if (::ioctl(s, SIOCGIFFLAGS, &ifr) != 0) return 78;
  ifr.ifr_flags |= IFF_UP;
  if (::ioctl(s, SIOCSIFFLAGS, &ifr) != 0) return 78;
  ::close(s);
  int failures = 0;
  {
    ListenerOn refusing(9222, http("404 Not Found"));
    ListenerOn browser(9223, http("200 OK"));
    ListenerOn vite(5173, std::nullopt), node(3000, std::nullopt);
    if (!refusing.ok() || !browser.ok() || !vite.ok() || !node.ok()) return 79;
    AutoconfigProbe probe;
    probe.lan_address = [] { return std::optional<std::string>("10.1.2.3"); };
    const auto result = autoconfigure_preview(probe);
    if (result.cdp_endpoint != std::optional<std::string>("http://127.0.0.1:9223")) ++failures;
    if (result.web_urls != std::vector<std::string>{"http://10.1.2.3:5173", "http://10.1.2.3:3000"}) ++failures;
  }
  const auto empty = autoconfigure_preview();
  if (empty.cdp_endpoint || !empty.web_urls.empty()) ++failures;
  return failures;
}

TEST(PreviewAutoconfig, TheUsualPortsInANetworkNamespace) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(probe_usual_ports());
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) FAIL() << "no network namespace can be made here (unshare -n)";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "78: loopback not up, 79: a port taken, else the failed expectations";
}

}  // namespace
}  // namespace veknative::phone_preview
