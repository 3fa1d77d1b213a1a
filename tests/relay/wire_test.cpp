// Control-plane bodies byte for byte, the lenient reply readers, and the errors made of replies.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "log_capture.hpp"

#include "relay/error.hpp"
#include "relay/json_lookup.hpp"
#include "relay/metrics.hpp"
#include "relay/request.hpp"
#include "relay/wire.hpp"

using namespace veknative::relay;
using nlohmann::json;

TEST(RelayWire, BodiesAreCompactInTheirFixedOrder) {
  RegisterHostBody r;
  r.name = "desk";
  r.platform = "windows";
  r.vek_version = "0.2.51";
  r.mode = "direct";
  std::string out;
  write_register_body(r, out);
  EXPECT_EQ(out, R"({"name":"desk","platform":"windows","vekVersion":"0.2.51","mode":"direct","tokenEpoch":1})");

  r.name = "a\"b\nc\x01 é";
  r.machine_id = "m";
  r.launch_token = "";
  r.metrics = HostMetrics{};
  out.clear();
  write_register_body(r, out);
  EXPECT_EQ(out, "{\"name\":\"a\\\"b\\nc\\u0001 é\",\"platform\":\"windows\",\"machineId\":\"m\",\"vekVersion\":"
                 "\"0.2.51\",\"launchToken\":\"\",\"mode\":\"direct\",\"tokenEpoch\":1,\"metrics\":{}}");

  HeartbeatBody h;
  h.vek_version = "0.2.51";
  h.status = "offline";
  out.clear();
  write_heartbeat_body(h, out);
  EXPECT_EQ(out, R"({"tokenEpoch":1,"tunnelOk":false,"sessions":0,"vekVersion":"0.2.51","status":"offline"})");
  h.metrics = HostMetrics{12.345F, 10, 20, std::nullopt, std::nullopt, std::nullopt, 7, 1, 2};
  h.rtt_ms = 5;
  h.heartbeat_failures = 0;
  h.reconnects = 1;
  h.tunnel_restarts = 2;
  out.clear();
  write_heartbeat_body(h, out);
  EXPECT_EQ(out, R"({"tokenEpoch":1,"tunnelOk":false,"sessions":0,"vekVersion":"0.2.51","status":"offline",)"
                 R"("metrics":{"cpu":12.35,"memUsed":10,"memTotal":20,"uptime":7,"diskFree":1,"diskTotal":2},)"
                 R"("rttMs":5,"heartbeatFailures":0,"reconnects":1,"tunnelRestarts":2})");

  HostMetrics m;
  m.cpu = 50.0F;
  m.load1 = std::numeric_limits<float>::infinity();
  out.clear();
  write_metrics(m, out);
  EXPECT_EQ(out, R"({"cpu":50.0,"load1":0.0})");

  RotateBody rb{"lt", 3, std::nullopt, "frp", "relay.example:443"};
  out.clear();
  write_rotate_body(rb, out);
  EXPECT_EQ(out, R"({"launchToken":"lt","tokenEpoch":3,"mode":"frp","trustedHost":"relay.example:443"})");
}

TEST(RelayWire, RegisterReplyReadsAliasesEnvelopesAndTunnels) {
  struct Case {
    const char* name;
    const char* reply;
    std::optional<std::string> host_id;
    std::uint32_t epoch;
  } cases[] = {
      {"envelope", R"({"ok":true,"data":{"hostId":"h1"}})", "h1", 1},
      {"envelope falls back", R"({"ok":true,"data":{},"hostId":"h2"})", "h2", 1},
      {"string ok is no envelope", R"({"ok":"true","data":{"hostId":"h3"}})", std::nullopt, 1},
      {"blank passed over for a number", R"({"hostId":"  ","id":7})", "7", 1},
      {"nested", R"({"host":{"id":"h4"},"tokenEpoch":" +12 "})", "h4", 12},
      {"fraction", R"({"hostId":42.5,"epoch":5})", "42.5", 5},
      {"epoch 2^32", R"({"hostId":"h","tokenEpoch":4294967296})", "h", 1},
      {"negative epoch", R"({"hostId":"h","tokenEpoch":-3})", "h", 1},
      {"epoch of a bool", R"({"hostId":"h","tokenEpoch":true})", "h", 1},
      {"array", R"([1,2])", std::nullopt, 1},
      {"null", R"(null)", std::nullopt, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_register_reply(json::parse(c.reply));
    ASSERT_EQ(r.ok(), c.host_id.has_value());
    if (!r) {
      EXPECT_EQ(r.error().display(), "relay response decode error: register: response has no hostId");
      continue;
    }
    EXPECT_EQ(r->host_id, *c.host_id);
    EXPECT_EQ(r->token_epoch, c.epoch);
  }

  auto t = read_register_reply(json::parse(R"({"hostId":"h","tunnel":"x","tunnelSpec":{"serverPort":7001}})"));
  ASSERT_TRUE(t && t->tunnel);
  EXPECT_EQ(t->tunnel->server_port, 7001);
  t = read_register_reply(json::parse(R"({"hostId":"h","serverAddr":"a","serverPort":7000})"));
  EXPECT_FALSE(t->tunnel);
  t = read_register_reply(json::parse(R"({"hostId":"h","tunnel":{},"serverPort":"7002"})"));
  EXPECT_EQ(t->tunnel->server_port, 7002);
  t = read_register_reply(json::parse(R"({"hostId":"h","tunnel":{"serverPort":70000},"serverPort":7000})"));
  EXPECT_EQ(t->tunnel->server_port, std::nullopt);
  t = read_register_reply(json::parse(R"({"ok":true,"data":null,"hostId":"h","tunnel":{"remotePort":9000},"serverAddr":"s"})"));
  EXPECT_EQ(t->tunnel->remote_port, 9000);
  EXPECT_EQ(t->tunnel->server_addr, "s");
  t = read_register_reply(json::parse(R"({"hostId":"h","tunnel":{"auth":{"token":"frp-tok"}},"slug":"s1"})"));
  EXPECT_EQ(t->tunnel->auth_token, "frp-tok");
  EXPECT_EQ(t->public_host, std::nullopt);
  EXPECT_EQ(t->slug, "s1");

  auto hb = read_heartbeat_reply(json::parse(R"({"rotate_required":true,"tokenEpoch":4294967296,"host":{"status":"x"}})"));
  EXPECT_TRUE(hb.rotate_required);
  EXPECT_EQ(hb.token_epoch, std::nullopt);
  EXPECT_EQ(hb.status, std::nullopt);
  EXPECT_FALSE(read_heartbeat_reply(json::parse(R"({"rotateRequired":"true"})")).rotate_required);
  EXPECT_EQ(read_rotate_reply(json::parse(R"({"epoch":5})")).token_epoch, 1U);
}

TEST(RelayWire, RepliesOfEveryShapeBecomeTheirError) {
  struct Case {
    const char* name;
    long status;
    std::string body;
    RelayError::Kind kind;
    std::string display;
  } cases[] = {
      {"empty 200", 200, "", RelayError::Kind::Decode,
       "relay response decode error: register: expected a JSON response (0 bytes)"},
      {"not json", 200, "hello world!", RelayError::Kind::Decode,
       "relay response decode error: register: expected a JSON response (12 bytes)"},
      {"repeated key", 200, R"({"hostId":"a","hostId":"b"})", RelayError::Kind::Decode,
       "relay response decode error: register: expected a JSON response (27 bytes)"},
      {"not utf-8", 200, "{\"hostId\":\"\xff\"}", RelayError::Kind::Decode,
       "relay response decode error: register: expected a JSON response (14 bytes)"},
      {"ok false token code", 200, R"({"ok":false,"code":"TOKEN_EXPIRED"})", RelayError::Kind::Unauthorized,
       "relay authentication failed: register: TOKEN_EXPIRED"},
      {"ok false quota", 200, R"({"ok":false,"code":"quota","message":"over"})", RelayError::Kind::Rejected,
       "relay control plane error: register: over (quota)"},
      {"ok false permission", 200, R"({"ok":false,"code":"PERMISSION_DENIED"})", RelayError::Kind::Forbidden,
       "relay request forbidden: register: PERMISSION_DENIED"},
      {"ok false rate", 200, R"({"ok":false,"error":{"code":"rate_limit"}})", RelayError::Kind::RateLimited,
       "relay control plane is rate limiting"},
      {"401", 401, R"({"error":{"code":"token_expired","message":"expired"}})", RelayError::Kind::Unauthorized,
       "relay authentication failed: register: expired (token_expired)"},
      {"429", 429, "slow down", RelayError::Kind::RateLimited, "relay control plane is rate limiting"},
      {"502 empty", 502, "", RelayError::Kind::Server, "relay control plane error (502): register: HTTP 502"},
      {"502 text", 502, " bad gateway \n", RelayError::Kind::Server,
       "relay control plane error (502): register: HTTP 502: bad gateway"},
      {"400 error object", 400, R"({"error":{"code":"bad","message":"no"}})", RelayError::Kind::Client,
       "relay control plane rejected the request (400): register: no (bad)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_control_plane_reply(c.status, c.body, "register");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, c.kind);
    EXPECT_EQ(r.error().display(), c.display);
  }
  // A string "false" is no refusal; a megabyte body is read like any other.
  EXPECT_TRUE(read_control_plane_reply(200, R"({"ok":"false"})", "x").ok());
  std::string big = "{\"hostId\":\"" + std::string(2 << 20, 'a') + "\"}";
  auto r = read_control_plane_reply(200, big, "register");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(read_register_reply(*r)->host_id.size(), std::size_t{2} << 20);
  // Long non-JSON bodies are cut to 160 characters (not bytes).
  std::string long_body(500, 'x');
  long_body.replace(0, 2, "é");
  auto e = read_control_plane_reply(404, long_body, "heartbeat").error();
  EXPECT_EQ(e.text, "heartbeat: HTTP 404: é" + std::string(159, 'x'));
}

TEST(RelayWire, ClassifiersAndCuts) {
  EXPECT_TRUE(is_transient_failure(RelayError::client(408, "")));
  EXPECT_FALSE(is_transient_failure(RelayError::client(404, "")));
  EXPECT_TRUE(is_transient_failure(RelayError::server(503, "")));
  EXPECT_TRUE(is_host_not_found(RelayError::client(404, "")));
  EXPECT_TRUE(is_host_not_found(RelayError::rejected("Unknown_Host", "")));
  EXPECT_FALSE(is_host_not_found(RelayError::rejected("host_not_found_x", "")));
  EXPECT_TRUE(is_forbidden_rejection(RelayError::rejected("xForbiddenx", "")));
  EXPECT_FALSE(is_auth_rejection(RelayError::rejected("xForbiddenx", "")));
  EXPECT_TRUE(is_auth_rejection(RelayError::rejected("authz_failed", "")));
  std::string long_text(1000, 'y');
  EXPECT_EQ(cut_error_text(long_text), std::string(400, 'y') + "…");
  EXPECT_EQ(encode_path_segment("a/b c~é"), "a%2Fb%20c~%C3%A9");
  EXPECT_EQ(value_u64(json::parse(R"({"a":"-1","b":" +17 "})"), {"a", "b"}), 17U);
  EXPECT_EQ(value_str(json::parse(R"({"a":1.0})"), {"a"}), "1.0");
}

// A system that gives none of the figures: the snapshot leaves them out and says so for each, on
// the sampler's own log target.
TEST(RelayMetrics, FiguresTheSystemWithholdsAreLeftOutAndLogged) {
  vektest::LogCapture log({"vek_native::relay::metrics"});
  MetricsSampler sampler(SystemSources{"/nonexistent/proc", "/nonexistent/mounts", "/nonexistent/os-release"});
  const HostSnapshot snap = sampler.sample();
  EXPECT_FALSE(snap.metrics.has_value());
  for (const char* subsystem : {"cpu", "memory", "uptime"})
    EXPECT_NE(log.text().find(std::string("metrics: sampling failed; omitting this field subsystem=") + subsystem),
              std::string::npos)
        << subsystem << "\n" << log.text();
}
