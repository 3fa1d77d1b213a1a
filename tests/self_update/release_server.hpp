// The scripted release server (tests/fakes/release_server.py) as a child process on an ephemeral
// loopback port, plain or behind a throw-away CA made with openssl for the test.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/process.hpp"
#include "temp_folder.hpp"

namespace vektest {

void write_file(const std::filesystem::path& path, std::string_view bytes);
std::string read_file(const std::filesystem::path& path);
// Lower-case hex SHA-256 of the bytes (sha256_hex.cpp, with OpenSSL).
std::string sha256_hex(std::string_view bytes);

class ReleaseServer {
 public:
  explicit ReleaseServer(bool tls = false);
  ~ReleaseServer();
  ReleaseServer(const ReleaseServer&) = delete;
  ReleaseServer& operator=(const ReleaseServer&) = delete;

  std::string base_url() const;  // "http(s)://127.0.0.1:PORT"
  int port() const { return port_; }
  const std::filesystem::path& root() const { return root_; }
  // The CA that signed the server's certificate (tls only).
  std::filesystem::path ca_file() const { return root_ / "ca.pem"; }

  // Writes a file under the server's root (manifests/…, policy/…, files/…).
  void put(const std::string& relative, std::string_view bytes) const;
  // One JSON object per request, in arrival order.
  std::vector<std::string> requests() const;
  std::vector<std::string> events() const;

 private:
  TempFolder root_{"vek-update-server-"};  // removed once the server has ended
  bool tls_;
  int port_ = 0;
  veknative::base::Process process_;
};

}  // namespace vektest
