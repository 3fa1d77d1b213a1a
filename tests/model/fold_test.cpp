// Scripted Host events folded into the session model: model, status texts, effects and revision.
#include <functional>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/session_model.hpp"

namespace veknative::model {
namespace {

namespace ev = protocol::ev;
using nlohmann::json;
using protocol::HostEvent;

vek::wire::SessionWireEvent wire_event(std::string kind, double seq, double time = 0, json data = json::object()) {
  return vek::wire::SessionWireEvent{std::move(kind), seq, time, std::move(data), false};
}

SessionSummary summary(std::string id) {
  SessionSummary s;
  s.session_id = std::move(id);
  return s;
}

HostEvent snapshot(std::string id, std::vector<vek::wire::SessionWireEvent> records = {},
                   json header = json::object()) {
  protocol::SessionSnapshot s;
  s.session_id = std::move(id);
  s.header = std::move(header);
  s.records = std::move(records);
  return ev::Snapshot{std::move(s)};
}

HostEvent event_of(std::string session, vek::wire::SessionWireEvent e) {
  return ev::Event{std::move(session), std::move(e)};
}

// One scripted step: the event, the effects it must return, whether the revision grows, the
// note for the status line afterwards (unchecked when none) and a check of the model.
struct Step {
  std::string name;
  HostEvent event;
  std::vector<SessionModelEffect> effects;
  bool bumps = true;
  std::optional<StatusNote> status = {};
  std::function<void(const SessionModel&)> check = {};
};

void run_script(SessionModel& m, std::vector<Step> steps) {
  for (auto& step : steps) {
    SCOPED_TRACE(step.name);
    const auto before = m.revision;
    const auto effects = apply_host_event(m, std::move(step.event));
    EXPECT_EQ(effects, step.effects);
    EXPECT_EQ(m.revision, before + (step.bumps ? 1 : 0));
    if (step.status) {
      EXPECT_EQ(m.status_note, step.status);
    }
    if (step.check) step.check(m);
  }
}

TEST(Fold, InitialState) {
  SessionModel m;
  EXPECT_FALSE(m.status_note);
  EXPECT_EQ(m.revision, 0u);
  EXPECT_EQ(m.connection, Connection::NotYet);
  EXPECT_EQ(session_title(m), "No session");
}

TEST(Fold, ConnectionSessionsAndTheOpenSessionGuard) {
  SessionModel m;
  run_script(m, {
      {"connected without a session", ev::Connected{}, {effect::RefreshSessions{}}, true, StatusNote{Note::Connected},
       [](const SessionModel& m) { EXPECT_EQ(m.connection, Connection::Connected); }},
      {"session list", ev::SessionList{{summary("aaa-1"), summary("bbb-2")}}, {}, true, StatusNote{Note::SessionCount, {{"count", "2"}}},
       [](const SessionModel& m) { EXPECT_TRUE(m.sessions_loaded); }},
      {"snapshot without selection opens and selects",
       snapshot("aaa-1", {wire_event("turn/start", 1, 10), wire_event("todo/write", 2, 11, {{"todos", {{{"content", "a"}}, {{"content", "b"}}}}})},
                {{"cwd", "/w"}}),
       {effect::LoadGoals{"aaa-1"}}, true, StatusNote{Note::SessionOpened},
       [](const SessionModel& m) {
         ASSERT_TRUE(m.open_session);
         EXPECT_EQ(m.selected_session_id, "aaa-1");
         EXPECT_TRUE(m.open_session->turn_running);
         EXPECT_EQ(m.open_session->todos.size(), 2u);
       }},
      {"snapshot of another session while one is selected is dropped", snapshot("bbb-2"), {}, false,
       StatusNote{Note::SessionOpened}, [](const SessionModel& m) { EXPECT_EQ(m.open_session->session_id, "aaa-1"); }},
      {"event of a listed but not open session", event_of("bbb-2", wire_event("turn/start", 3)), {}, false, {},
       [](const SessionModel& m) { EXPECT_EQ(m.open_session->events.size(), 2u); }},
      {"goal snapshot of another session", ev::GoalSnapshot{"bbb-2", json{{"goal", {{"id", "g"}}}}}, {}, false},
      {"page of another session", ev::PageLoaded{"bbb-2", {wire_event("x", 0)}, true}, {}, false},
      {"frame of another session", ev::AssistantFrame{"bbb-2", json::object()}, {}, false},
      {"turn end asks for goals", event_of("aaa-1", wire_event("turn/end", 3, 12)), {effect::LoadGoals{"aaa-1"}}, true, {},
       [](const SessionModel& m) { EXPECT_FALSE(m.open_session->turn_running); }},
      {"a longer type is not a turn start", event_of("aaa-1", wire_event("turn/start/x", 4, 13)), {}},
      {"todo survives until the next turn start", event_of("aaa-1", wire_event("turn/start", 5, 14)),
       {effect::LoadGoals{"aaa-1"}}, true, {},
       [](const SessionModel& m) { EXPECT_TRUE(m.open_session->todos.empty()); }},
      {"control projection leaves the revision", ev::ControlProjection{"zzz", "inbox", json{{"a", 1}}, 9}, {}, false, {},
       [](const SessionModel& m) { EXPECT_EQ(m.projections.at("zzz").size(), 1u); }},
      {"control baseline leaves the revision",
       ev::ControlBaseline{json{{"projections", {{"aaa-1", {{"values", {{"permissions", {{"currentValue", "ask"}}}}}}},
                                                 {"ccc", {{"values", 5}}}}}}},
       {}, false, {},
       [](const SessionModel& m) {
         EXPECT_EQ(read_permission_preset(m, "aaa-1"), "ask");
         EXPECT_FALSE(m.projections.contains("ccc"));
       }},
      {"session projections raise the revision", ev::SessionProjections{"aaa-1", json{{"inbox", json::object()}}}, {}},
      {"second connected with an open session", ev::Connected{},
       {effect::RefreshSessions{}, effect::LoadGoals{"aaa-1"}}, true, StatusNote{Note::Connected}},
      {"kinds the application handles change only the revision", ev::QueueUpdated{"aaa-1", "i"}, {}, true, StatusNote{Note::Connected}},
      {"path opened", ev::PathOpened{"/x", true}, {}, true, StatusNote{Note::Connected}},
      {"renamed", ev::SessionRenamed{"bbb-2", "Fancy", 3}, {}, true, StatusNote{Note::Renamed, {{"title", "Fancy"}}},
       [](const SessionModel& m) { EXPECT_EQ(m.sessions[1].title_override, "Fancy"); }},
      {"renamed unknown session", ev::SessionRenamed{"nope", "X", 3}, {}, true, StatusNote{Note::Renamed, {{"title", "X"}}}},
      {"list replaces overrides", ev::SessionList{{summary("aaa-1"), summary("bbb-2")}}, {}, true, StatusNote{Note::SessionCount, {{"count", "2"}}},
       [](const SessionModel& m) { EXPECT_FALSE(m.sessions[1].title_override); }},
      {"status emit with one argument", ev::Emit{"api-session/status", {json("bbb-2")}}, {}, true, StatusNote{Note::SessionCount, {{"count", "2"}}},
       [](const SessionModel& m) {
         EXPECT_FALSE(m.sessions[1].running);
         EXPECT_TRUE(m.sessions[1].agent_available);
       }},
      {"status emit running", ev::Emit{"api-session/status", {json("aaa-1"), json(true)}}, {}, true, {},
       [](const SessionModel& m) { EXPECT_TRUE(m.sessions[0].running); }},
      {"status emit with a mistyped id", ev::Emit{"api-session/status", {json(5), json(true)}}, {}, true},
      {"added emit", ev::Emit{"api-session/added", {}}, {effect::RefreshSessions{}}},
      {"other emit", ev::Emit{"api-session/else", {}}, {}},
      {"forked", ev::SessionForked{"ddd-4-5"}, {effect::RefreshSessions{}, effect::OpenSession{"ddd-4-5"}}, true,
       StatusNote{Note::Forked, {{"id", "ddd"}}}},
      {"unknown command", ev::CommandExecuted{false, "x", false}, {}, true, StatusNote{Note::UnknownCommand}},
      {"command with text", ev::CommandExecuted{true, "done it", false}, {}, true, StatusNote{Note::Text, {{"text", "done it"}}}},
      {"command empty text", ev::CommandExecuted{true, "", false}, {}, true, StatusNote{Note::CommandExecuted}},
      {"command error", ev::CommandExecuted{true, std::nullopt, true}, {}, true, StatusNote{Note::CommandFailed}},
      {"command failed", ev::CommandFailed{"commands/run", "boom"}, {}, true, StatusNote{Note::CallFailed, {{"context", "commands/run"}, {"message", "boom"}}}},
      {"search", ev::SearchResults{"q", {{"aaa-1", "hit"}}}, {}, true, StatusNote{Note::SearchResultCount, {{"count", "1"}}}},
      {"exported", ev::SessionExported{"/tmp/x.zip"}, {}, true, StatusNote{Note::LogExported, {{"path", "/tmp/x.zip"}}}},
      {"follow ended", ev::FollowEnded{"zzz"}, {}, true, StatusNote{Note::StreamEnded}},
      {"prompt accepted", ev::PromptAccepted{"zzz", std::nullopt}, {}, true, StatusNote{Note::PromptAccepted}},
      {"created", ev::SessionCreated{"new"}, {}, true, StatusNote{Note::SessionCreated}},
  });
  EXPECT_EQ(session_title(m), "Session aaa");
}

// What a drop or a refusal ends of the forms waiting for the Host is the App's replies' work
// (tests/app/core/frame_replies_test.cpp); the fold keeps the connection and the status line.
TEST(Fold, DisconnectAndErrorsAreFolded) {
  SessionModel m;
  run_script(m, {
      {"disconnected", ev::Disconnected{"eof", true}, {}, true, StatusNote{Note::Disconnected, {{"reason", "eof"}}},
       [](const SessionModel& m) {
         EXPECT_EQ(m.connection, Connection::Disconnected);
         EXPECT_EQ(m.disconnect_reason, "eof");
         EXPECT_TRUE(m.token_refused);
       }},
      {"settings/mutate error", ev::Error{"settings/mutate", "E1", "bad"}, {}, true,
       StatusNote{Note::Text, {{"text", "bad"}}},
       [](const SessionModel& m) {
         EXPECT_EQ(m.connection, Connection::Disconnected);  // errors do not change the connection
       }},
      {"workspaceFiles error", ev::Error{"workspaceFiles/read", "", "gone"}, {}, true, StatusNote{Note::Text, {{"text", "gone"}}},
       [](const SessionModel&) {}},
      // What became of a call the Host did not answer is said in words, never with its method.
      {"a call no Host took", ev::Error{"session/prompt", "host/disconnected", "x", "", protocol::RpcFailure::Unreachable}, {},
       true, StatusNote{Note::HostUnreachable}},
      {"a call whose answer was lost", ev::Error{"session/prompt", "", "reset", "", protocol::RpcFailure::AnswerLost}, {}, true,
       StatusNote{Note::HostAnswerLost}},
      {"a call answered too late", ev::Error{"session/list", "", "late", "", protocol::RpcFailure::TimedOut}, {}, true,
       StatusNote{Note::HostAnswerLate}},
  });
}

TEST(Fold, InteractionsAreKeptUntilCancelled) {
  SessionModel m;
  run_script(m, {
      {"approval without a tool name", ev::Waterfall{"approval/request", "e1", "a", json::object(), "c"}, {}, true,
       StatusNote{Note::ApprovalRequested},
       [](const SessionModel& m) {
         ASSERT_EQ(m.approvals.size(), 1u);
         EXPECT_EQ(m.approvals[0].tool_name, "tool");
         EXPECT_FALSE(m.approvals[0].reason);
         EXPECT_FALSE(m.approvals[0].call_id);
       }},
      {"approval with members", ev::Waterfall{"approval/request", "e2", "a", json{{"toolName", "bash"}, {"callId", "k"}, {"reason", 3}}, "c"},
       {}, true, {}, [](const SessionModel& m) {
         EXPECT_EQ(m.approvals[1].tool_name, "bash");
         EXPECT_EQ(m.approvals[1].call_id, "k");
         EXPECT_FALSE(m.approvals[1].reason);
       }},
      {"questions not an array", ev::Waterfall{"user-questions/request", "e3", "a", json{{"questions", {{"q", 1}}}}, "c"},
       {}, true, StatusNote{Note::QuestionWithoutQuestions}, [](const SessionModel& m) { EXPECT_TRUE(m.questions.empty()); }},
      {"question sharing an approval's id", ev::Waterfall{"user-questions/request", "e1", "a", json{{"questions", {{{"question", "Q?"}}}}}, "c"},
       {}, true, StatusNote{Note::QuestionRequested}, [](const SessionModel& m) { EXPECT_NE(find_question_request(m, "e1"), nullptr); }},
      {"other interaction", ev::Waterfall{"x/y", "e4", "a", json(), "c"}, {}, true, StatusNote{Note::UnhandledInteraction, {{"event", "x/y"}}}},
      {"cancel of an unknown id", ev::WaterfallCancelled{"zz"}, {}, true, StatusNote{Note::UnhandledInteraction, {{"event", "x/y"}}},
       [](const SessionModel& m) { EXPECT_EQ(m.approvals.size() + m.questions.size(), 3u); }},
      {"cancel removes both kinds", ev::WaterfallCancelled{"e1"}, {}, true, {},
       [](const SessionModel& m) {
         ASSERT_EQ(m.approvals.size(), 1u);
         EXPECT_EQ(m.approvals[0].event_id, "e2");
         EXPECT_TRUE(m.questions.empty());
       }},
  });
}

HostEvent approval_from(std::string client, std::string tool = "bash") {
  return ev::Waterfall{"approval/request", "e1", "a", json{{"toolName", std::move(tool)}}, std::move(client)};
}
HostEvent question_from(std::string client) {
  return ev::Waterfall{"user-questions/request", "q1", "a", json{{"questions", {{{"question", "Q?"}}}}}, std::move(client)};
}
HostEvent verdict(std::string id, bool accepted, std::string code = {}, std::string message = {}) {
  return ev::EventAnswered{std::move(id), "c", accepted, std::move(code), std::move(message)};
}
std::size_t cards(const SessionModel& m) { return m.approvals.size() + m.questions.size(); }

// The Host sends every pending interaction again on each new events stream; an answer is only
// taken with the current stream's client id, and a refused one keeps its card.
TEST(Fold, PendingInteractionsAcrossStreamsAndAnswers) {
  SessionModel m;
  std::vector<Step> streams = {
      {"approval on the first stream", approval_from("c1"), {}, true, StatusNote{Note::ApprovalRequested},
       [](const SessionModel& m) { EXPECT_EQ(m.events_client_id, "c1"); }},
      {"question on the first stream", question_from("c1"), {}, true, StatusNote{Note::QuestionRequested}},
      {"a new stream forgets the old client id and keeps the cards", ev::Connected{}, {effect::RefreshSessions{}}, true,
       StatusNote{Note::Connected},
       [](const SessionModel& m) {
         EXPECT_FALSE(m.events_client_id);
         EXPECT_EQ(cards(m), 2u);
       }},
      {"the approval sent again replaces its card in place", approval_from("c2", "sh"), {}, true, StatusNote{Note::ApprovalRequested},
       [](const SessionModel& m) {
         ASSERT_EQ(m.approvals.size(), 1u);
         EXPECT_EQ(m.approvals[0].client_id, "c2");
         EXPECT_EQ(m.approvals[0].tool_name, "sh");
         EXPECT_EQ(m.events_client_id, "c2");
       }},
  };
  for (int i = 0; i < 10; ++i) {
    streams.push_back({"the question sent again", question_from("c2"), {}, true, StatusNote{Note::QuestionRequested},
                       [](const SessionModel& m) {
                         ASSERT_EQ(m.questions.size(), 1u);
                         EXPECT_EQ(m.questions[0].client_id, "c2");
                       }});
  }
  run_script(m, std::move(streams));

  EXPECT_EQ(begin_answer(m, "e1"), "c2");
  EXPECT_TRUE(m.approvals[0].answering);
  EXPECT_FALSE(begin_answer(m, "e1"));  // one answer at a time
  EXPECT_FALSE(begin_answer(m, "never"));

  run_script(m, {
      {"a refused answer keeps its card and says why", verdict("e1", false, "events/unknown-client", "no client c1"),
       {}, true, {},
       [](const SessionModel& m) {
         ASSERT_EQ(m.approvals.size(), 1u);
         EXPECT_FALSE(m.approvals[0].answering);
         EXPECT_EQ(m.approvals[0].refusal, (AnswerRefusal{"events/unknown-client", "no client c1"}));
       }},
      {"a refusal with a code nobody knows", verdict("q1", false, "odd/thing", ""), {}, true, {},
       [](const SessionModel& m) { EXPECT_EQ(m.questions[0].refusal, (AnswerRefusal{"odd/thing", ""})); }},
      {"sent again on a third stream: new client id, the reason stays", approval_from("c3"), {}, true, {},
       [](const SessionModel& m) {
         EXPECT_EQ(m.approvals[0].client_id, "c3");
         EXPECT_TRUE(m.approvals[0].refusal);
       }},
      {"a verdict on an unknown event", verdict("zz", false, "x", "y"), {}, true, {},
       [](const SessionModel& m) { EXPECT_EQ(cards(m), 2u); }},
      {"an accepted verdict on an unknown event", verdict("zz", true), {}, true, {},
       [](const SessionModel& m) { EXPECT_EQ(cards(m), 2u); }},
      {"an answer-less cancel of an unknown event", ev::WaterfallCancelled{"zz"}, {}, true, {},
       [](const SessionModel& m) { EXPECT_EQ(cards(m), 2u); }},
  });

  EXPECT_EQ(begin_answer(m, "e1"), "c3");
  EXPECT_FALSE(m.approvals[0].refusal);  // answering again clears the reason
  run_script(m, {
      {"a taken answer ends the card", verdict("e1", true), {}, true, {},
       [](const SessionModel& m) {
         EXPECT_TRUE(m.approvals.empty());
         EXPECT_EQ(m.questions.size(), 1u);
       }},
      {"a drop forgets the client id and keeps the question", ev::Disconnected{"eof"}, {}, true, {},
       [](const SessionModel& m) {
         EXPECT_FALSE(m.events_client_id);
         EXPECT_EQ(m.questions.size(), 1u);
       }},
  });

  EXPECT_EQ(begin_answer(m, "q1"), "c2");  // no stream has shown its id yet: the card's own
  run_script(m, {
      {"a new stream frees a card whose answer never settled", ev::Connected{}, {effect::RefreshSessions{}}, true, {},
       [](const SessionModel& m) { EXPECT_FALSE(m.questions[0].answering); }},
      {"the Host withdraws the last card", ev::WaterfallCancelled{"q1"}, {}, true, {},
       [](const SessionModel& m) { EXPECT_EQ(cards(m), 0u); }},
  });
}

// A Host started anew holds none of the earlier cards: after a new stream, what it did not send
// again goes once it has had its time, and a card it refuses as no longer pending goes at once.
TEST(Fold, CardsTheHostNoLongerHolds) {
  SessionModel m;
  apply_host_event(m, approval_from("c1"));
  apply_host_event(m, question_from("c1"));
  apply_host_event(m, ev::Waterfall{"approval/request", "e9", "a", json{{"toolName", "rm"}}, "c1"});
  EXPECT_EQ(drop_cards_not_resent(m), 0u);  // nothing waits for a resend before a reconnect
  apply_host_event(m, ev::Connected{});
  EXPECT_TRUE(m.cards_unsettled);
  apply_host_event(m, approval_from("c2"));  // the one the Host still holds
  const auto revision = m.revision;
  EXPECT_EQ(drop_cards_not_resent(m), 2u);
  EXPECT_GT(m.revision, revision);
  EXPECT_FALSE(m.cards_unsettled);
  ASSERT_EQ(m.approvals.size(), 1u);
  EXPECT_EQ(m.approvals[0].event_id, "e1");
  EXPECT_TRUE(m.questions.empty());
  apply_host_event(m, ev::Connected{});
  apply_host_event(m, approval_from("c3"));
  EXPECT_EQ(drop_cards_not_resent(m), 0u);
  for (const char* code : {"events/not-pending", "events/unknown-event"}) {
    apply_host_event(m, approval_from("c3"));
    ASSERT_TRUE(begin_answer(m, "e1"));
    apply_host_event(m, verdict("e1", false, code, "no pending event"));
    EXPECT_TRUE(m.approvals.empty()) << code;
  }
}

TEST(Fold, RefusalLine) {
  EXPECT_EQ(refusal_line("Host refused", "$events/result", "events/unknown-client", "gone"),
            "Host refused $events/result [events/unknown-client]: gone");
  EXPECT_EQ(refusal_line("Host refused", "$events/result", "", "gone"), "Host refused $events/result: gone");
}

TEST(Fold, ProjectionQueriesAndModelSelection) {
  SessionModel m;
  auto sel = [](json next, json last) {
    return ev::ControlProjection{"s", "modelSelection", json{{"next", std::move(next)}, {"lastUsed", std::move(last)}}, 0};
  };
  apply_host_event(m, sel(nullptr, json{{"provider", "p"}, {"model", "m"}}));
  auto r = read_model_selection(m, "s");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->model, "m");
  EXPECT_FALSE(r->reasoning_effort);
  apply_host_event(m, sel(json{{"provider", "p"}, {"model", 5}}, json{{"provider", "p"}, {"model", "m"}}));
  EXPECT_FALSE(read_model_selection(m, "s"));
  EXPECT_FALSE(read_model_selection(m, "unknown"));

  apply_host_event(m, sel(json{{"provider", "p"}, {"model", "m"}, {"reasoningEffort", "high"}}, nullptr));
  const auto before = m.revision;
  apply_host_event(m, ev::ModelSelected{"abcd-ef", ModelSelection{"open", "gpt", std::nullopt}});
  EXPECT_EQ(m.revision, before + 1);
  EXPECT_EQ(m.status_note, (StatusNote{Note::ModelSelected, {{"provider", "open"}, {"model", "gpt"}, {"id", "abcd"}}}));
  apply_host_event(m, ev::ModelSelected{"s", ModelSelection{"q", "n", std::nullopt}});
  EXPECT_EQ(m.projections["s"]["modelSelection"]["next"], (json{{"provider", "q"}, {"model", "n"}}));
  m.projections["t"]["modelSelection"] = "garbage";
  apply_host_event(m, ev::ModelSelected{"t", ModelSelection{"q", "n", "low"}});
  EXPECT_EQ(read_model_selection(m, "t")->reasoning_effort, "low");

  apply_host_event(m, ev::ControlProjection{"s", "inbox", json{{"next-turn", {
      {{"id", "i1"}, {"content", {{{"type", "text"}, {"text", "a"}}, {{"type", "image"}}}}},
      {{"content", json::array()}},
      {{"id", "i2"}, {"content", json::array()}}}}}, 0});
  const auto inbox = read_next_turn_inbox(m, "s");
  ASSERT_EQ(inbox.size(), 2u);
  EXPECT_EQ(inbox[0].text, "a");
  EXPECT_EQ(inbox[0].image_count, 1u);

  const std::pair<InboxItemAction, json> actions[] = {
      {inbox_action::Edit{"new"}, json{{"kind", "edit"}, {"content", {{{"type", "text"}, {"text", "new"}}}}}},
      {inbox_action::Remove{}, json{{"kind", "remove"}}},
      {inbox_action::Steer{}, json{{"kind", "steer"}}},
      {inbox_action::Move{"i2"}, json{{"kind", "move"}, {"before", "i2"}}},
      {inbox_action::Move{}, json{{"kind", "move"}, {"before", nullptr}}},
  };
  for (const auto& [action, expected] : actions) EXPECT_EQ(inbox_action_json(action), expected);
}

WorkspaceView workspace(std::string id, std::vector<std::string> sessions = {}) {
  WorkspaceView w;
  w.workspace_id = std::move(id);
  w.title = w.workspace_id;
  w.session_ids = std::move(sessions);
  return w;
}

std::vector<std::string> order(const SessionModel& m) {
  std::vector<std::string> ids;
  for (const auto& w : m.workspaces) ids.push_back(w.workspace_id);
  return ids;
}

TEST(Fold, WorkspacesOrderUpsertAndArchive) {
  SessionModel m;
  apply_host_event(m, ev::SessionList{{summary("s1"), summary("s2"), summary("s3"), summary("s4")}});
  WorkspaceBaseline b;
  b.items = {workspace("a", {"s1"}), workspace("b"), workspace("c")};
  b.archived_session_ids = {"s2"};
  run_script(m, {
      {"baseline", ev::WorkspaceBaseline{b}, {}, true, StatusNote{Note::SessionCount, {{"count", "4"}}},
       [](const SessionModel& m) {
         EXPECT_TRUE(m.workspaces_loaded);
         EXPECT_EQ(unassigned_session_ids(m), (std::vector<std::string>{"s3", "s4"}));
       }},
      {"empty order", ev::WorkspaceOrder{{}}, {}, true, {},
       [](const SessionModel& m) { EXPECT_EQ(order(m), (std::vector<std::string>{"a", "b", "c"})); }},
      {"only the last to the front", ev::WorkspaceOrder{{"c", "c", "zz"}}, {}, true, {},
       [](const SessionModel& m) { EXPECT_EQ(order(m), (std::vector<std::string>{"c", "a", "b"})); }},
      {"upsert keeps the position", ev::WorkspaceUpsert{workspace("a", {"s1", "s3"})}, {}, true, {},
       [](const SessionModel& m) {
         EXPECT_EQ(order(m), (std::vector<std::string>{"c", "a", "b"}));
         EXPECT_EQ(unassigned_session_ids(m), (std::vector<std::string>{"s4"}));
       }},
      {"created appends", ev::WorkspaceCreated{"/p", workspace("d")}, {}, true, {},
       [](const SessionModel& m) { EXPECT_EQ(order(m).back(), "d"); }},
      {"removed", ev::WorkspaceRemoved{"c"}, {}, true, {},
       [](const SessionModel& m) { EXPECT_EQ(order(m), (std::vector<std::string>{"a", "b", "d"})); }},
      {"open s4", snapshot("s4"), {effect::LoadGoals{"s4"}}},
      {"archive not naming it", ev::WorkspaceArchived{{"s2"}}, {}, true, {},
       [](const SessionModel& m) { EXPECT_TRUE(m.open_session); }},
      {"archive naming it", ev::WorkspaceArchived{{"s2", "s4"}}, {}, true, {},
       [](const SessionModel& m) {
         EXPECT_FALSE(m.open_session);
         EXPECT_FALSE(m.selected_session_id);
       }},
      {"a later snapshot is accepted again", snapshot("s4"), {effect::LoadGoals{"s4"}}, true, StatusNote{Note::SessionOpened}},
      {"pinned", ev::WorkspacePinned{{"s1"}}, {}, true, {},
       [](const SessionModel& m) { EXPECT_EQ(m.pinned_session_ids, (std::vector<std::string>{"s1"})); }},
  });
}

// What copies or groups the whole session list follows the list's own revision: every change of
// the list or of the workspaces raises it, and nothing else does (the events of the open session
// leave a long sidebar alone).
TEST(Fold, TheListRevisionGrowsWithEachChangeOfTheListAndOnlyThen) {
  SessionModel m;
  WorkspaceBaseline b;
  b.items = {workspace("a", {"s1"}), workspace("b")};
  struct ListStep {
    std::string name;
    HostEvent event;
    bool grows;
  };
  std::vector<ListStep> steps;
  steps.push_back({"connected", ev::Connected{}, false});
  steps.push_back({"session list", ev::SessionList{{summary("s1"), summary("s2"), summary("s3")}}, true});
  steps.push_back({"workspace baseline", ev::WorkspaceBaseline{b}, true});
  steps.push_back({"workspaces replaced", ev::WorkspaceReplace{b}, true});
  steps.push_back({"workspace upserted", ev::WorkspaceUpsert{workspace("a", {"s1", "s2"})}, true});
  steps.push_back({"workspace created", ev::WorkspaceCreated{"/p", workspace("c")}, true});
  steps.push_back({"workspace removed", ev::WorkspaceRemoved{"c"}, true});
  steps.push_back({"unknown workspace removed", ev::WorkspaceRemoved{"zz"}, false});
  steps.push_back({"workspaces ordered", ev::WorkspaceOrder{{"b", "a"}}, true});
  steps.push_back({"archived", ev::WorkspaceArchived{{"s3"}}, true});
  steps.push_back({"pinned", ev::WorkspacePinned{{"s1"}}, true});
  steps.push_back({"renamed", ev::SessionRenamed{"s2", "Fancy", 3}, true});
  steps.push_back({"unknown session renamed", ev::SessionRenamed{"nope", "X", 3}, false});
  steps.push_back({"running", ev::Emit{"api-session/status", {json("s1"), json(true)}}, true});
  steps.push_back({"unknown session running", ev::Emit{"api-session/status", {json("nope"), json(true)}}, false});
  steps.push_back({"snapshot opens a session", snapshot("s1"), false});
  steps.push_back({"event of the open session", event_of("s1", wire_event("turn/start", 1, 10)), false});
  steps.push_back({"session projections", ev::SessionProjections{"s1", json{{"inbox", json::object()}}}, false});
  steps.push_back({"search", ev::SearchResults{"q", {{"s1", "hit"}}}, false});
  for (auto& step : steps) {
    SCOPED_TRACE(step.name);
    const auto before = m.list_revision;
    apply_host_event(m, std::move(step.event));
    EXPECT_EQ(m.list_revision, before + (step.grows ? 1 : 0));
  }
}

// A held session's snapshot, goal or projections sent again bring nothing the window shows: no
// revision grows (the window draws nothing for them), and the goals are still asked for; one that
// brings anything new raises it.
TEST(Fold, AHeldSessionsSnapshotThatBringsNothingLeavesTheRevision) {
  SessionModel m;
  const auto records = [](int n) {
    std::vector<vek::wire::SessionWireEvent> r;
    for (int i = 1; i <= n; ++i) r.push_back(wire_event("assistant/message", i, 100 + i));
    return r;
  };
  const json folder = {{"cwd", "/w"}};
  const json goal = {{"goal", {{"id", "g"}, {"objective", "ship it"}, {"revision", 1}}}};
  run_script(m, {
      {"the first snapshot opens it", snapshot("s", records(3), folder), {effect::LoadGoals{"s"}}, true, StatusNote{Note::SessionOpened}},
      {"the same snapshot again", snapshot("s", records(3), folder), {effect::LoadGoals{"s"}}, false, StatusNote{Note::SessionOpened},
       [](const SessionModel& m) { EXPECT_EQ(m.open_session->events.size(), 3u); }},
      {"its end again, from the held end", snapshot("s", {wire_event("assistant/message", 3, 103)}, folder),
       {effect::LoadGoals{"s"}}, false},
      {"one record more", snapshot("s", records(4), folder), {effect::LoadGoals{"s"}}, true, {},
       [](const SessionModel& m) { EXPECT_EQ(m.open_session->events.size(), 4u); }},
      {"another folder", snapshot("s", records(4), json{{"cwd", "/v"}}), {effect::LoadGoals{"s"}}, true},
      {"no goal", ev::GoalSnapshot{"s", std::nullopt}, {}, false},
      {"a goal", ev::GoalSnapshot{"s", goal}, {}, true},
      {"the same goal again", ev::GoalSnapshot{"s", goal}, {}, false},
      {"the session's first projections, even none", ev::SessionProjections{"s", json::object()}, {}, true},
      {"a title", ev::SessionProjections{"s", json{{"title", "T"}}}, {}, true},
      {"the same title again", ev::SessionProjections{"s", json{{"title", "T"}}}, {}, false},
      {"another title", ev::SessionProjections{"s", json{{"title", "U"}}}, {}, true},
      {"projections that are not an object", ev::SessionProjections{"s", json::array({1})}, {}, false},
  });
  // Kept while another session was open, then chosen again: the same snapshot brings nothing.
  apply_host_event(m, ev::Event{"s", wire_event("turn/start", 5, 105)});
  set_selected_session(m, "t");
  apply_host_event(m, snapshot("t", records(2), folder));
  set_selected_session(m, "s");
  ASSERT_TRUE(m.open_session);
  std::vector<vek::wire::SessionWireEvent> again = records(4);
  again.push_back(wire_event("turn/start", 5, 105));
  run_script(m, {{"a kept session's same snapshot", snapshot("s", again, json{{"cwd", "/v"}}), {effect::LoadGoals{"s"}}, false}});
}

TEST(Fold, SelectionAndTitles) {
  SessionModel m;
  apply_host_event(m, snapshot("abc-def"));
  EXPECT_EQ(session_title(m), "Session abc");
  set_selected_session(m, "abc-def");
  EXPECT_TRUE(m.open_session);  // same id keeps the transcript
  SessionSummary s = summary("abc-def");
  s.projections = json{{"values", {{"title", "Listed"}}}};
  apply_host_event(m, ev::SessionList{{s}});
  EXPECT_EQ(session_title(m), "Listed");
  set_selected_session(m, "abc-de");
  EXPECT_FALSE(m.open_session);
  EXPECT_EQ(m.selected_session_id, "abc-de");
  // A late snapshot of the session the user left is ignored.
  const auto rev = m.revision;
  apply_host_event(m, snapshot("abc-def"));
  EXPECT_FALSE(m.open_session);
  EXPECT_EQ(m.revision, rev);
  apply_host_event(m, snapshot("abc"));
  EXPECT_FALSE(m.open_session);
}

}  // namespace
}  // namespace veknative::model
