// The prompt queue's rows on the store's lane: the handlers ask for each write with the rows as
// the queue stands and never touch the database, writes land in the order asked, and what the
// window says of the store (kept, or cannot be kept and tried again) is what the writes answered.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/composer/messages.hpp"
#include "app/window/messages.hpp"
#include "app/window/state.hpp"
#include "app_harness.hpp"
#include "base/clock.hpp"
#include "composer/queue_fixture.hpp"

namespace veknative::app {
namespace {

using namespace queue_fixture;

// A queue change's task, not run yet: the Host's event handled, the effects it asked for waiting.
toolkit::Task change_unrun(Queue& q, std::vector<Item> items) {
  q.h.inject(inbox(std::move(items)));
  return q.h.dispatch(msg::Tick());
}

// The handler asks for the write and writes nothing; the database is made and the rows kept once
// the lane ran it, and the session waits to be written until the write answered.
TEST(PromptQueueLane, TheHandlerWritesNothingAndTheAnswerSaysTheRowsAreKept) {
  Queue q;
  const fs::path database = q.h.root() / "queued-prompts.db";
  q.host(inbox({}));
  const auto write = change_unrun(q, {{"a", "first"}});
  EXPECT_FALSE(fs::exists(database)) << "the handler made the database";
  EXPECT_TRUE(q.app().composer.prompt_queue.dirty.count("s1")) << "kept before the write answered";
  q.h.run(write);
  EXPECT_EQ(stored_ids(database), (std::vector<std::string>{"a"}));
  EXPECT_FALSE(q.app().composer.prompt_queue.dirty.count("s1"));

  // The same queue again (a snapshot that brings nothing new) asks for no write.
  const auto asked = q.app().composer.prompt_queue.writes.at("s1").asked;
  q.host(inbox({{"a", "first"}}));
  q.host(records_of({}));
  EXPECT_EQ(q.app().composer.prompt_queue.writes.at("s1").asked, asked);
  EXPECT_FALSE(q.app().composer.prompt_queue.dirty.count("s1"));

  // A later change: the rows on disk stay as they were until its write runs.
  const auto emptied = change_unrun(q, {});
  EXPECT_EQ(stored_ids(database), (std::vector<std::string>{"a"}));
  q.h.run(emptied);
  EXPECT_TRUE(q.stored().empty());
}

// Two writes of one session asked before either ran land in the order asked, whichever task the
// pool runs first: the later rows are what the store holds, and the older write's answer, come
// last, does not make the session wait again.
TEST(PromptQueueLane, TwoWritesInFlightLandInTheOrderAsked) {
  for (const bool later_runs_first : {false, true}) {
    SCOPED_TRACE(later_runs_first ? "the later task runs first" : "the tasks run in order");
    Queue q;
    q.host(inbox({}));
    const auto first = change_unrun(q, {{"a", "one"}});
    const auto second = change_unrun(q, {{"a", "one"}, {"b", "two"}});
    EXPECT_FALSE(fs::exists(q.h.root() / "queued-prompts.db")) << "a handler wrote the rows";
    if (later_runs_first) {
      q.h.run(second);
      q.h.run(first);
    } else {
      q.h.run(first);
      q.h.run(second);
    }
    EXPECT_EQ(stored_ids(q.h.root() / "queued-prompts.db"), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(q.app().composer.prompt_queue.dirty.count("s1"));
    EXPECT_FALSE(q.app().composer.prompt_queue.unkept);
  }
}

// The newer of two writes in flight fails (the disk fills between them) and answers first: the
// older one's success, answered after it, does not take back what the window said. The rows the
// older write kept stay on disk, and the try on the window's wait keeps the newer ones.
TEST(PromptQueueLane, AnOlderWritesSuccessDoesNotClearANewerFailure) {
  Queue q;
  const fs::path database = q.h.root() / "queued-prompts.db";
  q.host(inbox({}));
  q.host(inbox({{"a", "kept"}}));
  ASSERT_EQ(ids(q.stored()), (std::vector<std::string>{"a"}));  // its connection keeps the log open
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto old_signal = ::signal(SIGXFSZ, SIG_IGN);
  {
    // Room for a small write, not for a prompt of 300 KB.
    rlimit full = before;
    full.rlim_cur = static_cast<rlim_t>(fs::file_size(fs::path(database.string() + "-wal")) + 64 * 1024);
    const auto first = change_unrun(q, {{"a", "kept"}, {"b", "small"}});
    const auto second = change_unrun(q, {{"a", "kept"}, {"b", "small"}, {"c", std::string(300 * 1024, 'x')}});
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    q.h.run(second);  // writes both: the first lands, the second fails and answers
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
    EXPECT_TRUE(says_unkept(q.app())) << window_notice(q.app()).value_or("(no notice)");
    q.h.run(first);
  }
  ::signal(SIGXFSZ, old_signal);
  EXPECT_TRUE(says_unkept(q.app())) << window_notice(q.app()).value_or("(no notice)");
  ASSERT_TRUE(q.app().composer.prompt_queue.unkept);
  EXPECT_TRUE(q.app().composer.prompt_queue.dirty.count("s1"));
  EXPECT_EQ(stored_ids(database), (std::vector<std::string>{"a", "b"}));
  q.h.clock->advance(std::chrono::seconds(61));
  q.h.deliver(msg::WaitsDue());
  EXPECT_EQ(stored_ids(database), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_FALSE(q.app().composer.prompt_queue.unkept);
}

// Started on a settings folder it cannot write, the window says once that the queue cannot be kept,
// and keeps the queue once the folder becomes writable: on the next try of its wait, not only when
// the queue changes again.
TEST(PromptQueue, AQueueNotKeptInAFolderThatCannotBeWrittenIsKeptOnceItCanBe) {
  testing::HarnessOptions o;
  o.queue_folder = "settings";
  o.prepare_root = [](const fs::path& root) {
    fs::create_directory(root / "settings");
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(root / "settings", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  };
  Queue q({}, o);
  const fs::path database = q.h.root() / "settings" / "queued-prompts.db";
  {
    FilesAsUser user;
    q.host(inbox({}));
    // The handler only asks for the write: the window says nothing until its answer comes.
    q.h.inject(inbox({{"a", "waiting"}}));
    const auto write = q.h.dispatch(msg::Tick());
    EXPECT_FALSE(q.app().composer.prompt_queue.unkept);
    EXPECT_FALSE(says_unkept(q.app()));
    q.h.run(write);
    EXPECT_FALSE(fs::exists(database));
    EXPECT_TRUE(says_unkept(q.app())) << window_notice(q.app()).value_or("(no notice)");
    // Said once: a second change that cannot be kept either says nothing more.
    q.app().window.notice_line.reset();
    q.host(inbox({{"a", "waiting"}, {"b", "waiting too"}}));
    EXPECT_FALSE(q.app().window.notice_line);
    ASSERT_TRUE(q.app().composer.prompt_queue.unkept);
  }
  fs::permissions(database.parent_path(), fs::perms::all);
  {
    FilesAsUser user;
    // The next try comes on the window's wait, within a minute.
    q.h.clock->advance(std::chrono::seconds(61));
    q.h.deliver(msg::WaitsDue());
    EXPECT_FALSE(q.app().composer.prompt_queue.unkept);
  }
  EXPECT_EQ(stored_ids(database), (std::vector<std::string>{"a", "b"}));
}

// On a full disk (here: files may not grow past their size) a queued prompt is not kept: the window
// says so once, and keeps it on a later try once space returns, the queue unchanged.
TEST(PromptQueue, AQueuedPromptNotKeptOnAFullDiskIsKeptOnceSpaceReturns) {
  Queue q;
  const fs::path database = q.h.root() / "queued-prompts.db";
  q.host(inbox({}));
  q.host(inbox({{"a", "kept"}}));
  ASSERT_EQ(ids(q.stored()), (std::vector<std::string>{"a"}));
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto old_signal = ::signal(SIGXFSZ, SIG_IGN);
  {
    rlimit full = before;
    full.rlim_cur = static_cast<rlim_t>(fs::file_size(fs::path(database.string() + "-wal")));
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    q.host(inbox({{"a", "kept"}, {"b", "queued on a full disk"}}));
    q.host(inbox({{"a", "kept"}, {"b", "queued on a full disk"}, {"c", "and another"}}));
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
  }
  ::signal(SIGXFSZ, old_signal);
  EXPECT_TRUE(says_unkept(q.app())) << window_notice(q.app()).value_or("(no notice)");
  EXPECT_EQ(stored_ids(database), (std::vector<std::string>{"a"}));
  ASSERT_TRUE(q.app().composer.prompt_queue.unkept);
  // Space is back; the queue does not change, and the try on the wait keeps it.
  q.h.clock->advance(std::chrono::seconds(61));
  q.h.deliver(msg::WaitsDue());
  EXPECT_EQ(stored_ids(database), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_FALSE(q.app().composer.prompt_queue.unkept);
}

}  // namespace
}  // namespace veknative::app
