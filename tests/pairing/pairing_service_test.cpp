// LAN pairing against a scripted phone on real loopback sockets, with a manual clock and the
// pairing store in a temporary folder.
#include "pairing/pairing_service.hpp"

#include <atomic>

#include <gtest/gtest.h>

#include "base/digest.hpp"
#include "base/process.hpp"
#include "log_capture.hpp"
#include "host/test_support.hpp"
#include "lan_gateway/lan_gateway.hpp"
#include "pairing/pairing_fixture.hpp"
#include "pairing/pairing_impl.hpp"
#include "pairing/phone.hpp"
#include "relay/pairing.hpp"

namespace veknative::pairing {
namespace {

TEST_F(PairingTest, RoutesAnswerWithTheirJsonRepliesAndCloseTheConnection) {
  start();
  auto health = phone_->http("GET", "/health");
  EXPECT_EQ(health["status"], 200);
  EXPECT_EQ(health["body"], R"({"ok":true,"v":1})");
  // These four header lines in this order, and no other.
  EXPECT_EQ(health["headers"], nlohmann::json::parse(R"(["Content-Type: application/json; charset=utf-8",
      "Content-Length: 17", "Cache-Control: no-store", "Connection: close"])"));

  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* code;
  };
  const Case cases[] = {
      {"GET", "/veknative/pair/v1/info?x=1", 200, "<none>"},
      {"GET", "/veknative/pair/v1/info#frag", 400, "bad_request"},  // no fragment in a request target
      {"GET", "/veknative/pair/v1/info/", 404, "not_found"},
      {"GET", "/veknative/pair/v1/claim", 404, "not_found"},
      {"POST", "/health", 404, "not_found"},
      {"OPTIONS", "/health", 405, "method_not_allowed"},
      {"PUT", "/veknative/pair/v1/claim", 405, "method_not_allowed"},
      {"DELETE", "/health", 405, "method_not_allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    auto r = phone_->http(c.method, c.path, std::string(c.method) == "POST" ? std::optional<std::string>("{}") : std::nullopt);
    EXPECT_EQ(r["status"], c.status);
    EXPECT_EQ(code_of(r), c.code);
  }
  // A lower-case method over HTTP/1.0 is the same request, and its reply says it closes the
  // connection too (also when the phone asked to keep it), with the same four header lines.
  for (const char* request : {"get /health HTTP/1.0\r\n\r\n", "GET /health HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"}) {
    SCOPED_TRACE(request);
    const std::string reply = phone_->raw(request)["reply"].get<std::string>();
    EXPECT_TRUE(reply.ends_with("\r\n\r\n" R"({"ok":true,"v":1})")) << reply;
    const std::string head = reply.substr(0, reply.find("\r\n\r\n") + 2);
    EXPECT_EQ(head.substr(head.find("\r\n") + 2),
              "Content-Type: application/json; charset=utf-8\r\nContent-Length: 17\r\nCache-Control: no-store\r\n"
              "Connection: close\r\n")
        << reply;
  }

  auto info = phone_->http("GET", "/veknative/pair/v1/info")["json"];
  auto snap = service_->snapshot();
  EXPECT_EQ(info["ok"], true);
  EXPECT_EQ(info["pairing"], true);
  EXPECT_EQ(info["lanAvailable"], true);
  EXPECT_EQ(info["lanGatewayPort"], 17880);
  EXPECT_EQ(info["pairingPort"], snap.pairing_port);
  EXPECT_EQ(info["hostName"], relay::pairing_host_name());
  EXPECT_EQ(info["codeExpiresAtMs"], 1'700'000'000'000ull + 180'000);
}

TEST_F(PairingTest, TheReaderRefusesWhatItCannotFrameWithJsonErrors) {
  start();
  const std::string host = "127.0.0.1:" + std::to_string(service_->snapshot().pairing_port);
  auto post = [&](const std::string& headers, const std::string& body) {
    return "POST /veknative/pair/v1/claim HTTP/1.1\r\nHost: " + host + "\r\nContent-Type: application/json\r\n" + headers +
           "\r\n" + body;
  };
  struct Case {
    const char* name;
    std::string bytes;
    const char* expect;  // a fragment of the reply
  };
  const Case cases[] = {
      {"16384-byte body reaches the route", post("Content-Length: 16384\r\n", std::string(16384, ' ')), R"("code":"bad_request")"},
      {"16385-byte body", post("Content-Length: 16385\r\n", ""), "request body exceeds the size limit"},
      {"no blank line within 20480 bytes", "GET /health HTTP/1.1\r\nX: " + std::string(21000, 'a'),
       "request exceeds the size limit"},
      {"plus sign in the length", post("Content-Length: +2\r\n", "{}"), R"("code":"bad_request")"},
      {"length beside chunked", post("Content-Length: 2\r\nTransfer-Encoding: chunked\r\n", "2\r\n{}\r\n0\r\n\r\n"),
       R"("code":"bad_request")"},
      {"two lengths", post("Content-Length: 2\r\nContent-Length: 2\r\n", "{}"), R"("code":"bad_request")"},
      {"bare LF head", "GET /health HTTP/1.1\nHost: x\n\n", R"("code":"bad_request")"},
      {"no body at all", post("", ""), "expected"},
      {"chunked body of a claim", post("Transfer-Encoding: chunked\r\n", "2\r\n{}\r\n0\r\n\r\n"), "missing field `device`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = phone_->raw(c.bytes);
    EXPECT_NE(r["reply"].get<std::string>().find(c.expect), std::string::npos) << r["reply"];
    EXPECT_TRUE(r["closed"]);
  }
}

// Over the socket, the probe gets the pairing info, and the datagrams only the socket can bring
// (an empty one, one past the size a probe may have) get nothing; which texts are the probe is
// the rule's, on a clock of its own, each from an address of its own (answers are paced per
// address), without waiting out a time limit for every text that gets no answer.
TEST_F(PairingTest, DiscoveryAnswersOnlyTheRequestDatagram) {
  start();
  auto snap = service_->snapshot();
  auto reply = phone_->discover(snap.discovery_port, "VEKPAIR1", "127.0.0.10");
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, json({{"discoveryPort", snap.discovery_port}, {"hostId", snap.host_id}, {"hostName", snap.host_name},
                          {"lanAvailable", true}, {"machineId", snap.machine_id}, {"pairing", true},
                          {"pairingPort", snap.pairing_port}, {"platform", snap.platform}, {"v", 1}})
                        .dump());
  EXPECT_FALSE(phone_->discover(snap.discovery_port, "", "127.0.0.11"));
  EXPECT_FALSE(phone_->discover(snap.discovery_port, "VEKPAIR1" + std::string(2100, ' '), "127.0.0.12"));

  PairingService::Impl impl;
  const auto now = Clock::now();
  struct Case {
    std::string data;
    bool answered;
  };
  const Case cases[] = {{"VEKPAIR1", true},          {"VEKPAIR1\r\n", true},   {" \tVEKPAIR1\t ", true},
                        {"vekpair1", false},         {"VEKPAIR1X", false},     {"VEKPAIR1 now", false},
                        {"VEKPAIR", false},          {"", false},
                        {"VEKPAIR1" + std::string(2100, ' '), false}};
  int from = 10;
  for (const auto& c : cases)
    EXPECT_EQ(answer_discovery(impl, c.data, "10.0.0." + std::to_string(from++), 40000, now), c.answered)
        << c.data.substr(0, 20);
}

TEST_F(PairingTest, AClaimPairsOnceAndTheCredentialReconnects) {
  start();
  const std::string c = code();
  auto ok = claim("  " + c + " ");
  ASSERT_EQ(ok["status"], 200) << ok.dump();
  auto host = ok["json"]["host"];
  auto cred = ok["json"]["credential"];
  EXPECT_EQ(host["url"], std::string("http://127.0.0.1:17880?token=") + kToken);
  EXPECT_EQ(host["lanAvailable"], true);
  const std::string secret = cred["secret"];
  ASSERT_EQ(secret.size(), 65u);
  EXPECT_EQ(secret[32], '.');
  EXPECT_EQ(secret[12], '4');
  EXPECT_EQ(secret[33 + 12], '4');

  // The code pairs one phone; the store keeps the digest only.
  EXPECT_EQ(claim(c, "127.0.0.3", device("p2"))["json"]["message"], "no active pairing code");
  auto file = vektest::read_text(store_path());
  EXPECT_EQ(file.find(secret), std::string::npos);
  EXPECT_NE(file.find(base::sha256_hex(secret)), std::string::npos);
  ASSERT_EQ(service_->snapshot().paired_devices.size(), 1u);

  const std::string host_id = host["hostId"];
  struct Case {
    const char* name;
    std::string host_id, device_id, secret;
    int status;
  };
  const Case cases[] = {
      {"right, with blanks", host_id, "p1", "  " + secret + " ", 200},
      {"one character more", host_id, "p1", secret + "a", 401},
      {"one character short", host_id, "p1", secret.substr(1), 401},
      {"another computer", "other-host", "p1", secret, 401},
      {"unknown device", host_id, "p9", secret, 401},
      {"empty secret", host_id, "p1", "   ", 400},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto r = reconnect(k.host_id, k.device_id, k.secret);
    EXPECT_EQ(r["status"], k.status);
    if (k.status == 200) {
      EXPECT_FALSE(r["json"].contains("credential"));
      EXPECT_EQ(r["json"]["host"]["url"], host["url"]);
    }
    if (k.status == 401) {
      EXPECT_EQ(r["json"]["message"], "unknown computer or device");
    }
  }

  // The last-seen time is written at most once a minute.
  auto last_seen = [&] { return relay::load_pairing_store(store_path()).store.paired_devices.at(0).last_seen_at; };
  advance(std::chrono::seconds(30));
  EXPECT_EQ(reconnect(host_id, "p1", secret)["status"], 200);
  EXPECT_EQ(last_seen(), 1'700'000'000u);
  advance(std::chrono::seconds(31));
  EXPECT_EQ(reconnect(host_id, "p1", secret)["status"], 200);
  EXPECT_EQ(last_seen(), 1'700'000'061u);

  // The positional form of a reconnect: version, host id, device id, secret.
  auto positional = phone_->http("POST", "/veknative/pair/v1/reconnect", json::array({1, host_id, "p1", secret}).dump());
  EXPECT_EQ(positional["status"], 200) << positional.dump();

  // Pairing again with the same device id (a positional claim) replaces the record and its secret.
  service_->refresh_pairing_code();
  auto again = phone_->http("POST", "/veknative/pair/v1/claim", json::array({1, code(), json::array({"p1", "Phone", "ios"})}).dump());
  ASSERT_EQ(again["status"], 200) << again.dump();
  EXPECT_EQ(reconnect(host_id, "p1", secret)["status"], 401);
  EXPECT_EQ(service_->snapshot().paired_devices.size(), 1u);

  EXPECT_TRUE(service_->remove_paired_device("p1"));
  EXPECT_FALSE(service_->remove_paired_device("p1"));
  EXPECT_TRUE(relay::load_pairing_store(store_path()).store.paired_devices.empty());
}

TEST_F(PairingTest, BadClaimsAreRefusedWithoutCountingAFailure) {
  start();
  const std::string c = code();
  struct Case {
    const char* name;
    std::string body;
    const char* code;
    const char* message;  // empty: any
  };
  auto with = [&](const std::string& code_json, const std::string& extra = "") {
    return R"({"code":)" + code_json + R"(,"device":{"deviceId":"p1","name":"Phone"})" + extra + "}";
  };
  const Case cases[] = {
      {"five digits", with("\"12345\""), "bad_request", "invalid pairing request"},
      {"seven digits", with("\"1234567\""), "bad_request", "invalid pairing request"},
      {"a letter", with("\"12a456\""), "bad_request", "invalid pairing request"},
      {"full-width digits", with("\"１２３４５６\""), "bad_request", "invalid pairing request"},
      {"version 2", with("\"" + c + "\"", R"(,"v":2)"), "unsupported_version", "protocol version mismatch"},
      {"version as a string", with("\"" + c + "\"", R"(,"v":"1")"), "bad_request", ""},
      {"a repeated key", with("\"" + c + "\"", R"(,"code":"000000")"), "bad_request", "duplicate field `code`"},
      {"no device", R"({"code":")" + c + "\"}", "bad_request", "missing field `device`"},
      {"empty device", R"({"code":")" + c + R"(","device":{}})", "bad_request", "invalid pairing request"},
      {"a 129-byte name", R"({"code":")" + c + R"(","device":{"deviceId":"p1","name":")" + std::string(129, 'x') + "\"}}",
       "bad_request", "invalid pairing request"},
      {"trailing text", with("\"" + c + "\"") + "x", "bad_request", ""},
      // The positional form: the device cannot be left out, and no element may be extra.
      {"positional without the device", "[1,\"" + c + "\"]", "bad_request",
       "invalid length 2, expected struct ClaimRequest with 3 elements"},
      {"positional with an extra element", "[1,\"" + c + "\",[\"p1\",\"Phone\",\"ios\"],4]", "bad_request",
       "invalid length 4, expected fewer elements in array"},
      {"positional device too long", "[1,\"" + c + "\",[\"p1\",\"Phone\",\"ios\",\"x\"]]", "bad_request", ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto r = phone_->http("POST", "/veknative/pair/v1/claim", k.body);
    EXPECT_EQ(r["status"], 400);
    EXPECT_EQ(code_of(r), k.code);
    if (*k.message) {
      EXPECT_EQ(r["json"]["message"], k.message);
    }
  }
  // None of them counted or consumed anything: the right code still pairs, with 128-byte names.
  auto ok = claim(c, "127.0.0.2", device(std::string(128, 'd'), "  " + std::string(128, 'n') + "  "));
  EXPECT_EQ(ok["status"], 200) << ok.dump();
  EXPECT_EQ(service_->snapshot().paired_devices.at(0).name, std::string(128, 'n'));
}

TEST_F(PairingTest, GuessingLocksOneAddressUntilANewCode) {
  start();
  const std::string right = code();
  const std::string wrong = right == "000000" ? "000001" : "000000";
  for (int i = 0; i < 5; ++i) EXPECT_EQ(code_of(claim(wrong, "127.0.0.2")), "pairing_code_invalid");
  // Locked, even for the right code; another address is counted apart and not locked.
  EXPECT_EQ(claim(right, "127.0.0.2")["status"], 429);
  EXPECT_EQ(code_of(claim(wrong, "127.0.0.3")), "pairing_code_invalid");
  for (const char* from : {"127.0.0.4", "127.0.0.5"}) EXPECT_EQ(code_of(claim(wrong, from)), "pairing_code_invalid");
  advance(std::chrono::seconds(29));
  EXPECT_EQ(claim(right, "127.0.0.2")["status"], 429);
  advance(std::chrono::seconds(1));
  // After the window one more wrong code locks again at once.
  EXPECT_EQ(code_of(claim(wrong, "127.0.0.2")), "pairing_code_invalid");
  EXPECT_EQ(claim(right, "127.0.0.2")["status"], 429);
  // A success elsewhere leaves the lock; a new code lifts it.
  EXPECT_EQ(claim(right, "127.0.0.9")["status"], 200);
  EXPECT_EQ(claim(right, "127.0.0.2")["status"], 429);
  service_->refresh_pairing_code();
  EXPECT_EQ(claim(code(), "127.0.0.2", device("p2"))["status"], 200);
}

TEST_F(PairingTest, AnExpiredCodeIsSaidOnceThenThereIsNone) {
  start();
  const std::string c = code();
  advance(std::chrono::seconds(180));
  EXPECT_FALSE(service_->snapshot().code);
  EXPECT_EQ(claim(c)["json"]["message"], "the pairing code expired");
  EXPECT_EQ(claim(c)["json"]["message"], "no active pairing code");
  auto fresh = service_->refresh_pairing_code();
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->second, std::chrono::seconds(180));
  advance(std::chrono::seconds(10));
  EXPECT_EQ(service_->refresh_pairing_code()->first, fresh->first);
}

TEST_F(PairingTest, ConnectionRequestsAreAllowedOrDeniedAtTheDesk) {
  start();
  auto request = [&](const std::string& id, const std::string& from = "127.0.0.2") {
    return phone_->post("/veknative/pair/v1/request", json{{"device", device(id)}}, from)["json"];
  };
  auto poll = [&](const std::string& rid, const std::string& did) {
    return phone_->post("/veknative/pair/v1/request/status", json{{"requestId", rid}, {"deviceId", did}})["json"];
  };
  auto first = request("p1");
  ASSERT_EQ(first["ok"], true) << first.dump();
  EXPECT_EQ(first["requestId"].get<std::string>().size(), 36u);
  EXPECT_EQ(first["expiresAtMs"], 1'700'000'000'000ull + 120'000);
  auto pending = service_->snapshot().pending_request;
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->verify_code, first["verifyCode"]);
  EXPECT_EQ(poll(first["requestId"], "p1")["status"], "pending");

  // A second phone waits until the first request is answered; Allow on the denied one does nothing.
  auto waiting = phone_->post("/veknative/pair/v1/request", json{{"device", device("p2")}}, "127.0.0.3");
  EXPECT_EQ(waiting["status"], 409);
  EXPECT_EQ(code_of(waiting), "request_pending");
  EXPECT_EQ(service_->snapshot().pending_request->request_id, first["requestId"]);
  EXPECT_TRUE(service_->deny_pairing_request(first["requestId"]));
  auto second = request("p2", "127.0.0.3");
  EXPECT_FALSE(service_->approve_pairing_request(first["requestId"]));
  EXPECT_EQ(poll(first["requestId"], "p1")["code"], "request_not_found");
  EXPECT_EQ(poll(second["requestId"], "p1")["code"], "request_not_found");
  EXPECT_EQ(poll("", "p2")["message"], "invalid status request");

  advance(std::chrono::seconds(60));
  ASSERT_TRUE(service_->approve_pairing_request(second["requestId"]));
  EXPECT_FALSE(service_->approve_pairing_request(second["requestId"]));
  EXPECT_FALSE(service_->deny_pairing_request(second["requestId"]));
  advance(std::chrono::seconds(120));
  auto approved = poll(second["requestId"], "p2");
  ASSERT_EQ(approved["status"], "approved") << approved.dump();
  EXPECT_EQ(approved["host"]["url"], std::string("http://127.0.0.1:17880?token=") + kToken);
  auto devices = service_->snapshot().paired_devices;
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].paired_at, devices[0].last_seen_at);
  EXPECT_EQ(reconnect(approved["host"]["hostId"], "p2", approved["credential"]["secret"])["status"], 200);

  // Deny, and a request that runs out.
  auto third = request("p3");
  EXPECT_TRUE(service_->deny_pairing_request(third["requestId"]));
  EXPECT_EQ(poll(third["requestId"], "p3")["message"], "the computer denied the request");
  auto fourth = request("p4");
  advance(std::chrono::seconds(119));
  EXPECT_EQ(poll(fourth["requestId"], "p4")["status"], "pending");
  advance(std::chrono::seconds(1));
  EXPECT_EQ(poll(fourth["requestId"], "p4")["status"], "expired");
  EXPECT_FALSE(service_->approve_pairing_request(fourth["requestId"]));
}

TEST_F(PairingTest, WithoutALanRoadNothingIsHandedOut) {
  start({"http://127.0.0.1:4000", kToken}, std::nullopt);
  auto snap = service_->snapshot();
  EXPECT_FALSE(snap.lan_available);
  EXPECT_FALSE(snap.code);
  auto r = phone_->post("/veknative/pair/v1/request", json{{"device", device()}});
  EXPECT_EQ(r["status"], 503);
  EXPECT_EQ(code_of(claim("123456")), "host_not_ready");
  // The gateway comes: a code at once; it goes: the code goes with it.
  service_->set_lan_port(17880);
  EXPECT_TRUE(service_->snapshot().code);
  service_->set_lan_port(std::nullopt);
  EXPECT_FALSE(service_->snapshot().code);
  // A Host reachable on the LAN itself is handed out directly.
  service_->set_host({"http://192.168.1.5:4000/", kToken});
  auto ok = claim(code());
  EXPECT_EQ(ok["json"]["host"]["url"], std::string("http://192.168.1.5:4000?token=") + kToken);
}

TEST_F(PairingTest, AFailedSaveIsShownAndTheCodeStaysClaimable) {
  start();
  const std::string c = code();
  fs::path folder = store_path().parent_path();
  fs::rename(folder, dir_.path / "moved");
  vektest::write_file(folder, "a file where the folder was");
  auto r = claim(c);
  EXPECT_EQ(r["status"], 500);
  EXPECT_EQ(code_of(r), "storage_error");
  auto snap = service_->snapshot();
  ASSERT_TRUE(snap.error);
  EXPECT_EQ(snap.error->kind, PairingFailure::Kind::RecordNotSaved);
  EXPECT_FALSE(snap.error->reason.empty());
  EXPECT_EQ(snap.error->message().rfind("无法保存配对信息：", 0), 0u);
  EXPECT_TRUE(snap.paired_devices.empty());
  fs::remove(folder);
  fs::rename(dir_.path / "moved", folder);
  EXPECT_EQ(claim(c)["status"], 200);
  EXPECT_FALSE(service_->snapshot().error);

  // An approval at the desk that cannot be saved says so the same way and leaves the request
  // waiting; the next one that is saved clears it.
  auto asked = phone_->post("/veknative/pair/v1/request", json{{"device", device("p9")}})["json"];
  ASSERT_EQ(asked["ok"], true) << asked.dump();
  fs::rename(folder, dir_.path / "moved");
  vektest::write_file(folder, "a file where the folder was");
  EXPECT_FALSE(service_->approve_pairing_request(asked["requestId"]));
  snap = service_->snapshot();
  ASSERT_TRUE(snap.error);
  EXPECT_EQ(snap.error->kind, PairingFailure::Kind::RecordNotSaved);
  ASSERT_TRUE(snap.pending_request);
  fs::remove(folder);
  fs::rename(dir_.path / "moved", folder);
  EXPECT_TRUE(service_->approve_pairing_request(asked["requestId"]));
  EXPECT_FALSE(service_->snapshot().error);
}

TEST_F(PairingTest, SlowClientsHoldAFewSlotsAndTheRestAreClosed) {
  start();
  // Sixteen slow clients from one address hold two slots; a phone elsewhere still pairs.
  auto slow = base::Process::spawn(Phone::spec({"hold", "--port", std::to_string(service_->snapshot().pairing_port),
                                                "--from", "127.0.0.2", "--count", "16"}));
  ASSERT_TRUE(slow);
  std::string ready;
  (*slow).read_stdout({[&](std::string_view d) { ready += d; }, [] {}});
  ASSERT_TRUE(eventually([&] { return ready.find("ready") != std::string::npos; }));
  EXPECT_EQ(claim(code(), "127.0.0.3")["status"], 200);
  (*slow).kill_tree();
  (*slow).wait();

  // Sixteen addresses with two each fill the 32 slots with heads that never come: the next one
  // takes the place of the oldest and is answered.
  std::string sixteen;
  for (int a = 10; a < 26; ++a) sixteen += (sixteen.empty() ? "" : ",") + std::string("127.0.0.") + std::to_string(a);
  auto full = base::Process::spawn(Phone::spec({"hold", "--port", std::to_string(service_->snapshot().pairing_port),
                                                "--from", sixteen, "--count", "2"}));
  ASSERT_TRUE(full);
  std::string ready2;
  (*full).read_stdout({[&](std::string_view d) { ready2 += d; }, [] {}});
  ASSERT_TRUE(eventually([&] { return ready2.find("ready") != std::string::npos; }));
  auto r = phone_->raw("GET /health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(service_->snapshot().pairing_port) + "\r\n\r\n", "127.0.0.8");
  EXPECT_TRUE(r["reply"].get<std::string>().starts_with("HTTP/1.1 200")) << r["reply"];
  (*full).kill_tree();
  (*full).wait();
}

TEST_F(PairingTest, ATakenPortLeavesAServiceThatDoesNotListen) {
  auto first = start_pairing_service({"http://192.168.1.5:4000", kToken}, config());
  auto taken = config();
  taken.pairing_port = first->snapshot().pairing_port;
  vektest::LogCapture log({"VEKNative::relay::pairing"}, spdlog::level::warn, "%l %v");
  auto second = start_pairing_service({"http://192.168.1.5:4000", kToken}, taken);
  // The log says it in the words the service keeps for it.
  EXPECT_NE(log.text().find("warning pairing: 配对端口 " + std::to_string(taken.pairing_port) + " 无法监听："), std::string::npos)
      << log.text();
  auto snap = second->snapshot();
  EXPECT_FALSE(snap.running);
  EXPECT_EQ(snap.pairing_port, 0);
  ASSERT_TRUE(snap.error && snap.last_error);
  EXPECT_EQ(snap.error->kind, PairingFailure::Kind::PairingPort);
  EXPECT_EQ(snap.error->port, taken.pairing_port);
  EXPECT_EQ(*snap.last_error, snap.error->message());
  EXPECT_EQ(snap.last_error->rfind("配对端口 " + std::to_string(taken.pairing_port) + " 无法监听：", 0), 0u)
      << *snap.last_error;
  EXPECT_FALSE(second->refresh_pairing_code());
}

// A store that cannot be kept: the service goes on with the shared fallback identity, held in
// memory only, and says so once with the store's path and the identity it uses.
TEST_F(PairingTest, AStoreThatIsNotDurableIsLoggedWithTheIdentityUsed) {
  fs::create_directories(store_path().parent_path());
  vektest::write_file(store_path(), "{ not json");
  vektest::LogCapture log({"VEKNative::relay::pairing"}, spdlog::level::warn, "%l %v");
  auto service = start_pairing_service({"http://192.168.1.5:4000", kToken}, config());
  const auto snap = service->snapshot();
  ASSERT_FALSE(snap.machine_id.empty());
  EXPECT_NE(log.text().find("warning pairing: store is not durable; using the shared fallback machine identity path=" +
                            store_path().string() + " machine_id=" + snap.machine_id),
            std::string::npos)
      << log.text();
  EXPECT_EQ(vektest::read_text(store_path()), "{ not json") << "the store is left as it was";
}

TEST(PairingSettings, PortsAndLanUrls) {
  struct Port {
    std::optional<std::string> text;
    std::uint16_t port;
  };
  for (const auto& [text, port] : std::vector<Port>{{" 18000 ", 18000}, {"+18000", 18000}, {"", 17890}, {"abc", 17890},
                                                     {"-1", 17890}, {"+", 17890}, {"70000", 17890}, {"0", 0},
                                                     {std::nullopt, 17890}})
    EXPECT_EQ(port_from_text(text, 17890), port) << text.value_or("<unset>");

  struct Url {
    const char* url;
    std::optional<std::string> lan;
  };
  for (const auto& [url, lan] : std::vector<Url>{{"http://192.168.1.5:4000///", "http://192.168.1.5:4000"},
                                                  {"http://LOCALHOST:4000", std::nullopt},
                                                  {"http://[::1]:4000", std::nullopt},
                                                  {"http://0.0.0.0:4000", std::nullopt},
                                                  {"http://127.8.9.1:4000", std::nullopt},
                                                  {"http://host.docker.internal:4000", std::nullopt},
                                                  {"no url", std::nullopt},
                                                  {"http://desk.lan:4000/", "http://desk.lan:4000"}})
    EXPECT_EQ(lan_host_url_of(url), lan) << url;
}

}  // namespace
}  // namespace veknative::pairing

namespace veknative::pairing {
namespace {

// The fixed ports 17880, 17890 and 17891 are used only inside a network namespace of the test's
// own, so no other program on this machine can be in the way. The test runs itself again in one.
TEST(PairingFixedPorts, DefaultPortsInAPrivateNetwork) {
  if (std::getenv("VEK_PAIRING_PRIVATE_NETWORK")) {
    auto config = pairing_config_from_env();
    EXPECT_EQ(config.pairing_port, 17890);
    EXPECT_EQ(config.discovery_port, 17891);
    vektest::TempDir dir("vek-pairing-ns");
    config.store_path = dir.path / "pairing.json";
    config.bind_address = "127.0.0.1";
    auto service = start_pairing_service({"http://192.168.1.5:4000", "t"}, config);
    auto snap = service->snapshot();
    ASSERT_TRUE(snap.running) << snap.last_error.value_or("");
    EXPECT_EQ(snap.pairing_port, 17890);
    EXPECT_EQ(snap.discovery_port, 17891);
    Phone phone(17890);
    EXPECT_EQ(phone.http("GET", "/health")["status"], 200);
    auto info = phone.discover(17891, "VEKPAIR1");
    ASSERT_TRUE(info);
    EXPECT_EQ(json::parse(*info)["pairingPort"], 17890);
    // The gateway's default port, announced to the phone that pairs.
    lan_gateway::LanGatewayConfig gc;
    gc.bind_address = "127.0.0.1";
    gc.upstream_url = "http://127.0.0.1:9";
    auto gateway = lan_gateway::LanGateway::start(gc);
    ASSERT_TRUE(gateway) << gateway.error();
    EXPECT_EQ((*gateway)->port(), 17880);
    service->set_lan_port((*gateway)->port());
    auto claimed = phone.post("/veknative/pair/v1/claim",
                              {{"code", *service->snapshot().code}, {"device", {{"deviceId", "p1"}, {"name", "P"}}}});
    EXPECT_EQ(claimed["json"]["host"]["url"], "http://127.0.0.1:17880?token=t");
    return;
  }
  base::ProcessSpec spec;
  spec.program = "unshare";
  spec.args = {"-n", "sh", "-c", "ip link set lo up && exec \"$0\" --gtest_filter=PairingFixedPorts.*",
               fs::read_symlink("/proc/self/exe").string()};
  spec.env = {{"VEK_PAIRING_PRIVATE_NETWORK", "1"}};
  spec.env_remove = {"VEK_PAIRING_PORT", "VEK_PAIRING_DISCOVERY_PORT"};
  auto out = base::run_process(spec, std::chrono::seconds(60));
  ASSERT_TRUE(out) << "cannot start unshare";
  if (base::exit_code_of(out->status) != 0 && out->out.find("[ RUN") == std::string::npos)
    GTEST_SKIP() << "no private network namespace here (unshare -n): " << out->err;
  EXPECT_EQ(base::exit_code_of(out->status), 0) << out->out << out->err;
}

}  // namespace
}  // namespace veknative::pairing
