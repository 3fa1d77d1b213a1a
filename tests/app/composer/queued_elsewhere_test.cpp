// A window on the scripted fake Host, through the real Host client, that finds in its store the
// prompts an earlier run left queued in several sessions: each session's are offered when the user
// opens it, settled by that session's own records; an offer left unanswered comes back with its
// session; the prompts of a session the Host no longer has are offered where the composer can take
// them, and never sent to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/composer/actions.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/state.hpp"
#include "app/sessions/messages.hpp"
#include "app/sessions/state.hpp"
#include "app/window/state.hpp"
#include "app_harness.hpp"
#include "protocol/client_fixture.hpp"
#include "protocol/helpers.hpp"
#include "queue_store/queue_store.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "window_runtime.hpp"

namespace veknative::app {
namespace queued_elsewhere_test {

using nlohmann::json;
using namespace std::chrono_literals;
using fakes::FakeHost;
using fakes::RpcReply;
using fakes::StreamScript;
using queue_store::QueuedPrompt;
namespace fs = std::filesystem;

json prompt_event(int seq, const std::string& text, const std::string& request) {
  json source{{"kind", "user"}, {"rpcId", request}};
  return {{"type", "user/message"},
          {"seq", seq},
          {"time", seq},
          {"data", {{"source", source}, {"content", json::array({{{"type", "text"}, {"text", text}}})}}}};
}

// The session a call's arguments name, wherever the call puts it.
std::string session_named(const json& v) {
  if (v.is_object()) {
    if (auto it = v.find("sessionId"); it != v.end() && it->is_string()) return it->get<std::string>();
    for (const auto& [_, member] : v.items())
      if (auto found = session_named(member); !found.empty()) return found;
  }
  return {};
}

// The Host has "Notes" (s1) and "Refactor" (s2), each with records of its own; "gone" was a
// session of the earlier run that it no longer has. It records every prompt call.
struct TwoSessionHost {
  TwoSessionHost() {
    json items = json::array();
    for (const auto& [id, title] : std::map<std::string, std::string>{{"s1", "Notes"}, {"s2", "Refactor"}})
      items.push_back({{"sessionId", id}, {"running", false}, {"projections", {{"values", {{"title", title}}}}}});
    host.on_rpc("session/list", RpcReply::ok({{"items", items}}));
    host.on_stream("session/follow", [this](const std::string&, const json& args) {
      const std::string id = session_named(args);
      StreamScript failed;
      failed.error = json{{"code", "session/not-found"}, {"message", "session " + id + " does not exist"}};
      if (forgotten.count(id)) return failed;
      json records = json::array();
      for (const auto& e : events[id]) records.push_back({{"event", e}});
      StreamScript s;
      s.items.push_back({{"type", "snapshot"}, {"header", {{"title", id}}}, {"cursor", records.size()}, {"records", records}});
      return s;
    });
    host.on_stream("session/control", [this](const std::string&, const json&) {
      json projections = json::object();
      for (const char* id : {"s1", "s2"}) projections[id] = {{"values", {{"inbox", {{"next-turn", queued[id]}}}}}};
      StreamScript control;
      control.items.push_back({{"type", "baseline"}, {"value", {{"projections", projections}}}});
      return control;
    });
    host.on_rpc("session/prompt", [this](const json& args) {
      std::lock_guard lock(mutex);
      prompts.push_back({session_named(args), args["request"]["content"][0].value("text", std::string())});
      return RpcReply::ok(json::object());
    });
  }
  std::vector<std::pair<std::string, std::string>> prompt_calls() {
    std::lock_guard lock(mutex);
    return prompts;
  }

  FakeHost host;
  // s2's records: the earlier run's first queued prompt ran there (its request named), the second
  // did not.
  std::map<std::string, std::vector<json>> events{
      {"s1", {prompt_event(1, "Read the notes.", "r-notes")}},
      {"s2", {prompt_event(1, "Start.", "r-start"), prompt_event(2, "Rename the module.", "r-a")}}};
  // The Host's queue of each session, and the sessions whose follow it fails as a Host does that
  // no longer has them (set before the window starts).
  std::map<std::string, json> queued{{"s1", json::array()}, {"s2", json::array()}};
  std::set<std::string> forgotten;
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> prompts;  // session, text
};

QueuedPrompt row(std::string id, std::string text, std::string request, std::uint64_t after) {
  QueuedPrompt r;
  r.item_id = std::move(id);
  r.text = std::move(text);
  r.request_id = std::move(request);
  r.after_seq = after;
  return r;
}

// What the earlier run left: two prompts queued in s2 after its first record, two in "gone" (the
// first with a picture), none in s1.
testing::HarnessOptions left_by_an_earlier_run(testing::HarnessOptions o) {
  o.prepare_root = [](const fs::path& root) {
    auto store = queue_store::QueueStore::open_at(root / queue_store::kQueueDatabaseName);
    ASSERT_TRUE(store);
    ASSERT_TRUE(queue_store::queue_store_replace_session(
        *store, "s2", {row("a", "Rename the module.", "r-a", 1), row("b", "Run the tests.", "r-b", 1)}));
    auto g1 = row("g1", "Look at the logs.", "r-g1", 4), g2 = row("g2", "Fix the flaky test.", "r-g2", 4);
    g1.images = 1;
    g1.session_title = g2.session_title = "Old work";  // as the earlier run listed it
    ASSERT_TRUE(queue_store::queue_store_replace_session(*store, "gone", {g1, g2}));
    queue_store::QueuedPayload picture;
    picture.images.push_back({"image/png", protocol::base64_encode("PNG-BYTES"), "shot.png", std::nullopt});
    ASSERT_TRUE(queue_store::queue_store_put_payload(*store, queue_payload_key("gone", "g1"), picture));
  };
  return o;
}

struct WindowOnHost {
  explicit WindowOnHost(FakeHost& host, testing::HarnessOptions options = testing::english(), bool earlier_run = true)
      : h(earlier_run ? left_by_an_earlier_run(std::move(options)) : std::move(options)), run(host) {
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
  const std::optional<QueueRestoreOffer>& offer() { return h.app().composer.queue_restore_offer; }
  // Opens the session, from the list of sessions as a user does, and waits until its records are in.
  void open(const std::string& id) {
    ASSERT_TRUE(until([&] { return app().session_model.sessions_loaded; })) << "the Host's list never came";
    h.deliver(msg::SessionOpen(id));
    ASSERT_TRUE(until([&] {
      const auto& open = app().session_model.open_session;
      return open && open->session_id == id && !open->events.empty();
    })) << id << " never opened";
  }
  std::vector<std::string> offered() {
    std::vector<std::string> ids;
    if (offer())
      for (const auto& r : offer()->items) ids.push_back(r.item_id);
    return ids;
  }
  std::vector<std::string> stored(const std::string& session) {
    std::vector<std::string> ids;
    if (auto* store = app().queue_store.existing())
      if (auto rows = queue_store::queue_store_load_session(*store, session))
        for (const auto& r : *rows) ids.push_back(r.item_id);
    return ids;
  }
  // The lines the window draws now.
  std::string screen() {
    testing::WindowRuntime window(h);
    toolkit::DrawnTextCollector drawn;
    (void)window.render();
    (void)window.render();
    std::string all;
    for (const auto& l : drawn.lines()) all += l.text + " ";
    return all;
  }
  // Whether the screen shows `said`, across the lines it wraps into (Chinese wraps with no blank).
  static bool shows(const std::string& screen, std::string said, bool chinese) {
    const auto squeeze = [chinese](std::string t) {
      std::string out;
      for (char ch : t)
        if (!(ch == ' ' && (chinese || (!out.empty() && out.back() == ' ')))) out += ch;
      return out;
    };
    return squeeze(screen).find(squeeze(std::move(said))) != std::string::npos;
  }

  testing::Harness h;
  protocol::testing::ClientRun run;
  std::size_t fed = 0;
};

// Opened in "Notes", the window says where the other prompts wait and offers the lost session's
// where they can be taken; "Refactor" offers its own once opened, less what its records show it
// ran; left unanswered, the offer comes back with its session, and queued again it goes to that
// session once.
TEST(QueuedElsewhere, EachSessionOffersItsOwnWhenOpenedAndLeavingLosesNothing) {
  TwoSessionHost host;
  WindowOnHost w(host.host);
  w.open("s1");
  ASSERT_TRUE(w.until([&] { return w.app().window.notice_line.has_value(); })) << "no word of the other sessions";
  EXPECT_EQ(w.app().window.notice_line->render(ui::UiLanguage::English),
            "Queued messages from the last run wait in 1 other session(s): Refactor. Each session offers its own when you open it.");
  EXPECT_EQ(w.app().window.notice_line->render(ui::UiLanguage::Chinese),
            "上次运行留下的排队消息还在另外 1 个会话中：Refactor。打开其中的会话时，会询问如何处理它们。");
  // The lost session's prompts are offered in "Notes"; kept, they wait for the next start.
  ASSERT_TRUE(w.offer());
  EXPECT_TRUE(w.offer()->lost);
  EXPECT_EQ(w.offer()->session_id, "gone");
  w.h.deliver(msg::QueueRestoreLater());
  EXPECT_FALSE(w.offer());
  EXPECT_EQ(w.stored("gone"), (std::vector<std::string>{"g1", "g2"}));

  w.open("s2");
  ASSERT_TRUE(w.until([&] { return w.offer().has_value(); })) << "Refactor's prompts are never offered";
  EXPECT_FALSE(w.app().window.notice_line) << "the window still says prompts wait in the session the user is in";
  EXPECT_EQ(w.offer()->session_id, "s2");
  EXPECT_FALSE(w.offer()->lost);
  EXPECT_EQ(w.offered(), (std::vector<std::string>{"b"})) << "a prompt its records show ran is offered";

  // Away to "Notes" and back, the offer unanswered: it goes with its session and comes back with it.
  w.open("s1");
  EXPECT_FALSE(w.offer()) << "Refactor's offer stands over Notes";
  EXPECT_EQ(w.stored("s2"), (std::vector<std::string>{"b"}));
  w.open("s2");
  ASSERT_TRUE(w.until([&] { return w.offer().has_value(); })) << "the offer left unanswered never comes back";
  EXPECT_EQ(w.offered(), (std::vector<std::string>{"b"}));

  w.h.deliver(msg::QueueRestoreAccept());
  ASSERT_TRUE(w.until([&] { return !host.prompt_calls().empty() && w.app().composer.prompt_road.deliveries.empty(); }));
  (void)w.until([] { return false; }, 200ms);
  EXPECT_EQ(host.prompt_calls(), (std::vector<std::pair<std::string, std::string>>{{"s2", "Run the tests."}}));
  EXPECT_FALSE(w.offer());
}

// The work a message starts goes out with that message's task, not with a later step: answered
// "Later" while "Refactor" shows, the lost session's offer gives way to Refactor's own, whose
// records show a prompt of the earlier run ran, and that prompt's picture goes by the answer's task.
TEST(QueuedElsewhere, TheAnswerThatShowsAPromptRanLetsItsPictureGoByItsOwnTask) {
  TwoSessionHost host;
  testing::HarnessOptions options = left_by_an_earlier_run(testing::english());
  options.prepare_root = [earlier = options.prepare_root](const fs::path& root) {
    earlier(root);
    auto store = queue_store::QueueStore::open_at(root / queue_store::kQueueDatabaseName);
    ASSERT_TRUE(store);
    queue_store::QueuedPayload picture;
    picture.images.push_back({"image/png", protocol::base64_encode("PNG-BYTES"), "ran.png", std::nullopt});
    ASSERT_TRUE(queue_store::queue_store_put_payload(*store, queue_payload_key("s2", "a"), picture));
  };
  WindowOnHost w(host.host, std::move(options), false);
  w.open("s1");
  ASSERT_TRUE(w.until([&] { return w.offer().has_value(); })) << "the lost session's prompts are never offered";
  w.open("s2");
  ASSERT_TRUE(w.offer());
  ASSERT_EQ(w.offer()->session_id, "gone") << "the lost session's offer gave way before it was answered";
  App& app = w.app();
  const auto picture = [&] {
    return queue_store::queue_store_read_payload(*app.queue_store.existing(), queue_payload_key("s2", "a"), "");
  };
  ASSERT_TRUE(picture() && *picture());
  // The answer alone: its task runs, and no step of the window follows it.
  for (auto& answer : w.h.runner.run(app.update(msg::QueueRestoreLater()))) w.h.deliver(std::move(answer));
  EXPECT_EQ(w.offered(), (std::vector<std::string>{"b"})) << "a prompt its records show ran is offered";
  ASSERT_TRUE(picture());
  EXPECT_FALSE(*picture()) << "the picture of a prompt that ran waits for a later step to go";
}

// The prompts of a session the Host no longer has go into the composer of the session in view,
// in their order and with their picture, by the offer's default; nothing is sent, and they leave
// the store. The card and the notice say so in either language.
TEST(QueuedElsewhere, ALostSessionsPromptsGoIntoTheComposerInViewNotToTheHost) {
  for (const bool chinese : {false, true}) {
    SCOPED_TRACE(chinese ? "Chinese" : "English");
    TwoSessionHost host;
    testing::HarnessOptions options = testing::english();
    if (chinese) options.env = {{"LANG", "zh_CN.UTF-8"}};
    WindowOnHost w(host.host, options);
    w.open("s1");
    ASSERT_TRUE(w.until([&] { return w.offer() && w.offer()->lost; })) << "the lost session's prompts are never offered";
    const std::string card = w.screen();
    for (const char* said : chinese ? std::vector<const char*>{"此会话已不在这个 Host 上，无法再发送到那里", "放入输入框", "暂时保留"}
                                    : std::vector<const char*>{"which is no longer on this Host, so they cannot be sent there", "Put them in the composer",
                                                             "Keep them for now"})
      EXPECT_TRUE(WindowOnHost::shows(card, said, chinese)) << said << " not on the card:\n" << card;
    EXPECT_TRUE(WindowOnHost::shows(card, "Old work", chinese)) << "the card does not say where they were:\n" << card;
    EXPECT_FALSE(WindowOnHost::shows(card, chinese ? "继续排队" : "Queue them again", chinese)) << "offered to be sent to a lost session";

    w.h.deliver(msg::QueueRestoreTake());
    EXPECT_FALSE(w.offer() && w.offer()->lost);
    EXPECT_EQ(w.app().composer.composer_editor.text(), "Look at the logs.\n\nFix the flaky test.");
    ASSERT_EQ(w.app().composer.composer_images.size(), 1u) << "the picture stays behind";
    EXPECT_EQ(*w.app().composer.composer_images[0].bytes, "PNG-BYTES");
    ASSERT_TRUE(w.app().composer.composer_notice);
    EXPECT_EQ(w.app().composer.composer_notice->render(chinese ? ui::UiLanguage::Chinese : ui::UiLanguage::English),
              chinese ? "“Old work”中排队的消息已放入输入框：尚未发送；在这里发送前请先检查。"
                      : "The messages queued in “Old work” are in the composer: nothing was sent; look them over before you send them here.");
    (void)w.until([] { return false; }, 200ms);
    EXPECT_TRUE(host.prompt_calls().empty()) << "a lost session's prompt was sent";
    EXPECT_TRUE(w.stored("gone").empty());
  }
}

// A session the Host lists but fails to follow, as one it no longer has: its queue, mirrored when it
// was opened, is offered once the user is in another session, and taken into that composer; the
// lost session itself is sent nothing.
TEST(QueuedElsewhere, ASessionLostWhileOpenOffersItsQueueOnceTheUserLeavesIt) {
  TwoSessionHost host;
  host.queued["s2"] = json::array({{{"id", "q1"},
                                    {"content", json::array({{{"type", "text"}, {"text", "Deploy it."}}})},
                                    {"source", {{"kind", "user"}, {"rpcId", "r-q1"}}}}});
  host.forgotten.insert("s2");
  WindowOnHost w(host.host, testing::english(), false);
  w.open("s1");
  w.h.deliver(msg::SessionOpen("s2"));
  ASSERT_TRUE(w.until([&] { return w.app().session_model.session_not_on_host == std::optional<std::string>("s2"); }));
  EXPECT_EQ(w.stored("s2"), (std::vector<std::string>{"q1"}));
  const auto rows = queue_store::queue_store_load_session(*w.app().queue_store.existing(), "s2");
  ASSERT_TRUE(rows && rows->size() == 1);
  EXPECT_EQ((*rows)[0].session_title, std::optional<std::string>("Refactor")) << "the row does not keep where it was";
  EXPECT_FALSE(w.offer()) << "offered in the lost session itself, whose composer sends nothing";
  w.open("s1");
  ASSERT_TRUE(w.until([&] { return w.offer().has_value(); })) << "the lost session's queue is never offered";
  EXPECT_TRUE(w.offer()->lost);
  EXPECT_EQ(w.offer()->session_id, "s2");
  EXPECT_EQ(w.offered(), (std::vector<std::string>{"q1"}));
  EXPECT_TRUE(WindowOnHost::shows(w.screen(), "Refactor", false)) << "the card does not say where they were";
  w.h.deliver(msg::QueueRestoreTake());
  EXPECT_EQ(w.app().composer.composer_editor.text(), "Deploy it.");
  (void)w.until([] { return false; }, 200ms);
  EXPECT_TRUE(host.prompt_calls().empty());
  EXPECT_TRUE(w.stored("s2").empty());
}

}  // namespace queued_elsewhere_test
}  // namespace veknative::app
