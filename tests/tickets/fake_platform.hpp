// The scripted fake ticket service (tests/fakes/fake_platform.py) as a child process on an
// ephemeral loopback port, with its record of requests.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/process.hpp"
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
    veknative::base::ProcessSpec spec;
    spec.program = vektest::system_python();
    spec.args = {(fs::path(vektest::test_source_dir()) / "fakes" / "fake_platform.py").string(), "--script",
                 script_file.string(), "--record", record_.string(), "--token", token_};
    spec.in = veknative::base::Stdio::Pipe;
    spec.out = veknative::base::Stdio::Pipe;
    spec.err = veknative::base::Stdio::Inherit;
    auto p = veknative::base::Process::spawn(spec);
    if (!p) throw std::runtime_error("cannot start fake_platform.py");
    process_ = std::move(*p);
    int fd = process_.take_stdout();
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(fd);
    if (line.rfind("PORT ", 0) != 0) throw std::runtime_error("fake_platform.py did not start: " + line);
    port_ = std::stoi(line.substr(5));
  }
  ~FakePlatform() {
    process_.close_stdin();
    if (!process_.wait_for(std::chrono::seconds(3))) {
      process_.kill_tree();
      process_.wait();
    }
  }
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  int port() const { return port_; }
  const std::string& token() const { return token_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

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

  std::vector<json> requests() const {
    std::vector<json> out;
    std::ifstream in(record_);
    std::string line;
    while (std::getline(in, line))
      if (!line.empty()) out.push_back(json::parse(line));
    return out;
  }
  std::vector<json> requests(const std::string& route) const {
    std::vector<json> out;
    for (auto& r : requests())
      if (r["route"].is_string() && r["route"] == route) out.push_back(r);
    return out;
  }

 private:
  vektest::TempDir tmp_{"vek-fake-platform"};
  std::string token_;
  fs::path record_;
  veknative::base::Process process_;
  int port_ = 0;
};

}  // namespace fake_platform
