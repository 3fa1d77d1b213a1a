// Plain loopback sockets for the benchmarks' stand-in servers and clients.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vekbench {

// A listening socket on 127.0.0.1 at a port the system picks (written to `port`).
inline int listen_loopback(unsigned short& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd, 1024);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// A connected socket to 127.0.0.1:port, or -1.
inline int connect_loopback(unsigned short port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Writes every byte unless the peer goes away.
inline void write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Reads up to the end of an HTTP request head (or until the peer stops); what came in.
inline std::string read_head(int fd) {
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    head.append(buf, static_cast<std::size_t>(n));
  }
  return head;
}

// A connected socket from the loopback address `from` (such as "127.0.0.2") to 127.0.0.1:port, or -1.
inline int connect_from(const char* from, unsigned short port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in src{};
  src.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &src.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The descriptors this process holds, counted through a listing of /proc/self/fd opened once, so
// that counting needs no descriptor of its own when none is left.
inline int open_descriptors(DIR* listing) {
  if (!listing) return 0;
  ::rewinddir(listing);
  int n = 0;
  while (dirent* e = ::readdir(listing))
    if (e->d_name[0] != '.') ++n;
  return n - 1;  // the listing's own
}

// What real clients beside slow ones got: requests answered and failed, and the most
// descriptors this process held at once meanwhile.
struct RealClientFigures {
  int answered = 0, failed = 0, peak_descriptors = 0;
};

// `clients` threads each ask `request` (which ends its connection) on a new connection to
// 127.0.0.1:port from the address `from(client)`, until `how_long` has passed; `served(reply)`
// tells an answer from a failure. A sampler counts this process's descriptors every 10 ms.
inline RealClientFigures run_real_clients(unsigned short port, int clients, std::chrono::seconds how_long,
                                          const std::function<std::string(int)>& from, const std::string& request,
                                          const std::function<bool(const std::string&)>& served) {
  DIR* listing = ::opendir("/proc/self/fd");
  std::atomic<bool> done{false};
  std::atomic<int> peak{0}, answered{0}, failed{0};
  std::thread sampler([&] {
    while (!done) {
      int n = open_descriptors(listing);
      int p = peak.load();
      while (n > p && !peak.compare_exchange_weak(p, n)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const auto until = std::chrono::steady_clock::now() + how_long;
  std::vector<std::thread> real;
  for (int c = 0; c < clients; ++c)
    real.emplace_back([&, c] {
      const std::string source = from(c);
      char buf[4096];
      while (std::chrono::steady_clock::now() < until) {
        int fd = connect_from(source.c_str(), port);
        if (fd < 0) {
          ++failed;
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          continue;
        }
        timeval tv{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        write_all(fd, request.data(), request.size());
        std::string got;
        for (;;) {
          ssize_t n = ::recv(fd, buf, sizeof buf, 0);
          if (n <= 0) break;
          got.append(buf, static_cast<std::size_t>(n));
        }
        ::close(fd);
        if (served(got))
          ++answered;
        else
          ++failed;
      }
    });
  for (auto& t : real) t.join();
  done = true;
  sampler.join();
  if (listing) ::closedir(listing);
  return {answered.load(), failed.load(), peak.load()};
}

}  // namespace vekbench
