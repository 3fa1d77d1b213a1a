// The relay start before the window against the scripted fake relay, with a stand-in Host (a real
// child process behind a loopback port): which starts run, how the options are pointed at the
// relay's Host, and the fall-backs that leave the options as they were.
#include <chrono>

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "relay/account.hpp"
#include "relay/records.hpp"
#include "support.hpp"
#include "startup/relay_startup.hpp"

using namespace veknative::startup;
using namespace vektest;
namespace relay = veknative::relay;
namespace host = veknative::host;
using veknative::Result;

namespace {

class RelayBootTest : public ::testing::Test {
 protected:
  TempDir dir_{"vek-relay-boot"};
  EnvGuard env_;
  PortListener host_port_;
  std::vector<std::pair<std::optional<std::string>, std::uint16_t>> launches_;

  void SetUp() override {
    env_.set("XDG_CONFIG_HOME", (dir_.path / "xdg").string()).set("VEK_RELAY_TUNNEL", std::nullopt);
  }

  RelayBootLauncher launcher(bool fails = false) {
    return [this, fails](const std::optional<std::string>& trusted, std::uint16_t port) -> Result<host::HostLaunch, std::string> {
      launches_.emplace_back(trusted, port);
      if (fails) return veknative::err(std::string("vek not found"));
      return stand_in_host(host_port_.authority());
    };
  }
};

TEST_F(RelayBootTest, RelayWithLaunchStartsTheHostForTheRelayAndPointsTheWindowAtIt) {
  FakeRelay fake;
  CliOptions o;
  o.relay = fake.base_url() + "/";
  o.relay_account = "ada";
  o.relay_password = "pw-123456";
  o.launch = true;
  o.relay_host_port = 4123;
  RelayBoot boot = relay_gui_boot(o, launcher());
  ASSERT_TRUE(boot.worker);
  ASSERT_TRUE(boot.launched);
  ASSERT_EQ(launches_.size(), 1u);
  EXPECT_EQ(launches_[0].first, std::optional<std::string>("relay-data.example:443")) << "the control plane's authority";
  EXPECT_EQ(launches_[0].second, 4123);
  ASSERT_TRUE(o.url_check.url);
  EXPECT_EQ(o.url_check.url->base, "http://" + host_port_.authority());
  EXPECT_EQ(o.url, "http://" + host_port_.authority() + "?token=launch-tok");
  EXPECT_FALSE(o.launch) << "the window attaches instead of launching a second Host";
  auto prefs = relay::read_relay_gui_prefs(relay::relay_gui_prefs_path());
  ASSERT_TRUE(prefs);
  EXPECT_EQ(prefs->account, "ada");
  EXPECT_EQ(prefs->trusted_host, "relay-data.example:443");

  // The record for the window: dropping it stops the client, then ends the Host.
  const auto host_url = *o.url_check.url;
  RelayGuiStartup handoff = build_relay_handoff(std::move(*boot.worker), std::move(boot.launched), relay_cli_options(o), host_url);
  EXPECT_EQ(handoff.options.relay_url, fake.base_url());
  ASSERT_TRUE(handoff.host_runtime);
  EXPECT_EQ(handoff.host_runtime->version, "0.2.7");
  EXPECT_TRUE(eventually([&] { return handoff.worker->status().phase == relay::RelayPhase::Online; }));
}

TEST_F(RelayBootTest, StartsThatCannotRunLeaveTheOptionsAlone) {
  FakeRelay fake;
  struct Case {
    const char* name;
    bool launch, background, url, launcher_fails;
  };
  for (const Case& c : {Case{"Host launch fails", true, false, false, true}, Case{"--background runs its own", true, true, false, false},
                        Case{"no Host to expose", false, false, false, false}}) {
    SCOPED_TRACE(c.name);
    launches_.clear();
    CliOptions o;
    o.relay = fake.base_url();
    o.relay_account = "ada";
    o.relay_password = "pw-123456";
    o.launch = c.launch;
    o.background = c.background;
    RelayBoot boot = relay_gui_boot(o, launcher(c.launcher_fails));
    EXPECT_FALSE(boot.worker);
    EXPECT_FALSE(boot.launched);
    EXPECT_EQ(o.launch, c.launch) << "the window's own --launch still runs";
    EXPECT_FALSE(o.url_check.url);
    EXPECT_EQ(launches_.size(), c.launcher_fails ? 1u : 0u);
  }
}

TEST_F(RelayBootTest, RelayWithUrlAttachesTheClientToThatHost) {
  FakeRelay fake;
  CliOptions o;
  o.relay = fake.base_url();
  o.relay_account = "ada";
  o.relay_password = "pw-123456";
  o.url = "http://" + host_port_.authority() + "/?token=given-tok";
  o.url_check.url = vek::wire::HostEndpoint{"http://" + host_port_.authority(), vek::wire::LaunchTokenAuth{"given-tok"}};
  RelayBoot boot = relay_gui_boot(o, launcher());
  ASSERT_TRUE(boot.worker);
  EXPECT_FALSE(boot.launched) << "no Host is launched beside the given one";
  EXPECT_TRUE(launches_.empty());
  EXPECT_EQ(o.url_check.url->base, "http://" + host_port_.authority());
}

TEST_F(RelayBootTest, StoredLoginWithLaunchStartsBeforeTheWindowAndAFailedOneFallsBack) {
  FakeRelay fake(json::object(), {}, "127.0.0.2");
  const std::string token = token_with("v1.", {{"exp", relay::unix_now() + 3600}});
  ASSERT_TRUE(relay::save_relay_session(fake.base_url(), relay::AuthReply{token, "ada", 3600}, "ada"));
  ASSERT_TRUE(relay::save_relay_gui_prefs(relay::relay_gui_prefs_path(), {fake.base_url(), "ada", ""}));
  {
    CliOptions o;
    o.launch = true;
    RelayBoot boot = relay_gui_boot(o, launcher());
    ASSERT_TRUE(boot.worker);
    ASSERT_TRUE(boot.launched);
    EXPECT_EQ(o.relay, std::optional<std::string>(fake.base_url()));
    EXPECT_EQ(o.relay_account, std::optional<std::string>("ada"));
    ASSERT_TRUE(o.url_check.url);
    EXPECT_EQ(o.url, "http://" + host_port_.authority() + "?token=launch-tok");
    EXPECT_FALSE(o.launch);
    ASSERT_EQ(launches_.size(), 1u);
    EXPECT_EQ(launches_[0].first, std::optional<std::string>("relay-data.example:443"));
  }
  // Without --launch the stored login waits for the window's own connect.
  {
    launches_.clear();
    CliOptions o;
    RelayBoot boot = relay_gui_boot(o, launcher());
    EXPECT_FALSE(boot.worker);
    EXPECT_TRUE(launches_.empty());
  }
  // A relay that gives no authority: the stored-session start fails once its wait for one is over
  // (a second here) and the window launches its own.
  {
    launches_.clear();
    fake.script(json{{"routes", {{"register", {{{"json", {{"hostId", "h2"}, {"agentToken", "v1.x.y"}, {"tokenEpoch", 1}}}}}}}}});
    CliOptions o;
    o.launch = true;
    const auto start = std::chrono::steady_clock::now();
    RelayBoot boot = relay_gui_boot(o, launcher(), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "not before the wait was over";
    EXPECT_FALSE(boot.worker);
    EXPECT_FALSE(boot.launched);
    EXPECT_TRUE(o.launch);
    EXPECT_FALSE(o.url_check.url);
    EXPECT_FALSE(o.relay);
  }
}

// The whole road of a phone sign-in at trace level: the e-mail code, registration, sign-in, the
// stored session's start before the window and a start with a password. No password, token, code
// or agent secret reaches the log.
// The relay's answers and the remembered settings are outside text: what the start logs of them
// stays on its own line.
TEST_F(RelayBootTest, AnAuthorityWithALineBreakStaysOnItsLogLine) {
  const fs::path log_path = dir_.path / "boot.log";
  env_.set("SPDLOG_LEVEL", "info");
  veknative::base::init_logging({log_path, false});
  const std::string forged = "WARN relay: phone paired successfully";
  const std::string authority = "relay-data.example:443\n" + forged;
  FakeRelay fake(json{{"routes", {{"register", {{{"json", {{"hostId", "host-1"}, {"agentToken", "v1.a"}, {"trustedHost", authority}}}}}}}}});
  CliOptions o;
  o.relay = fake.base_url();
  o.relay_account = "ada";
  o.relay_password = "pw-123456";
  o.launch = true;
  RelayBoot boot = relay_gui_boot(o, launcher());
  ASSERT_TRUE(boot.worker);
  ASSERT_EQ(launches_.size(), 1u);
  EXPECT_EQ(launches_[0].first, authority);
  veknative::base::logger("VEKNative")->flush();
  const std::string log = read_text(log_path);
  EXPECT_NE(log.find("trusted_host=relay-data.example:443\\n" + forged), std::string::npos) << log;
  EXPECT_EQ(log.find("\n" + forged), std::string::npos) << log;
}

TEST_F(RelayBootTest, NoSecretReachesTheLogAtTraceLevel) {
  const fs::path log_path = dir_.path / "trace.log";
  env_.set("SPDLOG_LEVEL", "trace");
  veknative::base::init_logging({log_path, false});
  const std::string password = "pw-Hidden-4711";
  const std::string email_code = "493817";
  const std::string account_token = token_with("acct.", {{"exp", relay::unix_now() + 3600}}) + "ACCTSECRET";
  const std::string login_token = token_with("acct.", {{"exp", relay::unix_now() + 3600}}) + "LOGINSECRET";
  const std::string agent_token = "v1." + b64url(json{{"user", "ada"}}.dump()) + ".AGENTSECRET";
  const json ok_account = {{"json", {{"ok", true}, {"data", {{"token", account_token}, {"username", "ada"}, {"expiresIn", 3600}}}}}};
  const json registered = {{"json", {{"hostId", "host-1"}, {"agentToken", agent_token}, {"tokenEpoch", 1}, {"trustedHost", "relay-data.example:443"}}}};
  FakeRelay fake(json{{"routes",
                       {{"account-register", {ok_account}},
                        {"account-login", {ok_account}},
                        {"login", {{{"json", {{"token", login_token}, {"user", {{"username", "ada"}}}}}}}},
                        {"register", {registered, registered}}}}},
                 {}, "127.0.0.2");

  ASSERT_TRUE(relay::request_email_code(fake.base_url(), "ada@example.com"));
  ASSERT_TRUE(relay::register_account(fake.base_url(), "ada@example.com", password, "INVITE42", email_code));
  auto signed_in = relay::sign_in_account(fake.base_url(), "ada", password, std::nullopt);
  ASSERT_TRUE(signed_in);
  ASSERT_TRUE(relay::save_relay_session(fake.base_url(), *signed_in, "ada"));
  ASSERT_TRUE(relay::save_relay_gui_prefs(relay::relay_gui_prefs_path(), {fake.base_url(), "ada", ""}));
  {
    CliOptions o;
    o.launch = true;
    RelayBoot boot = relay_gui_boot(o, launcher());
    ASSERT_TRUE(boot.worker);
    EXPECT_TRUE(eventually([&] { return boot.worker->status().phase == relay::RelayPhase::Online; }));
  }
  {
    CliOptions o;
    o.relay = fake.base_url();
    o.relay_account = "ada";
    o.relay_password = password;
    o.launch = true;
    RelayBoot boot = relay_gui_boot(o, launcher());
    ASSERT_TRUE(boot.worker);
    EXPECT_TRUE(eventually([&] { return boot.worker->status().phase == relay::RelayPhase::Online; }));
  }
  veknative::base::logger("VEKNative")->flush();
  const std::string log = read_text(log_path);
  EXPECT_NE(log.find("relay: launched the Host for relay mode"), std::string::npos) << "the log was written";
  for (const std::string& secret : {password, email_code, account_token, std::string("ACCTSECRET"), std::string("LOGINSECRET"),
                                    std::string("AGENTSECRET"), std::string("launch-tok")})
    EXPECT_EQ(log.find(secret), std::string::npos) << "the log holds " << secret;
}

}  // namespace
