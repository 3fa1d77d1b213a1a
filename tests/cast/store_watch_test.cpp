// The watch on the cast stores: real files written by another process, a real child that ends,
// and the moment asked for; a still folder reports nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "base/process.hpp"
#include "cast/store_watch.hpp"
#include "cast_test_support.hpp"
#include "test_paths.hpp"

namespace veknative::cast {
namespace {

using namespace std::chrono_literals;
using ChangeKind = StoreChange::Kind;

void write_as_other_process(const std::string& store, const std::filesystem::path& dir) {
  base::ProcessSpec spec;
  spec.program = vektest::test_binary_dir() + "/tests/cast/cast_store_worker";
  spec.args = {store, dir.string(), "1", "other"};
  spec.out = base::Stdio::Inherit;
  spec.err = base::Stdio::Inherit;
  auto p = base::Process::spawn(spec);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(base::exit_code_of(p->wait()), 0);
}

struct WatchedStores {
  vektest::CastRoot root;
  std::unique_ptr<StoreWatch> watch;
  std::atomic<int> wakes{0};
  WatchedStores() {
    auto started = StoreWatch::start(root.cast(), {"grants.json", "displays.json", "sessions.json"});
    EXPECT_TRUE(started.ok());
    if (started) watch = std::move(*started);
    watch->changes()->set_waker([this] { ++wakes; });
  }
  std::optional<StoreChange> next(std::chrono::milliseconds within = 3s) { return watch->changes()->recv_for(within); }
  // Whatever else arrives within the moment.
  std::vector<StoreChange> rest(std::chrono::milliseconds within = 300ms) {
    std::vector<StoreChange> out;
    while (auto c = watch->changes()->recv_for(within)) out.push_back(std::move(*c));
    return out;
  }
};

TEST(CastStoreWatch, AnotherProcessesWritesOfTheWatchedStoresArriveEachOnce) {
  WatchedStores w;
  EXPECT_EQ(vektest::mode_of(w.root.cast()), 0700u);  // made as the stores make it
  // Still: nothing is reported and nobody is woken.
  EXPECT_FALSE(w.next(300ms));
  EXPECT_EQ(w.wakes.load(), 0);
  for (const char* store : {"grants", "displays", "sessions"}) {
    SCOPED_TRACE(store);
    write_as_other_process(store, w.root.cast());
    auto change = w.next();
    ASSERT_TRUE(change);
    EXPECT_EQ(change->kind, ChangeKind::Store);
    EXPECT_EQ(change->name, std::string(store) + ".json");
    for (const auto& more : w.rest()) EXPECT_NE(more.name, change->name) << "one write, one report";
  }
  EXPECT_GE(w.wakes.load(), 3);
  // Stores the check does not read, and other files, report nothing.
  write_as_other_process("devices", w.root.cast());
  write_as_other_process("annotations", w.root.cast());
  std::ofstream(w.root.cast() / "notes.txt") << "x";
  EXPECT_TRUE(w.rest().empty());
}

TEST(CastStoreWatch, AChildsEndAndTheMomentAskedForAreReported) {
  WatchedStores w;
  base::ProcessSpec spec;
  spec.program = "sleep";
  spec.args = {"0.2"};
  auto child = base::Process::spawn(spec);
  ASSERT_TRUE(child.ok());
  ASSERT_TRUE(w.watch->watch_process_end(child->pid()));
  auto ended = w.next();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->kind, ChangeKind::ProcessEnded);
  EXPECT_EQ(ended->pid, child->pid());
  child->wait();

  // A moment replaced by none never comes; the one asked for comes once its second began.
  w.watch->wake_at(now_secs() + 1);
  w.watch->wake_at(std::nullopt);
  EXPECT_FALSE(w.next(1500ms));
  const std::uint64_t at = now_secs() + 1;
  w.watch->wake_at(at);
  auto due = w.next();
  ASSERT_TRUE(due);
  EXPECT_EQ(due->kind, ChangeKind::Due);
  EXPECT_GE(now_secs(), at);
  EXPECT_TRUE(w.rest().empty());
}

TEST(CastStoreWatch, AWatchLetGoClosesItsFolderDescriptor) {
  const std::size_t before = vektest::open_folder_watches();
  auto w = std::make_unique<WatchedStores>();
  EXPECT_EQ(vektest::open_folder_watches(), before + 1);
  w.reset();
  EXPECT_EQ(vektest::open_folder_watches(), before);
}

TEST(CastStoreWatch, AFolderThatCannotBeWatchedIsAnError) {
  vektest::CastRoot root;
  const auto file = root.tmp.path / "a-file";
  std::ofstream(file) << "x";
  EXPECT_FALSE(StoreWatch::start(file, {"grants.json"}).ok());
}

}  // namespace
}  // namespace veknative::cast
