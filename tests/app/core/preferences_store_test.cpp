// The preferences port: the interface preferences are written by the task it gives (the blocking
// pool's work, not the caller's), saves land newest last whatever order their tasks run in, and a
// write that fails answers with the message the caller worded for it.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/core/services.hpp"
#include "app/settings/messages.hpp"
#include "app_harness.hpp"
#include "base/preferences.hpp"
#include "temp_folder.hpp"
#include "toolkit/runtime/task_impl.hpp"

namespace veknative::app {
namespace {

base::Preferences with_width(float width) {
  base::Preferences p = base::default_preferences();
  p.sidebar_width = width;
  return p;
}

std::function<toolkit::Msg(std::string)> failure_notice() {
  return [](std::string error) -> toolkit::Msg { return msg::ShortcutNoticeShow(NoticeText("failed: " + error)); };
}

TEST(PreferencesStore, WritesInItsTaskNewestLastAndAnswersAFailure) {
  vektest::TempFolder dir;
  const auto file = dir / "preferences.json";
  PreferencesStore store;
  testing::TaskRunner runner;

  auto older = store.save(file, with_width(200), failure_notice());
  auto newer = store.save(file, with_width(320), failure_notice());
  EXPECT_FALSE(std::filesystem::exists(file));  // nothing written before the tasks run
  // The newer save's task runs first; the older one, overtaken, writes nothing after it.
  EXPECT_TRUE(runner.run(newer).empty());
  EXPECT_TRUE(runner.run(older).empty());
  auto read = base::load_preferences_from(file);
  EXPECT_EQ(read.sidebar_width, 320);

  // A write that cannot land answers with the caller's message.
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  auto failed = runner.run(store.save(file, with_width(100), failure_notice()));
  ASSERT_EQ(failed.size(), 1u);
  ASSERT_EQ(failed[0].kind(), kind::ShortcutNoticeShow);
  EXPECT_EQ(failed[0].get<kind::ShortcutNoticeShow>().render(ui::kEnglish).rfind("failed: ", 0), 0u);
}

}  // namespace
}  // namespace veknative::app
