// The cast listener as an attacker on this computer or the local network meets it, over real
// loopback sockets from many 127.x.y.z source addresses: a sweep of grant codes, rebinding and
// cross-site requests, floods of device sign-ins, slots held by a few addresses, guests of one
// name, and a cast folder found open to others.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/digest.hpp"

#include "cast/grant.hpp"
#include "cast/login.hpp"
#include "cast_server/control_server.hpp"
#include "cast_server/routes.hpp"
#include "cast_server/server_fixture.hpp"
#include "lan_gateway/lan_gateway.hpp"
#include "net/drip_attack.hpp"
#include "net/listener.hpp"
#include "net/loopback.hpp"

namespace {

using vektest::kTinyPngBase64;
using vektest::ServerFixture;
namespace cs = veknative::cast_server;
namespace cast = veknative::cast;
using namespace std::chrono_literals;

std::unique_ptr<cs::ControlServerHandle> serve(ServerFixture& f) {
  cs::ControlServerOptions options;
  options.cast_folder = f.root.cast();
  options.token = f.owner;
  options.lan = false;
  auto server = cs::spawn_control_listener(options);
  EXPECT_TRUE(server) << server.error().full_text();
  return server ? std::move(*server) : nullptr;
}

struct Reply {
  int status = 0;
  std::string text;
};

// One request on a connection of its own from `from`; the reply as it came.
Reply ask(std::uint16_t port, const std::string& from, const std::string& method, const std::string& path,
          const std::string& body = {}, const std::string& headers = "Content-Type: application/json\r\n",
          std::optional<std::string> host = std::nullopt) {
  nettest::RawClient c(port, from.c_str());
  std::string head = fmt::format("{} {} HTTP/1.1\r\nHost: {}\r\nConnection: close\r\n{}", method, path,
                                 host.value_or(fmt::format("127.0.0.1:{}", port)), headers);
  if (!body.empty() || method == "POST") head += fmt::format("Content-Length: {}\r\n", body.size());
  c.send(head + "\r\n" + body);
  Reply r;
  r.text = c.read_until_closed();
  if (r.text.size() > 12 && r.text.starts_with("HTTP/1.1 ")) r.status = std::atoi(r.text.c_str() + 9);
  return r;
}

std::string source(int n) { return fmt::format("127.0.{}.{}", 1 + n / 250, 2 + n % 250); }

// The grant list hands a code (which lets its holder cast) only to the owner and to the paired
// device whose display it is; a ticket, a guest and another device's token learn that grants exist,
// not their codes. The fixture's grant is on tv1/main; a second one is on the device's display.
TEST(CastAttack, TheGrantListShowsCodesOnlyToWhoMayHandThemOut) {
  ServerFixture f;
  const std::string own = f.device_id + "/main";
  ASSERT_TRUE(cast::open_grant(f.state.grants, own, 30, 1));
  const struct {
    const char* who;
    std::string token;
    std::set<std::string> coded;  // the displays whose grants carry their code
  } cases[] = {{"owner", f.owner, {"tv1/main", own}},
               {"device", f.device_token, {own}},
               {"ticket", f.ticket, {}},
               {"guest", f.guest_token, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.who);
    auto r = f.as(c.token, "GET", "/api/cast/grants");
    ASSERT_EQ(r.status, 200) << r.body;
    const auto grants = ServerFixture::json(r)["grants"];
    ASSERT_EQ(grants.size(), 2u) << r.body;
    for (const auto& g : grants) {
      const std::string display = g["displayId"];
      const bool coded = c.coded.count(display) > 0;
      EXPECT_EQ(g.contains("code"), coded) << display;
      EXPECT_EQ(g.contains("qrPayload"), coded) << display;
      EXPECT_TRUE(g.contains("id") && g.contains("expiresAt") && g.contains("maxGuests")) << display;
    }
    const auto stored = cast::list_grants(f.state.grants).value();
    for (const auto& full : stored) {
      if (!c.coded.count(full.display_id)) {
        EXPECT_EQ(r.body.find("\"" + full.code + "\""), std::string::npos) << full.display_id << " " << r.body;
      }
    }
  }
}

// The active grant of one display, asked over the listener's socket, follows the list's rule: its
// code goes to the owner and to the device whose display it is; a ticket and a guest learn that it
// exists, not its code; a device asking after another's display is turned away.
TEST(CastAttack, TheActiveGrantShowsItsCodeOnlyToWhoMayHandItOut) {
  ServerFixture f;
  const std::string own = f.device_id + "/main";
  ASSERT_TRUE(cast::open_grant(f.state.grants, own, 30, 1));
  auto server = serve(f);
  ASSERT_TRUE(server);
  const auto port = server->port();
  std::map<std::string, std::string> codes;  // display -> its grant's code
  const auto stored = cast::list_grants(f.state.grants).value();
  for (const auto& g : stored) codes[g.display_id] = g.code;
  ASSERT_EQ(codes.size(), 2u);
  const struct {
    const char* who;
    std::string token;
    std::string display;
    int status;
    bool coded;
  } cases[] = {{"owner", f.owner, "tv1/main", 200, true},     {"owner", f.owner, own, 200, true},
               {"device", f.device_token, own, 200, true},    {"device", f.device_token, "tv1/main", 403, false},
               {"ticket", f.ticket, "tv1/main", 200, false},  {"ticket", f.ticket, own, 200, false},
               {"guest", f.guest_token, "tv1/main", 200, false}, {"guest", f.guest_token, own, 200, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.who) + " " + c.display);
    auto r = ask(port, "127.0.0.1", "GET", "/api/cast/grants/active?displayId=" + c.display, {},
                 "Authorization: Bearer " + c.token + "\r\n");
    ASSERT_EQ(r.status, c.status) << r.text;
    const std::string body = r.text.substr(r.text.find("\r\n\r\n") + 4);
    EXPECT_EQ(body.find("\"" + codes[c.display] + "\"") != std::string::npos, c.coded) << body;
    if (c.status != 200) continue;
    const auto grant = nlohmann::json::parse(body)["grant"];
    ASSERT_TRUE(grant.is_object()) << body;
    EXPECT_EQ(grant["displayId"], c.display);
    EXPECT_EQ(grant.contains("code"), c.coded) << body;
    EXPECT_EQ(grant.contains("qrPayload"), c.coded) << body;
    EXPECT_TRUE(grant.contains("id") && grant.contains("expiresAt") && grant.contains("maxGuests")) << body;
  }
}

// Claims of grant codes as the listener hands them to the routes (from many 127.x.y.z addresses,
// or from phones the LAN gateway names), over the fixture's own state, with the line of turns at
// locked codes on a clock the test moves on: a claimant told to come back does so when told, and
// the clock runs no slower than the one the grants are opened by.
struct Claims {
  ServerFixture& f;
  std::uint64_t skew = 0;
  explicit Claims(ServerFixture& fixture) : f(fixture) {
    f.state.grant_guessers = std::make_shared<cs::GrantGuessers>([this] { return veknative::base::unix_ms_now() + skew; });
    // Only the test's own grants are live (a wrong code counts against every live grant).
    const auto live = cast::list_grants(f.state.grants).value();
    for (const auto& g : live) EXPECT_TRUE(cast::revoke_grant(f.state.grants, g.id));
  }
  // One claim from `from`: a peer address, or a "lan/…" caller the gateway names.
  veknative::net::Response once(const std::string& from, const std::string& code) {
    veknative::net::Request r;
    r.method = "POST";
    r.target = "/api/cast/grants/claim";
    r.body = R"({"code":")" + code + R"("})";
    r.headers = {{"Content-Type", "application/json"}, {"Content-Length", std::to_string(r.body.size())}};
    r.peer_address = from;
    if (from.starts_with("lan/")) {
      r.peer_address = "127.0.0.1";
      r.headers.emplace_back("X-VEK-Caller", cs::caller_key(f.owner) + " " + from);
    }
    return cs::route_cast_request_now(std::move(r), f.state);
  }
  // The seconds a refusal tells to wait for the claim's turn (none: another answer, or the
  // address's own lock of 30 s).
  static std::optional<int> turn_wait(const veknative::net::Response& r) {
    if (r.status != 429) return std::nullopt;
    const int after = std::stoi(std::string(r.header("Retry-After").value_or("0")));
    return after <= 10 ? std::optional<int>(after) : std::nullopt;
  }
  // Claims until the answer is no turn to wait for, coming back when told; `waited` takes the ms.
  veknative::net::Response in_turn(const std::string& from, const std::string& code, std::uint64_t* waited = nullptr) {
    const std::uint64_t start = skew;
    auto r = once(from, code);
    for (int i = 0; i < 100; ++i) {
      auto wait = turn_wait(r);
      if (!wait) break;
      skew += static_cast<std::uint64_t>(*wait) * 1000;
      r = once(from, code);
    }
    if (waited) *waited = skew - start;
    return r;
  }
  bool locked(const std::string& code) const {
    auto grants = cast::list_grants(f.state.grants).value();
    return std::any_of(grants.begin(), grants.end(), [&](const auto& g) { return g.code == code && g.code_locked; });
  }
};

// An attacker who never sees the code sweeps it from a new address every five guesses (the
// per-address lock's allowance): the grant's budget runs out long before the sweep reaches the
// code, and from then on the sweep has a code looked at only in its turns. The right code is as
// wrong as any other to the sources that swept (every address of this computer counts as one), so
// the lock tells them nothing; a guest elsewhere who guessed nothing still takes a seat in its
// turn, and the owner sees the lock and renews the code in one step.
TEST(CastAttack, AClaimSweepFromManyLoopbackAddressesNeverTakesASeat) {
  ServerFixture f;
  Claims claims(f);
  auto grant = ServerFixture::json(f.as(f.owner, "POST", "/api/cast/grants", R"({"displayId":"tv9/main","maxGuests":3})"));
  const std::string code = grant["grant"]["code"], id = grant["grant"]["id"];
  // The arithmetic: kGrantGuessBudget wrong codes, then one a turn over the longest grant's life.
  const double turns = 120.0 * 60 * 1000 / cs::GrantGuessers::kLockedTurnMs;
  EXPECT_LT((cast::kGrantGuessBudget + turns) / cast::kGrantCodeSpace, 1.0 / 500);
  int wrong = 0, locked_out = 0, waiting = 0, n = 0;
  for (int a = 0; a < 30; ++a) {
    for (int i = 0; i < 6; ++i) {
      std::string guess = fmt::format("{:06}", n++);
      if (guess == code) guess = fmt::format("{:06}", n++);
      auto r = claims.once(source(a), guess);
      wrong += r.status == 404;
      if (Claims::turn_wait(r)) {
        ++waiting;  // not looked at: the code is locked, and this is no turn of the sweep's
      } else if (r.status == 429) {
        ++locked_out;  // the sixth guess of an address, told how long the lock lasts
        EXPECT_EQ(r.header("Retry-After").value_or(""), "30");
      }
    }
  }
  EXPECT_EQ(wrong, static_cast<int>(cast::kGrantGuessBudget) + 1) << "the budget, then the one turn";
  EXPECT_EQ(locked_out, 4);
  EXPECT_EQ(wrong + locked_out + waiting, 180);
  // In its turn the right code is as wrong as any other to this computer, which swept.
  const auto wrong_reply = claims.in_turn("127.0.9.8", "x");
  auto right = claims.in_turn("127.0.9.9", code);
  EXPECT_EQ(right.status, 404) << right.body;
  EXPECT_EQ(right.body.substr(0, right.body.find("traceId")), wrong_reply.body.substr(0, wrong_reply.body.find("traceId")));
  auto lan_guest = claims.in_turn("lan/192.168.1.7", code);
  EXPECT_EQ(lan_guest.status, 200) << lan_guest.body;
  // The owner sees the lock wherever the grant shows, and renews it in one step.
  EXPECT_TRUE(claims.locked(code));
  for (const std::string& target : {std::string("/api/cast/grants"), std::string("/api/cast/grants/active?displayId=tv9/main"),
                                    "/api/cast/grants/" + id}) {
    auto shown = f.as(f.owner, "GET", target);
    EXPECT_EQ(shown.status, 200) << target << " " << shown.body;
    EXPECT_NE(shown.body.find(R"("codeLocked":true)"), std::string::npos) << target << " " << shown.body;
  }
  auto renewed = f.as(f.owner, "POST", "/api/cast/grants/" + id + "/renew");
  ASSERT_EQ(renewed.status, 200) << renewed.body;
  auto fresh = ServerFixture::json(renewed)["grant"];
  EXPECT_EQ(fresh["displayId"], "tv9/main");
  EXPECT_EQ(fresh["maxGuests"], 3);
  EXPECT_FALSE(fresh.contains("codeLocked"));
  EXPECT_EQ(f.as(f.owner, "GET", "/api/cast/grants/" + id).status, 404);  // renewed: no longer live
  EXPECT_EQ(f.as(f.owner, "POST", "/api/cast/grants/" + id + "/renew").status, 404);
  auto claim = claims.once("127.0.9.9", std::string(fresh["code"]));
  EXPECT_EQ(claim.status, 200) << claim.body << " (no code locked: no turn to wait for)";
}

// Guesses are timed to the millisecond: a phone that guessed a moment before a grant opened, in the
// same second, did not guess while it was open, and once a sweep locks that grant it is seated
// with the right code as any invited phone is.
TEST(CastAttack, AGuessJustBeforeAGrantOpenedDoesNotCountAgainstIt) {
  ServerFixture f;
  Claims claims(f);
  // Early in a second, so that the grant opens within it.
  while (cast::now_secs() * 1000 + 300 < veknative::base::unix_ms_now()) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(claims.once("lan/10.0.0.7", "000000").status, 404);
  std::this_thread::sleep_for(5ms);  // (a guess in the very millisecond of the opening counts)
  auto grant = ServerFixture::json(f.as(f.owner, "POST", "/api/cast/grants", R"({"displayId":"tv9/main","maxGuests":4})"));
  const std::string code = grant["grant"]["code"];
  for (int a = 0, n = 1; a < 22; ++a) {
    std::string guess = fmt::format("{:06}", n++);
    if (guess == code) guess = fmt::format("{:06}", n++);
    claims.once(fmt::format("lan/192.168.1.{}", 10 + a), guess);
  }
  ASSERT_TRUE(claims.locked(code));
  EXPECT_EQ(claims.in_turn("lan/10.0.0.7", code).status, 200);
}

// Phones of one LAN, reached through the gateway, sweep the code until the grant locks and on:
// the invited phone on the same network, which never guessed, claims with the right code in its
// turn, and so does another after the owner's renew and a second sweep; to the sweepers the right
// code stays wrong. However many addresses of the invited phone's own block a device takes (here
// two hundred, one guess each), it has a code looked at a turn, and the invited phone still takes
// its seat within the longest wait the line tells and a turn.
TEST(CastAttack, ALockedGrantSeatsTheInvitedOnTheSweepersNetwork) {
  ServerFixture f;
  Claims claims(f);
  auto open_grant = [&] {
    auto grant = ServerFixture::json(f.as(f.owner, "POST", "/api/cast/grants", R"({"displayId":"tv9/main","maxGuests":4})"));
    return std::pair<std::string, std::string>(grant["grant"]["code"], grant["grant"]["id"]);
  };
  // One guess from each caller; how many were looked at (the others wait for a turn).
  auto sweep = [&](const std::function<std::string(int)>& caller, int callers, const std::string& code) {
    int looked_at = 0;
    for (int a = 0, n = 0; a < callers; ++a) {
      std::string guess = fmt::format("{:06}", n++);
      if (guess == code) guess = fmt::format("{:06}", n++);
      looked_at += claims.once(caller(a), guess).status == 404;
    }
    return looked_at;
  };
  auto lan = [](int a) { return fmt::format("lan/192.168.1.{}", 10 + a); };
  const std::uint64_t longest = 3 * cs::GrantGuessers::kLockedTurnMs;  // the longest wait told, and a turn
  auto [code, id] = open_grant();
  sweep(lan, 22, code);
  ASSERT_TRUE(claims.locked(code));
  EXPECT_EQ(claims.in_turn(lan(3), code).status, 404) << "a sweeper";
  std::uint64_t waited = 0;
  EXPECT_EQ(claims.in_turn("lan/192.168.1.200", code, &waited).status, 200) << "the invited phone";
  EXPECT_LE(waited, longest);

  auto renewed = f.as(f.owner, "POST", "/api/cast/grants/" + id + "/renew");
  ASSERT_EQ(renewed.status, 200) << renewed.body;
  const std::string fresh = ServerFixture::json(renewed)["grant"]["code"];
  std::this_thread::sleep_for(5ms);  // the next sweep lies after the renew
  sweep([&](int a) { return lan(30 + a); }, 22, fresh);
  ASSERT_TRUE(claims.locked(fresh));
  EXPECT_EQ(claims.in_turn(lan(31), fresh).status, 404) << "a sweeper";
  EXPECT_EQ(claims.in_turn("lan/192.168.1.201", fresh, &waited).status, 200) << "the invited phone after the renew";
  EXPECT_LE(waited, longest);

  // One guess from each of two hundred addresses of the block the invited phone's address is in.
  auto [third, third_id] = open_grant();
  std::this_thread::sleep_for(5ms);
  const int looked_at = sweep([](int a) { return fmt::format("lan/2001:db8:1:2::{:x}", 16 + a); }, 200, third);
  ASSERT_TRUE(claims.locked(third));
  EXPECT_LE(looked_at, static_cast<int>(cast::kGrantGuessBudget) + 1) << "the budget, then a code a turn";
  EXPECT_EQ(claims.in_turn("lan/2001:db8:1:2::20", third).status, 404) << "a sweeping address";
  EXPECT_EQ(claims.in_turn("lan/2001:db8:1:2::ffff", third, &waited).status, 200) << "the invited phone in the sweepers' block";
  EXPECT_LE(waited, longest);
  EXPECT_EQ(claims.in_turn("lan/2001:db8:9:9::5", third).status, 200) << "a guest of another network";
}

std::string own_host_name() {
  char name[256] = {};
  EXPECT_EQ(::gethostname(name, sizeof name - 1), 0);
  return name;
}

TEST(CastAttack, RebindingAndCrossSiteRequestsAreRefusedOnEveryPort) {
  ServerFixture f;
  auto server = serve(f);
  ASSERT_TRUE(server);
  const auto port = server->port();
  const std::string open = R"({"name":"Box","platform":"tv"})";
  struct Case {
    const char* what;
    std::string method, path, body, headers;
    std::optional<std::string> host;
    int status;
  };
  const Case cases[] = {
      {"a rebound name", "GET", "/api/cast/health", "", "", "evil.example", 403},
      {"a rebound name with our port", "GET", "/api/cast/health", "", "", fmt::format("evil.example:{}", port), 403},
      {"a cross-site plain-text post", "POST", "/api/devices/qr", open,
       "Content-Type: text/plain\r\nOrigin: http://evil.example\r\n", std::nullopt, 403},
      {"a cross-site JSON post", "POST", "/api/devices/qr", open,
       "Content-Type: application/json\r\nOrigin: http://evil.example\r\nSec-Fetch-Site: cross-site\r\n", std::nullopt, 403},
      {"an opaque Origin", "POST", "/api/cast/grants/claim", R"({"code":"1"})",
       "Content-Type: application/json\r\nOrigin: null\r\n", std::nullopt, 403},
      {"a form post without Origin", "POST", "/api/devices/qr", open,
       "Content-Type: application/x-www-form-urlencoded\r\n", std::nullopt, 415},
      {"plain text without Origin", "POST", "/api/devices/qr", open, "Content-Type: text/plain\r\n", std::nullopt, 415},
      {"no type at all", "POST", "/api/devices/qr", open, "", std::nullopt, 415},
      {"our own page", "POST", "/api/devices/qr", open,
       fmt::format("Content-Type: application/json; charset=utf-8\r\nOrigin: http://127.0.0.1:{}\r\n", port),
       std::nullopt, 200},
      {"localhost", "GET", "/api/cast/health", "", "", fmt::format("localhost:{}", port), 200},
      // Any device on the network may answer lookups of these names and serve a page under them.
      {"this computer's name", "GET", "/api/cast/health", "", "", fmt::format("{}:{}", own_host_name(), port), 403},
      {"this computer's .local name", "GET", "/api/cast/health", "", "",
       fmt::format("{}.local:{}", own_host_name(), port), 403},
  };
  for (const auto& c : cases) {
    auto r = ask(port, "127.0.0.1", c.method, c.path, c.body, c.headers, c.host);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.text;
  }
  // Nothing refused reached the store: the one sign-in is our own page's.
  EXPECT_EQ(cast::load_login_file(f.state.devices)->pending.size(), 2u);  // the fixture's and ours
}

// A finished line of the sessions' change file whose record this program cannot read (its sum
// right: a later version's, or one written to fit) would have every session route fail until a
// person removed it: the store stops there as at a torn line and the routes go on serving.
TEST(CastAttack, AnUnreadableChangeLineLeavesTheSessionRoutesServing) {
  ServerFixture f;
  auto server = serve(f);
  ASSERT_TRUE(server);
  const auto port = server->port();
  const std::string owner = "Content-Type: application/json\r\nAuthorization: Bearer " + f.owner + "\r\n";
  const std::string page = R"({"op":"page","page":1})";
  ASSERT_EQ(ask(port, "127.0.0.1", "POST", "/api/cast/sessions/s1/control", page, owner).status, 200);
  const auto changes = cast::session_changes_path(f.state.sessions);
  const std::string record = R"({"id":"s1","page":"one","from":"a later version"})";
  {
    std::ofstream out(changes, std::ios::app | std::ios::binary);
    out << R"({"session":)" << record << R"(,"sum":")" << veknative::base::sha256_hex(record).substr(0, 16) << "\"}\n";
  }
  cast::forget_kept_sessions_for_tests();
  const auto listed = ask(port, "127.0.0.1", "GET", "/api/cast/sessions", "", owner);
  EXPECT_EQ(listed.status, 200) << listed.text;
  EXPECT_NE(listed.text.find(R"("id":"s1")"), std::string::npos) << listed.text;
  EXPECT_EQ(ask(port, "127.0.0.1", "GET", "/api/cast/sessions/s1", "", owner).status, 200);
  EXPECT_EQ(ask(port, "127.0.0.1", "POST", "/api/cast/sessions/s1/control", page, owner).status, 200);
  cast::forget_kept_sessions_for_tests();
  EXPECT_EQ(vektest::read_text(changes).find("a later version"), std::string::npos);
  EXPECT_EQ(ask(port, "127.0.0.1", "GET", "/api/cast/sessions/s1", "", owner).status, 200);
}

// Sign-ins opened without a token count while they wait: an address holds at most its share, and
// is told the real wait beyond it; a flood from many addresses takes the place of its own oldest,
// never of the one a real device opened, which the owner then approves.
TEST(CastAttack, DeviceSignInOpensCountWhileTheyWaitAndAFloodNeverKeepsADeviceOut) {
  ServerFixture f;
  const std::string open = R"({"name":"Box","platform":"tv"})";
  auto opens = [&](const std::string& from, std::size_t n) {
    std::size_t served = 0;
    for (std::size_t i = 0; i < n; ++i) served += f.call("POST", "/api/devices/qr", open, std::nullopt, from).status == 200;
    return served;
  };
  EXPECT_EQ(opens("192.0.2.1", cs::OpenBudget::kPerKey), cs::OpenBudget::kPerKey);
  auto refused = f.call("POST", "/api/devices/qr", open, std::nullopt, "192.0.2.1");
  EXPECT_EQ(refused.status, 429);
  const int wait = std::atoi(std::string(refused.header("Retry-After").value_or("0")).c_str());
  EXPECT_GT(wait, 60);  // the address's oldest sign-in waits for its approval up to two minutes
  EXPECT_LE(wait, static_cast<int>(cast::kLoginLifetimeSecs));
  // Seven addresses of the TV's own network fill the budget before the TV asks, and a hundred
  // more (this computer's) keep opening after it.
  std::size_t served = 0;
  for (int a = 0; a < 7; ++a) served += opens(fmt::format("192.0.2.{}", 10 + a), cs::OpenBudget::kPerKey);
  auto tv = f.call("POST", "/api/devices/qr", R"({"name":"Living room","platform":"tv"})", std::nullopt, "192.0.2.77");
  ASSERT_EQ(tv.status, 200) << tv.body;
  for (int a = 0; a < 100; ++a) served += opens(source(a), 1);
  EXPECT_EQ(served, 170u);
  auto waiting = cast::waiting_sign_ins(f.state.devices).value();
  EXPECT_LE(waiting.size(), cs::OpenBudget::kTotal + 1);  // the fixture's own, opened past the budget
  const auto reply = ServerFixture::json(tv);
  EXPECT_NE(std::find(waiting.begin(), waiting.end(), reply["deviceCode"]), waiting.end());
  EXPECT_EQ(f.as(f.owner, "POST", "/api/devices/approve", R"({"userCode":")" + std::string(reply["userCode"]) + R"("})").status, 200);
}

// Eight addresses hold every connection they may (slow heads); a ninth is served at once.
TEST(CastAttack, AFewAddressesCannotHoldEverySlot) {
  ServerFixture f;
  auto server = serve(f);
  ASSERT_TRUE(server);
  const auto port = server->port();
  std::vector<std::unique_ptr<nettest::RawClient>> slow;
  for (int a = 0; a < 8; ++a)
    for (int i = 0; i < 32; ++i) {
      auto c = std::make_unique<nettest::RawClient>(port, source(a).c_str());
      c->send("GET /api/cast/health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: ");
      slow.push_back(std::move(c));
    }
  std::this_thread::sleep_for(200ms);
  auto r = ask(port, source(8), "GET", "/api/cast/health", "", "");
  EXPECT_EQ(r.status, 200) << r.text;
}

// Sixty-four addresses over four networks drip heads into every connection each may hold and
// open a new one for each closed: a fresh address, in one of their networks or in its own, is
// still answered within two seconds nineteen times in twenty.
TEST(CastAttack, HeadsDrippedFromSixtyFourAddressesKeepNoNewcomerOut) {
  if (veknative::net::raise_descriptor_limit() < 4096) GTEST_SKIP() << "the attack holds over a thousand descriptors";
  ServerFixture f;
  auto server = serve(f);
  ASSERT_TRUE(server);
  const auto port = server->port();
  nettest::DripAttack attack(port, nettest::spread_addresses(60, 64, 4), 16,
                             "GET /api/cast/health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: ");
  ASSERT_TRUE(nettest::eventually([&] { return attack.opened() >= 64 * 16; }));
  std::this_thread::sleep_for(500ms);
  auto fresh = [](int i) { return i % 2 ? fmt::format("127.61.{}.9", i) : fmt::format("127.60.{}.{}", i % 4, 100 + i); };
  auto tries = nettest::try_fresh_addresses(
      "cast listener", port, fresh,
      fmt::format("GET /api/cast/health HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n\r\n", port),
      "HTTP/1.1 200", 40);
  EXPECT_GE(tries.rate(), 0.95);
}

// The same sixty-four addresses drip heads reopened after a second, and bodies of claims (whose
// head passes every check) reopened at once or after a second: a fresh address is still answered
// within two seconds nineteen times in twenty.
TEST(CastAttack, HeadsAndBodiesDrippedFromSixtyFourAddressesKeepNoNewcomerOut) {
  if (veknative::net::raise_descriptor_limit() < 4096) GTEST_SKIP() << "the attack holds over a thousand descriptors";
  ServerFixture f;
  std::unique_ptr<cs::ControlServerHandle> server;
  nettest::expect_fresh_addresses_answered_under_every_drip(
      "cast listener", 62, 16,
      [&]() -> unsigned short {
        server = serve(f);
        return server ? server->port() : 0;
      },
      [](unsigned short port) { return fmt::format("GET /api/cast/health HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n", port); },
      [](unsigned short port) {
        return fmt::format("POST /api/cast/grants/claim HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n"
                           "Content-Type: application/json\r\nContent-Length: 4000\r\n\r\n{{",
                           port);
      },
      [&] { server.reset(); });
}

// Phones reach the cast listener through this computer's LAN gateway, all from this computer's
// address: each holds the share of its own address, so one phone holding twenty connections is
// "busy" past its sixteen and every other phone is still served. A client that names a caller
// without the gateway's key is counted by the address it came from.
TEST(CastAttack, EachPhoneBehindTheLanGatewayHoldsItsOwnShare) {
  ServerFixture f;
  auto server = serve(f);
  ASSERT_TRUE(server);
  const auto port = server->port();
  veknative::lan_gateway::LanGatewayConfig c;
  c.port = 0;
  c.bind_address = "127.0.0.1";
  c.upstream_url = "http://127.0.0.1:9";  // no Host: only the cast route is asked
  auto gateway = veknative::lan_gateway::LanGateway::start(c);
  ASSERT_TRUE(gateway) << gateway.error();
  veknative::lan_gateway::ServiceRoute route;
  route.authority = fmt::format("127.0.0.1:{}", port);
  route.origin = "http://" + route.authority;
  route.host = "127.0.0.1";
  route.port = port;
  route.prefix = "/api/cast";
  route.caller_key = [owner = f.owner] { return cs::caller_key(owner); };
  (*gateway)->set_service_routes({route});
  const auto via = (*gateway)->port();
  // Bodies the gateway has begun to forward (it does once their first 64 KiB are in) and whose
  // rest has yet to come: each holds a connection at the cast listener.
  const std::string render = fmt::format(
      "POST /api/cast/render HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nAuthorization: Bearer {}\r\n"
      "Content-Type: application/json\r\nContent-Length: 200000\r\n\r\n{{{}",
      via, f.owner, std::string(65535, ' '));
  std::vector<std::unique_ptr<nettest::RawClient>> held;
  for (int i = 0; i < 20; ++i) {
    held.push_back(std::make_unique<nettest::RawClient>(via, "127.0.0.2"));
    held.back()->send(render);
  }
  std::this_thread::sleep_for(500ms);
  auto own = ask(via, "127.0.0.2", "GET", "/api/cast/health", {}, "", fmt::format("127.0.0.1:{}", via));
  EXPECT_EQ(own.status, 503) << "the phone holding its share: " << own.text;
  EXPECT_NE(own.text.find(R"({"error":"busy"})"), std::string::npos) << own.text;
  for (int phone = 3; phone < 9; ++phone) {
    auto r = ask(via, fmt::format("127.0.0.{}", phone), "GET", "/api/cast/health", {}, "",
                 fmt::format("127.0.0.1:{}", via));
    EXPECT_EQ(r.status, 200) << "phone " << phone << ": " << r.text;
  }
  // Named without the key: every one counts against the address it came from.
  std::vector<std::unique_ptr<nettest::RawClient>> spoofed;
  for (int i = 0; i < 17; ++i) {
    spoofed.push_back(std::make_unique<nettest::RawClient>(port, "127.0.0.20"));
    spoofed.back()->send(fmt::format(
        "POST /api/cast/grants/claim HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nX-VEK-Caller: {} lan/10.0.0.{}\r\n"
        "Content-Type: application/json\r\nContent-Length: 4000\r\n\r\n{{",
        port, std::string(64, '0'), i));
  }
  std::this_thread::sleep_for(300ms);
  int refused = 0;
  for (auto& h : spoofed) refused += h->read_until_closed(20ms).starts_with("HTTP/1.1 503");
  EXPECT_EQ(refused, 1);
}

// A GET that announces a body is refused at once, in the cast API's own form, before a byte of
// the body is read.
TEST(CastAttack, AGetThatAnnouncesABodyIsRefusedAtOnce) {
  ServerFixture f;
  auto server = serve(f);
  ASSERT_TRUE(server);
  const auto start = std::chrono::steady_clock::now();
  auto r = ask(server->port(), "127.0.0.9", "GET", "/api/cast/health", {}, "Content-Length: 4000\r\n");
  EXPECT_EQ(r.status, 413) << r.text;
  EXPECT_NE(r.text.find(R"({"error":"payload_too_large"})"), std::string::npos) << r.text;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

// Two guests who both kept the default name each steer their own cast only.
TEST(CastAttack, GuestsOfOneNameSteerOnlyTheirOwnCasts) {
  ServerFixture f;
  auto grant = ServerFixture::json(f.as(f.owner, "POST", "/api/cast/grants", R"({"displayId":"tv9/main","maxGuests":2})"));
  const std::string claim = R"({"code":")" + std::string(grant["grant"]["code"]) + R"("})";
  std::string first = ServerFixture::json(f.call("POST", "/api/cast/grants/claim", claim, std::nullopt, "192.0.2.1"))["guestToken"];
  std::string second = ServerFixture::json(f.call("POST", "/api/cast/grants/claim", claim, std::nullopt, "192.0.2.2"))["guestToken"];
  auto cast_of = f.as(first, "POST", "/api/cast/sessions", R"({"pages":[")" + kTinyPngBase64 + R"("]})");
  ASSERT_EQ(cast_of.status, 200) << cast_of.body;
  std::string id = ServerFixture::json(cast_of)["session"]["id"];
  EXPECT_EQ(ServerFixture::json(cast_of)["session"]["guest"], "访客");
  EXPECT_FALSE(ServerFixture::json(cast_of)["session"].contains("guestSeat"));
  EXPECT_EQ(f.as(second, "POST", "/api/cast/sessions/" + id + "/control", R"({"op":"end"})").status, 403);
  EXPECT_EQ(f.as(second, "GET", "/api/cast/sessions/" + id).status, 403);
  EXPECT_TRUE(ServerFixture::json(f.as(second, "GET", "/api/cast/sessions"))["sessions"].empty());
  EXPECT_EQ(f.as(first, "POST", "/api/cast/sessions/" + id + "/control", R"({"op":"page","page":1})").status, 200);
  EXPECT_EQ(ServerFixture::json(f.as(first, "GET", "/api/cast/sessions"))["sessions"].size(), 1u);
}

TEST(CastAttack, ACastFolderOpenToOthersIsTightenedWhenTheServerStarts) {
  ServerFixture f;
  const auto folder = f.root.cast();
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(f.state.devices.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(f.state.grants.c_str(), 0666), 0);
  auto server = serve(f);
  ASSERT_TRUE(server);
  auto mode = [](const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
  };
  EXPECT_EQ(mode(folder), 0700u);
  EXPECT_EQ(mode(f.state.devices), 0600u);
  EXPECT_EQ(mode(f.state.grants), 0600u);
}

}  // namespace
