// A one-route HTTP stand-in on 127.0.0.1 that answers every request with a fixed reply.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vektest {

class LoopbackHttp {
 public:
  LoopbackHttp(int status, std::string reason, std::string body);
  ~LoopbackHttp();
  LoopbackHttp(const LoopbackHttp&) = delete;
  LoopbackHttp& operator=(const LoopbackHttp&) = delete;

  std::string base_url() const;  // "http://127.0.0.1:PORT"
  std::vector<std::string> request_lines() const;

 private:
  void serve();
  int listen_fd_ = -1;
  int port_ = 0;
  int status_;
  std::string reason_, body_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// A loopback port with nothing listening on it.
int closed_loopback_port();

}  // namespace vektest
