// The exchange folder's watch, with this test in the bridge plugin's role: each file the phone's
// side writes, replaces or deletes reaches the channel and runs its waker; what the program
// writes or takes there itself does not; the folder is made private when missing.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "phone_preview/exchange_watch.hpp"
#include "preview_fixture.hpp"

namespace veknative::phone_preview {
namespace {

using namespace std::chrono_literals;
using vektest::ExchangeFolder;

// The names reported within `limit` of the last one (none after `limit` of silence).
std::vector<std::string> reported(ExchangeWatch& watch, std::atomic<int>& wakes, std::chrono::milliseconds limit = 1500ms) {
  std::vector<std::string> names;
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (auto name = watch.changes()->try_recv()) {
      names.push_back(std::move(*name));
      end = std::chrono::steady_clock::now() + 100ms;
      continue;
    }
    std::this_thread::sleep_for(5ms);
  }
  if (!names.empty()) {
    EXPECT_GT(wakes.load(), 0) << "every report runs the waker";
  }
  wakes = 0;
  return names;
}

TEST(PreviewExchangeWatch, ThePhonesWritesWakeTheWindowAndItsOwnDoNot) {
  ExchangeFolder folder;
  ASSERT_FALSE(std::filesystem::exists(folder.dir()));
  auto started = ExchangeWatch::start(folder.dir());
  ASSERT_TRUE(started) << started.error();
  auto& watch = **started;
  struct stat st {};
  ASSERT_EQ(::stat(folder.dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::atomic<int> wakes{0};
  watch.changes()->set_waker([&wakes] { ++wakes; });

  struct Case {
    const char* what;
    std::function<void()> act;
    std::vector<std::string> names;  // what reaches the window (each at least once)
  };
  const auto replace = [&](const std::string& name, const std::string& text) {
    folder.put(name + ".tmp", text);
    std::filesystem::rename(folder.path(name + ".tmp"), folder.path(name));
  };
  const Case cases[] = {
      {"a frame request", [&] { folder.put("watch.json", R"({"at": 1})"); }, {"watch.json"}},
      {"a control request through a rename", [&] { replace("control-request.json", "{}"); }, {"control-request.json"}},
      {"a target request", [&] { replace("target-request.json", R"({"kind": "selfApp"})"); }, {"target-request.json"}},
      {"a web ticket request", [&] { replace("web-request.json", "{}"); }, {"web-request.json"}},
      {"a display request", [&] { replace("display.json", R"({"state": "awake"})"); }, {"display.json"}},
      {"the settings", [&] { replace("preview.json", R"({"enabled": true})"); }, {"preview.json"}},
      {"the phone stops watching", [&] { std::filesystem::remove(folder.path("watch.json")); }, {"watch.json"}},
      {"the program's own answers, and the requests it took",
       [&] {
         replace("targets.json", "{}");
         replace("web-ticket.json", "{}");
         folder.put("frame.jpg", "jpeg");
         for (const char* taken : {"control-request.json", "target-request.json", "web-request.json"})
           std::filesystem::remove(folder.path(taken));
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.act();
    auto names = reported(watch, wakes, c.names.empty() ? 500ms : 1500ms);
    for (const auto& want : c.names) EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;
    for (const auto& got : names) EXPECT_TRUE(phone_side_change(got, false)) << got;
    if (c.names.empty()) {
      EXPECT_TRUE(names.empty());
    }
  }
  EXPECT_FALSE(watch.drain()) << "everything was taken";
}

TEST(PreviewExchangeWatch, AFolderThatCannotBeMadeIsAnError) {
  ExchangeFolder folder;
  std::filesystem::create_directories(folder.dir().parent_path());
  folder.put("../blocker", "a file where the folder should be");
  auto started = ExchangeWatch::start(folder.dir().parent_path() / "blocker" / "pc-preview");
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().find("blocker"), std::string::npos) << started.error();
}

}  // namespace
}  // namespace veknative::phone_preview
