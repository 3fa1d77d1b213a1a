// The room socket's frames, byte for byte.
#include <gtest/gtest.h>

#include "collab/guest_server/guest_events.hpp"

using namespace veknative::collab;
using K = RoomEvent::Kind;

namespace {

RoomEvent event(K kind) {
  RoomEvent e;
  e.kind = kind;
  return e;
}
RoomEvent text_event(K kind, std::string text) {
  auto e = event(kind);
  e.text = std::move(text);
  return e;
}
RoomEvent status(bool busy, std::vector<RoomQueueItem> queue) {
  auto e = event(K::Status);
  e.busy = busy;
  e.queue = std::move(queue);
  return e;
}
RoomEvent question(K kind, RoomQuestion q) {
  auto e = event(kind);
  e.question = std::move(q);
  return e;
}
RoomEvent upsert(RoomItem item) {
  auto e = event(K::Upsert);
  e.item = std::move(item);
  return e;
}
RoomEvent snapshot(std::vector<RoomItem> items, std::uint64_t last) {
  auto e = event(K::Snapshot);
  e.items = std::move(items);
  e.last_seq = last;
  return e;
}

}  // namespace

TEST(RoomEventFrames, WrittenByteForByte) {
  RoomItemTool failed{"bash", "Run tests", "done", true, ""};
  RoomItem plain{3, "user", "text", "hi", std::nullopt};
  RoomItem with_tool{4, "assistant", "tool", "", RoomItemTool{"read", "Read a.txt", "running", false, ""}};
  struct Case {
    RoomEvent event;
    std::string json;
  } cases[] = {
      {status(false, {}), R"({"type":"status","busy":false,"queue":[]})"},
      {status(true, {RoomQueueItem{"p1", "go", 2, {}, "Ann"}, RoomQueueItem{"p2", "x", 0, {"a.txt", "b"}, {}}}),
       R"({"type":"status","busy":true,"queue":[{"id":"p1","text":"go","images":2,"files":[]},)"
       R"({"id":"p2","text":"x","images":0,"files":["a.txt","b"]}]})"},
      {question(K::Question, {"q1", "Which?", {"Yes", "No"}, false}),
       R"({"type":"question","id":"q1","title":"Which?","options":["Yes","No"],"multi":false})"},
      {question(K::Question, {"q2", "", {}, true}),
       R"({"type":"question","id":"q2","title":"","options":[],"multi":true})"},
      {question(K::QuestionAnswered, {"q1", "t", {"x"}, true}), R"({"type":"questionAnswered","id":"q1"})"},
      {upsert(plain), R"({"type":"upsert","item":{"seq":3,"role":"user","kind":"text","text":"hi"}})"},
      {upsert(with_tool),
       R"({"type":"upsert","item":{"seq":4,"role":"assistant","kind":"tool","text":"",)"
       R"("tool":{"name":"read","label":"Read a.txt","state":"running","error":false,"detail":""}}})"},
      {snapshot({}, 0), R"({"type":"snapshot","items":[],"last_seq":0})"},
      {snapshot({plain, RoomItem{18446744073709551615ULL, "a", "b", "c", failed}}, 18446744073709551615ULL),
       R"({"type":"snapshot","items":[{"seq":3,"role":"user","kind":"text","text":"hi"},)"
       R"({"seq":18446744073709551615,"role":"a","kind":"b","text":"c",)"
       R"("tool":{"name":"bash","label":"Run tests","state":"done","error":true,"detail":""}}],)"
       R"("last_seq":18446744073709551615})"},
      {text_event(K::Delta, "say \"hi\"\n中文"), "{\"type\":\"delta\",\"text\":\"say \\\"hi\\\"\\n中文\"}"},
      {text_event(K::Notice, std::string("\b\t\f\r\\/\x01\x1f\x7f", 9)),
       "{\"type\":\"notice\",\"text\":\"\\b\\t\\f\\r\\\\/\\u0001\\u001f\x7f\"}"},
      {text_event(K::Notice, std::string("a\0b", 3)), "{\"type\":\"notice\",\"text\":\"a\\u0000b\"}"},
      // Bytes that are no UTF-8 pass as they are: the writer never throws on a room's text.
      {text_event(K::Delta, "\xff\xfe"), "{\"type\":\"delta\",\"text\":\"\xff\xfe\"}"},
  };
  for (const auto& c : cases) EXPECT_EQ(room_event_text(c.event), c.json);
}

TEST(RoomEventFrames, AppendsToWhatIsThere) {
  std::string out = "x";
  write_room_event(text_event(K::Delta, "a"), out);
  write_room_queue_item(RoomQueueItem{"i", "t", 1, {"f"}, {}}, out);
  EXPECT_EQ(out, R"(x{"type":"delta","text":"a"}{"id":"i","text":"t","images":1,"files":["f"]})");
}
