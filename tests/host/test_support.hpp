// Test helpers: temporary folders, environment overrides, executable scripts and a loopback
// HTTP server (one request per connection).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "loopback_listen.hpp"
#include "startup/env_guard.hpp"
#include "temp_folder.hpp"

namespace vektest {

namespace fs = std::filesystem;

struct TempDir {
  explicit TempDir(const char* tag = "vek-host") : folder(std::string(tag) + "-") {}
  TempFolder folder;
  const fs::path& path = folder;
};

inline void write_file(const fs::path& p, const std::string& text, bool executable = false) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
  if (executable) ::chmod(p.c_str(), 0755);
}

inline std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::vector<std::string> read_lines(const fs::path& p) {
  std::vector<std::string> out;
  std::ifstream in(p);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// True once the process is gone (or only a zombie is left of it).
inline bool process_gone(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  return close == std::string::npos || (close + 2 < stat.size() && stat[close + 2] == 'Z');
}

inline bool wait_until(const std::function<bool()>& pred,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pred();
}

struct HttpReply {
  int status = 200;
  std::string reason = "OK";
  std::string body;
  bool send_length = true;
  std::string extra_headers;  // "Name: value\r\n" lines

  HttpReply() = default;
  HttpReply(int st, std::string why, std::string text, bool length = true, std::string extra = {})
      : status(st), reason(std::move(why)), body(std::move(text)), send_length(length),
        extra_headers(std::move(extra)) {}
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<HttpReply(const std::string& path)>;
  explicit LoopbackHttpServer(Handler h) : handler_(std::move(h)) {
    fd_ = vektest::listen_on_loopback(port_);
    thread_ = std::thread([this] { run(); });
  }
  ~LoopbackHttpServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> requests() {
    std::lock_guard lk(m_);
    return requests_;
  }

 private:
  void run() {
    while (!stop_) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (stop_) return;
        continue;
      }
      std::string req;
      char buf[4096];
      while (req.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        req.append(buf, static_cast<size_t>(n));
      }
      {
        std::lock_guard lk(m_);
        requests_.push_back(req);
      }
      std::string path;
      if (auto sp = req.find(' '); sp != std::string::npos)
        path = req.substr(sp + 1, req.find(' ', sp + 1) - sp - 1);
      HttpReply r = handler_(path);
      std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + r.reason + "\r\n";
      if (r.send_length) head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
      head += r.extra_headers + "Connection: close\r\n\r\n";
      std::string all = head + r.body;
      size_t done = 0;
      while (done < all.size()) {
        ssize_t n = ::send(c, all.data() + done, all.size() - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      ::shutdown(c, SHUT_WR);
      ::close(c);
    }
  }

  Handler handler_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex m_;
  std::vector<std::string> requests_;
};

}  // namespace vektest
