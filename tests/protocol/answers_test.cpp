// What the client makes of the Host's answers, or of their absence: a call waits beside the loop
// that hands the Host's frames on and beside the calls it need not follow, has a deadline, and says
// what became of it when it failed; a Host that stops answering is said to, and found again when
// it answers.
#include <gtest/gtest.h>

#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "loopback_listen.hpp"
#include "protocol/client_fixture.hpp"
#include "protocol/http.hpp"
#include "vek/wire/trace.hpp"

namespace veknative::protocol::testing {
namespace {

using nlohmann::json;
using fakes::FakeHost;
using fakes::RpcReply;
using clock = std::chrono::steady_clock;

std::chrono::milliseconds since(clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - t);
}

// One call against a Host that answers each way: only the Host's own refusal reads as refused.
TEST(RpcCall, AFailedCallSaysHowFarItGot) {
  FakeHost host(FakeHost::Options{"t", /*require_cookie=*/false, 0});
  vektest::RefusingLoopbackPort closed;
  struct Case {
    const char* name;
    std::optional<RpcReply> reply;  // none: nothing listens on the port
    RpcFailure failure;
  } cases[] = {
      {"the Host refuses", RpcReply::error("session/busy", "the session is busy"), RpcFailure::Refused},
      {"an error status", RpcReply::http(500, "oops"), RpcFailure::Refused},
      {"reset after the request went out", RpcReply::drop(), RpcFailure::AnswerLost},
      {"an answer that does not read", RpcReply::raw("{not json"), RpcFailure::AnswerLost},
      {"an answer to another call", RpcReply::wrong_rpc_id(), RpcFailure::AnswerLost},
      {"no answer before the deadline", RpcReply::ok().after(3s), RpcFailure::TimedOut},
      {"nothing listens", std::nullopt, RpcFailure::Unreachable},
  };
  auto client = build_host_http_client(vek::wire::new_trace_context("veknative"));
  ASSERT_TRUE(client);
  client->set_deadline(400ms);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.reply) host.queue_rpc("session/list", *c.reply);
    const std::string base = c.reply ? host.base() : fmt::format("http://127.0.0.1:{}", closed.port());
    const auto started = clock::now();
    auto r = call_host_rpc(*client, base, "a=b", "session/list", json::object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().failure, c.failure) << r.error().full_text();
    EXPECT_LT(since(started), 2s);
  }
  // The refusal keeps the Host's code and words.
  host.queue_rpc("session/list", RpcReply::error("session/busy", "the session is busy"));
  auto refused = call_host_rpc(*client, host.base(), "a=b", "session/list", json::object());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().full_text(), "session/busy: the session is busy");
}

// A prompt whose answer is slow: the reply the Host streams meanwhile arrives as it is sent, not
// all at once after the answer.
TEST(HostClient, TheStreamFlowsWhileAPromptWaitsForItsAnswer) {
  FakeHost host;
  host.on_rpc("session/prompt", RpcReply::ok().after(2500ms));
  fakes::ReactionSend chunk{"session/follow", {{{"type", "assistant-stream"}, {"frame", {{"delta", "x"}}}}}, 150ms};
  host.react(fakes::Reaction{"", "session/prompt", json::object(), {chunk, chunk, chunk, chunk, chunk}});
  ClientRun run(host);
  run.start();
  ASSERT_TRUE(run.next<ev::Connected>());
  run.send(cmd::FollowSession{"s"});
  ASSERT_TRUE(host.wait_for_open("session/follow"));
  const auto sent = clock::now();
  run.send(cmd::SendPrompt{"s", "hello"});
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(run.next<ev::AssistantFrame>(2s)) << "chunk " << i;
    EXPECT_EQ(run.count<ev::PromptAccepted>(), 0u) << "chunk " << i << " came after the answer";
  }
  EXPECT_LT(since(sent), 2000ms);
  ASSERT_TRUE(run.next<ev::PromptAccepted>(5s));
}

// What the Host was asked to prompt, as "session:text", in the order the calls reached it.
std::vector<std::string> prompts_of(const FakeHost& host) {
  std::vector<std::string> out;
  for (const auto& r : host.requests_to("/api/session/prompt")) {
    const json request = r.json_body()["payload"]["args"]["request"];
    out.push_back(request["sessionId"].get<std::string>() + ":" + request["content"][0]["text"].get<std::string>());
  }
  return out;
}

cmd::SendPrompt prompt(std::string session, std::string text) {
  cmd::SendPrompt p{std::move(session), text};
  p.request_id = "r-" + p.session_id + "-" + text;
  return p;
}

// A call of one session whose answer is slow holds no call of another session nor one of another
// kind (a listing, the settings, an answer to the session's own approval); the session's own
// calls wait behind it and reach the Host in the order given, and a prompt sent after an answer
// reaches the Host after that answer.
TEST(HostClient, ASlowCallOfOneSessionHoldsOnlyThatSessionsLaterCalls) {
  FakeHost host;
  host.on_rpc("session/prompt", [](const json& args) {
    const json& request = args["request"];
    if (request["sessionId"] == "a" && request["content"][0]["text"] == "first") return RpcReply::ok().held_until("first");
    return RpcReply::ok();
  });
  host.hold_interaction({"approval/request", "e1", "a", {{"toolName", "bash"}}});
  ClientRun run(host);
  run.start();
  ASSERT_TRUE(run.next<ev::Connected>());
  auto asked = run.next<ev::Waterfall>();
  ASSERT_TRUE(asked);
  const json allow{{"kind", "result"}, {"value", "allowed-once"}};

  run.send(prompt("a", "first"));
  ASSERT_TRUE(host.wait_until([&] { return prompts_of(host).size() == 1; }));
  run.send(prompt("a", "second"));
  run.send(cmd::UpdateQueue{"a", "item-1", {QueueItemAction::Kind::Remove, std::nullopt, ""}});
  run.send(cmd::ListSessions{});
  run.send(prompt("b", "other"));
  run.send(cmd::AnswerEvent{asked->client_id, "e1", allow});
  run.send(cmd::LoadSettings{});
  // Every one of them is answered while the first prompt waits, in whatever order.
  const auto accepted_as = [&](std::string id) {
    return run.any<ev::PromptAccepted>([id](const ev::PromptAccepted& a) { return a.request_id == id; });
  };
  ASSERT_TRUE(run.any<ev::SessionList>());
  ASSERT_TRUE(accepted_as("r-b-other"));
  auto answered = run.any<ev::EventAnswered>([](const ev::EventAnswered& a) { return a.event_id == "e1"; });
  ASSERT_TRUE(answered);
  EXPECT_TRUE(answered->accepted);
  ASSERT_TRUE(run.any<ev::SettingsLoaded>());
  EXPECT_EQ(run.count<ev::PromptAccepted>(), 1u);
  EXPECT_EQ(prompts_of(host), (std::vector<std::string>{"a:first", "b:other"}));
  EXPECT_TRUE(host.requests_to("/api/session/updateQueue").empty());

  host.open_gate("first");
  ASSERT_TRUE(run.any<ev::QueueUpdated>());
  std::vector<std::string> accepted;
  for (const auto& e : run.seen)
    if (const auto* a = std::get_if<ev::PromptAccepted>(&e)) accepted.push_back(*a->request_id);
  EXPECT_EQ(accepted, (std::vector<std::string>{"r-b-other", "r-a-first", "r-a-second"}));
  EXPECT_EQ(prompts_of(host), (std::vector<std::string>{"a:first", "b:other", "a:second"}));

  // An answer whose reply is slow: the session's next prompt waits for it, the others do not.
  host.hold_interaction({"approval/request", "e2", "a", {{"toolName", "bash"}}});
  auto again = run.any<ev::Waterfall>([](const ev::Waterfall& w) { return w.event_id == "e2"; });
  ASSERT_TRUE(again);
  host.queue_rpc("$events/result", RpcReply::ok().held_until("answer"));
  run.send(cmd::AnswerEvent{again->client_id, "e2", allow});
  ASSERT_TRUE(host.wait_until([&] { return host.requests_to("/api/$events/result").size() == 2; }));
  run.send(prompt("a", "third"));
  run.send(prompt("b", "fourth"));
  ASSERT_TRUE(accepted_as("r-b-fourth"));
  EXPECT_EQ(prompts_of(host), (std::vector<std::string>{"a:first", "b:other", "a:second", "b:fourth"}));
  host.open_gate("answer");
  ASSERT_TRUE(accepted_as("r-a-third"));
  EXPECT_TRUE(run.any<ev::EventAnswered>([](const ev::EventAnswered& a) { return a.event_id == "e2" && a.accepted; }));
  EXPECT_EQ(prompts_of(host).back(), "a:third");
  EXPECT_EQ(run.count<ev::Error>(), 0u);
}

// A call waits for its answer beside the loop: the frames the Host sends meanwhile are handed on
// as they come, the call that must follow it (a change of the workspaces behind the listing) goes
// out once it is answered, and the calls of a session go on beside it, in the order given.
TEST(HostClient, FramesFlowWhileACallIsInFlightAndCommandsKeepTheirOrder) {
  FakeHost host;
  host.queue_rpc("session/list", RpcReply::ok({{"items", json::array()}}).held_until("list"));
  ClientRun run(host);
  run.start();
  ASSERT_TRUE(run.next<ev::Connected>());
  run.send(cmd::ListSessions{});
  ASSERT_TRUE(host.wait_until([&] { return !host.requests_to("/api/session/list").empty(); }));
  host.send_item("workspace", {{"type", "order"}, {"workspaceIds", json::array({"1"})}});
  host.send_item("workspace", {{"type", "order"}, {"workspaceIds", json::array({"2"})}});
  run.send(cmd::InitializeDefaultWorkspace{});
  run.send(cmd::EnterCollabWorktree{"s", "first"});
  run.send(cmd::EnterCollabWorktree{"s", "second"});
  // The frames come while the call waits, in their order.
  auto o1 = run.next<ev::WorkspaceOrder>(1000ms);
  auto o2 = run.next<ev::WorkspaceOrder>(1000ms);
  ASSERT_TRUE(o1 && o2);
  EXPECT_EQ(o1->workspace_ids, std::vector<std::string>{"1"});
  EXPECT_EQ(o2->workspace_ids, std::vector<std::string>{"2"});
  // The session's calls are answered while the listing waits; the workspace change waits behind it.
  ASSERT_TRUE(host.wait_until([&] { return host.requests_to("/api/collab/worktree").size() == 2; }));
  ASSERT_TRUE(run.any<ev::CollabWorktreeEntered>());
  EXPECT_EQ(run.count<ev::SessionList>(), 0u);
  EXPECT_TRUE(host.requests_to("/api/workspace/initializeDefault").empty());
  host.open_gate("list");
  ASSERT_TRUE(run.next<ev::SessionList>());
  ASSERT_TRUE(host.wait_until([&] { return host.requests_to("/api/workspace/initializeDefault").size() == 1; }));
  auto calls = host.requests();
  std::vector<std::string> order;
  for (const auto& r : calls)
    if (r.path().rfind("/api/", 0) == 0 && r.path() != "/api/remote.mux") order.push_back(r.path());
  EXPECT_EQ(order, (std::vector<std::string>{"/api/session/list", "/api/collab/worktree", "/api/collab/worktree",
                                             "/api/workspace/initializeDefault"}));
  EXPECT_EQ(host.requests_to("/api/collab/worktree")[0].json_body()["payload"]["args"]["name"], "first");
  EXPECT_EQ(host.requests_to("/api/collab/worktree")[1].json_body()["payload"]["args"]["name"], "second");
  EXPECT_EQ(host.requests_to("/api/workspace/initializeDefault")[0].json_body()["payload"]["args"], json::object());
  run.settle(50ms);
  EXPECT_EQ(run.count<ev::Error>(), 0u);  // a successful initializeDefault reports nothing
}

// The end of the client waits for the calls given before it, whatever their lanes, and takes no
// command after it; one the lost connection ends first ends the client all the same.
TEST(HostClient, AShutdownComesAfterTheCallsGivenBeforeIt) {
  FakeHost host;
  {
    // Shutdown behind calls of two lanes, one of them slow: both are answered first.
    host.queue_rpc("session/list", RpcReply::ok({{"items", json::array()}}).held_until("list"));
    ClientRun run(host);
    run.start();
    ASSERT_TRUE(run.next<ev::Connected>());
    run.send(cmd::ListSessions{});
    run.send(cmd::LoadSettings{});
    run.send(cmd::Shutdown{});
    ASSERT_TRUE(run.any<ev::SettingsLoaded>());
    run.send(cmd::LoadSettings{});  // after the Shutdown: never sent
    EXPECT_FALSE(run.wait_finished(200ms));
    host.open_gate("list");
    ASSERT_TRUE(run.wait_finished());
    EXPECT_EQ(run.count<ev::SessionList>(), 1u);
    EXPECT_EQ(run.count<ev::SettingsLoaded>(), 1u);
    EXPECT_EQ(run.count<ev::Disconnected>(), 0u);
  }
  {
    // Shutdown waiting behind a call when the connection is lost: the client ends all the same.
    host.queue_rpc("session/list", RpcReply::ok({{"items", json::array()}}).held_until("never"));
    ClientRun run(host);
    run.start();
    ASSERT_TRUE(run.next<ev::Connected>());
    run.send(cmd::ListSessions{});
    ASSERT_TRUE(host.wait_until([&] { return host.requests_to("/api/session/list").size() == 2; }));
    run.send(cmd::Shutdown{});
    run.settle(100ms);  // the loop takes it and holds it behind the call
    const int before = host.mux_connections();
    host.drop_mux();
    ASSERT_TRUE(run.wait_finished());
    EXPECT_EQ(host.mux_connections(), before);
  }
}

// A Host that stops answering while a call waits (a stopped process): said within the limit while
// the connection holds, the call ends at its deadline, and the next thing the Host sends finds it
// again; a late answer finds it as well.
TEST(HostClient, AHostThatStopsAnsweringIsSaidSoAndFoundAgain) {
  FakeHost host;
  host.queue_rpc("session/list", RpcReply::ok({{"items", json::array()}}).after(20s));
  host.queue_rpc("session/list", RpcReply::ok({{"items", json::array()}}).after(900ms));
  ClientRun run(host);
  run.limits.not_answering = 300ms;
  run.limits.answer = 1500ms;
  run.start();
  ASSERT_TRUE(run.next<ev::Connected>());

  auto sent = clock::now();
  run.send(cmd::ListSessions{});
  auto quiet = run.next<ev::HostAnswering>(2s);
  ASSERT_TRUE(quiet);
  EXPECT_FALSE(quiet->answering);
  EXPECT_LT(since(sent), 800ms);
  auto timed_out = run.next<ev::Error>(3s);
  ASSERT_TRUE(timed_out);
  EXPECT_EQ(timed_out->context, "session/list");
  EXPECT_EQ(timed_out->failure, RpcFailure::TimedOut);
  EXPECT_GE(since(sent), 1400ms);
  run.settle(200ms);
  EXPECT_EQ(run.count<ev::HostAnswering>(), 1u);  // still not answering: nothing came
  host.send_item("workspace", {{"type", "order"}, {"workspaceIds", json::array({"1"})}});
  auto back = run.next<ev::HostAnswering>(1s);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->answering);

  sent = clock::now();
  run.send(cmd::ListSessions{});
  quiet = run.next<ev::HostAnswering>(2s);
  ASSERT_TRUE(quiet);
  EXPECT_FALSE(quiet->answering);
  ASSERT_TRUE(run.next<ev::SessionList>(2s));
  run.settle(200ms);
  std::vector<bool> said;
  for (const auto& e : run.seen)
    if (const auto* a = std::get_if<ev::HostAnswering>(&e)) said.push_back(a->answering);
  EXPECT_EQ(said, (std::vector<bool>{false, true, false, true}));
  EXPECT_EQ(run.count<ev::Disconnected>(), 0u);
}

// A lost Host is seen while a call waits for it (not once the call is done), the call's answer
// reads as lost, and a command the lost connection could not send reads as not sent.
TEST(HostClient, ALostConnectionIsSeenWhileACallWaitsAndSaysWhatBecameOfTheCalls) {
  FakeHost host;
  host.queue_rpc("session/prompt", RpcReply::drop());
  host.queue_rpc("session/list", RpcReply::ok({{"items", json::array()}}).after(20s));
  ClientRun run(host);
  run.start();
  ASSERT_TRUE(run.next<ev::Connected>());

  cmd::SendPrompt prompt{"s", "hello"};
  prompt.request_id = "r-1";
  run.send(std::move(prompt));
  auto lost = run.next<ev::Error>(3s);
  ASSERT_TRUE(lost);
  EXPECT_EQ(lost->context, "session/prompt");
  EXPECT_EQ(lost->request_id, "r-1");
  EXPECT_EQ(lost->failure, RpcFailure::AnswerLost);

  run.send(cmd::ListSessions{});
  ASSERT_TRUE(host.wait_until([&] { return !host.requests_to("/api/session/list").empty(); }));
  run.send(cmd::RenameSession{"s", "waits behind the list"});
  const auto dropped = clock::now();
  host.drop_mux();
  ASSERT_TRUE(run.next<ev::Disconnected>(2s));
  EXPECT_LT(since(dropped), 1s);
  run.settle(300ms);
  bool list_lost = false, rename_unsent = false;
  for (const auto& e : run.seen)
    if (const auto* error = std::get_if<ev::Error>(&e)) {
      list_lost |= error->context == "session/list" && error->failure == RpcFailure::AnswerLost;
      rename_unsent |= error->context == "RenameSession" && error->failure == RpcFailure::Unreachable;
    }
  EXPECT_TRUE(list_lost);
  EXPECT_TRUE(rename_unsent);
}

}  // namespace
}  // namespace veknative::protocol::testing
