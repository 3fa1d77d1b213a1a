// The Host sessions page through the whole App: a page of the apps surface that its folder adds
// alone. Its tile on the launcher opens it, it loads what it shows by its own message, follows
// every list the Host streams, asks again from its button, and Escape closes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "app/apps/messages.hpp"
#include "app/core/apps_page.hpp"
#include "app/core/entries.hpp"
#include "app/core/view_queries.hpp"
#include "app/core/view_facts.hpp"
#include "app/host_sessions/messages.hpp"
#include "app/host_sessions/state.hpp"
#include "app/host_sessions/view.hpp"
#include "app_harness.hpp"
#include "session_view_probe.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "view_probe.hpp"
#include "window_runtime.hpp"

namespace veknative::app {
namespace {

protocol::HostEvent session_list(std::size_t n) {
  protocol::ev::SessionList list;
  for (std::size_t i = 0; i < n; ++i) {
    vek::wire::SessionSummary s;
    s.session_id = "s" + std::to_string(i);
    list.sessions.push_back(s);
  }
  return list;
}

// How many times the commands sent since the last call ask the Host for its sessions.
std::size_t sessions_asked(testing::Harness& h) {
  std::size_t n = 0;
  for (const auto& c : h.take_commands()) n += std::holds_alternative<protocol::cmd::ListSessions>(c);
  return n;
}

// The lines of the whole window as it stands, drawn by a window of its own.
std::set<std::string> page_window_lines(testing::Harness& h) {
  testing::WindowRuntime window(h, {1200, 800});
  toolkit::DrawnTextCollector lines;
  (void)window.render();
  std::set<std::string> out;
  for (const auto& l : lines.lines()) out.insert(l.text);
  return out;
}

TEST(HostSessionsPage, ItsTileOpensItAndItLoadsFollowsAndAsksAgain) {
  testing::offscreen_gui();
  testing::Harness h(testing::quiet_options());
  h.tick();

  const AppsTile* tile = nullptr;
  for (const AppsTile& t : apps_tiles())
    if (t.page == AppsPage::HostSessions) tile = &t;
  ASSERT_NE(tile, nullptr) << "no tile registered for the page";
  ASSERT_NE(apps_page_view(AppsPage::HostSessions), nullptr) << "no page registered";

  // Opened from the launcher once the Host is connected: the page shows and loads, asking once.
  h.inject(testing::connected());
  h.tick();
  h.take_commands();
  h.deliver(msg::AppsLauncherToggle());
  EXPECT_TRUE(page_window_lines(h).contains("Host sessions"));
  h.deliver(tile->message());
  EXPECT_FALSE(overlay_is<overlay::AppsLauncher>(h.app().overlay)) << "the launcher stayed over the page";
  EXPECT_EQ(open_apps_page(h.app()), AppsPage::HostSessions);
  EXPECT_EQ(sessions_asked(h), 1u);
  EXPECT_TRUE(h.app().host_sessions.asking);
  EXPECT_TRUE(page_window_lines(h).contains("What the Host lists, as it lists it"));
  h.inject(session_list(3));
  h.tick();
  EXPECT_EQ(h.app().host_sessions.listed, 3u);
  EXPECT_TRUE(page_window_lines(h).contains("Listed by the Host: 3"));

  // A list the Host streams unasked moves the page on; the session model folds it too.
  h.inject(session_list(5));
  h.tick();
  EXPECT_TRUE(page_window_lines(h).contains("Listed by the Host: 5"));
  EXPECT_EQ(h.app().session_model.sessions.size(), 5u);
  EXPECT_EQ(sessions_asked(h), 0u);

  // Its button asks again.
  h.app().ui_language = ui::kChinese;
  const ViewFacts facts(h.app());
  testing::ViewProbe probe(host_sessions::view_page(h.app().host_sessions, facts), {980, 700});
  std::vector<Message> sent;
  for (float x = 10; x < 980; x += 30)
    for (Message& m : probe.scan(x, 0, 700, 6)) sent.push_back(std::move(m));
  ASSERT_NE(std::find(sent.begin(), sent.end(), msg::HostSessionsLoad()), sent.end());
  h.deliver(msg::HostSessionsLoad());
  EXPECT_EQ(sessions_asked(h), 1u);
  h.inject(session_list(2));
  h.tick();
  EXPECT_TRUE(page_window_lines(h).contains("Host 列出：2"));

  // Escape closes the page.
  testing::WindowRuntime(h, {1200, 800}).key(toolkit::NamedKey::Escape);
  h.tick();
  EXPECT_EQ(open_apps_page(h.app()), AppsPage::None);
  EXPECT_FALSE(page_window_lines(h).contains("Host 列出：2"));
}

}  // namespace
}  // namespace veknative::app
