#include "support.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include "test_paths.hpp"

extern char** environ;

namespace vektest {

namespace fs = std::filesystem;
using nlohmann::json;

std::string fake_host_program() { return vektest::fake_host_bin(); }

FakeHostProcess::FakeHostProcess(const json& script, const fs::path& dir, std::string token)
    : record_(dir / "fake-record.json"), token_(std::move(token)) {
  fs::create_directories(dir);
  const fs::path script_file = dir / "fake-script.json";
  std::ofstream(script_file) << script.dump();
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  std::vector<std::string> args{fake_host_program(), "--script", script_file.string(), "--record",
                                record_.string(), "--token", token_};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    throw std::runtime_error("cannot start the fake Host");
  }
  std::string text;
  char buf[512];
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (text.find("?token=") == std::string::npos || text.find('\n', text.find("?token=")) == std::string::npos) {
    pollfd p{out[0], POLLIN, 0};
    if (std::chrono::steady_clock::now() > until || ::poll(&p, 1, 1000) < 0) break;
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  for (const auto& l : lines_of(text))
    if (l.rfind("http://", 0) == 0) url_ = l;
  if (url_.empty()) throw std::runtime_error("the fake Host printed no URL: " + text);
}

FakeHostProcess::~FakeHostProcess() { (void)stop(); }

std::string FakeHostProcess::base() const { return url_.substr(0, url_.find("/?")); }

json FakeHostProcess::stop() {
  if (stopped_) return *stopped_;
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  std::ifstream in(record_);
  std::stringstream ss;
  ss << in.rdbuf();
  json record = json::parse(ss.str(), nullptr, false);
  stopped_ = record.is_discarded() ? json::object() : record;
  return *stopped_;
}

std::vector<json> FakeHostProcess::calls(const json& record, const std::string& method) {
  std::vector<json> out;
  if (!record.contains("requests")) return out;
  for (const auto& r : record["requests"]) {
    const std::string target = r.value("target", "");
    if (target != "/api/" + method) continue;
    json body = json::parse(r.value("body", ""), nullptr, false);
    if (body.is_discarded() || !body.is_object()) continue;
    out.push_back(body.contains("payload") && body["payload"].contains("args") ? body["payload"]["args"] : json());
  }
  return out;
}

TestDir::TestDir(const std::string& name) : path(fresh_dir("vek-probe-", name)) {}
TestDir::~TestDir() {
  std::error_code ec;
  fs::remove_all(path, ec);
}

std::map<std::string, std::optional<std::string>> probe_env(const fs::path& dir) {
  fs::create_directories(dir / "home");
  fs::create_directories(dir / "tmp");
  return {{"HOME", (dir / "home").string()},
          {"VEK_CONFIG_ROOT", (dir / "config").string()},
          {"XDG_CONFIG_HOME", (dir / "xdg-config").string()},
          {"XDG_DATA_HOME", (dir / "data").string()},
          {"TMPDIR", (dir / "tmp").string()},
          {"VEK_NATIVE_REPO", std::nullopt},
          {"VEKNATIVE_REPO", std::nullopt},
          {"VEK_NATIVE_URL", std::nullopt},
          {"VEKNATIVE_URL", std::nullopt},
          {"DISPLAY", std::nullopt},
          {"SPDLOG_LEVEL", "warn"}};
}

fs::path make_checkout(const fs::path& dir) {
  fs::create_directories(dir / "apps" / "cli");
  std::ofstream(dir / "pnpm-workspace.yaml") << "packages: [apps/*]\n";
  std::ofstream(dir / "apps" / "cli" / "package.json") << R"({"name":"vek"})";
  std::ofstream(dir / "package.json") << R"({"version":"0.2.7"})";
  return dir;
}

}  // namespace vektest
