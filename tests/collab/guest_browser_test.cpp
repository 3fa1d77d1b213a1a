// The guest pages in chromium (tests/browser/guest_walk.mjs): the server here, on loopback, with a
// room that shows a timeline and a question; screenshots go to build/artefacts/guest.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/process.hpp"
#include "collab/guest_server.hpp"
#include "fake_room_access.hpp"
#include "test_paths.hpp"

using namespace veknative::collab;

TEST(GuestBrowserWalk, LinkPasscodeRoomLanguagesAndAttackerPages) {
  namespace fs = std::filesystem;
  const fs::path script = fs::path(vektest::test_source_dir()) / "browser" / "guest_walk.mjs";
  if (!fs::exists(fs::path(vektest::test_source_dir()) / "browser" / "node_modules" / "playwright-core"))
    FAIL() << "no browser driver: scripts/setup installs it into tests/browser";
  collabtest::FakeRoomAccess access;
  Space s;
  s.id = "room1";
  s.title = "Demo <project>";
  s.write = false;
  s.max_guests = 5;
  s.verifier = hash_passcode("K7M2QX9P");
  const std::uint64_t far = 4'000'000'000'000ULL;
  s.links.push_back(SpaceLink{.token = "link-token-1", .token_hash = token_hash("link-token-1"), .created_ms = 0, .expires_ms = far,
                              .max_guests = 5, .revoked = false, .editor = false});
  access.spaces["room1"] = s;
  RoomSnapshot room;
  room.items = {RoomItem{1, "user", "message", "hi", {}},
                RoomItem{2, "assistant", "message", "**Done**: `a<b>` <script>alert(1)</script> [x](javascript:alert(1))", {}},
                RoomItem{3, "assistant", "tool", "", RoomItemTool{"bash", "Run tests", "done", false, "ok"}}};
  room.last_seq = 3;
  room.questions = {RoomQuestion{"q1", "Go ahead?", {"Yes", "No"}, false}};
  access.rooms["room1"] = room;
  GuestServerOptions o;
  o.bind = "127.0.0.1";
  o.port = 0;
  auto server = GuestServer::start(access, o);
  ASSERT_TRUE(server) << server.error();

  const fs::path shots = fs::path(vektest::test_binary_dir()) / "artefacts" / "guest";
  fs::create_directories(shots);
  veknative::base::ProcessSpec spec;
  spec.program = "node";
  spec.args = {script.string(), std::to_string((*server)->port()), "link-token-1", "K7M2QX9P", shots.string()};
  auto out = veknative::base::run_process(spec, std::chrono::seconds(120));
  ASSERT_TRUE(out);
  EXPECT_EQ(veknative::base::exit_code_of(out->status), 0) << out->out << out->err;
  std::cout << out->out;
  {
    std::lock_guard g(access.m);
    ASSERT_EQ(access.answers.size(), 1u);
    EXPECT_EQ(access.answers[0].second, std::vector<std::string>{"Yes"});
  }
  {
    std::lock_guard g(access.m);
    ASSERT_EQ(access.prompts.size(), 1u);
    EXPECT_TRUE(access.prompts[0].text.ends_with("用户需求：please add tests"));
    EXPECT_FALSE(access.prompts[0].write);  // a viewer of a read-only room
  }
  // No attacker page got a guest in: only Ann and Bo hold sessions.
  access.with_sessions([](GuestSessionStore& st) {
    for (const auto& [key, g] : st.sessions()) EXPECT_NE(g.name, "Mallory");
    EXPECT_EQ(st.sessions().size(), 2u);
  });
  for (const char* f : {"guest-passcode-zh.png", "guest-room-zh.png", "guest-passcode-en.png", "guest-room-en.png"})
    EXPECT_TRUE(fs::exists(shots / f)) << f;
}
