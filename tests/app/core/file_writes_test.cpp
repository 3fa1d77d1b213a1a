// The handlers' file writes: the App's carrying out writes nothing on the window's thread but
// gives a task for the blocking pool; the writes of one path land in the order they were asked
// whichever task runs first, so the last one asked is what the file holds; each answers its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "app/file_writes.hpp"
#include "app/settings/messages.hpp"
#include "app_harness.hpp"
#include "temp_folder.hpp"
#include "toolkit/runtime/task_impl.hpp"

namespace veknative::app {
namespace {

namespace fs = std::filesystem;

// A write whose answer words its outcome: "ok <bytes>", or "failed <bytes>: <why>".
effect::WriteFile write_of(const fs::path& path, std::string bytes, effect::FileWriteKind how) {
  return {path.string(), bytes, how, [bytes](std::optional<std::string> error) {
            return msg::ShortcutNoticeShow(NoticeText(error ? "failed " + bytes + ": " + *error : "ok " + bytes));
          }};
}

std::vector<std::string> answers(const std::vector<Message>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.get<kind::ShortcutNoticeShow>().render(ui::kEnglish));
  return out;
}

bool blocking_only(const toolkit::Task& task) {
  return !task.empty() && std::all_of(task.actions().begin(), task.actions().end(), [](const auto& action) {
    return std::holds_alternative<toolkit::act::Blocking>(action->what);
  });
}

// Each task run on a thread of its own, all at once: the answers of each, in the tasks' order.
std::vector<std::vector<std::string>> answers_on_threads(const std::vector<Task>& tasks) {
  std::vector<std::vector<std::string>> answered(tasks.size());
  std::vector<std::jthread> threads;
  for (std::size_t i = 0; i < tasks.size(); ++i)
    threads.emplace_back([&, i] {
      testing::TaskRunner own;
      answered[i] = answers(own.run(tasks[i]));
    });
  threads.clear();  // joins them
  return answered;
}

TEST(FileWrites, TheWindowsCarryingOutLeavesTheWriteToItsTask) {
  testing::Started s(testing::english());
  const fs::path file = s.h.root() / "kept" / "rooms.json";
  Task task = s.h.app().carry_out({write_of(file, "rooms", effect::FileWriteKind::Private)}, Task::none());
  EXPECT_FALSE(fs::exists(file)) << "written on the window's thread";
  ASSERT_TRUE(blocking_only(task));
  EXPECT_EQ(answers(s.h.runner.run(task)), (std::vector<std::string>{"ok rooms"}));
  EXPECT_EQ(testing::read_file(file), "rooms");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // A write that fails answers with why, for the feature to show where the user asked for it.
  const fs::path blocked = s.h.root() / "kept" / "rooms.json" / "inner.json";
  auto failed = answers(s.h.runner.run(
      s.h.app().carry_out({write_of(blocked, "inner", effect::FileWriteKind::Settings)}, Task::none())));
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].rfind("failed inner: ", 0), 0u) << failed[0];
  EXPECT_NE(failed[0].find(file.string()), std::string::npos) << failed[0];
}

TEST(FileWrites, OnePathsWritesLandInTheOrderAskedWhicheverTaskRunsFirst) {
  vektest::TempFolder dir;
  FileWrites writes;
  testing::TaskRunner runner;

  // The second of two exports that keep what is there runs first: the first is written before it,
  // so the second, not the first, finds the file taken.
  const fs::path kept = dir / "reply.md";
  auto first = writes.write(write_of(kept, "first", effect::FileWriteKind::ExportKeepExisting));
  auto second = writes.write(write_of(kept, "second", effect::FileWriteKind::ExportKeepExisting));
  const fs::path other = dir / "other.json";
  auto beside = writes.write(write_of(other, "beside", effect::FileWriteKind::Settings));
  EXPECT_FALSE(fs::exists(kept));
  auto second_answer = answers(runner.run(second));
  ASSERT_EQ(second_answer.size(), 1u);
  EXPECT_EQ(second_answer[0].rfind("failed second: ", 0), 0u) << second_answer[0];
  EXPECT_FALSE(fs::exists(other)) << "another path's write waits for its own task";
  EXPECT_EQ(answers(runner.run(first)), (std::vector<std::string>{"ok first"}));
  EXPECT_EQ(testing::read_file(kept), "first");
  EXPECT_EQ(answers(runner.run(beside)), (std::vector<std::string>{"ok beside"}));

  // Saves of one settings file run on many threads in any order: the last asked is what it holds.
  const fs::path saved = dir / "settings.json";
  std::vector<Task> tasks;
  for (int i = 0; i < 64; ++i)
    tasks.push_back(writes.write(write_of(saved, "save " + std::to_string(i), effect::FileWriteKind::Settings)));
  std::shuffle(tasks.begin(), tasks.end(), std::mt19937(7));
  const std::vector<std::vector<std::string>> answered = answers_on_threads(tasks);
  EXPECT_EQ(testing::read_file(saved), "save 63");
  for (const auto& a : answered) {
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].rfind("ok save ", 0), 0u) << a[0];
  }
}

// A store's changes (a port call each) run on that store's lane in the order asked whichever task
// the pool runs first, so the last asked is what the store holds; another store's do not wait for
// them; a change that fails answers why.
TEST(FileWrites, OneStoresChangesRunInTheOrderAskedAndAFailureAnswersWhy) {
  FileWrites writes;
  std::mutex held;
  std::vector<int> store;  // what the changes of the store "grants" made, in the order they ran
  auto change = [&](int i, std::optional<std::string> fails = std::nullopt) {
    return writes.write(effect::StoreWrite{"grants",
                                           [&, i, fails] {
                                             std::lock_guard lock(held);
                                             store.push_back(i);
                                             return fails;
                                           },
                                           [i](std::optional<std::string> error) {
                                             return msg::ShortcutNoticeShow(NoticeText(
                                                 error ? "failed " + std::to_string(i) + ": " + *error
                                                       : "ok " + std::to_string(i)));
                                           }});
  };
  std::vector<Task> tasks;
  for (int i = 0; i < 63; ++i) tasks.push_back(change(i));
  tasks.push_back(change(63, "disk full"));
  bool other_ran = false;
  Task other = writes.write(effect::StoreWrite{"sessions", [&] {
                                                 other_ran = true;
                                                 return std::optional<std::string>();
                                               },
                                               {}});
  std::shuffle(tasks.begin(), tasks.end(), std::mt19937(11));
  const std::vector<std::vector<std::string>> answered = answers_on_threads(tasks);
  std::vector<int> in_order(64);
  std::iota(in_order.begin(), in_order.end(), 0);
  EXPECT_EQ(store, in_order);
  EXPECT_FALSE(other_ran) << "another store's change waits for its own task";
  testing::TaskRunner runner;
  EXPECT_TRUE(runner.run(other).empty()) << "a change without an answer answers nothing";
  EXPECT_TRUE(other_ran);
  std::vector<std::string> all;
  for (const auto& a : answered) all.insert(all.end(), a.begin(), a.end());
  std::sort(all.begin(), all.end());
  EXPECT_TRUE(std::binary_search(all.begin(), all.end(), "failed 63: disk full"));
  EXPECT_EQ(all.size(), 64u);
}

}  // namespace
}  // namespace veknative::app
