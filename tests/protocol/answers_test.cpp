// What the client makes of the Host's answers, or of their absence: a call waits beside the loop
// that hands the Host's frames on, has a deadline, and says what became of it when it failed; a
// Host that stops answering is said to, and found again when it answers.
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
