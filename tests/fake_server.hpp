// A scripted fake server run as a child process that prints its loopback port on the first line
// of its standard output; ended with its process group when the test is done.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/process.hpp"

namespace vektest {

class FakeServerProcess {
 public:
  // How the server ends with the test: killed at once, or told by the end of its standard input
  // (so that it writes out what it recorded) and killed only when it has not ended in 3 s.
  enum class Ending { Kill, CloseInput };

  // The first line of its output is the port, alone or after "PORT ".
  FakeServerProcess(std::string program, std::vector<std::string> args, Ending ending = Ending::Kill)
      : ending_(ending) {
    namespace vb = veknative::base;
    vb::ProcessSpec spec;
    spec.program = std::move(program);
    spec.args = std::move(args);
    if (ending_ == Ending::CloseInput) spec.in = vb::Stdio::Pipe;
    spec.out = vb::Stdio::Pipe;
    spec.err = vb::Stdio::Inherit;
    auto p = vb::Process::spawn(spec);
    if (!p) throw std::runtime_error("fake server did not start: " + spec.program.string());
    process_ = std::move(*p);
    const int fd = process_.take_stdout();
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
    ::close(fd);
    const std::string digits = line.rfind("PORT ", 0) == 0 ? line.substr(5) : line;
    port_ = std::atoi(digits.c_str());
    if (port_ <= 0) throw std::runtime_error("fake server gave no port: " + spec.program.string() + ": " + line);
  }
  ~FakeServerProcess() {
    if (ending_ == Ending::CloseInput) {
      process_.close_stdin();
      if (process_.wait_for(std::chrono::seconds(3))) return;
    }
    process_.kill_tree();
    process_.wait();
  }
  FakeServerProcess(const FakeServerProcess&) = delete;
  FakeServerProcess& operator=(const FakeServerProcess&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return process_.pid(); }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  veknative::base::Process process_;
  Ending ending_;
  int port_ = 0;
};

// The requests a fake wrote to its record file, one JSON object a line (none while the file is
// missing); with `route`, only those whose "route" is that text.
inline std::vector<nlohmann::json> recorded_requests(const std::filesystem::path& record,
                                                     const std::optional<std::string>& route = std::nullopt) {
  std::vector<nlohmann::json> out;
  std::ifstream in(record);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    auto r = nlohmann::json::parse(line);
    if (route && !(r.is_object() && r.value("route", nlohmann::json()) == *route)) continue;
    out.push_back(std::move(r));
  }
  return out;
}

// A port of 127.0.0.1 that is free now (SOCK_STREAM or SOCK_DGRAM), for the services that take
// their ports from settings rather than choosing their own; 0 when none could be had. Taken from
// below the kernel's range of ephemeral ports: one from that range, free when looked at, can be
// given to another test's connection or bind to port 0 before the service binds it.
inline std::uint16_t free_loopback_port(int type = SOCK_STREAM) {
  const auto try_bind = [type](std::uint16_t port) -> std::uint16_t {
    const int fd = ::socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    socklen_t len = sizeof a;
    const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    if (fd >= 0) ::close(fd);
    return ok ? ntohs(a.sin_port) : 0;
  };
  int ephemeral_low = 32768;
  if (std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range"); range) range >> ephemeral_low;
  constexpr int kLowest = 10000;
  if (ephemeral_low > kLowest + 100) {
    std::mt19937 pick(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
    std::uniform_int_distribution<int> in_range(kLowest, ephemeral_low - 1);
    for (int attempt = 0; attempt < 200; ++attempt)
      if (const std::uint16_t port = try_bind(static_cast<std::uint16_t>(in_range(pick)))) return port;
  }
  return try_bind(0);
}

}  // namespace vektest
