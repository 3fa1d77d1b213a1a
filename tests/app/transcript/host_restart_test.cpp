// What the session area shows around a Host that starts anew and a session whose history is on its
// way: cards the new Host does not send again go once it has had its moment, and a session shows
// neither the empty-session note before its history arrives nor a turn line while it has no turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "app/app.hpp"
#include "app/transcript/views.hpp"
#include "app_harness.hpp"
#include "toolkit/drawn_text.hpp"
#include "toolkit/runtime.hpp"
#include "transcript_test_support.hpp"
#include "ui/text_keys/transcript.hpp"
#include "ui/text_lookup.hpp"
#include "view_probe.hpp"

namespace veknative::app {
namespace host_restart_test {

namespace ev = protocol::ev;
using nlohmann::json;
using namespace std::chrono_literals;

protocol::HostEvent approval(std::string id) {
  return ev::Waterfall{"approval/request", std::move(id), "s1", json{{"toolName", "bash"}}, "client-1"};
}

std::vector<std::string> event_ids(const App& app) {
  std::vector<std::string> ids;
  for (const auto& a : app.session_model.approvals) ids.push_back(a.event_id);
  return ids;
}

TEST(HostRestart, CardsTheNewHostDoesNotHoldGoAfterItsMoment) {
  testing::Harness h;
  h.tick();
  h.inject(testing::connected());
  h.inject(approval("ap-1"));
  h.inject(approval("ap-2"));
  h.tick();
  App& app = h.app();
  ASSERT_EQ(event_ids(app), (std::vector<std::string>{"ap-1", "ap-2"}));

  // The Host starts anew: it holds ap-2 still and a new ap-3.
  h.inject(ev::Disconnected{"eof", false});
  h.inject(testing::connected());
  h.inject(approval("ap-2"));
  h.inject(approval("ap-3"));
  h.tick();
  EXPECT_EQ(event_ids(app), (std::vector<std::string>{"ap-1", "ap-2", "ap-3"})) << "the stale card went before the Host's moment";
  h.clock->advance(1s);
  h.tick();
  EXPECT_EQ(event_ids(app).size(), 3u);
  h.clock->advance(1s);
  h.tick();
  EXPECT_EQ(event_ids(app), (std::vector<std::string>{"ap-2", "ap-3"}));

  // A reconnect to a Host that holds everything drops nothing.
  h.inject(testing::connected());
  h.inject(approval("ap-2"));
  h.inject(approval("ap-3"));
  h.clock->advance(3s);
  h.tick(2);
  EXPECT_EQ(event_ids(app), (std::vector<std::string>{"ap-2", "ap-3"}));
}

std::vector<std::string> drawn_texts(const App& app) {
  toolkit::DrawnTextCollector drawn;
  (void)toolkit::render_to_image(view_transcript(app), {900, 600}, 1, ui::app_theme(0));
  std::vector<std::string> out;
  for (const auto& l : drawn.lines()) out.push_back(l.text);
  return out;
}

bool shows(const std::vector<std::string>& texts, std::string_view part) {
  return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

TEST(SessionStart, NoEmptyNoteBeforeTheHistoryAndNoTurnLineWithoutATurn) {
  testing::offscreen_gui();
  testing::Harness h;
  App& app = h.app();
  app.ui_language = ui_language_for(false);
  const std::string empty_note(ui::ui_text(false, ui::text_key::NewSessionTypePrompt));
  model::set_selected_session(app.session_model, "s1");  // chosen, its history on the way
  auto texts = drawn_texts(app);
  EXPECT_FALSE(shows(texts, empty_note));
  EXPECT_FALSE(shows(texts, "turn 1"));

  testing::open_session_with(app, {});  // the history arrived: the session is blank
  texts = drawn_texts(app);
  EXPECT_TRUE(shows(texts, empty_note));
  EXPECT_FALSE(shows(texts, "turn 1")) << "a blank session shows a turn line";
}

}  // namespace host_restart_test
}  // namespace veknative::app
