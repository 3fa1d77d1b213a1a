// The update service's thread against the scripted release server: jobs answer in the order
// asked, away from the caller's thread, and stopping the service abandons a stalled download
// without leaving its file behind.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "self_update/release_server.hpp"
#include "self_update/service.hpp"

namespace vu = veknative::self_update;
namespace fs = std::filesystem;

namespace {

TEST(UpdateService, ChecksAndDownloadsAnswerInOrderOnItsThread) {
  vektest::ReleaseServer server;
  const std::string body = "#!/bin/sh\necho installer\n";
  server.put("files/VEKNative-0.3.0.AppImage", body);
  const std::string url = server.base_url() + "/files/VEKNative-0.3.0.AppImage";
  nlohmann::json rel = {{"version", "0.3.0"}, {"download_url", url}, {"sha256", vektest::sha256_hex(body)}};
  server.put("manifests/stable.json",
             nlohmann::json({{"schema", 1}, {"app", "vek-native"}, {"channel", "stable"}, {"platforms", {{"linux", rel}}}}).dump());
  vu::UpdateSettings s = vu::default_update_settings();
  s.server = server.base_url();
  s.platform = vu::UpdatePlatform::Linux;
  const vektest::TempFolder downloads("vek-update-service-downloads-");

  std::promise<vu::CheckResult> checked;
  std::promise<vu::UpdateService::DownloadResult> downloaded;
  std::thread::id caller = std::this_thread::get_id(), check_thread, download_thread;
  std::vector<std::string> order;
  std::uint64_t last_written = 0;
  {
    vu::UpdateService service;
    service.check(s, [&](vu::CheckResult r) {
      check_thread = std::this_thread::get_id();
      order.push_back("check");
      checked.set_value(std::move(r));
    });
    vu::InstallerDownload req{url, "0.3.0", vu::UpdatePlatform::Linux, std::nullopt, downloads, std::chrono::seconds(5), {}};
    service.download(
        req, [&](const vu::InstallerProgress& p) { last_written = p.written; },
        [&](vu::UpdateService::DownloadResult r) {
          download_thread = std::this_thread::get_id();
          order.push_back("download");
          downloaded.set_value(std::move(r));
        });
    auto check = checked.get_future().get();
    ASSERT_TRUE(check) << check.error().text();
    ASSERT_TRUE(check.value().release);
    EXPECT_EQ(check.value().release->version, "0.3.0");
    auto file = downloaded.get_future().get();
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(vektest::read_file(*file), body);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"check", "download"}));
  EXPECT_NE(check_thread, caller);
  EXPECT_EQ(check_thread, download_thread);
  EXPECT_EQ(last_written, body.size());
}

TEST(UpdateService, StoppingAbandonsAStalledDownloadAndLeavesNoFile) {
  vektest::ReleaseServer server;
  server.put("files/half.AppImage", std::string(200000, 'h'));
  const vektest::TempFolder downloads("vek-update-service-stall-");
  std::promise<void> started;
  bool answered = false;
  std::string error;
  const auto t0 = std::chrono::steady_clock::now();
  vu::ManifestRelease rel;
  rel.download_url = server.base_url() + "/stall/half.AppImage";
  rel.sha256 = vektest::sha256_hex(std::string(200000, 'h'));
  vu::remember_release_digest(rel);
  {
    vu::UpdateService service;
    vu::InstallerDownload req{server.base_url() + "/stall/half.AppImage", "0.3.0", vu::UpdatePlatform::Linux,
                              std::nullopt, downloads, std::chrono::seconds(60), {}};
    bool told = false;
    service.download(
        req,
        [&](const vu::InstallerProgress&) {
          if (!std::exchange(told, true)) started.set_value();
        },
        [&](vu::UpdateService::DownloadResult r) {
          answered = true;
          if (!r) error = r.error();
        });
    started.get_future().wait();
  }  // the destructor stops the transfer and joins
  // Given up at once, not after the 60 s stall limit.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(50));
  EXPECT_TRUE(answered);
  EXPECT_FALSE(error.empty());
  std::error_code ec;
  EXPECT_TRUE(fs::is_empty(downloads, ec));
}

}  // namespace

namespace {

std::size_t threads_of_this_process() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// The first check comes seconds after the window is up: until a job is asked for, the service
// keeps no thread, and a service stopped before any job starts none for the jobs asked after.
TEST(UpdateService, StartsItsThreadWithTheFirstJobAndNoneOnceStopped) {
  vektest::ReleaseServer server;
  server.put("manifests/stable.json", "{}");
  vu::UpdateSettings s = vu::default_update_settings();
  s.server = server.base_url();
  s.platform = vu::UpdatePlatform::Linux;
  const std::size_t before = threads_of_this_process();
  {
    vu::UpdateService unused;
    EXPECT_EQ(threads_of_this_process(), before);
  }
  {
    vu::UpdateService stopped;
    stopped.request_stop();
    bool answered = false;
    stopped.check(s, [&](vu::CheckResult) { answered = true; });
    stopped.track(s, vu::UpdateUsageEvent::Download, "0.3.0");
    EXPECT_EQ(threads_of_this_process(), before);
    EXPECT_FALSE(answered);
  }
  {
    vu::UpdateService service;
    std::promise<std::thread::id> answered;
    service.check(s, [&](vu::CheckResult) { answered.set_value(std::this_thread::get_id()); });
    EXPECT_GT(threads_of_this_process(), before);
    EXPECT_NE(answered.get_future().get(), std::this_thread::get_id());
  }
}

TEST(UpdateService, StoppingAbandonsAStalledCheck) {
  vektest::ReleaseServer server;
  server.put("files/stable.json", std::string(4000, ' '));
  vu::UpdateSettings s = vu::default_update_settings();
  s.server = server.base_url();
  s.manifest_url = server.base_url() + "/stall/stable.json";
  std::string error;
  const auto t0 = std::chrono::steady_clock::now();
  {
    vu::UpdateService service;
    service.check(s, [&](vu::CheckResult r) {
      if (!r) error = r.error().text();
    });
    while (server.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Given up when the service stops, not at the check's 10 s limit.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));
  EXPECT_FALSE(error.empty());
}

}  // namespace
