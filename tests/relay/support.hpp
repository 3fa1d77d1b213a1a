// Test helpers of the relay tests: the scripted fake relay service (a Python program on an
// ephemeral loopback port), temporary configuration folders and small waits.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/process.hpp"
#include "fake_server.hpp"
#include "host/launch.hpp"
#include "host/test_support.hpp"
#include "net/http_client.hpp"
#include "test_paths.hpp"

namespace vektest {

namespace fs = std::filesystem;
using nlohmann::json;

inline fs::path fakes_dir() { return fs::path(vektest::test_source_dir()) / "fakes"; }

inline unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// Polls `pred` every 20 ms until it holds or `limit` passes.
inline bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pred();
}

// base64url without padding, for made-up tokens with claims.
inline std::string b64url(const std::string& in) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned val = 0;
  int bits = -6;
  for (unsigned char c : in) {
    val = (val << 8) + c;
    bits += 8;
    while (bits >= 0) {
      out.push_back(a[(val >> bits) & 0x3f]);
      bits -= 6;
    }
  }
  if (bits > -6) out.push_back(a[((val << 8) >> (bits + 8)) & 0x3f]);
  return out;
}
inline std::string token_with(const std::string& prefix, const json& claims) {
  return prefix + b64url(claims.dump()) + ".sig";
}

// A Host stand-in for relay launches: a sleeping child answering for `authority` (a loopback
// port the caller holds open), version 0.2.7, launch token "launch-tok". `pid` gets the child's.
inline veknative::Result<veknative::host::HostLaunch, std::string> stand_in_host(const std::string& authority,
                                                                                 pid_t* pid = nullptr) {
  veknative::base::ProcessSpec spec;
  spec.program = "/bin/sleep";
  spec.args = {"300"};
  spec.out = spec.err = veknative::base::Stdio::Null;
  auto child = veknative::base::Process::spawn(spec);
  if (!child) return veknative::err(std::string("spawn"));
  if (pid) *pid = child->pid();
  veknative::host::HostVersionRecord rec;
  rec.version = "0.2.7";
  vek::wire::HostEndpoint e{"http://" + authority, vek::wire::LaunchTokenAuth{"launch-tok"}};
  return veknative::host::HostLaunch{e, veknative::host::HostProcess(std::move(*child), rec)};
}

// The fake relay service as a child process.
class FakeRelay {
 public:
  // `bind`: the loopback address it listens on (a relay-gui.json naming 127.0.0.1 is not used).
  explicit FakeRelay(const json& script = json::object(), const fs::path& dir = {}, std::string bind = "127.0.0.1")
      : bind_(std::move(bind)) {
    dir_ = dir.empty() ? tmp_.path : dir;
    record_ = dir_ / "relay-requests.jsonl";
    fs::path script_file = dir_ / "relay-script.json";
    write_file(script_file, script.dump());
    server_.emplace(system_python(),
                    std::vector<std::string>{(fakes_dir() / "fake_relay.py").string(), "--script", script_file.string(),
                                             "--record", record_.string(), "--bind", bind_},
                    FakeServerProcess::Ending::CloseInput);
  }

  int port() const { return server_->port(); }
  std::string base_url() const { return "http://" + bind_ + ":" + std::to_string(port()); }
  // Replaces the replies of the routes the script names.
  void script(const json& s) {
    veknative::net::HttpClient client;
    veknative::net::HttpRequest req;
    req.method = "POST";
    req.url = base_url() + "/__script";
    req.body = s.dump();
    (void)client.send(req);
  }
  std::vector<json> requests() const { return vektest::recorded_requests(record_); }
  std::vector<json> requests(const std::string& route) const { return vektest::recorded_requests(record_, route); }
  std::size_t count(const std::string& route) const { return requests(route).size(); }

 private:
  std::string bind_;
  TempDir tmp_{"vek-fake-relay"};
  fs::path dir_, record_;
  std::optional<FakeServerProcess> server_;
};

}  // namespace vektest

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace vektest {

// A loopback TCP port that accepts connections and closes them at once, closed and reopened on
// the same port to stand for a Host that goes away and comes back.
class PortListener {
 public:
  PortListener() {
    open(0);
    acceptor_ = std::thread([this] {
      while (!quit_) {
        int fd = fd_.load();
        if (fd >= 0) {
          int c = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
          if (c >= 0) ::close(c);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~PortListener() {
    quit_ = true;
    acceptor_.join();
    close();
  }
  int port() const { return port_; }
  std::string authority() const { return "127.0.0.1:" + std::to_string(port_); }
  void close() {
    int fd = fd_.exchange(-1);
    if (fd >= 0) ::close(fd);
  }
  void reopen() { open(port_); }

 private:
  void open(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind");
    ::listen(fd, 64);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    fd_ = fd;
  }
  std::atomic<int> fd_{-1};
  std::atomic<bool> quit_{false};
  std::thread acceptor_;
  int port_ = 0;
};

}  // namespace vektest
