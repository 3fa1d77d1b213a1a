// The window's relay connect against the scripted fake relay with a stand-in Host (a real child
// process on a loopback port), the connection record, the heartbeat age, and signing out with the
// relay asked to revoke the old session.
#include <gtest/gtest.h>

#include "base/thread_set.hpp"
#include "relay/gui.hpp"
#include "relay/records.hpp"
#include "support.hpp"

using namespace veknative::relay;
namespace base = veknative::base;
using namespace vektest;
using veknative::Result;
namespace host = veknative::host;

namespace {

class RelayGui : public ::testing::Test {
 protected:
  TempDir dir_;
  EnvGuard env_;
  PortListener host_port_;
  std::vector<std::pair<std::optional<std::string>, std::uint16_t>> launches_;
  std::optional<pid_t> launched_pid_;

  void SetUp() override {
    env_.set("XDG_CONFIG_HOME", (dir_.path / "xdg").string()).set("VEK_RELAY_TUNNEL", std::nullopt);
  }
  fs::path prefs() const { return dir_.path / "xdg" / "veknative" / "relay-gui.json"; }

  // A Host stand-in: a sleeping child and the loopback port that answers for it.
  RelayHostLauncher launcher(std::optional<std::string> failure = std::nullopt) {
    return [this, failure](const std::optional<std::string>& trusted,
                           std::uint16_t port) -> Result<host::HostLaunch, std::string> {
      launches_.emplace_back(trusted, port);
      if (failure) return veknative::err(*failure);
      pid_t pid = 0;
      auto h = stand_in_host(host_port_.authority(), &pid);
      if (h) launched_pid_ = pid;
      return h;
    };
  }
};

}  // namespace

TEST(RelayGuiChecks, RequestsAreRefusedBeforeAnythingStarts) {
  using P = ConnectRequestProblem;
  struct Case {
    RelayConnectRequest r;
    P problem;
  };
  const std::vector<Case> cases = {
      {{"   ", "ada", "", ""}, P::NoUrl},
      {{"relay example", "ada", "", ""}, P::InvalidUrl},
      {{"https://relay%2Fexample", "ada", "", ""}, P::InvalidUrl},
      {{"https://", "ada", "", ""}, P::InvalidUrl},
      {{"ftp://relay.example", "ada", "", ""}, P::UnsupportedScheme},
      {{"https://relay.example", "  ", "", ""}, P::NoAccount},
      {{"https://relay.example", "ada", "", "[::1]:8443"}, P::LoopbackTrustedHost},
      {{"https://relay.example", "ada", "", "LOCALHOST:443"}, P::LoopbackTrustedHost},
      {{"https://relay.example", "ada", "", "host.docker.internal:80"}, P::LoopbackTrustedHost},
      {{"https://relay.example", "ada", "", "127.1:443"}, P::LoopbackTrustedHost},
      {{"https://relay.example", "ada", "", "::1"}, P::LoopbackTrustedHost},
      {{"https://relay.example", "ada", "", "[::ffff:127.0.0.1]:443"}, P::LoopbackTrustedHost},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.r.url + " " + c.r.trusted_host);
    EXPECT_EQ(check_connect_request(c.r), c.problem);
    auto progress = std::make_shared<ConnectProgress>();
    bool launched = false;
    auto r = relay_gui_connect(c.r, progress, ConnectWaits{}, std::nullopt,
                               [&](const std::optional<std::string>&, std::uint16_t) -> Result<host::HostLaunch, std::string> {
                                 launched = true;
                                 return veknative::err(std::string("no"));
                               });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, connect_request_problem_text(c.problem));
    EXPECT_EQ(progress->view().stage, ConnectProgress::Failed);
    EXPECT_EQ(progress->view().failure, r.error().text);
    EXPECT_FALSE(launched);
  }
  EXPECT_EQ(check_connect_request({"https://relay.example", "ada", "", "relay-data.example:443"}), std::nullopt);
}

TEST(RelayGuiChecks, HeartbeatAge) {
  struct Case {
    std::uint64_t last;
    std::string text;
  };
  const std::uint64_t now = 1'000'000;
  for (const auto& c : std::vector<Case>{{now - 59, "59s"},
                                         {now - 60, "1m0s"},
                                         {now - 3599, "59m59s"},
                                         {now - 3600, "1h0m"},
                                         {now - 90061, "25h1m"},
                                         {now + 5, "0s"}})
    EXPECT_EQ(heartbeat_age_text(c.last, now), c.text);
}

TEST_F(RelayGui, ConnectLaunchesTheHostWithTheControlPlanesAuthorityAndRemembersIt) {
  FakeRelay relay;
  auto progress = std::make_shared<ConnectProgress>();
  ConnectWaits waits{5, 8, false, 3080};
  auto r = relay_gui_connect({relay.base_url() + "//", " ada ", "pw-123456", " typed.example:443 "}, progress,
                             waits, std::nullopt, launcher());
  ASSERT_TRUE(r) << r.error().text;
  ASSERT_EQ(launches_.size(), 1U);
  EXPECT_EQ(launches_[0].first, "relay-data.example:443");
  EXPECT_EQ(launches_[0].second, 3080);
  EXPECT_EQ(progress->view().stage, ConnectProgress::Online);
  EXPECT_EQ(progress->view().detail, "host-1");
  // (Read raw: the reader would put the default relay in place of a loopback URL.)
  auto saved = parse_relay_preferences(read_text(prefs()));
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, (RelayPreferences{relay.base_url(), "ada", "relay-data.example:443"}));
  // The relay registered the Host with its launch token.
  EXPECT_TRUE(eventually([&] {
    for (const auto& q : relay.requests("register"))
      if (q["body"].get<std::string>().find("launch-tok") != std::string::npos) return true;
    return false;
  }));

  // The window's record; a stop keeps the Host and hides the link.
  RelayConnection c = relay_connection_from_connect(std::move(*r));
  EXPECT_EQ(c.base_url, relay.base_url());
  EXPECT_EQ(c.host_meta->version, "0.2.7");
  c.status.phase = RelayPhase::Online;
  c.status.link_url = " https://link.example/// ";
  EXPECT_EQ(relay_link_url(c), "https://link.example");
  c.status.phase = RelayPhase::Registering;
  EXPECT_FALSE(relay_link_url(c));
  stop_relay_connection(c);
  stop_relay_connection(c);
  refresh_relay_connection(c);
  EXPECT_EQ(c.status.phase, RelayPhase::Stopped);
  c.status.phase = RelayPhase::Online;
  EXPECT_FALSE(relay_link_url(c));
  EXPECT_FALSE(process_gone(*launched_pid_));
  c.launched.reset();
  EXPECT_TRUE(eventually([&] { return process_gone(*launched_pid_); }));
}

TEST_F(RelayGui, WithoutAnAuthorityTheConnectWarnsOrFails) {
  FakeRelay relay(json{{"routes", {{"register", {{{"json", {{"hostId", "h2"}, {"agentToken", "v1.x.y"}, {"tokenEpoch", 1}}}}}}}}});
  auto progress = std::make_shared<ConnectProgress>();
  auto required = relay_gui_connect({relay.base_url(), "ada", "pw-123456", ""}, progress, {1, 1, true, 4000},
                                    std::nullopt, launcher());
  ASSERT_FALSE(required);
  EXPECT_EQ(required.error().text, "relay control plane did not return a data-plane authority");
  EXPECT_TRUE(launches_.empty());

  auto optional = relay_gui_connect({relay.base_url(), "ada", "pw-123456", ""}, progress, {1, 0, false, 4000},
                                    std::nullopt, launcher());
  ASSERT_TRUE(optional) << optional.error().text;
  ASSERT_EQ(launches_.size(), 1U);
  EXPECT_EQ(launches_[0], (std::pair<std::optional<std::string>, std::uint16_t>{std::nullopt, 4000}));
  EXPECT_EQ(read_relay_gui_prefs(prefs())->trusted_host, "");

  // A cancelled connect ends at its next poll and launches nothing.
  auto cancel = std::make_shared<std::atomic<bool>>(true);
  const auto before = launches_.size();
  auto cancelled = relay_gui_connect({relay.base_url(), "ada", "pw-123456", ""}, progress,
                                     {30, 30, false, 4000, cancel}, std::nullopt, launcher());
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), (RelayConnectFailure{"relay connect cancelled", SignInNeed::no}));
  EXPECT_EQ(launches_.size(), before);

  // A Host that does not launch: its text, nothing left running.
  auto failed = relay_gui_connect({relay.base_url(), "ada", "pw-123456", "relay-data.example:443"}, progress,
                                  {1, 0, false, 4000}, std::nullopt, launcher("node is missing"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), (RelayConnectFailure{"node is missing", SignInNeed::no}));
  EXPECT_EQ(progress->view().failure, "node is missing");
  EXPECT_EQ(launches_.back().first, "relay-data.example:443");
}

// No session stored and no password: the connect ends asking for a sign-in (in the client's words
// for the log) and launches nothing; a Host that fails to launch asks for none.
TEST_F(RelayGui, AConnectWithoutAUsableSessionAsksForASignIn) {
  FakeRelay relay;
  auto progress = std::make_shared<ConnectProgress>();
  auto r = relay_gui_connect({relay.base_url(), "ada", "", ""}, progress, {5, 0, false, 4000}, std::nullopt, launcher());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().sign_in, SignInNeed::no_session);
  EXPECT_NE(r.error().text.find("no usable stored session"), std::string::npos) << r.error().text;
  EXPECT_EQ(progress->view().failure, r.error().text);
  EXPECT_TRUE(launches_.empty());
}

class WindowSignOut : public ::testing::Test {
 protected:
  TempDir dir_;
  fs::path session_ = dir_.path / "cfg" / "relay.json";
  fs::path prefs_ = dir_.path / "cfg" / "relay-gui.json";
  veknative::base::ThreadSet revokes_;
};

TEST_F(WindowSignOut, RemovesTheFilesEmptiesTheAccountAndRevokesTheOldToken) {
  FakeRelay relay;
  ASSERT_TRUE(write_relay_session(session_, {relay.base_url() + "/", std::string("ada"), "old-token", 1, 2}));  // expired
  ASSERT_TRUE(write_agent_credential(session_, {relay.base_url(), "h1", "agent", 1, 1, std::nullopt}));
  ASSERT_TRUE(save_relay_gui_prefs(prefs_, {"https://relay.example", "ada", "relay-data.example:443"}));
  auto r = relay_sign_out(session_, prefs_, revokes_);
  ASSERT_TRUE(r);
  EXPECT_TRUE(*r);
  EXPECT_FALSE(fs::exists(session_));
  EXPECT_FALSE(fs::exists(agent_credential_path(session_)));
  EXPECT_EQ(*read_relay_gui_prefs(prefs_), (RelayPreferences{"https://relay.example", "", "relay-data.example:443"}));
  ASSERT_TRUE(eventually([&] { return relay.count("logout") == 1; }));
  EXPECT_EQ(relay.requests("logout")[0]["headers"]["Authorization"], "Bearer old-token");

  // Again: nothing stored, nothing sent, and the emptied account is not rewritten.
  const std::string before = read_text(prefs_);
  write_file(prefs_, before + "\n\n");
  auto again = relay_sign_out(session_, prefs_, revokes_);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  EXPECT_EQ(read_text(prefs_), before + "\n\n");
  revokes_.stop();
  EXPECT_EQ(relay.count("logout"), 1U);
}

TEST_F(WindowSignOut, ASessionFileThatCannotBeRemovedLeavesTheRestAlone) {
  // relay.json is a folder with something in it: it cannot be read nor removed.
  write_file(session_ / "x", "x");
  ASSERT_TRUE(write_agent_credential(session_, {"https://r.example", "h1", "agent", 1, 1, std::nullopt}));
  ASSERT_TRUE(save_relay_gui_prefs(prefs_, {"https://r.example", "ada", ""}));
  const std::string agent = read_text(agent_credential_path(session_));
  const std::string prefs = read_text(prefs_);
  auto out = relay_sign_out(session_, prefs_, revokes_);
  ASSERT_FALSE(out);
  EXPECT_FALSE(out.error().empty());
  EXPECT_EQ(read_text(agent_credential_path(session_)), agent);
  EXPECT_EQ(read_text(prefs_), prefs);
}
