// The scripted phone (tests/fakes/fake_phone.py) driven from the pairing tests: discovery
// datagrams, pairing API calls and exact bytes, from chosen loopback source addresses.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/process.hpp"
#include "host/test_support.hpp"
#include "test_paths.hpp"

namespace vektest {

class Phone {
 public:
  explicit Phone(unsigned short port, std::string from = "127.0.0.2") : port_(port), from_(std::move(from)) {}

  // {"status", "status_line", "headers", "body"}; body parsed as JSON into "json" when it is.
  nlohmann::json http(const std::string& method, const std::string& path, std::optional<std::string> body = {},
                      std::optional<std::string> from = {}) const {
    std::vector<std::string> args = {"http", method, path};
    if (body) args.insert(args.end(), {"--body", *body});
    auto out = run(args, from);
    if (out.contains("body")) {
      auto parsed = nlohmann::json::parse(out["body"].get<std::string>(), nullptr, false);
      if (!parsed.is_discarded()) out["json"] = parsed;
    }
    return out;
  }
  nlohmann::json post(const std::string& path, const nlohmann::json& body, std::optional<std::string> from = {}) const {
    return http("POST", path, body.dump(), from);
  }
  // The discovery reply's text, or none.
  std::optional<std::string> discover(unsigned short udp_port, const std::string& data,
                                      std::optional<std::string> from = {}) const {
    auto out = run_on(udp_port, {"udp", "--data", data, "--timeout", "0.7"}, from);
    if (out["reply"].is_null()) return std::nullopt;
    return out["reply"].get<std::string>();
  }
  // {"reply": text, "closed": bool} for exactly these bytes.
  nlohmann::json raw(const std::string& bytes, std::optional<std::string> from = {}, int drip_ms = 0) const {
    // Through a file: a command line holds no more than 128 KiB in one argument.
    vektest::TempDir dir("vek-phone");
    vektest::write_file(dir.path / "bytes", bytes);
    std::vector<std::string> args = {"raw", "--file", (dir.path / "bytes").string()};
    if (drip_ms) args.insert(args.end(), {"--drip-ms", std::to_string(drip_ms)});
    return run(args, from);
  }

  static veknative::base::ProcessSpec spec(std::vector<std::string> args) {
    veknative::base::ProcessSpec s;
    s.program = system_python();
    s.args = {test_source_dir() + "/fakes/fake_phone.py"};
    s.args.insert(s.args.end(), args.begin(), args.end());
    return s;
  }

 private:
  nlohmann::json run(std::vector<std::string> args, std::optional<std::string> from) const {
    return run_on(port_, std::move(args), from);
  }
  nlohmann::json run_on(unsigned short port, std::vector<std::string> args, std::optional<std::string> from) const {
    args.insert(args.begin() + 1, {"--port", std::to_string(port), "--from", from.value_or(from_)});
    auto out = veknative::base::run_process(spec(args), std::chrono::seconds(30));
    if (!out || veknative::base::exit_code_of(out->status) != 0) {
      ADD_FAILURE() << "fake phone failed: " << (out ? out->err : "cannot start");
      return nlohmann::json::object();
    }
    return nlohmann::json::parse(out->out);
  }
  unsigned short port_;
  std::string from_;
};

}  // namespace vektest
