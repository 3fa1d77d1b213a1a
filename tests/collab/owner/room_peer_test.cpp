// The room peer fed the Host events of its room session: snapshots, upserts of changed items
// only, busy, the queue, notices, waits for prompts and the worktree, and the room's question.
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "base/fixed_texts.hpp"
#include "collab/owner/room_peer.hpp"
#include "vek/wire/collab_tag.hpp"

namespace veknative::collab {
namespace {

using json = nlohmann::json;
namespace ev = protocol::ev;

protocol::SessionWireEvent wire(std::string kind, double seq, json data) {
  protocol::SessionWireEvent e;
  e.kind = std::move(kind);
  e.seq = seq;
  e.data = std::move(data);
  return e;
}
protocol::SessionWireEvent user(double seq, std::string text, json source = {{"kind", "user"}}) {
  return wire("user/message", seq, {{"source", source}, {"content", json::array({{{"type", "text"}, {"text", text}}})}});
}
protocol::SessionWireEvent assistant(double seq, std::string text) {
  return wire("assistant/message", seq, {{"message", {{"content", json::array({{{"type", "text"}, {"text", text}}})}}}});
}

// A peer over a channel the test feeds, with a subscription that collects its events.
struct Room {
  std::pair<protocol::Sender<protocol::HostEvent>, protocol::Receiver<protocol::HostEvent>> events =
      protocol::make_channel<protocol::HostEvent>();
  std::pair<protocol::Sender<protocol::HostCommand>, protocol::Receiver<protocol::HostCommand>> commands =
      protocol::make_channel<protocol::HostCommand>();
  std::mutex m;
  std::condition_variable cv;
  int wakes = 0;
  std::unique_ptr<RoomPeer> peer;
  std::shared_ptr<RoomSubscription> sub;
  std::vector<RoomEvent> seen;

  explicit Room(RedactionRules rules = std::vector<PathLabel>{{"/home/owner/proj", "项目"}})
      : peer(std::make_unique<RoomPeer>(commands.first, std::move(events.second), "room-1", std::move(rules))) {
    sub = peer->subscribe([this] {
      std::lock_guard lock(m);
      ++wakes;
      cv.notify_all();
    });
  }
  void send(protocol::HostEvent e) { ASSERT_TRUE(events.first.send(std::move(e))); }
  // Sends a marker notice through the loop and collects everything before it.
  std::vector<RoomEvent> drain() {
    send(ev::Error{"marker", "", "END"});
    std::vector<RoomEvent> out;
    for (int i = 0; i < 200; ++i) {
      {
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::milliseconds(50));
      }
      for (auto& e : sub->take()) {
        if (e.kind == RoomEvent::Kind::Notice && e.text == "END") return out;
        out.push_back(std::move(e));
      }
    }
    ADD_FAILURE() << "the peer never handled the marker";
    return out;
  }
  std::vector<protocol::HostCommand> sent() {
    std::vector<protocol::HostCommand> out;
    while (auto c = commands.second.try_recv()) out.push_back(std::move(*c));
    return out;
  }
};

std::vector<RoomEvent::Kind> kinds(const std::vector<RoomEvent>& events) {
  std::vector<RoomEvent::Kind> out;
  for (const auto& e : events) out.push_back(e.kind);
  return out;
}

TEST(CollabRoomPeer, SnapshotHidesInternalItemsAndRedacts) {
  Room r;
  protocol::SessionSnapshot snap;
  snap.session_id = "room-1";
  snap.records = {user(1, "【协作房间准备】 go to the worktree"), assistant(2, "  VEK_WORKTREE_READY \n"),
                  user(3, "read /home/owner/proj/src/a.cpp with key sk-ant-abcdefghijklmnopqrstuvwxyz0123"),
                  assistant(4, "VEK_WORKTREE_READY and more")};
  r.send(ev::Snapshot{snap});
  auto events = r.drain();
  ASSERT_EQ(events.size(), 1u);
  ASSERT_EQ(events[0].kind, RoomEvent::Kind::Snapshot);
  EXPECT_EQ(events[0].last_seq, 4u);  // the internal items count
  ASSERT_EQ(events[0].items.size(), 2u);
  EXPECT_EQ(events[0].items[0].seq, 3u);
  EXPECT_EQ(events[0].items[0].text.find("/home/owner"), std::string::npos) << events[0].items[0].text;
  EXPECT_NE(events[0].items[0].text.find("项目/src/a.cpp"), std::string::npos) << events[0].items[0].text;
  EXPECT_EQ(events[0].items[0].text.find("abcdefghijklmnop"), std::string::npos) << events[0].items[0].text;
  EXPECT_EQ(events[0].items[1].text, "VEK_WORKTREE_READY and more");
  // An empty snapshot empties the room.
  protocol::SessionSnapshot empty;
  empty.session_id = "room-1";
  r.send(ev::Snapshot{empty});
  events = r.drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].items.empty());
  EXPECT_EQ(events[0].last_seq, 0u);
  EXPECT_TRUE(r.peer->snapshot().items.empty());
}

// A prompt a guest sent through the room carries the guest's name, from the snapshot and from
// the live events; the owner's own prompt carries none.
TEST(CollabRoomPeer, PromptsCarryTheGuestWhoSentThem) {
  const json from_bob = {{"kind", "user"}, {"rpcId", vek::wire::collab_tag("s1", "Bob: the 2nd", "r7")}};
  Room r;
  protocol::SessionSnapshot snap;
  snap.session_id = "room-1";
  snap.records = {user(1, "from Bob", from_bob), user(2, "from the owner")};
  r.send(ev::Snapshot{snap});
  r.send(ev::Event{"room-1", user(3, "Bob again", from_bob)});
  r.send(ev::Event{"room-1", user(4, "the owner again")});
  auto events = r.drain();
  ASSERT_FALSE(events.empty());
  ASSERT_EQ(events[0].items.size(), 2u);
  EXPECT_EQ(events[0].items[0].guest, "Bob: the 2nd");
  EXPECT_EQ(events[0].items[1].guest, std::nullopt);
  const auto items = r.peer->snapshot().items;
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[2].guest, "Bob: the 2nd");
  EXPECT_EQ(items[3].guest, std::nullopt);
}

// With redaction turned off by the owner (collab.json's security.redact), guests read the texts
// as the session has them: folders and keys included.
TEST(CollabRoomPeer, RedactionTurnedOffShowsTheTextsAsTheyAre) {
  const std::string said = "read /home/owner/proj/src/a.cpp with key sk-ant-abcdefghijklmnopqrstuvwxyz0123";
  for (bool redact : {true, false}) {
    SCOPED_TRACE(redact);
    Room r(RedactionRules(std::vector<PathLabel>{{"/home/owner/proj", "项目"}}, redact));
    protocol::SessionSnapshot snap;
    snap.session_id = "room-1";
    snap.records = {user(1, said)};
    r.send(ev::Snapshot{snap});
    auto events = r.drain();
    ASSERT_EQ(events.size(), 1u);
    ASSERT_EQ(events[0].items.size(), 1u);
    if (redact) {
      EXPECT_EQ(events[0].items[0].text, "read 项目/src/a.cpp with key ***");
    } else {
      EXPECT_EQ(events[0].items[0].text, said);
    }
  }
}

TEST(CollabRoomPeer, UpsertsOnlyChangedItemsThenBusy) {
  Room r;
  r.send(ev::Event{"room-1", user(1, "【需求预检】 rules… 用户需求：  fix the tests  ")});
  r.send(ev::Event{"room-1", user(2, "second")});
  r.send(ev::Event{"room-1", wire("tool/call", 3, {{"callId", "c1"}, {"name", "bash"}, {"arguments", R"({"command":"ls"})"}})});
  r.send(ev::Event{"other", user(9, "not ours")});
  r.send(ev::Event{"room-1", wire("tool/result", 4, {{"message", {{"toolCallId", "c1"}, {"isError", true}, {"content", "boom"}}}})});
  r.send(ev::Event{"room-1", wire("turn/end", 5, {{"reason", "completed"}})});
  r.send(ev::Event{"room-1", wire("turn/end", 6, {{"reason", "completed"}})});
  auto events = r.drain();
  using K = RoomEvent::Kind;
  ASSERT_EQ(kinds(events), (std::vector<K>{K::Upsert, K::Status, K::Upsert, K::Upsert, K::Upsert, K::Status, K::Status}));
  EXPECT_EQ(events[0].item->text, "fix the tests");
  EXPECT_TRUE(events[1].busy);
  EXPECT_EQ(events[3].item->tool->state, "running");
  EXPECT_EQ(events[3].item->tool->label, "运行命令");
  EXPECT_EQ(events[4].item->tool->state, "error");  // only the changed tool item
  EXPECT_TRUE(events[4].item->tool->error);
  EXPECT_FALSE(events[5].busy);
  EXPECT_FALSE(events[6].busy);  // a turn end while not busy still tells
  const auto snap = r.peer->snapshot();
  ASSERT_EQ(snap.items.size(), 3u);
  EXPECT_EQ(snap.items[2].tool->state, "error");
}

// Each tool a room shows goes by its kind's label, whatever name it was called by; the second
// and later names of a kind, and a name read after many others, too.
TEST(CollabRoomPeer, EachToolNameGoesByItsKindsLabel) {
  Room r;
  const std::pair<const char*, std::string_view> cases[] = {
      {"read", fixed_texts::kToolReadsFiles},      {"read_image", fixed_texts::kToolReadsFiles},
      {"grep", fixed_texts::kToolSearchesCode},    {"pwsh", fixed_texts::kToolRunsCommand},
      {"apply_patch", fixed_texts::kToolEditsFiles}, {"multi_edit", fixed_texts::kToolEditsFiles},
      {"web_search", fixed_texts::kToolLooksUp},   {"present", fixed_texts::kToolPresentsFile},
      {"todo_write", fixed_texts::kToolUpdatesTasks}, {"skill", fixed_texts::kToolLoadsSkill},
      {"question", fixed_texts::kToolAsksYou},     {"made_up", fixed_texts::kToolCall},
      {"", fixed_texts::kToolCall},
  };
  protocol::SessionSnapshot snap;
  snap.session_id = "room-1";
  double seq = 0;
  for (const auto& [name, label] : cases) {
    ++seq;
    snap.records.push_back(wire("tool/call", seq, {{"callId", "c" + std::to_string(int(seq))}, {"name", name}, {"arguments", "{}"}}));
  }
  r.send(ev::Snapshot{snap});
  const auto events = r.drain();
  ASSERT_EQ(events.size(), 1u);
  ASSERT_EQ(events[0].items.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_TRUE(events[0].items[i].tool) << cases[i].first;
    EXPECT_EQ(events[0].items[i].tool->label, cases[i].second) << cases[i].first;
  }
}

TEST(CollabRoomPeer, QueueDeltaNoticesAndWaits) {
  Room r;
  json inbox = {{"next-turn", json::array({{{"id", "q1"},
                                             {"content", json::array({{{"type", "text"}, {"text", "token ghp_abcdefghijklmnopqrstuvwxyz0123456789"}},
                                                                      {{"type", "file"}, {"attachment", {{"name", "ghp_abcdefghijklmnopqrstuvwxyz0123456789.txt"}}}}})},
                                             {"source", {{"rpcId", "collab:sp:A%3Ab%25c:1"}}}}})}};
  r.send(ev::ControlBaseline{json{{"room-1", {{"inbox", inbox}}}, {"inbox", {{"next-turn", json::array()}}}}});
  r.send(ev::ControlProjection{"room-1", "other-key", inbox, 1});
  r.send(ev::AssistantFrame{"room-1", json{{"type", "start"}, {"attemptId", "a"}}});
  r.send(ev::AssistantFrame{"room-1", json{{"type", "chunk"}, {"chunk", {{"type", "text-delta"}, {"text", "  "}}}}});
  r.send(ev::AssistantFrame{"room-1", json{{"type", "chunk"}, {"chunk", {{"type", "text-delta"}, {"text", "hi"}}}}});
  r.send(ev::FollowEnded{"room-1"});
  r.send(ev::Disconnected{"gone", false});
  r.send(ev::Error{"collab/worktree", "x", "nobody waits"});
  auto events = r.drain();
  using K = RoomEvent::Kind;
  ASSERT_EQ(kinds(events), (std::vector<K>{K::Status, K::Delta, K::Notice, K::Notice}));
  ASSERT_EQ(events[0].queue.size(), 1u);
  EXPECT_EQ(events[0].queue[0].guest, "A:b%c");
  EXPECT_EQ(events[0].queue[0].text.find("abcdefghij"), std::string::npos);
  EXPECT_EQ(events[0].queue[0].files, (std::vector<std::string>{"***.txt"}));
  EXPECT_EQ(room_event_json(events[0]).dump().find("A:b%c"), std::string::npos);  // attribution never leaves
  EXPECT_EQ(events[1].text, "  hi");
  EXPECT_EQ(events[2].text, "房间会话已结束。");
  EXPECT_EQ(events[3].text, "与项目的连接中断，正在重试…");

  // Prompts: the permission command first; a second prompt with the same id ends the first wait.
  std::vector<std::pair<int, bool>> done;
  std::mutex dm;
  auto record = [&](int n) { return [&, n](bool ok) { std::lock_guard l(dm); done.emplace_back(n, ok); }; };
  EXPECT_TRUE(r.peer->submit_prompt({"one", "req-1", {}, true}, record(1)));
  EXPECT_TRUE(r.peer->submit_prompt({"two", "req-1", {}, false}, record(2)));
  EXPECT_FALSE(r.peer->submit_prompt({"three", std::nullopt, {}, false}, record(3)));
  r.send(ev::PromptAccepted{"room-1", std::string("req-1")});
  r.send(ev::PromptAccepted{"room-1", std::string("req-1")});  // finds no waiter
  (void)r.drain();
  EXPECT_EQ(done, (std::vector<std::pair<int, bool>>{{1, false}, {2, true}}));
  const auto cmds = r.sent();
  ASSERT_EQ(cmds.size(), 6u);
  EXPECT_EQ(std::get<protocol::cmd::ExecuteCommand>(cmds[0]).line, "/permission workspace-write");
  EXPECT_EQ(std::get<protocol::cmd::SendPrompt>(cmds[1]).request_id, "req-1");
  EXPECT_EQ(std::get<protocol::cmd::ExecuteCommand>(cmds[2]).line, "/permission read-only");
  EXPECT_FALSE(std::get<protocol::cmd::SendPrompt>(cmds[5]).request_id);

  // The worktree wait: answered by the room session's entry, not by another session's.
  std::optional<RoomPeer::WorktreeOutcome> outcome;
  r.peer->expect_worktree([&](RoomPeer::WorktreeOutcome o) { std::lock_guard l(dm); outcome = std::move(o); });
  r.send(ev::CollabWorktreeEntered{"other", "/elsewhere", std::nullopt});
  (void)r.drain();
  EXPECT_FALSE(outcome);
  r.send(ev::CollabWorktreeEntered{"room-1", "/wt", std::string("vek/collab/x")});
  (void)r.drain();
  ASSERT_TRUE(outcome && *outcome);
  EXPECT_EQ(**outcome, "/wt");
}

json chunk(const std::string& text, const char* type = "text-delta") {
  return {{"type", "chunk"}, {"chunk", {{"type", type}, {"text", text}}}};
}
const json kStart = {{"type", "start"}, {"attemptId", "a1"}};

// A run of frames folded at once gives the delta that the last of them would have sent alone
// (the newest whole reply, redacted), or none where none of them would have sent one.
TEST(CollabRoomPeer, ARunOfFramesGivesTheDeltaItsLastFrameWouldHaveSent) {
  const RedactionRules rules(std::vector<PathLabel>{{"/home/owner/proj", "项目"}});
  struct Row {
    const char* name;
    std::vector<json> frames;
  };
  const Row rows[] = {
      {"a path cut between chunks", {kStart, chunk("see /home/ow"), chunk("ner/proj/a.cpp"), chunk(" and")}},
      {"a key cut between chunks", {kStart, chunk("key sk-ant-abcdefghij"), chunk("klmnopqrstuvwxyz0123 ok")}},
      {"a reasoning chunk last", {kStart, chunk("text"), chunk("thinking", "reasoning-delta")}},
      {"blank chunks last", {kStart, chunk("text"), chunk("  "), chunk("\n")}},
      {"only blank", {kStart, chunk(" "), chunk("\n")}},
      {"chunks with no start", {chunk("lost"), chunk("too")}},
      {"an end first", {kStart, chunk("done"), json{{"type", "end"}}, chunk(" more")}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each frame alone, from the second one on (the first opens the stream in both).
    RoomProjection one(rules), run(rules);
    (void)one.delta_for_frame(row.frames[0]);
    (void)run.delta_for_frame(row.frames[0]);
    std::optional<std::string> last;
    for (std::size_t i = 1; i < row.frames.size(); ++i)
      if (auto d = one.delta_for_frame(row.frames[i])) last = d;
    std::vector<const json*> rest;
    for (std::size_t i = 2; i < row.frames.size(); ++i) rest.push_back(&row.frames[i]);
    EXPECT_EQ(run.delta_for_frames(row.frames[1], rest), last);
    // Both go on from the same reply.
    EXPECT_EQ(run.delta_for_frame(chunk(" next")), one.delta_for_frame(chunk(" next")));
  }
}

// Chunks that wait in the channel while the peer is busy make one delta; every upsert, status and
// notice still goes out, in order, and the guests end with the newest whole reply.
TEST(CollabRoomPeer, ChunksThatWaitMakeOneDeltaAndNothingElseIsDroppedOrReordered) {
  Room r;
  std::mutex gate_m;
  std::condition_variable gate_cv;
  bool held = false, open = false;
  // A subscriber whose first wake holds the peer's thread until the test lets it go.
  auto gate = r.peer->subscribe([&] {
    std::unique_lock lock(gate_m);
    held = true;
    gate_cv.notify_all();
    gate_cv.wait(lock, [&] { return open; });
  });
  r.send(ev::Error{"hold", "", "HOLD"});
  {
    std::unique_lock lock(gate_m);
    ASSERT_TRUE(gate_cv.wait_for(lock, std::chrono::seconds(5), [&] { return held; }));
  }
  const auto frame = [&](json f) { r.send(ev::AssistantFrame{"room-1", std::move(f)}); };
  frame(kStart);
  frame(chunk("Hello"));
  frame(chunk(" wor"));
  frame(chunk("ld in /home/owner/proj"));
  r.send(ev::Event{"room-1", user(1, "a question")});
  frame(chunk("!"));
  frame(chunk(" more"));
  r.send(ev::Event{"room-1", wire("turn/end", 2, json::object())});
  frame(chunk(" tail"));
  {
    std::lock_guard lock(gate_m);
    open = true;
  }
  gate_cv.notify_all();
  const auto events = r.drain();
  using K = RoomEvent::Kind;
  ASSERT_EQ(kinds(events), (std::vector<K>{K::Notice, K::Delta, K::Upsert, K::Status, K::Delta, K::Status, K::Delta}));
  EXPECT_EQ(events[1].text, "Hello world in 项目");
  ASSERT_TRUE(events[2].item);
  EXPECT_EQ(events[2].item->text, "a question");
  EXPECT_TRUE(events[3].busy);
  EXPECT_EQ(events[4].text, "Hello world in 项目! more");
  EXPECT_FALSE(events[5].busy);
  EXPECT_EQ(events[6].text, "Hello world in 项目! more tail");
}

TEST(CollabRoomPeer, QuestionsAreAnsweredItemByItemThenQueued) {
  Room r;
  const json request = {{"questions", json::array({{{"id", "qa"}, {"question", "Pick"}, {"options", json::array({{{"label", "A"}}, {{"label", "B"}}})}},
                                                   {{"id", "qb"}, {"question", "More"}, {"multiSelect", true}, {"options", json::array({{{"label", "x"}}, {{"label", "y"}}})}}})}};
  EXPECT_FALSE(r.peer->offer_question("ev1", "cl", json::object()));
  ASSERT_TRUE(r.peer->offer_question("ev1", "cl", request));
  EXPECT_EQ(r.peer->snapshot().questions.size(), 2u);
  const struct {
    std::string id;
    std::vector<std::string> selected;
    std::optional<std::string> error;
  } cases[] = {
      {"ev1", {"A"}, "unknown question"},   {"ev2#0", {"A"}, "unknown question"}, {"ev1#7", {"A"}, "unknown question"},
      {"ev1#0", {}, "pick one of the offered answers"}, {"ev1#0", {"a "}, "pick one of the offered answers"},
      {"ev1#0", {"A"}, std::nullopt},        {"ev1#1", {"x", "y"}, std::nullopt},
      {"ev1#1", {"x"}, "the question has already been answered"},
  };
  for (const auto& c : cases) EXPECT_EQ(r.peer->answer_question(c.id, c.selected), c.error) << c.id;
  const auto replies = r.peer->take_replies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].event_id, "ev1");
  EXPECT_EQ(replies[0].outcome, (json{{"kind", "result"}, {"value", {{"answers", json::array({{{"id", "qa"}, {"selected", {"A"}}}, {{"id", "qb"}, {"selected", {"x", "y"}}}})}}}}));
  EXPECT_TRUE(r.peer->take_replies().empty());
  EXPECT_TRUE(r.peer->snapshot().questions.empty());
  std::vector<std::string> answered;
  for (const auto& e : r.drain())
    if (e.kind == RoomEvent::Kind::QuestionAnswered) answered.push_back(e.question.id);
  EXPECT_EQ(answered, (std::vector<std::string>{"ev1#0", "ev1#0", "ev1#1"}));
  // An option that names a secret reaches guests redacted; the guest's answer with what it read
  // reaches the session as the agent wrote it.
  const std::string token = "ghp_0123456789abcdefghij";
  ASSERT_TRUE(r.peer->offer_question(
      "ev3", "cl", {{"questions", json::array({{{"id", "qc"}, {"question", "Use " + token + "?"},
                                                {"options", json::array({{{"label", "keep " + token}}, {{"label", "no"}}})}}})}}));
  const auto shown = r.peer->snapshot().questions.at(0);
  EXPECT_EQ(shown.title, "Use ***?");
  EXPECT_EQ(shown.options, (std::vector<std::string>{"keep ***", "no"}));
  EXPECT_EQ(r.peer->answer_question("ev3#0", {"keep " + token}), "pick one of the offered answers");
  EXPECT_EQ(r.peer->answer_question("ev3#0", {"keep ***"}), std::nullopt);
  EXPECT_EQ(r.peer->take_replies().at(0).outcome["value"]["answers"][0]["selected"], json::array({"keep " + token}));
}

TEST(CollabRoomPeer, QuestionsWithoutTextOrLabelledOptionsStayTheOwners) {
  Room r;
  const json labelled = json::array({{{"label", "A"}}});
  const json request = {{"questions", json::array({{{"question", " Pick "}, {"options", labelled}},
                                                   {{"question", "  "}, {"options", labelled}},
                                                   {{"question", "Next"}, {"options", labelled}},
                                                   {{"question", "Bare"}, {"options", json::array({"A", "B"})}}})}};
  ASSERT_TRUE(r.peer->offer_question("ev1", "cl", request));
  std::vector<std::pair<std::string, std::string>> cards;
  for (const auto& q : r.peer->snapshot().questions) cards.emplace_back(q.id, q.title);
  EXPECT_EQ(cards, (std::vector<std::pair<std::string, std::string>>{{"ev1#0", "Pick"}, {"ev1#2", "Next"}}));
  // Nothing usable: the request is left to the owner and the room keeps its cards.
  EXPECT_FALSE(r.peer->offer_question(
      "ev2", "cl", {{"questions", json::array({{{"question", "Bare"}, {"options", json::array({"A"})}}, {{"question", ""}}})}}));
  EXPECT_EQ(r.peer->snapshot().questions.size(), 2u);
}

TEST(CollabRoomPeer, TheTerminalMirrorFollowsTheHostTerminal) {
  Room r;
  using TerminalOpened = ev::TerminalOpened;
  // Frames and a close before any terminal are dropped; opening and closing are commands.
  r.send(ev::TerminalFrame{json{{"type", "output"}, {"data", "lost"}}});
  r.send(ev::TerminalClosed{});
  (void)r.drain();
  EXPECT_FALSE(r.peer->terminal());
  r.peer->open_terminal();
  r.peer->close_terminal();
  auto cmds = r.sent();
  ASSERT_EQ(cmds.size(), 2u);
  ASSERT_TRUE(std::holds_alternative<protocol::cmd::OpenTerminal>(cmds[0]));
  EXPECT_EQ(std::get<protocol::cmd::OpenTerminal>(cmds[0]).agent_id, "room-1");
  EXPECT_TRUE(std::holds_alternative<protocol::cmd::CloseTerminal>(cmds[1]));

  // A terminal of no size gets a one-by-one screen and keeps its reported size.
  r.send(TerminalOpened{"t0", "sh", 0, 0});
  (void)r.drain();
  auto t = r.peer->terminal();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->cols, 0u);
  EXPECT_EQ(t->rows, 0u);
  EXPECT_EQ(t->lines, (std::vector<std::string>{""}));

  // A new terminal replaces it; frames feed the screen, set the state and the title.
  r.send(TerminalOpened{"t1", "bash", 20, 3});
  r.send(ev::TerminalFrame{json{{"type", "output"}, {"data", "$ ls   \r\na.txt\r\n$ "}}});
  r.send(ev::TerminalFrame{json{{"type", "state"}, {"info", {{"state", "busy"}, {"title", "ls"}}}}});
  (void)r.drain();
  t = r.peer->terminal();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->id, "t1");
  EXPECT_EQ(t->title, "ls");
  EXPECT_EQ(t->status, "busy");
  EXPECT_EQ(t->cols, 20u);
  EXPECT_EQ(t->rows, 3u);
  EXPECT_EQ(t->lines, (std::vector<std::string>{"$ ls", "a.txt", "$"}));
  // While it runs, another guest's open shares it instead of asking for a new one.
  r.peer->open_terminal();
  EXPECT_TRUE(r.sent().empty());

  // Closing keeps the last screen, marked closed; then an open asks again.
  r.send(ev::TerminalClosed{});
  (void)r.drain();
  t = r.peer->terminal();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->status, "closed");
  EXPECT_EQ(t->lines[1], "a.txt");
  r.peer->open_terminal();
  EXPECT_EQ(r.sent().size(), 1u);
}

TEST(CollabRoomPeer, EndingTheRoomFailsWaitsAndClosesSubscribers) {
  Room r;
  bool result = true;
  r.peer->submit_prompt({"x", "req", {}, false}, [&](bool ok) { result = ok; });
  r.peer.reset();
  EXPECT_FALSE(result);
  EXPECT_TRUE(r.sub->closed());
}

}  // namespace
}  // namespace veknative::collab
