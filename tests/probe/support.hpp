// Helpers of the probe tests: the fake Host program started with a script of its own, the real
// program run with --probe against it, and reading the probe's lines.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "process.hpp"
#include "text_lines.hpp"

namespace vektest {

// The fake Host executable running one script; ended (and its record read) by stop().
class FakeHostProcess {
 public:
  FakeHostProcess(const nlohmann::json& script, const std::filesystem::path& dir, std::string token = "probe-secret-token-4f2a");
  ~FakeHostProcess();
  FakeHostProcess(const FakeHostProcess&) = delete;
  FakeHostProcess& operator=(const FakeHostProcess&) = delete;

  const std::string& url() const { return url_; }      // the URL line it printed
  std::string base() const;                             // "http://127.0.0.1:PORT"
  const std::string& token() const { return token_; }
  // Ends the fake and gives what it received: {"requests": [...], "frames": [...]}.
  nlohmann::json stop();
  // The "args" of every call of `method` in the record.
  static std::vector<nlohmann::json> calls(const nlohmann::json& record, const std::string& method);

 private:
  pid_t pid_ = -1;
  std::filesystem::path record_;
  std::string token_;
  std::string url_;
  std::optional<nlohmann::json> stopped_;
};

// The fake_host program's path.
std::string fake_host_program();

// A folder for one test, removed afterwards.
struct TestDir {
  std::filesystem::path path;
  explicit TestDir(const std::string& name);
  ~TestDir();
};

// The probe's environment of a test: its own HOME, configuration root and temporary folder.
std::map<std::string, std::optional<std::string>> probe_env(const std::filesystem::path& dir);

// The lines of a text, without their line feeds.
using vektest::lines_of;  // text_lines.hpp

// A small source checkout of the Host (pnpm-workspace.yaml and apps/cli) in `dir`.
std::filesystem::path make_checkout(const std::filesystem::path& dir);

}  // namespace vektest
