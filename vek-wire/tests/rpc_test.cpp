#include "vek/wire/rpc.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <regex>
#include <set>

using nlohmann::json;
using namespace vek::wire;

namespace {

constexpr const char* kId = "0b3c2a4e-5f61-4a7b-8c9d-0e1f2a3b4c5d";

struct ReplyCase {
  const char* name;
  std::string reply;          // JSON text
  const char* value;          // expected value as JSON text, or nullptr
  const char* error;          // expected error text, or nullptr
};

std::string with_id(const char* rest) { return std::string("{\"rpcId\":\"") + kId + "\"" + rest + "}"; }

}  // namespace

TEST(RpcEnvelope, ReplyTable) {
  const std::vector<ReplyCase> cases = {
      {"value", with_id(R"(,"result":{"ok":true,"value":{"a":[1,2.5,"x"]}})"),
       R"({"a":[1,2.5,"x"]})", nullptr},
      {"ok only gives null", with_id(R"(,"result":{"ok":true})"), "null", nullptr},
      {"ok false alone", with_id(R"(,"result":{"ok":false})"), nullptr,
       "gateway/internal: remote call failed"},
      {"error object", with_id(R"(,"result":{"ok":false,"error":{"code":"session/missing","message":"no such session"}})"),
       nullptr, "session/missing: no such session"},
      {"numeric code", with_id(R"(,"result":{"ok":false,"error":{"code":7,"message":"M"}})"),
       nullptr, "gateway/internal: M"},
      {"non-string message", with_id(R"(,"result":{"error":{"code":"c","message":null}})"),
       nullptr, "c: remote call failed"},
      {"ok as the string true", with_id(R"(,"result":{"ok":"true","value":42})"), nullptr,
       "gateway/internal: remote call failed"},
      {"ok as the number 1", with_id(R"(,"result":{"ok":1,"value":42})"), nullptr,
       "gateway/internal: remote call failed"},
      {"top-level error is not read", with_id(R"(,"error":{"code":"x","message":"y"})"), nullptr,
       "gateway/internal: remote call failed"},
      {"result not an object", with_id(R"(,"result":[true])"), nullptr,
       "gateway/internal: remote call failed"},
      {"error wins nothing when ok is true",
       with_id(R"(,"result":{"ok":true,"value":1,"error":{"code":"c","message":"m"}})"), "1",
       nullptr},
      {"rpcId differs in case", R"({"rpcId":"0B3C2A4E-5F61-4A7B-8C9D-0E1F2A3B4C5D","result":{"ok":true}})",
       nullptr, "rpcId mismatch for session/list"},
      {"rpcId missing", R"({"result":{"ok":true,"value":1}})", nullptr,
       "rpcId mismatch for session/list"},
      {"rpcId a number", R"({"rpcId":5,"result":{"ok":true}})", nullptr,
       "rpcId mismatch for session/list"},
      {"array reply", R"([{"rpcId":"0b3c2a4e-5f61-4a7b-8c9d-0e1f2a3b4c5d"}])", nullptr,
       "rpcId mismatch for session/list"},
      {"string reply", R"("0b3c2a4e-5f61-4a7b-8c9d-0e1f2a3b4c5d")", nullptr,
       "rpcId mismatch for session/list"},
      {"null reply", "null", nullptr, "rpcId mismatch for session/list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse_unary_response(json::parse(c.reply), kId, "session/list");
    if (c.value) {
      ASSERT_TRUE(r.ok()) << r.error().full_text();
      EXPECT_EQ(r.value(), json::parse(c.value));
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().full_text(), c.error);
    }
  }
}

TEST(RpcEnvelope, EnvelopeShapeKeyOrderAndFreshIds) {
  json args = json::parse(R"({"zeta":1,"request":{"sessionId":"s","b":true,"a":null}})");
  auto a = client_request_envelope("session/list", args);
  auto b = client_request_envelope("session/list", args);
  EXPECT_NE(a.rpc_id, b.rpc_id);
  EXPECT_TRUE(std::regex_match(a.rpc_id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << a.rpc_id;
  EXPECT_EQ(a.envelope["rpcId"], a.rpc_id);
  // Keys of every object, nested ones too, are written in ascending byte order.
  EXPECT_EQ(a.envelope.dump(),
            R"({"method":"session/list","payload":{"args":{"request":{"a":null,"b":true,"sessionId":"s"},"zeta":1}},"rpcId":")" +
                a.rpc_id + R"(","type":"client-request"})");
  // Upper-case keys sort before lower-case ones (byte order, not case-insensitive).
  json mixed = json::object();
  mixed["b"] = 1;
  mixed["B"] = 2;
  mixed["_"] = 3;
  EXPECT_EQ(client_request_envelope("m", mixed).envelope["payload"].dump(),
            R"({"args":{"B":2,"_":3,"b":1}})");
  // A reply echoing the envelope's id round-trips.
  json reply = {{"rpcId", a.rpc_id}, {"result", {{"ok", true}, {"value", "v"}}}};
  EXPECT_EQ(parse_unary_response(reply, a.rpc_id, "session/list").value(), "v");
}

TEST(RpcEnvelope, UrlAndFrames) {
  EXPECT_EQ(rpc_url("http://127.0.0.1:4173", "session/list"),
            "http://127.0.0.1:4173/api/session/list");
  EXPECT_EQ(rpc_url("http://h", "$events/result"), "http://h/api/$events/result");
  EXPECT_EQ(mux_open_frame("s1", "session/follow", json()).dump(),
            R"({"endpoint":"session/follow","payload":null,"streamId":"s1","type":"open"})");
  EXPECT_EQ(mux_open_frame("s2", "workspace/follow", json{{"z", 1}, {"a", 2.0}}).dump(),
            R"({"endpoint":"workspace/follow","payload":{"a":2.0,"z":1},"streamId":"s2","type":"open"})");
  EXPECT_EQ(mux_cancel_frame("s1").dump(), R"({"streamId":"s1","type":"cancel"})");
}

TEST(HostUrl, ParseTable) {
  struct Case {
    const char* input;
    const char* base;   // nullptr when an error is expected
    const char* token;  // or the error message
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:4173/?token=abc", "http://127.0.0.1:4173", "abc"},
      {"http://localhost:80/?token=t", "http://localhost", "t"},
      {"https://example.com:443/x?token=t", "https://example.com", "t"},
      {"https://example.com:80/?token=t", "https://example.com:80", "t"},
      {"http://h:080/?token=t", "http://h", "t"},
      {"http://h:/?token=t", "http://h", "t"},
      {"HTTP://Example.COM:8080/?token=T", "http://example.com:8080", "T"},
      {"http://user:pw@host:3000/a/b/c?x=1&token=tok&y=2#frag", "http://host:3000", "tok"},
      {"http://h/?token=first&token=second", "http://h", "first"},
      {"http://h/?token=", "http://h", ""},
      {"http://h/?token", "http://h", ""},
      {"http://h/?tok=x&token=a%2Bb+c%20d%zz", "http://h", "a+b c d%zz"},
      {"http://h/?%74oken=enc", "http://h", "enc"},
      {"http://[::1]:9000/?token=v6", "http://[::1]:9000", "v6"},
      {"http://[0:0:0:0:0:0:0:1]/?token=v6", "http://[::1]", "v6"},
      {"  http://h/?token=t \n", "http://h", "t"},
      {"http://h/pa th?token=a b", "http://h", "a b"},
      {"http:\\\\h\\p?token=t", "http://h", "t"},
      {"http://h/?token=caf\xc3\xa9", "http://h", "caf\xc3\xa9"},
      // errors
      {"ws://h/?token=t", nullptr, "unsupported Host URL scheme ws"},
      {"FILE:/x?token=t", nullptr, "unsupported Host URL scheme file"},
      {"localhost:4173/?token=t", nullptr, "unsupported Host URL scheme localhost"},
      {"http://h/", nullptr, "Host URL does not carry a token query parameter"},
      {"http://h/?tokens=x&Token=y", nullptr, "Host URL does not carry a token query parameter"},
      {"http://h/#?token=x", nullptr, "Host URL does not carry a token query parameter"},
      {"", nullptr, "invalid Host URL "},
      {"127.0.0.1:4173/?token=secret", nullptr, "invalid Host URL 127.0.0.1:4173/?token=***"},
      {"/relative?token=t", nullptr, "invalid Host URL /relative?token=***"},
      {"http://?token=t", nullptr, "invalid Host URL http://?token=***"},
      {"http://exa mple/?token=t", nullptr, "invalid Host URL http://exa mple/?token=***"},
      {"http://h:99999/?token=t", nullptr, "invalid Host URL http://h:99999/?token=***"},
      {"http://h:8x/?token=t", nullptr, "invalid Host URL http://h:8x/?token=***"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto r = parse_host_url(c.input);
    if (c.base) {
      ASSERT_TRUE(r.ok()) << r.error().full_text();
      EXPECT_EQ(r->base, c.base);
      ASSERT_NE(launch_token(r->auth), nullptr);
      EXPECT_EQ(*launch_token(r->auth), c.token);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message, c.token);
      const bool invalid = std::string_view(c.token).rfind("invalid Host URL", 0) == 0;
      // Only the parse failure carries the parser's error as its cause.
      EXPECT_EQ(r.error().causes.size(), invalid ? 1u : 0u);
    }
  }
}

TEST(HostUrl, RemoteMuxUrl) {
  EXPECT_EQ(remote_mux_url("https://example.com"), "wss://example.com/api/remote.mux");
  EXPECT_EQ(remote_mux_url("http://127.0.0.1:4173"), "ws://127.0.0.1:4173/api/remote.mux");
  EXPECT_EQ(remote_mux_url("HTTPS://x"), "ws://x/api/remote.mux");
  EXPECT_EQ(remote_mux_url("127.0.0.1:9"), "ws://127.0.0.1:9/api/remote.mux");
  EXPECT_EQ(remote_mux_url(""), "ws:///api/remote.mux");
}

TEST(Backoff, WindowsPerAttempt) {
  const ReconnectPolicy p{500, 10000};
  // r % 51 == 0 gives the 50 % floor, r % 51 == 50 the 100 % ceiling.
  const std::uint64_t lo_r = 51 * 7, hi_r = 51 * 7 + 50;
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> windows = {
      {250, 500}, {500, 1000}, {1000, 2000}, {2000, 4000}, {4000, 8000}, {5000, 10000}, {5000, 10000}};
  for (std::uint32_t n = 0; n < windows.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(reconnect_backoff(p, n, lo_r), windows[n].first);
    EXPECT_EQ(reconnect_backoff(p, n, hi_r), windows[n].second);
    const auto d = reconnect_backoff(p, n);
    EXPECT_GE(d, windows[n].first);
    EXPECT_LE(d, windows[n].second);
  }
  EXPECT_EQ(reconnect_backoff(p, std::numeric_limits<std::uint32_t>::max(), hi_r), 10000u);
  EXPECT_EQ(reconnect_backoff(p, 0, 51 + 25), 375u);  // factor 75 %
  EXPECT_EQ(reconnect_backoff({0, 10000}, 3), 0u);
  // Huge policies saturate the growth and still stay within [capped / 2, capped].
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(reconnect_backoff({kMax / 2, kMax}, 5, hi_r), kMax);
  EXPECT_EQ(reconnect_backoff({kMax / 2, kMax}, 5, lo_r), kMax / 2);
  EXPECT_EQ(reconnect_backoff({kMax, kMax}, 0, hi_r), kMax);
}

TEST(HostUrl, ParseErrorsKeepTheCauseAndHideTheToken) {
  auto r = parse_host_url("127.0.0.1:4173/?a=1&token=s3cret#x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().full_text(),
            "invalid Host URL 127.0.0.1:4173/?a=1&token=***#x: relative URL without a base");
  auto bad = parse_host_url("http://[::1/?token=s3cret");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().full_text().find("s3cret"), std::string::npos);
  EXPECT_EQ(bad.error().causes.size(), 1u);
  EXPECT_EQ(launch_token(HostAuth{BasicAuth{"u", "p"}}), nullptr);
}
