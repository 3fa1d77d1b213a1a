// The pieces of the Host client that need no socket: error split, status texts, body decoding,
// the channel, and stream routing on a bare stream state.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "protocol/channel.hpp"
#include "protocol/client.hpp"
#include "protocol/http.hpp"
#include "protocol/mux.hpp"
#include "vek/wire/frame_records.hpp"
#include "vek/wire/records_ahead.hpp"

namespace veknative::protocol {
namespace {

using nlohmann::json;

TEST(ErrorSplit, CutsAtTheFirstColonBlank) {
  struct Case {
    Error error;
    std::string code, message;
  };
  std::vector<Case> cases = {
      {Error("area/kind: text of the failure"), "area/kind", "text of the failure"},
      {Error("a: b: c"), "a", "b: c"},
      {Error("timeout"), "", "timeout"},
      {Error("x:y"), "", "x:y"},
      {Error(": m"), "", "m"},
      {Error("decode RPC response"), "", "decode RPC response"},
      {Error("POST http://h:1/api/session/list", {"Connection refused"}), "POST http://h:1/api/session/list",
       "Connection refused"},
  };
  for (const auto& c : cases) {
    auto [code, message] = join_context(c.error);
    EXPECT_EQ(code, c.code) << c.error.full_text();
    EXPECT_EQ(message, c.message) << c.error.full_text();
  }
  auto [tx, rx] = make_channel<HostEvent>();
  emit_rpc_error(tx, "session/list", Error("c: m"));
  auto e = rx.try_recv();
  ASSERT_TRUE(e);
  EXPECT_EQ(event_text(*e), R"(Error { context: "session/list", code: "c", message: "m" })");
}

TEST(EventText, ShapesOfTheTextForm) {
  EXPECT_EQ(event_text(ev::Connected{}), "Connected");
  EXPECT_EQ(event_text(ev::TerminalClosed{}), "TerminalClosed");
  EXPECT_EQ(event_text(ev::SessionList{}), "SessionList([])");
  EXPECT_EQ(event_text(ev::PromptAccepted{"s", std::nullopt}), R"(PromptAccepted { session_id: "s", request_id: None })");
  EXPECT_EQ(event_text(ev::PromptAccepted{"s", std::string("r")}),
            R"(PromptAccepted { session_id: "s", request_id: Some("r") })");
  EXPECT_EQ(command_name(cmd::SendPrompt{}), "SendPrompt");
  EXPECT_EQ(event_name(ev::CloudArtifactTested{}), "CloudArtifactTested");
}

TEST(StatusText, StandardPhrasesOrUnknown) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(302), "302 Found");
  EXPECT_EQ(status_text(200), "200 OK");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

TEST(BodyText, BomThenCharsetThenUtf8) {
  EXPECT_EQ(decode_body_text("\xEF\xBB\xBF{}", "application/json"), "{}");
  EXPECT_EQ(decode_body_text(std::string("\xFF\xFE{\0}\0", 6), "application/json; charset=utf-8"), "{}");
  EXPECT_EQ(decode_body_text(std::string("\xFE\xFF\0{\0}", 6), ""), "{}");
  EXPECT_EQ(decode_body_text(std::string("{\0}\0", 4), "application/json; charset=UTF-16LE"), "{}");
  EXPECT_EQ(decode_body_text("caf\xE9", "text/plain; charset=\"iso-8859-1\""), "caf\xC3\xA9");
  EXPECT_EQ(decode_body_text("a\xFF" "b", "text/plain; charset=unknown-thing"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(decode_body_text("\xC3\xA9", ""), "\xC3\xA9");
}

TEST(Channel, ClosesWhenTheLastSenderGoesAndDropsWhenTheReceiverGoes) {
  auto [tx, rx] = make_channel<int>();
  auto tx2 = tx;
  EXPECT_TRUE(tx.send(1));
  tx.reset();
  EXPECT_FALSE(rx.is_closed());
  EXPECT_TRUE(tx2.send(2));
  tx2.reset();
  EXPECT_TRUE(rx.is_closed());
  EXPECT_EQ(rx.recv(), 1);  // queued values are still taken after the close
  EXPECT_EQ(rx.recv(), 2);
  EXPECT_FALSE(rx.recv().has_value());
  EXPECT_TRUE(rx.is_finished());

  auto [tx3, rx3] = make_channel<int>();
  { auto dropped = std::move(rx3); }
  EXPECT_FALSE(tx3.send(3));
  EXPECT_FALSE(tx3.receiver_alive());

  auto [tx4, rx4] = make_channel<int>();
  auto closer = tx4.closer();
  closer.close();  // closes for every sender
  EXPECT_FALSE(tx4.send(4));
  EXPECT_TRUE(rx4.wait_closed_until(std::chrono::steady_clock::now()));
}

// Routing on a bare stream state: what the socket's frames become.
struct Routing : ::testing::Test {
  StreamState state;
  std::optional<std::string> followed;
  std::vector<json> sent;
  Sender<HostEvent> tx;
  Receiver<HostEvent> rx;
  Routing() {
    auto [t, r] = make_channel<HostEvent>();
    tx = std::move(t);
    rx = std::move(r);
    state.send_frame = [this](const json& f) { sent.push_back(f); };
    open_standing_streams(state, false);
  }
  void feed(const json& frame) { handle_mux_frame(frame.dump(), state, followed, tx); }
  std::vector<HostEvent> drain() {
    std::vector<HostEvent> out;
    while (auto e = rx.try_recv()) out.push_back(std::move(*e));
    return out;
  }
};

TEST_F(Routing, EndOfTheFollowedStreamClearsTheFollowedSessionOnce) {
  followed = "s";
  follow_session_stream(state, "s");
  ASSERT_EQ(sent.back()["streamId"], "follow-1");
  feed({{"type", "end"}, {"streamId", "follow-1"}});
  feed({{"type", "end"}, {"streamId", "follow-1"}});
  auto events = drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<ev::FollowEnded>(events[0]).session_id, "s");
  EXPECT_FALSE(followed.has_value());
  EXPECT_FALSE(state.registry.count("follow-1"));
}

// A Host that does not have the followed session fails its stream: the follow ends there (its
// error first, then the end with the Host's code and words), the stream is cancelled, its late
// items are dropped and the session is not followed again after a reconnection. An error of
// another stream, or of a follow replaced since, ends nothing.
TEST_F(Routing, AnErrorOfTheFollowedStreamEndsTheFollow) {
  followed = "s";
  follow_session_stream(state, "old");
  follow_session_stream(state, "s");
  ASSERT_EQ(sent.back()["streamId"], "follow-2");
  feed({{"type", "error"}, {"streamId", "follow-1"}, {"error", {{"code", "session/not-found"}, {"message", "no old"}}}});
  feed({{"type", "error"}, {"streamId", "workspace"}});
  auto events = drain();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<ev::Error>(events[0]) && std::holds_alternative<ev::Error>(events[1]));
  EXPECT_EQ(followed, "s");
  ASSERT_TRUE(state.session_stream);

  sent.clear();
  feed({{"type", "error"}, {"streamId", "follow-2"}, {"error", {{"code", "session/not-found"}, {"message", "no session s"}}}});
  feed({{"type", "item"}, {"streamId", "follow-2"}, {"value", {{"type", "assistant-stream"}, {"frame", "late"}}}});
  feed({{"type", "end"}, {"streamId", "follow-2"}});
  events = drain();
  ASSERT_EQ(events.size(), 2u);
  const auto& error = std::get<ev::Error>(events[0]);
  EXPECT_EQ(error.context, "stream follow-2");
  EXPECT_EQ(error.code, "session/not-found");
  const auto& ended = std::get<ev::FollowEnded>(events[1]);
  EXPECT_EQ(ended.session_id, "s");
  EXPECT_TRUE(ended.failed);
  EXPECT_EQ(ended.code, "session/not-found");
  EXPECT_EQ(ended.message, "no session s");
  EXPECT_FALSE(followed.has_value());
  EXPECT_FALSE(state.session_stream.has_value());
  EXPECT_FALSE(state.registry.count("follow-2"));
  EXPECT_EQ(sent, std::vector<json>({{{"type", "cancel"}, {"streamId", "follow-2"}}}));
}

TEST_F(Routing, TerminalEndIsReportedEvenWithoutARegistryEntry) {
  state.terminal = TerminalAttachment{"terminal-7", "t"};
  feed({{"type", "end"}, {"streamId", "terminal-7"}});
  auto events = drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<ev::TerminalClosed>(events[0]));
  EXPECT_FALSE(state.terminal.has_value());
}

TEST_F(Routing, SnapshotMembersAndErrorFrames) {
  follow_session_stream(state, "s");
  feed({{"type", "item"},
        {"streamId", "follow-1"},
        {"value", {{"type", "snapshot"}, {"assistantStream", nullptr}, {"hasMore", true}}}});
  feed({{"type", "error"}, {"streamId", "control"}, {"error", {{"code", 5}, {"message", "boom"}}}});
  feed({{"type", "item"}, {"streamId", "control"}, {"value", {{"type", "baseline"}, {"value", {{"a", 1}}}}}});
  auto events = drain();
  ASSERT_EQ(events.size(), 3u);
  const auto& snap = std::get<ev::Snapshot>(events[0]).snapshot;
  ASSERT_TRUE(snap.assistant_stream.has_value());  // a present null stays present
  EXPECT_TRUE(snap.assistant_stream->is_null());
  EXPECT_TRUE(snap.has_more);
  EXPECT_TRUE(snap.records.empty());
  EXPECT_EQ(snap.cursor, 0.0);
  const auto& e = std::get<ev::Error>(events[1]);
  EXPECT_EQ(e.context, "stream control");
  EXPECT_EQ(e.code, "gateway/error");
  EXPECT_EQ(e.message, "boom");
  EXPECT_EQ(std::get<ev::ControlBaseline>(events[2]).projections, json({{"a", 1}}));  // the stream stays
}

// With the end of a history its owner holds, the followed session's snapshot is read from that
// event on when it has it (among the records of its sequence number); read whole otherwise, and
// always whole for a session whose history is not held.
TEST_F(Routing, AFollowedSnapshotIsReadFromTheEndOfTheHistoryHeld) {
  const auto record = [](double seq, double time, const char* kind) {
    return json{{"event", {{"type", kind}, {"seq", seq}, {"time", time}, {"data", {{"text", "x"}}}}}};
  };
  const json records = {record(1, 10, "user/message"), record(2, 20, "tool/call"), record(3, 30, "tool/result"),
                        record(3, 31, "step/end"), record(4, 40, "assistant/message")};
  struct Case {
    const char* name;
    std::string session;
    std::optional<HeldEnd> held;
    std::size_t first;  // of the records given: from the held end's sequence number on
    bool from_held_end;
  };
  const std::vector<Case> cases = {
      {"held up to a record it has", "s", HeldEnd{3, 31, "step/end"}, 2, true},
      {"held up to the other of its number", "s", HeldEnd{3, 30, "tool/result"}, 2, true},
      {"held up to its last record", "s", HeldEnd{4, 40, "assistant/message"}, 4, true},
      {"held up to a record it has not", "s", HeldEnd{3, 32, "step/end"}, 0, false},
      {"held up to a record past it", "s", HeldEnd{9, 90, "turn/end"}, 0, false},
      {"nothing held", "s", std::nullopt, 0, false},
      {"another session's history held", "t", HeldEnd{3, 31, "step/end"}, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> asked;
    state.held_end = [&](const std::string& id) -> std::optional<HeldEnd> {
      asked.push_back(id);
      return id == c.session ? c.held : std::nullopt;
    };
    follow_session_stream(state, "s");
    const std::string stream = sent.back()["streamId"];
    feed({{"type", "item"}, {"streamId", stream}, {"value", {{"type", "snapshot"}, {"cursor", 4}, {"records", records}}}});
    auto events = drain();
    ASSERT_EQ(events.size(), 1u);
    const auto& snap = std::get<ev::Snapshot>(events[0]).snapshot;
    EXPECT_EQ(snap.from_held_end, c.from_held_end);
    ASSERT_EQ(snap.records.size(), records.size() - c.first);
    EXPECT_EQ(snap.records.front().seq, records[c.first]["event"]["seq"].get<double>());
    EXPECT_EQ(snap.records.front().kind, records[c.first]["event"]["type"].get<std::string>());
    EXPECT_EQ(snap.records.back().data->find("text")->as_string(), "x");
    EXPECT_EQ(snap.cursor, 4.0);
    EXPECT_EQ(asked, std::vector<std::string>{"s"});
  }
}

// A long snapshot read as it came (SocketMessage::ahead): given up with what was read of it, it
// reads as the whole one, and the prefix noted for the session's next skim is the whole text's.
// Where the window came to hold the session meanwhile, what was read of it is not taken: one whose
// pages went is asked for again, to be read keeping its text.
TEST_F(Routing, ALongSnapshotReadAsItCameReadsAsTheWholeOneAndNotesItsPrefix) {
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "held meanwhile" : "nothing held");
    state.held_end = nullptr;
    state.snapshot_prefixes.clear();
    follow_session_stream(state, "s");
    const std::string stream = sent.back()["streamId"];
    std::string text = R"({"streamId":")" + stream + R"(","type":"item","value":{"type":"snapshot","cursor":1,"records":[)";
    for (int i = 0; text.size() < (std::size_t{12} << 20); ++i) {
      const std::string n = std::to_string(i);
      text += std::string(i ? "," : "") + R"({"event":{"data":{"text":"a line\nof text é )" + n + R"("},"seq":)" + n +
              R"(,"time":)" + n + R"(,"type":"m"}})";
    }
    text += "]}}";
    const auto whole = vek::wire::decode_frame_with_records(text, "value");
    ASSERT_TRUE(whole && whole->records);
    std::string given;
    given.reserve(text.size() + vek::wire::kFrameTextSlack);
    given.assign(text.size(), '#');
    auto ahead = std::make_shared<vek::wire::RecordsAhead>("value");
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = std::min(text.size(), at + (std::size_t{256} << 10));
      std::copy(text.begin() + static_cast<std::ptrdiff_t>(at), text.begin() + static_cast<std::ptrdiff_t>(end),
                given.begin() + static_cast<std::ptrdiff_t>(at));
      at = end;
      ahead->came(given.data(), at);
    }
    ahead->ended();
    // Whether pages of the text went depends on how far the readers had come and how they cut it
    // (on a busy machine, none may have gone even seconds after its end came): where the window came to
    // hold the session, a text some of whose pages went is asked for again, and one whole is read
    // from the held end. The readers are given a while to give pages up, then stopped, so that
    // what the frame meets is known.
    bool gone = false;
    if (held) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!ahead->text_gone() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ahead->stop();
      gone = ahead->text_gone();
      const auto& last = whole->records->back();
      state.held_end = [&](const std::string&) -> std::optional<HeldEnd> { return HeldEnd{last.seq, last.time, last.kind}; };
    }
    handle_mux_frame(std::move(given), state, followed, tx, false, false, ahead);
    auto events = drain();
    if (held && gone) {
      EXPECT_TRUE(events.empty());
      EXPECT_EQ(sent.back()["endpoint"], "session/follow");
      EXPECT_NE(sent.back()["streamId"], stream);
      EXPECT_TRUE(state.keep_snapshot_text);
      continue;
    }
    if (held) {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_TRUE(std::get<ev::Snapshot>(events[0]).snapshot.from_held_end);
      EXPECT_EQ(sent.back()["streamId"], stream);
      continue;
    }
    ASSERT_EQ(events.size(), 1u);
    const auto& snap = std::get<ev::Snapshot>(events[0]).snapshot;
    ASSERT_EQ(snap.records.size(), whole->records->size());
    EXPECT_EQ(snap.records.back().seq, whole->records->back().seq);
    EXPECT_EQ(snap.records.back().data->find("text")->as_string(), whole->records->back().data->find("text")->as_string());
    const auto prefix = vek::wire::snapshot_prefix(text, "value", stream);
    ASSERT_TRUE(prefix);
    ASSERT_EQ(state.snapshot_prefixes.size(), 1u);
    const auto& noted = *state.snapshot_prefixes.front().second;
    EXPECT_EQ(noted.length, prefix->length);
    EXPECT_EQ(noted.hash_high, prefix->hash_high);
    EXPECT_EQ(noted.hash_low, prefix->hash_low);
    EXPECT_EQ(noted.ends_high, prefix->ends_high);
    EXPECT_EQ(noted.tail.size(), prefix->tail.size());
  }
}

}  // namespace
}  // namespace veknative::protocol

namespace veknative::protocol {
namespace {

// A long snapshot given up to the client goes as it is read; one that turns out not to read once
// some of it went is asked for again (the session followed anew) and that one read keeping its
// text, so that nothing is lost.
TEST_F(Routing, ALongSnapshotThatDoesNotReadAsItGoesIsAskedForAgain) {
  follow_session_stream(state, "s");
  const auto frame_text = [](const std::string& stream, const char* after) {
    std::string text = R"({"streamId":")" + stream + R"(","type":"item","value":{"cursor":1,"records":[)";
    for (int i = 0; text.size() < (std::size_t{24} << 20); ++i) {
      const std::string n = std::to_string(i);
      text += (i ? R"(,{"event":{"data":{"text":"a line\nof text"},"seq":)" : R"({"event":{"data":{"text":"a line\nof text"},"seq":)") + n +
              R"(,"time":)" + n + R"(,"type":"m"}})";
    }
    text += std::string(R"(],"type":"snapshot")") + after + "}}";
    std::string given;  // with the room after it that a socket's message has
    given.reserve(text.size() + vek::wire::kFrameTextSlack);
    given = text;
    return given;
  };
  // "type" repeated after the records: the fast road leaves it, the tree road reads it.
  handle_mux_frame(frame_text(sent.back()["streamId"], R"(,"type":"snapshot")"), state, followed, tx);
  EXPECT_TRUE(drain().empty());
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[sent.size() - 2]["type"], "cancel");
  EXPECT_EQ(sent.back()["endpoint"], "session/follow");
  const std::string again = sent.back()["streamId"];
  EXPECT_NE(again, "follow-1");
  handle_mux_frame(frame_text(again, R"(,"type":"snapshot")"), state, followed, tx);
  auto events = drain();
  ASSERT_EQ(events.size(), 1u);
  const auto& snap = std::get<ev::Snapshot>(events[0]).snapshot;
  EXPECT_EQ(snap.session_id, "s");
  EXPECT_GT(snap.records.size(), 1000u);
  EXPECT_EQ(snap.records.back().data->find("text")->as_string(), "a line\nof text");
  // And the snapshots after it go as they are read again.
  EXPECT_FALSE(state.keep_snapshot_text);
}

}  // namespace
}  // namespace veknative::protocol
