// The guest server's requests as values: dispatch, guards, cookies and headers, the link entry,
// the pages and the unlock with its lockout and capacity rules.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "collab/guest_server/guest_routes.hpp"
#include "guest_fixture.hpp"
#include "log_capture.hpp"

using namespace veknative::collab;
using veknative::net::Request;
using veknative::net::Response;
using json = nlohmann::json;

namespace {

using guesttest::GuestRoutesTest;
using guesttest::kGuestNow;

TEST_F(GuestRoutesTest, DispatchByPath) {
  struct Case {
    std::string method, target;
    int status;
    std::string code;
  } cases[] = {
      {"GET", "/", 404, "not_found"},
      {"GET", "/favicon.ico", 404, "not_found"},
      {"HEAD", "/c/healthz", 405, "method"},
      {"POST", "/c/healthz", 405, "method"},
      {"GET", "/c//api/prompt", 404, "not_found"},
      {"GET", "/c/room1/api/Prompt", 404, "not_found"},
      {"GET", "/c/room1/api/file/", 404, "not_found"},
      {"GET", "/c/room1/api", 404, "not_found"},
      {"GET", "/c/room1/ws/", 404, "not_found"},
      {"POST", "/c/room1/ws", 405, "method"},
      {"GET", "/c/room1/other", 404, "not_found"},
      {"GET", "/c/room1", 400, "link_token"},
      {"GET", "/c/assets", 400, "link_token"},
      {"GET", "/c/room1/?t=", 403, "link_closed"},
      {"GET", "/c/room1/?t=nope", 403, "link_closed"},
      {"GET", "/c/room1/?t=tok-B", 404, "not_found"},
      {"POST", "/c/room1/?t=tok-A", 405, "method"},
      {"HEAD", "/c/room1/", 405, "method"},
      {"GET", "/c/nosuch/", 404, "not_found"},
      {"GET", "/c/assets/style.css/", 404, "not_found"},
      {"GET", "/c/assets/Style.css", 404, "not_found"},
      {"GET", "/c/room1/api/unlock", 405, "method"},
  };
  for (const auto& c : cases) {
    Request r;
    r.method = c.method;
    r.target = c.target;
    auto reply = routes->handle(r);
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.target << " " << reply.body;
    EXPECT_EQ(code_of(reply), c.code) << c.target;
    EXPECT_EQ(reply.header("Content-Type").value_or(""), "application/json; charset=utf-8") << c.target;
    EXPECT_EQ(reply.header("Connection").value_or(""), "close");
    EXPECT_EQ(reply.header("Cache-Control").value_or(""), "no-store");
  }
}

TEST_F(GuestRoutesTest, ErrorRepliesCarryFreshTraceIds) {
  vektest::LogCapture log({"VEKNative::collab::server"});
  auto a = json::parse(get("/").body), b = json::parse(get("/").body);
  // Each refusal is logged once, at debug level, under the trace id its reply carries.
  for (const auto& reply : {a, b})
    EXPECT_NE(log.text().find("collab request refused code=not_found status=404 trace_id=" +
                              reply["traceId"].get<std::string>()),
              std::string::npos)
        << log.text();
  EXPECT_EQ(a.size(), 3u);
  EXPECT_EQ(a["message"], "no such collaboration space");
  EXPECT_EQ(a["traceId"].get<std::string>().size(), 36u);
  EXPECT_EQ(a["traceId"].get<std::string>()[14], '4');
  EXPECT_NE(a["traceId"], b["traceId"]);
}

TEST_F(GuestRoutesTest, HealthAndAssets) {
  auto h = get("/c/healthz");
  EXPECT_EQ(h.status, 200);
  EXPECT_EQ(json::parse(h.body), (json{{"ok", true}, {"version", "0.2.54"}}));
  EXPECT_EQ(code_of(get("/c/healthz/")), "not_found");  // the page handler, for a space named healthz
  struct Asset {
    std::string name, type;
  } assets[] = {{"style.css", "text/css; charset=utf-8"},
                {"app.js", "text/javascript; charset=utf-8"},
                {"passcode.js", "text/javascript; charset=utf-8"}};
  for (const auto& a : assets) {
    Request r;
    r.method = "POST";  // any method
    r.target = "/c/assets/" + a.name;
    auto reply = routes->handle(r);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Type").value_or(""), a.type);
    EXPECT_FALSE(reply.header("content-security-policy"));
    EXPECT_GT(reply.body.size(), 1000u);
  }
}

TEST_F(GuestRoutesTest, LinkEntryPagesAndHeaders) {
  auto no_cookie = get("/c/room1/");
  EXPECT_EQ(no_cookie.status, 200);
  EXPECT_NE(no_cookie.body.find("链接已失效"), std::string::npos);
  EXPECT_NE(no_cookie.body.find("（room1）"), std::string::npos);

  auto entry = get("/c/room1/?x=1&t=tok-A");
  EXPECT_EQ(entry.status, 302);
  EXPECT_EQ(entry.header("Location").value_or(""), "./");
  const std::string pre = cookie_of(entry);
  EXPECT_EQ(entry.header("Set-Cookie").value_or(""),
            "vekn_collab_pre=" + pre + "; Path=/; HttpOnly; SameSite=Lax; Max-Age=600");
  auto https = get("/c/room1/?t=tok-A", {{"x-forwarded-proto", "HTTPS"}});
  EXPECT_TRUE(https.header("Set-Cookie").value_or("").ends_with("; Max-Age=600; Secure"));
  EXPECT_EQ(get("/c/room1/?T=tok-A", {{"Cookie", "vekn_collab_pre=" + pre}}).status, 200);  // keys are case-sensitive

  auto page = get("/c/room1/", {{"Cookie", "vekn_collab_pre=" + pre}});
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.header("Content-Type").value_or(""), "text/html; charset=utf-8");
  EXPECT_EQ(page.header("content-security-policy").value_or(""),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
            "connect-src 'self'; frame-ancestors 'none'");
  EXPECT_EQ(page.header("referrer-policy").value_or(""), "no-referrer");
  EXPECT_EQ(page.header("x-content-type-options").value_or(""), "nosniff");
  EXPECT_EQ(page.header("x-frame-options").value_or(""), "DENY");
  EXPECT_NE(page.body.find("passcode.js"), std::string::npos);
  EXPECT_NE(page.body.find("A&lt;b&gt;&amp;&quot;c&quot;&#39;"), std::string::npos);
  EXPECT_EQ(page.body.find("A<b>"), std::string::npos);
  EXPECT_EQ(page.body.find("__"), std::string::npos);
  EXPECT_NE(page.body.find("读写"), std::string::npos);
  // The pre-session of room1 opens nothing on room2.
  EXPECT_NE(get("/c/room2/", {{"Cookie", "vekn_collab_pre=" + pre}}).body.find("链接已失效"), std::string::npos);

  auto ok = unlock("room1", pre, {{"passcode", "k7m2qx9p"}, {"name", "  Ann  "}});
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(json::parse(ok.body), (json{{"ok", true},
                                        {"space", {{"id", "room1"}, {"title", "A<b>&\"c\"'"}}},
                                        {"me", {{"name", "Ann"}, {"tier", "write"}, {"role", "editor"}}}}));
  const std::string session = cookie_of(ok);
  EXPECT_EQ(ok.header("Set-Cookie").value_or(""),
            "vekn_collab=" + session + "; Path=/; HttpOnly; SameSite=Lax; Max-Age=3600");
  auto boot = get("/c/room1/api/bootstrap", {{"Cookie", "vekn_collab=" + session}});
  // Members in ascending byte order; the room is never reported live here.
  EXPECT_EQ(boot.body,
            R"({"actions":[],"me":{"name":"Ann","role":"editor","tier":"write"},"ok":true,)"
            R"("policy":{"allowStop":false,"images":false,"maxImageBytes":204800,"maxImages":4},)"
            R"("room":{"connected":false,"reason":"peer_pending"},)"
            R"("space":{"branch":{"branch":null,"isolation":"","mergeState":null},)"
            R"("capabilities":{"diff":false,"files":false,"terminal":false},"id":"room1","room":null,"tier":"write",)"
            R"("title":"A<b>&\"c\"'"}})");
  EXPECT_EQ(get("/c/nosuch/api/bootstrap", {{"Cookie", "vekn_collab=" + session}}).status, 401);  // not 404
  EXPECT_EQ(code_of(get("/c/room2/api/bootstrap", {{"Cookie", "vekn_collab=" + session}})), "unauthorized");
  auto room = get("/c/room1/", {{"Cookie", "vekn_collab=" + session}});
  EXPECT_NE(room.body.find("app.js"), std::string::npos);
  EXPECT_NE(room.body.find("v0.2.51"), std::string::npos);
  EXPECT_EQ(room.body.find("__"), std::string::npos);
  // A session of another room with a pre-session of this one: the passcode page.
  const std::string pre2 = enter("room2", "tok-B");
  auto mixed = get("/c/room2/", {{"Cookie", "vekn_collab=" + session + "; vekn_collab_pre=" + pre2}});
  EXPECT_NE(mixed.body.find("passcode.js"), std::string::npos);
  // The link entry with a live session goes straight back to the room.
  auto again = get("/c/room1/?t=whatever", {{"Cookie", "vekn_collab=" + session}});
  EXPECT_EQ(again.status, 302);
  EXPECT_FALSE(again.header("Set-Cookie"));
  // The pre-session was used up.
  EXPECT_EQ(unlock("room1", pre, {{"passcode", "K7M2QX9P"}, {"name", "Ann"}}).status, 401);
}

// A closed link opened by a browser (a page it navigates to) shows the page that says the link has
// gone; a client of the API (the program's own guest client, a script's fetch) keeps its JSON.
TEST_F(GuestRoutesTest, AClosedLinkOpenedAsAPageSaysSoOnAPage) {
  const std::string navigate = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
  struct Case {
    const char* what;
    veknative::net::HeaderList headers;
    bool page;
  } cases[] = {
      {"a browser's page request", {{"Accept", navigate}}, true},
      {"a page request that names its destination", {{"Sec-Fetch-Dest", "document"}, {"Accept", "*/*"}}, true},
      {"the guest client", {}, false},
      {"a fetch that accepts anything", {{"Accept", "*/*"}}, false},
      {"a fetch from a page", {{"Sec-Fetch-Dest", "empty"}, {"Accept", navigate}}, false},
  };
  for (const auto& c : cases) {
    auto r = get("/c/room1/?t=no-such-token", c.headers);
    EXPECT_EQ(r.status, 403) << c.what;
    if (c.page) {
      EXPECT_EQ(r.header("Content-Type").value_or(""), "text/html; charset=utf-8") << c.what;
      EXPECT_NE(r.body.find("链接已失效"), std::string::npos) << c.what;
      EXPECT_NE(r.body.find("（room1）"), std::string::npos) << c.what;
      EXPECT_EQ(r.header("x-frame-options").value_or(""), "DENY") << c.what;
    } else {
      EXPECT_EQ(code_of(r), "link_closed") << c.what;
    }
  }
}

TEST_F(GuestRoutesTest, UnlockRefusals) {
  const std::string pre = enter();
  const std::string pre_b = enter("room2", "tok-B");
  EXPECT_EQ(code_of(unlock("room1", pre_b, {{"passcode", "K7M2QX9P"}, {"name", "Ann"}})), "wrong_space");
  EXPECT_EQ(code_of(unlock("room1", "nope", {{"passcode", "K7M2QX9P"}, {"name", "Ann"}})), "unauthorized");
  // An unlock without a live visit of the link (unknown, used up, no cookie at all) tells the
  // guest to open the invitation link again; the other guest routes without a session keep their
  // own words.
  const std::string used = enter();
  ASSERT_EQ(unlock("room1", used, {{"passcode", "K7M2QX9P"}, {"name", "Ann"}}).status, 200);
  Request bare;
  bare.method = "POST";
  bare.target = "/c/room1/api/unlock";
  bare.headers = {{"X-Collab", "1"}, {"Content-Type", "application/json"}};
  bare.body = R"({"passcode":"K7M2QX9P","name":"Ann"})";
  bare.peer_address = "127.0.0.1";
  for (const auto& [what, reply] : {std::pair{"unknown visit", unlock("room1", "nope", {{"passcode", "K7M2QX9P"}, {"name", "Ann"}})},
                                    std::pair{"used visit", unlock("room1", used, {{"passcode", "K7M2QX9P"}, {"name", "Ann"}})},
                                    std::pair{"no visit", routes->handle(bare)}}) {
    EXPECT_EQ(reply.status, 401) << what;
    EXPECT_EQ(json::parse(reply.body)["message"], "open the invitation link again") << what << " " << reply.body;
  }
  EXPECT_EQ(json::parse(get("/c/room1/api/bootstrap").body)["message"], "open the invitation link");
  struct NameCase {
    std::string name;
    bool ok;
  } names[] = {{std::string(32, 'n'), true},   {std::string(33, 'n'), false}, {"    ", false},
               {"a\tb", false},                {"a\xc2\x85" "b", false},       {"", false},
               {"名字名字名字名字名字名字名字名字名字名字名字名字名字名字名字名字", true}};
  for (const auto& c : names) {
    auto r = unlock("room1", pre, {{"passcode", "wrong"}, {"name", c.name}});
    EXPECT_EQ(code_of(r), c.ok ? "passcode_invalid" : "name") << c.name;
    access.with_sessions([](GuestSessionStore& s) { s.clear_unlock_failures("room1", "127.0.0.1"); });
  }
  EXPECT_EQ(code_of(unlock("room1", pre, {{"passcode", 12345678}, {"name", "Ann"}})), "passcode_invalid");

  // Head and body refusals, each before the passcode is looked at.
  Request r;
  r.method = "POST";
  r.target = "/c/room1/api/unlock";
  r.body = "{}";
  struct HeadCase {
    veknative::net::HeaderList headers;
    int status;
    std::string code;
  } heads[] = {
      {{{"Content-Type", "application/json"}, {"Cookie", "vekn_collab_pre=" + pre}}, 403, "csrf"},
      {{{"X-Collab", "01"}, {"Content-Type", "application/json"}}, 403, "csrf"},
      {{{"X-Collab", "1 "}, {"Content-Type", "application/json"}}, 403, "csrf"},
      {{{"X-Collab", "true"}, {"Content-Type", "application/json"}}, 403, "csrf"},
      {{{"X-Collab", "1"}, {"Host", "127.0.0.1:9"}, {"Origin", "http://127.0.0.1:10"}}, 403, "origin"},
      {{{"X-Collab", "1"}, {"Host", "127.0.0.1:9"}, {"Origin", "http://127.0.0.2:9"}}, 403, "origin"},
      {{{"X-Collab", "1"}, {"Origin", "null"}, {"Content-Type", "application/json"}}, 403, "origin"},
      {{{"X-Collab", "1"}, {"Content-Type", "application/json"}}, 401, "unauthorized"},
      // A visit this server never gave, or one of another room: its body is never read.
      {{{"X-Collab", "1"}, {"Cookie", "vekn_collab_pre=made-up"}, {"Content-Type", "application/json"}}, 401, "unauthorized"},
      {{{"X-Collab", "1"}, {"Cookie", "vekn_collab_pre=" + enter("room2", "tok-B")}, {"Content-Type", "application/json"}},
       403, "wrong_space"},
      {{{"X-Collab", "1"}, {"Cookie", "vekn_collab_pre=" + pre}, {"Content-Type", "application/JSON"}}, 415,
       "content_type"},
      {{{"X-Collab", "1"}, {"Cookie", "vekn_collab_pre=" + pre}}, 415, "content_type"},
  };
  for (const auto& c : heads) {
    r.headers = c.headers;
    auto head = routes->check_head(r);
    ASSERT_TRUE(head) << c.code;
    EXPECT_EQ(head->status, c.status) << c.code;
    EXPECT_EQ(code_of(*head), c.code);
    EXPECT_EQ(routes->handle(r).status, c.status) << c.code;
  }
  r.headers = {{"X-Collab", "1"}, {"Cookie", "vekn_collab_pre=" + pre}, {"Content-Type", "application/json-patch+json"}};
  EXPECT_FALSE(routes->check_head(r));
  r.body = "{\"passcode\":";
  EXPECT_EQ(code_of(routes->handle(r)), "bad_request");
  r.body = std::string(kGuestBodyLimit + 1, ' ');
  EXPECT_EQ(code_of(routes->handle(r)), "payload");
  // A body under the byte limit of more values than any guest sends is refused unparsed.
  r.body = "[{}";
  while (r.body.size() < kGuestBodyLimit - 4) r.body += ",{}";
  r.body += "]";
  auto many = routes->handle(r);
  EXPECT_EQ(many.status, 413);
  EXPECT_EQ(json::parse(many.body)["message"], "request body holds too many values");
}

TEST_F(GuestRoutesTest, LockoutCountsPerAddress) {
  const std::string pre = enter();
  for (int i = 1; i <= 4; ++i)
    EXPECT_EQ(json::parse(unlock("room1", pre, {{"passcode", "WRONG999"}, {"name", "A"}}).body)["message"],
              "passcode is incorrect");
  EXPECT_EQ(json::parse(unlock("room1", pre, {{"passcode", "WRONG999"}, {"name", "A"}}).body)["message"],
            "too many attempts; retry in 30000 ms");
  now += 10'000;
  EXPECT_EQ(json::parse(unlock("room1", pre, {{"passcode", "K7M2QX9P"}, {"name", "A"}}).body)["message"],
            "too many attempts; retry in 20000 ms");
  EXPECT_EQ(unlock("room1", pre, {{"passcode", "K7M2QX9P"}, {"name", "A"}}, "127.0.0.9").status, 200);
}

// Guests over the relay all come from the link's address, this computer's: a stranger's wrong
// passcodes lock out only the visit they were made in, and a guest who opened the invite link is
// seated with the right passcode. From any other address a new visit is still locked.
TEST_F(GuestRoutesTest, OverTheRelayAStrangersFailuresLockOnlyTheirOwnVisit) {
  for (const char* from : {"127.0.0.1", "192.0.2.5"}) {
    SCOPED_TRACE(from);
    const bool relay = std::string_view(from) == "127.0.0.1";
    const std::string stranger = enter();
    for (int i = 0; i < 5; ++i) unlock("room1", stranger, {{"passcode", "WRONG999"}, {"name", "S"}}, from);
    EXPECT_EQ(json::parse(unlock("room1", stranger, {{"passcode", "K7M2QX9P"}, {"name", "S"}}, from).body)["message"],
              "too many attempts; retry in 30000 ms");
    auto guest = unlock("room1", enter(), {{"passcode", "K7M2QX9P"}, {"name", "G"}}, from);
    EXPECT_EQ(guest.status, relay ? 200 : 403) << guest.body;
  }
}

// Over the relay every visit comes from this computer's address, and a visit costs one GET of the
// link: a stranger's twenty visits, each short of its own lock, spend the budget their room and
// link share, past which the room checks one guess a second and refuses the rest unchecked. The
// places in line that the stranger's visits took and never came back for lapse within a few
// seconds, and the invited guest with the right passcode gets in at the check after.
// The wrong passcodes the room checked.
std::size_t wrong_checked(const collabtest::FakeRoomAccess& access) {
  return static_cast<std::size_t>(std::count_if(access.audit.begin(), access.audit.end(),
                                                [](const AuditEvent& e) { return e.kind == AuditKind::PasscodeFailed; }));
}

TEST_F(GuestRoutesTest, VisitsShareTheRoomsGuessBudgetUnderWhichTheRightPasscodeStillGetsIn) {
  std::size_t tried = 0;
  std::string last;
  for (int v = 0; v < 20; ++v) {
    const std::string visit = enter();
    for (int i = 0; i < 4; ++i, ++tried)
      last = json::parse(unlock("room1", visit, {{"passcode", "WRONG999"}, {"name", "S"}}, "127.0.0.1").body)["message"];
  }
  const auto checked = wrong_checked(access);
  EXPECT_LE(checked, 4u * 5 + 1) << "no more than the room's budget and a paced check";
  EXPECT_LT(checked, tried / 4);
  EXPECT_TRUE(last.starts_with("too many attempts; retry in ")) << last;
  const std::string invited = enter();
  const std::uint64_t asked = now;
  int status = 0;
  for (int tries = 0; tries < 10 && status != 200; ++tries) {
    auto r = unlock("room1", invited, {{"passcode", "K7M2QX9P"}, {"name", "G"}}, "127.0.0.1");
    status = r.status;
    if (status != 200) now += std::stoull(json::parse(r.body)["message"].get<std::string>().substr(28));
  }
  EXPECT_EQ(status, 200);
  EXPECT_LE(now - asked, GuestSessionStore::kPacedGuessRenewMs + 2 * GuestSessionStore::kPacedGuessMs);
  EXPECT_EQ(wrong_checked(access), checked) << "the invited guest's check was the right one";
}

// A stranger who guesses nonstop from twenty visits, over the relay, and opens a fresh visit
// every two seconds besides, takes no more than one check a second past the room's budget; the
// invited guest who opens the link in the middle of it and comes back when told, though the
// stranger asks before it each time, stands ahead of every visit that guessed wrong more or asked
// before its time. It is in within the longest wait told and a check, and a minute of the attack
// costs the budget and at most a check a second.
TEST_F(GuestRoutesTest, AStrangerGuessingNonstopFromManyVisitsKeepsTheInvitedWaitingOnlyAMoment) {
  std::vector<std::string> visits;
  for (int v = 0; v < 20; ++v) visits.push_back(enter());
  const std::uint64_t start = now;
  std::optional<std::string> invited;
  std::uint64_t invited_asked = 0, invited_next = 0, invited_in = 0;
  for (std::uint64_t t = 0; t <= 60'000; t += 100) {
    now = start + t;
    if (t % 2000 == 0) visits.push_back(enter());
    for (const auto& visit : visits) unlock("room1", visit, {{"passcode", "WRONG999"}, {"name", "S"}}, "127.0.0.1");
    if (t == 20'000) {
      invited = enter();
      invited_asked = invited_next = now;
    }
    if (invited && !invited_in && now >= invited_next) {
      auto r = unlock("room1", *invited, {{"passcode", "K7M2QX9P"}, {"name", "G"}}, "127.0.0.1");
      if (r.status == 200) {
        invited_in = now;
      } else {
        ASSERT_EQ(r.status, 403) << r.body;
        invited_next = now + std::stoull(json::parse(r.body)["message"].get<std::string>().substr(28));
      }
    }
  }
  ASSERT_NE(invited_in, 0u) << "the invited guest never got in";
  EXPECT_LE(invited_in - invited_asked, GuestSessionStore::kPacedGuessRenewMs + GuestSessionStore::kPacedGuessMs);
  EXPECT_LE(wrong_checked(access), 4u * 5 + 61) << "the budget, then one check a second";
}

// A code of a length no room's passcode has (half of one pasted in two groups, one cut short or
// run on) is refused as incorrect without counting toward the lockout; the guesses that could be
// the passcode still count, and the right one opens the room.
TEST_F(GuestRoutesTest, AMisreadCodeCountsNothingTowardTheLockout) {
  const std::string pre = enter();
  for (const char* misread : {"KNZ6", "k7m2q", "K7M2QX9PK7M2Q", "", "口令口令口令口令", "K7-M2"})
    for (int i = 0; i < 6; ++i) {
      auto r = unlock("room1", pre, {{"passcode", misread}, {"name", "A"}});
      EXPECT_EQ(r.status, 403) << misread;
      EXPECT_EQ(json::parse(r.body)["message"], "passcode is incorrect") << misread << " " << i;
    }
  for (int i = 1; i <= 4; ++i)
    EXPECT_EQ(json::parse(unlock("room1", pre, {{"passcode", "K7M2QX"}, {"name", "A"}}).body)["message"],
              "passcode is incorrect");
  EXPECT_EQ(unlock("room1", pre, {{"passcode", "k7m2 qx9p"}, {"name", "A"}}).status, 200);
}

TEST_F(GuestRoutesTest, ParallelGuessesNeverExceedTheLockout) {
  add_space("slow", "tok-S", "Slow", false, kPasscodeIterations);
  const std::string pre = enter("slow", "tok-S");
  std::atomic<int> checked{0}, refused_early{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 20; ++i) {
    threads.emplace_back([&] {
      auto r = unlock("slow", pre, {{"passcode", "WRONG999"}, {"name", "A"}});
      auto msg = json::parse(r.body)["message"].get<std::string>();
      if (msg == "passcode is incorrect" || msg == "too many attempts; retry in 30000 ms") ++checked;
      else ++refused_early;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_LE(checked.load(), 5);
  EXPECT_EQ(checked + refused_early, 20);
  // Another address still gets its guesses.
  EXPECT_EQ(unlock("slow", pre, {{"passcode", "K7M2QX9P"}, {"name", "B"}}, "127.0.0.3").status, 200);
}

TEST_F(GuestRoutesTest, CapacityCountsOpenRoomsOnlyAndIsOneStep) {
  std::vector<GuestSession> seated;
  for (int i = 0; i < 2; ++i) {
    auto r = unlock("room1", enter(), {{"passcode", "K7M2QX9P"}, {"name", "G" + std::to_string(i)}});
    ASSERT_EQ(r.status, 200);
    access.with_sessions([&](GuestSessionStore& s) { seated.push_back(*s.authenticate_guest(cookie_of(r), kGuestNow)); });
  }
  // Unlocked but never opened the room: no place taken.
  EXPECT_EQ(unlock("room1", enter(), {{"passcode", "K7M2QX9P"}, {"name", "G2"}}).status, 200);
  for (const auto& s : seated) routes->socket_opened(s);
  const std::string pre = enter();
  auto full = unlock("room1", pre, {{"passcode", "K7M2QX9P"}, {"name", "G3"}});
  EXPECT_EQ(full.status, 409);
  EXPECT_EQ(code_of(full), "capacity_full");
  routes->socket_closed(seated[0]);
  EXPECT_EQ(unlock("room1", pre, {{"passcode", "K7M2QX9P"}, {"name", "G3"}}).status, 200);  // the pre-session stayed
}

TEST_F(GuestRoutesTest, CookieMaxAgeFollowsTheLink) {
  now = kGuestNow + 3'600'000 - 1500;
  auto r = unlock("room1", enter(), {{"passcode", "K7M2QX9P"}, {"name", "A"}});
  EXPECT_TRUE(r.header("Set-Cookie").value_or("").ends_with("; Max-Age=1")) << r.header("Set-Cookie").value_or("");
}

TEST_F(GuestRoutesTest, LeaveAndCancel) {
  auto ok = unlock("room1", enter(), {{"passcode", "K7M2QX9P"}, {"name", "Ann"}});
  const std::string cookie = "vekn_collab=" + cookie_of(ok);
  auto post = [&](std::string name, veknative::net::HeaderList headers) {
    Request r;
    r.method = "POST";
    r.target = "/c/room1/api/" + name;
    r.headers = std::move(headers);
    return routes->handle(r);
  };
  struct Case {
    std::string endpoint;
    veknative::net::HeaderList headers;
    int status;
    std::string code;
  } cases[] = {
      {"cancel", {{"Cookie", cookie}}, 403, "csrf"},
      {"cancel", {{"X-Collab", "1"}}, 401, "unauthorized"},
      {"cancel", {{"X-Collab", "1"}, {"Cookie", cookie}}, 503, "room_not_ready"},
  };
  for (const auto& c : cases) {
    auto r = post(c.endpoint, c.headers);
    EXPECT_EQ(r.status, c.status) << c.code;
    EXPECT_EQ(code_of(r), c.code);
  }
  access.rooms["room1"] = {};
  EXPECT_EQ(code_of(post("cancel", {{"X-Collab", "1"}, {"Cookie", cookie}})), "stop_disabled");
  access.spaces["room1"].allow_stop = true;
  EXPECT_EQ(post("cancel", {{"X-Collab", "1"}, {"Cookie", cookie}}).status, 202);
  EXPECT_EQ(access.cancels, std::vector<std::string>{"room1"});
  access.spaces["room1"].links[0].revoked = true;
  EXPECT_EQ(code_of(post("cancel", {{"X-Collab", "1"}, {"Cookie", cookie}})), "link_closed");
  access.spaces["room1"].links[0].revoked = false;

  auto left = post("leave", {{"X-Collab", "1"}, {"Cookie", cookie}, {"x-forwarded-proto", "https"}});
  EXPECT_EQ(left.status, 200);
  EXPECT_EQ(left.header("Set-Cookie").value_or(""), "vekn_collab=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0; Secure");
  EXPECT_EQ(post("leave", {{"X-Collab", "1"}}).status, 200);  // no session: still answered
  EXPECT_EQ(code_of(post("cancel", {{"X-Collab", "1"}, {"Cookie", cookie}})), "unauthorized");
  std::size_t leaves = 0;
  for (const auto& e : access.audit) leaves += e.kind == AuditKind::GuestLeave;
  EXPECT_EQ(leaves, 1u);
}

TEST_F(GuestRoutesTest, PromptsWithReceiptsLimitsAndPrecheck) {
  auto ok = unlock("room1", enter(), {{"passcode", "K7M2QX9P"}, {"name", "A:n%n"}});
  const std::string cookie = "vekn_collab=" + cookie_of(ok);
  auto prompt = [&](json body) {
    Request r;
    r.method = "POST";
    r.target = "/c/room1/api/prompt";
    r.headers = {{"X-Collab", "1"}, {"Content-Type", "application/json"}, {"Cookie", cookie}};
    r.body = body.dump();
    return routes->handle(r);
  };
  EXPECT_EQ(code_of(prompt({{"text", "hi"}})), "room_not_ready");
  access.rooms["room1"] = {};
  EXPECT_EQ(code_of(prompt({{"requestId", "r1"}})), "bad_request");
  EXPECT_EQ(code_of(prompt({{"text", "   "}})), "bad_request");
  EXPECT_EQ(code_of(prompt({{"text", std::string(20001, 'x')}})), "bad_request");

  // The same request id twice reaches the Host once.
  auto first = prompt({{"text", "  fix it  "}, {"requestId", "r1"}});
  EXPECT_EQ(first.status, 202);
  EXPECT_EQ(json::parse(first.body), (json{{"ok", true}, {"requestId", "r1"}}));
  EXPECT_EQ(json::parse(prompt({{"text", "fix it"}, {"requestId", "r1"}}).body), json::parse(first.body));
  ASSERT_EQ(access.prompts.size(), 1u);
  EXPECT_EQ(access.prompts[0].request_id, "collab:room1:A%3An%25n:r1");
  EXPECT_TRUE(access.prompts[0].text.ends_with("\n\n用户需求：fix it"));  // the default precheck advises
  EXPECT_TRUE(access.prompts[0].write);

  // A Host that does not confirm: 503, the waiter is forgotten, and a retry is sent again.
  access.confirm_prompts = false;
  auto unconfirmed = prompt({{"text", "b"}, {"requestId", "r2"}});
  EXPECT_EQ(code_of(unconfirmed), "prompt_unconfirmed");
  EXPECT_EQ(access.forgotten, std::vector<std::string>{"collab:room1:A%3An%25n:r2"});
  access.confirm_prompts = true;
  EXPECT_EQ(prompt({{"text", "b"}, {"requestId", "r2"}}).status, 202);
  EXPECT_EQ(access.prompts.size(), 3u);

  // Strict precheck: held for review, sent read-only under the review tag.
  access.spaces["room1"].precheck = Precheck::Strict;
  auto held = prompt({{"text", "c"}, {"requestId", "r3"}});
  EXPECT_EQ(json::parse(held.body)["precheck"], "review");
  EXPECT_EQ(access.prompts.back().request_id, "collab:room1:A%3An%25n:review-r3");
  EXPECT_FALSE(access.prompts.back().write);
  EXPECT_EQ(json::parse(prompt({{"text", "c"}, {"requestId", "r3"}}).body)["precheck"], "review");

  // Six a minute: the rest waits for the window.
  access.spaces["room1"].precheck = Precheck::Off;
  for (int i = 0; i < 2; ++i) EXPECT_EQ(prompt({{"text", "d"}}).status, 202) << i;  // six with the four above
  EXPECT_EQ(code_of(prompt({{"text", "e"}})), "rate_limited");
  now += 60'000;
  access.rooms["room1"].queue.assign(5, RoomQueueItem{"q", "t", 0, {}, std::string("A:n%n")});
  EXPECT_EQ(code_of(prompt({{"text", "f"}})), "guest_queue_full");
  access.rooms["room1"].queue.assign(50, RoomQueueItem{});
  EXPECT_EQ(code_of(prompt({{"text", "f"}})), "queue_full");
}

TEST_F(GuestRoutesTest, HeldPromptsConfirmedAndDiscarded) {
  access.rooms["room1"] = {};
  access.spaces["room1"].precheck = Precheck::Strict;
  auto ok = unlock("room1", enter(), {{"passcode", "K7M2QX9P"}, {"name", "Ann"}});
  const std::string cookie = "vekn_collab=" + cookie_of(ok);
  auto post = [&](std::string endpoint, json body) {
    Request r;
    r.method = "POST";
    r.target = "/c/room1/api/" + endpoint;
    r.headers = {{"X-Collab", "1"}, {"Content-Type", "application/json"}, {"Cookie", cookie}};
    r.body = body.dump();
    return routes->handle(r);
  };
  EXPECT_EQ(json::parse(post("confirm", json::object()).body)["message"], "nothing is waiting for confirmation");
  EXPECT_EQ(post("prompt", {{"text", "c"}, {"requestId", "r1"}}).status, 202);
  access.confirm_prompts = false;
  EXPECT_EQ(json::parse(post("confirm", json::object()).body)["message"], "the Host did not confirm the execution; retry");
  access.confirm_prompts = true;
  EXPECT_EQ(post("confirm", json::object()).status, 202);  // the review was put back
  EXPECT_EQ(access.prompts.back().text, "确认，按上面的评估开始执行。");
  EXPECT_TRUE(access.prompts.back().request_id->ends_with("-confirm"));
  EXPECT_TRUE(access.prompts.back().write);
  EXPECT_EQ(code_of(post("confirm", json::object())), "bad_request");  // already confirmed
  EXPECT_EQ(post("prompt", {{"text", "d"}, {"requestId", "r2"}}).status, 202);
  EXPECT_EQ(post("discard", json::object()).status, 200);
  EXPECT_EQ(code_of(post("confirm", json::object())), "bad_request");
  std::size_t confirmed = 0, discarded = 0;
  for (const auto& e : access.audit) {
    confirmed += e.kind == AuditKind::PrecheckConfirmed;
    discarded += e.kind == AuditKind::PrecheckDiscarded;
  }
  EXPECT_EQ(confirmed, 1u);
  EXPECT_EQ(discarded, 1u);
}

TEST_F(GuestRoutesTest, UpgradeChecks) {
  auto ok = unlock("room1", enter(), {{"passcode", "K7M2QX9P"}, {"name", "A"}});
  const std::string cookie = "vekn_collab=" + cookie_of(ok);
  struct Case {
    veknative::net::HeaderList headers;
    std::string code;
  } cases[] = {
      {{{"Sec-WebSocket-Key", "x"}, {"Sec-WebSocket-Version", "8"}}, "unauthorized"},
      {{{"Cookie", cookie}, {"Sec-WebSocket-Version", "13"}}, "bad_request"},
      {{{"Cookie", cookie}, {"Sec-WebSocket-Key", "x"}, {"Sec-WebSocket-Version", "8"}}, "bad_request"},
      {{{"Cookie", cookie}, {"Sec-WebSocket-Key", "x"}, {"Sec-WebSocket-Version", "13"}, {"Host", "h:1"},
        {"Origin", "http://h:2"}},
       "origin"},
      {{{"Cookie", cookie}, {"Sec-WebSocket-Key", "x"}, {"Sec-WebSocket-Version", "13"}}, "room_not_ready"},
  };
  Request r;
  r.method = "GET";
  r.target = "/c/room1/ws";
  for (const auto& c : cases) {
    r.headers = c.headers;
    auto v = routes->check_upgrade(r, "room1");
    ASSERT_TRUE(std::holds_alternative<GuestApiError>(v)) << c.code;
    EXPECT_EQ(std::get<GuestApiError>(v).code, c.code);
  }
  EXPECT_EQ(std::get<GuestApiError>(routes->check_upgrade(r, "room2")).code, "unauthorized");  // another room's path
  access.rooms["room1"] = {};
  EXPECT_TRUE(std::holds_alternative<GuestSession>(routes->check_upgrade(r, "room1")));
}

}  // namespace
