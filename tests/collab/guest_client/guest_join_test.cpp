// The guest client against real rooms on loopback: this program's own guest server with a live
// room (join, refusals, prompt, answer over the room socket, resume, leave), and a scripted room
// for what our server never sends (cookies and redirects of every shape, error bodies, broken
// replies, every kind of frame and Close, a refused and a hanging upgrade).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "collab/guest_client/guest_client.hpp"
#include "collab/guest_client/guest_client_room.hpp"
#include "collab/guest_server/guest_server.hpp"
#include "collab/owner/security.hpp"
#include "collab/guest_server/fake_room_access.hpp"
#include "fake_server.hpp"
#include "net/loopback.hpp"
#include "test_paths.hpp"

using namespace veknative::collab;
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr std::uint64_t kNow = 1'900'000'000'000ULL;
using Kind = RoomSocketEvent::Kind;

// The next event of the room socket, waiting up to `limit`.
std::optional<RoomSocketEvent> next_event(GuestRoomHandle& h, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  return h.events()->recv_for(limit);
}

class OwnRoom : public ::testing::Test {
 protected:
  void SetUp() override {
    Space s;
    s.id = "room1";
    s.title = "Shared room";
    s.write = true;
    s.max_guests = 3;
    s.allow_stop = true;
    s.verifier = hash_passcode("K7M2QX9P");
    s.verifier.iterations = 1000;
    s.verifier.hash = passcode_pbkdf2("K7M2QX9P", s.verifier.salt.data(), s.verifier.salt.size(), 1000);
    s.links.push_back(SpaceLink{.token = "tok", .token_hash = token_hash("tok"), .created_ms = 0,
                                .expires_ms = kNow + 3'600'000, .max_guests = 3, .revoked = false, .editor = true});
    s.links.push_back(SpaceLink{.token = "gone", .token_hash = token_hash("gone"), .created_ms = 0,
                                .expires_ms = kNow + 3'600'000, .max_guests = 3, .revoked = true, .editor = true});
    access.spaces["room1"] = s;
    access.rooms["room1"] = RoomSnapshot{"sess", {RoomItem{1, "user", "message", "hi", {}}}, 1, false, {}, {}};
    GuestServerOptions o;
    o.bind = "127.0.0.1";
    o.port = 0;
    o.seams.now_ms = [] { return kNow; };
    auto started = GuestServer::start(access, o);
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
  }
  std::string link(const std::string& token = "tok") const {
    return "http://127.0.0.1:" + std::to_string(server->port()) + "/c/room1/?t=" + token;
  }

  collabtest::FakeRoomAccess access;
  std::unique_ptr<GuestServer> server;
};

TEST_F(OwnRoom, JoinChatAnswerResumeAndLeave) {
  auto joined = join_room(link(), "k7m2-qx9p", "Guest Ann");
  ASSERT_TRUE(joined) << joined.error().text();
  EXPECT_EQ(joined->bootstrap.space.title, "Shared room");
  EXPECT_EQ(joined->bootstrap.me.name, "Guest Ann");
  EXPECT_EQ(joined->link.token, "tok");
  EXPECT_NE(joined->cookie.find("vekn_collab="), std::string::npos);
  {
    std::lock_guard g(access.m);
    auto join = std::find_if(access.audit.begin(), access.audit.end(),
                             [](const AuditEvent& e) { return e.kind == AuditKind::GuestJoin; });
    ASSERT_NE(join, access.audit.end());
    EXPECT_EQ(join->client_kind, "veknative/pc");
  }

  auto handle = GuestRoomHandle::start(*joined);
  ASSERT_TRUE(handle) << handle.error();
  auto& h = **handle;
  EXPECT_EQ(next_event(h)->kind, Kind::Connected);
  auto snapshot = next_event(h);
  ASSERT_TRUE(snapshot);
  EXPECT_NE(snapshot->text.find(R"("type":"snapshot")"), std::string::npos) << snapshot->text;
  h.answer({"q1", {"yes", "no"}});
  EXPECT_TRUE(nettest::eventually([&] {
    std::lock_guard g(access.m);
    return access.answers.size() == 1 && access.answers[0].second == std::vector<std::string>{"yes", "no"};
  }));

  // A prompt with two images; a cancel.
  auto sent = send_prompt(*joined, "hello", {{"image/png", std::string("\x89PNG", 4)}, {"image/png", "x"}}, new_request_id());
  // The owner re-encodes images: bytes that are no picture are refused, with the room's text.
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().kind, GuestError::Kind::Room);
  EXPECT_FALSE(sent.error().text().empty());
  auto plain = send_prompt(*joined, "hello", {}, new_request_id());
  ASSERT_TRUE(plain) << plain.error().text();
  {
    std::lock_guard g(access.m);
    ASSERT_FALSE(access.prompts.empty());
    EXPECT_EQ(access.prompts.back().text.find("hello") != std::string::npos, true);
  }
  EXPECT_TRUE(cancel_turn(*joined));

  // The saved cookie resumes the room; a bad one is refused by the room.
  auto resumed = resume_room(joined->link.room_base, "room1", joined->cookie);
  ASSERT_TRUE(resumed) << resumed.error().text();
  EXPECT_EQ(resumed->bootstrap.space.title, "Shared room");
  EXPECT_EQ(resumed->link.token, "");
  auto refused = resume_room(joined->link.room_base, "room1", "vekn_collab=nope");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, GuestError::Kind::Room);
  EXPECT_EQ(resume_room(joined->link.room_base, "room1", "a=1\nb").error().text(), "invalid session cookie");
  EXPECT_EQ(resume_room("not a url", "room1", "a=1").error().text(), "not a collaboration invite");

  leave_room(*joined);
  handle->reset();  // the socket ends and its thread is joined
  EXPECT_TRUE(nettest::eventually([&] { return server->open_room_sockets() == 0; }));
}

TEST_F(OwnRoom, RefusalsShowTheRoomsText) {
  EXPECT_EQ(join_room(link(), "WRONG", "Ann").error().text(), "passcode is incorrect");
  EXPECT_EQ(join_room(link("gone"), "K7M2QX9P", "Ann").error().text(), "this collaboration link is closed");
  EXPECT_EQ(join_room("ftp://127.0.0.1/c/room1/?t=tok", "K7M2QX9P", "Ann").error().text(), "not a collaboration invite");
}

class ScriptedRoom : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) / ("scripted-room-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    record = dir / "requests.jsonl";
    fs::remove(record);
    const fs::path tests(vektest::test_source_dir());
    server.emplace(vektest::system_python(),
                   std::vector<std::string>{(tests / "collab" / "guest_client" / "scripted_room.py").string(), record.string(),
                                            (tests / "fakes").string()},
                   vektest::FakeServerProcess::Ending::CloseInput);
  }
  void TearDown() override {
    server.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string room(const std::string& slug) const { return server->url("/c/" + slug + "/"); }
  std::string link(const std::string& slug) const { return room(slug) + "?t=tok"; }
  std::vector<json> requests(const std::string& route) const { return vektest::recorded_requests(record, route); }
  JoinedRoom joined(const std::string& slug, std::string cookie = "vekn_collab=sess") const {
    auto r = resume_room(room(slug), slug, cookie);
    EXPECT_TRUE(r) << r.error().text();
    return *r;
  }

  fs::path dir, record;
  std::optional<vektest::FakeServerProcess> server;
};

TEST_F(ScriptedRoom, CookiesAndOneRedirect) {
  auto j = join_room(link("cookies"), "RIGHT", "Ann");
  ASSERT_TRUE(j) << j.error().text();
  EXPECT_EQ(j->cookie, "a=1; b=2; c=3; vekn_collab=sess");
  ASSERT_EQ(requests("visit").size(), 1u);
  EXPECT_TRUE(requests("visit")[0]["cookie"].is_null());
  EXPECT_EQ(requests("visit")[0]["query"], "t=tok");
  ASSERT_EQ(requests("hop").size(), 1u);
  EXPECT_EQ(requests("hop")[0]["cookie"], "a=1; b=2");
  EXPECT_TRUE(requests("again").empty());  // the second redirect is not followed
  auto unlock = requests("unlock");
  ASSERT_EQ(unlock.size(), 1u);
  EXPECT_EQ(unlock[0]["cookie"], "a=1; b=2; c=3");
  EXPECT_EQ(unlock[0]["client"], "veknative/pc");
  EXPECT_EQ(unlock[0]["csrf"], "1");
  EXPECT_EQ(json::parse(unlock[0]["body"].get<std::string>()), (json{{"passcode", "RIGHT"}, {"name", "Ann"}}));
  EXPECT_EQ(requests("bootstrap")[0]["cookie"], "a=1; b=2; c=3; vekn_collab=sess");

  // A Location of bytes beyond ASCII is not visited; the join goes on.
  auto bad = join_room(link("badloc"), "RIGHT", "");
  ASSERT_TRUE(bad) << bad.error().text();
  EXPECT_EQ(requests("hop").size(), 1u);
  EXPECT_EQ(json::parse(requests("unlock").back()["body"].get<std::string>())["name"], "");
}

TEST_F(ScriptedRoom, RefusedAndBrokenReplies) {
  struct Case {
    std::string slug, passcode, text;
  } cases[] = {
      {"cookies", "wrong", "passcode is incorrect"},
      {"html502", "RIGHT", "the room rejected this join"},
      {"onlycode", "RIGHT", "the room rejected this join"},
      {"emptyerr", "RIGHT", "the room rejected this join"},
      {"nocookie", "RIGHT", "no session cookie"},
      {"unauth", "RIGHT", "the room rejected this join"},
  };
  for (const auto& c : cases) {
    auto j = join_room(link(c.slug), c.passcode, "Ann");
    ASSERT_FALSE(j) << c.slug;
    EXPECT_EQ(j.error().text(), c.text) << c.slug;
  }
  // A link its own visit refuses stops the join with the room's words: the passcode is not sent
  // on to a room that closed the link, whose unlock would otherwise still answer.
  auto closed = join_room(link("closedvisit"), "RIGHT", "Ann");
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().text(), "this invite link was closed by the owner");
  EXPECT_EQ(closed.error().status, 410);
  for (const auto& r : requests("unlock")) EXPECT_NE(r["slug"], "closedvisit");
  auto onlycode = join_room(link("onlycode"), "RIGHT", "Ann");
  EXPECT_EQ(onlycode.error().code, "rate_limited");
  EXPECT_EQ(onlycode.error().status, 429);
  EXPECT_EQ(join_room(link("html502"), "RIGHT", "Ann").error().status, 502);

  // A second JSON value after the bootstrap, a member of the wrong kind, a reply past 16 MiB.
  for (const char* slug : {"trailing", "wrongtype", "huge"}) {
    auto j = join_room(link(slug), "RIGHT", "Ann");
    ASSERT_FALSE(j) << slug;
    EXPECT_EQ(j.error().kind, GuestError::Kind::Other) << slug;
    EXPECT_FALSE(j.error().text().empty()) << slug;
  }
  EXPECT_NE(join_room(link("huge"), "RIGHT", "Ann").error().text().find("larger"), std::string::npos);

  // The room's other replies.
  auto room = joined("plain");
  auto listing = load_files(room, "src dir");
  ASSERT_TRUE(listing) << listing.error().text();
  EXPECT_EQ(listing->path, "src dir");
  EXPECT_EQ(load_files(room, "fails").error().text(), "the room rejected this join");
  EXPECT_EQ(load_files(room, "notjson").error().kind, GuestError::Kind::Other);
  auto term = load_terminal(room);
  ASSERT_TRUE(term && *term) << (term ? "no terminal" : term.error().text());
  EXPECT_EQ((*term)->lines, std::vector<std::string>{"$ ls"});
  ASSERT_EQ(requests("terminal/open").size(), 1u);
  EXPECT_TRUE(requests("terminal/open")[0]["client"].is_null());
  EXPECT_TRUE(load_diff(room));
  auto refused = send_prompt(room, "look", {{"image/png", "notanimage"}}, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(refused.error().text(), "image is not a picture");
  auto prompt = json::parse(requests("prompt").back()["body"].get<std::string>());
  EXPECT_EQ(prompt["requestId"], "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(prompt["images"][0]["dataBase64"], "bm90YW5pbWFnZQ==");
  EXPECT_EQ(prompt["images"][0]["mediaType"], "image/png");
  // A version-4 UUID without hyphens: the version digit 4, the variant 8, 9, a or b.
  for (int i = 0; i < 64; ++i) {
    auto id = new_request_id();
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    EXPECT_EQ(id[12], '4') << id;
    EXPECT_NE(std::string_view("89ab").find(id[16]), std::string_view::npos) << id;
  }

  // A leave whose room is gone completes without a word.
  JoinedRoom gone = room;
  gone.link.room_base = "http://127.0.0.1:1/c/x/";
  leave_room(gone);
}

TEST_F(ScriptedRoom, SocketFramesAnswersAndCloses) {
  {
    auto h = GuestRoomHandle::start(joined("frames"));
    ASSERT_TRUE(h);
    EXPECT_EQ(next_event(**h)->kind, Kind::Connected);
    EXPECT_EQ(next_event(**h)->text, "not json");  // the binary frame between is skipped
    EXPECT_EQ(next_event(**h)->text, R"({"type":"status","busy":true,"queue":[{}]})");
    (*h)->answer({"q1", {"a", "b"}});
    EXPECT_EQ(next_event(**h)->text, R"(echo:{"id":"q1","selected":["a","b"],"type":"answer"})");
    auto close = next_event(**h);
    ASSERT_TRUE(close);
    EXPECT_EQ(close->kind, Kind::Closed);
    EXPECT_EQ(close->reason, "room closed by owner");
    EXPECT_TRUE((*h)->events()->wait_closed_until(std::chrono::steady_clock::now() + std::chrono::seconds(5)));
    EXPECT_EQ(requests("ws")[0]["cookie"], "vekn_collab=sess");
  }
  struct Case {
    std::string slug;
    std::optional<std::string> reason;
  } cases[] = {{"emptyreason", ""}, {"drop", std::nullopt}};
  for (const auto& c : cases) {
    auto h = GuestRoomHandle::start(joined(c.slug));
    ASSERT_TRUE(h);
    EXPECT_EQ(next_event(**h)->kind, Kind::Connected) << c.slug;
    auto close = next_event(**h);
    ASSERT_TRUE(close) << c.slug;
    EXPECT_EQ(close->kind, Kind::Closed) << c.slug;
    EXPECT_EQ(close->reason, c.reason) << c.slug;
  }
  // Dropping the handle sends a Close frame without payload and reports nothing more.
  {
    auto h = GuestRoomHandle::start(joined("stop"));
    ASSERT_TRUE(h);
    EXPECT_EQ(next_event(**h)->kind, Kind::Connected);
    auto events = (*h)->events();
    h->reset();
    EXPECT_FALSE(events->try_recv());
  }
  EXPECT_TRUE(nettest::eventually([&] { return !requests("ws-end").empty(); }));
  EXPECT_EQ(requests("ws-end")[0]["type"], "CLOSE");
  EXPECT_EQ(requests("ws-end")[0]["data"], 0);  // no status code in the frame
}

TEST_F(ScriptedRoom, SocketThatNeverOpens) {
  auto refused = GuestRoomHandle::start(joined("refuse"));
  ASSERT_TRUE(refused);
  auto e = next_event(**refused);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, Kind::Closed);
  EXPECT_TRUE(e->reason && e->reason->starts_with("HTTP error: 403")) << e->reason.value_or("none");

  GuestRoomOptions quick;
  quick.connect_timeout = std::chrono::milliseconds(300);
  auto hang = GuestRoomHandle::start(joined("hang"), quick);
  ASSERT_TRUE(hang);
  e = next_event(**hang);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, Kind::Closed);
  EXPECT_EQ(e->reason, "room socket timed out");

  // A cookie with a line feed never reaches the network.
  JoinedRoom bad = joined("frames");
  bad.cookie = "vekn_collab=a\nInjected: 1";
  auto h = GuestRoomHandle::start(bad);
  ASSERT_TRUE(h);
  e = next_event(**h);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->reason, "invalid session cookie");
  EXPECT_EQ(requests("ws").size(), 2u);  // refuse and hang only
}

}  // namespace
