// The session count page through the whole App: the page's message asks the Host, the Host's list
// reaches the page's record through its step, and the view shows the count in both languages.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/apps/messages.hpp"
#include "app/core/entries.hpp"
#include "app/session_count/messages.hpp"
#include "app/session_count/state.hpp"
#include "app/session_count/texts.hpp"
#include "app/session_count/view.hpp"
#include "app/kit/input.hpp"
#include "app_harness.hpp"
#include "session_view_probe.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "window_runtime.hpp"
#include "ui/palette.hpp"

namespace veknative::app {
namespace {

namespace ev = protocol::ev;

protocol::HostEvent listed(std::size_t n) {
  ev::SessionList list;
  for (std::size_t i = 0; i < n; ++i) {
    vek::wire::SessionSummary s;
    s.session_id = "s" + std::to_string(i);
    list.sessions.push_back(s);
  }
  return list;
}

std::set<std::string> texts_of(const toolkit::DrawnTextCollector& lines) {
  std::set<std::string> out;
  for (const auto& l : lines.lines()) out.insert(l.text);
  return out;
}

std::set<std::string> drawn(const toolkit::Element& element, toolkit::Size size) {
  toolkit::DrawnTextCollector lines;
  toolkit::render_to_image(element, size, 1, ui::app_theme(0));
  return texts_of(lines);
}

std::set<std::string> drawn(const SessionCountSlice& state, ui::UiLanguage language) {
  return drawn(view_session_count(state, ui::palette_for(false), language), {400, 80});
}

// The Host connected, its start-up commands taken.
void connect(testing::Harness& h) {
  h.tick();
  h.inject(testing::connected());
  h.tick();
  h.take_commands();
}

// How many times the commands sent since the last call ask the Host for its sessions.
std::size_t lists_asked(testing::Harness& h) {
  std::size_t asked = 0;
  for (const auto& c : h.take_commands()) asked += std::holds_alternative<protocol::cmd::ListSessions>(c);
  return asked;
}

// The lines of the whole window as it stands, drawn by a window of its own.
std::set<std::string> window_lines(testing::Harness& h) {
  testing::WindowRuntime window(h, {1200, 800});
  toolkit::DrawnTextCollector lines;
  (void)window.render();
  return texts_of(lines);
}

TEST(SessionCountPage, AsksTheHostAndCountsWhatItLists) {
  testing::offscreen_gui();
  testing::Harness h(testing::quiet_options());
  connect(h);
  // A list the page did not ask for leaves it empty.
  h.inject(listed(5));
  h.tick();
  EXPECT_FALSE(h.app().session_count.count);

  h.deliver(msg::SessionCountOpen());
  EXPECT_EQ(lists_asked(h), 1u);
  EXPECT_TRUE(h.app().session_count.asking);

  h.inject(listed(3));
  h.tick();
  ASSERT_EQ(h.app().session_count.count, 3u);
  EXPECT_FALSE(h.app().session_count.asking);
  // The list went on to the session model too.
  EXPECT_EQ(h.app().session_model.sessions.size(), 3u);

  EXPECT_EQ(drawn(h.app().session_count, ui::kEnglish), (std::set<std::string>{"Sessions on the Host: 3"}));
  EXPECT_EQ(drawn(h.app().session_count, ui::kChinese), (std::set<std::string>{"Host 上的会话：3"}));
  EXPECT_TRUE(drawn(SessionCountSlice{}, ui::kEnglish).empty());
}

// A follow-up after the fold registered in the page's own folder runs once the session model has
// taken the list in: it reads what the fold left, whichever list came.
TEST(SessionCountPage, ItsFollowUpAfterTheFoldReadsWhatTheFoldLeft) {
  testing::offscreen_gui();
  testing::Harness h(testing::quiet_options());
  connect(h);
  EXPECT_FALSE(h.app().session_count.listed);
  for (const std::size_t n : {4u, 0u, 2u}) {
    h.inject(listed(n));
    h.tick();
    EXPECT_EQ(h.app().session_count.listed, n);
    EXPECT_EQ(h.app().session_model.sessions.size(), n);
  }
}

// The page reaches the window through its registrations alone: its tile stands on the apps
// launcher, the tile's message takes the launcher down and opens the page as a card over the
// window with the count, F5 counts again, and Escape closes it.
TEST(SessionCountPage, ItsTileOnTheLauncherOpensItOverTheWindow) {
  testing::offscreen_gui();
  testing::Harness h(testing::quiet_options());
  connect(h);

  const AppsTile* tile = nullptr;
  for (const AppsTile& t : apps_tiles())
    if (t.label == ui::text_key::SessionCount) tile = &t;
  ASSERT_NE(tile, nullptr) << "no tile registered for the page";
  EXPECT_EQ(tile->message().kind(), kind::SessionCountOpen);
  EXPECT_FALSE(window_lines(h).contains("Session count")) << "the launcher is closed";

  h.deliver(msg::AppsLauncherToggle());
  ASSERT_TRUE(overlay_is<overlay::AppsLauncher>(h.app().overlay));
  EXPECT_TRUE(window_lines(h).contains("Session count"));

  h.deliver(tile->message());
  EXPECT_FALSE(overlay_is<overlay::AppsLauncher>(h.app().overlay)) << "the launcher stayed over the page";
  h.inject(listed(3));
  h.tick();
  const std::set<std::string> open = window_lines(h);
  EXPECT_TRUE(open.contains("Session count"));
  EXPECT_TRUE(open.contains("Sessions on the Host: 3"));

  // Its key, answered in its folder: F5 asks the Host again, and the new list is counted.
  h.take_commands();
  testing::WindowRuntime(h, {1200, 800}).key(toolkit::NamedKey::F5);
  h.tick();
  EXPECT_EQ(lists_asked(h), 1u);
  EXPECT_TRUE(h.app().session_count.asking);
  h.inject(listed(4));
  h.tick();
  EXPECT_EQ(h.app().session_count.count, 4u);
  EXPECT_TRUE(window_lines(h).contains("Sessions on the Host: 4"));

  testing::WindowRuntime(h, {1200, 800}).key(toolkit::NamedKey::Escape);
  h.tick();
  EXPECT_FALSE(h.app().session_count.open);
  const std::set<std::string> closed = window_lines(h);
  EXPECT_FALSE(closed.contains("Sessions on the Host: 3"));
  EXPECT_FALSE(closed.contains("Session count"));
}

// Its entry in the View menu, registered in its folder, sends a command that opens the card as the
// tile does (the App's menu tests draw every registered entry and press it, this one among them).
TEST(SessionCountPage, ItsEntryInTheViewMenuOpensIt) {
  testing::offscreen_gui();
  testing::Harness h(testing::quiet_options());
  connect(h);
  const MenuCommand* entry = nullptr;
  for (const MenuCommand& e : menu_commands())
    if (e.label == ui::text_key::SessionCount) entry = &e;
  ASSERT_NE(entry, nullptr) << "no menu entry registered for the page";
  EXPECT_EQ(entry->menu, 2) << "the View menu";
  const std::optional<Message> sent = menu_command_message(entry->command);
  ASSERT_TRUE(sent);
  h.deliver(*sent);
  h.tick();
  EXPECT_TRUE(h.app().session_count.open);
}

}  // namespace
}  // namespace veknative::app
