// The roads through the routes: consent, grants (claim, seats, expiry, revoke, the code lockout),
// device sign-in, strokes, the access of tickets and guests, the consent gate; and control.json.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "base/base64.hpp"
#include "cast/config.hpp"
#include "cast_server/control_server.hpp"
#include "cast_server/server_fixture.hpp"
#include "net/listener.hpp"
#include "platform/screen_lock.hpp"

namespace {

using vektest::kTinyPngBase64;
using vektest::ServerFixture;
namespace cs = veknative::cast_server;
namespace cast = veknative::cast;

TEST(CastRoads, ConsentWindowMinutesAreClamped) {
  ServerFixture f;
  vektest::PinnedClock clock(1'000'000);
  struct Case {
    std::string body;
    std::uint64_t minutes;
  };
  for (const Case& c : {Case{R"({"minutes":0})", 1}, Case{R"({"minutes":500})", 120}, Case{"{}", 15}}) {
    auto r = ServerFixture::json(f.as(f.owner, "POST", "/api/cast/consent", c.body));
    EXPECT_EQ(r["minutes"], c.minutes) << c.body;
    EXPECT_EQ(r["acceptUntil"], 1'000'000 + c.minutes * 60) << c.body;
  }
}

TEST(CastRoads, GrantsClaimFillExpireAndRevokeEndsOnlyGuestCasts) {
  ServerFixture f;
  vektest::PinnedClock clock(2'000'000);
  auto grant = ServerFixture::json(f.as(f.owner, "POST", "/api/cast/grants", R"({"displayId":"tv9/main","maxGuests":1})"));
  std::string code = grant["grant"]["code"];
  ASSERT_EQ(code.size(), 6u);
  auto claim = f.call("POST", "/api/cast/grants/claim", R"({"code":")" + code + R"("})");
  ASSERT_EQ(claim.status, 200) << claim.body;
  std::string guest = ServerFixture::json(claim)["guestToken"];
  EXPECT_EQ(f.call("POST", "/api/cast/grants/claim", R"({"code":")" + code + R"("})").body, R"({"error":"full"})");
  // The guest casts (to the grant's display, whatever it asks); the owner casts there too.
  auto mine = f.as(guest, "POST", "/api/cast/sessions", R"({"pages":[")" + kTinyPngBase64 + R"("],"displayId":"x/y"})");
  ASSERT_EQ(mine.status, 200) << mine.body;
  EXPECT_EQ(ServerFixture::json(mine)["session"]["targets"], nlohmann::json::array({"tv9/main"}));
  EXPECT_EQ(ServerFixture::json(mine)["session"]["guest"], "访客");
  auto owners = f.as(f.owner, "POST", "/api/cast/sessions", R"({"pages":[")" + kTinyPngBase64 + R"("],"displayId":"tv8/main"})");
  std::string guest_id = ServerFixture::json(mine)["session"]["id"];
  std::string owner_id = ServerFixture::json(owners)["session"]["id"];
  // The guest sees and steers only its own cast.
  auto listed = ServerFixture::json(f.as(guest, "GET", "/api/cast/sessions"))["sessions"];
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], guest_id);
  EXPECT_EQ(f.as(guest, "POST", "/api/cast/sessions/" + owner_id + "/control", R"({"op":"end"})").status, 403);
  EXPECT_EQ(f.as(guest, "POST", "/api/cast/sessions/" + guest_id + "/control", R"({"op":"page","page":1})").status, 200);
  EXPECT_EQ(f.as(guest, "DELETE", "/api/cast/sessions/" + owner_id + "/annotations?page=1").status, 403);
  EXPECT_EQ(f.as(guest, "POST", "/api/cast/displays", R"({"id":"g/main","name":"mine"})").status, 403);
  // Revoking ends the guest's live cast, not the owner's.
  auto revoked = ServerFixture::json(f.as(f.owner, "DELETE", "/api/cast/grants/" + std::string(grant["grant"]["id"])));
  EXPECT_EQ(revoked["endedSessions"], 1);
  auto state_of = [&](const std::string& id) {
    return std::string(ServerFixture::json(f.as(f.owner, "GET", "/api/cast/sessions/" + id))["session"]["state"]);
  };
  EXPECT_EQ(state_of(guest_id), "ended");
  EXPECT_EQ(state_of(owner_id), "preparing");
  EXPECT_EQ(f.as(guest, "GET", "/api/cast/sessions").status, 401);
  // An expired grant.
  auto late = ServerFixture::json(f.as(f.owner, "POST", "/api/cast/grants", R"({"displayId":"tv7/main","minutes":1})"));
  clock.advance(61);
  EXPECT_EQ(f.call("POST", "/api/cast/grants/claim", R"({"code":")" + std::string(late["grant"]["code"]) + R"("})").body,
            R"({"error":"expired"})");
}

TEST(CastRoads, WrongClaimCodesLockTheAddressOut) {
  ServerFixture f;
  auto t = std::chrono::steady_clock::time_point{};
  f.state.grant_codes = std::make_shared<cs::CodeLockout>([&] { return t; });
  auto grant = ServerFixture::json(f.as(f.owner, "POST", "/api/cast/grants", R"({"displayId":"tv9/main","maxGuests":5})"));
  std::string code = grant["grant"]["code"];
  std::string wrong = code == "000000" ? "000001" : "000000";
  auto claim = [&](const std::string& c, const char* peer) {
    return f.call("POST", "/api/cast/grants/claim", R"({"code":")" + c + R"("})", std::nullopt, peer).status;
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(claim(wrong, "192.0.2.7"), 404);
  EXPECT_EQ(claim(code, "192.0.2.7"), 429);  // even the right code, while locked
  EXPECT_EQ(claim(code, "192.0.2.8"), 200);  // other addresses go on
  t += std::chrono::seconds(30);
  EXPECT_EQ(claim(code, "192.0.2.7"), 200);
  // A script that tries every code: five guesses per 30 s.
  int tries = 0;
  for (int n = 0; n < 1000; ++n) tries += claim(std::to_string(100000 + n), "192.0.2.9") == 404;
  EXPECT_EQ(tries, 5);
}

TEST(CastRoads, DeviceSignInOpensPollsIsApprovedByTheOwnerAndTheTokenWorks) {
  ServerFixture f;
  auto qr = ServerFixture::json(f.call("POST", "/api/devices/qr", R"({"name":"Box","platform":"tv"})"));
  std::string device_code = qr["deviceCode"], user_code = qr["userCode"];
  EXPECT_EQ(f.call("GET", "/api/devices/qr/" + device_code).body, R"({"state":"pending"})");
  // Only the owner approves: a guest cannot mint itself a device.
  EXPECT_EQ(f.as(f.guest_token, "POST", "/api/devices/approve", R"({"userCode":")" + user_code + R"("})").status, 403);
  EXPECT_EQ(f.as(f.ticket, "POST", "/api/devices/approve", R"({"userCode":")" + user_code + R"("})").status, 403);
  auto approved = f.as(f.owner, "POST", "/api/devices/approve", R"({"userCode":")" + user_code + R"("})");
  ASSERT_EQ(approved.status, 200) << approved.body;
  auto poll = ServerFixture::json(f.call("GET", "/api/devices/qr/" + device_code));
  EXPECT_EQ(poll["state"], "approved");
  std::string token = poll["device"]["token"];
  EXPECT_EQ(f.as(token, "GET", "/api/devices").status, 200);
  EXPECT_EQ(f.as(token, "GET", "/api/devices").body.find(token), std::string::npos);  // lists carry no token
}

TEST(CastRoads, StrokesAddListRemoveAndClear) {
  ServerFixture f;
  auto add = [&](const char* body) { return f.as(f.owner, "POST", "/api/cast/sessions/s1/annotations", body); };
  auto a = ServerFixture::json(add(R"({"page":2,"tool":"highlighter","points":[[2,-1],[0.5,0.5]]})"));
  EXPECT_EQ(a["stroke"]["tool"], "highlighter");
  EXPECT_EQ(a["stroke"]["points"][0], nlohmann::json::array({1.0, 0.0}));
  add(R"({"page":2,"tool":"Highlighter","points":[[0.1,0.1]]})");
  EXPECT_EQ(add(R"({"page":2,"points":[]})").status, 400);
  auto list = ServerFixture::json(f.as(f.owner, "GET", "/api/cast/sessions/s1/annotations?page=x&page=2"))["strokes"];
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]["tool"], "pen");
  EXPECT_EQ(f.as(f.owner, "GET", "/api/cast/sessions/s1/annotations").body, R"({"error":"page is required"})");
  EXPECT_EQ(f.as(f.owner, "DELETE", "/api/cast/sessions/s1/annotations/" + std::string(list[0]["id"])).body,
            R"({"removed":true})");
  EXPECT_EQ(f.as(f.owner, "DELETE", "/api/cast/sessions/s1/annotations?page=2").body, R"({"removed":1})");
  EXPECT_EQ(f.as(f.owner, "DELETE", "/api/cast/sessions/s1/annotations?page=2").body, R"({"removed":0})");
}

TEST(CastRoads, TheConsentGateRefusesCastsToALockedScreenUntilTheWindowOpens) {
  ServerFixture f;
  auto lock = veknative::platform::ScreenLock::Locked;
  f.state.screen_lock = [&] { return lock; };
  auto cast_here = [&] {
    return f.as(f.owner, "POST", "/api/cast/sessions", R"({"pages":[")" + kTinyPngBase64 + R"("]})").status;
  };
  EXPECT_EQ(cast_here(), 403);
  EXPECT_EQ(ServerFixture::json(f.as(f.owner, "GET", "/api/cast/consent"))["pending"], 1);
  f.as(f.owner, "POST", "/api/cast/consent", R"({"minutes":0})");
  EXPECT_EQ(cast_here(), 200);
  lock = veknative::platform::ScreenLock::Unknown;
  f.state.consent->until = 0;
  EXPECT_EQ(cast_here(), 200);
  EXPECT_EQ(veknative::platform::screen_lock_from_hint("yes\n"), veknative::platform::ScreenLock::Locked);
  EXPECT_EQ(veknative::platform::screen_lock_from_hint("no\n"), veknative::platform::ScreenLock::Unlocked);
  EXPECT_EQ(veknative::platform::screen_lock_from_hint(""), veknative::platform::ScreenLock::Unknown);
}

// A converter that hangs (pdftoppm and a child of its own, which never end) is ended with its
// whole group by the time the upload may still be answered, and the upload is answered with the
// conversion's own time-out, not left for the listener to give up on: here the whole conversion
// may take a second, far less than the run's own limit.
TEST(CastRoads, AHungConverterEndsWithItsGroupInTimeForTheUploadsOwnAnswer) {
  ServerFixture f;
  vektest::TempDir bin{"vek-stubs"};
  const auto pids = bin.path / "pids";
  vektest::write_file(bin.path / "pdftoppm",
                      "#!/bin/sh\necho $$ > '" + pids.string() + "'\nsleep 600 &\necho $! >> '" + pids.string() + "'\nwait\n",
                      true);
  vektest::EnvGuard env{{"PATH", bin.path.string() + ":/usr/bin:/bin"}};
  f.state.convert.tool_limit = std::chrono::seconds(8);
  f.state.convert.total_limit = std::chrono::seconds(1);
  const auto started = std::chrono::steady_clock::now();
  auto reply = f.as(f.owner, "POST", "/api/cast/media",
                    nlohmann::json{{"name", "talk.pdf"}, {"data", veknative::base::base64_encode("%PDF-1.4 hung")}}.dump());
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_EQ(reply.status, 500) << reply.body;
  const auto answer = nlohmann::json::parse(reply.body, nullptr, false);
  EXPECT_EQ(answer.value("error", ""), "conversion_failed") << reply.body;
  EXPECT_EQ(answer.value("message", ""), "pdftoppm 超时（1 秒）") << reply.body;
  const auto lines = vektest::read_lines(pids);
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& pid : lines) {
    for (int i = 0; i < 100 && !vektest::process_gone(std::stoi(pid)); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(vektest::process_gone(std::stoi(pid))) << pid;
  }
}

TEST(CastRoads, ControlJsonIsFoundOnlyWhileItsServerAnswers) {
  ServerFixture f;
  auto path = f.root.cast() / "control.json";
  cs::ControlServerOptions options;
  options.cast_folder = f.root.cast();
  options.token = cs::new_control_token();
  options.lan = false;
  auto server = cs::spawn_control_listener(options);
  ASSERT_TRUE(server) << server.error().full_text();
  cast::ControlInfo info{1, (*server)->port(), (*server)->token(), static_cast<std::uint32_t>(::getpid())};
  ASSERT_TRUE(cast::write_control_info(path, info));
  EXPECT_EQ(cs::read_live_control_info(path), info);
  // What this process runs comes first; without it, the live server the file names.
  cs::clear_current_control_info();
  EXPECT_EQ(cs::reachable_control_info(path), info);
  const cast::ControlInfo own{1, 1, "own", std::nullopt};
  cs::set_current_control_info(own);
  EXPECT_EQ(cs::reachable_control_info(path), own);
  cs::clear_current_control_info();
  EXPECT_EQ(cs::reachable_control_info(f.root.cast() / "none.json"), std::nullopt);
  // Another process's token: not removed. Ours: removed.
  cast::ControlInfo other = info;
  other.token = cs::new_control_token();
  cs::remove_control_info_if_ours(path, other);
  EXPECT_TRUE(std::filesystem::exists(path));
  // A restart: new token, new port; the old port is closed and the old file no longer counts.
  auto old_port = (*server)->port();
  server->reset();
  EXPECT_EQ(cs::read_live_control_info(path), std::nullopt);
  auto again = cs::spawn_control_listener(options);
  ASSERT_TRUE(again);
  EXPECT_NE((*again)->port(), old_port);
  cs::remove_control_info_if_ours(path, info);
  EXPECT_FALSE(std::filesystem::exists(path));
  // A dead pid, or no pid with a port that is another program's: never live.
  cast::ControlInfo dead{1, (*again)->port(), "t", 999'999'999u};
  ASSERT_TRUE(cast::write_control_info(path, dead));
  EXPECT_EQ(cs::read_live_control_info(path), std::nullopt);
}

TEST(CastRoads, AStaleControlJsonNeverSendsTheTokenToAnotherProgram) {
  ServerFixture f;
  // Another program now listens on the recorded port: it records every request it sees.
  auto seen = std::make_shared<std::vector<veknative::net::Request>>();
  auto router = std::make_shared<veknative::net::Router>();
  router->fallback([seen](const veknative::net::Request& r) {
    seen->push_back(r);
    return veknative::net::Response::text(200, R"({"ok":false})");
  });
  auto other = veknative::net::Listener::start({}, router);
  ASSERT_TRUE(other);
  auto path = f.root.cast() / "control.json";
  std::string token = cs::new_control_token();
  ASSERT_TRUE(cast::write_control_info(path, {1, (*other)->port(), token, static_cast<std::uint32_t>(::getpid())}));
  EXPECT_EQ(cs::read_live_control_info(path), std::nullopt);
  for (const auto& r : *seen) {
    EXPECT_EQ(r.header("Authorization"), std::nullopt);
    EXPECT_EQ(r.target.find(token), std::string::npos);
  }
}

}  // namespace
