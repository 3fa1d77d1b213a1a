// Heads dripped from many loopback addresses at once, the way a few dozen machines (or one that
// holds a block of addresses) would keep a listener's slots: each address opens as many
// connections as it may, sends the start of a head, then one byte every few seconds, and opens a
// new connection whenever one is closed. Beside it, fresh addresses ask for a page and time how
// long the answer takes.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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
  DripAttack(unsigned short port, std::vector<std::string> from, std::size_t per_address, std::string head_start,
             std::chrono::milliseconds drip = std::chrono::seconds(3))
      : port_(port), head_(std::move(head_start)), drip_(drip) {
    for (const auto& a : from)
      for (std::size_t i = 0; i < per_address; ++i) conns_.push_back(Conn{a});
    thread_ = std::thread([this] { run(); });
  }
  ~DripAttack() {
    stop_ = true;
    thread_.join();
    for (auto& c : conns_)
      if (c.fd >= 0) ::close(c.fd);
  }
  DripAttack(const DripAttack&) = delete;
  DripAttack& operator=(const DripAttack&) = delete;

  std::size_t opened() const { return opened_; }  // connections opened so far (reopens included)

 private:
  struct Conn {
    std::string from;
    int fd = -1;
    bool started = false;  // the start of the head went out
    std::chrono::steady_clock::time_point next_drip{};
  };

  void open(Conn& c) {
    c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in src{};
    src.sin_family = AF_INET;
    ::inet_pton(AF_INET, c.from.c_str(), &src.sin_addr);
    ::bind(c.fd, reinterpret_cast<sockaddr*>(&src), sizeof src);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    (void)::connect(c.fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    c.started = false;
    ++opened_;
  }

  void run() {
    std::vector<pollfd> polls;
    while (!stop_) {
      const auto now = std::chrono::steady_clock::now();
      polls.clear();
      for (auto& c : conns_) {
        if (c.fd < 0) open(c);
        polls.push_back(pollfd{c.fd, static_cast<short>(c.started ? POLLIN : POLLOUT), 0});
      }
      ::poll(polls.data(), polls.size(), 20);
      for (std::size_t i = 0; i < conns_.size(); ++i) {
        auto& c = conns_[i];
        const short ev = polls[i].revents;
        if (ev & (POLLERR | POLLHUP | POLLNVAL)) {
          reopen(c);
          continue;
        }
        if (!c.started && (ev & POLLOUT)) {
          if (::send(c.fd, head_.data(), head_.size(), MSG_NOSIGNAL) <= 0) {
            reopen(c);
            continue;
          }
          c.started = true;
          c.next_drip = now + drip_;
        } else if (c.started && (ev & POLLIN)) {
          char sink[4096];
          if (::recv(c.fd, sink, sizeof sink, 0) <= 0) reopen(c);  // closed (or refused, then closed)
        } else if (c.started && now >= c.next_drip) {
          if (::send(c.fd, "a", 1, MSG_NOSIGNAL) <= 0) reopen(c);
          c.next_drip = now + drip_;
        }
      }
    }
  }
  void reopen(Conn& c) {
    ::close(c.fd);
    c.fd = -1;  // opened again on the next turn
  }

  unsigned short port_;
  std::string head_;
  std::chrono::milliseconds drip_;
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

// The attack each listener is tried with: sixty-four addresses over four networks
// ("127.{first}.k.x") drip heads into `per_address` connections each, reopening every one closed;
// then forty fresh addresses, every other one in an attacking network and the rest each in a
// network of its own ("127.{first + 1}.i.9"), ask for the page. `head` is the request line and
// the Host line, each ended by CRLF; the page is answered when its reply starts "HTTP/1.1 200".
inline FreshTries fresh_addresses_under_drip_attack(const char* what, unsigned short port, int first,
                                                    std::size_t per_address, const std::string& head) {
  DripAttack attack(port, spread_addresses(first, 64, 4), per_address, head + "X-Pad: ");
  if (!eventually([&] { return attack.opened() >= 64 * per_address; }, std::chrono::seconds(10))) {
    std::printf("%s: the attack opened only %zu connections\n", what, attack.opened());
    return {};
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto fresh = [first](int i) {
    return i % 2 ? "127." + std::to_string(first + 1) + "." + std::to_string(i) + ".9"
                 : "127." + std::to_string(first) + "." + std::to_string(i % 4) + "." + std::to_string(100 + i);
  };
  return try_fresh_addresses(what, port, fresh, head + "Connection: close\r\n\r\n", "HTTP/1.1 200", 40);
}

}  // namespace nettest
