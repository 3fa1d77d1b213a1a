// Window resizing and the two splitters: the width limits and the stored preferences.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "app/app.hpp"
#include "app/window/state.hpp"
#include "app/window/frame_update.hpp"
#include "app/window/messages.hpp"
#include "app_harness.hpp"
#include "log_capture.hpp"
#include "base/atomic_file.hpp"
#include "base/preferences.hpp"

namespace veknative::app {
namespace {

TEST(WidthClamps, Limits) {
  struct Row {
    float width, window, expected;
  };
  for (auto r : {Row{500, 1000, 420}, Row{100, 1000, 220}, Row{300, 1000, 300}, Row{300, 700, 220},
                 Row{419, 939, 419}, Row{419, 900, 380}}) {
    EXPECT_FLOAT_EQ(clamp_sidebar_width(r.width, r.window), r.expected) << r.width << " " << r.window;
  }
  struct Pane {
    float width, window, sidebar, expected;
  };
  for (auto p : {Pane{100, 1000, 300, 280}, Pane{400, 1000, 300, 320}, Pane{900, 2000, 300, 680},
                 Pane{500, 1000, 420, 280}}) {
    EXPECT_FLOAT_EQ(clamp_preview_pane_width(p.width, p.window, p.sidebar), p.expected) << p.width;
  }
}

TEST(WidthClamps, ResizeAndSplitterDragsStayInsideTheWindowAndAreSaved) {
  testing::Harness h;
  auto& app = h.app();
  h.dispatch(msg::WindowResized(Size{1000, 800}));
  app.prefs.sidebar_width = 300;
  app.prefs.preview_pane_width = 300;
  app.prefs.runtime_mirror = "https://127.0.0.1:8443/node";  // read from the file: written back as it was

  h.dispatch(msg::CursorMoved(Point{300, 10}));
  h.dispatch(msg::SidebarSplitterPress());
  for (float x : {900.0f, 100.0f, 350.0f}) h.dispatch(msg::CursorMoved(Point{x, 10}));
  EXPECT_FLOAT_EQ(app.prefs.sidebar_width, 350);
  h.dispatch(msg::CursorMoved(Point{2000, 10}));
  EXPECT_FLOAT_EQ(app.prefs.sidebar_width, 420);
  h.deliver(msg::PointerReleasedAfterDrag());  // the save's task runs, as the window's pool runs it
  EXPECT_FALSE(app.window.sidebar_drag);
  auto stored = base::read_file(h.root() / "preferences.json");
  ASSERT_TRUE(stored.ok()) << stored.error();
  auto prefs = base::preferences_from_json(stored.value());
  ASSERT_TRUE(prefs.ok()) << prefs.error();
  EXPECT_FLOAT_EQ(prefs.value().sidebar_width, 420);
  EXPECT_EQ(prefs.value().runtime_mirror, "https://127.0.0.1:8443/node");

  // The side pane grows as the pointer moves left, within what the sidebar leaves.
  app.prefs.sidebar_width = 300;
  h.dispatch(msg::CursorMoved(Point{700, 10}));
  h.dispatch(msg::RightSplitterPress());
  h.dispatch(msg::CursorMoved(Point{690, 10}));
  EXPECT_FLOAT_EQ(app.prefs.preview_pane_width, 310);
  h.dispatch(msg::CursorMoved(Point{0, 10}));
  EXPECT_FLOAT_EQ(app.prefs.preview_pane_width, 320);
  h.dispatch(msg::CursorMoved(Point{1000, 10}));
  EXPECT_FLOAT_EQ(app.prefs.preview_pane_width, 280);
  h.dispatch(msg::PointerReleasedAfterDrag());

  // A narrower window pulls both widths back in.
  app.prefs.sidebar_width = 420;
  app.prefs.preview_pane_width = 600;
  h.dispatch(msg::WindowResized(Size{800, 600}));
  EXPECT_FLOAT_EQ(app.prefs.sidebar_width, 280);
  EXPECT_FLOAT_EQ(app.prefs.preview_pane_width, 280);
  EXPECT_EQ(app.window_size, (Size{800, 600}));

  // A release without a drag writes nothing.
  std::filesystem::remove(h.root() / "preferences.json");
  h.deliver(msg::PointerReleasedAfterDrag());
  EXPECT_FALSE(std::filesystem::exists(h.root() / "preferences.json"));
}

// A preferences file that cannot be read is kept as it was and named once on screen in a short
// line of the user's words, in either language; why it did not read goes to the log only. The App
// starts on the defaults.
TEST(WindowPreferences, AnUnreadablePreferencesFileIsNamedOnScreenAndKept) {
  const std::string damaged = "{\"appearance\": \"light\", \"language\": ";
  testing::HarnessOptions o = testing::english();
  o.preferences_from_file = true;
  o.prepare_root = [&](const std::filesystem::path& root) { std::ofstream(root / "preferences.json") << damaged; };
  std::string logged;
  std::optional<testing::Harness> h;
  {
    vektest::LogCapture log({"VEKNative::app"});
    h.emplace(o);
    logged = log.text();
  }
  ASSERT_TRUE(h->app().window.notice_line);
  EXPECT_EQ(h->app().window.notice_line->render(ui::UiLanguage::English),
            "Your saved settings (preferences.json) could not be read; the defaults are in use and the file is kept as "
            "it was.");
  EXPECT_EQ(h->app().window.notice_line->render(ui::UiLanguage::Chinese),
            "无法读取已保存的设置（preferences.json），现在使用默认设置，原文件保持不变。");
  const auto line_at = logged.find("preferences: cannot read " + (h->root() / "preferences.json").string() + ": parse preferences: ");
  EXPECT_NE(line_at, std::string::npos) << logged;
  EXPECT_NE(logged.find("[warning]"), std::string::npos) << logged;
  EXPECT_EQ(base::read_file(h->root() / "preferences.json").value(), damaged);

  testing::HarnessOptions fine = testing::english();
  fine.preferences_from_file = true;
  testing::Harness none(fine);  // no file at all: nothing to say
  EXPECT_FALSE(none.app().window.notice_line);
}

// A prompt queue database that does not open is named once on screen, in either language (ahead
// of the preferences' own notice when both failed; the store's error goes to the log), and stays
// byte for byte as it was while the window connects and works on its sessions.
TEST(WindowPreferences, AnUnreadableQueueDatabaseIsNamedOnScreenAndKept) {
  const std::string damaged = "SQLite format 3 -- not what it was: the rest of the pages are gone";
  for (const bool prefs_too : {false, true}) {
    SCOPED_TRACE(prefs_too ? "with the preferences damaged too" : "the queue alone");
    testing::HarnessOptions o = testing::english();
    o.preferences_from_file = true;
    o.prepare_root = [&](const std::filesystem::path& root) {
      std::ofstream(root / "queued-prompts.db", std::ios::binary) << damaged;
      if (prefs_too) std::ofstream(root / "preferences.json") << "{\"appearance\": ";
    };
    testing::Harness h(o);
    testing::connect_with_sessions(h, {"s1", "s2"});
    h.tick();
    ASSERT_TRUE(h.app().window.notice_line);
    const std::string en = h.app().window.notice_line->render(ui::UiLanguage::English);
    const std::string zh = h.app().window.notice_line->render(ui::UiLanguage::Chinese);
    EXPECT_EQ(en.rfind("The prompts kept for the queue (queued-prompts.db) could not be read; none are offered back "
                       "and the file is kept as it was.",
                       0),
              0u)
        << en;
    EXPECT_EQ(zh.rfind("无法读取为队列保存的提示（queued-prompts.db），不会提供恢复，原文件保持不变。", 0), 0u) << zh;
    EXPECT_EQ(en.find(" Your saved settings (preferences.json) could not be read;") != std::string::npos, prefs_too) << en;
    EXPECT_EQ(zh.find("无法读取已保存的设置（preferences.json）") != std::string::npos, prefs_too) << zh;
    EXPECT_EQ(en.find("parse preferences"), std::string::npos) << en;
    EXPECT_EQ(base::read_file(h.root() / "queued-prompts.db").value(), damaged);
  }
}

}  // namespace
}  // namespace veknative::app
