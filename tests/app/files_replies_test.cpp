// The Host's file replies: directory listings of the explorer (their order, the awaited listing,
// a failed listing) and the Host desktop's capabilities.
#include <gtest/gtest.h>

#include "app_harness.hpp"

namespace veknative::app {
namespace {

namespace ev = protocol::ev;

struct Window {
  Window() : h(options()) {
    h.tick();
    h.app().auto_selected = true;
    h.inject(testing::connected());
    h.tick();
    h.take_commands();
  }
  static testing::HarnessOptions options() {
    testing::HarnessOptions o;
    o.env = {{"LANG", "en_US.UTF-8"}};
    return o;
  }
  App& app() { return h.app(); }
  void event(protocol::HostEvent e) { h.app().on_host_event(std::move(e)); }
  testing::Harness h;
};

std::vector<std::string> names(const std::vector<model::ExplorerRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.name + (r.is_directory ? "/" : ""));
  return out;
}

TEST(FileReplies, ListingsAreSortedFoldersFirstAndEndTheWait) {
  Window w;
  auto& a = w.app();
  a.explorer_scope = "s1";
  a.explorer_last_request = "/p";
  a.explorer_error = "an earlier failure";
  w.event(ev::ExplorerDirectoryLoaded{
      "/p", {{"b.txt", "file", 3.0}, {"Docs", "directory", std::nullopt}, {"A.txt", "file", 1.0}, {"a", "file", -1.0}}});
  EXPECT_EQ(names(a.explorer_listings["/p"]), (std::vector<std::string>{"Docs/", "a", "A.txt", "b.txt"}));
  EXPECT_EQ(a.explorer_listings["/p"][1].size, std::nullopt);  // a negative size is no size
  EXPECT_FALSE(a.explorer_last_request);
  EXPECT_FALSE(a.explorer_error);

  // A failed listing while one is awaited ends the wait with the Host's reason.
  a.explorer_last_request = "/p/Docs";
  w.event(ev::Error{"workspaceFiles/list", "E", "no such folder"});
  EXPECT_EQ(a.explorer_error, "no such folder");
  EXPECT_EQ(a.session_model.status_line, "workspaceFiles/list: no such folder");
  EXPECT_FALSE(a.explorer_last_request);

  // Without an explorer a listing is dropped.
  a.explorer_scope.reset();
  w.event(ev::ExplorerDirectoryLoaded{"/q", {{"x", "file", 1.0}}});
  EXPECT_FALSE(a.explorer_listings.count("/q"));
}

TEST(FileReplies, DesktopCapabilitiesAndOpenedPathsAreKept) {
  Window w;
  auto& a = w.app();
  w.event(ev::DesktopCapabilitiesLoaded{true, std::string("box"), std::nullopt, false});
  ASSERT_TRUE(a.desktop_capabilities);
  EXPECT_TRUE(a.desktop_capabilities->can_open);
  EXPECT_EQ(a.desktop_capabilities->host_name, "box");
  w.event(ev::PathOpened{"/w/a.txt", false});
  EXPECT_EQ(a.open_path_result, "opened /w/a.txt");
  w.event(ev::Error{"session/openWorkspacePath", "E", "denied"});
  EXPECT_EQ(a.open_path_result, "open failed: denied");
}

}  // namespace
}  // namespace veknative::app
