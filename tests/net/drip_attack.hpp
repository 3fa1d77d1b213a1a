// Heads or bodies dripped from many loopback addresses at once, the way a few dozen machines (or
// one that holds a block of addresses) would keep a listener's slots: each address opens as many
// connections as it may, sends the start of a head (or a whole head that announces a body), then
// one byte every few seconds, and opens a new connection whenever one is closed, at once or after
// a pause. Beside it, fresh addresses ask for a page and time how long the answer takes.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "net/loopback.hpp"

namespace nettest {

// "127.{first}.{k}.{1 + i}": `count` addresses spread over `networks` /24s.
inline std::vector<std::string> spread_addresses(int first, int count, int networks) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i)
    out.push_back("127." + std::to_string(first) + "." + std::to_string(i % networks) + "." +
                  std::to_string(1 + i / networks));
  return out;
}

class DripAttack {
 public:
  // `reopen`: how long a closed connection waits before it is opened again.
  DripAttack(unsigned short port, std::vector<std::string> from, std::size_t per_address, std::string head_start,
             std::chrono::milliseconds drip = std::chrono::seconds(3),
             std::chrono::milliseconds reopen = std::chrono::milliseconds(0))
      : port_(port), head_(std::move(head_start)), drip_(drip), reopen_(reopen), epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
    for (const auto& a : from)
      for (std::size_t i = 0; i < per_address; ++i) conns_.push_back(Conn{a});
    thread_ = std::thread([this] { run(); });
  }
  ~DripAttack() {
    stop_ = true;
    thread_.join();
    for (auto& c : conns_)
      if (c.fd >= 0) ::close(c.fd);
    ::close(epoll_);
  }
  DripAttack(const DripAttack&) = delete;
  DripAttack& operator=(const DripAttack&) = delete;

  std::size_t opened() const { return opened_; }  // connections opened so far (reopens included)

 private:
  struct Conn {
    std::string from;
    int fd = -1;
    bool started = false;  // the start of the head went out
    std::chrono::steady_clock::time_point next_drip{}, next_open{};
  };

  // Opens `conns_[i]` and watches it for its connect to end; a socket refused (out of
  // descriptors) is tried again on the next sweep.
  void open(std::size_t i) {
    Conn& c = conns_[i];
    c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ++opened_;
    c.started = false;
    if (c.fd < 0) return;
    sockaddr_in src{};
    src.sin_family = AF_INET;
    ::inet_pton(AF_INET, c.from.c_str(), &src.sin_addr);
    ::bind(c.fd, reinterpret_cast<sockaddr*>(&src), sizeof src);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    (void)::connect(c.fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    epoll_event ev{};
    ev.events = EPOLLOUT;
    ev.data.u64 = i;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, c.fd, &ev);
  }

  // Readiness comes from epoll, so a turn costs what happened in it rather than every connection
  // held; the drips and the paused reopens are swept every 20 ms.
  void run() {
    std::vector<epoll_event> events(1024);
    std::vector<std::size_t> closed;  // reopened at once, after this turn's events
    auto swept = std::chrono::steady_clock::time_point{};
    while (!stop_) {
      auto now = std::chrono::steady_clock::now();
      if (now - swept >= std::chrono::milliseconds(20)) {
        swept = now;
        for (std::size_t i = 0; i < conns_.size(); ++i) {
          Conn& c = conns_[i];
          if (c.fd < 0) {
            if (now >= c.next_open) open(i);
          } else if (c.started && now >= c.next_drip) {
            if (::send(c.fd, "a", 1, MSG_NOSIGNAL) <= 0) reopen(i, closed);
            c.next_drip = now + drip_;
          }
        }
      }
      const int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 20);
      now = std::chrono::steady_clock::now();
      for (int k = 0; k < n; ++k) {
        const std::size_t i = events[k].data.u64;
        Conn& c = conns_[i];
        const std::uint32_t ev = events[k].events;
        if (c.fd < 0) continue;
        if (ev & (EPOLLERR | EPOLLHUP)) {
          reopen(i, closed);
        } else if (!c.started && (ev & EPOLLOUT)) {
          if (::send(c.fd, head_.data(), head_.size(), MSG_NOSIGNAL) <= 0) {
            reopen(i, closed);
            continue;
          }
          c.started = true;
          c.next_drip = now + drip_;
          epoll_event in{};
          in.events = EPOLLIN;
          in.data.u64 = i;
          ::epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &in);
        } else if (c.started && (ev & EPOLLIN)) {
          char sink[4096];
          if (::recv(c.fd, sink, sizeof sink, 0) <= 0) reopen(i, closed);  // closed (or refused, then closed)
        }
      }
      for (std::size_t i : closed) open(i);
      closed.clear();
    }
  }
  void reopen(std::size_t i, std::vector<std::size_t>& closed) {
    Conn& c = conns_[i];
    ::close(c.fd);  // which also takes it out of the epoll set
    c.fd = -1;
    c.next_open = std::chrono::steady_clock::now() + reopen_;
    if (reopen_.count() == 0) closed.push_back(i);  // else opened by the sweep after the pause
  }

  unsigned short port_;
  std::string head_;
  std::chrono::milliseconds drip_, reopen_;
  int epoll_;
  std::vector<Conn> conns_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> opened_{0};
  std::thread thread_;
};

struct FreshTries {
  int tries = 0, answered = 0;
  std::chrono::milliseconds worst{0};
  double rate() const { return tries ? static_cast<double>(answered) / tries : 0; }
};

// `tries` requests, each from an address of its own (`address(i)`), each answered when its reply
// starts with `expect` within `limit` (the worst wait counts one that was not as `limit`); stops early once the share answered can no longer reach
// `needed`. Prints the figures under `what`.
inline FreshTries try_fresh_addresses(const char* what, unsigned short port,
                                      const std::function<std::string(int)>& address, const std::string& request,
                                      const std::string& expect, int tries, double needed = 0.95,
                                      std::chrono::milliseconds limit = std::chrono::seconds(2)) {
  FreshTries out;
  const int may_fail = static_cast<int>(tries - needed * tries);
  for (int i = 0; i < tries && out.tries - out.answered <= may_fail; ++i) {
    const auto start = std::chrono::steady_clock::now();
    RawClient c(port, address(i).c_str());
    c.send(request, limit);
    auto left = limit - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    const std::string reply = c.read_until(expect, std::max(left, std::chrono::milliseconds(1)));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    ++out.tries;
    const bool answered = reply.starts_with(expect) && took <= limit;
    out.answered += answered;
    out.worst = std::max(out.worst, answered ? took : limit);  // one not answered waited all of it
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::printf("%s: a fresh address answered %d of %d times within %lld ms (%.0f %%), worst wait %lld ms%s\n", what,
              out.answered, out.tries, static_cast<long long>(limit.count()), 100 * out.rate(),
              static_cast<long long>(out.worst.count()), out.tries < tries ? " (stopped early)" : "");
  std::fflush(stdout);
  return out;
}

// How an attack drips: the bytes each connection starts with and how soon a closed one is
// opened again.
struct DripKind {
  const char* name;
  std::string start;
  std::chrono::milliseconds reopen{0};
};

// The drips every listener that makes room for newcomers is tried with: heads, and bodies that a
// whole head announced (`body_head`, with its blank line), each reopened at once or after a second.
inline std::vector<DripKind> drip_kinds(const std::string& head, const std::string& body_head) {
  using std::chrono::seconds;
  return {{"heads reopened at once", head + "X-Pad: "},
          {"heads reopened after a second", head + "X-Pad: ", seconds(1)},
          {"bodies reopened at once", body_head},
          {"bodies reopened after a second", body_head, seconds(1)}};
}

// The attack each listener is tried with: sixty-four addresses over four networks
// ("127.{first}.k.x") drip into `per_address` connections each, starting each with `attack` (by
// default the start of `head` with a header that never ends), reopening every one closed after
// `reopen`; then forty fresh addresses, every other one in an attacking network and the rest each
// in a network of its own ("127.{first + 1}.i.9"), ask for the page. `head` is the request line
// and the Host line, each ended by CRLF; the page is answered when its reply starts
// "HTTP/1.1 200".
inline FreshTries fresh_addresses_under_drip_attack(const char* what, unsigned short port, int first,
                                                    std::size_t per_address, const std::string& head,
                                                    const std::string& attack = {},
                                                    std::chrono::milliseconds reopen = std::chrono::milliseconds(0)) {
  DripAttack attack_(port, spread_addresses(first, 64, 4), per_address, attack.empty() ? head + "X-Pad: " : attack,
                     std::chrono::seconds(3), reopen);
  if (!eventually([&] { return attack_.opened() >= 64 * per_address; }, std::chrono::seconds(10))) {
    std::printf("%s: the attack opened only %zu connections\n", what, attack_.opened());
    return {};
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto fresh = [first](int i) {
    return i % 2 ? "127." + std::to_string(first + 1) + "." + std::to_string(i) + ".9"
                 : "127." + std::to_string(first) + "." + std::to_string(i % 4) + "." + std::to_string(100 + i);
  };
  return try_fresh_addresses(what, port, fresh, head + "Connection: close\r\n\r\n", "HTTP/1.1 200", 40);
}

// Every kind of drip but the heads reopened at once (each listener's first attack test) in turn,
// each against a listener of its own that `start` gives (its port; 0: it did not start) and `stop`
// ends; the figures of each printed under "{what}, {kind}".
inline void expect_fresh_addresses_answered_under_every_drip(const char* what, int first, std::size_t per_address,
                                                             const std::function<unsigned short()>& start,
                                                             const std::function<std::string(unsigned short)>& head,
                                                             const std::function<std::string(unsigned short)>& body_head,
                                                             const std::function<void()>& stop = {}) {
  for (std::size_t k = 1; k < 4; ++k) {
    const unsigned short port = start();
    if (!port) {
      ADD_FAILURE() << what << ": the listener did not start";
      return;
    }
    const DripKind kind = drip_kinds(head(port), body_head(port))[k];
    const std::string label = std::string(what) + ", " + kind.name;
    auto tries = fresh_addresses_under_drip_attack(label.c_str(), port, first, per_address, head(port), kind.start,
                                                   kind.reopen);
    EXPECT_GE(tries.rate(), 0.95) << label;
    if (stop) stop();
  }
}

}  // namespace nettest
