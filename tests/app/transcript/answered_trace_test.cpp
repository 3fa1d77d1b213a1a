// What an answered approval or question leaves in the transcript, and the words of the composer's
// choices in Chinese (thinking levels, permission presets, untitled sessions, units).
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/payloads.hpp"
#include "app/transcript/state.hpp"
#include "app/core/shared_helpers.hpp"
#include "app/pickers/views.hpp"
#include "app/sessions/views.hpp"
#include "app/transcript/views.hpp"
#include "app_harness.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "transcript_test_support.hpp"
#include "view_probe.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::app {
namespace answered_trace_test {

namespace cmd = protocol::cmd;
namespace ev = protocol::ev;
using nlohmann::json;

protocol::HostEvent waterfall(std::string event, std::string id, json request) {
  return ev::Waterfall{std::move(event), std::move(id), "s1", std::move(request), "client-1"};
}

// A window connected to its Host with session "s1" listed.
App& listed_session(testing::Harness& h) {
  h.tick();
  h.inject(testing::connected());
  h.inject(testing::session_list({"s1"}));
  h.tick();
  return h.app();
}

TEST(AnsweredInteractions, TheDecisionStaysUntilTheNextPrompt) {
  testing::Harness h;
  App& app = listed_session(h);
  model::set_selected_session(app.session_model, "s1");
  h.inject(waterfall("approval/request", "ap-1", {{"toolName", "bash"}, {"reason", "run `ls`"}}));
  h.inject(waterfall("user-questions/request", "qu-1",
                     {{"questions", {{{"id", "q1"}, {"question", "Which one?"}, {"options", {{{"label", "A"}}, {{"label", "B"}}}}}}}}));
  h.tick();
  h.take_commands();

  h.deliver(msg::ApprovalDecide({"ap-1", "client-1", false}));
  h.deliver(msg::QuestionOptionToggle({"qu-1", "B", 0}));
  h.deliver(msg::QuestionSubmit({"qu-1", "client-1"}));
  ASSERT_EQ(testing::commands_of<cmd::AnswerEvent>(h.take_commands()).size(), 2u);
  EXPECT_TRUE(app.session_model.answered.empty());  // not before the Host takes them

  // A refused answer leaves no trace; the taken ones do, with what was chosen.
  h.inject(ev::EventAnswered{"ap-1", "client-1", false, "events/unknown-client", "stale"});
  h.tick();
  EXPECT_TRUE(app.session_model.answered.empty());
  ASSERT_EQ(app.session_model.approvals.size(), 1u);
  h.deliver(msg::ApprovalDecide({"ap-1", "client-1", false}));
  h.inject(ev::EventAnswered{"ap-1", "client-1", true, "", ""});
  h.inject(ev::EventAnswered{"qu-1", "client-1", true, "", ""});
  h.tick();
  EXPECT_TRUE(app.session_model.approvals.empty());
  EXPECT_TRUE(app.session_model.questions.empty());
  const std::vector<model::AnsweredInteraction> expected = {{"s1", "ap-1", true, "bash", "rejected"},
                                                            {"s1", "qu-1", false, "Which one?", "B"}};
  EXPECT_EQ(app.session_model.answered, expected);

  // The next prompt of the session starts afresh; another session's traces stay.
  const model::AnsweredInteraction elsewhere{"s2", "ap-9", true, "bash", "approved"};
  app.session_model.answered.push_back(elsewhere);
  h.inject(ev::PromptAccepted{"s1", std::nullopt});
  h.tick();
  EXPECT_EQ(app.session_model.answered, (std::vector<model::AnsweredInteraction>{elsewhere}));
}

// Each answered card leaves its trace where the card stood: after the entry that was last when it
// was answered, with what came later below it, not piled up at the end of the transcript.
TEST(AnsweredInteractions, ATraceStandsWhereItsCardStood) {
  testing::offscreen_gui();
  testing::Harness h;
  App& app = listed_session(h);
  testing::open_session_with(app, {testing::user(1, "First prompt."), testing::reply(2, "The first answer.")});
  auto answer_approval = [&](const std::string& id) {
    h.inject(waterfall("approval/request", id, {{"toolName", "bash"}}));
    h.tick();
    h.deliver(msg::ApprovalDecide({id, "client-1", true}));
    h.inject(ev::EventAnswered{id, "client-1", true, "", ""});
    h.tick();
  };
  auto entry = [&](double seq, const std::string& text) {
    vek::wire::SessionWireEvent e;
    e.kind = "assistant/message";
    e.seq = e.time = seq;
    e.data = {{"message", {{"content", json::array({{{"type", "text"}, {"text", text}}})}}}};
    h.inject(ev::Event{"s1", std::move(e)});
    h.tick();
  };
  answer_approval("ap-1");
  entry(3, "The second answer.");
  answer_approval("ap-2");
  entry(4, "The third answer.");
  ASSERT_EQ(app.session_model.answered.size(), 2u);
  EXPECT_EQ(app.session_model.answered[0].after_seq, std::optional<std::uint64_t>(2));
  EXPECT_EQ(app.session_model.answered[1].after_seq, std::optional<std::uint64_t>(3));

  toolkit::DrawnTextCollector drawn;
  toolkit::render_to_image(view_transcript(app), {900, 900}, 1, ui::app_theme(app.appearance));
  std::vector<std::string> order;
  std::vector<std::pair<float, std::string>> lines;
  for (const auto& l : drawn.lines())
    if (l.text.find("answer.") != std::string::npos || l.text.find("· bash") != std::string::npos) lines.emplace_back(l.bounds.y, l.text);
  std::sort(lines.begin(), lines.end());
  for (const auto& [y, text] : lines) order.push_back(text.find("· bash") != std::string::npos ? "trace" : text);
  const std::vector<std::string> want = {"The first answer.", "trace", "The second answer.", "trace", "The third answer."};
  EXPECT_EQ(order, want);
}

// Hovering one's own message shows its actions in a place kept for them: nothing below moves.
TEST(TranscriptHover, TheActionRowMovesNothing) {
  testing::offscreen_gui();
  testing::Harness h;
  App& app = h.app();
  testing::open_session_with(app, {testing::user(1, "Where is the root view drawn?")});
  const auto& item = app.session_model.open_session->items.front();
  const toolkit::Limits limits{{0, 0}, {900, 2000}};
  const float resting = toolkit::measure(transcript::view_message_item(app, item), limits).height;
  app.transcript.hovered_item = 1;
  EXPECT_FLOAT_EQ(toolkit::measure(transcript::view_message_item(app, item), limits).height, resting);
}

// The permission choices and untitled sessions are translated; the built-in thinking levels read in
// English in both languages.
TEST(ChineseLabels, ChoicesAndUntitledSessionsAreTranslated) {
  struct Case {
    std::string shown, en, chinese;
  };
  const auto effort = [](ui::UiLanguage, std::string id, std::string label) {
    return views::effort_display({std::move(id), std::move(label)});
  };
  const Case cases[] = {
      {"low", effort(ui::UiLanguage::English, "low", "Low"), effort(ui::UiLanguage::Chinese, "low", "Low")},
      {"medium by id", effort(ui::UiLanguage::English, "medium", "medium"), effort(ui::UiLanguage::Chinese, "medium", "medium")},
      {"the Host's own name", effort(ui::UiLanguage::English, "high", "Deep"), effort(ui::UiLanguage::Chinese, "high", "Deep")},
      {"ask", views::permission_label(ui::UiLanguage::English, "ask"), views::permission_label(ui::UiLanguage::Chinese, "ask")},
      {"auto-edit", views::permission_label(ui::UiLanguage::English, "auto-edit"), views::permission_label(ui::UiLanguage::Chinese, "auto-edit")},
      {"untitled", localized_session_title(ui::UiLanguage::English, "0a7b9c8d-11", "Session 0a7b9c8d"),
       localized_session_title(ui::UiLanguage::Chinese, "0a7b9c8d-11", "Session 0a7b9c8d")},
      {"titled", localized_session_title(ui::UiLanguage::English, "0a7b9c8d-11", "Session notes"),
       localized_session_title(ui::UiLanguage::Chinese, "0a7b9c8d-11", "Session notes")},
  };
  const std::pair<std::string, std::string> want[] = {
      {"Low", "Low"},          {"Medium", "Medium"}, {"Deep", "Deep"}, {"Ask first", "先询问"}, {"Auto-edit", "自动编辑"},
      {"Session 0a7b9c8d", "会话 0a7b9c8d"}, {"Session notes", "Session notes"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].en, want[i].first) << cases[i].shown;
    EXPECT_EQ(cases[i].chinese, want[i].second) << cases[i].shown;
  }
}

// Where a reply's first line of text is drawn, and the height of the whole element.
std::pair<float, float> first_line_top(const toolkit::Element& e, const std::string& line) {
  toolkit::DrawnTextCollector drawn;
  const float height = toolkit::measure(e, toolkit::Limits{{0, 0}, {900, 2000}}).height;
  toolkit::render_to_image(e, {900, std::max(height, 1.0f)});
  for (const auto& l : drawn.lines())
    if (l.text == line) return {l.bounds.y, height};
  ADD_FAILURE() << "\"" << line << "\" was not drawn";
  return {-1, height};
}

// The live header and the finished reply's header take the same room, so the text a streaming
// reply showed stays on its pixel row when the reply ends, in a short transcript and a long one,
// with and without markdown for the live text.
TEST(StreamingReply, TheTextStaysWhereItWasWhenTheReplyEnds) {
  testing::offscreen_gui();
  const std::string text = "The answer so far, in one line.";
  for (std::size_t before : {1u, 5u}) {
    for (bool markdown : {false, true}) {
      SCOPED_TRACE(::testing::Message() << before << " items before, markdown " << markdown);
      testing::Harness h;
      App& app = h.app();
      std::vector<testing::Entry> items;
      for (std::uint64_t i = 0; i < before; ++i) items.push_back(testing::user(i + 1, "Go on."));
      testing::open_session_with(app, items);
      auto& t = *app.session_model.open_session;
      t.active_attempt = vek::wire::StreamingAttempt{"a1", text, "", 1, 1, true};
      app.transcript.reply_markdown = markdown;
      const auto live = first_line_top(transcript::view_streaming_item(app), text);

      t.active_attempt.reset();
      app.transcript.reply_markdown = false;
      t.items.push_back(testing::reply(before + 1, text));
      const auto done = first_line_top(transcript::view_message_item(app, t.items.back()), text);
      EXPECT_FLOAT_EQ(done.first, live.first);
    }
  }
}

}  // namespace answered_trace_test
}  // namespace veknative::app
