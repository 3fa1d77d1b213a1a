// The session count page through the whole App: the page's message asks the Host, the Host's list
// reaches the page's record through its step, and the view shows the count in both languages.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/session_count/messages.hpp"
#include "app/session_count/state.hpp"
#include "app/session_count/view.hpp"
#include "app_harness.hpp"
#include "session_view_probe.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "toolkit/runtime/runtime.hpp"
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

std::set<std::string> drawn(const SessionCountSlice& state, ui::UiLanguage language) {
  toolkit::DrawnTextCollector lines;
  toolkit::render_to_image(view_session_count(state, ui::palette_for(false), language), {400, 80}, 1, ui::app_theme(0));
  std::set<std::string> out;
  for (const auto& l : lines.lines()) out.insert(l.text);
  return out;
}

TEST(SessionCountPage, AsksTheHostAndCountsWhatItLists) {
  testing::offscreen_gui();
  testing::Harness h(testing::quiet_options());
  h.tick();
  h.inject(testing::connected());
  h.tick();
  h.take_commands();
  // A list the page did not ask for leaves it empty.
  h.inject(listed(5));
  h.tick();
  EXPECT_FALSE(h.app().session_count.count);

  h.deliver(msg::SessionCountOpen());
  std::size_t asked = 0;
  for (const auto& c : h.take_commands()) asked += std::holds_alternative<protocol::cmd::ListSessions>(c);
  EXPECT_EQ(asked, 1u);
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

}  // namespace
}  // namespace veknative::app
