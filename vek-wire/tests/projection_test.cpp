#include "vek/wire/projection.hpp"

#include <gtest/gtest.h>

using nlohmann::json;
using namespace vek::wire;

namespace {

SessionWireEvent ev(std::string kind, const char* data, double seq = 1, double time = 0) {
  SessionWireEvent e;
  e.kind = std::move(kind);
  e.data = json::parse(data);
  e.seq = seq;
  e.time = time;
  return e;
}

std::string text_content(const std::string& t) {
  return json{{"content", json::array({{{"type", "text"}, {"text", t}}})}}.dump();
}

}  // namespace

TEST(Projection, ClipTraceText) {
  EXPECT_EQ(clip_trace_text("  a \t\n b\xE2\x80\x83" "c  ", 10), "a b c");  // U+2003 is white space
  EXPECT_EQ(clip_trace_text(std::string(120, 'x'), 120), std::string(120, 'x'));
  EXPECT_EQ(clip_trace_text(std::string(121, 'x'), 120), std::string(120, 'x') + "\xE2\x80\xA6");
  EXPECT_EQ(clip_trace_text("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9\xE2\x80\xA6");
  EXPECT_EQ(clip_trace_text("ab cd", 2), "ab\xE2\x80\xA6");
  EXPECT_EQ(clip_trace_text("ab   ", 2), "ab");
  EXPECT_EQ(clip_trace_text("", 0), "");
  EXPECT_EQ(clip_trace_text("\xff\xfe" "abc", 3), "\xff\xfe" "a\xE2\x80\xA6");  // bad bytes count one each
  // Runs of ASCII stop at the limit, at white space and at other characters.
  EXPECT_EQ(clip_trace_text("abc\xC3\xA9 fg", 3), "abc\xE2\x80\xA6");
  EXPECT_EQ(clip_trace_text("abc\xC3\xA9", 4), "abc\xC3\xA9");
  EXPECT_EQ(clip_trace_text("a\x01" "b c", 3), "a\x01" "b\xE2\x80\xA6");
  EXPECT_EQ(clip_trace_text("ab\x0B\x0C" "cd\xC3\xA9" "ef  ", 7), "ab cd\xC3\xA9" "e\xE2\x80\xA6");
}

TEST(Projection, TraceTextTable) {
  const std::string long_args(200, 'a');
  struct Case {
    std::string kind;
    std::string data;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"turn/start", "{}", "turn started"},
      {"turn/end", "{}", "turn ended: completed"},
      {"turn/end", R"({"reason":{"kind":"aborted"}})", "turn ended: aborted"},
      {"turn/end", R"({"reason":{"kind":""}})", "turn ended: "},
      {"step/start", "{}", "step started"},
      {"step/end", "{}", "step ended"},
      {"tool/call", R"({"name":"bash","arguments":"ls  -la"})", "bash ls -la"},
      {"tool/call", "{}", "tool"},
      {"tool/call", R"({"name":"t","arguments":")" + long_args + "\"}",
       "t " + std::string(118, 'a') + "\xE2\x80\xA6"},
      {"tool/result", R"({"message":{"isError":true,"content":[{"type":"text","text":"boom"}]}})", "error: boom"},
      {"tool/result", R"({"message":{"isError":"true","content":[{"type":"text","text":"ok"}]}})", "result: ok"},
      {"user/message", R"({"source":{"kind":"user"},"content":[{"type":"text","text":"hi"}]})", "user: hi"},
      {"user/message", R"({"source":{"kind":"collab"},"content":[{"type":"text","text":"hi"}]})", "collab: hi"},
      {"user/message", R"({"content":[{"type":"text","text":"x"}]})", "user: x"},
      {"assistant/message", R"({"message":)" + text_content("answer") + "}", "assistant: answer"},
      {"assistant/attempt", "{}", "assistant attempt settled without a message"},
      {"developer/message", "{}", "developer tool updates"},
      {"system/message", R"({"message":)" + text_content("h\xC3\xA9llo  x") + "}", "system prompt: 8 chars"},
      {"session/title", R"({"title":"My  title"})", "title: My  title"},
      {"session/title", R"({"title":1})", "title: "},
      {"request/header", R"({"header":{"config":{"provider":"p","model":"m"}}})", "request p / m"},
      {"request/header", R"({"header":{"config":{"model":5}}})", "request ? / ?"},
      {"request/header", R"({"header":[]})", "request ? / ?"},
      {"request/context", "{}", "request context"},
      {"approval/asked", R"({"toolName":"edit"})", "approval asked: edit"},
      {"approval/asked", "{}", "approval asked: tool"},
      {"approval/decided", R"({"outcome":"allow"})", "approval decided: allow"},
      {"approval/decided", "{}", "approval decided: ?"},
      {"something/else", R"({"text":" free\ntext "})", "free text"},
      {"something/else", "{}", ""},
      {"Turn/Start", "{}", ""},
      {"turn/start", "null", "turn started"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind + " " + c.data);
    auto line = project_trace_record(ev(c.kind, c.data.c_str()));
    EXPECT_EQ(line.text, c.text);
    EXPECT_EQ(line.kind, c.kind);
    EXPECT_FALSE(line.elapsed);
  }
}

TEST(Projection, TraceNumbers) {
  struct Case {
    const char* data;
    std::optional<std::uint32_t> turn;
  };
  for (const auto& c : std::vector<Case>{{R"({"turn":2.9})", 2u},
                                         {R"({"turn":-3})", 0u},
                                         {R"({"turn":"2"})", std::nullopt},
                                         {R"({"turn":1e12})", 4294967295u},
                                         {"{}", std::nullopt}}) {
    SCOPED_TRACE(c.data);
    EXPECT_EQ(project_trace_record(ev("turn/start", c.data)).turn, c.turn);
  }
  auto line = project_trace_record(ev("step/start", R"({"step":4})", 7.9, 12.5));
  EXPECT_EQ(line.step, 4u);
  EXPECT_EQ(line.seq, 7u);
  EXPECT_EQ(line.time, 12.5);
  EXPECT_EQ(project_trace_record(ev("x", "{}", -1)).seq, 0u);
  EXPECT_EQ(project_trace_record(ev("x", "{}", 1e30)).seq, UINT64_MAX);
  // The line without its text is the same line; the text comes on its own.
  const auto event = ev("tool/call", R"({"turn":3,"step":1,"name":"bash","arguments":"ls  -la"})", 9, 2);
  TraceLine fields = project_trace_fields(event);
  EXPECT_TRUE(fields.text.empty());
  EXPECT_EQ(trace_text(event), "bash ls -la");
  fields.text = trace_text(event);
  EXPECT_EQ(fields, project_trace_record(event));
  EXPECT_EQ(trace_fields(event), (TraceFields{3u, 1u, 9u, 2}));
}

TEST(Projection, TranscriptFold) {
  const std::vector<SessionWireEvent> events = {
      ev("turn/end", "{}", 1),
      ev("turn/end", R"({"reason":{"kind":"error","error":{"message":"quota"}}})", 2),
      ev("turn/end", R"({"reason":{"kind":"aborted","error":{"message":""}}})", 3),
      ev("tool/call", R"({"name":"bash"})", 4),  // no callId: no entry
      ev("tool/call", R"({"callId":"c1","name":"bash","arguments":"ls"})", 5),
      ev("tool/call", R"({"callId":"c1","arguments":5})", 6),
      ev("tool/result", R"({"message":{"toolCallId":"c1","isError":true,"content":[{"type":"text","text":"out"}]}})", 7),
      ev("tool/result", R"({"message":{"toolCallId":"nope","content":[{"type":"text","text":"lost"}]}})", 8),
      ev("user/message", R"({"source":{"kind":"user"},"content":[{"type":"text","text":"  hi  "}]})", 9),
      ev("user/message", R"({"source":{"kind":"collab"},"content":[{"type":"text","text":"hi"}]})", 10),
      ev("user/message", R"({"content":[{"type":"text","text":"hi"}]})", 11),
      ev("user/message", R"({"source":{"kind":"user"},"content":[{"type":"text","text":" \n "}]})", 12),
      ev("user/message", R"({"source":{"kind":"user"},"content":[{"type":"image","attachment":{"attachmentId":"i"}}]})", 13),
      ev("assistant/message", R"({"message":{"content":[{"type":"reasoning","text":"think"}]}})", 14),
      ev("assistant/message", R"({"message":{"content":[{"type":"text","text":"  "}]}})", 15),
      ev("assistant/message", "{}", 16),
      ev("step/start", "{}", 17),
  };
  auto p = project_session_events(events);
  using E = TranscriptEntry;
  const std::vector<TranscriptEntry> want = {
      {E::Notice{"turn ended: error \xE2\x80\x94 quota", 2}},
      {E::Notice{"turn ended: aborted", 3}},
      {E::Tool{"c1", "bash", "ls", std::nullopt, 5}},
      {E::Tool{"c1", "tool", "", ToolOutput{"out", true}, 6}},
      {E::User{"  hi  ", {}, 9}},
      {E::User{"", {ImagePart{"i", "image/png", std::nullopt, std::nullopt, 0, 0, 0}}, 13}},
      {E::Assistant::of("", "think", {}, 14)},
  };
  EXPECT_EQ(p.entries, want);
  ASSERT_EQ(p.tool_index.size(), 1u);
  EXPECT_EQ(p.tool_index.at("c1"), 3u);

  // Result text from data.error.reason when the content is blank; source.callId as fallback id.
  project_session_event(ev("tool/result", R"({"message":{"source":{"callId":"c1"},"content":[{"type":"text","text":" "}]},"error":{"reason":"denied"}})", 20),
                        p.entries, p.tool_index);
  EXPECT_EQ(p.entries[3].tool()->output, (ToolOutput{"denied", false}));

  // An index that points at a non-Tool entry, or past the end, changes nothing.
  auto before = p.entries;
  p.tool_index["n"] = 0;
  p.tool_index["far"] = 99;
  project_session_event(ev("tool/result", R"({"message":{"toolCallId":"n"}})"), p.entries, p.tool_index);
  project_session_event(ev("tool/result", R"({"message":{"toolCallId":"far"}})"), p.entries, p.tool_index);
  project_session_event(ev("tool/result", R"({})"), p.entries, p.tool_index);
  EXPECT_EQ(p.entries, before);
}

// A long session's items read their texts where its events keep them: one part is the event's own
// text (not a copy) and outlives the event; several parts are joined as the content reader joins
// them, and a copy of an item shares what it holds.
TEST(Projection, ItemsShareTheTextOfTheirEvents) {
  std::vector<SessionWireEvent> events = {
      ev("user/message", R"({"source":{"kind":"user"},"content":[{"type":"text","text":"the prompt"}]})", 1),
      ev("tool/call", R"({"callId":"c1","name":"read","arguments":"{\"path\":\"a\"}"})", 2),
      ev("tool/result", R"({"message":{"toolCallId":"c1","content":[{"type":"text","text":"the file"}]}})", 3),
      ev("assistant/message",
         R"({"message":{"content":[{"type":"reasoning","text":"one"},{"type":"text","text":"a "},{"type":"image","attachment":{"attachmentId":"p"}},)"
         R"({"type":"text","text":"b"},{"type":"reasoning","text":" two"},{"type":"text"},{"type":"text","text":" c"}]}})",
         4),
      ev("assistant/message", R"({"message":{"content":[{"type":"text","text":"the reply"}]}})", 5),
  };
  const auto text_in_event = [&](std::size_t i, std::initializer_list<std::string_view> path) {
    const FlatValue* v = &*events[i].data;
    for (auto key : path) v = key.empty() ? &*v->begin() : v->find(key);
    return v->as_string().data();
  };
  auto p = project_session_events(events);
  using E = TranscriptEntry;
  ASSERT_EQ(p.entries.size(), 4u);
  const auto& prompt = std::get<E::User>(p.entries[0].value);
  const auto& tool = *p.entries[1].tool();
  const auto& joined = std::get<E::Assistant>(p.entries[2].value);
  const auto& reply = std::get<E::Assistant>(p.entries[3].value);
  EXPECT_EQ(prompt.text.data(), text_in_event(0, {"content", "", "text"}));
  EXPECT_EQ(tool.arguments.data(), text_in_event(1, {"arguments"}));
  ASSERT_TRUE(tool.output);
  EXPECT_EQ(tool.output->text.data(), text_in_event(2, {"message", "content", "", "text"}));
  EXPECT_EQ(reply.text.data(), text_in_event(4, {"message", "content", "", "text"}));
  // Joined the way the content reader joins them, pictures kept in their order.
  const MessageContent read = read_message_content(*events[3].data->find("message"));
  EXPECT_EQ(joined.text, read.text);
  EXPECT_EQ(joined.text, "a b c");
  EXPECT_EQ(joined.reasoning(), "one two");
  EXPECT_EQ(joined.images(), read.images);

  const auto kept = p.entries;
  events.clear();
  p = {};
  EXPECT_EQ(std::get<E::User>(kept[0].value).text, "the prompt");
  EXPECT_EQ(kept[1].tool()->arguments, R"({"path":"a"})");
  EXPECT_EQ(kept[1].tool()->output->text, "the file");
  EXPECT_EQ(std::get<E::Assistant>(kept[2].value).text, "a b c");
  EXPECT_EQ(std::get<E::Assistant>(kept[3].value).text, "the reply");
}

// What few messages have is held apart from the item: an item's copy is its own (a change to
// the copy leaves the first as it was), an empty list or text holds nothing and equals one never
// given, and a value emptied again holds nothing.
TEST(Projection, AnItemsRareMembersCopyWholeAndHoldNothingWhileEmpty) {
  using E = TranscriptEntry;
  const ImagePart picture{"i", "image/png", std::nullopt, std::nullopt, 0, 0, 0};
  E::Assistant reply = E::Assistant::of("text", "thinking", {picture}, 3);
  E::Assistant copy = reply;
  copy.extras.edit().images.push_back(picture);
  copy.set_reasoning(SharedText("other"));
  EXPECT_EQ(reply.images().size(), 1u);
  EXPECT_EQ(reply.reasoning(), "thinking");
  EXPECT_EQ(copy.images().size(), 2u);
  EXPECT_EQ(copy.reasoning(), "other");
  EXPECT_NE(copy, reply);

  const E::Assistant given_empty = E::Assistant::of("text", SharedText(""), std::vector<ImagePart>{}, 3);
  const E::Assistant never_given{"text", {}, 3};
  EXPECT_EQ(given_empty, never_given);
  EXPECT_TRUE(given_empty.images().empty());
  EXPECT_TRUE(given_empty.extras.empty());
  EXPECT_EQ(std::string_view(given_empty.reasoning()), "");
  EXPECT_EQ(sizeof(given_empty.extras), sizeof(void*));

  copy.set_images(std::vector<ImagePart>{});
  EXPECT_FALSE(copy.extras.empty());
  copy.set_reasoning(SharedText());
  EXPECT_TRUE(copy.images().empty());
  EXPECT_EQ(copy.images().size(), 0u);
  EXPECT_TRUE(copy.reasoning().empty());
  EXPECT_TRUE(copy.extras.empty());
  E::Assistant moved = std::move(reply);
  EXPECT_EQ(moved.images().size(), 1u);
  EXPECT_EQ(moved.reasoning(), "thinking");
}
