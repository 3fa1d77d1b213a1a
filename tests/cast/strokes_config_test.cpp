// Strokes in annotations.json, and the cast settings with their environment overrides.
#include <gtest/gtest.h>

#include "cast/annotation.hpp"
#include "cast/config.hpp"
#include "cast_test_support.hpp"
#include "log_capture.hpp"

namespace veknative::cast {
namespace {

using vektest::CastRoot;
using vektest::PinnedClock;

struct StrokeTest : ::testing::Test {
  CastRoot root;
  PinnedClock clock{4'000'000};
  fs::path path = annotations_path();

  Stroke stroke(const std::string& session, std::uint32_t page, std::size_t points = 1) {
    Stroke s = new_local_stroke(session, page, StrokeTool::Pen);
    s.points.assign(points, {0.5, 0.5});
    return s;
  }
};

TEST_F(StrokeTest, WithoutAFileNothingIsCreated) {
  EXPECT_TRUE(list_strokes(path, "s", 1)->empty());
  EXPECT_FALSE(remove_strokes(path, "s", "st_x").value());
  EXPECT_EQ(clear_page_strokes(path, "s", 1).value(), 0u);
  EXPECT_EQ(clear_session_strokes(path, "s").value(), 0u);
  EXPECT_FALSE(fs::exists(path));
  ASSERT_TRUE(add_stroke(path, stroke("s", 1)).ok());
  EXPECT_EQ(load_strokes(path)->version, 1u);
}

TEST_F(StrokeTest, NewStrokeAndNormalisation) {
  Stroke s = new_local_stroke("s", 0, StrokeTool::Highlighter);
  EXPECT_EQ(s.id.size(), 13u);
  EXPECT_EQ(s.id.rfind("st_", 0), 0u);
  EXPECT_EQ(s.page, 1u);
  EXPECT_EQ(s.color, "#ff3b30");
  EXPECT_EQ(s.width, 0.0035);
  EXPECT_EQ(s.created_at, clock.now());

  s.page = 0;
  s.points = {{-0.2, 0.5}, {1.4, 1.0}};
  s.width = 0.2;
  s.color = "red";
  auto stored = add_stroke(path, s).value();
  EXPECT_EQ(stored.points, (std::vector<std::pair<double, double>>{{0, 0.5}, {1, 1}}));
  EXPECT_EQ(stored.width, 0.05);
  EXPECT_EQ(stored.color, "#ff3b30");
  EXPECT_EQ(stored.page, 1u);
  EXPECT_EQ(list_strokes(path, "s", 1).value().at(0), stored);

  struct Row { std::string color; std::string kept; double width; double clamped; };
  for (auto r : std::vector<Row>{{"#zzzzzz", "#zzzzzz", 0.0001, 0.0005}, {"#00ff00ff", "#ff3b30", 0.01, 0.01}}) {
    Stroke t = stroke("s", 2);
    t.color = r.color;
    t.width = r.width;
    ASSERT_TRUE(validate_stroke(t).ok());
    EXPECT_EQ(t.color, r.kept);
    EXPECT_EQ(t.width, r.clamped);
  }
}

TEST_F(StrokeTest, PointLimitsAreCheckedBeforeTheFileIsRead) {
  vektest::write_file(path, "not json");
  EXPECT_EQ(add_stroke(path, stroke("s", 1, 0)).error().message, "a stroke needs at least one point");
  EXPECT_EQ(add_stroke(path, stroke("s", 1, 2001)).error().message, "too many points");
  fs::remove(path);
  EXPECT_TRUE(add_stroke(path, stroke("s", 1, 2000)).ok());
}

TEST_F(StrokeTest, TwoHundredPerPage) {
  AnnotationFile f;
  for (int i = 0; i < 200; ++i) {
    Stroke s = stroke("S", 3);
    s.id = "st_" + std::to_string(i);
    f.strokes.push_back(s);
  }
  ASSERT_TRUE(save_strokes(path, f).ok());
  std::string before = vektest::read_text(path);
  EXPECT_EQ(add_stroke(path, stroke("S", 3)).error().message, "page_full");
  EXPECT_EQ(vektest::read_text(path), before);
  EXPECT_TRUE(add_stroke(path, stroke("S", 4)).ok());
  EXPECT_TRUE(add_stroke(path, stroke("T", 3)).ok());
}

TEST_F(StrokeTest, OrderingRemovalAndClearing) {
  auto at = [&](std::uint64_t t, const std::string& id, const std::string& session = "S", std::uint32_t page = 1) {
    Stroke s = stroke(session, page);
    s.id = id;
    s.created_at = t;
    ASSERT_TRUE(add_stroke(path, s).ok());
  };
  at(10, "A");
  at(5, "B");
  at(10, "C");
  at(1, "X", "other");
  at(1, "P2", "S", 2);
  std::vector<std::string> ids;
  auto listed = list_strokes(path, "S", 1).value();
  for (const auto& s : listed) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"B", "A", "C"}));

  auto mtime = fs::last_write_time(path);
  EXPECT_FALSE(remove_strokes(path, "S", "nothere").value());
  EXPECT_FALSE(remove_strokes(path, "other", "A").value());
  EXPECT_EQ(fs::last_write_time(path), mtime);
  EXPECT_TRUE(remove_strokes(path, "S", "A").value());
  EXPECT_EQ(clear_page_strokes(path, "S", 2).value(), 1u);
  EXPECT_EQ(clear_session_strokes(path, "S").value(), 2u);
  auto left = load_strokes(path)->strokes;
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].id, "X");
  EXPECT_EQ(vektest::read_text(path).find("author"), std::string::npos);
}

struct ConfigTest : ::testing::Test {
  CastRoot root;
  vektest::EnvGuard env{{"VEK_CAST_SERVICE", std::nullopt}, {"VEK_CAST_PUBLIC_BASE", std::nullopt}};
};

TEST_F(ConfigTest, DefaultsForMissingOrCorruptFiles) {
  EXPECT_EQ(load_cast_config(), CastConfig{});
  for (std::string text : {"{}", R"({"service":"BOTH"})", "{", R"({"service":"lan","service":"lan"})"}) {
    vektest::write_file(cast_config_path(), text);
    EXPECT_EQ(load_cast_config(), CastConfig{}) << text;
  }
  vektest::write_file(cast_config_path(), R"({"service":"lan","publicBase":"https://x","acceptWhileLocked":true})");
  auto c = load_cast_config();
  EXPECT_EQ(c.service, CastServiceMode::Lan);
  EXPECT_TRUE(c.accept_while_locked);
  c.public_base.reset();
  ASSERT_TRUE(save_cast_config(c).ok());
  EXPECT_EQ(vektest::read_text(cast_config_path()),
            "{\n  \"version\": 1,\n  \"acceptWhileLocked\": true,\n  \"service\": \"lan\"\n}");
}

// The locked change of a corrupt file starts from the defaults and writes them with the change;
// the corrupt bytes are moved aside beside it, never over an earlier damaged copy, and said in
// the log. A file that reads leaves nothing aside.
TEST_F(ConfigTest, ChangeOverACorruptFileWritesTheDefaultsWithTheChange) {
  const fs::path path = cast_config_path();
  const std::string damaged = R"({"service":"lan","service":"off","publicBase":"https://x"})";
  vektest::write_file(path, damaged);
  std::string logged;
  auto saved = [&] {
    vektest::LogCapture log({"VEKNative::cast::store"});
    auto r = change_cast_config([](CastConfig& c) { c.service = CastServiceMode::Relay; });
    logged = log.text();
    return r;
  }();
  ASSERT_TRUE(saved.ok()) << saved.error().full_text();
  EXPECT_EQ(vektest::read_text(cast_config_path()),
            "{\n  \"version\": 1,\n  \"acceptWhileLocked\": false,\n  \"service\": \"relay\"\n}");
  EXPECT_EQ(load_cast_config(), saved->config);
  EXPECT_TRUE(fs::exists(lock_path_for(cast_config_path())));
  const fs::path aside = path.string() + ".damaged";
  EXPECT_EQ(saved->damaged_kept_as, aside);
  EXPECT_EQ(vektest::read_text(aside), damaged);
  EXPECT_NE(logged.find("[warning] cast: cannot read the cast settings: "), std::string::npos) << logged;
  EXPECT_NE(logged.find("the file is kept as " + aside.string()), std::string::npos) << logged;

  // A file that reads is changed in place.
  auto again = change_cast_config([](CastConfig& c) { c.accept_while_locked = true; });
  ASSERT_TRUE(again.ok()) << again.error().full_text();
  EXPECT_FALSE(again->damaged_kept_as);
  EXPECT_EQ(load_cast_config().service, CastServiceMode::Relay);

  // A second damage goes beside the first, which stays as it was.
  vektest::write_file(path, "{");
  auto second = change_cast_config([](CastConfig& c) { c.service = CastServiceMode::Off; });
  ASSERT_TRUE(second.ok()) << second.error().full_text();
  EXPECT_EQ(second->damaged_kept_as, fs::path(path.string() + ".damaged-2"));
  EXPECT_EQ(vektest::read_text(path.string() + ".damaged-2"), "{");
  EXPECT_EQ(vektest::read_text(aside), damaged);
  EXPECT_EQ(load_cast_config().service, CastServiceMode::Off);
}

// When the damaged file cannot be moved aside (every name beside it is taken by earlier damaged
// copies), nothing is written over it and the change fails with why.
TEST_F(ConfigTest, ADamagedFileThatCannotMoveAsideIsNotWrittenOver) {
  const fs::path path = cast_config_path();
  vektest::write_file(path, "{\"service\":");
  vektest::write_file(path.string() + ".damaged", "first");
  for (int n = 2; n <= 100; ++n) vektest::write_file(path.string() + ".damaged-" + std::to_string(n), "older");
  auto saved = change_cast_config([](CastConfig& c) { c.service = CastServiceMode::Lan; });
  ASSERT_FALSE(saved.ok());
  EXPECT_NE(saved.error().full_text().find("keep the damaged cast settings"), std::string::npos) << saved.error().full_text();
  EXPECT_EQ(vektest::read_text(path), "{\"service\":");
  EXPECT_EQ(vektest::read_text(path.string() + ".damaged"), "first");
}

TEST_F(ConfigTest, EnvironmentOverrides) {
  CastConfig c;
  c.service = CastServiceMode::Lan;
  c.public_base = "https://cfg.example";
  struct Row { std::optional<std::string> value; CastServiceMode mode; };
  for (const auto& r : std::vector<Row>{{std::nullopt, CastServiceMode::Lan}, {" Remote ", CastServiceMode::Relay},
                                        {"1", CastServiceMode::Lan}, {"yes", CastServiceMode::Lan},
                                        {"OFF", CastServiceMode::Off}, {"local", CastServiceMode::Lan},
                                        {"all", CastServiceMode::Both}, {"", CastServiceMode::Lan}}) {
    env.set("VEK_CAST_SERVICE", r.value);
    EXPECT_EQ(cast_service_from_env(c), r.mode) << r.value.value_or("(unset)");
  }
  env.set("VEK_CAST_PUBLIC_BASE", "https://pub.example/// ");
  EXPECT_EQ(cast_public_base_from_env(c), "https://pub.example");
  env.set("VEK_CAST_PUBLIC_BASE", "");
  EXPECT_FALSE(cast_public_base_from_env(c).has_value());
  env.set("VEK_CAST_PUBLIC_BASE", std::nullopt);
  EXPECT_EQ(cast_public_base_from_env(c), "https://cfg.example");
}

TEST_F(ConfigTest, ControlInfoAndAcceptWindow) {
  ASSERT_TRUE(write_control_info(control_info_path(), ControlInfo{1, 4711, "secret", std::nullopt}).ok());
  EXPECT_EQ(vektest::read_text(control_info_path()).find("pid"), std::string::npos);
  EXPECT_EQ(read_control_info_file(control_info_path())->port, 4711);
  EXPECT_EQ(vektest::mode_of(control_info_path()), 0600u);

  PinnedClock clock(1000);
  AcceptWindow w;
  w.refused = 4;
  open_accept_window(w, 0);
  EXPECT_EQ(w.until.load(), 1060u);
  EXPECT_EQ(w.refused.load(), 0u);
  open_accept_window(w, 500);
  EXPECT_EQ(w.until.load(), 1000u + 7200u);
}

}  // namespace
}  // namespace veknative::cast
