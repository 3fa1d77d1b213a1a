// The relay options of the command line, the start-up slot and the relay window preferences.
#include <gtest/gtest.h>

#include <fstream>

#include "startup/env_guard.hpp"
#include "startup/process.hpp"
#include "startup/relay_startup.hpp"

namespace fs = std::filesystem;
using namespace veknative::startup;

namespace {

TEST(RelayCliOptions, GivenOptionsAreCopiedAndMissingOnesAreEmpty) {
  CliOptions none;
  EXPECT_EQ(relay_cli_options(none), (RelayCliOptions{}));
  CliOptions all;
  all.relay = "https://relay.example/";
  all.relay_account = "ada";
  all.relay_password = "s3cret";
  all.relay_trusted_host = "127.0.0.1:3080";
  EXPECT_EQ(relay_cli_options(all), (RelayCliOptions{"https://relay.example/", "ada", "s3cret", "127.0.0.1:3080"}));
  CliOptions some;
  some.relay_account = "";
  some.relay_trusted_host = "h";
  EXPECT_EQ(relay_cli_options(some), (RelayCliOptions{"", "", "", "h"}));
  // The record built for the slot carries the relay URL without its trailing slashes.
  EXPECT_EQ(build_relay_gui_startup(relay_cli_options(all), std::nullopt).options.relay_url, "https://relay.example");
}

TEST(RelayStartupSlot, PutReplacesTheEarlierRecordAndTakeEmptiesTheSlot) {
  (void)take_relay_startup();
  EXPECT_FALSE(take_relay_startup());
  put_relay_startup(build_relay_gui_startup({"https://a", "", "", ""}, std::nullopt));
  veknative::host::HostVersionRecord host{veknative::host::HostSource::Checkout, "0.4.1", {}, {}, {}};
  put_relay_startup(build_relay_gui_startup({"https://b//", "", "", ""}, host));
  auto taken = take_relay_startup();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->options.relay_url, "https://b");
  EXPECT_EQ(taken->host_runtime, host);
  EXPECT_FALSE(take_relay_startup()) << "taken once";
}

class RelayPrefs : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = vektest::fresh_dir("vek-relay-prefs-", ::testing::UnitTest::GetInstance()->current_test_info()->name()); }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path write(const std::string& text) {
    fs::path p = dir_ / "relay-gui.json";
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  fs::path dir_;
};

TEST_F(RelayPrefs, FileContentsGiveTheRememberedTrustedHost) {
  struct Case {
    const char* name;
    const char* text;
    bool readable;
    std::optional<std::string> trusted;
  } cases[] = {
      {"full", R"({"url":"https://relay.example","account":"ada","trusted_host":"10.0.0.2:3080"})", true, "10.0.0.2:3080"},
      {"padded", R"({"trusted_host":"  host.lan:3080 \n"})", true, "host.lan:3080"},
      {"blank", R"({"url":"https://relay.example","trusted_host":"   "})", true, std::nullopt},
      {"missing member", R"({"account":"ada"})", true, std::nullopt},
      {"null member", R"({"trusted_host":null})", false, std::nullopt},
      {"repeated member", R"({"trusted_host":"a:1","trusted_host":"b:2"})", false, std::nullopt},
      {"not a text", R"({"trusted_host":42})", false, std::nullopt},
      {"positional", R"(["https://relay.example","ada","10.0.0.3:3080"])", true, "10.0.0.3:3080"},
      {"not an object", R"("trusted_host")", false, std::nullopt},
      {"bad json", R"({"trusted_host":)", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path p = write(c.text);
    EXPECT_EQ(read_relay_gui_prefs(p).has_value(), c.readable);
    EXPECT_EQ(remembered_trusted_host(p), c.trusted);
  }
  EXPECT_FALSE(read_relay_gui_prefs(dir_ / "absent.json"));
  EXPECT_FALSE(remembered_trusted_host(dir_ / "absent.json"));
}

TEST_F(RelayPrefs, PathFollowsTheConfigurationFolders) {
  {
    vektest::EnvGuard env{{"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}, {"APPDATA", "/a"}, {"VEK_CONFIG_ROOT", "/ignored"}};
    EXPECT_EQ(relay_gui_prefs_path(), fs::path("/x/veknative/relay-gui.json"));
  }
  {
    vektest::EnvGuard env{{"XDG_CONFIG_HOME", ""}, {"HOME", "/h"}, {"APPDATA", "/a"}};
    EXPECT_EQ(relay_gui_prefs_path(), fs::path("/h/.config/veknative/relay-gui.json"));
  }
  {
    vektest::EnvGuard env{{"XDG_CONFIG_HOME", std::nullopt}, {"HOME", std::nullopt}, {"APPDATA", "/a"}};
    EXPECT_EQ(relay_gui_prefs_path(), fs::path("/a/veknative/relay-gui.json"));
  }
  {
    vektest::EnvGuard env{{"XDG_CONFIG_HOME", std::nullopt}, {"HOME", std::nullopt}, {"APPDATA", std::nullopt}};
    EXPECT_EQ(relay_gui_prefs_path(), fs::temp_directory_path() / "veknative" / "relay-gui.json");
  }
}

}  // namespace
