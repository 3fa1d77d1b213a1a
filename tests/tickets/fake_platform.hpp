// The scripted fake ticket service (tests/fakes/fake_platform.py) as a child process on an
// ephemeral loopback port, with its record of requests.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_server.hpp"
#include "host/test_support.hpp"
#include "net/http_client.hpp"
#include "test_paths.hpp"

namespace fake_platform {

namespace fs = std::filesystem;
using nlohmann::json;

class FakePlatform {
 public:
  explicit FakePlatform(const json& script = json::object(), std::string token = "tok-1") : token_(std::move(token)) {
    record_ = tmp_.path / "platform-requests.jsonl";
    fs::path script_file = tmp_.path / "platform-script.json";
    std::ofstream(script_file) << script.dump();
    const std::string program = (fs::path(vektest::test_source_dir()) / "fakes" / "fake_platform.py").string();
    server_.emplace(vektest::system_python(),
                    std::vector<std::string>{program, "--script", script_file.string(), "--record", record_.string(),
                                             "--token", token_},
                    vektest::FakeServerProcess::Ending::CloseInput);
  }
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  int port() const { return server_->port(); }
  const std::string& token() const { return token_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port()); }

  // Replaces the replies of the routes the script names.
  void script(const json& s) const {
    veknative::net::HttpClient client;
    veknative::net::HttpRequest req;
    req.method = "POST";
    req.url = base_url() + "/__script";
    req.body = s.dump();
    (void)client.send(req);
  }
  // One route answering `replies` in order.
  void route(const std::string& name, const json& replies) const { script({{"routes", {{name, replies}}}}); }

  std::vector<json> requests() const { return vektest::recorded_requests(record_); }
  std::vector<json> requests(const std::string& route) const { return vektest::recorded_requests(record_, route); }

 private:
  vektest::TempDir tmp_{"vek-fake-platform"};
  std::string token_;
  fs::path record_;
  std::optional<vektest::FakeServerProcess> server_;
};

}  // namespace fake_platform
