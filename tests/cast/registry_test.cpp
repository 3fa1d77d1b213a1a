// The display registry on a real displays.json under a pinned clock.
#include <gtest/gtest.h>

#include "cast/display.hpp"
#include "cast_test_support.hpp"

namespace veknative::cast {
namespace {

using vektest::CastRoot;
using vektest::PinnedClock;

struct RegistryTest : ::testing::Test {
  CastRoot root;
  PinnedClock clock{500'000};
  fs::path path = displays_path();

  DisplayInfo only(const std::string& id) { return find_display(path, id).value().value(); }
};

TEST_F(RegistryTest, WithoutAFile) {
  ASSERT_FALSE(register_display(path, DisplayInfo{.id = "tv"}).ok());
  EXPECT_FALSE(fs::exists(path.parent_path()));  // neither the file nor a lock file
  EXPECT_FALSE(find_display(path, "a/main")->has_value());
  auto hb = heartbeat_display(path, "a/main", std::nullopt);
  ASSERT_FALSE(hb.ok());
  EXPECT_EQ(hb.error().message, "unknown display a/main");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(prune_displays(path, 10).value(), 0u);
  EXPECT_EQ(mark_stale_displays(path, 10).value(), 0u);
  EXPECT_FALSE(fs::exists(path));

  auto bad = register_display(path, DisplayInfo{.id = "tv"});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "display id tv must be <deviceId>/<slot>");
  EXPECT_TRUE(register_display(path, DisplayInfo{.id = "abc/"}).ok());
  EXPECT_TRUE(register_display(path, DisplayInfo{.id = "/x"}).ok());
  EXPECT_EQ(load_registry(path)->version, 1u);
}

TEST_F(RegistryTest, DefaultRecordOfAnAssignment) {
  auto d = set_display_session(path, "desk/main", "s1");
  ASSERT_TRUE(d.ok());
  DisplayInfo want = new_display_info("desk", "main", "desk", DisplayKind::PcWindow);
  want.current_session = "s1";
  want.generation = 1;
  EXPECT_EQ(d.value(), want);
  auto bare = set_display_session(path, "tv", "s1");
  EXPECT_EQ(bare->id, "tv/main");
  EXPECT_EQ(bare->device_id, "tv");
  EXPECT_EQ(set_display_session(path, "desk/main", "s1")->generation, 2u);
}

TEST_F(RegistryTest, RegisterAgainKeepsWhatTheRegistryOwns) {
  ASSERT_TRUE(register_display(path, new_display_info("tv", "main", "TV", DisplayKind::TvMain)).ok());
  ASSERT_TRUE(set_display_session(path, "tv/main", "s1").ok());
  ASSERT_TRUE(heartbeat_display(path, "tv/main", std::string("s1")).ok());
  clock.advance(5);
  DisplayInfo again = new_display_info("other", "x", "Living room", DisplayKind::Pad);
  again.id = "tv/main";
  again.caps.max_width = 1280;
  again.generation = 99;
  auto d = register_display(path, again).value();
  EXPECT_EQ(d.name, "Living room");
  EXPECT_EQ(d.kind, DisplayKind::Pad);
  EXPECT_EQ(d.caps.max_width, 1280u);
  EXPECT_EQ(d.device_id, "tv");
  EXPECT_TRUE(d.busy);
  EXPECT_EQ(d.current_session, "s1");
  EXPECT_EQ(d.generation, 1u);
  EXPECT_EQ(d.rendering_session, "s1");
  EXPECT_EQ(d.last_seen, clock.now());
}

TEST_F(RegistryTest, ReleaseAndHeartbeat) {
  ASSERT_TRUE(set_display_session(path, "a/main", "s1").ok());
  auto before = fs::last_write_time(path);
  ASSERT_TRUE(release_display_session(path, "a/main", "s2").ok());
  EXPECT_EQ(only("a/main").current_session, "s1");
  EXPECT_NE(fs::last_write_time(path), before);  // rewritten all the same
  ASSERT_TRUE(release_display_session(path, "a/main", "s1").ok());
  EXPECT_FALSE(only("a/main").current_session.has_value());
  EXPECT_EQ(only("a/main").generation, 1u);
  ASSERT_TRUE(heartbeat_display(path, "a/main", std::nullopt).ok());
  EXPECT_FALSE(only("a/main").busy);
  EXPECT_EQ(vektest::read_text(path).find("renderingSession"), std::string::npos);
}

TEST_F(RegistryTest, StaleAndPrunedEdges) {
  for (auto [id, ago] : std::vector<std::pair<std::string, int>>{{"a/90", 90}, {"b/91", 91}, {"c/future", -30}}) {
    clock.set(500'000 - ago);
    ASSERT_TRUE(register_display(path, DisplayInfo{.id = id}).ok());
  }
  clock.set(500'000);
  ASSERT_TRUE(set_display_session(path, "b/91", "s").ok());
  EXPECT_EQ(mark_stale_displays(path, 90).value(), 1u);
  EXPECT_TRUE(only("a/90").online);
  EXPECT_FALSE(only("b/91").online);
  EXPECT_EQ(only("b/91").current_session, "s");
  EXPECT_TRUE(only("c/future").online);
  EXPECT_EQ(mark_stale_displays(path, 90).value(), 0u);
  // This computer's own display stays online however long since its last heartbeat.
  clock.set(500'000 + 600);
  EXPECT_EQ(mark_stale_displays(path, 90, "a/90").value(), 1u);  // c/future, not a/90
  EXPECT_FALSE(only("c/future").online);
  EXPECT_TRUE(only("a/90").online);
  clock.set(500'000);

  clock.set(500'000 + 86400 - 90);  // a/90 is 86400 s old, b/91 86401 s
  EXPECT_EQ(prune_displays(path, 86400).value(), 1u);
  auto left = load_registry(path).value().displays;
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].id, "a/90");
  EXPECT_EQ(left[1].id, "c/future");
}

TEST_F(RegistryTest, ClockBefore1970MarksNothing) {
  ASSERT_TRUE(register_display(path, DisplayInfo{.id = "a/main"}).ok());
  clock.set(0);
  EXPECT_EQ(mark_stale_displays(path, 0).value(), 0u);
  EXPECT_EQ(prune_displays(path, 0).value(), 0u);
}

TEST_F(RegistryTest, VersionCarriedThrough) {
  vektest::write_file(path, R"({"version":3,"displays":[]})");
  ASSERT_TRUE(set_display_session(path, "a/main", "s").ok());
  EXPECT_EQ(load_registry(path)->version, 3u);
}

TEST(CastDisplayIds, OwnDisplayIdEndsInMain) {
  std::string id = own_display_id();
  EXPECT_EQ(id.substr(id.size() - 5), "/main");
  EXPECT_GT(id.size(), 5u);
}

}  // namespace
}  // namespace veknative::cast
