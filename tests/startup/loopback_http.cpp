#include "loopback_http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace vektest {

namespace {

int bind_loopback(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    throw std::runtime_error("bind failed");
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

LoopbackHttp::LoopbackHttp(int status, std::string reason, std::string body)
    : status_(status), reason_(std::move(reason)), body_(std::move(body)) {
  listen_fd_ = bind_loopback(port_);
  ::listen(listen_fd_, 16);
  thread_ = std::thread([this] { serve(); });
}

LoopbackHttp::~LoopbackHttp() {
  stop_ = true;
  thread_.join();
  ::close(listen_fd_);
}

std::string LoopbackHttp::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> LoopbackHttp::request_lines() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackHttp::serve() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    std::string req;
    char buf[2048];
    while (req.find("\r\n\r\n") == std::string::npos) {
      pollfd q{c, POLLIN, 0};
      if (::poll(&q, 1, 2000) <= 0) break;
      ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      req.append(buf, static_cast<std::size_t>(n));
    }
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(req.substr(0, req.find("\r\n")));
    }
    std::string resp = "HTTP/1.1 " + std::to_string(status_) + " " + reason_ +
                       "\r\nContent-Type: application/json\r\nContent-Length: " +
                       std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
    const char* p2 = resp.data();
    std::size_t left = resp.size();
    while (left > 0) {
      ssize_t n = ::write(c, p2, left);
      if (n <= 0) break;
      p2 += n;
      left -= static_cast<std::size_t>(n);
    }
    ::close(c);
  }
}

int closed_loopback_port() {
  int port = 0;
  int fd = bind_loopback(port);
  ::close(fd);  // bound but never listening, then released: connections are refused
  return port;
}

}  // namespace vektest
