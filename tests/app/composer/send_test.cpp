// Sending the composer's prompt against the fake Host link: the busy-send table, the new-session
// path, the composer kept until the Host accepts, answers to questions and approvals, and the
// blocked-turn retry.
#include <gtest/gtest.h>

#include <variant>

#include "app/composer/actions.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/payloads.hpp"
#include "app/composer/views.hpp"
#include "app/sessions/messages.hpp"
#include "app/sessions/state.hpp"
#include "app/transcript/state.hpp"
#include "app_harness.hpp"
#include "app_operations.hpp"
#include "protocol/helpers.hpp"
#include "ui/text_keys/composer.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app {
namespace {

using testing::Harness;
namespace cmd = protocol::cmd;
namespace ev = protocol::ev;

using testing::commands_of;

protocol::HostEvent sessions(bool running) {
  ev::SessionList list;
  vek::wire::SessionSummary s;
  s.session_id = "s1";
  s.running = running;
  list.sessions.push_back(s);
  return list;
}

protocol::HostEvent turn_event(std::string kind, nlohmann::json data = nlohmann::json::object()) {
  vek::wire::SessionWireEvent e;
  e.kind = std::move(kind);
  e.seq = 5;
  e.data = std::move(data);
  return ev::Event{"s1", std::move(e)};
}

// A connected window with session s1 selected (busy or not) and its composer ready.
struct Composer {
  explicit Composer(bool busy = false) : h(english()) {
    testing::connect_chosen(h, {"w1"}, {sessions(busy)});
    model::set_selected_session(h.app().session_model, "s1");
    swap_draft(h.app().composer, std::string("s1"));
    h.tick();  // the features follow the selection
    h.take_commands();
  }
  App& app() { return h.app(); }
  std::string status() { return app().session_model.status_line; }
  void stage_image(std::string bytes = "\x89PNG-bytes") {
    app().composer.composer_images.push_back(
        ComposerImage{"a.png", "image/png", std::make_shared<const std::string>(std::move(bytes)), std::nullopt});
  }
  // The prompt commands sent by one dispatch (its background encoding run).
  std::vector<cmd::SendPrompt> send(bool alternate = false) {
    h.deliver(alternate ? msg::ComposerSendAlternate() : msg::ComposerSend());
    return commands_of<cmd::SendPrompt>(h.take_commands());
  }
  static testing::HarnessOptions english() {
    testing::HarnessOptions o;
    o.env = {{"LANG", "en_US.UTF-8"}};
    return o;
  }
  void accept_last() {
    ASSERT_FALSE(app().composer.prompt_road.deliveries.empty());
    h.inject(ev::PromptAccepted{"s1", app().composer.prompt_road.deliveries.back().request_id});
    h.tick();
  }
  Harness h;
};

TEST(SendPrompt, BusyBehaviourAndAlternateDecideSteerAndThePayload) {
  struct Row {
    bool busy;
    const char* behaviour;
    bool alternate;
    bool steer;
  };
  for (auto row : {Row{false, "queue", false, false}, Row{false, "steer", true, false},
                   Row{true, "queue", false, false}, Row{true, "queue", true, true},
                   Row{true, "steer", false, true}, Row{true, "steer", true, false},
                   Row{true, "anything", false, false}}) {
    SCOPED_TRACE(::testing::Message() << row.busy << " " << row.behaviour << " " << row.alternate);
    Composer c(row.busy);
    c.app().prefs.send_while_busy = row.behaviour;
    c.app().composer.composer_editor.set_text("  hello  \n");
    c.stage_image();
    auto sent = c.send(row.alternate);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].session_id, "s1");
    EXPECT_EQ(sent[0].text, "hello");
    EXPECT_EQ(sent[0].steer, row.steer);
    ASSERT_EQ(sent[0].images.size(), 1u);
    EXPECT_EQ(sent[0].images[0].data_base64, protocol::base64_encode("\x89PNG-bytes"));
    EXPECT_EQ(sent[0].images[0].media_type, "image/png");
    EXPECT_EQ(sent[0].images[0].name, "a.png");
    EXPECT_EQ(c.app().composer.prompt_queue.pending_payloads.size(), row.steer ? 0u : 1u);
    ASSERT_TRUE(c.app().composer.prompt_road.retries.count("s1"));
    EXPECT_EQ(c.app().composer.prompt_road.retries.at("s1").text, "hello");
  }
}

// The composer empties the moment a prompt goes, whatever the Host answers later: more Enter
// presses (a slow window takes them late) send nothing and add no line breaks, and the next prompt
// goes out with its own text only.
TEST(SendPrompt, TheComposerEmptiesTheMomentThePromptIsSent) {
  Composer c;
  c.app().composer.composer_editor.set_text("Bravo");
  c.stage_image();
  ASSERT_EQ(c.send().size(), 1u);
  EXPECT_EQ(c.app().composer.composer_editor.text(), "");
  EXPECT_TRUE(c.app().composer.composer_images.empty());
  EXPECT_EQ(testing::worded_in(c.app().composer.composer_notice), "sending to the Host…");

  toolkit::EditorAction enter;
  enter.kind = toolkit::EditorAction::Kind::Enter;
  for (int i = 0; i < 9; ++i) {
    c.h.deliver(msg::ComposerEdit(enter));  // what reaches the editor of an Enter with nothing to send
    EXPECT_TRUE(c.send().empty());
  }
  EXPECT_EQ(c.app().composer.composer_editor.text(), "") << "an Enter with nothing typed added a line break";
  toolkit::EditorAction shift_enter = enter;
  shift_enter.modifiers = toolkit::kShift;
  c.h.deliver(msg::ComposerEdit(shift_enter));
  EXPECT_EQ(c.app().composer.composer_editor.text(), "\n") << "Shift+Enter still breaks the line";
  c.app().composer.composer_editor.set_text({});

  // What is typed while the first is on its way stays, and is not sent before the first is taken.
  c.app().composer.composer_editor.set_text("Charlie");
  EXPECT_TRUE(c.send().empty());
  EXPECT_EQ(c.status(), "the last prompt is still on its way to the Host");
  c.accept_last();
  EXPECT_EQ(c.app().composer.composer_editor.text(), "Charlie");
  EXPECT_FALSE(c.app().composer.composer_notice);
  auto next = c.send();
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].text, "Charlie");
  EXPECT_EQ(c.app().composer.composer_editor.text(), "");
}

// A prompt the Host drops (refused, or, the link gone before the Host answered, not in the Host's
// records once they come) while the user typed the next one, or moved to another session: the
// prompt comes back ahead of what was typed, a blank line between, with both prompts' pictures; in
// the session's draft when the composer is another session's. The notice says where it went, in
// both languages.
TEST(SendPrompt, APromptDroppedWhileTheNextIsTypedComesBackBesideIt) {
  struct Case {
    const char* name;
    bool refused;      // else the link drops before the Host confirmed it
    bool other_session;
    const char* english;
    const char* chinese;
  };
  const std::vector<Case> cases = {
      {"refused, next typed", true, false, "not sent: no — your prompt is back in the composer, above what you typed since",
       "未发送：no——内容已放回输入框，在你之后输入的内容上方"},
      {"unconfirmed, next typed", false, false,
       "not sent: the Host's answer was lost, and its records show it did not take your prompt — your prompt is back in "
       "the composer, above what you typed since",
       "未发送：Host 的回复丢失了，它的记录显示没有收到这条消息——内容已放回输入框，在你之后输入的内容上方"},
      {"refused, another session open", true, true, "not sent: no — your prompt is back in the draft of its session",
       "未发送：no——内容已放回该会话的草稿"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Composer c;
    c.app().composer.composer_editor.set_text("first prompt");
    c.stage_image("FIRST");
    auto sent = c.send();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(c.app().composer.composer_editor.text(), "");
    c.app().composer.composer_editor.set_text("second, typed meanwhile");
    c.stage_image("SECOND");
    if (k.other_session) {
      model::set_selected_session(c.app().session_model, "s2");
      swap_draft(c.app().composer, std::string("s2"));
    }
    if (k.refused) {
      c.h.inject(ev::Error{"session/prompt", "bad/request", "no", sent[0].request_id.value_or("")});
    } else {
      c.h.inject(ev::Disconnected{"socket closed"});
      c.h.tick();
      // The prompt may have reached the Host: nothing comes back until its records tell.
      EXPECT_EQ(c.app().composer.composer_editor.text(), "second, typed meanwhile");
      EXPECT_EQ(testing::worded_in(c.app().composer.composer_notice),
                "The connection to the Host went before it answered: waiting for its records to tell whether it took "
                "your prompt.");
      protocol::SessionSnapshot records;
      records.session_id = "s1";
      c.h.inject(ev::Snapshot{std::move(records)});
    }
    c.h.tick();
    std::string text;
    std::vector<ComposerImage> images;
    if (k.other_session) {
      EXPECT_EQ(c.app().composer.composer_editor.text(), "") << "the other session's composer was touched";
      const ComposerDraft& draft = c.app().composer.composer_drafts["s1"];
      text = draft.text;
      images = draft.images;
    } else {
      text = c.app().composer.composer_editor.text();
      images = c.app().composer.composer_images;
    }
    EXPECT_EQ(text, "first prompt\n\nsecond, typed meanwhile");
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(*images[0].bytes, "FIRST");
    EXPECT_EQ(*images[1].bytes, "SECOND");
    EXPECT_EQ(testing::worded_in(c.app().composer.composer_notice), k.english);
    EXPECT_EQ(testing::worded_in(c.app().composer.composer_notice, ui::UiLanguage::Chinese), k.chinese);
  }
}

// A session the Host no longer has takes no prompt: the composer keeps it and says why in words
// (either language), with no session id, method or code; the notice stays with that session and
// does not follow the user into another.
TEST(SendPrompt, ALostSessionsComposerSaysItCannotSendThere) {
  Composer c;
  c.app().session_model.session_not_on_host = "s1";
  c.app().composer.composer_editor.set_text("still there?");
  EXPECT_TRUE(c.send().empty()) << "a prompt went to a session the Host does not have";
  EXPECT_EQ(c.app().composer.composer_editor.text(), "still there?");
  EXPECT_EQ(testing::worded_in(c.app().composer.composer_notice),
            "This session is no longer on this Host, so nothing can be sent to it: your prompt stays in the composer.");
  EXPECT_EQ(testing::worded_in(c.app().composer.composer_notice, ui::UiLanguage::Chinese),
            "此会话已不在这个 Host 上，无法再向它发送：内容仍在输入框中。");
  EXPECT_TRUE(dock_plan(c.app()).notice);
  model::set_selected_session(c.app().session_model, "s2");
  swap_draft(c.app().composer, std::string("s2"));
  c.h.tick();
  EXPECT_FALSE(dock_plan(c.app()).notice) << "the lost session's notice followed the user into another session";
  model::set_selected_session(c.app().session_model, "s1");
  swap_draft(c.app().composer, std::string("s1"));
  c.h.tick();
  EXPECT_TRUE(dock_plan(c.app()).notice) << "the notice is gone from its own session";
}

TEST(SendPrompt, APromptThatNeverReachedTheHostStaysInTheComposer) {
  {  // the Host client refuses it (it was between connections)
    Composer c;
    c.app().composer.composer_editor.set_text("hello");
    c.stage_image();
    auto sent = c.send();
    ASSERT_EQ(sent.size(), 1u);
    c.h.inject(ev::Error{"SendPrompt", "host/disconnected", "SendPrompt was not sent: the connection was lost",
                         sent[0].request_id.value_or("")});
    c.h.tick();
    EXPECT_EQ(c.app().composer.composer_editor.text(), "hello");
    EXPECT_EQ(c.app().composer.composer_images.size(), 1u);
    EXPECT_EQ(testing::worded_in(c.app().composer.composer_notice), "not sent: the Host is not connected — your prompt is still in the composer");
    EXPECT_TRUE(c.app().composer.prompt_queue.pending_payloads.empty());
    // Sending again works once the Host is back.
    EXPECT_EQ(c.send().size(), 1u);
  }
  {  // the Host refused the call, then the connection dropped for the next one
    Composer c;
    c.app().composer.composer_editor.set_text("one");
    auto sent = c.send();
    ASSERT_EQ(sent.size(), 1u);
    c.h.inject(ev::Error{"session/prompt", "bad/request", "no", sent[0].request_id.value_or("")});
    c.h.tick();
    EXPECT_EQ(c.app().composer.composer_editor.text(), "one");
    EXPECT_EQ(testing::worded_in(c.app().composer.prompt_notice), "Host refused: no");
    EXPECT_EQ(c.app().composer.prompt_notice_details, "session/prompt [bad/request]");
    ASSERT_EQ(c.send().size(), 1u);
    c.h.inject(ev::Disconnected{"socket closed"});
    c.h.tick();
    EXPECT_EQ(c.app().composer.composer_editor.text(), "") << "put back before the Host's records said anything";
    protocol::SessionSnapshot records;
    records.session_id = "s1";
    c.h.inject(ev::Snapshot{std::move(records)});
    c.h.tick();
    EXPECT_EQ(c.app().composer.composer_editor.text(), "one");
    EXPECT_EQ(testing::worded_in(c.app().composer.composer_notice),
              "not sent: the Host's answer was lost, and its records show it did not take your prompt — your prompt "
              "is still in the composer");
  }
  {  // the link went while the picture was being encoded: the prompt goes to no Host
    Composer c;
    c.app().composer.composer_editor.set_text("late");
    c.stage_image();
    auto encoding = c.h.dispatch(msg::ComposerSend());
    EXPECT_TRUE(commands_of<cmd::SendPrompt>(c.h.take_commands()).empty());
    c.h.inject(ev::Disconnected{"socket closed"});
    c.h.tick();
    for (const auto& m : c.h.runner.run(encoding)) c.h.deliver(m);
    EXPECT_TRUE(commands_of<cmd::SendPrompt>(c.h.take_commands()).empty());
    EXPECT_EQ(c.app().composer.composer_editor.text(), "late");
    EXPECT_EQ(c.app().composer.composer_images.size(), 1u);
  }
  {  // no Host client at all
    Composer c;
    c.h.stop_host_client();
    c.app().composer.composer_editor.set_text("hello");
    EXPECT_TRUE(c.send().empty());
    EXPECT_EQ(c.app().composer.composer_editor.text(), "hello");
    EXPECT_EQ(testing::worded_in(c.app().composer.composer_notice), "not sent: the Host is not connected; your prompt stays in the composer");
    EXPECT_TRUE(c.app().composer.prompt_road.deliveries.empty());
  }
}

// The window moves onto another Host while a prompt's answer is lost: only the old Host could tell
// what became of it, so it is waited for no more; it is back where it was typed, and the composer
// sends to the new Host again.
TEST(SendPrompt, AnotherHostLetsGoOfThePromptsOnlyTheOldOneCouldSettle) {
  Composer c;
  c.app().composer.composer_editor.set_text("one");
  ASSERT_EQ(c.send().size(), 1u);
  c.h.inject(ev::Disconnected{"socket closed"});
  c.h.tick();
  ASSERT_EQ(c.app().composer.prompt_road.unknown.size(), 1u);
  testing::carried(c.h, [&](EffectSink& e) { c.app().switch_to_host(vek::wire::parse_host_url("http://127.0.0.1:9/?token=t").value(), e); });
  EXPECT_TRUE(c.app().composer.prompt_road.unknown.empty()) << "a prompt of the old Host is still waited for";
  EXPECT_EQ(c.app().composer.composer_editor.text(), "one");
  testing::connect_chosen(c.h, {"w1"}, {sessions(false)});
  model::set_selected_session(c.app().session_model, "s1");
  c.h.tick();
  c.h.take_commands();
  EXPECT_EQ(c.send().size(), 1u) << "the composer still waits for the old Host";
}

TEST(SendPrompt, RefusalsBeforeSending) {
  Composer c;
  c.app().composer.composer_editor.set_text("   \n ");
  EXPECT_TRUE(c.send().empty());
  EXPECT_EQ(c.app().composer.composer_notice, std::nullopt);

  c.app().composer.composer_editor.set_text("x");
  c.app().composer.prompt_road.restoring_images.insert("s1");
  EXPECT_TRUE(c.send().empty());
  EXPECT_EQ(c.status(), "restoring the original images before sending…");
  c.app().composer.prompt_road.restoring_images.clear();

  c.app().session_model.selected_session_id.reset();
  EXPECT_TRUE(c.send().empty());
  EXPECT_EQ(c.status(), "open a session before sending");
  EXPECT_EQ(c.app().composer.composer_editor.text(), "x");
}

TEST(SendPrompt, TheNewSessionPathHoldsThePromptAndCreatesTheSession) {
  Composer c;
  c.h.deliver(msg::SessionNew());
  c.h.take_commands();
  c.app().composer.composer_editor.set_text("first prompt");
  c.stage_image();
  c.h.deliver(msg::ComposerSend());
  auto created = commands_of<cmd::CreateSession>(c.h.take_commands());
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].workspace_id, "w1");
  EXPECT_EQ(c.status(), "creating session…");
  ASSERT_TRUE(c.app().composer.pending_first_prompt);
  EXPECT_EQ(c.app().composer.pending_first_prompt->text, "first prompt");
  EXPECT_EQ(c.app().composer.pending_first_prompt->images.size(), 1u);
  EXPECT_EQ(c.app().composer.composer_editor.text(), "first prompt");  // not reset on this path

  // A creation under way ignores further sends.
  c.h.deliver(msg::ComposerSend());
  EXPECT_TRUE(c.h.take_commands().empty());

  // Disconnected: refused before anything else.
  c.app().sessions.new_session->creating = false;
  c.app().session_model.connection = model::Connection::Disconnected;
  c.h.deliver(msg::ComposerSend());
  EXPECT_EQ(c.status(), "connect to the Host before sending");
  EXPECT_TRUE(c.h.take_commands().empty());
}

TEST(BlockedTurn, IsSentAgainOnceThenTheTextComesBack) {
  Composer c;
  c.app().composer.composer_editor.set_text("do it");
  ASSERT_EQ(c.send().size(), 1u);
  c.accept_last();
  ASSERT_EQ(c.app().composer.composer_editor.text(), "");

  const nlohmann::json blocked = {{"reason", {{"kind", "blocked"}}}};
  c.h.inject(turn_event("turn/end", blocked));
  c.h.tick();
  auto again = commands_of<cmd::SendPrompt>(c.h.take_commands());
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].text, "do it");
  EXPECT_EQ(testing::worded_in(c.app().composer.prompt_notice), std::string(ui::ui_text_en(ui::text_key::HostRefusedTurnBefore)));

  c.h.inject(turn_event("turn/end", blocked));
  c.h.tick();
  EXPECT_TRUE(commands_of<cmd::SendPrompt>(c.h.take_commands()).empty());
  EXPECT_EQ(c.app().composer.composer_editor.text(), "do it");
  EXPECT_EQ(testing::worded_in(c.app().composer.composer_notice), std::string(ui::ui_text_en(ui::text_key::HostRefusedTurnAgainTurnEndedBlockedYour)));

  // A third blocked end finds no record; a turn that started discards the record.
  c.h.inject(turn_event("turn/end", blocked));
  c.h.tick();
  EXPECT_TRUE(c.h.take_commands().empty());
  c.app().composer.composer_editor.set_text("next");
  ASSERT_EQ(c.send().size(), 1u);
  c.h.inject(turn_event("step/start"));
  c.h.inject(turn_event("turn/end", blocked));
  c.h.tick();
  EXPECT_TRUE(commands_of<cmd::SendPrompt>(c.h.take_commands()).empty());
}

TEST(BlockedTurn, NewTextInTheComposerIsKept) {
  Composer c;
  c.app().composer.composer_editor.set_text("first");
  ASSERT_EQ(c.send().size(), 1u);
  c.accept_last();
  const nlohmann::json blocked = {{"reason", {{"kind", "blocked"}}}};
  c.h.inject(turn_event("turn/end", blocked));
  c.h.tick();
  c.h.take_commands();
  c.app().composer.composer_editor.set_text("typed meanwhile");
  c.h.inject(turn_event("turn/end", blocked));
  c.h.tick();
  EXPECT_EQ(c.app().composer.composer_editor.text(), "typed meanwhile");
  EXPECT_EQ(testing::worded_in(c.app().composer.composer_notice), std::string(ui::ui_text_en(ui::text_key::HostRefusedTurnAgainTurnEndedBlockedPrompt)));
}

TEST(RefusalNotice, MethodsCodesAndTheWriterHeldText) {
  Composer c;
  c.h.inject(ev::Error{"settings/replace", "x", "y"});
  c.h.tick();
  EXPECT_FALSE(c.app().composer.prompt_notice);
  c.h.inject(ev::Error{"session.export", "", "disk full"});
  c.h.tick();
  EXPECT_EQ(testing::worded_in(c.app().composer.prompt_notice), "Host refused: disk full");
  EXPECT_EQ(c.app().composer.prompt_notice_details, "session.export");
  c.h.inject(ev::Error{"session/prompt", "gateway/disconnected", "gone"});
  c.h.tick();
  EXPECT_EQ(testing::worded_in(c.app().composer.prompt_notice), "Host refused: disk full");
  c.h.inject(ev::Error{"session/prompt", "session/writer-held", "held"});
  c.h.tick();
  EXPECT_EQ(testing::worded_in(c.app().composer.prompt_notice), std::string(ui::ui_text_en(ui::text_key::SessionStillOwnedBy)));
  c.h.inject(ev::PromptAccepted{"s1", std::nullopt});
  c.h.tick();
  EXPECT_FALSE(c.app().composer.prompt_notice);
}

// ---- answers ----

model::PendingQuestion question_request() {
  model::PendingQuestion r;
  r.agent_id = "s1";
  r.event_id = "ev-1";
  r.client_id = "client-7";
  vek::wire::PendingQuestion single;
  single.id = "q1";
  single.question = "Which?";
  single.options = {{"A", std::nullopt}, {"B", std::nullopt}};
  vek::wire::PendingQuestion multi = single;
  multi.id = "q2";
  multi.multi_select = true;
  multi.options = {{"x", std::nullopt}, {"y", std::nullopt}};
  vek::wire::PendingQuestion free_text = single;
  free_text.id = "q3";
  r.questions = {single, multi, free_text};
  return r;
}

TEST(QuestionAnswers, TheResultCarriesEveryAnswerInKeyOrder) {
  Composer c;
  c.app().session_model.questions.push_back(question_request());
  testing::prune_question_state(c.app());
  c.h.deliver(msg::QuestionOptionToggle({"ev-1", "A", 0}));
  EXPECT_EQ(c.app().transcript.question_index.at("ev-1"), 1u);  // a single choice moves the card on
  c.h.deliver(msg::QuestionOptionToggle({"ev-1", "y", 1}));
  c.h.deliver(msg::QuestionOptionToggle({"ev-1", "x", 1}));
  c.h.deliver(msg::QuestionCustomText({"ev-1", "  \n", 2}));

  c.h.deliver(msg::QuestionSubmit({"ev-1", "client-7"}));
  EXPECT_EQ(c.status(), "answer question 3 first");
  EXPECT_TRUE(c.h.take_commands().empty());
  EXPECT_EQ(c.app().session_model.questions.size(), 1u);

  c.h.deliver(msg::QuestionCustomText({"ev-1", "  because\n", 2}));
  c.h.deliver(msg::QuestionCustomText({"ev-1", "why", 0}));
  c.h.deliver(msg::QuestionSubmit({"ev-1", "client-7"}));
  auto answers = commands_of<cmd::AnswerEvent>(c.h.take_commands());
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].client_id, "client-7");
  EXPECT_EQ(answers[0].event_id, "ev-1");
  EXPECT_EQ(answers[0].outcome.dump(),
            R"({"kind":"result","value":{"answers":[{"custom":"why","id":"q1","selected":["A"]},)"
            R"({"id":"q2","selected":["y","x"]},{"custom":"because","id":"q3","selected":[]}]}})");
  EXPECT_EQ(c.status(), "answers submitted");
  // The card and its answers wait for the Host's verdict; a second submit sends nothing meanwhile.
  ASSERT_EQ(c.app().session_model.questions.size(), 1u);
  EXPECT_TRUE(c.app().session_model.questions[0].answering);
  c.h.deliver(msg::QuestionSubmit({"ev-1", "client-7"}));
  EXPECT_TRUE(c.h.take_commands().empty());

  // Refused: the card stays with the reason and the answers, ready to be sent again.
  c.h.inject(protocol::ev::EventAnswered{"ev-1", "client-7", false, "events/unknown-client", "stale"});
  c.h.tick();
  ASSERT_EQ(c.app().session_model.questions.size(), 1u);
  EXPECT_EQ(c.app().session_model.questions[0].refusal, (model::AnswerRefusal{"events/unknown-client", "stale"}));
  EXPECT_EQ(c.app().transcript.question_answers.at("ev-1")[0], std::vector<std::string>{"A"});
  c.h.deliver(msg::QuestionSubmit({"ev-1", "client-7"}));
  EXPECT_EQ(commands_of<cmd::AnswerEvent>(c.h.take_commands()).size(), 1u);

  // Taken: the card and its answers go.
  c.h.inject(protocol::ev::EventAnswered{"ev-1", "client-7", true, "", ""});
  c.h.tick();
  EXPECT_TRUE(c.app().session_model.questions.empty());
  EXPECT_FALSE(c.app().transcript.question_answers.count("ev-1"));
  EXPECT_TRUE(c.app().transcript.question_custom_answers.empty());
  EXPECT_FALSE(c.app().transcript.question_index.count("ev-1"));
}

TEST(QuestionAnswers, SingleChoiceTogglesAndPaging) {
  Composer c;
  c.app().session_model.questions.push_back(question_request());
  testing::prune_question_state(c.app());
  c.h.deliver(msg::QuestionGoTo({"ev-1", 9}));
  EXPECT_EQ(c.app().transcript.question_index.at("ev-1"), 2u);
  c.h.deliver(msg::QuestionGoTo({"ev-1", 0}));
  c.h.deliver(msg::QuestionOptionToggle({"ev-1", "B", 0}));
  c.h.deliver(msg::QuestionGoTo({"ev-1", 0}));
  c.h.deliver(msg::QuestionOptionToggle({"ev-1", "B", 0}));  // the same option again clears it
  EXPECT_TRUE(c.app().transcript.question_answers.at("ev-1")[0].empty());
  EXPECT_EQ(c.app().transcript.question_index.at("ev-1"), 0u);
  c.h.deliver(msg::QuestionOptionToggle({"ev-1", "A", 7}));  // out of range: nothing
  c.h.deliver(msg::QuestionSubmit({"nope", "c"}));           // not pending: nothing
  EXPECT_TRUE(c.h.take_commands().empty());
}

TEST(Approvals, OutcomeAndStatus) {
  for (bool approve : {true, false}) {
    Composer c;
    model::PendingApproval a;
    a.event_id = "ap-1";
    a.client_id = "cl";
    c.app().session_model.approvals.push_back(a);
    c.h.deliver(msg::ApprovalDecide({"ap-1", "cl", approve}));
    auto answers = commands_of<cmd::AnswerEvent>(c.h.take_commands());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].event_id, "ap-1");
    EXPECT_EQ(answers[0].outcome.dump(),
              approve ? R"({"kind":"result","value":"allowed-once"})" : R"({"kind":"result","value":"rejected"})");
    EXPECT_EQ(c.status(), approve ? "approved" : "rejected");
    ASSERT_EQ(c.app().session_model.approvals.size(), 1u);  // until the Host takes it
    c.h.inject(protocol::ev::EventAnswered{"ap-1", "cl", true, "", ""});
    c.h.tick();
    EXPECT_TRUE(c.app().session_model.approvals.empty());
  }
}

// Answers carry the client id of the events stream that sent the interaction last, not the one a
// stale view held.
TEST(Approvals, AnswerCarriesTheCurrentStreamsClientId) {
  Composer c;
  protocol::ev::Waterfall first{"approval/request", "ap-1", "s1", nlohmann::json::object(), "old"};
  c.h.inject(first);
  c.h.inject(testing::connected());
  protocol::ev::Waterfall again = first;
  again.client_id = "new";
  c.h.inject(again);
  c.h.tick();
  ASSERT_EQ(c.app().session_model.approvals.size(), 1u);
  c.h.deliver(msg::ApprovalDecide({"ap-1", "old", true}));
  auto answers = commands_of<cmd::AnswerEvent>(c.h.take_commands());
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].client_id, "new");
}

}  // namespace
}  // namespace veknative::app
