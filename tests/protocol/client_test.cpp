// The Host client against the scripted fake Host over real loopback sockets.
#include <gtest/gtest.h>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include <nlohmann/json.hpp>

#include "loopback_listen.hpp"
#include "protocol/command_fixture.hpp"

namespace veknative::protocol::testing {
namespace {

using nlohmann::json;
using fakes::FakeHost;
using fakes::RpcReply;
using fakes::StreamScript;

// The token shows in no event text of the run.
void expect_token_absent(const ClientRun& run, const std::string& token) {
  for (const auto& e : run.seen) {
    EXPECT_EQ(event_text(e).find(token), std::string::npos) << event_text(e);
  }
}

std::vector<json> opens_of(const FakeHost& host, int connection) {
  std::vector<json> out;
  for (const auto& f : host.mux_frames_of(connection))
    if (f.frame.value("type", "") == "open") out.push_back(f.frame);
  return out;
}

TEST(HostClient, ScriptedSessionEndToEnd) {
  FakeHost::Options options;
  options.token = "tok&en=1+2 #%/\xC3\xA9";  // needs percent-encoding in the /connect query
  FakeHost host(options);
  host.on_rpc("session/list",
              RpcReply::ok({{"items", json::array({{{"sessionId", "a"}, {"running", true}}, {{"sessionId", "b"}}})}}));
  host.on_rpc("session/create", RpcReply::ok({{"sessionId", "s-1"}}));
  host.on_stream("session/follow", [](const std::string&, const json& payload) {
    StreamScript s;
    s.items.push_back({{"type", "snapshot"},
                       {"header", {{"title", "T"}}},
                       {"cursor", 42},
                       {"hasMore", "true"},
                       {"records", json::array({{{"event", {{"type", "user"}, {"seq", 1}, {"time", 5}}}},
                                                {{"other", 1}},
                                                {{"event", {{"type", "agent"}, {"seq", 2}, {"time", 6}}}}})},
                       {"projections", {{"p", 1}}}});
    s.items.push_back({{"type", "event"}, {"event", {{"type", "agent"}, {"seq", 3}, {"time", 7}}}});
    s.items.push_back({{"type", "event"}, {"event", {{"type", "broken"}}}});  // does not read: no event
    s.items.push_back({{"type", "assistant-stream"}, {"frame", {{"delta", "hi"}}}});
    s.end = true;
    return s;
  });

  // The owner's work on a snapshot runs on the client's thread, on the records as decoded, before
  // the event is handed over.
  struct Prepared : PreparedSnapshot {
    std::thread::id thread;
    std::size_t records = 0;
  };
  ClientRun run(host);
  run.prepare_snapshot = [](SessionSnapshot& snapshot) {
    auto p = std::make_shared<Prepared>();
    p->thread = std::this_thread::get_id();
    p->records = snapshot.records.size();
    snapshot.prepared = std::move(p);
  };
  run.start();
  ASSERT_TRUE(run.next<ev::Connected>());

  run.send(cmd::ListSessions{});
  auto list = run.next<ev::SessionList>();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->sessions.size(), 2u);
  EXPECT_EQ(list->sessions[0].session_id, "a");
  EXPECT_TRUE(list->sessions[0].running);

  run.send(cmd::CreateSession{std::nullopt, std::string("/work"), std::nullopt});
  auto created = run.next<ev::SessionCreated>();
  ASSERT_TRUE(created);
  EXPECT_EQ(created->session_id, "s-1");
  auto snap = run.next<ev::Snapshot>();
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->snapshot.session_id, "s-1");
  EXPECT_EQ(snap->snapshot.cursor, 42.0);
  EXPECT_FALSE(snap->snapshot.has_more);
  ASSERT_EQ(snap->snapshot.records.size(), 2u);
  EXPECT_EQ(snap->snapshot.records[1].kind, "agent");
  EXPECT_FALSE(snap->snapshot.assistant_stream.has_value());
  const auto* prepared = dynamic_cast<const Prepared*>(snap->snapshot.prepared.get());
  ASSERT_TRUE(prepared);
  EXPECT_NE(prepared->thread, std::this_thread::get_id());
  EXPECT_EQ(prepared->records, 2u);
  auto event = run.next<ev::Event>();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->event.seq, 3.0);
  auto frame = run.next<ev::AssistantFrame>();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->frame, json({{"delta", "hi"}}));
  auto ended = run.next<ev::FollowEnded>();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->session_id, "s-1");
  run.settle(50ms);
  EXPECT_EQ(run.count<ev::Event>(), 1u);

  // The wire as the Host saw it.
  auto connects = host.requests_to("/connect");
  ASSERT_EQ(connects.size(), 1u);
  EXPECT_EQ(connects[0].query("token"), host.token());
  EXPECT_EQ(connects[0].query("interactions"), "answer");
  EXPECT_EQ(connects[0].target.find(' '), std::string::npos);
  EXPECT_FALSE(connects[0].header("Cookie").has_value());

  const std::string cookie = host.issued_cookies().at(0);
  auto lists = host.requests_to("/api/session/list");
  ASSERT_EQ(lists.size(), 1u);
  json env = lists[0].json_body();
  EXPECT_EQ(env["type"], "client-request");
  EXPECT_EQ(env["method"], "session/list");
  EXPECT_EQ(env["payload"], json({{"args", {{"_request", json::object()}}}}));
  EXPECT_EQ(lists[0].body, env.dump());  // compact, keys in ascending order
  EXPECT_EQ(lists[0].header("Cookie"), cookie);
  EXPECT_EQ(lists[0].header("content-type"), "application/json");
  EXPECT_EQ(lists[0].header("x-vek-client"), "veknative");
  EXPECT_FALSE(lists[0].header("User-Agent").has_value());
  auto tp = lists[0].header("traceparent");
  ASSERT_TRUE(tp);
  EXPECT_EQ(tp->size(), 55u);
  EXPECT_EQ(tp->substr(36, 16), lists[0].header("x-request-id").value());
  auto creates = host.requests_to("/api/session/create");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0].json_body()["payload"]["args"], json({{"request", {{"cwd", "/work"}}}}));
  EXPECT_EQ(creates[0].header("traceparent"), tp);  // one trace context per run

  auto mux = host.requests_to("/api/remote.mux");
  ASSERT_EQ(mux.size(), 1u);
  EXPECT_EQ(mux[0].header("Cookie"), cookie);
  EXPECT_EQ(mux[0].header("traceparent"), tp);

  auto opens = opens_of(host, 1);
  ASSERT_EQ(opens.size(), 4u);
  EXPECT_EQ(opens[0], json({{"type", "open"}, {"streamId", "control"}, {"endpoint", "session/control"},
                            {"payload", {{"args", json::object()}}}}));
  EXPECT_EQ(opens[1]["streamId"], "workspace");
  EXPECT_EQ(opens[2]["streamId"], "events");
  EXPECT_EQ(opens[2]["endpoint"], "$events");
  EXPECT_EQ(opens[3]["streamId"], "follow-1");
  EXPECT_EQ(opens[3]["payload"],
            json({{"args", {{"request", {{"address", {{"kind", "session"}, {"sessionId", "s-1"}}}, {"assistantStream", true}}}}}}));

  expect_token_absent(run, host.token());
}

// A session whose history the window holds: its snapshot, over the socket, leaves out what is held
// as it is read, and reads as the whole one would from the held end. One that does not hold the
// held end loses records so read: it is asked for again and read whole, so nothing is lost.
TEST(HostClient, AHeldSessionsSnapshotLeavesOutWhatIsHeldAsItIsRead) {
  // About a megabyte: read off the socket in many pieces.
  json records = json::array();
  for (int i = 1; i <= 3000; ++i)
    records.push_back({{"event", {{"type", i % 2 ? "tool/result" : "assistant/message"}, {"seq", i}, {"time", 1000 + i},
                                  {"data", {{"text", std::string(static_cast<std::size_t>(200 + i % 150), 'a' + i % 26) + "\\\"]}"}}}}}});
  struct Case {
    const char* name;
    HeldEnd held;
    std::size_t first;  // of the records given
    bool from_held_end;
    std::size_t follows;  // the session/follow streams the Host saw opened
  };
  const std::vector<Case> cases = {
      {"held up to a record it has", HeldEnd{2990, 3990, "assistant/message"}, 2989, true, 1},
      {"held up to a record it has not", HeldEnd{2990, 3991, "assistant/message"}, 0, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    host.on_stream("session/follow", [&](const std::string&, const json&) {
      StreamScript s;
      s.items.push_back({{"type", "snapshot"}, {"cursor", 3000}, {"header", {{"title", "T"}}}, {"records", records}});
      return s;
    });
    ClientRun run(host);
    run.held_end = [&](const std::string& id) -> std::optional<HeldEnd> {
      return id == "s" ? std::optional<HeldEnd>(c.held) : std::nullopt;
    };
    run.start();
    ASSERT_TRUE(run.next<ev::Connected>());
    run.send(cmd::FollowSession{"s"});
    auto snap = run.next<ev::Snapshot>();
    ASSERT_TRUE(snap);
    const auto& got = snap->snapshot;
    EXPECT_EQ(got.from_held_end, c.from_held_end);
    ASSERT_EQ(got.records.size(), records.size() - c.first);
    for (std::size_t i = 0; i < got.records.size(); ++i) {
      const json& want = records[c.first + i]["event"];
      ASSERT_EQ(got.records[i].seq, want["seq"].get<double>());
      ASSERT_EQ(got.records[i].data->find("text")->as_string(), want["data"]["text"].get<std::string>());
    }
    EXPECT_EQ(got.header, json({{"title", "T"}}));
    run.settle(100ms);
    EXPECT_EQ(run.count<ev::Snapshot>(), 1u);
    std::size_t follows = 0;
    for (const auto& open : opens_of(host, 1)) follows += open["endpoint"] == "session/follow";
    EXPECT_EQ(follows, c.follows);
  }
}

// A session followed again after its snapshot was read whole: the next snapshot, where its
// records begin as the last one's did, reads as the scanned one would from the held end; where
// one of them changed so that its last records come back otherwise (its own bytes, or those after
// it moved), what went unread is not taken for it: the snapshot is asked for again and read whole,
// and the line on standard error says why. Over the plain socket, the bytes between the first
// record and the last ones go unread: a record among them of other bytes but the same length is
// taken for the one held, as the scanning skim takes it by its number.
TEST(HostClient, ASessionFollowedAgainReadsWhatItReadBeforeOnlyWhereTheBytesAreTheSame) {
  const auto record = [](int i, char letter) {
    return json{{"event", {{"type", i % 2 ? "tool/result" : "assistant/message"}, {"seq", i}, {"time", 1000 + i},
                           {"data", {{"text", std::string(static_cast<std::size_t>(200 + i % 150), letter) + "\\\"]}"}}}}}};
  };
  json records = json::array();
  for (int i = 1; i <= 3000; ++i) records.push_back(record(i, static_cast<char>('a' + i % 26)));
  json since = records;
  for (int i = 3001; i <= 3002; ++i) since.push_back(record(i, 'q'));
  json changed = records;
  changed[1500] = record(1501, '#');
  json resized = changed;
  resized[1500]["event"]["data"]["text"] = resized[1500]["event"]["data"]["text"].get<std::string>() + "#";
  json last_changed = records;
  last_changed[2999] = record(3000, '#');
  struct Case {
    const char* name;
    json again;  // the records of the snapshot that comes the second time and after
    HeldEnd held;
    std::size_t follows;
  };
  const std::vector<Case> cases = {
      {"the same records", records, HeldEnd{3000, 4000, "assistant/message"}, 2},
      {"the same records and some since", since, HeldEnd{3002, 4002, "assistant/message"}, 2},
      {"a record before the held end of other bytes and length", resized, HeldEnd{3000, 4000, "assistant/message"}, 3},
      {"the last record of other bytes", last_changed, HeldEnd{3000, 4000, "assistant/message"}, 3},
      {"a record among those unread of other bytes, the same length", changed, HeldEnd{3000, 4000, "assistant/message"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    int served = 0;
    host.on_stream("session/follow", [&](const std::string&, const json&) {
      StreamScript s;
      s.items.push_back({{"type", "snapshot"}, {"cursor", 3000}, {"header", {{"title", "T"}}}, {"records", served++ ? c.again : records}});
      return s;
    });
    ::testing::internal::CaptureStderr();
    ClientRun run(host);
    std::atomic<bool> holding = false;
    run.held_end = [&](const std::string& id) -> std::optional<HeldEnd> {
      return id == "s" && holding ? std::optional<HeldEnd>(c.held) : std::nullopt;
    };
    run.start();
    ASSERT_TRUE(run.next<ev::Connected>());
    run.send(cmd::FollowSession{"s"});
    auto first = run.next<ev::Snapshot>();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->snapshot.records.size(), records.size());
    holding = true;
    run.send(cmd::FollowSession{"s"});
    auto snap = run.next<ev::Snapshot>();
    ASSERT_TRUE(snap);
    const auto& got = snap->snapshot;
    EXPECT_TRUE(got.from_held_end);
    const std::size_t from = static_cast<std::size_t>(c.held.seq) - 1;
    ASSERT_EQ(got.records.size(), c.again.size() - from);
    for (std::size_t i = 0; i < got.records.size(); ++i) {
      const json& want = c.again[from + i]["event"];
      ASSERT_EQ(got.records[i].seq, want["seq"].get<double>());
      ASSERT_EQ(got.records[i].data->find("text")->as_string(), want["data"]["text"].get<std::string>());
    }
    run.settle(100ms);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.count<ev::Snapshot>(), 2u);
    std::size_t follows = 0;
    for (const auto& open : opens_of(host, 1)) follows += open["endpoint"] == "session/follow";
    EXPECT_EQ(follows, c.follows);
    EXPECT_EQ(said.find("came back with other bytes") != std::string::npos, c.follows == 3) << said;
  }
}

TEST(HostClient, StreamsBecomeEventsByKind) {
  FakeHost host;
  ClientRun run(host);
  run.start();
  ASSERT_TRUE(run.next<ev::Connected>());
  auto events_id = host.wait_for_open("$events");
  ASSERT_TRUE(events_id);

  // Workspace stream.
  host.send_item("workspace", {{"type", "order"}, {"workspaceIds", json::array({"w1", 2, "w3"})}});
  host.send_item("workspace", {{"type", "remove"}, {"workspaceId", 5}});  // no string id: nothing
  host.send_item("workspace", {{"type", "replace"}, {"value", "malformed"}});
  host.send_item("workspace", {{"type", "archived"}});
  auto order = run.next<ev::WorkspaceOrder>();
  ASSERT_TRUE(order);
  EXPECT_EQ(order->workspace_ids, (std::vector<std::string>{"w1", "w3"}));
  ASSERT_TRUE(run.next<ev::WorkspaceReplace>());
  auto archived = run.next<ev::WorkspaceArchived>();
  ASSERT_TRUE(archived);
  EXPECT_TRUE(archived->session_ids.empty());
  EXPECT_EQ(run.count<ev::WorkspaceRemoved>(), 0u);

  // Control stream: a "changes" array wins over "key".
  host.send_item("control", {{"type", "projection"}, {"sessionId", "s"}, {"seq", 4}, {"key", "x"},
                             {"changes", json::array({{{"key", "a"}, {"val", 1}}, {{"val", 2}}, {{"key", "b"}}})}});
  auto p1 = run.next<ev::ControlProjection>();
  auto p2 = run.next<ev::ControlProjection>();
  ASSERT_TRUE(p1 && p2);
  EXPECT_EQ(p1->key, "a");
  EXPECT_EQ(p1->value, json(1));
  EXPECT_EQ(p2->key, "b");
  EXPECT_TRUE(p2->value.is_null());
  EXPECT_EQ(p2->seq, 4.0);

  // Events stream: waterfall carries the client id of the ready item; a second ready replaces it.
  host.send_item(*events_id, {{"type", "waterfall"}, {"event", "approve"}, {"eventId", "e1"}, {"agentId", "ag"},
                              {"request", {{"tool", "sh"}}}});
  auto wf = run.next<ev::Waterfall>();
  ASSERT_TRUE(wf);
  EXPECT_FALSE(wf->client_id.empty());
  host.send_item(*events_id, {{"type", "ready"}});  // no client id: later waterfalls are dropped
  ASSERT_TRUE(run.next<ev::Connected>());
  host.send_item(*events_id, {{"type", "waterfall"}, {"eventId", "e2"}});
  host.send_item(*events_id, {{"type", "emit"}, {"event", "toast"}, {"args", {{"not", "array"}}}});
  auto emit = run.next<ev::Emit>();
  ASSERT_TRUE(emit);
  EXPECT_TRUE(emit->args.empty());
  EXPECT_EQ(run.count<ev::Waterfall>(), 1u);

  // The application answers: "$events/result" with the three keys, no wrapper.
  run.send(cmd::AnswerEvent{"client-9", "e1", json{{"approved", true}}});
  ASSERT_TRUE(host.wait_until([&] { return !host.requests_to("/api/$events/result").empty(); }));
  EXPECT_EQ(host.requests_to("/api/$events/result")[0].json_body()["payload"]["args"],
            json({{"clientId", "client-9"}, {"eventId", "e1"}, {"outcome", {{"approved", true}}}}));

  // Job, watch and terminal input streams; ids count across kinds.
  run.send(cmd::ListJobs{"s"});
  run.send(cmd::WatchDirectory{"scope", "/src"});
  run.send(cmd::FollowJob{"s", "j1"});
  run.send(cmd::WriteTerminal{"ls\n"});
  auto no_terminal = run.next<ev::Error>();
  ASSERT_TRUE(no_terminal);
  EXPECT_EQ(no_terminal->context, "terminal/attach");
  EXPECT_EQ(no_terminal->code, "");
  EXPECT_EQ(no_terminal->message, "no terminal is attached");
  ASSERT_TRUE(host.wait_for_open("job/follow"));
  EXPECT_EQ(host.wait_for_open("job/list"), "jobs-1");
  EXPECT_EQ(host.wait_for_open("workspaceFiles/changes"), "watch-2");
  EXPECT_EQ(host.wait_for_open("job/follow"), "job-follow-3");
  host.send_item("jobs-1", {{"jobs", json::array({1, 2})}});
  host.send_item("watch-2", {{"kind", "ready"}, {"path", "/src"}});
  host.send_item("watch-2", {{"kind", "change"}, {"change", {{"path", "a"}}}});
  auto jobs = run.next<ev::JobsList>();
  ASSERT_TRUE(jobs);
  EXPECT_EQ(jobs->jobs.size(), 2u);
  auto ready = run.next<ev::FileWatchReady>();
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->path, "");
  ASSERT_TRUE(run.next<ev::FileWatchChanged>());
  run.send(cmd::UnwatchDirectory{});
  ASSERT_TRUE(host.wait_until([&] {
    for (const auto& f : host.mux_frames())
      if (f.frame == json({{"type", "cancel"}, {"streamId", "watch-2"}})) return true;
    return false;
  }));
  // Items of a cancelled watch still arrive until the Host ends the stream.
  host.send_item("watch-2", {{"kind", "change"}, {"change", 1}});
  ASSERT_TRUE(run.next<ev::FileWatchChanged>());
}

TEST(HostClient, BadFramesAreIgnored) {
  FakeHost host;
  ClientRun run(host);
  run.start();
  ASSERT_TRUE(run.next<ev::Connected>());
  run.send(cmd::FollowSession{"A"});
  ASSERT_EQ(host.wait_for_open("session/follow"), "follow-1");
  run.send(cmd::FollowSession{"B"});
  ASSERT_TRUE(host.wait_until([&] { return host.wait_for_open("session/follow", 0, 0ms) == "follow-2"; }));

  host.send_text("{not json");
  host.send_binary("\x01\x02");
  host.send_frame({{"type", "item"}, {"streamId", "nobody"}, {"value", {{"type", "event"}}}});
  host.send_frame({{"type", "item"}, {"streamId", 7}, {"value", 1}});  // a number id counts as ""
  host.send_frame({{"type", "item"}, {"streamId", "workspace"}});     // no value
  host.send_item("follow-1", {{"type", "assistant-stream"}, {"frame", "stale"}});  // replaced stream
  host.send_end("follow-1");  // cancelled before: no FollowEnded
  host.send_frame({{"type", "error"}, {"streamId", "follow-1"}});  // cancelled before: only its Error
  host.send_frame({{"type", "mystery"}, {"streamId", "follow-2"}});
  host.send_item("follow-2", {{"type", "assistant-stream"}, {"frame", "fresh"}});

  auto error = run.next<ev::Error>();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->context, "stream follow-1");
  EXPECT_EQ(error->code, "gateway/error");
  EXPECT_EQ(error->message, "stream failed");
  auto frame = run.next<ev::AssistantFrame>();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->session_id, "B");
  EXPECT_EQ(frame->frame, "fresh");
  run.settle(50ms);
  EXPECT_EQ(run.count<ev::AssistantFrame>(), 1u);
  EXPECT_EQ(run.count<ev::FollowEnded>(), 0u);
  EXPECT_EQ(run.count<ev::Disconnected>(), 0u);

  // The first frames of B's follow: A's cancel came before B's open.
  std::vector<json> tail;
  for (const auto& f : host.mux_frames_of(1))
    if (f.frame.value("streamId", "") == "follow-1" || f.frame.value("streamId", "") == "follow-2")
      tail.push_back(f.frame);
  ASSERT_GE(tail.size(), 3u);
  EXPECT_EQ(tail[1], json({{"type", "cancel"}, {"streamId", "follow-1"}}));
  EXPECT_EQ(tail[2]["streamId"], "follow-2");
}

struct CallCase {
  const char* name;
  RpcReply reply;
  std::string code;
  std::string message;
};

TEST(HostClient, FailedCallsBecomeErrorEvents) {
  std::vector<CallCase> cases = {
      {"rpc error", RpcReply::error("c", "m: more"), "c", "m: more"},
      {"wrong rpcId", RpcReply::wrong_rpc_id(json::object()), "", "rpcId mismatch for session/list"},
      {"redirect not followed", RpcReply::http(302, "", {{"Location", "/elsewhere"}}),
       "transport failure for session/list", "HTTP 302 Found"},
      {"status 500 with an envelope", RpcReply::http(500, R"({"rpcId":"x","result":{"ok":true}})"),
       "transport failure for session/list", "HTTP 500 Internal Server Error"},
      {"empty body", RpcReply::raw(""), "", "decode RPC response"},
      {"null body", RpcReply::raw("null"), "", "rpcId mismatch for session/list"},
      {"unknown status", RpcReply::http(599), "transport failure for session/list", "HTTP 599 <unknown status code>"},
  };
  FakeHost host;
  ClientRun run(host);
  run.start();
  ASSERT_TRUE(run.next<ev::Connected>());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.queue_rpc("session/list", c.reply);
    run.send(cmd::ListSessions{});
    auto e = run.next<ev::Error>();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->context, "session/list");
    EXPECT_EQ(e->code, c.code);
    EXPECT_EQ(e->message, c.message);
  }
  EXPECT_TRUE(host.requests_to("/elsewhere").empty());
  EXPECT_EQ(run.count<ev::SessionList>(), 0u);

  // A reply that is no session list gives an empty list, no error.
  host.queue_rpc("session/list", RpcReply::ok({{"items", json::array({{{"nosession", 1}}})}}));
  run.send(cmd::ListSessions{});
  auto list = run.next<ev::SessionList>();
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->sessions.empty());

  // A lone surrogate escape in the reply is repaired; a missing branch stays absent.
  host.queue_rpc("collab/worktree",
                 RpcReply::raw(R"({"rpcId":"{{rpcId}}","result":{"ok":true,"value":{"path":"a\ud800b","branch":7}}})"));
  run.send(cmd::EnterCollabWorktree{"s", "wt"});
  auto entered = run.next<ev::CollabWorktreeEntered>();
  ASSERT_TRUE(entered);
  EXPECT_EQ(entered->path, "a\xEF\xBF\xBD" "b");
  EXPECT_FALSE(entered->branch.has_value());
  EXPECT_EQ(host.requests_to("/api/collab/worktree").at(0).json_body()["payload"]["args"],
            json({{"name", "wt"}, {"sessionId", "s"}}));
  // "session/create" without a string id: nothing at all.
  host.on_rpc("session/create", RpcReply::ok({{"sessionId", 42}}));
  run.send(cmd::CreateSession{});
  run.settle(100ms);
  EXPECT_EQ(run.count<ev::SessionCreated>(), 0u);
  EXPECT_EQ(host.requests_to("/api/session/create").at(0).json_body()["payload"]["args"],
            json({{"request", json::object()}}));
  EXPECT_EQ(run.count<ev::Disconnected>(), 0u);
}

TEST(HostClient, ReconnectCommandAndFollowStateAcrossConnections) {
  FakeHost host;
  ClientRun run(host);
  std::optional<Sender<HostCommand>> tx;
  run.on_backoff = [&](std::uint32_t attempt) {
    if (attempt == 2) {  // followed, then unfollowed while disconnected: nothing is re-followed
      tx->send(cmd::FollowSession{"x"});
      tx->send(cmd::UnfollowSession{});
    }
  };
  run.start();
  tx = run.client.commands;
  ASSERT_TRUE(run.next<ev::Connected>());
  run.send(cmd::FollowSession{"s-1"});
  ASSERT_EQ(host.wait_for_open("session/follow", 1), "follow-1");
  run.send(cmd::Reconnect{});
  auto d = run.next<ev::Disconnected>();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->reason, "reconnect requested");
  ASSERT_TRUE(run.next<ev::Connected>());
  EXPECT_EQ(host.wait_for_open("session/follow", 2), "follow-1");
  // The Host ends the followed stream: the session is no longer followed after the next reconnect.
  host.send_end("follow-1");
  auto ended = run.next<ev::FollowEnded>();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->session_id, "s-1");
  run.send(cmd::Reconnect{});
  ASSERT_TRUE(run.next<ev::Connected>());
  run.send(cmd::ListSessions{});
  ASSERT_TRUE(run.next<ev::SessionList>());
  EXPECT_EQ(opens_of(host, 3).size(), 3u);  // control, workspace, events: no follow
  expect_token_absent(run, host.token());
}

TEST(HostClient, PassiveClientOpensNoEventsStream) {
  FakeHost host;
  ClientRun run(host);
  run.start(/*passive=*/true);
  ASSERT_TRUE(host.wait_for_open("workspace/follow"));
  run.send(cmd::FollowSession{"s"});
  ASSERT_TRUE(host.wait_for_open("session/follow"));
  auto opens = opens_of(host, 1);
  ASSERT_EQ(opens.size(), 3u);
  EXPECT_EQ(opens[0]["streamId"], "control");
  EXPECT_EQ(opens[1]["streamId"], "workspace");
  EXPECT_EQ(opens[2]["streamId"], "follow-1");
  EXPECT_EQ(host.requests_to("/connect").at(0).query("interactions"), "none");
  run.settle(100ms);
  EXPECT_EQ(run.count<ev::Connected>(), 0u);
}

// The window and a room follow one session over connections of their own: the session's events
// reach both, and no stream that follows another session or was cancelled.
TEST(HostClient, EveryClientFollowingASessionGetsItsEvents) {
  FakeHost host;
  const auto frame_item = [](const char* text) { return json{{"type", "assistant-stream"}, {"frame", text}}; };
  // The fourth open of a follow stream (the room's) sends one frame to the session's followers.
  host.react({.on_open = "session/follow", .sends = {{.stream = "session/follow", .items = {frame_item("scripted")}}}, .nth = 4});
  ClientRun other(host), window(host), room(host);
  other.start(/*passive=*/true);
  other.send(cmd::FollowSession{"t"});
  ASSERT_TRUE(host.wait_until([&] { return host.streams_following("session/follow", "t") == 1; }));
  window.start(/*passive=*/true);
  window.send(cmd::FollowSession{"t"});
  ASSERT_TRUE(host.wait_until([&] { return host.streams_following("session/follow", "t") == 2; }));
  window.send(cmd::FollowSession{"s"});  // cancels its follow of t
  ASSERT_TRUE(host.wait_until([&] {
    return host.streams_following("session/follow", "s") == 1 && host.streams_following("session/follow", "t") == 1;
  }));
  room.start(/*passive=*/true);
  room.send(cmd::FollowSession{"s"});
  for (auto* run : {&window, &room}) {
    auto frame = run->next<ev::AssistantFrame>();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->session_id, "s");
    EXPECT_EQ(frame->frame, "scripted");
  }
  EXPECT_EQ(host.send_to_session("session/follow", "s", frame_item("live")), 2);
  for (auto* run : {&window, &room}) {
    auto frame = run->next<ev::AssistantFrame>();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->frame, "live");
  }
  other.settle(100ms);
  window.settle(50ms);
  EXPECT_EQ(other.count<ev::AssistantFrame>(), 0u);
  EXPECT_EQ(window.count<ev::AssistantFrame>(), 2u);
  // A connection that ends takes its streams with it.
  room.client = HostClient{};
  ASSERT_TRUE(host.wait_until([&] { return host.streams_following("session/follow", "s") == 1; }));
}

TEST(HostClient, ReconnectsWithFreshCookieAndTraceAfterTheHostCloses) {
  FakeHost host;
  ClientRun run(host);
  std::optional<Sender<HostCommand>> during_backoff;
  run.on_backoff = [&](std::uint32_t attempt) {
    // Commands that arrive while the client waits to reconnect.
    if (attempt == 1 && during_backoff) {
      during_backoff->send(cmd::SendPrompt{"s-9", "hello", {}, {}, std::nullopt, false});
      during_backoff->send(cmd::FollowSession{"s-9"});
      during_backoff->send(cmd::ListSessions{});
    }
  };
  run.start();
  during_backoff = run.client.commands;
  ASSERT_TRUE(run.next<ev::Connected>());

  host.close_mux("Host restarting");
  auto d1 = run.next<ev::Disconnected>();
  ASSERT_TRUE(d1);
  EXPECT_EQ(d1->reason, "Host restarting");
  // The commands of the back-off: the prompt and the list are answered, never lost silently.
  auto unsent = run.next<ev::Error>();
  ASSERT_TRUE(unsent);
  EXPECT_EQ(unsent->context, "SendPrompt");
  auto unsent2 = run.next<ev::Error>();
  ASSERT_TRUE(unsent2);
  EXPECT_EQ(unsent2->context, "ListSessions");
  ASSERT_TRUE(run.next<ev::Connected>());
  EXPECT_EQ(host.wait_for_open("session/follow", 2), "follow-1");  // re-followed, counter restarted

  host.close_mux();
  auto d2 = run.next<ev::Disconnected>();
  ASSERT_TRUE(d2);
  EXPECT_EQ(d2->reason, "Host closed the socket");
  ASSERT_TRUE(run.next<ev::Connected>());

  host.drop_mux();
  auto d3 = run.next<ev::Disconnected>();
  ASSERT_TRUE(d3);
  EXPECT_TRUE(d3->reason == "Host socket ended" || d3->reason.rfind("transport error: ", 0) == 0) << d3->reason;
  ASSERT_TRUE(run.next<ev::Connected>());

  // Every run made a fresh exchange, cookie and trace context.
  auto connects = host.requests_to("/connect");
  auto muxes = host.requests_to("/api/remote.mux");
  ASSERT_EQ(connects.size(), 4u);
  ASSERT_EQ(muxes.size(), 4u);
  auto cookies = host.issued_cookies();
  for (std::size_t i = 0; i < muxes.size(); ++i) {
    EXPECT_EQ(muxes[i].header("Cookie"), cookies[i]);
    for (std::size_t j = 0; j < i; ++j) {
      EXPECT_NE(cookies[i], cookies[j]);
      EXPECT_NE(muxes[i].header("traceparent"), muxes[j].header("traceparent"));
      EXPECT_NE(connects[i].header("x-request-id"), connects[j].header("x-request-id"));
    }
    EXPECT_EQ(connects[i].header("traceparent"), muxes[i].header("traceparent"));
  }

  // Each of the three connections held before it dropped, so each retry is a first attempt
  // again (500 .. 1000 ms), however many drops came before.
  auto delays = run.drawn_delays();
  ASSERT_EQ(delays.size(), 3u);
  for (std::size_t i = 0; i < delays.size(); ++i) {
    EXPECT_EQ(delays[i].first, 1u) << i;
    EXPECT_GE(delays[i].second.count(), 500) << i;
    EXPECT_LE(delays[i].second.count(), 1000) << i;
  }
  expect_token_absent(run, host.token());
}

TEST(HostClient, DelaysStayInTheirWindowsWhileTheHostIsDown) {
  const vektest::RefusingLoopbackPort gone;
  const std::string base = "http://127.0.0.1:" + std::to_string(gone.port());
  const std::string url = base + "/?token=gone-host";
  FakeHost dummy;  // only for the fixture
  ClientRun run(dummy);
  run.start(false, url);
  for (int i = 0; i < 7; ++i) {
    auto d = run.next<ev::Disconnected>();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->reason.rfind("GET " + base + "/connect: ", 0), 0u) << d->reason;
    EXPECT_EQ(d->reason.find(dummy.token()), std::string::npos) << d->reason;
    EXPECT_EQ(d->reason.find("token"), std::string::npos) << d->reason;
  }
  ASSERT_TRUE(dummy.wait_until([&] { return run.drawn_delays().size() >= 7; }));
  auto delays = run.drawn_delays();
  // The Host is on a loopback address: the delays grow to 2 s at most, not 10 s.
  const std::pair<long, long> windows[] = {{500, 1000}, {1000, 2000}, {1000, 2000}, {1000, 2000},
                                           {1000, 2000}, {1000, 2000}, {1000, 2000}};
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_GE(delays[i].second.count(), windows[i].first) << i;
    EXPECT_LE(delays[i].second.count(), windows[i].second) << i;
  }
}

TEST(HostClient, ShutdownAndADroppedSenderEndTheThreadWithoutDisconnected) {
  FakeHost host;
  {
    ClientRun run(host);
    run.start();
    ASSERT_TRUE(run.next<ev::Connected>());
    run.send(cmd::Shutdown{});
    ASSERT_TRUE(run.wait_finished());
    EXPECT_EQ(run.count<ev::Disconnected>(), 0u);
    EXPECT_FALSE(run.client.send(cmd::ListSessions{}));  // pushing after the end neither blocks nor fails loudly
  }
  {
    ClientRun run(host);
    run.start();
    ASSERT_TRUE(run.next<ev::Connected>());
    run.client.commands.reset();  // the application's only sender
    ASSERT_TRUE(run.wait_finished());
    EXPECT_EQ(run.count<ev::Disconnected>(), 0u);
  }
  {
    // Shutdown queued during the back-off: no further connection, no further event.
    ClientRun run(host);
    std::optional<Sender<HostCommand>> tx;
    run.on_backoff = [&](std::uint32_t) { tx->send(cmd::Shutdown{}); };
    run.start();
    tx = run.client.commands;
    ASSERT_TRUE(run.next<ev::Connected>());
    const int before = host.mux_connections();
    host.close_mux();
    ASSERT_TRUE(run.wait_finished());
    EXPECT_EQ(run.count<ev::Disconnected>(), 1u);
    EXPECT_EQ(host.mux_connections(), before);
  }
}

TEST(HostClient, DroppedSenderEndsTheThreadWhileTheHostIsUnreachable) {
  const vektest::RefusingLoopbackPort gone;
  const std::string url = "http://127.0.0.1:" + std::to_string(gone.port()) + "/?token=gone-host";
  FakeHost dummy;
  ClientRun run(dummy);
  run.actual_wait = std::chrono::hours(1);  // a long back-off, as after many failures
  run.start(false, url);
  ASSERT_TRUE(run.next<ev::Disconnected>());
  const auto t0 = std::chrono::steady_clock::now();
  run.client.commands.reset();
  ASSERT_TRUE(run.wait_finished(3s));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);

  // Dropping the whole handle joins the thread even during an hour-long wait.
  ClientRun run2(dummy);
  run2.actual_wait = std::chrono::hours(1);
  run2.start(false, url);
  ASSERT_TRUE(run2.next<ev::Disconnected>());
  const auto t1 = std::chrono::steady_clock::now();
  run2.client = HostClient{};
  EXPECT_LT(std::chrono::steady_clock::now() - t1, 2s);
}

// A Reconnect while the client waits out its delay (the network is back, or the user asked) ends
// the wait at once; the follow queued during the wait is kept for the new connection.
TEST(HostClient, AReconnectDuringTheWaitConnectsAtOnce) {
  FakeHost host;
  ClientRun run(host);
  run.actual_wait = std::chrono::hours(1);
  run.start();
  ASSERT_TRUE(run.next<ev::Connected>());
  host.close_mux();
  ASSERT_TRUE(run.next<ev::Disconnected>());
  run.send(cmd::ListSessions{});  // not sent: answered at once
  const auto t0 = std::chrono::steady_clock::now();
  run.send(cmd::Reconnect{});
  ASSERT_TRUE(run.next<ev::Connected>(3s));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
  EXPECT_EQ(run.count<ev::Error>(), 1u);
}

// One route netlink message of `type` with an empty address body, as the kernel sends it.
std::string address_message(std::uint16_t type) {
  std::string bytes(NLMSG_SPACE(sizeof(ifaddrmsg)), '\0');
  nlmsghdr header{};
  header.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
  header.nlmsg_type = type;
  std::memcpy(bytes.data(), &header, sizeof header);
  return bytes;
}

// The system reporting the network back ends the wait between tries at once, not at its end an
// hour later; a report that says nothing came up (an address removed) leaves the wait as it is.
// The reports come on one end of a socket pair in place of the kernel's netlink socket.
TEST(HostClient, TheNetworkComingBackEndsTheWaitAtOnce) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
  FakeHost host;
  ClientRun run(host);
  run.actual_wait = std::chrono::hours(1);
  std::atomic<int> opened{0};
  run.open_network_watch = [&opened, fd = pair[0]] {
    ++opened;
    return platform::NetworkWatch::adopt(::dup(fd));
  };
  run.start();
  ASSERT_TRUE(run.next<ev::Connected>());
  EXPECT_EQ(opened.load(), 0);  // nothing is watched while connected
  host.close_mux();
  ASSERT_TRUE(run.next<ev::Disconnected>());
  const auto removed = address_message(RTM_DELADDR);
  ASSERT_EQ(::send(pair[1], removed.data(), removed.size(), 0), static_cast<ssize_t>(removed.size()));
  EXPECT_FALSE(run.next<ev::Connected>(700ms));
  const auto added = address_message(RTM_NEWADDR);
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(::send(pair[1], added.data(), added.size(), 0), static_cast<ssize_t>(added.size()));
  ASSERT_TRUE(run.next<ev::Connected>(3s));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
  EXPECT_EQ(opened.load(), 1);
  run.client = HostClient{};
  ::close(pair[0]);
  ::close(pair[1]);
}

TEST(HostClient, DroppingTheHandleAbandonsAStalledHandshakeOrCall) {
  FakeHost host;
  {
    host.stall_next_mux();
    ClientRun run(host);
    run.start();
    ASSERT_TRUE(host.wait_until([&] { return host.requests_to("/api/remote.mux").size() == 1; }));
    const auto t0 = std::chrono::steady_clock::now();
    run.client = HostClient{};
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
    EXPECT_EQ(run.count<ev::Disconnected>(), 0u);
  }
  {
    host.on_rpc("session/list", RpcReply::ok().after(std::chrono::hours(1)));
    ClientRun run(host);
    run.start();
    ASSERT_TRUE(run.next<ev::Connected>());
    run.send(cmd::ListSessions{});
    ASSERT_TRUE(host.wait_until([&] { return host.requests_to("/api/session/list").size() == 1; }));
    const auto t0 = std::chrono::steady_clock::now();
    run.client = HostClient{};
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
  }
}

TEST(HostClient, BrowserSessionExchangeFailures) {
  struct Case {
    const char* name;
    fakes::HttpReply reply;
    std::string reason;
  };
  std::vector<Case> cases = {
      {"200 with a cookie", {200, {{"Set-Cookie", "a=b"}}, ""}, "browser-session exchange failed: HTTP 200 OK"},
      {"302 without a cookie", {302, {{"Location", "/"}}, ""}, "browser-session exchange returned no cookie"},
      {"302 with a cookie starting with ;", {302, {{"Set-Cookie", ";a=b"}}, ""},
       "browser-session exchange returned no cookie"},
      {"307", {307, {{"Set-Cookie", "a=b"}}, ""}, "browser-session exchange failed: HTTP 307 Temporary Redirect"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    host.on_http("/connect", c.reply);
    ClientRun run(host);
    run.start();
    auto d = run.next<ev::Disconnected>();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->reason, c.reason);
    EXPECT_EQ(host.mux_connections(), 0);
  }
  // The first usable pair wins: a bare word is skipped, attributes are cut, blanks kept.
  FakeHost::Options open;
  open.require_cookie = false;
  FakeHost host(open);
  host.on_http("/connect", fakes::HttpReply{302,
                                            {{"Set-Cookie", "justaword; Path=/"},
                                             {"Set-Cookie", "sid = v1; Path=/; HttpOnly"},
                                             {"Set-Cookie", "other=v2"}},
                                            ""});
  ClientRun run(host);
  run.start();
  ASSERT_TRUE(run.next<ev::Connected>());
  EXPECT_EQ(host.requests_to("/api/remote.mux").at(0).header("Cookie"), "sid = v1");
}

// A Host started afresh refuses the old launch token: the client says so once and tries no more
// (no back-off is drawn, no second exchange) until the application asks it to reconnect.
TEST(HostClient, RefusedTokenStopsTheRetriesUntilAskedAgain) {
  FakeHost host;
  ClientRun run(host);
  run.start();
  ASSERT_TRUE(run.next<ev::Connected>());
  ASSERT_TRUE(host.restart(0ms, "a-new-token"));
  // The socket's end (and a refused connection while the port reopens) are retried as usual.
  std::optional<ev::Disconnected> refused;
  while (auto d = run.next<ev::Disconnected>()) {
    if (d->token_refused) {
      refused = d;
      break;
    }
  }
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->reason, "browser-session exchange failed: HTTP 401 Unauthorized");
  const auto drops = run.count<ev::Disconnected>();
  const auto backoffs = run.drawn_delays().size();
  const auto exchanges = host.requests_to("/connect").size();

  // While it waits, commands are answered as unsent, a follow is kept for later.
  run.send(cmd::ListSessions{});
  run.send(cmd::FollowSession{"s1"});
  auto unsent = run.next<ev::Error>();
  ASSERT_TRUE(unsent);
  EXPECT_EQ(unsent->code, "host/disconnected");
  EXPECT_TRUE(unsent->request_id.empty());
  // An unsent completion names the request it does not answer.
  cmd::Complete complete;
  complete.request_id = "completion-3";
  run.send(std::move(complete));
  auto unanswered = run.next<ev::Error>();
  ASSERT_TRUE(unanswered);
  EXPECT_EQ(unanswered->context, "Complete");
  EXPECT_EQ(unanswered->request_id, "completion-3");
  EXPECT_EQ(run.count<ev::Disconnected>(), drops);
  EXPECT_EQ(run.drawn_delays().size(), backoffs);
  EXPECT_EQ(host.requests_to("/connect").size(), exchanges);

  // Asked again, it tries once more: refused again, and waits again.
  run.send(cmd::Reconnect{});
  auto again = run.next<ev::Disconnected>();
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->token_refused);
  EXPECT_EQ(host.requests_to("/connect").size(), exchanges + 1);
  EXPECT_EQ(run.drawn_delays().size(), backoffs);
  EXPECT_EQ(run.count<ev::Connected>(), 1u);
}

// Whatever shape the Host's replies take, every command is answered or passed over and the client
// goes on serving: no reply makes it throw, stall or stop.
TEST(HostClient, NoReplyShapeStopsTheClient) {
  const std::vector<std::string> methods{
      "session/list", "session/create", "workspace/initializeDefault", "collab/worktree", "session/page",
      "session/prompt", "session/updateQueue", "session/attachment", "workspace/create", "workspace/rename",
      "workspace/delete", "workspace/insertBefore", "job/kill", "schedule/list", "schedule/catalog",
      "schedule/delete", "terminal/create", "terminal/close", "workspaceFiles/list", "workspaceFiles/read",
      "session/canOpenWorkspacePath", "session/openWorkspacePath", "session/cancel", "$events/result",
      "session/search", "session/rename", "session/fork", "workspace/archiveSession", "settings/describe",
      "pluginManager/listBundles", "pluginManager/setBundleEnabled", "pluginManager/installBundle",
      "settings/replace", "goals/pause", "goals/get", "settings/update", "session/projections",
      "session/modelCatalog", "llm/listProviders", "llm/listConfigurableProviders", "credentials/describe",
      "settings/mutate", "credentials/set", "llm/complete", "permissionPresets/catalog", "agentPresets/list",
      "commands/execute", "session/selectModel"};
  const std::vector<std::string> routes{"/api/session/uploadFileBinary", "/api/file", "/api/present.host",
                                        "/api/cloud-artifact/test"};
  // Every member the handlers read, each of a type they do not expect.
  const json wrong_members{
      {"workspace", 1}, {"workspaceIds", {{"a", 1}}}, {"items", 5}, {"title", json::array()}, {"seq", "7"},
      {"sessionId", json::array({"s"})}, {"values", 1}, {"selected", json::array()}, {"text", {{"a", 1}}},
      {"outcome", json::array()}, {"deleted", "yes"}, {"kind", 1}, {"id", 1}, {"cols", -1}, {"rows", 1e300},
      {"entries", 1}, {"truncated", 1}, {"path", 1}, {"records", {{"event", 1}}}, {"hasMore", 1}, {"branch", 1},
      {"receiptId", json::array()}, {"attachment", "x"}, {"data", 1}, {"mediaType", 1}, {"namespaces", 1},
      {"options", 1}, {"presets", 1}, {"ok", 1}, {"detail", 1}, {"error", "x"}, {"name", 1},
      {"fileManager", 1}, {"value", json::array()}};
  const std::vector<json> shapes{nullptr, true, -7, 1.5, "text", json::array(), json::array({nullptr, -1, "x", json::object()}),
                                 json::object(), wrong_members};
  const std::vector<HostCommand> commands{
      cmd::CreateSession{std::string("w"), std::nullopt, std::nullopt}, cmd::InitializeDefaultWorkspace{},
      cmd::EnterCollabWorktree{"s", "n"}, cmd::LoadPage{"s", 10, 5.0},
      cmd::SendPrompt{"s", "t", {{"image/png", "AAAA", std::nullopt, std::nullopt}}, {{"f", "1", std::nullopt}}, std::nullopt, false},
      cmd::UpdateQueue{"s", "i", {QueueItemAction::Kind::Remove, std::nullopt, ""}},
      cmd::LoadAttachment{"s", AttachmentRef{"a", "image/png", 1, 1, 1, std::nullopt, std::nullopt}},
      cmd::CreateWorkspace{"/w"}, cmd::RenameWorkspace{"w", "t"}, cmd::DeleteWorkspace{"w"},
      cmd::MoveWorkspace{"w", std::nullopt}, cmd::KillJob{"s", "j"}, cmd::ListSchedules{"s"},
      cmd::LoadScheduleCatalog{}, cmd::DeleteSchedule{"s", "r"}, cmd::OpenTerminal{"a"}, cmd::OpenTerminal{"a"},
      cmd::ResizeTerminal{80, 24}, cmd::CloseTerminal{}, cmd::ListDirectory{"s", "p"}, cmd::FetchFile{"p"},
      cmd::ReadWorkspaceFile{"s", "p"}, cmd::ListExplorerDirectory{"s", "p"}, cmd::ReadFilePage{"s", "p", 1, 2},
      cmd::LoadDesktopCapabilities{}, cmd::OpenWorkspacePath{"p", true, std::nullopt}, cmd::CancelTurn{"s"},
      cmd::AnswerEvent{"c", "e", json::object()}, cmd::SearchSessions{"q"}, cmd::RenameSession{"s", "t"},
      cmd::ForkSession{"s", std::nullopt}, cmd::ArchiveSession{"s", true}, cmd::LoadSettings{}, cmd::ListPlugins{},
      cmd::SetPluginEnabled{"b", true}, cmd::InstallPlugin{"b"}, cmd::ReplaceSettings{"ns", json::object(), 1},
      cmd::GoalAction{"a", "g", 1, GoalActionKind::Pause}, cmd::LoadGoals{"a"},
      cmd::UpdateSettings{"ns", json::object(), 1}, cmd::LoadProjections{"s"}, cmd::LoadModelCatalog{},
      cmd::ListProviders{}, cmd::DescribeCredentials{{"r"}},
      cmd::AddModels{"ns", {json::object()}, 1, std::string("r"), std::string("v")},
      cmd::DeleteModel{"ns", {}, 1, "p", "m"}, cmd::UpdateModel{"ns", {}, 1, "p", "o", "m"},
      cmd::Complete{"p", "m", "x", 1, std::nullopt, std::nullopt}, cmd::LoadPermissionCatalog{},
      cmd::LoadAgentPresets{}, cmd::ExecuteCommand{"a", "/x"}, cmd::SelectModel{"s", "p", "m", std::nullopt},
      cmd::TestCloudArtifact{json::object()}};
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.dump());
    FakeHost host;
    for (const auto& m : methods) host.on_rpc(m, RpcReply::ok(shape));
    CommandRun c(host);
    for (int status : {200, 502}) {  // the plain HTTP routes answer with success, then with failure
      for (const auto& r : routes) host.on_http(r, fakes::HttpReply{status, {}, shape.dump()});
      for (const auto& command : commands) {
        SCOPED_TRACE(std::string(command_name(command)) + " " + std::to_string(status));
        c.events_of(command);  // fails when the marker after the command never comes
      }
    }
    EXPECT_EQ(c.run.count<ev::Disconnected>(), 0u);
  }
}

}  // namespace
}  // namespace veknative::protocol::testing
