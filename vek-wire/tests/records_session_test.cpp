#include "vek/wire/records/session.hpp"
#include "vek/wire/records/session_items.hpp"

#include <gtest/gtest.h>

#include "records_test_util.hpp"

namespace vek::wire {
namespace {

using testing::doc;
using testing::ErrorCase;
using testing::outcome;
using testing::read_ok;

TEST(SessionRecords, SummaryReadsObjectAndArrayForms) {
  auto s = read_ok(read_session_summary, R"({"sessionId":"s1","title":"ignored","zzz":{"a":[null]}})");
  EXPECT_EQ(s.session_id, "s1");
  EXPECT_FALSE(s.agent_available || s.running || s.blank);
  EXPECT_EQ(s.updated_at, 0.0);
  EXPECT_FALSE(s.format_status || s.parent_session_id || s.origin || s.cwd || s.projections);
  EXPECT_FALSE(s.title_override);

  s = read_ok(read_session_summary,
              R"({"sessionId":"s1","updatedAt":42,"cwd":null,"projections":{},"formatStatus":"ok",
                  "running":true,"agentAvailable":true,"origin":"cli","parentSessionId":"p"})");
  EXPECT_EQ(s.updated_at, 42.0);
  EXPECT_FALSE(s.cwd);
  ASSERT_TRUE(s.projections);
  EXPECT_TRUE(s.projections->is_object());
  EXPECT_EQ(s.format_status, "ok");
  EXPECT_EQ(s.origin, "cli");
  EXPECT_EQ(s.parent_session_id, "p");
  EXPECT_TRUE(s.running && s.agent_available);

  s = read_ok(read_session_summary, R"([false,null,"s1"])");
  EXPECT_EQ(s.session_id, "s1");
  s = read_ok(read_session_summary, R"([true,"f","s2",7,true,true,"p","o","/c",{"t":1}])");
  EXPECT_EQ(s.cwd, "/c");
  EXPECT_EQ((*s.projections)["t"], 1);
}

TEST(SessionRecords, ErrorTexts) {
  const ErrorCase summary[] = {
      {R"({})", "missing field `sessionId`"},
      {R"({"SessionId":"a","session_id":"b"})", "missing field `sessionId`"},
      {R"({"sessionId":7})", "invalid type: integer `7`, expected a string"},
      {R"({"sessionId":"s1","updatedAt":"42"})", R"(invalid type: string "42", expected f64)"},
      {R"({"sessionId":"s","running":null})", "invalid type: null, expected a boolean"},
      {R"({"running":null})", "invalid type: null, expected a boolean"},  // before the missing key
      {R"([false,null])", "invalid length 2, expected struct SessionSummary with 10 elements"},
      {R"([])", "invalid length 2, expected struct SessionSummary with 10 elements"},
      {R"([false,null,"s",0,false,false,null,null,null,null,1])",
       "invalid length 11, expected fewer elements in array"},
      {R"(null)", "invalid type: null, expected struct SessionSummary"},
      {R"("s1")", R"(invalid type: string "s1", expected struct SessionSummary)"},
      {R"({"sessionId":"s","formatStatus":5})", "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : summary) EXPECT_EQ(outcome(read_session_summary, c.json), c.expected) << c.json;

  const ErrorCase list[] = {
      {R"({})", "ok"},
      {R"([])", "ok"},
      {R"({"items":[]})", "ok"},
      {R"({"items":[{"sessionId":"a"},{"updatedAt":1}]})", "missing field `sessionId`"},
      {R"({"items":null})", "invalid type: null, expected a sequence"},
      {R"({"items":[null]})", "invalid type: null, expected struct SessionSummary"},
  };
  for (const auto& c : list) EXPECT_EQ(outcome(read_session_list_value, c.json), c.expected) << c.json;
  EXPECT_EQ(outcome(read_session_summaries, R"({"items":[]})"), "invalid type: map, expected a sequence");
  EXPECT_EQ(read_ok(read_session_summary_list, R"([{"sessionId":"a"},[false,null,"c"]])").size(), 2u);

  const ErrorCase event[] = {
      {R"({"type":"message","seq":3})", "missing field `time`"},
      {R"({"seq":3})", "missing field `type`"},
      {R"({"type":1,"seq":"x"})", R"(invalid type: string "x", expected f64)"},  // "seq" < "type"
      {R"({"type":"m","seq":"7","time":1})", R"(invalid type: string "7", expected f64)"},
      {R"(["m",1])", "invalid length 2, expected struct SessionWireEvent with 5 elements"},
      {R"([])", "invalid length 0, expected struct SessionWireEvent with 5 elements"},
      {R"(["m",1,2,null,false,0])", "invalid length 6, expected fewer elements in array"},
      {R"(["m",1,2,null,"no",0])", R"(invalid type: string "no", expected a boolean)"},
  };
  for (const auto& c : event) EXPECT_EQ(outcome(read_session_wire_event, c.json), c.expected) << c.json;

  const ErrorCase hit[] = {
      {R"({"sessionId":"a"})", "missing field `snippet`"},
      {R"({"sessionId":"a","snippet":null})", "invalid type: null, expected a string"},
      {R"(["a"])", "invalid length 1, expected struct SessionSearchItem with 2 elements"},
  };
  for (const auto& c : hit) EXPECT_EQ(outcome(read_session_search_item, c.json), c.expected) << c.json;
}

TEST(SessionRecords, WireEventNumbersAndPayload) {
  auto e = read_ok(read_session_wire_event, R"({"type":"message","seq":3,"time":5})");
  EXPECT_EQ(e.kind, "message");
  EXPECT_EQ(e.seq, 3.0);
  EXPECT_EQ(e.time, 5.0);
  EXPECT_TRUE(e.data->is_null());
  EXPECT_FALSE(e.ignorable);
  const std::pair<std::string_view, double> seqs[] = {
      {"7", 7.0}, {"-7", -7.0}, {"7.5", 7.5}, {"18446744073709551615", 18446744073709551616.0}};
  for (auto [text, expected] : seqs) {
    auto ev = read_ok(read_session_wire_event,
                      std::string(R"({"type":"t","time":0,"seq":)") + std::string(text) + "}");
    EXPECT_EQ(ev.seq, expected) << text;
  }
  e = read_ok(read_session_wire_event, R"(["tool",1,2,{"k":[1,2]},true])");
  EXPECT_EQ(e.data.to_json()["k"][1], 2);
  EXPECT_TRUE(e.ignorable);
  EXPECT_EQ(debug_string(e),
            R"(SessionWireEvent { kind: "tool", seq: 1.0, time: 2.0, data: {"k":[1,2]}, ignorable: true })");
}

TEST(SessionRecords, EventKindsKeepTheirTextsTheKnownOnesWithoutACopy) {
  struct Case {
    std::string_view text;
    bool known;
  };
  const std::string long_kind(200, 'k');
  const Case cases[] = {
      {"assistant/message", true}, {"tool/result", true}, {"turn/start", true},  {"", true},
      {"assistant/messages", false}, {"Tool/Result", false}, {"plugin/made-up", false}, {long_kind, false},
  };
  for (const auto& c : cases) {
    const nlohmann::json frame = {{"type", std::string(c.text)}, {"seq", 1}, {"time", 2}};
    const auto e = read_ok(read_session_wire_event, frame.dump());
    EXPECT_EQ(e.kind, c.text);
    EXPECT_EQ(e.kind.known(), c.known) << c.text;
    SessionWireEvent copy = e;
    EXPECT_EQ(copy.kind, c.text);
    SessionWireEvent moved = std::move(copy);
    EXPECT_EQ(moved.kind, c.text);
    EXPECT_TRUE(copy.kind.empty());  // NOLINT(bugprone-use-after-move): a kind moved from is empty
    EXPECT_EQ(nlohmann::json(moved.kind), std::string(c.text));
    for (const auto& other : cases) {
      EventKind k(other.text);
      k = e.kind;
      EXPECT_EQ(k, c.text) << other.text;
      k = EventKind(other.text);
      EXPECT_EQ(k.view(), other.text) << c.text;
    }
  }
}

TEST(SessionRecords, PageEventsAndSearchHitsSkipRowsThatDoNotRead) {
  auto page = doc(R"({"records":[{"event":{"type":"a","seq":1,"time":1}},{"other":1},
                      {"event":{"type":"b","time":2}},7,{"event":{"type":"c","seq":3,"time":3}}],
                      "hasMore":true})");
  auto events = session_page_events(page["records"]);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, "a");
  EXPECT_EQ(events[1].kind, "c");
  EXPECT_EQ(read_page_records(page["records"]).size(), 2u);
  EXPECT_EQ(session_page_events(std::move(page["records"])).size(), 2u);
  EXPECT_TRUE(session_page_events(doc(R"({"a":1})")).empty());

  auto hits = session_search_items(doc(R"({"items":[{"sessionId":"a","snippet":"x"},{"sessionId":"b"}]})"));
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].snippet, "x");
  EXPECT_TRUE(session_search_items(doc(R"({"items":{}})")).empty());
  EXPECT_FALSE(decode_search_item(doc(R"(["a"])")));
}

TEST(SessionItems, TodosAndQuestionsFallBackToDefaults) {
  auto todos = read_todo_items(doc(R"([{"content":"a"},{"content":"b","status":3},
                                      {"status":"done"},{"content":"c","status":"done"},"x"])"));
  ASSERT_EQ(todos.size(), 3u);
  EXPECT_EQ(todos[0].status, "pending");
  EXPECT_EQ(todos[1].status, "pending");
  EXPECT_EQ(todos[2].status, "done");

  auto questions = read_questions(doc(R"([
      {"question":"Q1","options":[{"label":"a"},{"description":"no label"},{"label":"b","description":"d"}],
       "multiSelect":"true","detail":1,"header":"H"},
      {"question":null,"id":"skipped"},
      {"question":"Q2","id":"i2","multiSelect":true,"options":{}}])"));
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[0].id, "");
  ASSERT_EQ(questions[0].options.size(), 2u);
  EXPECT_EQ(questions[0].options[1].description, "d");
  EXPECT_FALSE(questions[0].multi_select);
  EXPECT_FALSE(questions[0].detail);
  EXPECT_EQ(questions[0].header, "H");
  EXPECT_EQ(questions[1].id, "i2");
  EXPECT_TRUE(questions[1].multi_select);
  EXPECT_TRUE(questions[1].options.empty());
  EXPECT_TRUE(read_question_item(doc(R"({"question":"x"})")).has_value());
}

TEST(SessionItems, InboxMessagesJoinTextsCountImagesAndNameFiles) {
  auto m = read_inbox_message(doc(R"({"id":"m1","content":[
      {"type":"text","text":"a"},{"type":"image"},{"type":"text","text":"b"},
      {"type":"file","attachment":{"name":"r.md"}},{"type":"file"},{"type":"file","attachment":{"name":5}},
      {"type":"text"},{"text":"untyped"},{"type":"audio"}]})"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->id, "m1");
  EXPECT_EQ(m->text, "a\nb");
  EXPECT_EQ(m->files, (std::vector<std::string>{"r.md", "file", "file"}));
  EXPECT_EQ(m->image_count, 1u);

  m = read_inbox_item(doc(R"({"id":"m2","content":[{"type":"text","text":""},{"type":"text","text":"b"}]})"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text, "b");
  m = read_inbox_message(doc(R"({"id":"m3","content":[]})"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text, "");
  EXPECT_EQ(m->image_count, 0u);
  EXPECT_FALSE(read_inbox_message(doc(R"({"id":"m4","content":{}})")));
  EXPECT_FALSE(read_inbox_message(doc(R"({"content":[]})")));
  EXPECT_EQ(read_inbox_messages(doc(R"([{"id":"a","content":[]},{"id":1,"content":[]}])")).size(), 1u);
}

}  // namespace
}  // namespace vek::wire
