// A window on the scripted fake Host, through the real Host client, when the answer to a prompt
// is lost on its way back: the window knows the prompt taken only when the Host's records name its
// request id, never sends or puts back a prompt the Host took, puts back one whose records show it
// was not taken, and says in words (either language) what it knows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/payloads.hpp"
#include "app/composer/state.hpp"
#include "app/sessions/messages.hpp"
#include "app/sessions/state.hpp"
#include "app_harness.hpp"
#include "protocol/client_fixture.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "window_runtime.hpp"

namespace veknative::app {
namespace answer_lost_test {

using nlohmann::json;
using namespace std::chrono_literals;
using fakes::FakeHost;
using fakes::RpcReply;
using fakes::StreamScript;

json text_content(const std::string& text) { return json::array({{{"type", "text"}, {"text", text}}}); }

json prompt_event(int seq, const std::string& text, const std::string& request) {
  json source{{"kind", "user"}};
  if (!request.empty()) source["rpcId"] = request;
  return {{"type", "user/message"}, {"seq", seq}, {"time", seq}, {"data", {{"source", source}, {"content", text_content(text)}}}};
}

// A Host with one idle session whose records it keeps: every follow of it opens with a snapshot of
// them, and each prompt call is answered as the test says (the call's request id is kept).
struct ScriptedHost {
  ScriptedHost() {
    host.on_rpc("session/list", RpcReply::ok({{"items", json::array({{{"sessionId", "s1"}, {"running", false}}})}}));
    host.on_stream("session/follow", [this](const std::string& stream, const json&) {
      std::lock_guard lock(mutex);
      follow = stream;
      ++follows;
      json records = json::array();
      for (const auto& e : events) records.push_back({{"event", e}});
      StreamScript s;
      s.items.push_back({{"type", "snapshot"}, {"header", {{"title", "Notes"}}}, {"cursor", events.size()}, {"records", records}});
      return s;
    });
    StreamScript control;
    control.items.push_back({{"type", "baseline"}, {"value", {{"projections", {{"s1", {{"values", json::object()}}}}}}}});
    host.on_stream("session/control", control);
    host.on_rpc("session/prompt", [this](const json& args) {
      std::lock_guard lock(mutex);
      const json& request = args["request"];
      requests.push_back(request.value("requestId", std::string()));
      return answer(requests.back(), request["content"][0].value("text", std::string()));
    });
  }
  // Sends records the session holds on its live follow.
  void send_live(const std::vector<json>& records) {
    std::string stream;
    {
      std::lock_guard lock(mutex);
      stream = follow;
    }
    for (const auto& e : records) host.send_item(stream, {{"type", "event"}, {"event", e}});
  }
  std::vector<std::string> prompt_requests() {
    std::lock_guard lock(mutex);
    return requests;
  }
  int follow_count() {
    std::lock_guard lock(mutex);
    return follows;
  }

  FakeHost host;
  std::mutex mutex;
  std::vector<json> events{prompt_event(1, "Read the notes.", "earlier-request")};
  std::string follow;
  int follows = 0;
  std::vector<std::string> requests;
  // The Host's answer to a prompt call (its request id, its text), called under `mutex`: taken and
  // answered, by default.
  std::function<RpcReply(const std::string&, const std::string&)> answer = [](const std::string&, const std::string&) {
    return RpcReply::ok(json::object());
  };
};

struct WindowOnHost {
  explicit WindowOnHost(FakeHost& host) : h(testing::english()), run(host) {
    testing::offscreen_gui();
    h.tick();
    h.app().sessions.auto_selected = true;
    run.start();
  }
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
  App& app() { return h.app(); }
  // The session is open with its records in; the composer holds `text` and sends it.
  void open_and_send(const std::string& text) {
    h.deliver(msg::SessionOpen("s1"));
    ASSERT_TRUE(until([&] { return app().session_model.open_session && !app().session_model.open_session->events.empty(); }));
    app().composer.composer_editor.set_text(text);
    h.deliver(msg::ComposerSend());
  }
  bool settled() {
    const auto& road = h.app().composer.prompt_road;
    return road.deliveries.empty() && road.unknown.empty();
  }
  // The lines the window draws now, in `language`.
  std::string screen(ui::UiLanguage language) {
    h.app().ui_language = language;
    testing::WindowRuntime window(h);
    toolkit::DrawnTextCollector drawn;
    (void)window.render();
    std::string all;
    for (const auto& l : drawn.lines()) all += l.text + " ";
    return all;
  }
  std::string notice(ui::UiLanguage language) {
    const auto& n = h.app().composer.composer_notice;
    return n ? n->render(language) : std::string();
  }

  testing::Harness h;
  protocol::testing::ClientRun run;
  std::size_t fed = 0;
};

// The Host takes the prompt and runs it, but its answer to the call is lost (the connection is
// cut): whether the record naming the request came before the loss was seen or after it, the
// window neither puts the prompt back nor sends it again, and says that the Host took it.
TEST(AnswerLost, APromptTheHostRanIsNeitherPutBackNorSentAgain) {
  struct Case {
    const char* name;
    bool record_before_loss;
  };
  for (const Case c : {Case{"record first", true}, Case{"loss first", false}}) {
    SCOPED_TRACE(c.name);
    ScriptedHost host;
    std::vector<json> ran;
    host.answer = [&](const std::string& request, const std::string& text) {
      // The Host takes the prompt into its records and runs it; then its answer is cut.
      ran = {prompt_event(2, text, request), {{"type", "turn/end"}, {"seq", 3}, {"time", 3}, {"data", {{"reason", {{"kind", "done"}}}}}}};
      host.events.insert(host.events.end(), ran.begin(), ran.end());
      return c.record_before_loss ? RpcReply::drop().after(400ms) : RpcReply::drop();
    };
    WindowOnHost w(host.host);
    App& app = w.app();
    w.open_and_send("Summarise the notes.");
    ASSERT_TRUE(w.until([&] { return host.prompt_requests().size() == 1; }));
    // The records stream live before the answer is cut; else the window finds them by asking.
    if (c.record_before_loss) {
      std::vector<json> live;
      {
        std::lock_guard lock(host.mutex);
        live = ran;
      }
      host.send_live(live);
    }
    ASSERT_TRUE(w.until([&] { return w.settled(); })) << "the prompt is never settled";
    (void)w.until([] { return false; }, 200ms);

    EXPECT_EQ(app.composer.composer_editor.text(), "") << "a prompt the Host ran is put back";
    EXPECT_EQ(w.notice(ui::UiLanguage::English), "The Host's answer was lost, but its records show it took your prompt.");
    EXPECT_EQ(w.notice(ui::UiLanguage::Chinese), "Host 的回复丢失了，但它的记录显示已收到这条消息。");
    const std::string shown = app.composer.prompt_notice ? app.composer.prompt_notice->render(ui::UiLanguage::English) : "";
    EXPECT_EQ(shown.find("refused"), std::string::npos) << shown;
    // Enter on the empty composer sends nothing again.
    w.h.deliver(msg::ComposerSend());
    (void)w.until([] { return false; }, 200ms);
    EXPECT_EQ(host.prompt_requests().size(), 1u) << "the prompt went to the Host twice";
  }
}

// The answer is lost and the Host never took the prompt: the window asks for the session's records
// again, and once they (from before the prompt left on) name no such request, the prompt comes back
// to the composer. A Host whose records hold a prompt naming no request cannot say: the prompt
// comes back with the words that it may have been sent, and nothing sends it.
TEST(AnswerLost, APromptTheRecordsDoNotNameComesBackInWords) {
  struct Case {
    const char* name;
    bool unnamed_record;  // a prompt of the records names no request (a Host that echoes none)
    std::string english, chinese;
  };
  for (const Case& c : {Case{"named records", false,
                             "not sent: the Host's answer was lost, and its records show it did not take your prompt — "
                             "your prompt is still in the composer",
                             "未发送：Host 的回复丢失了，它的记录显示没有收到这条消息——内容仍在输入框中"},
                        Case{"unnamed record", true,
                             "The Host's answer was lost, and its records cannot tell whether it took your prompt: it "
                             "may have been sent; look at the transcript before you send it again — your prompt is "
                             "still in the composer",
                             "Host 的回复丢失了，它的记录无法确认是否收到了这条消息：它可能已经发出；再次发送前请先查看对话记录"
                             "——内容仍在输入框中"}}) {
    SCOPED_TRACE(c.name);
    ScriptedHost host;
    host.answer = [&](const std::string&, const std::string&) {
      // A guest's prompt reached the Host meanwhile: another request, or none named (the call runs
      // under the script's lock).
      host.events.push_back(prompt_event(2, "Another prompt.", c.unnamed_record ? "" : "guest-request"));
      return RpcReply::drop();
    };
    WindowOnHost w(host.host);
    App& app = w.app();
    w.open_and_send("Summarise the notes.");
    ASSERT_TRUE(w.until([&] { return !app.composer.prompt_road.unknown.empty(); }));
    EXPECT_EQ(app.composer.composer_editor.text(), "") << "put back before the Host's records said anything";
    EXPECT_EQ(w.notice(ui::UiLanguage::English),
              "The Host's answer was lost: waiting for its records to tell whether it took your prompt.");
    ASSERT_TRUE(w.until([&] { return w.settled(); })) << "the window never asks the Host's records";
    EXPECT_GE(host.follow_count(), 2);
    EXPECT_EQ(app.composer.composer_editor.text(), "Summarise the notes.");
    EXPECT_EQ(w.notice(ui::UiLanguage::English), c.english);
    EXPECT_EQ(w.notice(ui::UiLanguage::Chinese), c.chinese);
    EXPECT_EQ(host.prompt_requests().size(), 1u) << "sent again by itself";
  }
}

// Failures of the prompt call read as what happened: a Host's refusal names its words, a Host
// whose answer is a bare HTTP failure or a cut connection is no refusal; neither shows the call,
// the URL or a code.
TEST(AnswerLost, AFailedCallSaysWhatHappenedNotRefused) {
  struct Case {
    const char* name;
    RpcReply reply;
    bool refused;
  };
  for (const Case& c : {Case{"Host refusal", RpcReply::error("session/busy", "the session is busy"), true},
                        Case{"bad gateway", RpcReply::http(502, "bad gateway"), false},
                        Case{"cut", RpcReply::drop(), false}}) {
    SCOPED_TRACE(c.name);
    ScriptedHost host;
    host.answer = [&](const std::string&, const std::string&) { return c.reply; };
    WindowOnHost w(host.host);
    App& app = w.app();
    w.open_and_send("Summarise the notes.");
    ASSERT_TRUE(w.until([&] { return host.prompt_requests().size() == 1 && app.composer.prompt_road.deliveries.empty(); }));
    (void)w.until([] { return false; }, 100ms);
    std::string shown = w.notice(ui::UiLanguage::English);
    if (app.composer.prompt_notice) shown += " | " + app.composer.prompt_notice->render(ui::UiLanguage::English);
    EXPECT_EQ(shown.find("refused") != std::string::npos, c.refused) << shown;
    for (const char* internal : {"session/prompt", "http://", "POST", "502"})
      EXPECT_EQ(shown.find(internal), std::string::npos) << internal << " in " << shown;
    if (c.refused) {
      EXPECT_NE(shown.find("the session is busy"), std::string::npos) << shown;
    }
  }
}

// The answer to an approval reaches the Host but its reply is lost: the card does not read as
// refused, and it does not stay open under the finished turn once the records show the Host went
// on (the call's result, the turn's end); the answer stays as a line.
TEST(AnswerLost, AnApprovalWhoseReplyIsLostGoesOnceTheRecordsShowTheHostWentOn) {
  for (const bool by_result : {true, false}) {
    SCOPED_TRACE(by_result ? "the call's result" : "the turn's end");
    ScriptedHost host;
    host.events.push_back({{"type", "turn/start"}, {"seq", 2}, {"time", 2}, {"data", json::object()}});
    host.events.push_back({{"type", "tool/call"}, {"seq", 3}, {"time", 3},
                           {"data", {{"callId", "call_1"}, {"name", "bash"}, {"arguments", "{}"}}}});
    host.host.hold_interaction({"approval/request", "ap-1", "s1", {{"toolName", "bash"}, {"callId", "call_1"}}});
    host.host.queue_rpc("$events/result", RpcReply::drop());
    WindowOnHost w(host.host);
    App& app = w.app();
    const auto& cards = app.session_model.approvals;
    w.h.deliver(msg::SessionOpen("s1"));
    ASSERT_TRUE(w.until([&] { return app.session_model.open_session && cards.size() == 1; }));
    w.h.deliver(msg::ApprovalDecide({"ap-1", cards[0].client_id, true}));
    ASSERT_TRUE(w.until([&] { return host.host.requests_to("/api/$events/result").size() == 1; }));
    (void)w.until([] { return false; }, 300ms);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_FALSE(cards[0].refusal) << "a lost reply reads as the Host's refusal";
    EXPECT_TRUE(cards[0].answering);
    // The card says what it waits for, in either language, as the composer does of a prompt's.
    const std::string english = w.screen(ui::UiLanguage::English), chinese = w.screen(ui::UiLanguage::Chinese);
    EXPECT_NE(english.find("waiting for its records to tell whether it took your answer"), std::string::npos) << english;
    EXPECT_NE(chinese.find("以确认它是否收到了你的回答"), std::string::npos) << chinese;
    w.app().ui_language = ui::UiLanguage::English;

    std::vector<json> went_on;
    if (by_result)
      went_on.push_back({{"type", "tool/result"}, {"seq", 4}, {"time", 4},
                         {"data", {{"message", {{"toolCallId", "call_1"}, {"content", text_content("done")}}}}}});
    went_on.push_back({{"type", "turn/end"}, {"seq", 5}, {"time", 5}, {"data", {{"reason", {{"kind", "done"}}}}}});
    host.send_live(went_on);
    ASSERT_TRUE(w.until([&] { return cards.empty(); })) << "the card stays open under the finished turn";
    const auto& answered = app.session_model.answered;
    EXPECT_TRUE(std::any_of(answered.begin(), answered.end(), [](const auto& a) { return a.event_id == "ap-1"; }));
  }
}

}  // namespace answer_lost_test
}  // namespace veknative::app
