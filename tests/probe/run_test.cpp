// Probe runs in this process against the fake Host, through a test clock: the deadline and the
// event waits are observed without spending them, so the runs that end at the deadline are quick.
#include <gtest/gtest.h>

#include <mutex>

#include "fakes/fake_host.hpp"
#include "probe/probe.hpp"
#include "scripts.hpp"
#include "env_guard.hpp"
#include "support.hpp"

namespace veknative::probe {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using vektest::base_script;
using vektest::lines_of;

// Time moves only by the sleeps and by the waits that found nothing; a wait blocks for real at
// most 40 ms, so that a Host on this machine has answered before time moves on (a run against a
// Host that never answers gives a shorter one: nothing comes, whatever it waits).
class TestClock final : public ProbeClock {
 public:
  explicit TestClock(std::chrono::milliseconds real = 40ms) : real_(real) {}
  time_point now() override { return now_; }
  void sleep(std::chrono::milliseconds d) override { now_ += d; }
  std::chrono::milliseconds real_wait(std::chrono::milliseconds timeout) override {
    timeouts.push_back(timeout);
    return real_;
  }
  void waited(std::chrono::milliseconds timeout, bool got) override {
    if (!got) now_ += timeout;
  }
  std::chrono::milliseconds elapsed() const { return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - start); }

  const time_point start{std::chrono::hours(1)};
  std::vector<std::chrono::milliseconds> timeouts;

 private:
  std::chrono::milliseconds real_;
  time_point now_ = start;
};

struct Outcome {
  std::string out;
  std::vector<std::string> lines;
  std::chrono::milliseconds elapsed{0};
  bool ok = false;
};

// `shutdown_grace`: how long the client is waited for at the end (the shipped second is spent in
// the probe's command-line test of a Host that never answers).
Outcome run(fakes::FakeHost& host, ProbeOptions options, TestClock& clock,
            std::chrono::milliseconds shutdown_grace = kProbeShutdownGrace) {
  auto endpoint = vek::wire::parse_host_url(host.url());
  EXPECT_TRUE(endpoint);
  options.url = *endpoint;
  Outcome o;
  std::mutex m;
  ProbePorts ports{&clock, [&](std::string_view t) {
                     std::lock_guard lock(m);
                     o.out += t;
                   },
                   shutdown_grace};
  o.ok = run_probe(options, ports).ok();
  o.lines = lines_of(o.out);
  o.elapsed = clock.elapsed();
  return o;
}

int count_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
  int n = 0;
  for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
  return n;
}

bool has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(ProbeDeadline, ASilentHostEndsAtTwentySecondsOfWaits) {
  fakes::FakeHost host;
  host.stall_next_mux(10);
  TestClock clock(1ms);
  auto o = run(host, {}, clock, 50ms);
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(o.elapsed, 20s);
  ASSERT_FALSE(clock.timeouts.empty());
  for (auto t : clock.timeouts) EXPECT_EQ(t, 250ms);
  EXPECT_EQ(o.lines, (std::vector<std::string>{"probe: connecting to " + host.base(),
                                               "probe: done listed=false opened=false prompted=false events=0 frames=0"}));
}

TEST(ProbeDeadline, WithoutOptionsTheRunOpensASessionAndCountsPastTheLimits) {
  fakes::FakeHost host;
  // 23 ASCII bytes and a two-byte character: the event lines cut the id before it.
  const std::string sid = std::string("session-0123456789abcde") + "\xC3\xA9" + "-rest";
  json script = base_script(sid);
  json items = script["streams"]["session/follow"]["items"];
  for (int i = 1; i <= 45; ++i) items.push_back(vektest::session_event("message", i));
  for (int i = 1; i <= 22; ++i)
    items.push_back(vektest::assistant_frame(i % 2 ? json{{"type", "delta"}, {"chunk", {{"type", "text"}}}} : json{{"seq", i}}));
  script["streams"]["session/follow"]["items"] = items;
  ASSERT_FALSE(host.load_script(script));
  TestClock clock;
  auto o = run(host, {}, clock);
  EXPECT_EQ(o.elapsed, 20s);
  EXPECT_EQ(count_prefix(o.lines, "probe: event "), 40);
  EXPECT_EQ(count_prefix(o.lines, "probe: assistant frame "), 20);
  EXPECT_TRUE(has(o.lines, "probe: event session-0123456789abcde message seq=1"));
  EXPECT_TRUE(has(o.lines, "probe: event session-0123456789abcde message seq=40"));
  EXPECT_FALSE(has(o.lines, "probe: event session-0123456789abcde message seq=41"));
  EXPECT_TRUE(has(o.lines, "probe: assistant frame delta text"));
  EXPECT_TRUE(has(o.lines, "probe: assistant frame ? "));  // no "type", no "chunk"
  EXPECT_EQ(o.lines.back(), "probe: done listed=true opened=true prompted=false events=45 frames=22");
  // Nothing was sent but the road to the session.
  EXPECT_TRUE(host.requests_to("/api/session/prompt").empty());
}

TEST(ProbeDeadline, StepsWithoutACompletionRunToTheDeadline) {
  fakes::FakeHost host;
  json script = base_script();
  script["rpc"]["schedule/list"] = {{"value", json::array({{{"id", "a"}}, {{"id", "b"}}})}};
  script["rpc"]["schedule/catalog"] = {{"value", json::array({{{"kind", "daily"}}})}};
  script["rpc"]["schedule/delete"] = {{"value", {{"deleted", false}}}};
  script["rpc"]["commands/execute"] = {{"value", {{"text", "compacted"}}}};
  script["rpc"]["settings/describe"] = {
      {"value", {{"writable", true}, {"namespaces", json::array({{{"ns", "ui"}, {"revision", 2}, {"schema", {{"type", "object"}}}, {"value", {{"theme", "dark"}}}}})}}}};
  // The job kill is answered instead of refused: printed, but the job step does not complete.
  script["streams"]["job/list"] = {{"items", json::array({{{"jobs", json::array()}}})}};
  script["rpc"]["job/kill"] = {{"value", {{"outcome", "killed"}}}};
  ASSERT_FALSE(host.load_script(script));
  // The export lands in the Downloads folder of HOME.
  vektest::TestDir home("deadline-home");
  vektest::EnvGuard env{{"HOME", home.path.string()}, {"USERPROFILE", std::nullopt}};
  ProbeOptions options;
  options.schedule = options.plus = options.schema = options.jobs = true;
  TestClock clock;
  auto o = run(host, options, clock);
  EXPECT_EQ(o.elapsed, 20s);
  for (const char* l : {"probe: loading schedules and catalog", "probe: schedules rows=2", "probe: deleting a missing schedule",
                        "probe: schedule catalog entries=1",
                        "probe: schedule delete schedule-missing-probe -> deleted=false", "probe: plus-menu compact + export",
                        "probe: CommandExecuted { matched: true, text: Some(\"compacted\"), is_error: false }",
                        R"(probe: schema ns=ui schema={"type":"object"})", R"(probe:   settings ns=ui revision=2 secrets=0 value={"theme":"dark"})",
                        "probe: opening job roster stream", "probe: job roster rows=0", "probe: requesting kill of a missing job",
                        "probe: job kill job-missing-probe -> killed"})
    EXPECT_TRUE(has(o.lines, l)) << l << "\n" << o.out;
  EXPECT_EQ(count_prefix(o.lines, "probe: SessionExported { path: "), 1) << o.out;
  EXPECT_EQ(host.requests_to("/api/schedule/delete").size(), 1u);
}

TEST(ProbeDeadline, ATerminalOfAnotherSizeIsNeverClosed) {
  fakes::FakeHost host;
  json script = base_script();
  script["rpc"]["terminal/create"] = {{"value", {{"id", "t1"}, {"title", "sh"}, {"cols", 100}, {"rows", 30}}}};
  script["streams"]["terminal/attach"] = {
      {"items", json::array({{{"type", "state"}, {"info", {{"cols", 100}, {"rows", 30}}}},
                             {{"type", "output"}, {"data", "\x1b[31mhello-terminal\x1b[0m\r\n$ "}}})}};
  ASSERT_FALSE(host.load_script(script));
  ProbeOptions options;
  options.terminal = true;
  TestClock clock;
  auto o = run(host, options, clock);
  EXPECT_EQ(o.elapsed, 20s);
  EXPECT_TRUE(has(o.lines, "probe: terminal opened id=t1 title=\"sh\" 100\u00d730"));
  EXPECT_TRUE(has(o.lines, "probe: terminal SGR color verified (red run)"));
  EXPECT_EQ(count_prefix(o.lines, "probe: terminal resized"), 0);
  EXPECT_EQ(count_prefix(o.lines, "probe: terminal screen after input:"), 0);
  EXPECT_TRUE(host.requests_to("/api/terminal/close").empty());
}

TEST(ProbeDeadline, OtherWorkspacesDoNotMoveTheWorkspaceStep) {
  fakes::FakeHost host;
  json script = base_script();
  script["streams"]["workspace/follow"]["items"].push_back({{"type", "upsert"}, {"workspace", vektest::workspace("w2", "Two")}});
  // The Host reports a workspace of another path than the one asked for.
  script["rpc"]["workspace/create"] = {{"value", {{"workspace", vektest::workspace("w9", "Else", json::array(), "/elsewhere")}}}};
  ASSERT_FALSE(host.load_script(script));
  ProbeOptions options;
  options.workspace = true;
  TestClock clock;
  auto o = run(host, options, clock);
  EXPECT_EQ(o.elapsed, 20s);
  EXPECT_EQ(count_prefix(o.lines, "probe: creating workspace "), 1) << o.out;
  EXPECT_TRUE(has(o.lines, "probe: workspace upsert w9 \"Else\" sessions=0"));
  EXPECT_EQ(count_prefix(o.lines, "probe: workspace created"), 0);
  EXPECT_TRUE(host.requests_to("/api/workspace/rename").empty());
  // The folder it asked for is not left behind when the round trip never finished.
  const auto asked = std::find_if(o.lines.begin(), o.lines.end(), [](auto& l) { return l.rfind("probe: creating workspace ", 0) == 0; });
  ASSERT_NE(asked, o.lines.end());
  EXPECT_FALSE(std::filesystem::exists(asked->substr(std::string_view("probe: creating workspace ").size())));
}

TEST(ProbeRoad, AnEmptyHostGetsItsDefaultWorkspaceOnceAndASession) {
  fakes::FakeHost host;
  json script = base_script();
  script["streams"]["workspace/follow"]["items"] = json::array({{{"type", "baseline"}, {"value", {{"items", json::array()}}}}});
  // The first list fails; the default workspace's baseline asks again, and the empty list then
  // makes a session in the remembered workspace.
  script["reactions"].push_back({{"on", {{"rpc", "workspace/initializeDefault"}}},
                                 {"send", json::array({{{"stream", "workspace/follow"},
                                                        {"items", json::array({{{"type", "baseline"}, {"value", {{"items", json::array({vektest::workspace("wd", "Default")})}}}}})},
                                                        {"delayMs", 50}}})}});
  vektest::on_prompt_send(script, json::array({vektest::session_event("message", 1),
                                               vektest::assistant_frame({{"type", "delta"}})}));
  ASSERT_FALSE(host.load_script(script));
  host.queue_rpc("session/list", fakes::RpcReply::error("session/io", "busy"));
  host.on_rpc("session/list", fakes::RpcReply::ok({{"items", json::array()}}));
  host.on_rpc("session/create", fakes::RpcReply::ok({{"sessionId", "fresh"}}));
  ProbeOptions options;
  options.prompt = "hi";
  TestClock clock;
  auto o = run(host, options, clock);
  EXPECT_EQ(count_prefix(o.lines, "probe: initializing the default workspace"), 1) << o.out;
  EXPECT_EQ(host.requests_to("/api/workspace/initializeDefault").size(), 1u);
  EXPECT_EQ(host.requests_to("/api/session/list").size(), 2u);
  auto created = host.requests_to("/api/session/create");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].json_body()["payload"]["args"], json::parse(R"({"request":{"workspaceId":"wd"}})"));
  EXPECT_TRUE(has(o.lines, "probe: error [session/list] session/io: busy"));
  EXPECT_TRUE(has(o.lines, "probe: created session fresh"));
  EXPECT_TRUE(has(o.lines, "probe: snapshot fresh cursor=3 records=0 hasMore=false"));
  auto prompts = host.requests_to("/api/session/prompt");
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].json_body()["payload"]["args"]["request"]["sessionId"], "fresh");
}

TEST(ProbeSecrets, TheTokenStaysOutOfReasonsAndErrors) {
  fakes::FakeHost::Options opts;
  opts.token = "tok-Zq81-secret";
  fakes::FakeHost host(opts);
  json script = base_script();
  script["rpc"]["session/list"] = {{"error", {{"code", "auth/denied"}, {"message", "refused http://127.0.0.1/?token=tok-Zq81-secret and tok-Zq81-secret"}}}};
  ASSERT_FALSE(host.load_script(script));
  host.fault_next_mux(fakes::FakeHost::MuxFault::Close, std::string("bye ?a=1&token=tok-Zq81-secret&b=2"));
  TestClock clock;
  auto o = run(host, {}, clock);
  EXPECT_EQ(o.out.find("tok-Zq81-secret"), std::string::npos) << o.out;
  EXPECT_TRUE(has(o.lines, "probe: disconnected: bye ?a=1&token=<redacted>&b=2")) << o.out;
  EXPECT_TRUE(has(o.lines, "probe: error [session/list] auth/denied: refused http://127.0.0.1/?token=<redacted> and <redacted>"))
      << o.out;
}

}  // namespace
}  // namespace veknative::probe
