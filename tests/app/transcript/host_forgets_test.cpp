// A window on the scripted fake Host, through the real Host client, when the Host that comes back
// is not the one that left: a session the new Host does not have stops running and says so, its
// queued prompts kept; a card the new Host has not sent again takes no answer and says that it
// waits for the Host; an answer the Host calls not open reads as such, in the user's words.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/composer/state.hpp"
#include "app/sessions/state.hpp"
#include "app/app.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/views.hpp"
#include "app/composer/payloads.hpp"
#include "app/core/shared_helpers.hpp"
#include "app/sessions/messages.hpp"
#include "app/sessions/views.hpp"
#include "app/transcript/views.hpp"
#include "app_harness.hpp"
#include "protocol/client_fixture.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "ui/helpers.hpp"
#include "view_probe.hpp"

namespace veknative::app {
namespace host_forgets_test {

using nlohmann::json;
using namespace std::chrono_literals;
using fakes::FakeHost;
using fakes::RpcReply;
using fakes::StreamScript;

json record(const char* kind, int seq, json data) {
  return {{"event", {{"type", kind}, {"seq", seq}, {"time", seq}, {"data", std::move(data)}}}};
}

json text_content(const std::string& text) { return json::array({{{"type", "text"}, {"text", text}}}); }

// The Host of the first life: the session s1 runs a turn whose tool call waits, two prompts queued
// behind it.
void script_first_life(FakeHost& host) {
  host.on_rpc("session/list", RpcReply::ok({{"items", json::array({{{"sessionId", "s1"}, {"running", true}}})}}));
  host.on_stream("session/follow", [](const std::string&, const json&) {
    StreamScript s;
    s.items.push_back({{"type", "snapshot"},
                       {"header", {{"title", "Cleaning"}}},
                       {"cursor", 3},
                       {"records", json::array({record("user/message", 1, {{"source", {{"kind", "user"}}}, {"content", text_content("Clean the build.")}}),
                                                record("turn/start", 2, json::object()),
                                                record("tool/call", 3, {{"callId", "call_1"}, {"name", "bash"},
                                                                        {"arguments", json{{"command", "rm -rf build"}}.dump()}})})}});
    return s;
  });
  const json queued = json::array({{{"id", "q-1"}, {"content", text_content("Then run the tests.")}},
                                   {{"id", "q-2"}, {"content", text_content("And write the notes.")}}});
  StreamScript control;
  control.items.push_back({{"type", "baseline"}, {"value", {{"projections", {{"s1", {{"values", {{"inbox", {{"next-turn", queued}}}}}}}}}}}});
  host.on_stream("session/control", control);
}

// The Host started anew without the session: it lists none and fails its follow.
void script_without_the_session(FakeHost& host) {
  host.on_rpc("session/list", RpcReply::ok({{"items", json::array()}}));
  StreamScript failed;
  failed.error = json{{"code", "session/not-found"}, {"message", "session s1 does not exist"}};
  host.on_stream("session/follow", failed);
  StreamScript control;
  control.items.push_back({{"type", "baseline"}, {"value", {{"projections", json::object()}}}});
  host.on_stream("session/control", control);
}

// The App of a window with a real Host client to the fake: what the App asks goes to the client,
// what the client reads comes to the App.
struct WindowOnHost {
  explicit WindowOnHost(FakeHost& host) : h(testing::english()), run(host) {
    testing::offscreen_gui();
    h.tick();
    h.app().sessions.auto_selected = true;  // the test chooses the session
    run.start();
  }
  // Carries both ways until `done` holds (or the time is up).
  bool until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      for (auto& command : h.take_commands()) run.send(std::move(command));
      run.settle(10ms);
      for (; fed < run.seen.size(); ++fed) h.inject(run.seen[fed]);
      h.tick();
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
    }
  }
  std::size_t connections() const {
    return static_cast<std::size_t>(std::count_if(run.seen.begin(), run.seen.end(), [](const protocol::HostEvent& e) {
      return std::holds_alternative<protocol::ev::Connected>(e);
    }));
  }
  App& app() { return h.app(); }

  testing::Harness h;
  protocol::testing::ClientRun run;
  std::size_t fed = 0;
};

std::vector<std::string> drawn(const toolkit::Element& view, toolkit::Size size = {900, 700}) {
  toolkit::DrawnTextCollector collector;
  (void)toolkit::render_to_image(view, size, 1, ui::app_theme(0));
  std::vector<std::string> out;
  for (const auto& l : collector.lines()) out.push_back(l.text);
  return out;
}

bool shows(const std::vector<std::string>& texts, std::string_view part) {
  return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& t : texts) out += t + " | ";
  return out;
}

// The session runs a turn and has two prompts queued; the Host is killed and a Host that does not
// have the session answers on its port. The window stops running the session (no Stop, no running
// line, the header no longer "Running"), says in words, in either language, that the session is no
// longer on this Host and that its two queued prompts were not sent, and keeps them listed.
TEST(HostForgets, ASessionTheNewHostDoesNotHaveStopsRunningAndSaysSo) {
  FakeHost host;
  script_first_life(host);
  WindowOnHost w(host);
  App& app = w.app();
  ASSERT_TRUE(w.until([&] { return w.connections() == 1; }));
  w.h.deliver(msg::SessionOpen("s1"));
  ASSERT_TRUE(w.until([&] {
    return app.session_model.open_session && app.session_model.open_session->turn_running &&
           model::read_next_turn_inbox(app.session_model, "s1").size() == 2;
  }));
  ASSERT_EQ(session_header_plan(app).status, HostStatus::Running);
  ASSERT_TRUE(composer_plan(app).running);

  script_without_the_session(host);
  ASSERT_TRUE(host.restart(50ms));
  ASSERT_TRUE(w.until([&] { return w.connections() == 2 && host.mux_connections() >= 2; }));
  // The follow of the new connection fails: the window settles on what that means.
  EXPECT_TRUE(w.until([&] { return !open_session_busy(app.session_model); }, 3s)) << "the session runs on for ever";
  EXPECT_EQ(session_header_plan(app).status, HostStatus::Connected);
  EXPECT_FALSE(composer_plan(app).running) << "Stop stays";
  const auto transcript = drawn(view_transcript(app));
  EXPECT_FALSE(shows(transcript, "Agent is running")) << joined(transcript);
  EXPECT_FALSE(shows(transcript, "waiting to send")) << joined(transcript);
  EXPECT_TRUE(shows(transcript, "Then run the tests.")) << "the queued prompts are not kept in view: " << joined(transcript);
  EXPECT_EQ(model::read_next_turn_inbox(app.session_model, "s1").size(), 2u);

  for (const auto& [language, words] : std::vector<std::pair<ui::UiLanguage, std::string>>{
           {ui::UiLanguage::English, "This session is no longer on this Host"},
           {ui::UiLanguage::English, "Its 2 queued message(s) were not sent"},
           {ui::UiLanguage::Chinese, "此会话已不在这个 Host 上"},
           {ui::UiLanguage::Chinese, "它的 2 条排队消息没有发出去"}}) {
    SCOPED_TRACE(words);
    app.ui_language = language;
    const auto banner = view_connection_banner(app);
    ASSERT_TRUE(banner) << "nothing is said";
    const auto texts = drawn(*banner);
    EXPECT_TRUE(shows(texts, words)) << joined(texts);
    EXPECT_FALSE(shows(texts, "session/not-found")) << joined(texts);
  }
  app.ui_language = ui::UiLanguage::English;

  // The Host has the session again (it came back with it): the session opens and the note goes.
  script_first_life(host);
  w.h.deliver(msg::SessionOpen("s1"));
  ASSERT_TRUE(w.until([&] { return !app.session_model.session_not_on_host.has_value(); }));
  EXPECT_FALSE(view_connection_banner(app));
}

// The Host holds an approval; it is killed and one that does not hold it answers on its port. Until
// the new Host sends the card again it takes no answer: the card says that it waits for the Host,
// and a click sends nothing. A card the new Host holds takes its answer; when the Host calls that
// answer not open (the question ended meanwhile), the window says "This question is no longer
// open" (and its Chinese), never the event's id, the call or the Host's code.
TEST(HostForgets, ACardNotSentAgainWaitsAndALateAnswerReadsAsClosed) {
  FakeHost host;
  script_first_life(host);
  host.hold_interaction({"approval/request", "ap-1", "s1", {{"toolName", "bash"}, {"reason", "Deletes the build folder"}}});
  WindowOnHost w(host);
  App& app = w.app();
  w.h.deliver(msg::SessionOpen("s1"));
  ASSERT_TRUE(w.until([&] { return app.session_model.open_session && app.session_model.approvals.size() == 1; }));
  const auto before = drawn(view_transcript(app));
  ASSERT_TRUE(shows(before, "Allow once")) << joined(before);
  ASSERT_FALSE(shows(before, "Waiting for the Host")) << joined(before);

  host.forget_interactions();
  ASSERT_TRUE(host.restart(50ms));
  ASSERT_TRUE(w.until([&] { return w.connections() == 2 && app.session_model.open_session; }));
  ASSERT_EQ(app.session_model.approvals.size(), 1u) << "the card waits for the Host's moment (the window's clock stands)";
  const auto waiting = drawn(view_transcript(app));
  EXPECT_TRUE(shows(waiting, "Waiting for the Host")) << joined(waiting);
  w.h.deliver(msg::ApprovalDecide({"ap-1", app.session_model.approvals[0].client_id, true}));
  (void)w.until([] { return false; }, 300ms);  // what a click sent has had its time to go out
  EXPECT_TRUE(host.requests_to("/api/$events/result").empty()) << "an answer went to a Host that does not hold the card";
  EXPECT_FALSE(app.session_model.approvals[0].answering);

  // The new Host holds one of its own; it ends while the answer is on its way.
  host.hold_interaction({"approval/request", "ap-2", "s1", {{"toolName", "bash"}}});
  ASSERT_TRUE(w.until([&] {
    const auto& cards = app.session_model.approvals;
    return std::any_of(cards.begin(), cards.end(), [](const model::PendingApproval& a) { return a.event_id == "ap-2"; });
  }));
  host.forget_interactions();
  host.queue_rpc("$events/result", RpcReply::error("events/not-pending", "event ap-2 is not waiting for an answer"));
  const auto card = std::find_if(app.session_model.approvals.begin(), app.session_model.approvals.end(),
                                 [](const model::PendingApproval& a) { return a.event_id == "ap-2"; });
  w.h.deliver(msg::ApprovalDecide({"ap-2", card->client_id, true}));
  ASSERT_TRUE(w.until([&] { return host.requests_to("/api/$events/result").size() == 1 && app.composer.prompt_notice; }));
  ASSERT_TRUE(w.until([&] {
    return std::none_of(app.session_model.approvals.begin(), app.session_model.approvals.end(),
                        [](const model::PendingApproval& a) { return a.event_id == "ap-2"; });
  }));
  for (const auto& [language, words] : std::vector<std::pair<ui::UiLanguage, std::string>>{
           {ui::UiLanguage::English, "This question is no longer open"}, {ui::UiLanguage::Chinese, "这个问题已不再等待回答"}}) {
    const std::string notice = app.composer.prompt_notice->render(language);
    EXPECT_EQ(notice, words);
    const std::string shown = notice + " " + app.composer.prompt_notice_details + " " + app.session_model.status_line;
    for (const char* internal : {"ap-2", "$events/result", "not-pending", "events/"})
      EXPECT_EQ(shown.find(internal), std::string::npos) << internal << " in: " << shown;
  }
}

}  // namespace host_forgets_test
}  // namespace veknative::app
