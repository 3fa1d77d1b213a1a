// The --host-info report against a fake machine and a loopback registry.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "host/host_info.hpp"
#include "host/test_support.hpp"

using namespace veknative::host;
using namespace vektest;

namespace {

class HostInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("PATH", (dir_.path / "bin").string())
        .set("HOME", (dir_.path / "home").string())
        .set("XDG_DATA_HOME", (dir_.path / "data").string())
        .set("VEK_NATIVE_REPO", std::nullopt)
        .set("VEKNATIVE_REPO", std::nullopt)
        .set("npm_config_cache", std::nullopt)
        .set("LOCALAPPDATA", std::nullopt)
        .set("USERPROFILE", std::nullopt);
    fs::create_directories(dir_.path / "bin");
    auto old = fs::current_path();
    cwd_ = old;
    fs::current_path(dir_.path);
  }
  void TearDown() override { fs::current_path(cwd_); }
  void cache_copy(const std::string& folder, const std::string& version) {
    write_file(dir_.path / "home" / ".npm" / "_npx" / folder / "node_modules" / "@norvale-ai" /
                   "vek" / "package.json",
               R"({"version":")" + version + R"("})");
  }
  TempDir dir_;
  EnvGuard env_;
  fs::path cwd_;
};

}  // namespace

TEST_F(HostInfoTest, BareMachineReportsOnlyTheFixedKeys) {
  auto r = collect_host_info(false);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(host_info_json(*r),
            R"({"client_version":"0.2.54","supported_host":">=0.2.0 <0.3.0","compat":"unknown"})");
}

TEST_F(HostInfoTest, NpxCacheAndRemoteDistTags) {
  write_file(dir_.path / "bin" / "node", "#!/bin/sh\necho v24.10.0\n", true);
  write_file(dir_.path / "bin" / "npx", "#!/bin/sh\nexit 0\n", true);
  cache_copy("a1", "0.10.0");
  cache_copy("b2", "0.2.5");
  // The copy written last is the newest, whatever its version.
  auto later = fs::file_time_type::clock::now();
  fs::last_write_time(dir_.path / "home/.npm/_npx/a1/node_modules/@norvale-ai/vek/package.json",
                      later - std::chrono::hours(1));
  fs::last_write_time(dir_.path / "home/.npm/_npx/b2/node_modules/@norvale-ai/vek/package.json",
                      later);

  LoopbackHttpServer server([](const std::string& path) {
    if (path == "/-/package/@norvale-ai%2Fvek/dist-tags")
      return HttpReply{200, "OK", R"({"next":"0.3.0-rc.1","latest":"v0.2.9+build.5","count":3})"};
    return HttpReply{404, "Not Found", "{}"};
  });
  HostInfoSettings s;
  s.registry_base = server.base() + "/";
  auto r = collect_host_info(true, s);
  ASSERT_TRUE(r.ok()) << r.error();
  auto j = nlohmann::ordered_json::parse(host_info_json(*r));
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"client_version", "supported_host", "launch_method",
                                            "node", "npx", "host", "compat", "remote"}));
  EXPECT_EQ(j["launch_method"], "npx");
  EXPECT_EQ(j["node"], "24.10.0");
  EXPECT_EQ(j["npx"]["cached_version"], "0.2.5");
  EXPECT_EQ(j["npx"]["cached_versions"], nlohmann::ordered_json::parse(R"(["0.10.0","0.2.5"])"));
  EXPECT_EQ(j["host"]["note"], "npx cache");
  EXPECT_EQ(j["compat"], "supported");
  EXPECT_EQ(j["remote"].dump(),
            R"({"dist_tags":{"latest":"v0.2.9+build.5","next":"0.3.0-rc.1"},"latest_release":"0.2.9","freshness":"newer"})");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_NE(server.requests()[0].find("User-Agent: veknative/0.2.51"), std::string::npos);

  HostInfoSettings missing;
  LoopbackHttpServer gone([](const std::string&) { return HttpReply{404, "Not Found", ""}; });
  missing.registry_base = gone.base();
  auto failed = collect_host_info(true, missing);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "dist-tags request answered 404 Not Found");
}

TEST_F(HostInfoTest, CheckoutWithoutGitHasNoCommit) {
  write_file(dir_.path / "bin" / "node", "#!/bin/sh\necho v24.9.0\n", true);
  write_file(dir_.path / "bin" / "pnpm", "#!/bin/sh\nexit 0\n", true);
  auto c = dir_.path / "repo";
  write_file(c / "pnpm-workspace.yaml", "");
  write_file(c / "apps" / "cli" / "package.json", "{}");
  write_file(c / "package.json", R"({"version":"0.3.0"})");
  env_.set("VEK_NATIVE_REPO", c.string());
  auto r = collect_host_info(false);
  ASSERT_TRUE(r.ok());
  auto j = nlohmann::ordered_json::parse(host_info_json(*r));
  EXPECT_EQ(j["launch_method"], "source checkout");
  EXPECT_EQ(j["checkout"].dump(), R"({"path":")" + c.string() + R"(","version":"0.3.0"})");
  EXPECT_EQ(j["host"]["source"], "checkout");
  EXPECT_EQ(j["compat"], "too-new");
}
