// The guest pages in chromium (tests/browser/guest_walk.mjs): the server here, on loopback, with a
// room that shows a timeline and a question, streams a reply, holds prompts for review, and has a
// git worktree and a terminal to read; screenshots go to build/artefacts/guest.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/process.hpp"
#include "collab/guest_server/guest_server.hpp"
#include "fake_room_access.hpp"
#include "picture/picture.hpp"
#include "protocol/helpers.hpp"
#include "collab/support.hpp"
#include "test_paths.hpp"

using namespace veknative::collab;
namespace picture = veknative::picture;

namespace {

// A transparent PNG large enough that the page must scale and re-encode it: a red square on a
// clear ground.
std::string transparent_png() {
  picture::Rgba p{1800, 1400, std::vector<std::uint8_t>(1800u * 1400u * 4, 0)};
  for (std::uint32_t y = 0; y < 1400; ++y)
    for (std::uint32_t x = 0; x < 1800; ++x) {
      std::uint8_t* px = &p.pixels[(static_cast<std::size_t>(y) * 1800 + x) * 4];
      px[0] = static_cast<std::uint8_t>(x * 7 + y * 3);  // noise-like, so the JPEG is not tiny
      px[1] = static_cast<std::uint8_t>(x ^ y);
      if (x > 600 && x < 1200 && y > 400 && y < 1000) px[3] = 255;
    }
  return *picture::encode_png(p);
}

}  // namespace

// A small opaque PNG, for a picture staged in the composer.
std::string small_png() {
  picture::Rgba p{64, 48, std::vector<std::uint8_t>(64u * 48u * 4, 200)};
  return *picture::encode_png(p);
}

// The room and its link as the walks see them.
Space walk_space() {
  Space s;
  s.id = "room1";
  s.title = "Demo <project>";
  s.max_guests = 5;
  s.verifier = hash_passcode("K7M2QX9P");
  s.links.push_back(SpaceLink{.token = "link-token-1", .token_hash = token_hash("link-token-1"), .created_ms = 0,
                              .expires_ms = 4'000'000'000'000ULL, .max_guests = 5, .revoked = false, .editor = true});
  return s;
}

// The room's worktree, shared with a terminal: a git repository with one commit and one change to
// README.md, and a folder notes/ of that many files (file30.txt with a long line).
void share_worktree(collabtest::FakeRoomAccess& access, Space s, const std::filesystem::path& tree,
                    const std::string& branch, int notes = 0) {
  collabtest::spit(tree / "README.md", "# Demo\nhello guests\n");
  for (int i = 1; i <= notes; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "file%02d.txt", i);
    collabtest::spit(tree / "notes" / name, "note " + std::to_string(i) + "\n" + std::string(i == 30 ? 300 : 0, 'x') + "\n");
  }
  for (std::vector<std::string> args : {std::vector<std::string>{"init", "-q", "-b", "main"}, {"add", "-A"},
                                        {"-c", "user.name=T", "-c", "user.email=t@example.invalid", "commit", "-q", "-m", "start"}}) {
    args.insert(args.begin(), {"-C", tree.string()});
    collabtest::run("git", args);
  }
  collabtest::spit(tree / "README.md", "# Demo\nhello guests, again\n");
  s.branch.worktree = tree.string();
  s.branch.branch = branch;
  access.spaces["room1"] = std::move(s);
  access.config.terminal.enabled = true;
  access.terminal = RoomTerminal{"t1", "bash", "running", 80, 24, {"$ make test", "all 12 tests passed"}};
}

// The guest server on a free loopback port.
auto loopback_server(collabtest::FakeRoomAccess& access) {
  GuestServerOptions o;
  o.bind = "127.0.0.1";
  o.port = 0;
  return GuestServer::start(access, o);
}

veknative::base::ProcessOutput run_walk(std::uint16_t port, std::vector<std::string> more,
                                       const char* script = "guest_walk.mjs", int seconds = 120) {
  namespace fs = std::filesystem;
  const fs::path shots = fs::path(vektest::test_binary_dir()) / "artefacts" / "guest";
  fs::create_directories(shots);
  veknative::base::ProcessSpec spec;
  spec.program = "node";
  spec.args = {(fs::path(vektest::test_source_dir()) / "browser" / script).string(), std::to_string(port),
               "link-token-1", "K7M2QX9P", shots.string()};
  spec.args.insert(spec.args.end(), more.begin(), more.end());
  auto out = veknative::base::run_process(spec, std::chrono::seconds(seconds));
  return out ? std::move(*out) : veknative::base::ProcessOutput{};
}

// The page on an address that is not loopback, so the browser does not count its origin as
// secure: the test re-runs itself in a network namespace of its own with a documentation-range
// address (192.0.2.1) on a veth pair; nothing leaves the namespace.
TEST(GuestBrowserWalk, NonSecureOriginUsesTheFallbackRequestId) {
  if (!std::getenv("VEK_GUEST_NETNS")) {
    veknative::base::ProcessSpec spec;
    spec.program = "unshare";
    spec.args = {"-n", "/bin/sh", "-c",
                 "ip link set lo up && ip link add veknet0 type veth peer name veknet1 && "
                 "ip addr add 192.0.2.1/24 dev veknet0 && ip link set veknet0 up && ip link set veknet1 up && "
                 "VEK_GUEST_NETNS=1 exec \"$0\" --gtest_filter=GuestBrowserWalk.NonSecureOriginUsesTheFallbackRequestId",
                 std::filesystem::read_symlink("/proc/self/exe").string()};
    auto out = veknative::base::run_process(spec, std::chrono::seconds(150));
    ASSERT_TRUE(out) << "cannot start unshare";
    EXPECT_EQ(veknative::base::exit_code_of(out->status), 0) << out->out << out->err;
    EXPECT_NE(out->out.find("guest walk (insecure origin): all checks passed"), std::string::npos) << out->out;
    return;
  }
  collabtest::FakeRoomAccess access;
  access.spaces["room1"] = walk_space();
  access.rooms["room1"] = {};
  access.spaces["room1"].precheck = Precheck::Off;
  GuestServerOptions o;
  o.bind = "192.0.2.1";
  o.port = 0;
  auto server = GuestServer::start(access, o);
  ASSERT_TRUE(server) << server.error();
  auto out = run_walk((*server)->port(), {"-", "insecure", "192.0.2.1"});
  EXPECT_EQ(veknative::base::exit_code_of(out.status), 0) << out.out << out.err;
  std::cout << out.out;
  std::lock_guard g(access.m);
  ASSERT_EQ(access.prompts.size(), 1u);
  const std::string tag = access.prompts[0].request_id.value_or("");
  EXPECT_TRUE(tag.starts_with("collab:room1:Ann:r")) << tag;
  EXPECT_EQ(tag.find('-', 17), std::string::npos) << tag;  // not a UUID
}

TEST(GuestBrowserWalk, LinkPasscodeRoomLanguagesAndAttackerPages) {
  namespace fs = std::filesystem;
  using AccessPrompt = RoomAccess::RoomPrompt;
  if (!fs::exists(fs::path(vektest::test_source_dir()) / "browser" / "node_modules" / "playwright-core"))
    FAIL() << "no browser driver: scripts/setup installs it into tests/browser";
  collabtest::FakeRoomAccess access;
  Space s = walk_space();
  s.write = true;
  s.allow_stop = true;
  s.precheck = Precheck::Strict;
  s.actions = {"change-text", "explain-project"};
  collabtest::ConfigRoot root;
  share_worktree(access, s, root / "tree", "vek/collab/sp-1", 2);
  collabtest::spit(root / "tree" / "logo.bin", std::string("PNG\0\x01\x02", 6));  // a file with no text to show
  // The room's answers: a streamed reply to each prompt, a long turn that only a stop ends.
  access.on_prompt = [&access](const AccessPrompt& p) {
    RoomEvent delta;
    delta.kind = RoomEvent::Kind::Delta;
    delta.text = "Streaming reply";
    if (p.text.find("long job") != std::string::npos) {
      RoomEvent busy;
      busy.kind = RoomEvent::Kind::Status;
      busy.busy = true;
      access.publish(busy);
      delta.text = "Working on the long job";
    }
    access.publish(delta);
  };
  access.on_cancel = [&access] {
    RoomEvent idle;
    idle.kind = RoomEvent::Kind::Status;
    access.publish(idle);
  };
  const fs::path picture_file = root / "clear.png";
  collabtest::spit(picture_file, transparent_png());
  RoomSnapshot room;
  room.items = {RoomItem{1, "user", "message", "hi", {}},
                RoomItem{2, "assistant", "message", "**Done**: `a<b>` <script>alert(1)</script> [x](javascript:alert(1))\n\n"
                         "| file | lines |\n|---|:-:|\n| a.cpp | 12 |\nafter", {}},
                RoomItem{3, "assistant", "tool", "", RoomItemTool{"bash", "运行命令", "done", false, "ok"}},
                RoomItem{4, "system", "tool", "", RoomItemTool{"Bash", "调用工具", "done", false, "ok"}}};
  room.last_seq = 4;
  room.questions = {RoomQuestion{"q1", "Go ahead?", {"Yes", "No"}, false}};
  access.rooms["room1"] = room;
  auto server = loopback_server(access);
  ASSERT_TRUE(server) << server.error();

  auto out = run_walk((*server)->port(), {picture_file.string()});
  EXPECT_EQ(veknative::base::exit_code_of(out.status), 0) << out.out << out.err;
  std::cout << out.out;
  const fs::path shots = fs::path(vektest::test_binary_dir()) / "artefacts" / "guest";
  {
    std::lock_guard g(access.m);
    ASSERT_EQ(access.answers.size(), 1u);
    EXPECT_EQ(access.answers[0].second, std::vector<std::string>{"Yes"});
  }
  {
    std::lock_guard g(access.m);
    std::vector<std::string> texts;
    for (const auto& p : access.prompts) texts.push_back(p.text);
    ASSERT_EQ(access.prompts.size(), 6u) << testing::PrintToString(texts);
    EXPECT_TRUE(texts[0].ends_with("用户需求：please add tests"));  // held for review
    EXPECT_EQ(texts[1], "确认，按上面的评估开始执行。");
    EXPECT_TRUE(texts[2].ends_with("用户需求：what is in this picture"));
    ASSERT_EQ(access.prompts[2].images.size(), 1u);
    EXPECT_TRUE(texts[3].starts_with("请修改这个项目里的文案：位置是「首页标题」，希望改成「你好，访客」。"));
    EXPECT_TRUE(texts[4].ends_with("用户需求：run the long job"));
    EXPECT_TRUE(texts[5].ends_with("用户需求：hello from Bo"));
    EXPECT_FALSE(access.prompts[0].write);  // the review runs read-only
    EXPECT_TRUE(access.prompts[1].write);   // an editor of a write room
    // The page's JPEG, re-encoded by the server: within the budget, and the clear ground is white.
    auto jpeg = veknative::protocol::base64_decode(access.prompts[2].images[0].second);
    ASSERT_TRUE(jpeg);
    EXPECT_LE(jpeg->size(), 204800u);
    auto decoded = picture::decode_picture(*jpeg);
    ASSERT_TRUE(decoded);
    EXPECT_GE(decoded->pixels[0], 245);
    EXPECT_GE(decoded->pixels[2], 245);
    EXPECT_EQ(access.cancels, std::vector<std::string>{"room1"});
  }
  // No attacker page got a guest in.
  access.with_sessions([](GuestSessionStore& st) {
    for (const auto& [key, g] : st.sessions()) EXPECT_NE(g.name, "Mallory");
    EXPECT_EQ(st.sessions().size(), 1u);  // Bo; Ann left
  });
  for (const char* f : {"guest-passcode-zh.png", "guest-room-zh.png", "guest-image-zh.png", "guest-files-zh.png",
                        "guest-diff-zh.png", "guest-terminal-zh.png", "guest-passcode-en.png", "guest-room-en.png"})
    EXPECT_TRUE(fs::exists(shots / f)) << f;
}

// The page for every guest: axe-core's WCAG 2.1 A and AA rules and the contrast of every visible
// text over each view (passcode page, the room with every kind of row and a turn under way, files,
// a file preview, changes, terminal) at a phone's and a desktop's size in both languages; a
// keyboard walk (focus ring on every stop, skip links, focus after opening a folder, a streamed
// reply announced once it settles); a phone walk through a 40-file folder. Screenshots go to
// build/artefacts/guest/a11y-*.
TEST(GuestBrowserWalk, AxeKeyboardAndPhone) {
  namespace fs = std::filesystem;
  if (!fs::exists(fs::path(vektest::test_source_dir()) / "browser" / "node_modules" / "axe-core"))
    FAIL() << "no axe-core: scripts/setup installs it into tests/browser";
  collabtest::FakeRoomAccess access;
  Space s = walk_space();
  s.max_guests = 20;
  s.links[0].max_guests = 20;
  s.write = true;
  s.precheck = Precheck::Off;
  s.actions = {"change-text", "explain-project"};
  collabtest::ConfigRoot root;
  share_worktree(access, s, root / "tree", "vek/collab/sp-1-a-rather-long-branch-name", 40);
  // A prompt is answered by a reply streamed in 40 pieces, one word more each; the room turns idle
  // and then sends the finished row. The prompt "drop the connection" closes the room's sockets
  // instead (the page then reconnects).
  std::uint64_t next_seq = 100;
  access.on_prompt = [&access, &next_seq](const RoomAccess::RoomPrompt& p) {
    if (p.text.find("drop the connection") != std::string::npos) {
      RoomEvent notice;
      notice.text = "the room restarts";
      access.publish(notice, true);
      return;
    }
    RoomEvent status;
    status.kind = RoomEvent::Kind::Status;
    status.busy = true;
    access.publish(status);
    std::string text;
    for (int i = 1; i <= 40; ++i) {
      text += (i == 1 ? "" : " ") + std::string("word") + std::to_string(i);
      RoomEvent delta;
      delta.kind = RoomEvent::Kind::Delta;
      delta.text = text;
      access.publish(delta);
    }
    status.busy = false;
    access.publish(status);
    RoomEvent done;
    done.kind = RoomEvent::Kind::Upsert;
    done.item = RoomItem{next_seq++, "assistant", "message", text, {}};
    access.publish(done);
  };
  RoomSnapshot room;
  room.items = {
      RoomItem{1, "user", "message", "How is the build set up?", {}},
      RoomItem{2, "assistant", "message",
               "## Build\nThe project builds with **CMake** and `ninja`:\n\n- configure once\n- build with `-j4`\n\n"
               "```sh\ncmake --preset default && cmake --build --preset default -j4 --target collab_tests "
               "# a long line that needs scrolling sideways on a phone\n```\nSee [the docs](https://example.invalid/docs).",
               {}},
      RoomItem{3, "assistant", "tool", "", RoomItemTool{"bash", "Run tests", "done", false, "ctest: 12 tests passed"}},
      RoomItem{4, "assistant", "tool", "", RoomItemTool{"bash", "Lint", "error", true, "clang-tidy: 2 warnings as errors"}},
      RoomItem{5, "assistant", "tool", "", RoomItemTool{"bash", "运行命令", "running", false, ""}}};
  room.last_seq = 5;
  // A turn under way with two prompts waiting behind it (one with a picture and a file).
  room.busy = true;
  room.queue = {RoomQueueItem{"p1", "Then tidy the README", 0, {}, std::nullopt},
                RoomQueueItem{"p2", "", 1, {"notes/file01.txt"}, std::nullopt}};
  room.questions = {RoomQuestion{"q1", "Go ahead with the refactor?", {"Yes", "No", "Later"}, false},
                    RoomQuestion{"q2", "Which checks should run?", {"Unit tests", "Lint"}, true}};
  access.rooms["room1"] = room;
  auto server = loopback_server(access);
  ASSERT_TRUE(server) << server.error();
  const fs::path picture_file = root / "small.png";
  collabtest::spit(picture_file, small_png());
  auto out = run_walk((*server)->port(), {picture_file.string()}, "guest_a11y.mjs", 240);
  std::cout << out.out;
  EXPECT_EQ(veknative::base::exit_code_of(out.status), 0) << out.out << out.err;
}
