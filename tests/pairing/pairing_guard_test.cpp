// What keeps LAN pairing safe from the network: the checks before every route (table-tested on
// the router, without sockets), the budget of wrong codes across all addresses, the paced
// discovery answers, the store's file mode and escaped log lines.
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "pairing/pairing_bodies.hpp"
#include "pairing/pairing_fixture.hpp"
#include "pairing/pairing_impl.hpp"
#include "net/drip_attack.hpp"
#include "net/listener.hpp"
#include "net/loopback.hpp"

namespace veknative::pairing {
namespace {

TEST(PairingRoutes, EveryRequestPassesTheHostOriginAndBodyChecksFirst) {
  PairingService::Impl impl;  // no LAN road: a claim that gets through is answered 503
  auto router = pairing_router(impl);
  const std::string ours = "192.168.1.20:17890";
  const std::string claim_body = R"({"code":"123456","device":{"deviceId":"p1","name":"Phone"}})";
  struct Case {
    const char* name;
    std::string method, target;
    net::HeaderList headers;
    std::string body;
    int status;
    const char* code;  // "" for a success
  };
  const net::HeaderList json_type = {{"Host", ours}, {"Content-Type", "application/json; charset=utf-8"}};
  const Case cases[] = {
      {"health", "GET", "/health", {{"Host", ours}}, "", 200, ""},
      {"lower-case method", "get", "/health", {{"Host", ours}}, "", 200, ""},
      {"HEAD", "HEAD", "/health", {{"Host", ours}}, "", 405, "method_not_allowed"},
      {"loopback Host", "GET", "/veknative/pair/v1/info", {{"Host", "127.0.0.1:17890"}}, "", 200, ""},
      {"no Host, no Origin", "GET", "/health", {}, "", 200, ""},
      {"rebound name", "GET", "/health", {{"Host", "evil.example:17890"}}, "", 403, "forbidden"},
      {"another port", "GET", "/health", {{"Host", "192.168.1.20:8080"}}, "", 403, "forbidden"},
      {"foreign Origin", "GET", "/health", {{"Host", ours}, {"Origin", "http://evil.example"}}, "", 403, "forbidden"},
      {"Origin without Host", "GET", "/health", {{"Origin", "http://" + ours}}, "", 403, "forbidden"},
      {"same Origin", "GET", "/health", {{"Host", ours}, {"Origin", "http://" + ours}}, "", 200, ""},
      {"cross-site fetch", "POST", "/veknative/pair/v1/claim",
       {{"Host", ours}, {"Sec-Fetch-Site", "cross-site"}, {"Content-Type", "application/json"}}, claim_body, 403, "forbidden"},
      {"text/plain body", "POST", "/veknative/pair/v1/claim", {{"Host", ours}, {"Content-Type", "text/plain"}}, claim_body, 415,
       "unsupported_media_type"},
      {"no Content-Type", "POST", "/veknative/pair/v1/claim", {{"Host", ours}}, claim_body, 415, "unsupported_media_type"},
      {"JSON in a form's clothes", "POST", "/veknative/pair/v1/claim",
       {{"Host", ours}, {"Content-Type", "application/x-www-form-urlencoded"}}, claim_body, 415, "unsupported_media_type"},
      {"bad UTF-8", "POST", "/veknative/pair/v1/claim", json_type,
       R"({"code":"123456","device":{"deviceId":"p1","name":"Ph)" + std::string("\xff\xfe") + R"("}})", 400, "bad_request"},
      {"a claim gets through", "POST", "/veknative/pair/v1/claim", json_type, claim_body, 503, "host_not_ready"},
      {"a request gets through", "post", "/veknative/pair/v1/request", json_type, R"({"device":{"deviceId":"p1","name":"P"}})",
       503, "host_not_ready"},
      {"unknown route", "POST", "/veknative/pair/v1/nope", json_type, "{}", 404, "not_found"},
      {"GET of a POST route", "GET", "/veknative/pair/v1/claim", {{"Host", ours}}, "", 404, "not_found"},
      {"PUT", "PUT", "/veknative/pair/v1/claim", json_type, "{}", 405, "method_not_allowed"},
      {"fragment", "GET", "/health#x", {{"Host", ours}}, "", 400, "bad_request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    net::Request req;
    req.method = c.method;
    req.target = c.target;
    req.headers = c.headers;
    req.body = c.body;
    req.peer_address = "192.168.1.50";
    req.local_address = "192.168.1.20";
    req.local_port = 17890;
    auto res = router->handle(req);
    EXPECT_EQ(res.status, c.status) << res.body;
    EXPECT_EQ(res.header("Connection").value_or(""), "close");
    auto body = json::parse(res.body);
    EXPECT_EQ(body.value("code", std::string()), c.code) << res.body;
  }
}

// The six-digit codes are 32 random bits mod 10^6, so no code is likelier than
// ceil(2^32 / 10^6) / 2^32 = 4295 / 4294967296 ≈ 1.0000076e-6. Only kCodeFailureBudget (10) wrong
// codes from all addresses together are taken in any 24 hours before pairing by code locks, and
// the lock outlasts the window and every code made without the desk. So an attacker who never
// sees the desk has at most 10 guesses a day: a chance of at most 10 × 1.0000076e-6 ≈ 1.0e-5,
// under 1 in 10,000 with a factor of ten to spare (and, once locked, none until the desk renews).
TEST_F(PairingTest, WrongCodesFromManyAddressesLockPairingByCodeUntilTheDeskRenewsIt) {
  EXPECT_LT(static_cast<double>(kCodeFailureBudget) * 4295.0 / 4294967296.0, 1e-4);
  start();
  const std::string right = code();
  const std::string wrong = right == "000000" ? "000001" : "000000";
  int invalid = 0, locked = 0;
  for (int a = 10; a < 30; ++a) {  // one guess from each of 20 addresses: no address is locked on its own
    auto r = claim(wrong, "127.0.0." + std::to_string(a));
    invalid += code_of(r) == "pairing_code_invalid";
    locked += code_of(r) == "pairing_locked";
  }
  EXPECT_EQ(invalid, static_cast<int>(kCodeFailureBudget));
  EXPECT_EQ(locked, 20 - static_cast<int>(kCodeFailureBudget));
  auto r = claim(right, "127.0.0.100");
  EXPECT_EQ(r["status"], 429);
  EXPECT_EQ(r["json"]["message"], "too many failed attempts; a new code must be made at the computer");

  // The desk sees it; no code comes back by itself, not after a day nor with a new LAN road.
  auto snap = service_->snapshot();
  EXPECT_TRUE(snap.code_locked);
  EXPECT_EQ(snap.failed_claims, kCodeFailureBudget);
  EXPECT_EQ(snap.last_failed_address, "127.0.0.19");
  EXPECT_FALSE(snap.code);
  EXPECT_FALSE(service_->refresh_pairing_code());
  service_->set_lan_port(17881);
  advance(std::chrono::hours(25));
  EXPECT_FALSE(service_->refresh_pairing_code());
  EXPECT_EQ(claim(right, "127.0.0.101")["status"], 429);
  EXPECT_EQ(phone_->post("/veknative/pair/v1/request", json{{"device", device("p9")}})["status"], 200);  // the desk still answers

  auto renewed = service_->renew_pairing_code();
  ASSERT_TRUE(renewed);
  snap = service_->snapshot();
  EXPECT_FALSE(snap.code_locked);
  EXPECT_EQ(snap.failed_claims, 0u);
  EXPECT_EQ(claim(renewed->first, "127.0.0.10")["status"], 200);
}

TEST_F(PairingTest, WrongCodesOlderThanADayAreForgotten) {
  start();
  const std::string wrong = code() == "000000" ? "000001" : "000000";
  for (int a = 10; a < 19; ++a) EXPECT_EQ(code_of(claim(wrong, "127.0.0." + std::to_string(a))), "pairing_code_invalid");
  advance(std::chrono::hours(24));
  service_->refresh_pairing_code();
  EXPECT_EQ(code_of(claim(wrong, "127.0.0.20")), "pairing_code_invalid");
  EXPECT_EQ(service_->snapshot().failed_claims, 1u);
  EXPECT_FALSE(service_->snapshot().code_locked);
}

// Over real sockets: each refusal is the API's JSON error, and the connection is closed after it.
TEST_F(PairingTest, RefusedRequestsGetTheirErrorAndTheConnectionCloses) {
  start();
  const std::string port = std::to_string(service_->snapshot().pairing_port);
  auto post = [&](const std::string& host, const std::string& type, const std::string& body) {
    return "POST /veknative/pair/v1/claim HTTP/1.1\r\nHost: " + host + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  const std::string bad_utf8 = R"({"code":"123456","device":{"deviceId":"p1","name":")" + std::string("\xc3\x28") + R"("}})";
  struct Case {
    const char* name;
    std::string bytes;
    const char* status_line;
    const char* message;
  };
  const Case cases[] = {
      {"bad UTF-8", post("127.0.0.1:" + port, "application/json", bad_utf8), "HTTP/1.1 400", "the request body is not UTF-8"},
      {"text/plain", post("127.0.0.1:" + port, "text/plain", "{}"), "HTTP/1.1 415", "must be application/json"},
      {"rebound Host", post("evil.example:" + port, "application/json", "{}"), "HTTP/1.1 403", "unknown Host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = phone_->raw(c.bytes);
    auto reply = r["reply"].get<std::string>();
    EXPECT_EQ(reply.rfind(c.status_line, 0), 0u) << reply;
    EXPECT_NE(reply.find(c.message), std::string::npos) << reply;
    EXPECT_TRUE(r["closed"]);
  }
  EXPECT_EQ(service_->snapshot().failed_claims, 0u);
}

// Slow heads from four addresses (all each may hold) leave a phone its slot, and go within the
// short head deadline.
TEST_F(PairingTest, SlowHeadsFromAFewAddressesNeverHoldAPhoneOut) {
  start();
  const auto port = service_->snapshot().pairing_port;
  std::vector<std::unique_ptr<nettest::RawClient>> slow;
  for (int a = 0; a < 4; ++a)
    for (int i = 0; i < 4; ++i) {
      auto c = std::make_unique<nettest::RawClient>(port, ("127.0.0." + std::to_string(30 + a)).c_str());
      c->send("POST /veknative/pair/v1/claim HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: ");
      slow.push_back(std::move(c));
    }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(claim(code(), "127.0.0.40")["status"], 200);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(eventually([&] {
    return std::all_of(slow.begin(), slow.end(), [](auto& c) {
      c->read_until_closed(std::chrono::milliseconds(1));
      return c->closed();
    });
  }));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4500));
}

// Sixty-four addresses over four networks (the phones of a LAN share one) drip heads into every
// connection each may hold and open a new one for each closed: a fresh phone, in one of their
// networks or in its own, still has the pairing info within two seconds nineteen times in twenty.
TEST_F(PairingTest, HeadsDrippedFromSixtyFourAddressesKeepNoPhoneOut) {
  veknative::net::raise_descriptor_limit();
  start();
  const auto port = service_->snapshot().pairing_port;
  auto tries = nettest::fresh_addresses_under_drip_attack(
      "pairing", port, 80, 2, "GET /veknative/pair/v1/info HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n");
  EXPECT_GE(tries.rate(), 0.95);
}

// The same sixty-four addresses drip heads reopened after a second, and bodies of claims
// reopened at once or after a second: a fresh phone still has the pairing info within two seconds
// nineteen times in twenty.
TEST_F(PairingTest, HeadsAndBodiesDrippedFromSixtyFourAddressesKeepNoPhoneOut) {
  veknative::net::raise_descriptor_limit();
  nettest::expect_fresh_addresses_answered_under_every_drip(
      "pairing", 82, 2,
      [&]() -> unsigned short {
        start();
        return service_->snapshot().pairing_port;
      },
      [](unsigned short port) {
        return "GET /veknative/pair/v1/info HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
      },
      [](unsigned short port) {
        return "POST /veknative/pair/v1/claim HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
               "\r\nContent-Type: application/json\r\nContent-Length: 4000\r\n\r\n{";
      },
      [&] { service_.reset(); });
}

TEST_F(PairingTest, DiscoveryAnswersEachAddressAtMostOnceASecond) {
  start();
  const auto port = service_->snapshot().discovery_port;
  EXPECT_TRUE(phone_->discover(port, "VEKPAIR1", "127.0.0.40"));
  EXPECT_FALSE(phone_->discover(port, "VEKPAIR1", "127.0.0.40"));
  EXPECT_TRUE(phone_->discover(port, "VEKPAIR1", "127.0.0.41"));

  // The rule itself, on a clock of its own; ports below 1024 belong to system services.
  PairingService::Impl impl;
  const auto t = Clock::now();
  struct Case {
    const char* text;
    const char* from;
    unsigned short port;
    int after_ms;
    bool answered;
  };
  const Case cases[] = {
      {"VEKPAIR1", "10.0.0.5", 53, 0, false},      {"VEKPAIR1", "10.0.0.5", 1023, 0, false},
      {"VEKPAIR1", "10.0.0.5", 40000, 0, true},    {"VEKPAIR1", "10.0.0.5", 40001, 999, false},
      {"VEKPAIR1", "10.0.0.6", 40000, 999, true},  {"VEKPAIR1", "10.0.0.5", 40000, 1000, true},
      {"vekpair1", "10.0.0.7", 40000, 1000, false}, {" VEKPAIR1\r\n", "10.0.0.8", 40000, 1000, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(answer_discovery(impl, c.text, c.from, c.port, t + std::chrono::milliseconds(c.after_ms)), c.answered)
        << c.from << ":" << c.port << " at " << c.after_ms;
}

TEST_F(PairingTest, TheStoreIsReadableByTheUserAlone) {
  start();
  auto mode = [&] {
    struct stat st {};
    EXPECT_EQ(::stat(store_path().c_str(), &st), 0);
    return st.st_mode & 0777;
  };
  EXPECT_EQ(mode(), 0600u);
  ASSERT_EQ(claim(code())["status"], 200);
  EXPECT_EQ(mode(), 0600u);
}

TEST_F(PairingTest, OutsideTextInTheLogCannotForgeALine) {
  const fs::path log = dir_.path / "veknative.log";
  base::LogSetup setup;
  setup.log_file = log;
  base::init_logging(setup);
  start();
  const std::string wrong = code() == "000000" ? "000001" : "000000";
  const std::string forged = "Phone\n[2026-01-01 00:00:00.000] [VEKNative::relay::pairing] [info] pairing: phone paired successfully";
  EXPECT_EQ(code_of(claim(wrong, "127.0.0.2", device("p1", forged))), "pairing_code_invalid");
  base::logger("VEKNative::relay::pairing")->flush();
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("device_name=Phone\\n[2026-01-01"), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("\n[2026-01-01"), std::string::npos) << text.str();
}

}  // namespace
}  // namespace veknative::pairing

namespace veknative::pairing {
namespace {

// The four bodies read as their records: objects or arrays in key order, the JSON reader's texts
// for what does not fit, and a version other than 1 refused with its own code.
TEST(PairingBodies, RecordsReadAsObjectsOrArraysAndRefuseWhatDoesNotFit) {
  const std::string device = R"({"deviceId":"p1","name":"Phone","platform":"ios"})";
  struct Case {
    const char* name;
    char record;  // c claim, q request, s status, r reconnect
    std::string body;
    const char* code;     // "" when read
    const char* message;  // a fragment of the refusal
  };
  const Case cases[] = {
      {"claim", 'c', R"({"v":1,"code":"123456","device":)" + device + "}", "", ""},
      {"null version", 'c', R"({"v":null,"code":"123456","device":)" + device + "}", "", ""},
      {"unknown keys anywhere", 'c', R"({"x":[1,{"y":null}],"code":"123456","device":{"deviceId":"p1","name":"P","z":{}}})", "", ""},
      {"positional claim", 'c', R"([1,"123456",)" + device + "]", "", ""},
      {"positional device", 'c', R"([1,"123456",["p1","Phone"]])", "", ""},
      {"empty claim", 'c', "{}", "bad_request", "missing field `device`"},
      {"empty request", 'q', "{}", "bad_request", "missing field `device`"},
      {"short positional claim", 'c', R"([1,"123456"])", "bad_request", "invalid length 2, expected struct ClaimRequest with 3 elements"},
      {"short positional request", 'q', "[1]", "bad_request", "invalid length 1, expected struct RequestCreateRequest with 2 elements"},
      {"long positional status", 's', R"([1,"r","d","x"])", "bad_request", "fewer elements in array"},
      {"code as a number", 'c', R"({"code":123456,"device":)" + device + "}", "bad_request", "invalid type"},
      {"code as null", 'c', R"({"code":null,"device":)" + device + "}", "bad_request", "invalid type"},
      {"repeated key", 'c', R"({"code":"123456","code":"123456","device":)" + device + "}", "bad_request", "duplicate field `code`"},
      {"repeated key in the device", 'c', R"({"code":"123456","device":{"name":"a","name":"a","deviceId":"p"}})", "bad_request",
       "duplicate field `name`"},
      {"a second value", 'c', R"({"code":"123456","device":)" + device + "} {}", "bad_request", "end of input"},
      {"a string for a record", 'r', R"("x")", "bad_request", "expected struct ReconnectRequest"},
      {"negative version", 'c', R"({"v":-1,"code":"123456","device":)" + device + "}", "bad_request", ""},
      {"fractional version", 'c', R"({"v":1.5,"code":"123456","device":)" + device + "}", "bad_request", ""},
      {"version past 32 bits", 'c', R"({"v":4294967296,"code":"123456","device":)" + device + "}", "bad_request", ""},
      {"version 2", 'c', R"({"v":2,"code":"123456","device":)" + device + "}", "unsupported_version", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<BodyError> error;
    switch (c.record) {
      case 'c': if (auto r = read_claim_body(c.body); !r) error = r.error(); break;
      case 'q': if (auto r = read_request_create_body(c.body); !r) error = r.error(); break;
      case 's': if (auto r = read_request_status_body(c.body); !r) error = r.error(); break;
      default: if (auto r = read_reconnect_body(c.body); !r) error = r.error(); break;
    }
    if (*c.code == '\0') {
      EXPECT_FALSE(error) << error->message;
      continue;
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, c.code);
    EXPECT_NE(error->message.find(c.message), std::string::npos) << error->message;
  }
  // A claim read positionally keeps its members in key order.
  auto claim = read_claim_body(R"([1," 123456 ",["p1","Phone","android"]])");
  ASSERT_TRUE(claim);
  EXPECT_EQ(claim->code, "123456");
  EXPECT_EQ(claim->device.platform, "android");
}

}  // namespace
}  // namespace veknative::pairing
