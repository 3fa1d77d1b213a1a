// The real program's window under a virtual X server, against the fake Host and the scripted
// release server: the first automatic check reaches the release server about 2 s after start,
// through the update service, and no second check follows right after it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/process.hpp"
#include "test_paths.hpp"
#include "self_update/release_server.hpp"

namespace vb = veknative::base;

namespace {

int manifest_requests(const vektest::ReleaseServer& server) {
  int n = 0;
  for (const auto& line : server.requests()) {
    auto entry = nlohmann::json::parse(line, nullptr, false);
    if (entry.is_object() && entry.value("path", "") == "/vek-native/update/stable.json") ++n;
  }
  return n;
}

vb::Process start(const std::string& program, std::vector<std::string> args,
                  std::vector<std::pair<std::string, std::string>> env, bool piped_out) {
  vb::ProcessSpec spec;
  spec.program = program;
  spec.args = std::move(args);
  spec.env = std::move(env);
  spec.env_remove = {"VEK_DISABLE_UPDATE_CHECK", "VEK_UPDATE_MANIFEST", "VEK_UPDATE_SOURCE", "VEK_UPDATE_CHANNEL"};
  spec.out = piped_out ? vb::Stdio::Pipe : vb::Stdio::Null;
  spec.err = vb::Stdio::Null;
  auto p = vb::Process::spawn(spec);
  if (!p) throw std::runtime_error(program + " did not start");
  return std::move(*p);
}

TEST(UpdateWindow, FirstCheckAboutTwoSecondsAfterStart) {
  vektest::ReleaseServer server;
  const std::string body = "#!/bin/sh\nexit 0\n";
  server.put("files/VEKNative-0.3.0.AppImage", body);
  nlohmann::json rel = {{"version", "0.3.0"},
                        {"download_url", server.base_url() + "/files/VEKNative-0.3.0.AppImage"},
                        {"sha256", vektest::sha256_hex(body)}};
  server.put("manifests/stable.json",
             nlohmann::json({{"schema", 1}, {"app", "vek-native"}, {"channel", "stable"}, {"platforms", {{"linux", rel}}}}).dump());

  vb::Process host = start(vektest::fake_host_bin(), {"web", "--token", "t0ken"}, {}, true);
  std::string line, url;
  {
    const int fd = host.take_stdout();
    char c = 0;
    while (url.empty() && ::read(fd, &c, 1) == 1) {
      if (c != '\n') {
        line += c;
        continue;
      }
      if (line.rfind("http://", 0) == 0) url = line;
      line.clear();
    }
    ::close(fd);
  }
  ASSERT_FALSE(url.empty());

  const vektest::TempFolder home("vek-update-window-home-");
  const auto started = std::chrono::steady_clock::now();
  vb::Process window = start(vektest::veknative_bin(), {"--url", url},
                             {{"HOME", home.string()},
                              {"VEK_CONFIG_ROOT", (home / "config").string()},
                              {"XDG_DATA_HOME", (home / "data").string()},
                              {"VEK_UPDATE_SERVER", server.base_url()},
                              {"QT_QPA_PLATFORM", "xcb"}},
                             false);
  std::optional<std::chrono::steady_clock::duration> seen;
  while (!seen && std::chrono::steady_clock::now() - started < std::chrono::seconds(20) && !window.try_wait()) {
    if (manifest_requests(server) > 0) seen = std::chrono::steady_clock::now() - started;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(seen) << "no update check reached the release server";
  EXPECT_GE(*seen, std::chrono::milliseconds(1950));  // never before the 2 s of the first check
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(manifest_requests(server), 1);  // the next one is due 1800 s later
  EXPECT_FALSE(window.try_wait()) << "the window ended";
  window.kill_tree();
  window.wait();
  host.kill_tree();
  host.wait();
}

}  // namespace
