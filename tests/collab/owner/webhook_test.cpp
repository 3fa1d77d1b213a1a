// Webhook payloads, signatures and deliveries against a scripted receiver on loopback, and the
// delivery log with its replay picks.
#include "collab/owner/webhook.hpp"

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "log_capture.hpp"
#include "collab/owner/service.hpp"
#include "collab/support.hpp"
#include "fake_server.hpp"

namespace {

using namespace veknative::collab;
using collabtest::ConfigRoot;
using nlohmann::json;
namespace fs = std::filesystem;

// A receiver run for one test, answering with the given script.
struct Receiver {
  fs::path record;
  std::optional<vektest::FakeServerProcess> server;
  Receiver(const fs::path& dir, const std::string& answers, const std::string& secret = "") : record(dir / "received.jsonl") {
    server.emplace(vektest::system_python(),
                   std::vector<std::string>{(fs::path(vektest::test_source_dir()) / "fakes" / "webhook_receiver.py").string(),
                                            "--record", record.string(), "--secret", secret, "--answers", answers},
                   vektest::FakeServerProcess::Ending::CloseInput);
  }
  std::string url(const std::string& path = "/hook") const { return server->url(path); }
  std::vector<json> requests() const { return vektest::recorded_requests(record); }
};

// A service with a webhook configured, its waits recorded instead of slept.
struct Hooked {
  std::vector<std::chrono::milliseconds> waits;
  std::unique_ptr<CollabService> svc;
  Hooked(const std::string& url, const std::string& secret, std::uint32_t attempts,
         std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    CollabSeams seams;
    seams.now_ms = [] { return 1234; };
    seams.wait = [this](std::chrono::milliseconds d) {
      waits.push_back(d);
      return true;
    };
    seams.webhook_timeout = timeout;
    svc = CollabService::start(std::nullopt, seams);
    (void)svc->set_webhook_url(url);
    (void)svc->set_webhook_secret(secret);
    (void)svc->set_webhook_attempts(attempts);
    (void)svc->set_webhook_trigger(true, true);
    (void)svc->set_webhook_trigger(false, true);
  }
  void send(const std::string& event, const json& data) {
    svc->notify_collab_event(event, data);
    svc->wait_for_deliveries();
  }
};

TEST(CollabWebhook, PayloadFormatsAndSummaries) {
  const json data = {{"spaceId", "s1"}, {"source", "collab/a"}, {"target", "main"}};
  EXPECT_EQ(build_webhook_payload("generic", "merge_completed", 42, data),
            (json{{"at", 42}, {"data", data}, {"event", "merge_completed"}}));
  EXPECT_EQ(build_webhook_payload(" Slack ", "merge_completed", 42, data), (json{{"text", "VEK 协作：s1 已合并 collab/a → main"}}));
  EXPECT_EQ(build_webhook_payload("FEISHU", "checks_failed", 42, data),
            (json{{"content", {{"text", "VEK 协作：s1 预合并检查未通过"}}}, {"msg_type", "text"}}));
  EXPECT_EQ(webhook_summary_text("merge_conflict", json{{"spaceId", "s1"}}), "VEK 协作：s1 合并 ? → ? 有冲突");
  EXPECT_EQ(webhook_summary_text("merge_conflict", json{{"spaceId", 5}}), "VEK 协作：? 合并 ? → ? 有冲突");
  EXPECT_EQ(webhook_summary_text("deployed", json::object()), "VEK 协作事件：deployed");
  EXPECT_EQ(webhook_signature(std::string(100, 'k'), "body").size(), 64u);
  for (auto [url, want] : std::vector<std::pair<std::string, std::string>>{
           {"https://h.example:8443/a/b?token=x#f", "https://h.example:8443/…"},
           {"http://h.example", "http://h.example/…"},
           {"no-scheme/path", "(invalid)"},
           {"https:///path", "(invalid)"}})
    EXPECT_EQ(reduce_webhook_endpoint(url), want);
}

TEST(CollabWebhook, SignedDeliveryMatchesTheReceiversHmac) {
  ConfigRoot root;
  Receiver rx(root.path(), "204", "hook secret");
  Hooked h(rx.url(), "  hook secret ", 3);
  const json data = {{"spaceId", "s1"}, {"source", "a"}, {"target", "main"}};
  h.send("merge_completed", data);
  const auto reqs = rx.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["event"], "merge_completed");
  EXPECT_EQ(reqs[0]["content_type"], "application/json");
  EXPECT_TRUE(reqs[0]["signature_ok"].get<bool>()) << reqs[0].dump();
  collabtest::spit(root / "body", reqs[0]["body"].get<std::string>());
  EXPECT_EQ(reqs[0]["signature"], collabtest::checker({"hmac", "hook secret", (root / "body").string()}));
  EXPECT_EQ(reqs[0]["body"], R"({"at":1234,"data":{"source":"a","spaceId":"s1","target":"main"},"event":"merge_completed"})");
  const auto log = h.svc->read_webhook_deliveries(5);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].outcome, "ok");
  EXPECT_EQ(log[0].payload, data.dump());
  EXPECT_TRUE(h.waits.empty());
  // Without a secret no signature header goes out; an event nobody enabled goes nowhere.
  (void)h.svc->set_webhook_secret("");
  h.send("merge_conflict", data);
  h.send("deployed", data);
  ASSERT_EQ(rx.requests().size(), 2u);
  EXPECT_TRUE(rx.requests()[1]["signature"].is_null());
}

TEST(CollabWebhook, FailedAttemptsBackOffAndARedirectIsNotFollowed) {
  ConfigRoot root;
  Receiver rx(root.path(), "404,500,redirect,204");
  Hooked h(rx.url(), "", 5);
  h.send("checks_failed", json{{"spaceId", "s"}});
  const auto log = h.svc->read_webhook_deliveries(10);
  ASSERT_EQ(log.size(), 4u);
  std::vector<std::string> outcomes;
  for (auto it = log.rbegin(); it != log.rend(); ++it) outcomes.push_back(it->outcome + "#" + std::to_string(it->attempt));
  EXPECT_EQ(outcomes, (std::vector<std::string>{"http_404#1", "http_500#2", "http_302#3", "ok#4"}));
  EXPECT_EQ(h.waits, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(1000), std::chrono::milliseconds(2000),
                                                              std::chrono::milliseconds(4000)}));
  for (const auto& r : rx.requests()) EXPECT_EQ(r["path"], "/hook") << "the redirect was not followed";
  EXPECT_EQ(log[0].endpoint, "http://127.0.0.1:" + std::to_string(rx.server->port()) + "/…");
}

TEST(CollabWebhook, HangAndClosedPortAreErrorsWithoutTheUrlsSecrets) {
  {
    ConfigRoot hang_root;
    Receiver rx(hang_root.path(), "hang");
    Hooked h(rx.url("/hook"), "", 1, std::chrono::milliseconds(700));
    h.send("merge_completed", json{{"spaceId", "s"}});
    const auto log = h.svc->read_webhook_deliveries(5);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].outcome, "error");
    EXPECT_FALSE(log[0].detail.empty());
  }
  ConfigRoot root;
  const std::uint16_t closed = vektest::free_loopback_port();
  const std::string secret_url = "http://127.0.0.1:" + std::to_string(closed) + "/T0SECRETPATH/B0?token=QUERYSECRET";
  vektest::LogCapture capture({"VEKNative::collab::ui", "VEKNative::net::http"});
  Hooked h(secret_url, "", 3);
  h.send("merge_completed", json{{"spaceId", "s"}});
  const auto log = h.svc->read_webhook_deliveries(5);
  ASSERT_EQ(log.size(), 3u);
  for (const auto& e : log) EXPECT_EQ(e.outcome, "error");
  EXPECT_EQ(log.back().attempt, 1u);
  EXPECT_EQ(h.waits.size(), 2u) << "no wait after the last attempt";
  for (const char* secret : {"T0SECRETPATH", "QUERYSECRET"}) {
    EXPECT_EQ(collabtest::slurp(root / "collab-notify.jsonl").find(secret), std::string::npos) << secret;
    EXPECT_EQ(capture.text().find(secret), std::string::npos) << capture.text();
  }
  EXPECT_NE(capture.text().find("collab webhook failed"), std::string::npos);
}

TEST(CollabWebhook, LogReadingAndReplayPicks) {
  ConfigRoot root;
  const fs::path log = root / "collab-notify.jsonl";
  const json p1 = {{"a", 1}, {"b", 2}};
  append_webhook_delivery(log, "https://h/x", "merge_conflict", 1, "error", std::string(600, 'd'), p1, 10);
  append_webhook_delivery(log, "https://h/x", "merge_conflict", 2, "http_500", "", json::parse(R"({"b":2,"a":1})"), 11);
  append_webhook_delivery(log, "https://h/x", "checks_failed", 1, "error", "", p1, 12);
  append_webhook_delivery(log, "https://h/x", "merge_completed", 1, "error", "", nullptr, 13);
  {
    std::ofstream out(log, std::ios::app);
    out << "{\"at\":-1,\"event\":\"x\",\"endpoint\":\"e\",\"attempt\":1,\"outcome\":\"error\",\"detail\":\"\"}\r\n";
    out << "{\"at\":1,\"event\":\"x\",\"endpoint\":\"e\",\"attempt\":4294967296,\"outcome\":\"error\",\"detail\":\"\"}\n";
    out << "[14,\"merge_completed\",\"e\",2,\"error\",\"\",{\"z\":1},\"extra\"]\n";
    out << "[15,\"merge_completed\",\"e\",2,\"error\",\"\",{\"z\":1}]\r\n";
    out << "{\"at\":16,\"event\":\"merge_completed\",\"endpoint\":\"e\",\"attempt\":1,\"outcome\":\"ok\",\"detail\":\"\",\"v\":2,\"payload\":{\"z\":1}}\n";
    out << "{\"at\":17,\"event\":\"merge_comp";
  }
  const auto entries = read_delivery_log(log, 200);
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[0].at, 16u);
  EXPECT_EQ(entries.back().detail.size(), 500u);
  EXPECT_EQ(read_delivery_log(log, 2).size(), 2u);
  EXPECT_TRUE(read_delivery_log(root / "missing.jsonl", 5).empty());
  // Equal payloads in another key order count once; the same payload under another event twice;
  // the newer "ok" of {"z":1} settles the older failure.
  const auto picks = pick_failed_deliveries(entries, 5);
  ASSERT_EQ(picks.size(), 2u);
  EXPECT_EQ(picks[0].first, "checks_failed");
  EXPECT_EQ(picks[1], (std::pair<std::string, json>{"merge_conflict", json::parse(R"({"b":2,"a":1})")}));
  EXPECT_EQ(pick_failed_deliveries(entries, 1).size(), 1u);

  // A log past 1 MiB moves aside before the next line.
  collabtest::spit(log, std::string(1048577, 'x'));
  append_webhook_delivery(log, "https://h/x", "merge_conflict", 1, "ok", "", nullptr, 1);
  EXPECT_EQ(fs::file_size(root / "collab-notify.jsonl.1"), 1048577u);
  EXPECT_EQ(read_delivery_log(log, 5).size(), 1u);
}

// A crash mid-append cut the last line inside a character: only that line is lost, the next
// delivery starts a line of its own, and the failures before the cut can still be replayed.
TEST(CollabWebhook, ALineCutInsideACharacterLosesOnlyThatLine) {
  ConfigRoot root;
  const fs::path log = root / "collab-notify.jsonl";
  append_webhook_delivery(log, "https://h/x", "merge_conflict", 1, "error", "refused", json{{"spaceId", "s1"}}, 10);
  const std::string cut = "{\"at\":11,\"attempt\":1,\"detail\":\"连接被拒\xE7\xBB";  // "绝" cut after two of its bytes
  {
    std::ofstream out(log, std::ios::app | std::ios::binary);
    out << cut;
  }
  const auto before = read_delivery_log(log, 5);
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0].detail, "refused");
  EXPECT_EQ(pick_failed_deliveries(before, 5).size(), 1u);

  append_webhook_delivery(log, "https://h/x", "checks_failed", 1, "http_500", "", json{{"spaceId", "s2"}}, 12);
  const auto after = read_delivery_log(log, 5);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].at, 12u);
  EXPECT_EQ(after[1].at, 10u);
  EXPECT_NE(collabtest::slurp(log).find(cut + "\n{\"at\":12"), std::string::npos) << "the new line stands on its own";
  EXPECT_EQ(pick_failed_deliveries(after, 5).size(), 2u);
}

TEST(CollabWebhook, RetryHandsOverTheFailedOnes) {
  ConfigRoot root;
  Receiver rx(root.path(), "204");
  Hooked h(rx.url(), "", 1);
  EXPECT_EQ(h.svc->retry_webhook_deliveries(5), 0u) << "no log yet";
  const fs::path log = root / "collab-notify.jsonl";
  append_webhook_delivery(log, rx.url(), "merge_conflict", 1, "error", "", json{{"spaceId", "s"}}, 1);
  append_webhook_delivery(log, rx.url(), "merge_conflict", 2, "http_500", "", json{{"spaceId", "s"}}, 2);
  EXPECT_EQ(h.svc->retry_webhook_deliveries(5), 1u);
  h.svc->wait_for_deliveries();
  ASSERT_EQ(rx.requests().size(), 1u);
  EXPECT_EQ(h.svc->retry_webhook_deliveries(5), 0u) << "delivered since: nothing left to replay";
}

}  // namespace
