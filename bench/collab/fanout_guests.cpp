// The guests of room_fanout.py: GUESTS WebSocket clients of the room at 127.0.0.1:PORT/c/ROOM/ws
// (ROOM "room1" when not given),
// each with the cookie of its line in COOKIES (none when the file is "-"), every ten from an
// address of their own (127.0.1.k), as a room's guests come from their own machines. One thread
// reads them all (epoll), so that reading costs the measured server nothing but the sockets; it
// notes when each guest got each stream delta (by the number its text starts with; a delta of a
// whole reply so far in pieces "|N T …", by its pieces: a piece has come once a delta holds it)
// and answers pings. The first SLOW guests never read: their server must drop them without the others slowing.
// Prints "connected K" once every socket is open; a line "stop" on its standard input (or its end)
// makes it print one JSON line: the messages each reading guest got, and over the messages every
// reading guest got, the spread of their arrival (last guest's minus first guest's, p50 and p99)
// and the delay from publishing to the last guest (p50 and p99), in milliseconds.
// Usage: bench_fanout_guests PORT GUESTS COOKIES [SLOW [ROOM]]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::int64_t steady_ns() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// When each message was published, by its number (the second number of its text).
std::vector<std::int64_t> published;

struct Guest {
  int fd = -1;
  std::string in;
  std::vector<std::int64_t> at;  // by message number; 0: not come
  std::size_t got = 0;
};

bool send_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}

int open_guest(int port, int k, const std::string& cookie, const std::string& room) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl((127u << 24) | (1u << 8) | unsigned(k / 10 + 1));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return ::close(fd), -1;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(std::uint16_t(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return ::close(fd), -1;
  const std::string host = "127.0.0.1:" + std::to_string(port);
  std::string request =
      "GET /c/" + room + "/ws HTTP/1.1\r\nHost: " + host +
      "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
      "Sec-WebSocket-Version: 13\r\nOrigin: http://" +
      host + "\r\n";
  if (!cookie.empty()) request += "Cookie: vekn_collab=" + cookie + "\r\n";
  request += "\r\n";
  if (!send_all(fd, request)) return ::close(fd), -1;
  // The answer's head, a byte at a time: what follows it is the first message's.
  std::string head;
  char c;
  while (head.size() < 8192 && head.find("\r\n\r\n") == std::string::npos) {
    if (::recv(fd, &c, 1, 0) != 1) return ::close(fd), -1;
    head.push_back(c);
  }
  if (head.rfind("HTTP/1.1 101", 0) != 0) {
    std::fprintf(stderr, "guest %d: %s\n", k, head.substr(0, head.find('\r')).c_str());
    return ::close(fd), -1;
  }
  return fd;
}

// Takes the whole frames off the guest's input; answers pings. False once the server closed.
bool read_frames(Guest& g, std::int64_t now) {
  std::size_t at = 0;
  bool open = true;
  while (g.in.size() - at >= 2) {
    const auto* b = reinterpret_cast<const unsigned char*>(g.in.data() + at);
    const int opcode = b[0] & 0x0f;
    std::uint64_t len = b[1] & 0x7f;
    std::size_t head = 2;
    if (len == 126) {
      if (g.in.size() - at < 4) break;
      len = (std::uint64_t(b[2]) << 8) | b[3];
      head = 4;
    } else if (len == 127) {
      if (g.in.size() - at < 10) break;
      len = 0;
      for (int i = 0; i < 8; ++i) len = (len << 8) | b[2 + i];
      head = 10;
    }
    if (g.in.size() - at - head < len) break;
    const std::string_view payload(g.in.data() + at + head, len);
    if (opcode == 1 && payload.find("\"type\":\"delta\"") != std::string_view::npos) {
      const auto t = payload.find("\"text\":\"");
      if (t != std::string_view::npos && payload.find('|', t) != std::string_view::npos) {
        // A whole reply so far, in pieces "|N T …": every piece up to its last one has come
        // (those it had not had before, read back from the last until one it had).
        for (auto bar = payload.rfind('|'); bar != std::string_view::npos && bar > t;
             bar = payload.rfind('|', bar - 1)) {
          char* rest = nullptr;
          const std::size_t seq = std::strtoull(payload.data() + bar + 1, &rest, 10);
          if (seq == 0) continue;
          if (g.at.size() <= seq) g.at.resize(std::max(seq + 1, g.at.size() * 2), 0);
          if (g.at[seq] != 0) break;
          if (published.size() <= seq) published.resize(std::max(seq + 1, published.size() * 2), 0);
          published[seq] = std::strtoll(rest, nullptr, 10);
          ++g.got;
          g.at[seq] = now;
          if (bar == 0) break;
        }
      } else if (t != std::string_view::npos) {
        char* rest = nullptr;
        const std::size_t seq = std::strtoull(payload.data() + t + 8, &rest, 10);
        if (seq > 0) {
          if (published.size() <= seq) published.resize(std::max(seq + 1, published.size() * 2), 0);
          published[seq] = std::strtoll(rest, nullptr, 10);
          if (g.at.size() <= seq) g.at.resize(std::max(seq + 1, g.at.size() * 2), 0);
          if (g.at[seq] == 0) ++g.got;
          g.at[seq] = now;
        }
      }
    } else if (opcode == 9) {
      // A pong, masked with a zero key, as a client's frames are.
      std::string pong{char(0x8a), char(0x80 | payload.size()), 0, 0, 0, 0};
      pong.append(payload);
      send_all(g.fd, pong);
    } else if (opcode == 8) {
      open = false;
    }
    at += head + len;
  }
  g.in.erase(0, at);
  return open;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s PORT GUESTS COOKIES [SLOW [ROOM]]\n", argv[0]);
    return 2;
  }
  const int port = std::atoi(argv[1]), n = std::atoi(argv[2]);
  const int slow = argc > 4 ? std::atoi(argv[4]) : 0;
  const std::string room = argc > 5 ? argv[5] : "room1";
  std::vector<std::string> cookies;
  if (std::string(argv[3]) != "-") {
    std::ifstream in(argv[3]);
    for (std::string line; std::getline(in, line);) cookies.push_back(line);
  }
  std::vector<Guest> guests(static_cast<std::size_t>(n));
  const int ep = ::epoll_create1(EPOLL_CLOEXEC);
  int connected = 0;
  for (int k = 0; k < n; ++k) {
    Guest& g = guests[std::size_t(k)];
    g.fd = open_guest(port, k, std::size_t(k) < cookies.size() ? cookies[std::size_t(k)] : std::string(), room);
    if (g.fd < 0) continue;
    ++connected;
    if (k < slow) {
      // A guest that stops reading: a small window, so its server's queue is what fills.
      int small = 4096;
      ::setsockopt(g.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
      continue;
    }
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u32 = std::uint32_t(k);
    ::epoll_ctl(ep, EPOLL_CTL_ADD, g.fd, &e);
  }
  epoll_event e{};
  e.events = EPOLLIN;
  e.data.u32 = ~0u;
  ::epoll_ctl(ep, EPOLL_CTL_ADD, 0, &e);
  std::printf("connected %d\n", connected);
  std::fflush(stdout);
  std::string command;
  char buffer[65536];
  bool stop = false;
  while (!stop) {
    epoll_event events[64];
    const int ready = ::epoll_wait(ep, events, 64, -1);
    const std::int64_t now = steady_ns();
    for (int i = 0; i < ready; ++i) {
      if (events[i].data.u32 == ~0u) {
        const ssize_t r = ::read(0, buffer, sizeof buffer);
        if (r <= 0)
          stop = true;
        else
          command.append(buffer, std::size_t(r));
        if (command.find("stop") != std::string::npos) stop = true;
        continue;
      }
      Guest& g = guests[events[i].data.u32];
      const ssize_t r = ::recv(g.fd, buffer, sizeof buffer, 0);
      if (r <= 0) {
        ::epoll_ctl(ep, EPOLL_CTL_DEL, g.fd, nullptr);
        continue;
      }
      g.in.append(buffer, std::size_t(r));
      if (!read_frames(g, now)) ::epoll_ctl(ep, EPOLL_CTL_DEL, g.fd, nullptr);
    }
  }
  // The figures over the reading guests that opened.
  std::vector<const Guest*> reading;
  for (int k = slow; k < n; ++k)
    if (guests[std::size_t(k)].fd >= 0) reading.push_back(&guests[std::size_t(k)]);
  std::size_t last = 0;
  for (const Guest* g : reading) last = std::max(last, g->at.size());
  std::vector<double> spread, delay;
  for (std::size_t seq = 1; seq < last; ++seq) {
    std::int64_t first = 0, latest = 0;
    bool all = true;
    for (const Guest* g : reading) {
      const std::int64_t t = seq < g->at.size() ? g->at[seq] : 0;
      if (t == 0) {
        all = false;
        break;
      }
      first = first == 0 ? t : std::min(first, t);
      latest = std::max(latest, t);
    }
    if (!all) continue;
    spread.push_back(double(latest - first) / 1e6);
    if (seq < published.size() && published[seq] > 0) delay.push_back(double(latest - published[seq]) / 1e6);
  }
  std::string got;
  for (const Guest* g : reading) got += (got.empty() ? "" : ",") + std::to_string(g->got);
  std::printf(
      "{\"connected\": %d, \"reading\": %zu, \"got\": [%s], \"spread_p50\": %.3f, \"spread_p99\": %.3f, "
      "\"delay_p50\": %.3f, \"delay_p99\": %.3f, \"complete\": %zu}\n",
      connected, reading.size(), got.c_str(), percentile(spread, 0.5), percentile(spread, 0.99), percentile(delay, 0.5),
      percentile(delay, 0.99), spread.size());
  return 0;
}
