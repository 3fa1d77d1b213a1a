// The room socket's frames, byte for byte.
#include <gtest/gtest.h>

#include "collab/guest_events.hpp"

using namespace veknative::collab;
namespace ev = veknative::collab::room_event;

TEST(RoomEventFrames, WrittenByteForByte) {
  RoomTool failed{"bash", "Run tests", "done", true, ""};
  RoomItem plain{3, "user", "text", "hi", std::nullopt};
  RoomItem with_tool{4, "assistant", "tool", "", RoomTool{"read", "Read a.txt", "running", false, ""}};
  struct Case {
    RoomEvent event;
    std::string json;
  } cases[] = {
      {ev::Status{false, {}}, R"({"type":"status","busy":false,"queue":[]})"},
      {ev::Status{true, {RoomQueueItem{"p1", "go", 2, {}}, RoomQueueItem{"p2", "x", 0, {"a.txt", "b"}}}},
       R"({"type":"status","busy":true,"queue":[{"id":"p1","text":"go","images":2,"files":[]},)"
       R"({"id":"p2","text":"x","images":0,"files":["a.txt","b"]}]})"},
      {ev::Question{"q1", "Which?", {"Yes", "No"}, false},
       R"({"type":"question","id":"q1","title":"Which?","options":["Yes","No"],"multi":false})"},
      {ev::Question{"q2", "", {}, true}, R"({"type":"question","id":"q2","title":"","options":[],"multi":true})"},
      {ev::QuestionAnswered{"q1"}, R"({"type":"questionAnswered","id":"q1"})"},
      {ev::Upsert{plain}, R"({"type":"upsert","item":{"seq":3,"role":"user","kind":"text","text":"hi"}})"},
      {ev::Upsert{with_tool},
       R"({"type":"upsert","item":{"seq":4,"role":"assistant","kind":"tool","text":"",)"
       R"("tool":{"name":"read","label":"Read a.txt","state":"running","error":false,"detail":""}}})"},
      {ev::Snapshot{{}, 0}, R"({"type":"snapshot","items":[],"last_seq":0})"},
      {ev::Snapshot{{plain, RoomItem{18446744073709551615ULL, "a", "b", "c", failed}}, 18446744073709551615ULL},
       R"({"type":"snapshot","items":[{"seq":3,"role":"user","kind":"text","text":"hi"},)"
       R"({"seq":18446744073709551615,"role":"a","kind":"b","text":"c",)"
       R"("tool":{"name":"bash","label":"Run tests","state":"done","error":true,"detail":""}}],)"
       R"("last_seq":18446744073709551615})"},
      {ev::Delta{"say \"hi\"\n中文"}, "{\"type\":\"delta\",\"text\":\"say \\\"hi\\\"\\n中文\"}"},
      {ev::Notice{std::string("\b\t\f\r\\/\x01\x1f\x7f", 9)},
       "{\"type\":\"notice\",\"text\":\"\\b\\t\\f\\r\\\\/\\u0001\\u001f\x7f\"}"},
      {ev::Notice{std::string("a\0b", 3)}, "{\"type\":\"notice\",\"text\":\"a\\u0000b\"}"},
  };
  for (const auto& c : cases) EXPECT_EQ(room_event_json(c.event), c.json);
}

TEST(RoomEventFrames, AppendsToWhatIsThere) {
  std::string out = "x";
  write_room_event(ev::Delta{"a"}, out);
  write_room_queue_item(RoomQueueItem{"i", "t", 1, {"f"}}, out);
  EXPECT_EQ(out, R"(x{"type":"delta","text":"a"}{"id":"i","text":"t","images":1,"files":["f"]})");
}
