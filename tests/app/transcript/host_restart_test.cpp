// What the session area shows around a Host that starts anew and a session whose history is on its
// way: cards the new Host does not send again go once it has had its moment, and a session shows
// neither the empty-session note before its history arrives nor a turn line while it has no turn;
// a session chosen again opens from what was kept of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>

#include <fmt/format.h>

#include "app/transcript/state.hpp"
#include "app/app.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/payloads.hpp"
#include "app/composer/state.hpp"
#include "app/core/messages.hpp"
#include "app/sessions/messages.hpp"
#include "app/transcript/messages.hpp"
#include "app/transcript/views.hpp"
#include "app/transcript/payloads.hpp"
#include "app_harness.hpp"
#include "model/transcript.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "transcript_test_support.hpp"
#include "ui/markdown_parsed.hpp"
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
  // The moment is the window's timer to its deadline, not a count of ticks.
  ASSERT_EQ(app.cards_settle_at, h.clock->now() + 1500ms);
  EXPECT_LE(app.next_wait_deadline(), app.cards_settle_at);
  h.tick(100);
  h.clock->advance(1s);
  h.deliver(msg::WaitsDue());
  EXPECT_EQ(event_ids(app).size(), 3u);
  h.clock->advance(1s);
  h.deliver(msg::WaitsDue());
  EXPECT_EQ(event_ids(app), (std::vector<std::string>{"ap-2", "ap-3"}));
  EXPECT_FALSE(app.cards_settle_at);

  // A reconnect to a Host that holds everything drops nothing.
  h.inject(testing::connected());
  h.inject(approval("ap-2"));
  h.inject(approval("ap-3"));
  h.tick();
  h.clock->advance(3s);
  h.deliver(msg::WaitsDue());
  EXPECT_EQ(event_ids(app), (std::vector<std::string>{"ap-2", "ap-3"}));
}

// A question card the new Host does not hold goes with the answers ticked on it: the notice under
// the composer says once that the question is no longer open; cards that all came again go silently.
TEST(HostRestart, AForgottenQuestionIsToldOnce) {
  for (ui::UiLanguage language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
    testing::Harness h;
    App& app = h.app();
    app.ui_language = language;
    h.tick();
    h.inject(testing::connected());
    model::set_selected_session(app.session_model, "s1");
    auto ask = [](std::string id) {
      return ev::Waterfall{"user-questions/request", std::move(id), "s1",
                           json{{"questions", {{{"id", "q1"}, {"question", "Which one?"}, {"options", {{{"label", "A"}}}}}}}}, "client-1"};
    };
    h.inject(ask("qu-1"));
    h.inject(ask("qu-2"));
    h.tick();
    h.deliver(msg::QuestionOptionToggle({"qu-1", "A", 0}));
    // A reconnect to a Host that holds both says nothing.
    h.inject(testing::connected());
    h.inject(ask("qu-1"));
    h.inject(ask("qu-2"));
    h.tick();
    h.clock->advance(2s);
    h.deliver(msg::WaitsDue());
    EXPECT_EQ(app.session_model.questions.size(), 2u);
    EXPECT_FALSE(app.composer.prompt_notice);
    // A Host started anew holds neither.
    h.inject(ev::Disconnected{"eof", false});
    h.inject(testing::connected());
    h.tick();
    h.clock->advance(2s);
    h.deliver(msg::WaitsDue());
    EXPECT_TRUE(app.session_model.questions.empty());
    ASSERT_TRUE(app.composer.prompt_notice);
    EXPECT_EQ(app.composer.prompt_notice->render(language),
              language == ui::UiLanguage::English ? "This question is no longer open" : "这个问题已不再等待回答");
    // Once: later waits do not say it again.
    app.composer.prompt_notice.reset();
    h.clock->advance(2s);
    h.deliver(msg::WaitsDue());
    EXPECT_FALSE(app.composer.prompt_notice);
  }
}

// A Host started anew sends the requests it still holds under event ids of its own: each takes the
// place of the card held for it at once, with no second card for a moment, and the line an earlier
// run's answer left goes while the request waits again: a request shows once, as its card or as
// one line.
TEST(HostRestart, ARequestSentAgainTakesThePlaceOfItsCardAndItsEarlierLine) {
  testing::Harness h;
  h.tick();
  h.inject(testing::connected());
  App& app = h.app();
  model::set_selected_session(app.session_model, "s1");
  auto bash = [](std::string id, std::string call) {
    return ev::Waterfall{"approval/request", std::move(id), "s1", json{{"toolName", "bash"}, {"callId", std::move(call)}}, "client-1"};
  };
  auto ask = [](std::string id) {
    return ev::Waterfall{"user-questions/request", std::move(id), "s1",
                         json{{"questions", {{{"id", "q1"}, {"question", "Which one?"}, {"options", {{{"label", "A"}}}}}}}}, "client-1"};
  };
  auto restart = [&](std::vector<protocol::HostEvent> sent) {
    h.inject(ev::Disconnected{"eof", false});
    h.inject(testing::connected());
    for (auto& e : sent) h.inject(std::move(e));
    h.tick();
  };
  auto answered_approvals = [&] {
    return std::count_if(app.session_model.answered.begin(), app.session_model.answered.end(),
                         [](const model::AnsweredInteraction& d) { return d.approval; });
  };
  h.inject(bash("ap-1", "call-1"));
  h.inject(bash("ap-2", "call-2"));
  h.inject(ask("qu-1"));
  h.tick();
  h.deliver(msg::QuestionOptionToggle({"qu-1", "A", 0}));
  restart({bash("r2-ap-1", "call-1"), ask("r2-qu-1")});
  EXPECT_EQ(event_ids(app), (std::vector<std::string>{"r2-ap-1", "ap-2"})) << "each request shows one card, where it stood";
  ASSERT_EQ(app.session_model.questions.size(), 1u);
  EXPECT_EQ(app.session_model.questions[0].event_id, "r2-qu-1");
  EXPECT_EQ(app.transcript.question_answers["r2-qu-1"], (std::vector<std::vector<std::string>>{{"A"}})) << "the answer begun stays";
  EXPECT_FALSE(app.transcript.question_answers.count("qu-1"));

  // "Allow once", then the Host starts anew before the call ran and asks again, twice over.
  std::string live = "r2-ap-1";
  for (const std::string run : {"r3", "r4"}) {
    SCOPED_TRACE(run);
    h.deliver(msg::ApprovalDecide({live, "client-1", true}));
    h.inject(ev::EventAnswered{live, "client-1", true, "", ""});
    h.tick();
    EXPECT_EQ(answered_approvals(), 1);
    live = run + "-ap-1";
    restart({bash(live, "call-1"), bash(run + "-ap-2", "call-2")});
    EXPECT_EQ(answered_approvals(), 0) << "the earlier run's line stays above the card of the same request";
    EXPECT_EQ(event_ids(app), (std::vector<std::string>{run + "-ap-2", live}));
  }
  h.deliver(msg::ApprovalDecide({live, "client-1", true}));
  h.inject(ev::EventAnswered{live, "client-1", true, "", ""});
  h.tick();
  EXPECT_EQ(answered_approvals(), 1) << "one line per answered request";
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
  const std::string empty_note(ui::ui_text(ui::UiLanguage::English, ui::text_key::NewSessionTypePrompt));
  model::set_selected_session(app.session_model, "s1");  // chosen, its history on the way
  auto texts = drawn_texts(app);
  EXPECT_FALSE(shows(texts, empty_note));
  EXPECT_FALSE(shows(texts, "turn 1"));

  testing::open_session_with(app, {});  // the history arrived: the session is blank
  texts = drawn_texts(app);
  EXPECT_TRUE(shows(texts, empty_note));
  EXPECT_FALSE(shows(texts, "turn 1")) << "a blank session shows a turn line";

  // A finished session names its agent without a running turn's line; a turn that runs has it.
  testing::open_session_with(app, {testing::user(1, "Hi"), testing::reply(2, "Hello")});
  texts = drawn_texts(app);
  EXPECT_TRUE(shows(texts, "Lattice Agent"));
  EXPECT_FALSE(shows(texts, "elapsed")) << "a finished session shows a running turn's line";
  EXPECT_FALSE(shows(texts, "turn 1"));
  app.session_model.open_session->turn_running = true;
  // A running turn is named without a time that never counts ("elapsed —" stood for the whole turn).
  for (const bool chinese : {false, true}) {
    app.ui_language = ui_language_for(chinese);
    texts = drawn_texts(app);
    EXPECT_TRUE(shows(texts, chinese ? "\u56de\u5408 1" : "turn 1")) << chinese;
    EXPECT_FALSE(shows(texts, "\u2014")) << chinese;
    EXPECT_FALSE(shows(texts, chinese ? "\u5df2\u8fd0\u884c" : "elapsed")) << chinese;
  }
}

// The paged rows' caption is the same English line in both languages; the paging button is worded
// in the window's language.
TEST(SessionStart, TheOlderRowsCaptionIsEnglishInBothLanguages) {
  testing::offscreen_gui();
  for (const bool chinese : {false, true}) {
    testing::Harness h;
    App& app = h.app();
    app.ui_language = ui_language_for(chinese);
    testing::open_session_with(app, testing::generated_transcript(450));
    app.transcript.transcript_follow = false;
    app.transcript.transcript_offset = 0;
    const auto language = chinese ? ui::UiLanguage::Chinese : ui::UiLanguage::English;
    auto texts = drawn_texts(app);
    EXPECT_TRUE(shows(texts, "rows 251\u2013450 of 450")) << chinese;
    EXPECT_TRUE(shows(texts, ui::ui_text(language, ui::text_key::ShowOlderRows))) << chinese;
    app.prefs.transcript_item_limit = 400;  // shown 200 more
    EXPECT_TRUE(shows(drawn_texts(app), "rows 51\u2013450 of 450")) << chinese;
  }
}

// The exported file's tooltip writes the home folder as "~" only for a path inside it: a folder
// whose name merely starts with the home folder's is shown as it is.
TEST(ReplyExportStatus, TheSavedPathsTooltipShortensOnlyTheHomeFolder) {
  testing::offscreen_gui();
  testing::Harness h;
  App& app = h.app();
  app.ui_language = ui_language_for(false);
  testing::open_session_with(app, {testing::user(1, "Hi"), testing::reply(2, "Hello")});
  const char* was = std::getenv("HOME");
  const std::string kept_home = was ? was : "";
  const std::string home = (h.root() / "al").string();
  setenv("HOME", home.c_str(), 1);
  for (const auto& [saved, shown] : std::vector<std::pair<std::string, std::string>>{
           {(h.root() / "alice" / "r.md").string(), (h.root() / "alice" / "r.md").string()},
           {(h.root() / "al" / "Downloads" / "r.md").string(), "~/Downloads/r.md"}}) {
    app.transcript.item_notice = ItemNotice{NoticeText(std::string("reply exported")), saved, "2", 150};
    testing::ViewProbe probe(view_transcript(app), {900, 600});
    std::optional<toolkit::Rect> status;
    {
      toolkit::DrawnTextCollector drawn;
      (void)probe.render();
      for (const auto& l : drawn.lines())
        if (l.text == "reply exported") status = l.bounds;
    }
    ASSERT_TRUE(status) << saved;
    probe.hover(status->x + status->width / 2, status->y + status->height / 2);
    toolkit::DrawnTextCollector drawn;
    (void)probe.render();
    std::vector<std::string> texts;
    for (const auto& l : drawn.lines()) texts.push_back(l.text);
    EXPECT_TRUE(std::find(texts.begin(), texts.end(), shown) != texts.end()) << saved;
  }
  if (was) setenv("HOME", kept_home.c_str(), 1);
  else unsetenv("HOME");
}

vek::wire::SessionWireEvent record(const char* kind, double seq, const std::string& text) {
  json content = json::array({{{"type", "text"}, {"text", text}}});
  if (std::string_view(kind) == "user/message") return {kind, seq, seq, json{{"source", {{"kind", "user"}}}, {"content", content}}, false};
  return {kind, seq, seq, {{"message", {{"content", content}}}}, false};
}

// The Host's snapshot of a session holding `records`.
ev::Snapshot snapshot_of(const std::string& id, std::vector<vek::wire::SessionWireEvent> records) {
  protocol::SessionSnapshot s;
  s.session_id = id;
  s.records = std::move(records);
  return ev::Snapshot{std::move(s)};
}

// A session chosen again opens at once from what was kept when it was left: its transcript shows
// before the Host's snapshot comes, its replies are not parsed again, and the snapshot adds only
// what came since.
TEST(SessionSwitch, ASessionSeenBeforeOpensFromWhatWasKept) {
  testing::offscreen_gui();
  testing::Harness h;
  App& app = h.app();
  h.tick();
  h.inject(testing::connected());
  std::vector<vek::wire::SessionWireEvent> records;
  for (int i = 0; i < 30; ++i) {
    records.push_back(record("user/message", 2 * i + 1, "Question " + std::to_string(i)));
    records.push_back(record("assistant/message", 2 * i + 2, "Reply " + std::to_string(i) + " with **bold** words"));
  }
  h.deliver(msg::SessionOpen("s1"));
  h.inject(snapshot_of("s1", records));
  h.tick(2);
  ASSERT_TRUE(shows(drawn_texts(app), "Reply 0 with"));

  h.deliver(msg::SessionOpen("s2"));
  h.inject(snapshot_of("s2", {record("user/message", 1, "Another question")}));
  h.tick(2);
  EXPECT_FALSE(shows(drawn_texts(app), "Reply 0 with"));
  const auto parsed = app.transcript.derived_builds;
  (void)h.take_command_names();

  h.deliver(msg::SessionOpen("s1"));
  EXPECT_TRUE(shows(drawn_texts(app), "Reply 0 with")) << "the kept transcript waits for the snapshot";
  const auto sent = h.take_command_names();
  EXPECT_NE(std::find(sent.begin(), sent.end(), "FollowSession"), sent.end()) << "the session is followed again";
  records.push_back(record("assistant/message", 61, "Reply 30 came while another was shown"));
  h.inject(snapshot_of("s1", records));
  h.tick(2);
  EXPECT_TRUE(shows(drawn_texts(app), "Reply 0 with"));
  EXPECT_EQ(app.transcript.derived_builds, parsed + 1) << "replies parsed again";
  ASSERT_TRUE(app.session_model.open_session);
  ASSERT_EQ(app.session_model.open_session->items.size(), 61u);
  const auto* last = std::get_if<vek::wire::TranscriptEntry::Assistant>(&app.session_model.open_session->items.back().value);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->text, "Reply 30 came while another was shown");
  ASSERT_EQ(app.transcript.markdown_cache.count(61), 1u);
}

// A session left and shown again draws the replies it showed from what they built then, though its
// rows went with the other session shown: their texts (long diffs here) are not parsed again, and it
// draws what it drew before it was left.
TEST(SessionSwitch, ASessionShownAgainDrawsItsRepliesWithoutReadingThemAgain) {
  testing::offscreen_gui();
  testing::Harness h;
  App& app = h.app();
  h.tick();
  h.inject(testing::connected());
  std::string diff = "```diff\n";
  for (int i = 0; i < 300; ++i) diff += (i % 3 ? "+ added line " : "- removed line ") + std::to_string(i) + "\n";
  diff += "```\n";
  std::vector<vek::wire::SessionWireEvent> records;
  for (int i = 0; i < 4; ++i) {
    records.push_back(record("user/message", 2 * i + 1, "Question " + std::to_string(i)));
    records.push_back(record("assistant/message", 2 * i + 2, "Change " + std::to_string(i) + ":\n\n" + diff));
  }
  h.deliver(msg::SessionOpen("s1"));
  h.inject(snapshot_of("s1", records));
  h.tick(2);
  const auto first = drawn_texts(app);
  ASSERT_TRUE(shows(first, "Change 0:"));
  ASSERT_TRUE(shows(first, "+ added line 19"));

  h.deliver(msg::SessionOpen("s2"));
  h.inject(snapshot_of("s2", {record("user/message", 1, "Another question")}));
  h.tick(2);
  EXPECT_FALSE(shows(drawn_texts(app), "Change 0:"));

  h.deliver(msg::SessionOpen("s1"));
  h.inject(snapshot_of("s1", records));
  h.tick(2);
  const auto parsed = ui::markdown_documents_parsed();
  EXPECT_EQ(drawn_texts(app), first);
  EXPECT_EQ(ui::markdown_documents_parsed(), parsed) << "replies shown before were parsed again";
}

// Switching back to a session held, the Host sends its snapshot, goal and projections again: what
// brings nothing new changes no revision and the window builds and draws nothing for it, through
// the services' reports as the window takes them; what brings anything new does.
TEST(SessionSwitch, AHeldSessionsSnapshotThatBringsNothingDrawsNothing) {
  testing::offscreen_gui();
  testing::Harness h;
  App& app = h.app();
  h.tick();
  h.inject(testing::connected());
  std::vector<vek::wire::SessionWireEvent> records;
  for (int i = 0; i < 5; ++i) {
    records.push_back(record("user/message", 2 * i + 1, "Question " + std::to_string(i)));
    records.push_back(record("assistant/message", 2 * i + 2, "Reply " + std::to_string(i)));
  }
  const auto held_snapshot = [](std::vector<vek::wire::SessionWireEvent> r) {
    protocol::SessionSnapshot s;
    s.session_id = "s1";
    s.header = json{{"cwd", "/work/s1"}};
    s.records = std::move(r);
    return ev::Snapshot{std::move(s)};
  };
  const json goal = {{"goal", {{"id", "g"}, {"objective", "ship it"}, {"revision", 1}}}};
  const json title = {{"title", "Held"}};
  h.deliver(msg::SessionOpen("s1"));
  h.inject(held_snapshot(records));
  h.inject(ev::GoalSnapshot{"s1", goal});
  h.inject(ev::SessionProjections{"s1", title});
  h.tick(2);
  h.deliver(msg::SessionOpen("s2"));
  h.inject(ev::Snapshot{[] {
    protocol::SessionSnapshot s;
    s.session_id = "s2";
    s.header = json{{"cwd", "/work/s1"}};
    s.records = {record("user/message", 1, "Another question")};
    return s;
  }()});
  h.tick(2);
  h.deliver(msg::SessionOpen("s1"));
  h.tick(2);
  // Open at once from what was kept: the status line says so already, as its snapshot will.
  EXPECT_EQ(app.session_model.status_line, "session opened");
  // One wake of the services: its events, each a message of its own, and the step after them, as
  // the window's subscription hands them to update.
  const auto reported = [&](protocol::HostEvent e) {
    h.inject(std::move(e));
    bool changes = false;
    for (auto& m : app.take_host_events()) changes = app.update(std::move(m)).changes_view() || changes;
    return changes;
  };
  struct Again {
    const char* what;
    std::function<protocol::HostEvent()> event;
    bool shows;
  };
  const std::vector<Again> again = {
      {"the same snapshot", [&] { return held_snapshot(records); }, false},
      {"the same goal", [&] { return ev::GoalSnapshot{"s1", goal}; }, false},
      {"no goal", [&] { return ev::GoalSnapshot{"s1", std::nullopt}; }, false},
      {"the same projections", [&] { return ev::SessionProjections{"s1", title}; }, false},
      {"a new title", [&] { return ev::SessionProjections{"s1", json{{"title", "Held still"}}}; }, true},
      {"the goal's next revision", [&] { return ev::GoalSnapshot{"s1", json{{"goal", {{"id", "g"}, {"objective", "ship it"}, {"revision", 2}}}}}; }, true},
      {"a record more", [&] {
         records.push_back(record("assistant/message", 11, "Reply 5 came while another was shown"));
         return held_snapshot(records);
       }, true},
  };
  for (const auto& a : again) {
    SCOPED_TRACE(a.what);
    const auto revision = app.session_model.revision;
    EXPECT_EQ(reported(a.event()), a.shows);
    EXPECT_EQ(app.session_model.revision > revision, a.shows);
  }
  ASSERT_TRUE(app.session_model.open_session);
  EXPECT_EQ(app.session_model.open_session->items.size(), 11u);
}

// The transcript of a harness's App in a window of its own, drawn line by line, beside a window
// that draws the same afresh.
struct TranscriptWindow {
  testing::Harness h;
  App& app = h.app();
  toolkit::Runtime window{program()};
  TranscriptWindow() {
    h.tick();
    h.inject(testing::connected());
    window.resize({900, 700}, 1);
    window.start();
  }
  toolkit::Program program() {
    toolkit::Program p;
    p.update = [this](toolkit::Msg m) -> toolkit::Task {
      if (auto* message = m.get<Message>()) return app.update(*message);
      return {};
    };
    p.view = [this] { return view_transcript(app); };
    p.theme = [this] { return ui::app_theme(app.appearance); };
    return p;
  }
  static std::vector<std::string> lines_of(const toolkit::Runtime& rt) {
    toolkit::DrawnTextCollector drawn;
    (void)rt.render();
    std::vector<std::string> out;
    for (const auto& l : drawn.lines())
      out.push_back(fmt::format("{} at {},{} {}x{}", l.text, l.bounds.x, l.bounds.y, l.bounds.width, l.bounds.height));
    return out;
  }
  std::vector<std::string> drawn() {
    ++app.session_model.revision;
    window.send(toolkit::Msg(Message(msg::Tick())));
    window.process_messages();
    return lines_of(window);
  }
  std::vector<std::string> afresh() {
    toolkit::Runtime other(program());
    other.resize({900, 700}, 1);
    other.start();
    return lines_of(other);
  }
  void open(const std::string& id, std::vector<vek::wire::SessionWireEvent> records) {
    h.deliver(msg::SessionOpen(id));
    protocol::SessionSnapshot s;
    s.session_id = id;
    s.records = std::move(records);
    h.inject(ev::Snapshot{std::move(s)});
    h.tick(2);
  }
  void push(const vek::wire::SessionWireEvent& e) { model::transcript_push_event(*app.session_model.open_session, e); }
};

// A window switching back to a session seen before, whose snapshot brings a row more, draws what
// a window opening that session afresh draws (every line of text, where it stands): the rows drawn
// from the kept transcript stand at their new places once the snapshot comes (the page's first
// row moves on by one), the new one is built, and none shows what it showed before.
TEST(SessionSwitch, ASessionSeenBeforeDrawsWhatAFreshWindowDraws) {
  testing::offscreen_gui();
  TranscriptWindow w;
  testing::Harness& h = w.h;
  App& app = w.app;
  const auto drawn = [&] { return w.drawn(); };
  const auto afresh = [&] { return w.afresh(); };
  // The window draws the session chosen (a kept one as it was kept), then its snapshot.
  const auto open = [&](const std::string& id, std::vector<vek::wire::SessionWireEvent> records) {
    h.deliver(msg::SessionOpen(id));
    app.prefs.transcript_item_limit = 4;
    (void)drawn();
    protocol::SessionSnapshot s;
    s.session_id = id;
    s.records = std::move(records);
    h.inject(ev::Snapshot{std::move(s)});
    h.tick(2);
    app.prefs.transcript_item_limit = 4;  // a page of four rows: the last four items
  };
  std::vector<vek::wire::SessionWireEvent> records;
  for (int i = 0; i < 3; ++i) {
    records.push_back(record("user/message", 2 * i + 1, "Question " + std::to_string(i)));
    records.push_back(record("assistant/message", 2 * i + 2, "Reply " + std::to_string(i)));
  }
  open("s1", records);
  const auto first = drawn();
  ASSERT_TRUE(shows(first, "Question 1"));
  EXPECT_EQ(first, afresh());
  open("s2", {record("user/message", 1, "Another question")});
  EXPECT_EQ(drawn(), afresh());
  records.push_back(record("user/message", 7, "Question 3 came while another was shown"));
  open("s1", records);
  const auto back = drawn();
  EXPECT_TRUE(shows(back, "Question 3 came"));
  EXPECT_FALSE(shows(back, "Question 1"));
  EXPECT_EQ(back, afresh());
}

vek::wire::SessionWireEvent tool_call(double seq, const std::string& id, const std::string& command) {
  return {"tool/call", seq, seq, json{{"callId", id}, {"name", "bash"}, {"arguments", json{{"command", command}}.dump()}}, false};
}

vek::wire::SessionWireEvent tool_result(double seq, const std::string& id, const std::string& text, bool is_error) {
  return {"tool/result", seq, seq,
          json{{"message", {{"toolCallId", id}, {"isError", is_error}, {"content", json::array({{{"type", "text"}, {"text", text}}})}}}},
          false};
}

struct Step {
  const char* what;
  std::function<void()> change;
};

// Each change shows, and the window draws what a window drawing the session afresh draws.
void each_change_shows(TranscriptWindow& w, const std::vector<Step>& steps) {
  auto before = w.drawn();
  EXPECT_EQ(before, w.afresh());
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    const auto now = w.drawn();
    EXPECT_NE(now, before) << "the change does not show";
    EXPECT_EQ(now, w.afresh());
    before = now;
  }
}

// A tool card is a row kept across frames and, in the transcript's column, across switches: what
// it shows changing (its result coming, its steps opened, less detail, another session shown in
// between) draws what a window drawing the session afresh draws.
TEST(SessionSwitch, AKeptToolCardShowsWhatChangedAsAFreshWindowDoes) {
  testing::offscreen_gui();
  TranscriptWindow w;
  std::string output;
  for (int i = 1; i <= 30; ++i) output += "output line " + std::to_string(i) + "\n";
  const std::vector<vek::wire::SessionWireEvent> records = {record("user/message", 1, "Run the build"), tool_call(2, "call_7", "make all"),
                                                            record("assistant/message", 3, "Started the build.")};
  w.open("s1", records);
  ASSERT_TRUE(shows(w.drawn(), "make all"));
  const auto expand = [&] { w.window.send(toolkit::Msg(Message(msg::ToolStepExpandToggle("call_7")))); };
  each_change_shows(w, {{"its result came", [&] { w.push(tool_result(4, "call_7", output, false)); }},
                        {"its steps opened", expand},
                        {"less detail", [&] { w.app.prefs.tool_step_detailed = false; }},
                        {"another session shown in between, the detail back", [&] {
                           w.open("s2", {record("user/message", 1, "Another question")});
                           (void)w.drawn();
                           w.app.prefs.tool_step_detailed = true;
                           w.open("s1", records);
                           w.push(tool_result(4, "call_7", output, false));
                           expand();
                         }}});
}

// A closed block of tool steps is kept across frames while its header says the same: a call more,
// a call failing (the block kept closed) and the block opened show as a fresh window shows them.
TEST(SessionSwitch, AClosedBlockOfToolStepsShowsWhatChangedAsAFreshWindowDoes) {
  testing::offscreen_gui();
  TranscriptWindow w;
  w.open("s1", {record("user/message", 1, "Run the checks"), tool_call(2, "call_1", "make lint"), tool_result(3, "call_1", "clean", false),
                tool_call(4, "call_2", "make test"), tool_result(5, "call_2", "all passed", false),
                record("assistant/message", 6, "The checks pass.")});
  ASSERT_FALSE(shows(w.drawn(), "make lint")) << "the block is not closed";
  ASSERT_TRUE(w.app.session_model.open_session);
  const auto group = [&] { return w.app.session_model.open_session->items[1].seq(); };
  const auto set_open = [&](bool open) { w.window.send(toolkit::Msg(Message(msg::ToolGroupExpandSet({group(), open})))); };
  each_change_shows(w, {{"a call more", [&] { w.push(tool_call(7, "call_3", "make docs")); }},
                        {"its call failed, the block kept closed", [&] {
                           set_open(false);
                           w.push(tool_result(8, "call_3", "error: no such target", true));
                         }},
                        {"the block opened", [&] {
                           set_open(true);
                         }}});
}

// A session shown again draws its long code block from the pixels its lines gave, the line the
// view's edge cuts too: the block's paragraphs, whose glyphs went while another session was
// drawn, are not shaped again, and it shows the rows it showed when it was left.
TEST(SessionSwitch, ASessionShownAgainShapesNoneOfItsLongBlockAgain) {
  testing::offscreen_gui();
  TranscriptWindow w;
  std::string diff = "```diff\n";
  for (int i = 0; i < 300; ++i) diff += (i % 3 ? "+ added line " : "- removed line ") + std::to_string(i) + "\n";
  diff += "```\n";
  const std::vector<vek::wire::SessionWireEvent> records = {record("user/message", 1, "Show the change"),
                                                            record("assistant/message", 2, "The change:\n\n" + diff)};
  w.open("s1", records);
  // Drawn whole again and again, as after the window's height changed and changed back: its lines
  // drawn, then kept.
  for (const float height : {701.f, 700.f}) {
    w.window.resize({900, height}, 1);
    (void)w.drawn();
  }
  const auto shown = w.drawn();
  ASSERT_TRUE(shows(shown, "+ added line 298"));
  w.open("s2", {record("user/message", 1, "Another question")});
  for (int frame = 0; frame < 2; ++frame) (void)w.drawn();
  w.open("s1", records);
  const auto before = toolkit::shaped_counts();
  EXPECT_EQ(w.drawn(), shown);
  EXPECT_EQ(toolkit::shaped_counts().reshaped, before.reshaped) << "lines shown before were shaped again";
}

}  // namespace host_restart_test
}  // namespace veknative::app
