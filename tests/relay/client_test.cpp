// The relay client in this process against the fake relay service: sign-in, registration,
// heartbeats and their outcomes, rejections, rotation, attachment, liveness and the offline report.
// The configuration's intervals are the clock seam (milliseconds instead of seconds).
#include <gtest/gtest.h>

#include <csignal>
#include <limits>

#include <fmt/format.h>

#include "log_capture.hpp"
#include "loopback_listen.hpp"
#include "relay/client.hpp"
#include "relay/link.hpp"
#include "base/text.hpp"
#include "relay/pairing.hpp"
#include "relay/records.hpp"
#include "support.hpp"

using namespace veknative::relay;
using namespace vektest;
using namespace std::chrono_literals;

namespace {

class RelayClient : public ::testing::Test {
 protected:
  TempDir dir_;
  EnvGuard env_;
  PortListener host_;
  fs::path store_ = dir_.path / "xdg" / "veknative" / "relay.json";

  void SetUp() override {
    env_.set("XDG_CONFIG_HOME", (dir_.path / "xdg").string())
        .set("VEK_CONFIG_ROOT", (dir_.path / "unused").string())
        .set("VEK_RELAY_METRICS", "off")
        .set("VEK_MACHINE_ID", "machine-under-test")
        .set("VEK_RELAY_HOST_BIND", "10.9.8.7")
        .set("VEK_RELAY_TUNNEL", std::nullopt);
  }

  RelayClientConfig config(const FakeRelay& relay, bool with_password = true) {
    RelayClientConfig c;
    c.base_url = relay.base_url();
    if (with_password) {
      c.account = "ada";
      c.password = "pa\"ss";
    }
    c.heartbeat_interval = 100ms;
    c.retry_base_delay = 10ms;
    c.request_attempts = 2;
    c.probe_interval = 50ms;
    c.probe_timeout = 200ms;
    c.request_timeout = 3000ms;
    c.reregister_delay = 10ms;
    c.reregister_delay_max = 40ms;
    return c;
  }
  RelayHostBinding binding(std::string token = "launch-1") {
    return relay_host_binding("http://127.0.0.1:" + std::to_string(host_.port()), token, TunnelMode::Direct);
  }
  static RelayWorker spawn(RelayClientConfig c, std::optional<RelayHostBinding> b) {
    auto w = spawn_relay_client(std::move(c), std::move(b));
    if (!w) throw std::runtime_error(w.error().display());
    return std::move(*w);
  }
  static bool phase_is(const RelayWorker& w, RelayPhase p) { return w.status().phase == p; }
};

std::string header(const json& r, const std::string& name) {
  for (auto& [k, v] : r["headers"].items())
    if (veknative::base::ascii_lower(k) == veknative::base::ascii_lower(name)) return v;
  return "";
}

}  // namespace

TEST_F(RelayClient, SignsInRegistersHeartbeatsAndReportsOfflineOnStop) {
  std::string account_token = token_with("acct.", {{"exp", unix_now() + 3600}});
  std::string agent_token = token_with("v1.", {{"user", "ada"}});
  FakeRelay relay(json{{"routes",
                    {{"login", {{{"json", {{"ok", true}, {"data", {{"token", account_token}, {"user", {{"username", "ada"}}}}}}}}}},
                     {"register", {{{"json", {{"hostId", "desk/1 a"}, {"agentToken", agent_token}, {"tokenEpoch", 3},
                                              {"trustedHost", "relay-data.example:443"}}}}}}}}});
  auto cfg = config(relay);
  cfg.heartbeat_interval = 30s;  // the first heartbeat goes out at once, not after the interval
  RelayWorker w = spawn(cfg, binding());
  ASSERT_TRUE(eventually([&] { return phase_is(w, RelayPhase::Online); }));
  EXPECT_EQ(w.status().host_id, "desk/1 a");
  EXPECT_EQ(w.status().trusted_host, "relay-data.example:443");
  EXPECT_TRUE(w.status().tunnel_ok);

  auto login = relay.requests("login");
  ASSERT_EQ(login.size(), 1U);
  EXPECT_EQ(login[0]["body"], "{\"password\":\"pa\\\"ss\",\"username\":\"ada\"}");
  EXPECT_EQ(header(login[0], "authorization"), "");
  EXPECT_EQ(header(login[0], "user-agent"), "VEKNative/0.2.51 (linux; x86_64)");
  auto reg = relay.requests("register");
  ASSERT_EQ(reg.size(), 1U);
  EXPECT_EQ(header(reg[0], "authorization"), "Bearer " + account_token);
  std::string hostname = stored_host_name();
  EXPECT_EQ(reg[0]["body"], json(R"({"name":)" + json(hostname).dump() +
                                 R"(,"platform":"linux","machineId":"machine-under-test","vekVersion":"0.2.51",)"
                                 R"("launchToken":"launch-1","mode":"direct","tokenEpoch":1,"upstream":"10.9.8.7:)" +
                                 std::to_string(host_.port()) + R"(","account":"ada"})"));
  auto hb = relay.requests("heartbeat");
  ASSERT_GE(hb.size(), 1U);
  EXPECT_EQ(hb[0]["path"], "/p/vek_relay_plugin/api/agent/hosts/desk%2F1%20a/heartbeat");
  EXPECT_EQ(header(hb[0], "authorization"), "Bearer " + agent_token);
  EXPECT_EQ(json::parse(hb[0]["body"].get<std::string>()),
            json::parse(R"({"tokenEpoch":3,"tunnelOk":true,"sessions":0,"vekVersion":"0.2.51","status":"online",)"
                        R"("heartbeatFailures":0,"reconnects":0,"tunnelRestarts":0})"));
  // The session and the agent credential are stored owner-only.
  EXPECT_EQ(read_relay_session(store_).value()->token, account_token);
  EXPECT_EQ(read_agent_credential(store_).value()->host_id, "desk/1 a");
  EXPECT_EQ(mode_of(agent_credential_path(store_)), 0600U);

  auto before = relay.count("heartbeat");
  auto t0 = std::chrono::steady_clock::now();
  w.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
  EXPECT_EQ(w.status().phase, RelayPhase::Stopped);
  auto all = relay.requests("heartbeat");
  ASSERT_EQ(all.size(), before + 1);
  auto offline = json::parse(all.back()["body"].get<std::string>());
  EXPECT_EQ(offline["status"], "offline");
  EXPECT_EQ(offline["tunnelOk"], false);
  EXPECT_FALSE(offline.contains("rttMs"));
}

TEST_F(RelayClient, RestartReusesTheStoredSessionAndHostIdAndRefreshesNearExpiry) {
  FakeRelay relay;
  {
    RelayWorker w = spawn(config(relay), binding());
    ASSERT_TRUE(eventually([&] { return phase_is(w, RelayPhase::Online); }));
  }
  auto stored_agent = read_agent_credential(store_).value().value();
  // Without a password: no login; the registration carries the stored agent token.
  {
    RelayWorker w = spawn(config(relay, false), binding());
    ASSERT_TRUE(eventually([&] { return phase_is(w, RelayPhase::Online); }));
  }
  EXPECT_EQ(relay.count("login"), 1U);
  auto reg = relay.requests("register");
  ASSERT_EQ(reg.size(), 2U);
  EXPECT_EQ(header(reg[1], "authorization"), "Bearer " + stored_agent.agent_token);

  // A session that expires within five minutes is refreshed with its own token first.
  auto session = read_relay_session(store_).value().value();
  session.expires_at_unix = unix_now() + 100;
  ASSERT_TRUE(write_relay_session(store_, session));
  {
    RelayWorker w = spawn(config(relay, false), binding());
    ASSERT_TRUE(eventually([&] { return phase_is(w, RelayPhase::Online); }));
  }
  auto refresh = relay.requests("refresh");
  ASSERT_EQ(refresh.size(), 1U);
  EXPECT_EQ(header(refresh[0], "authorization"), "Bearer " + session.token);
  EXPECT_EQ(refresh[0]["body"], "");
  EXPECT_EQ(relay.count("login"), 1U);
  EXPECT_NE(read_relay_session(store_).value()->token, session.token);
}

TEST_F(RelayClient, AnAccountSwitchDropsTheAgentCredential) {
  FakeRelay relay;
  ASSERT_TRUE(write_agent_credential(store_, AgentCredential{relay.base_url(), "old-host",
                                                             token_with("v1.", {{"user", "bob"}}), 1, 1, std::nullopt}));
  RelayWorker w = spawn(config(relay), binding());
  ASSERT_TRUE(eventually([&] { return phase_is(w, RelayPhase::Online); }));
  auto reg = relay.requests("register");
  ASSERT_EQ(reg.size(), 1U);
  EXPECT_EQ(header(reg[0], "authorization").rfind("Bearer acct.", 0), 0U);  // the account token, not bob's
  EXPECT_EQ(read_agent_credential(store_).value()->host_id, "host-1");
}

TEST_F(RelayClient, RejectedRegistrationsSignInAgainUntilTheFourthAndTheThirdRejectedRunIsFinal) {
  json r401 = {{"status", 401}, {"json", {{"error", {{"code", "token_invalid"}, {"message", "bad token"}}}}}};
  FakeRelay relay(json{{"routes", {{"register", {r401, r401, r401, {{"json", {{"hostId", "h"}}}}}}}}});
  {
    RelayWorker w = spawn(config(relay), binding());
    ASSERT_TRUE(eventually([&] { return phase_is(w, RelayPhase::Online); }));
    EXPECT_EQ(relay.count("login"), 4U);  // each rejection clears the session
    EXPECT_EQ(w.status().reconnects, 0U);
  }
  relay.script({{"routes", {{"register", {r401}}}}});
  auto registers = relay.count("register");
  RelayWorker w = spawn(config(relay), binding());
  ASSERT_TRUE(eventually([&] { return phase_is(w, RelayPhase::Failed); }));
  // Three runs of four rejected registrations each, with two whole-cycle retries between them.
  EXPECT_EQ(relay.count("register") - registers, 12U);
  EXPECT_EQ(w.status().reconnects, 2U);
  EXPECT_EQ(w.status().last_error, "relay authentication failed: register: bad token (token_invalid)");
  EXPECT_EQ(w.status().sign_in, SignInNeed::no);  // a rejected registration, not a rejected session
  EXPECT_FALSE(fs::exists(store_));
}

// The client's end says whether only a new sign-in mends it (no session it could use); a relay out
// of reach asks for none and keeps retrying.
TEST_F(RelayClient, AFailureThatNeedsASignInSaysSo) {
  {
    FakeRelay relay;
    RelayWorker w = spawn(config(relay, false), binding());  // no password, nothing stored
    ASSERT_TRUE(eventually([&] { return phase_is(w, RelayPhase::Failed); }));
    EXPECT_EQ(w.status().sign_in, SignInNeed::no_session);
    EXPECT_TRUE(w.status().last_error.value_or("").starts_with("relay client not configured: no usable stored session"))
        << w.status().last_error.value_or("");
    EXPECT_EQ(relay.count("register"), 0U);
  }
  {
    FakeRelay relay;
    auto cfg = config(relay);
    cfg.base_url = "http://127.0.0.1:1";  // nothing listens there
    RelayWorker w = spawn(cfg, binding());
    ASSERT_TRUE(eventually([&] { return phase_is(w, RelayPhase::Retrying) && w.status().last_error.has_value(); }));
    EXPECT_EQ(w.status().sign_in, SignInNeed::no);
  }
}

TEST_F(RelayClient, HeartbeatOutcomes) {
  json ok = {{"json", {{"ok", true}}}};
  FakeRelay relay(json{{"routes",
                    {{"heartbeat",
                      {ok, {{"status", 404}, {"body", "gone"}}, ok, {{"json", {{"rotateRequired", true}}}}, ok,
                       {{"status", 503}}, {{"status", 503}}, {{"status", 503}}, ok,
                       {{"json", {{"ok", false}, {"code", "no_such_host"}}}}, ok,
                       {{"status", 400}, {"json", {{"message", "bad body"}}}}, ok}}}}});
  auto cfg = config(relay);
  cfg.heartbeat_interval = 20ms;
  RelayWorker w = spawn(cfg, binding());
  // 404, rotateRequired, three 503s (two tries per request, then a reconnect), no_such_host: each a
  // new registration; the 400 is fatal and the thread runs the whole cycle again.
  ASSERT_TRUE(eventually([&] { return relay.count("heartbeat") >= 13 && phase_is(w, RelayPhase::Online); }));
  EXPECT_GE(relay.count("register"), 6U);
  auto st = w.status();
  EXPECT_GE(st.heartbeat_failures, 2U);  // the 503 run and the 400
  EXPECT_GE(st.reconnects, 5U);
  // Later heartbeats report the counters.
  auto last = json::parse(relay.requests("heartbeat").back()["body"].get<std::string>());
  EXPECT_GE(last["reconnects"].get<int>(), 4);
  EXPECT_TRUE(last.contains("rttMs") || last["reconnects"].get<int>() > 0);
}

// A relay that answers every heartbeat 404 is not flooded: each new registration waits, the wait
// doubling up to its ceiling, with up to half of it taken off at random.
TEST_F(RelayClient, RegistersAgainAtAPaceWhileHeartbeatsFail) {
  FakeRelay relay(json{{"routes", {{"heartbeat", {{{"status", 404}, {"body", "gone"}}}}}}});
  auto cfg = config(relay);
  cfg.reregister_delay = 100ms;
  cfg.reregister_delay_max = 400ms;
  RelayWorker w = spawn(cfg, binding());
  std::this_thread::sleep_for(2500ms);
  w.stop();
  const auto registers = relay.requests("register");
  // Without a pause this is hundreds a second; with it at most 50+100+200+200+… ms apart.
  ASSERT_GE(registers.size(), 4U);
  EXPECT_LE(registers.size(), 14U);
  EXPECT_LE(relay.count("heartbeat"), registers.size() * 2);  // two tries per failed heartbeat
  std::vector<double> gaps;
  for (std::size_t i = 1; i < registers.size(); ++i)
    gaps.push_back(registers[i]["time"].get<double>() - registers[i - 1]["time"].get<double>());
  for (std::size_t i = 0; i < gaps.size(); ++i) {
    const double planned = std::min(0.1 * double(1u << std::min<std::size_t>(i, 8)), 0.4);
    EXPECT_GE(gaps[i], planned / 2 - 0.005) << "gap " << i;
  }
  EXPECT_GE(w.status().reconnects, registers.size() - 1);
}

TEST_F(RelayClient, AttachmentAndTokenRotation) {
  FakeRelay relay(json{{"routes", {{"rotate", {{{"json", {{"tokenEpoch", 7}, {"agentToken", "v1.rotated-agent"}}}}}}}}});
  auto cfg = config(relay);
  cfg.heartbeat_interval = 50ms;
  RelayWorker w = spawn(cfg, std::nullopt);
  ASSERT_TRUE(eventually([&] { return phase_is(w, RelayPhase::Online); }));
  auto first = json::parse(relay.requests("register")[0]["body"].get<std::string>());
  EXPECT_FALSE(first.contains("launchToken"));
  EXPECT_EQ(first["machineId"], "machine-under-test");
  EXPECT_FALSE(w.status().host_reachable);

  // A Host attached while heartbeating: registered again with its launch token.
  auto b = binding("launch-2");
  b.token_epoch = 4;
  w.attach_host_launch_token(b);
  ASSERT_TRUE(eventually([&] { return relay.count("register") == 2; }));
  auto second = json::parse(relay.requests("register")[1]["body"].get<std::string>());
  EXPECT_EQ(second["launchToken"], "launch-2");
  EXPECT_EQ(second["tokenEpoch"], 4);
  EXPECT_TRUE(w.status().host_reachable);

  // A new launch token of that Host: one rotation, then heartbeats with the rotated token.
  ASSERT_TRUE(eventually([&] { return phase_is(w, RelayPhase::Online); }));
  w.shared()->store_pending_launch_token("launch-3");
  ASSERT_TRUE(eventually([&] { return relay.count("rotate") == 1; }));
  auto rot = relay.requests("rotate")[0];
  EXPECT_EQ(json::parse(rot["body"].get<std::string>()),
            json::parse(R"({"launchToken":"launch-3","tokenEpoch":5,"upstream":"10.9.8.7:)" +
                        std::to_string(host_.port()) + R"(","mode":"direct","trustedHost":"relay-data.example:443"})"));
  ASSERT_TRUE(eventually([&] {
    auto hb = relay.requests("heartbeat");
    return !hb.empty() && header(hb.back(), "authorization") == "Bearer v1.rotated-agent";
  }));
  EXPECT_EQ(w.status().token_epoch, 7U);
  w.stop();
  auto cred = read_agent_credential(store_).value().value();
  EXPECT_EQ(cred.agent_token, "v1.rotated-agent");
  EXPECT_EQ(cred.token_epoch, 7U);
}

TEST_F(RelayClient, LivenessReportsEachTransitionOnce) {
  FakeRelay relay;
  auto cfg = config(relay);
  cfg.heartbeat_interval = 30s;
  RelayWorker w = spawn(cfg, binding());
  ASSERT_TRUE(eventually([&] { return phase_is(w, RelayPhase::Online); }));
  auto statuses = [&](const char* s) {
    int n = 0;
    for (auto& r : relay.requests("heartbeat"))
      if (json::parse(r["body"].get<std::string>())["status"] == s) ++n;
    return n;
  };
  host_.close();
  ASSERT_TRUE(eventually([&] { return statuses("offline") == 1; }));
  EXPECT_FALSE(w.status().host_reachable);
  std::this_thread::sleep_for(400ms);  // more failed probes: no further report
  EXPECT_EQ(statuses("offline"), 1);
  host_.reopen();
  ASSERT_TRUE(eventually([&] { return statuses("online") == 2; }));  // the first heartbeat, then the report
  EXPECT_TRUE(w.status().host_reachable);
}

TEST_F(RelayClient, AStopInEveryWaitEndsAtOnce) {
  // Back-off inside a request, after a 503.
  FakeRelay relay(json{{"routes", {{"heartbeat", {{{"status", 503}}}}}}});
  auto cfg = config(relay);
  cfg.retry_base_delay = 20s;
  cfg.request_attempts = 5;
  {
    RelayWorker w = spawn(cfg, binding());
    ASSERT_TRUE(eventually([&] { return relay.count("heartbeat") == 1; }));
    auto t0 = std::chrono::steady_clock::now();
    w.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2500ms);  // includes the offline report
    EXPECT_EQ(w.status().phase, RelayPhase::Stopped);
  }
  // The whole-cycle back-off after a failed run.
  relay.script({{"routes", {{"login", {{{"status", 400}}}}}}});
  fs::remove(store_);
  {
    RelayWorker w = spawn(cfg, binding());
    ASSERT_TRUE(eventually([&] { return phase_is(w, RelayPhase::Retrying); }));
    auto t0 = std::chrono::steady_clock::now();
    w.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
  }
  // The trusted-host wait.
  {
    RelayWorker w = spawn(cfg, binding());
    std::thread stopper([&] {
      std::this_thread::sleep_for(100ms);
      w.shared()->request_stop();
    });
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(wait_for_trusted_host(*w.shared()), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    stopper.join();
  }
}

// A client whose thread ends on an exception keeps its last status; the stop says so, once.
TEST_F(RelayClient, AThreadEndedByAnExceptionIsToldAtTheStop) {
  FakeRelay relay(json{{"routes", {{"register", {{{"json", {{"hostId", "h"}, {"agentToken", "v1.a"},
                                                            {"trustedHost", "relay-data.example:443"},
                                                            {"linkUrl", "wss://relay.example/link"}}}}}}}}});
  std::atomic<bool> started{false};
  set_link_agent_starter([&](LinkAgentSetup, std::shared_ptr<RelayShared>) -> std::unique_ptr<LinkAgentHandle> {
    started = true;
    throw std::runtime_error("link agent start failed");
  });
  vektest::LogCapture log({"VEKNative::relay", "VEKNative::net"});
  {
    RelayWorker w = spawn(config(relay), binding());
    ASSERT_TRUE(eventually([&] { return started.load(); }));
    ASSERT_TRUE(eventually([&] { return w.shared()->thread_failed(); }));
    EXPECT_EQ(w.status().phase, RelayPhase::Registering);
    w.stop();
    EXPECT_EQ(w.status().phase, RelayPhase::Registering);
  }
  set_link_agent_starter({});
  const std::string text = log.text();
  const std::string warning = "relay: worker thread panicked";
  ASSERT_NE(text.find(warning), std::string::npos) << text;
  EXPECT_EQ(text.find(warning, text.find(warning) + 1), std::string::npos) << "told once, though the handle stopped twice";
}

TEST(RelayClientConfig, SpawnRefusesBadConfigurations) {
  // The worker that does start reads and writes its files here, not in the user's folder.
  TempDir dir;
  EnvGuard env;
  env.set("XDG_CONFIG_HOME", (dir.path / "xdg").string()).set("VEK_CONFIG_ROOT", (dir.path / "config").string());
  struct Case {
    std::function<void(RelayClientConfig&)> change;
    const char* text;
  } cases[] = {
      {[](auto& c) { c.enabled = false; c.base_url = ""; }, "relay client disabled"},
      {[](auto& c) { c.base_url = "  "; }, "relay base URL is empty (--relay <url>)"},
      {[](auto& c) { c.base_url = "ftp://x"; }, "relay base URL scheme must be http(s), got \"ftp\""},
      {[](auto& c) { c.heartbeat_interval = 0ms; }, "heartbeat interval must be non-zero"},
      {[](auto& c) { c.failure_threshold = 0; }, "host probe interval/failure threshold must be non-zero"},
  };
  for (const auto& c : cases) {
    RelayClientConfig cfg;
    cfg.base_url = "https://relay.example";
    c.change(cfg);
    auto w = spawn_relay_client(cfg, std::nullopt);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().display(), std::string("relay client not configured: ") + c.text);
  }
  RelayClientConfig unparsable;
  unparsable.base_url = "https://[relay";
  auto refused = spawn_relay_client(unparsable, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().display().starts_with(R"(relay client not configured: invalid relay base URL "https://[relay": )"))
      << refused.error().display();
  // A scheme in capitals is the same scheme (the worker, dropped at once, finds nothing listening).
  vektest::RefusingLoopbackPort nobody;
  RelayClientConfig ok;
  ok.base_url = "HTTPS://127.0.0.1:" + std::to_string(nobody.port());
  auto accepted = spawn_relay_client(ok, std::nullopt);
  EXPECT_TRUE(accepted.ok()) << (accepted ? "" : accepted.error().display());
}

// The status block's writers, each on its own fields: a registration replaces what an earlier one
// set (a reply without publicHost or slug leaves none), counters stop at their maximum, long
// errors are cut to 400 characters and "…", and a known authority is waited for no longer.
TEST(RelayStatusRecord, WritersSetTheirFieldsAndTheEpochMirror) {
  RelayShared shared("https://relay.example", std::nullopt);
  EXPECT_FALSE(shared.snapshot().host_reachable);
  EXPECT_EQ(shared.token_epoch(), 1U);
  EXPECT_EQ(shared.snapshot().phase, RelayPhase::Connecting);

  shared.set_phase(RelayPhase::Retrying, std::string("earlier"));
  RegisterReply first;
  first.host_id = "h1";
  first.slug = "desk";
  first.trusted_host = "relay-data.example:443";
  first.link_url = "wss://relay.example/link";
  first.token_epoch = 4;
  shared.record_registration(first);
  RelayStatus st = shared.snapshot();
  EXPECT_EQ(st.phase, RelayPhase::Registering);
  EXPECT_EQ(st.host_id, "h1");
  EXPECT_EQ(st.public_host, "desk");
  EXPECT_EQ(st.last_error, std::nullopt);
  EXPECT_EQ(st.token_epoch, 4U);
  EXPECT_EQ(shared.token_epoch(), 4U);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(wait_for_trusted_host(shared, 2s), "relay-data.example:443");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 50ms);

  RegisterReply bare;
  bare.host_id = "h1";
  shared.record_registration(bare);
  st = shared.snapshot();
  EXPECT_EQ(st.public_host, std::nullopt);
  EXPECT_EQ(st.trusted_host, std::nullopt);
  EXPECT_EQ(st.link_url, std::nullopt);
  EXPECT_EQ(shared.token_epoch(), 1U);
  EXPECT_EQ(wait_for_trusted_host(shared, 120ms), std::nullopt);

  shared.update([](RelayStatus& s) {
    s.heartbeats = std::numeric_limits<std::uint64_t>::max();
    s.heartbeat_failures = std::numeric_limits<std::uint64_t>::max();
  });
  shared.record_heartbeat_ok(TunnelState::Running, 7);
  shared.record_heartbeat_failure();
  st = shared.snapshot();
  EXPECT_EQ(st.phase, RelayPhase::Online);
  EXPECT_TRUE(st.tunnel_ok);
  EXPECT_EQ(st.heartbeats, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(st.heartbeat_failures, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(st.token_epoch, 7U);
  EXPECT_EQ(shared.token_epoch(), 7U);

  shared.record_control_plane_error(RelayError::network(std::string(1000, 'x')));
  st = shared.snapshot();
  EXPECT_EQ(st.phase, RelayPhase::Retrying);
  ASSERT_TRUE(st.last_error);
  EXPECT_EQ(veknative::base::code_point_count(*st.last_error), 401U);
  EXPECT_TRUE(st.last_error->ends_with("…"));
  shared.record_token_epoch(9);
  EXPECT_EQ(shared.snapshot().last_error, std::nullopt);
  EXPECT_EQ(shared.token_epoch(), 9U);
}

// Every spelling of this computer is refused alike, by the window's check of what the user typed
// and by the choice of the authority the Host is told to trust; a name that merely contains one
// is not.
TEST(RelayHostBindingRules, EverySpellingOfThisComputerIsRefused) {
  const struct {
    const char* host;
    bool local;
  } cases[] = {
      {"localhost", true},     {"127.0.0.1", true},  {"127.1", true},          {"0x7f.1", true},
      {"[::1]", true},         {"[0::1]", true},     {"[0:0:0:0:0:0:0:1]", true}, {"localhost.", true},
      {"LOCALHOST", true},     {"0.0.0.0", true},    {"[::]", true},           {"Host.Docker.Internal", true},
      {"[::ffff:127.0.0.1]", true}, {"[::FFFF:7f00:1]", true}, {"[0:0:0:0:0:ffff:127.0.0.1]", true},
      {"[::ffff:0.0.0.0]", true}, {"[::ffff:0:0]", true},
      {"relay.example", false}, {"127.0.0.1.evil.example", false},           {"localhost.evil.example", false},
      {"127.0.0.2", false},    {"[2001:db8::1]", false}, {"[::ffff:127.0.0.2]", false}, {"[::ffff:203.0.113.7]", false},
  };
  for (const auto& c : cases) {
    for (const std::string port : {"", ":443", ":8443"}) {
      const std::string authority = c.host + port;
      SCOPED_TRACE(authority);
      EXPECT_EQ(names_local_authority(authority), c.local);
      EXPECT_EQ(check_trusted_host(authority, std::nullopt).has_value(), !c.local);
    }
  }
  // A bare IPv6 address, with or without what may be a port after it.
  for (const char* bare : {"::1", "0::1", "::1:443", "::", "::ffff:127.0.0.1", "::ffff:7f00:1:443"})
    EXPECT_TRUE(names_local_authority(bare)) << bare;
  EXPECT_FALSE(names_local_authority("2001:db8::1"));
}

TEST(RelayHostBindingRules, TrustedHostsAndAuthorities) {
  for (const char* bad : {"127.0.0.1", "[::1]:443", "LOCALHOST", "0.0.0.0:80", "host.docker.internal:443", "::1"})
    EXPECT_EQ(check_trusted_host(std::string(bad), std::nullopt), std::nullopt) << bad;
  EXPECT_EQ(check_trusted_host(std::string("127.0.0.2"), std::nullopt), "127.0.0.2");
  EXPECT_EQ(check_trusted_host(std::string("127.0.0.1:8443"), std::string(" 203.0.113.7:443 ")), "203.0.113.7:443");
  EXPECT_EQ(check_trusted_host(std::string("Relay.Example:1"), std::nullopt), "Relay.Example:1");
  EXPECT_EQ(url_authority("https://[::1]/x"), "[::1]:443");
  EXPECT_EQ(url_authority("http://host:8080"), "host:8080");
  EXPECT_EQ(url_authority("nope"), std::nullopt);
  EXPECT_EQ(parse_tunnel_mode(" FRPC "), TunnelMode::Frp);
  EXPECT_EQ(parse_tunnel_mode("tunnel"), std::nullopt);

  // The binding reads the host name from the pairing store, which it creates when missing: a
  // temporary one, never the user's.
  TempDir dir;
  EnvGuard env;
  env.set("VEK_RELAY_HOST_BIND", "fd00::5").set("VEK_MACHINE_ID", "m").set("XDG_CONFIG_HOME", (dir.path / "xdg").string());
  EXPECT_EQ(relay_host_binding("http://127.0.0.1:3080/?token=t", "t", TunnelMode::Direct).upstream, "[fd00::5]:3080");
  EXPECT_EQ(relay_host_binding("http://[fd00::2]:3080", "t", TunnelMode::Direct).upstream, "[fd00::2]:3080");
  EXPECT_EQ(relay_host_binding("http://192.168.1.9", "t", TunnelMode::Direct).upstream, "192.168.1.9:80");
  EXPECT_EQ(relay_host_binding("http://Desk.Example:3080", "t", TunnelMode::Direct).upstream, "desk.example:3080");
  EXPECT_EQ(relay_host_binding("http://localhostx:3080", "t", TunnelMode::Direct).upstream, "localhostx:3080");
  // Every spelling of a loopback or unspecified Host gives way to the override, the container
  // alias does not: from a container it is the way to the Host.
  for (const char* url : {"http://[::ffff:127.0.0.1]:3080", "http://localhost.:3080", "http://[0::]:3080", "http://[::ffff:0.0.0.0]:3080"})
    EXPECT_EQ(relay_host_binding(url, "t", TunnelMode::Direct).upstream, "[fd00::5]:3080") << url;
  EXPECT_EQ(relay_host_binding("http://Host.Docker.Internal:3080", "t", TunnelMode::Direct).upstream, "host.docker.internal:3080");
  // An unspecified override in any spelling is no override.
  env.set("VEK_RELAY_HOST_BIND", "0:0:0:0:0:0:0:0");
  const auto unspecified = relay_host_binding("http://127.0.0.1:3080", "t", TunnelMode::Direct).upstream;
  ASSERT_TRUE(unspecified);
  EXPECT_NE(*unspecified, "[0:0:0:0:0:0:0:0]:3080");
  EXPECT_TRUE(unspecified->ends_with(":3080")) << *unspecified;
}

// A host is read as a browser reads it: every spelling of one address gives the same authority,
// and what a browser refuses (a number past its range, a forbidden character, no host) none.
TEST(RelayHostBindingRules, HostsAreReadAsABrowserReadsThem) {
  const std::pair<const char*, std::optional<std::string>> authorities[] = {
      {"http://127.1:3080", "127.0.0.1:3080"},
      {"http://0x7f.0.0.1", "127.0.0.1:80"},
      {"http://2130706433/", "127.0.0.1:80"},
      {"http://0177.0.0.01:8080", "127.0.0.1:8080"},
      {"http://1.2.3", "1.2.0.3:80"},
      {"http://127.0.0.1.:80", "127.0.0.1:80"},
      {"HTTPS://Relay.EXAMPLE", "relay.example:443"},
      {"https://relay.example.", "relay.example.:443"},
      {"http://r%45lay.example:0080", "relay.example:80"},
      {"http://[0:0:0:0:0:0:0:1]:3080", "[::1]:3080"},
      {"http://[::FFFF:127.0.0.1]", "[::ffff:7f00:1]:80"},
      {"http://[2001:db8:0:0:1:0:0:1]", "[2001:db8::1:0:0:1]:80"},
      {"http://1.2.3.4.com", "1.2.3.4.com:80"},
      {"http://user:pw@Relay.Example:8443/x", "relay.example:8443"},
      {"foo://Host:1", "Host:1"},
      {"http://256.0.0.1", std::nullopt},
      {"http://1.2.3.09", std::nullopt},
      {"http://1.2.3.4.5:80", std::nullopt},
      {"http://a%2Fb", std::nullopt},
      {"http://a%C3%A9.example", "a\xC3\xA9.example:80"},
      {"http://a%CC.example/", std::nullopt},
      {"http://a%C3.example", std::nullopt},
      {"http://%ED%A0%80.example", std::nullopt},
      {"http://relay.example:65536", std::nullopt},
      {"http://:80", std::nullopt},
      {"http://", std::nullopt},
  };
  for (const auto& [url, authority] : authorities) EXPECT_EQ(url_authority(url), authority) << url;

  TempDir dir;
  EnvGuard env;
  env.set("VEK_RELAY_HOST_BIND", "fd00::5").set("VEK_MACHINE_ID", "m").set("XDG_CONFIG_HOME", (dir.path / "xdg").string());
  for (const char* loopback : {"http://127.1:3080", "http://[0::1]:3080", "http://0x7f000001:3080"})
    EXPECT_EQ(relay_host_binding(loopback, "t", TunnelMode::Direct).upstream, "[fd00::5]:3080") << loopback;

  env.set("VEK_CONFIG_ROOT", (dir.path / "config").string());
  for (const auto& [url, reason] : {std::pair{"http://256.0.0.1", "invalid IPv4 address"}, std::pair{"https://", "empty host"},
                               std::pair{"http://a%CC.example/", "invalid UTF-8 in host"}}) {
    RelayClientConfig cfg;
    cfg.base_url = url;
    auto refused = spawn_relay_client(cfg, std::nullopt);
    ASSERT_FALSE(refused) << url;
    EXPECT_EQ(refused.error().display(),
              fmt::format("relay client not configured: invalid relay base URL \"{}\": {}", url, reason));
  }
}

TEST_F(RelayClient, FrpTunnelWiringRunsTheFrpcStandInAndRestartsIt_FrpProtocolNotTested) {
  fs::path frpc = dir_.path / "bin" / "frpc";
  fs::path starts = dir_.path / "frpc-starts.jsonl";
  write_file(frpc, "#!/bin/sh\nexec " + system_python() + " " + (fakes_dir() / "fake_frpc.py").string() + " \"$@\"\n", true);
  env_.set("VEK_RELAY_FRPC", frpc.string())
      .set("FAKE_FRPC_RECORD", starts.string())
      .set("FAKE_FRPC_EXPECT", R"({"serverAddr":"frp.example","serverPort":7001,"auth.token":"frp-secret",)"
                               R"("proxy.name":"veknative-desk-1","proxy.remotePort":9000,"proxy.localIP":"127.0.0.1"})");
  FakeRelay relay(json{{"routes",
                        {{"register", {{{"json", {{"hostId", "h"}, {"slug", "desk.1"}, {"agentToken", "v1.a"},
                                                  {"trustedHost", "relay-data.example:443"},
                                                  {"tunnel", {{"serverAddr", "frp.example"}, {"serverPort", 7001},
                                                              {"authToken", "frp-secret"}, {"remotePort", 9000}}}}}}}}}}});
  auto cfg = config(relay);
  cfg.frp_requested = true;
  cfg.heartbeat_interval = 100ms;
  auto b = binding();
  b.tunnel_mode = TunnelMode::Frp;
  RelayWorker w = spawn(cfg, b);
  ASSERT_TRUE(eventually([&] { return phase_is(w, RelayPhase::Online) && w.status().tunnel_ok; }));
  EXPECT_EQ(json::parse(relay.requests("register")[0]["body"].get<std::string>())["mode"], "frp");
  auto lines = [&] {
    std::vector<json> out;
    std::istringstream in(read_text(starts));
    std::string line;
    while (std::getline(in, line)) out.push_back(json::parse(line));
    return out;
  };
  ASSERT_TRUE(eventually([&] { return lines().size() == 1; }));
  fs::path toml = lines()[0]["args"][1].get<std::string>();
  fs::path work = toml.parent_path();
  EXPECT_EQ(mode_of(work), 0700U);
  EXPECT_EQ(mode_of(toml), 0600U);

  ::kill(lines()[0]["pid"].get<int>(), SIGKILL);
  // The next heartbeat finds the tunnel failed and restarts it.
  ASSERT_TRUE(eventually([&] { return w.status().tunnel_restarts == 1 && lines().size() == 2; }));
  ASSERT_TRUE(eventually([&] {
    auto hb = relay.requests("heartbeat");
    return json::parse(hb.back()["body"].get<std::string>())["tunnelRestarts"] == 1;
  }));
  fs::path work2 = fs::path(lines()[1]["args"][1].get<std::string>()).parent_path();
  EXPECT_FALSE(fs::exists(work));
  w.stop();
  EXPECT_FALSE(fs::exists(work2));
  auto offline = json::parse(relay.requests("heartbeat").back()["body"].get<std::string>());
  EXPECT_EQ(offline["tunnelOk"], false);
}
