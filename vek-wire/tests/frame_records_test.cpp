#include "vek/wire/frame_records.hpp"

#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vek::wire {
namespace {

using nlohmann::json;

bool same_frame(const std::optional<FrameWithRecords>& a, const std::optional<FrameWithRecords>& b) {
  return a.has_value() == b.has_value() && (!a || identical(*a, *b));
}

std::string snapshot_frame(const std::string& records, const std::string& before = R"("type":"snapshot",)",
                           const std::string& after = "") {
  return R"({"streamId":"follow-1","type":"item","value":{)" + before +
         R"("header":{"sessionId":"s1","updatedAt":1765900000000.5,"running":false},"cursor":12,"records":)" +
         records + R"(,"hasMore":true,"projections":{"title":"Fix \"it\" — 设置"})" + after + "}}";
}

std::string nested(int depth) { return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']'); }

// Frames the fast road reads itself: it must give exactly what the tree road gives.
TEST(FrameWithRecords, TheFastRoadReadsOrdinaryFramesAsTheTreeRoadDoes) {
  const std::string events =
      R"([{"cursor":1,"event":{"type":"user/message","seq":1,"time":1765900000000,"data":{"content":[{"type":"text","text":"caf\u00e9 \ud83d\ude00\n\t\"q\""}]}}},)"
      R"({"event":{"type":"tool/call","seq":2.5,"time":-3,"ignorable":true,"extra":[1,{"x":null}],"data":{"n":[0,-0,7,-7,-0.0,1e5,18446744073709551615,-9223372036854775808,184.6744073709551615,0.000000000000000001,2.2250738585072011e-308,123456789012345678.9,1e-7,9999999999999999999,12345678901234567890,-1234567890123456789,0.1,-0.5,1234567890.12345,1234567890.123456,0.000000000000001, 1765900000037.0 ,3.0000000000000],"b":[true,false,null],"k":1,"k":2}}},)"
      R"({"event":{"seq":3,"time":3,"type":"status"}},)"
      R"({"event":{"seq": 1765900000037.25 ,"time":1.0000000000000002,"type":"numbers","data":-0.0}},)"
      R"({"event":{"\u0074ype":"escaped-key","seq":4,"time":4,"data":null}},)"
      R"(7,[1,2],"text",null,{"cursor":9},)"
      R"({"event":{"type":"deep","seq":5,"time":5,"data":)" + nested(122) + "}},"
      // Data of every shape, white space between its tokens, keys and strings with and without
      // escapes, keys out of order and repeated, atoms, numbers the fast reading leaves to the parser.
      R"({"event":{"type":"shapes","seq":6,"time":6,"data":{ "z" : [ ] , "a" : { } , "m" : [ [ 1 , [ ] ] , { "q" : "r" } ] ,)"
      R"( "\u0061" : "esc\\aped\u00e9" , "t" : true , "f" : false , "n" : null , "e" : 1e5 , "z" : -1.25 , "s" : "" }}},)"
      R"({"event":{"type":"arrays","seq":7,"time":7,"data":[true ,false, null ,"x",0,{"b":1,"a":2,"b":3}]}},)"
      R"({"event":{"type":"scalar","seq":8,"time":8,"data":"only \"text\""}},)"
      R"({"event":{"type":"atom","seq":9,"time":9,"data":true }})"
      "]";
  const std::string cases[] = {
      snapshot_frame(events),
      snapshot_frame(events, "", R"(,"type":"snapshot","assistantStream":{"frames":[]})"),  // type after the records
      snapshot_frame("[]"),
      snapshot_frame(events, R"("type":"other",)"),  // no snapshot: the records stay in the tree
      R"({"type":"item","streamId":"e","value":{"type":"event","event":{"type":"m","seq":1,"time":2}}})",
      R"({"type":"end","streamId":"e","value":[1,{"records":[]}]})",
      R"({"type":"item","value":{"records":{"a":1}}, "other":{"records":[{"event":{"type":"x","seq":1,"time":1}}]}})",
      " \t\r\n{\"value\":{\"type\":\"snapshot\",\"records\":[]}} \n",
  };
  for (const auto& text : cases) {
    const auto fast = read_frame_with_records_fast(text, "value");
    ASSERT_TRUE(fast.has_value()) << text.substr(0, 120);
    const auto tree = decode_frame_with_records_via_tree(text, "value");
    EXPECT_TRUE(same_frame(fast, tree)) << text.substr(0, 120);
    EXPECT_TRUE(same_frame(decode_frame_with_records(text, "value"), tree)) << text.substr(0, 120);
  }
  const auto first = decode_frame_with_records(cases[0], "value");
  ASSERT_TRUE(first && first->records);
  EXPECT_EQ(first->records->size(), 10u);
  EXPECT_EQ((*first->records)[1].kind, "tool/call");
  EXPECT_EQ((*first->records)[1].time, -3.0);
  EXPECT_EQ((*first->records)[3].seq, 1765900000037.25);
  EXPECT_EQ((*first->records)[3].time, 1.0000000000000002);
  EXPECT_EQ((*first->records)[4].kind, "escaped-key");
  EXPECT_EQ(first->frame["value"]["records"], json::array());
  EXPECT_EQ(first->frame["value"]["hasMore"], true);
  const auto other = decode_frame_with_records(cases[3], "value");
  ASSERT_TRUE(other.has_value());
  EXPECT_FALSE(other->records.has_value());
  EXPECT_EQ(other->frame["value"]["records"].size(), 15u);
}

// Frames past the kept parser's size are read by a parser of their own; from 20 MiB on the events'
// texts are read in its strings' buffer, which is then kept with them. Either way they read as
// the tree road reads them after the frame's text is overwritten and the parser gone.
TEST(FrameWithRecords, ALongFramesTextsOutliveItsTextAndItsParser) {
  for (const std::size_t bytes : {std::size_t{100} << 10, std::size_t{21} << 20}) {
    SCOPED_TRACE(bytes);
    std::string events = "[";
    int count = 0;
    for (; events.size() < bytes; ++count) {
      if (count) events += ',';
      events += R"({"event":{"type":"assistant/message","seq":)" + std::to_string(count) +
                R"(,"time":1,"data":{"message":{"content":[{"type":"text","text":"line one\nline \"two\" )" + std::to_string(count) +
                R"("},{"type":"text","text":"plain words without escapes, long enough to count"}]},"k":"\u00e9"}}})";
    }
    events += "]";
    std::string text = snapshot_frame(events);
    const auto tree = decode_frame_with_records_via_tree(text, "value");
    auto fast = read_frame_with_records_fast(text, "value", text.capacity());
    ASSERT_TRUE(fast && fast->records);
    std::fill(text.begin(), text.end(), 'x');
    text = {};
    EXPECT_TRUE(same_frame(fast, tree));
    const auto& last = fast->records->back();
    EXPECT_EQ(last.data->find("message")->find("content")->begin()->find("text")->as_string(),
              "line one\nline \"two\" " + std::to_string(count - 1));
    EXPECT_EQ(last.data->find("k")->as_string(), "\u00e9");
  }
}

// A record whose event does not read as an ordinary one is read by the record reader on its own
// (kept or left out as on the tree road); the frame's other records stay on the fast road.
TEST(FrameWithRecords, AnOddRecordIsReadOnItsOwnOnTheFastRoad) {
  struct Case {
    const char* event;
    bool kept;
  };
  const Case cases[] = {
      {R"({"type":"m","time":1})", false},                                   // no seq
      {R"({"type":"m","seq":1})", false},                                    // no time
      {R"(["m",1,2,{"a":1},true])", true},                                   // the array form
      {R"(["m",1])", false},
      {R"({"type":"m","seq":1,"time":1,"seq":2})", true},                    // a repeated field
      {R"({"seq":1,"data":{"a":1},"type":"m","time":1,"data":[2],"x":3})", true},
      {R"({"type":"m","seq":1,"time":1,"ignorable":null})", false},
      {R"({"type":"m","seq":1,"time":1,"ignorable":"yes"})", false},
      {R"({"type":7,"seq":1,"time":1})", false},
      {R"({"type":"m","seq":"1","time":1})", false},
      {R"({"extra":1,"type":"m","seq":1.5,"time":-2,"type":"n"})", true},
      {R"("text")", false},
      {R"(null)", false},
  };
  for (const auto& c : cases) {
    const std::string text = snapshot_frame(std::string(R"([{"event":{"type":"before","seq":0,"time":0}},{"cursor":1,"event":)") +
                                            c.event + R"(},{"event":{"type":"after","seq":9,"time":9}}])");
    const auto fast = read_frame_with_records_fast(text, "value");
    ASSERT_TRUE(fast && fast->records) << c.event;
    EXPECT_TRUE(same_frame(fast, decode_frame_with_records_via_tree(text, "value"))) << c.event;
    EXPECT_EQ(fast->records->size(), c.kept ? 3u : 2u) << c.event;
    EXPECT_EQ(fast->records->front().kind, "before") << c.event;
    EXPECT_EQ(fast->records->back().kind, "after") << c.event;
  }
  // Of a record's repeated "event" the last counts, whether it reads or not.
  const std::string twice = snapshot_frame(
      R"([{"event":{"type":"a","seq":1,"time":1},"event":{"type":"b","seq":2,"time":2}},)"
      R"({"event":{"type":"c","seq":3,"time":3},"event":{"type":"d"}}])");
  const auto fast = read_frame_with_records_fast(twice, "value");
  ASSERT_TRUE(fast && fast->records);
  EXPECT_TRUE(same_frame(fast, decode_frame_with_records_via_tree(twice, "value")));
  ASSERT_EQ(fast->records->size(), 1u);
  EXPECT_EQ(fast->records->front().kind, "b");
}

// Frames out of the ordinary: whatever road reads them, the outcome, the tree, the events and what
// is written on standard error are the tree road's.
TEST(FrameWithRecords, FramesOutOfTheOrdinaryComeOutAsOnTheTreeRoad) {
  const std::string cases[] = {
      snapshot_frame(R"([{"event":{"type":"m","time":1}},{"event":{"type":"kept","seq":2,"time":2}}])"),  // no seq: left out
      snapshot_frame(R"([{"event":["m",1,2,{"a":1},true]}])"),             // the array form
      snapshot_frame(R"([{"event":{"type":"m","seq":1,"time":1,"seq":2}}])"),  // a repeated field
      snapshot_frame(R"([{"event":{"type":"a","seq":1,"time":1},"event":{"type":"b","seq":2,"time":2}}])"),
      snapshot_frame(R"([{"event":{"type":"m","seq":-0,"time":1}}])"),
      snapshot_frame(R"([{"event":{"type":"m","seq":1,"time":1,"ignorable":null}}])"),
      snapshot_frame(R"([{"event":{"type":7,"seq":1,"time":1}}])"),
      snapshot_frame(R"([{"event":"text"}])"),
      snapshot_frame(R"([{"event":{"type":"m","seq":1,"time":1,"data":[18446744073709551616,-9223372036854775809]}}])"),
      snapshot_frame(R"([{"event":{"type":"m","seq":1e400,"time":1}}])"),
      snapshot_frame(R"([{"event":{"type":"m","seq":1,"time":1,"data":[1E-400,4.9406564584124654e-324]}}])"),
      snapshot_frame(R"([{"event":{"type":"m","seq":1,"time":1,"data":)" + nested(123) + "}}]"),  // past the limit
      snapshot_frame(R"([{"event":{"type":"m","seq":1,"time":1,"data":"\ud800"}}])"),            // repaired
      snapshot_frame(R"([{"event":{"type":"m","seq":1,"time":1,"data":"\udc00x"}}])"),
      snapshot_frame(R"([{"cursor":tru,"event":{"type":"m","seq":1,"time":1}}])"),  // bad in a skipped field
      snapshot_frame(R"([{"event":{"type":"m","seq":1,"time":1,"other":nul}}])"),
      snapshot_frame("[{\"event\":{\"type\":\"a\x01\",\"seq\":1,\"time\":1}}]"),  // a raw control character
      snapshot_frame("[{\"event\":{\"type\":\"\xff\",\"seq\":1,\"time\":1}}]"),
      snapshot_frame(R"([{"event":{"type":"m","seq":01,"time":1}}])"),
      snapshot_frame(R"([{"event":{"type":"m","seq":1.,"time":1}}])"),
      snapshot_frame(R"([{"event":{"type":"m","seq":-,"time":1}}])"),
      snapshot_frame(R"([{"event":{"type":"m","seq":1,"time":1.5.5}}])"),
      snapshot_frame(R"([{"event":{"type":"m","seq":1,"time":1,"data":[-01,1x]}}])"),
      // Data whose grammar is wrong where the first pass of the parser does not look.
      snapshot_frame(R"([{"event":{"type":"m","seq":1,"time":1,"data":{"a":tru}}}])"),
      snapshot_frame(R"([{"event":{"type":"m","seq":1,"time":1,"data":[truex]}}])"),
      snapshot_frame(R"([{"event":{"type":"m","seq":1,"time":1,"data":[true false]}}])"),
      snapshot_frame(R"([{"event":{"type":"m","seq":1,"time":1,"data":[nul]}}])"),
      snapshot_frame(R"([{"event":{"type":"m","seq":1,"time":1,"data":{"a" 1}}}])"),
      snapshot_frame(R"([{"event":{"type":"m","seq":1,"time":1,"data":{"a":1,}}}])"),
      snapshot_frame(R"([{"event":{"type":"m","seq":1,"time":1,"data":[1,]}}])"),
      snapshot_frame(R"([{"event":{"type":"m","seq":1,"time":1,"data":[,1]}}])"),
      snapshot_frame(R"([{"event":{"type":"m","seq":1,"time":1,"data":{"a":1 "b":2}}}])"),
      snapshot_frame(R"([{"event":{"type":"m","seq":1,"time":1,"data":{1:2}}}])"),
      snapshot_frame(R"([{"event":{"type":"m","seq":1,"time":1,"data":{"a":}}}])"),
      snapshot_frame(R"([{"event":{"type":"m","seq":1,"time":1,"data":{"a":[1}]}}])"),
      snapshot_frame(R"([{"event":{"type":"m","seq":1,"time":1,"data":["\x"]}}])"),
      snapshot_frame(R"([{"event":{"type":"m","seq":1,"time":1,"data":{"a":"b":"c"}}}])"),
      snapshot_frame(R"([{"event":{"type":"m","seq":1,"time":1,"data":[1 2]}}])"),
      snapshot_frame(R"([{"event":{"type":"m","seq":1,"time":1,}}])"),  // and in the records around it
      snapshot_frame(R"([{"event":{"type":"m","seq":1,"time":1},}])"),
      snapshot_frame(R"([{"event":{"type":"m","seq":1,"time":1}"cursor":1}])"),
      snapshot_frame(R"([{"event":{"type":"m","seq":1,"time":1,"ignorable":truex}}])"),
      snapshot_frame(R"([{"event":{"type":"m","seq":1 "time":1}}])"),
      snapshot_frame(R"([{"event":{"type":"m","seq":"1","time":1}},{"event":{"type":"m\u0041","seq":2,"time":2}}])"),
      snapshot_frame(R"([{"event":{"type":"m","seq":1,"time":1,"data":{}}},{"event":{"type":"m","seq":2,"time":2,"data":[}}])"),
      R"({"value":{"type":"snapshot","records":[{"event":{"type":"m","seq":1,"time":1,"data":{"a":[1,{"b":)",
      snapshot_frame("[]", R"("type":"snapshot","records":[],)"),  // "records" twice
      snapshot_frame("[]", R"("type":"snapshot","type":"other",)"),
      snapshot_frame(R"({"not":"a list"})"),
      snapshot_frame("[]") + " x",
      snapshot_frame("[]") + "{}",
      snapshot_frame("[]") + std::string(1, '\0'),
      R"({"value":{"type":"snapshot","records":[]},"value":1})",
      R"([1,2])",
      "",
  };
  for (const auto& text : cases) {
    ::testing::internal::CaptureStderr();
    const auto tree = decode_frame_with_records_via_tree(text, "value");
    const std::string tree_err = ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    const auto ours = decode_frame_with_records(text, "value");
    const std::string our_err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(same_frame(ours, tree)) << text.substr(0, 160);
    EXPECT_EQ(our_err, tree_err) << text.substr(0, 160);
    ::testing::internal::CaptureStderr();
    const auto fast = read_frame_with_records_fast(text, "value");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << text.substr(0, 160);
    if (fast) {
      EXPECT_TRUE(same_frame(fast, tree)) << text.substr(0, 160);
    }
  }
}

}  // namespace
}  // namespace vek::wire

namespace vek::wire {
namespace {

// Read from a sequence number on, a frame gives what it gives read whole, less the records before
// that number, on both roads: also where a record's data comes before its number, where a record
// left out turns out odd after its data was passed over (a repeated number that lets it in), and
// where no record is left.
TEST(FrameWithRecords, ReadFromASequenceNumberLeavesOutTheRecordsBeforeIt) {
  const std::string events =
      R"([{"event":{"type":"user/message","seq":1,"time":10,"data":{"content":[{"type":"text","text":"a \"quoted\" line\n"}]}}},)"
      R"({"event":{"data":{"n":[1,2,{"x":null}]},"type":"tool/call","seq":2,"time":20}},)"
      R"({"event":{"type":"m","seq":3,"data":{"skipped":"then let in"},"time":30,"seq":6}},)"
      R"({"event":{"type":"tool/result","seq":4,"time":40,"data":{"message":{"content":[]}}}},)"
      R"({"event":{"type":"step/end","seq":4,"time":41,"data":{}}},)"
      R"({"event":{"type":"assistant/message","seq":5,"time":50,"data":{"message":{"content":[{"type":"text","text":"done"}]}}}}])";
  const std::string text = snapshot_frame(events);
  const auto whole = decode_frame_with_records(text, "value");
  ASSERT_TRUE(whole && whole->records);
  ASSERT_EQ(whole->records->size(), 6u);
  for (const double from : {-1.0, 1.0, 2.0, 3.5, 4.0, 5.0, 6.0, 7.0}) {
    SCOPED_TRACE(from);
    FrameWithRecords expected{whole->frame, std::vector<SessionWireEvent>{}};
    for (const auto& r : *whole->records)
      if (!(r.seq < from)) expected.records->push_back(r);
    const auto tree = decode_frame_with_records_via_tree(text, "value", from);
    EXPECT_TRUE(same_frame(tree, expected));
    EXPECT_TRUE(same_frame(decode_frame_with_records(text, "value", from), expected));
    // The fast road reads it itself, or leaves it to the tree road.
    if (const auto fast = read_frame_with_records_fast(text, "value", 0, from)) {
      EXPECT_TRUE(same_frame(fast, expected));
    }
  }
  // A frame whose records are all ordinary is read on the fast road, from any number.
  const std::string plain = snapshot_frame(
      R"([{"event":{"type":"a","seq":1,"time":1,"data":{"t":"one"}}},{"event":{"type":"b","seq":2,"time":2,"data":[1,"two"]}}])");
  const auto fast = read_frame_with_records_fast(plain, "value", 0, 2);
  ASSERT_TRUE(fast && fast->records);
  ASSERT_EQ(fast->records->size(), 1u);
  EXPECT_EQ(fast->records->front().kind, "b");
  EXPECT_EQ((++fast->records->front().data->begin())->as_string(), "two");
  // Text that does not decode still does not, in a record left out as in one kept.
  EXPECT_FALSE(decode_frame_with_records(snapshot_frame(R"([{"event":{"type":"a","seq":1,"time":1,"data":[1,}}])"), "value", 5));
  EXPECT_FALSE(decode_frame_with_records(snapshot_frame(R"([{"event":{"type":"a","seq":6,"time":1,"data":[1,}}])"), "value", 5));
  EXPECT_FALSE(decode_frame_with_records(snapshot_frame(R"([{"event":{"type":"a","seq":1,"time":1,"data":"\x"}}])"), "value", 5));
}

}  // namespace
}  // namespace vek::wire

namespace vek::wire {
namespace {

// Read from a mark (an event a reader holds), a snapshot gives the frame read whole with its
// records from the first of the mark's sequence number on, when its records hold the mark in
// order; else it is read whole. The records before the mark are not read at all: one that would
// not decode does not stop the frame.
TEST(FrameWithRecords, ReadFromAMarkLeavesTheRecordsBeforeItUnread) {
  // Every case read with the processor's wider scans (where it has them) and without.
  struct Restore {
    ~Restore() { use_wide_scans(true); }
  } restore;
  for (const bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "wide scans" : "narrow scans");
    use_wide_scans(wide);
    const auto record = [](double seq, double time, const char* kind, json data) {
      return json{{"cursor", seq}, {"event", {{"type", kind}, {"seq", seq}, {"time", time}, {"data", std::move(data)}}}};
    };
    // Texts that a reading back must pass over whole: quotes, brackets and backslashes in strings.
    const json tricky = {{"text", "a \"quoted\" ] }, [ { line\\"}, {"path", "C:\\"}, {"n", {1, -2.5, nullptr, true}}};
    const json records = {record(1, 10, "user/message", tricky),        record(2, 20, "tool/call", {{"args", "{\"x\":[1]}"}}),
                          record(3, 30, "tool/result", tricky),         record(3, 31, "step/end", json::object()),
                          record(4, 40, "assistant/message", tricky),   record(5, 50, "assistant/message", {{"text", "done\\"}})};
    const auto frame_of = [](const json& recs, const char* type = "snapshot") {
      return json{{"streamId", "follow-1"},
                  {"type", "item"},
                  {"value",
                   {{"type", type},
                    {"cursor", 6},
                    {"records", recs},
                    {"hasMore", false},
                    {"header", {{"sessionId", "s1"}, {"running", false}}},
                    {"projections", {{"title", "Fix \"it\" — 设置"}, {"tags", {"a", "b"}}}},
                    {"assistantStream", {{"frames", {1, {{"x", "]"}}}}}}}}};
    };
    const std::string text = frame_of(records).dump();
    const auto whole = decode_frame_with_records(text, "value");
    ASSERT_TRUE(whole && whole->records);
    ASSERT_EQ(whole->records->size(), 6u);
    json swapped = records;  // out of order among the records read back
    std::swap(swapped[4], swapped[5]);
    json late_first = records;  // out of order at the start, before the mark
    late_first[0]["event"]["seq"] = 9;
    // A record before the mark whose text does not decode (an escape that is none).
    std::string broken = text;
    broken.replace(broken.find("user/message"), 12, "user\\qmessage");
    struct Case {
      const char* name;
      std::string text;
      RecordMark mark;
      std::optional<std::size_t> first;  // of the whole frame's records, the first kept; nothing: read whole
    };
    const std::vector<Case> cases = {
        {"held up to a record it has", text, {3, 31, "step/end"}, 2},
        {"held up to the other of its number", text, {3, 30, "tool/result"}, 2},
        {"held up to its last record", text, {5, 50, "assistant/message"}, 5},
        {"held up to a record after the first", text, {2, 20, "tool/call"}, 1},
        {"held up to its first record: nothing to leave out", text, {1, 10, "user/message"}, std::nullopt},
        {"held up to a record it has not", text, {3, 32, "step/end"}, std::nullopt},
        {"held up to a record past it", text, {9, 90, "turn/end"}, std::nullopt},
        {"records out of order after the mark", frame_of(swapped).dump(), {3, 31, "step/end"}, std::nullopt},
        {"records out of order before the mark", frame_of(late_first).dump(), {3, 31, "step/end"}, std::nullopt},
        {"no snapshot", frame_of(records, "other").dump(), {3, 31, "step/end"}, std::nullopt},
        {"written with white space", frame_of(records).dump(2), {3, 31, "step/end"}, 2},
        {"a record before the mark that does not decode", broken, {3, 31, "step/end"}, 2},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const auto read = decode_frame_from_mark(c.text, "value", c.mark);
      if (!c.first) {
        ASSERT_TRUE(read.has_value());
        EXPECT_FALSE(read->from_mark);
        EXPECT_TRUE(same_frame(read, decode_frame_with_records(c.text, "value")));
        continue;
      }
      ASSERT_TRUE(read && read->records);
      EXPECT_TRUE(read->from_mark);
      FrameWithRecords expected{whole->frame, std::vector<SessionWireEvent>(whole->records->begin() + static_cast<std::ptrdiff_t>(*c.first), whole->records->end())};
      EXPECT_TRUE(same_frame(read, expected));
    }
    // The same frames skimmed as they come, in pieces of any length: what is kept reads from the
    // mark as the whole frame does; where records went and it does not (the reader then asks for the
    // whole frame again), it does not read from the mark either. Each record's text lands in the
    // pieces' seams somewhere: inside strings, after backslashes, between brackets.
    std::vector<Case> skimmed = cases;
    skimmed.push_back({"another stream's frame", text, {3, 31, "step/end"}, std::nullopt});
    skimmed.back().text.replace(skimmed.back().text.find("follow-1"), 8, "follow-2");
    skimmed.push_back({"no frame", "[1,2,3]", {3, 31, "step/end"}, std::nullopt});
    skimmed.push_back({"records not objects", frame_of(json{1, record(2, 20, "a", {}), 3}).dump(), {4, 40, "b"}, std::nullopt});
    skimmed.push_back({"a record not an object after some went",
                       frame_of(json{record(1, 10, "a", {}), record(2, 20, "a", {}), record(3, 30, "a", {}), 4}).dump(), {4, 40, "b"},
                       std::nullopt});
    // Long records (read 64 bytes at a time) whose strings hold brackets, quotes and runs of
    // backslashes at every place of those stretches.
    json long_records = json::array();
    for (int k = 1; k <= 9; ++k) {
      std::string s(static_cast<std::size_t>(k * 7), 'x');
      for (int r = 1; r <= 6; ++r) s += std::string(static_cast<std::size_t>(r), '\\') + "\"]}[{" + std::string(static_cast<std::size_t>(k), 'y');
      long_records.push_back(record(k, k * 10, "tool/result", {{"text", s}, {"list", {{{"a", "]"}}, json::array()}}}));
    }
    skimmed.push_back({"long records", frame_of(long_records).dump(), {8, 80, "tool/result"}, 7});
    skimmed.push_back({"long records, held up to one they have not", frame_of(long_records).dump(), {8, 81, "tool/result"}, std::nullopt});
    // Records with containers around their numbers: before and after the event among the record's
    // members, before the number among the event's, and nested deep enough that a stretch of 64
    // bytes closes many of them at once.
    json boxed_records = json::array();
    for (int k = 1; k <= 9; ++k) {
      json deep = k;
      for (int d = 0; d < 12; ++d) deep = json::array({deep});
      json r = record(k, k * 10, "tool/call", {{"deep", deep}, {"list", {{{"a", "}"}}, {1, {2, {{"b", "]"}}}}}}});
      r["aux"] = {{"tags", {"x", {{"y", "]\\"}}}}};
      r["meta"] = {{"n", {{"m", json::array()}}}};
      boxed_records.push_back(std::move(r));
    }
    skimmed.push_back({"records with containers around their numbers", frame_of(boxed_records).dump(), {8, 80, "tool/call"}, 7});
    // Frames that do not read must not come to read once records went.
    const std::string long_text = frame_of(long_records).dump();
    std::string doubled = long_text, trailing = long_text;
    doubled.insert(doubled.rfind(R"({"cursor":)", doubled.find(R"("seq":5.0,)")), ",");
    trailing.insert(trailing.find(R"(],"type":"snapshot")"), ",");
    skimmed.push_back({"two commas between records after some went", doubled, {8, 80, "tool/result"}, std::nullopt});
    skimmed.push_back({"a comma after the last record", trailing, {8, 80, "tool/result"}, std::nullopt});
    int cuts = 0;
    for (const auto& c : skimmed) {
      for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{63}, std::size_t{64}, std::size_t{100}, c.text.size()}) {
        SCOPED_TRACE(std::string(c.name) + ", in pieces of " + std::to_string(piece));
        SnapshotSkim skim("follow-1", "value", c.mark.seq);
        std::string kept;
        for (std::size_t at = 0; at < c.text.size(); at += piece) skim.take(std::string_view(c.text).substr(at, piece), kept);
        skim.finish(kept);
        const auto from_whole = decode_frame_from_mark(c.text, "value", c.mark);
        if (!skim.cut()) {
          EXPECT_EQ(kept, c.text);
          continue;
        }
        ++cuts;
        EXPECT_TRUE(skim.matched());
        EXPECT_LT(kept.size(), c.text.size());
        // What stays of the records: the first, then the last before the mark and those after it.
        if (c.first) {
          const auto all = json::parse(c.text, nullptr, false), left = json::parse(kept, nullptr, false);
          if (!all.is_discarded()) {
            ASSERT_FALSE(left.is_discarded());
            EXPECT_EQ(left["value"]["records"].size(), all["value"]["records"].size() - *c.first + 2);
          }
        }
        const auto read = decode_frame_from_mark(kept, "value", c.mark);
        if (c.first) {
          ASSERT_TRUE(read.has_value());
          EXPECT_TRUE(read->from_mark);
          EXPECT_TRUE(same_frame(read, from_whole));
        } else {
          EXPECT_FALSE(read && read->from_mark);
        }
      }
    }
    // The frames that lose records: held up to their last record, past it, not records after some
    // went, the long ones, the boxed ones.
    EXPECT_EQ(cuts, 8 * 6);
    EXPECT_FALSE(decode_frame_with_records(broken, "value").has_value());
    // Not a frame at all: nothing, as read whole.
    EXPECT_FALSE(decode_frame_from_mark(text.substr(0, text.size() - 1), "value", {3, 31, "step/end"}).has_value());
  }
}

}  // namespace
}  // namespace vek::wire

namespace vek::wire {
namespace {

// A snapshot skimmed again with what the stream's last one began its records with passes over
// those bytes unscanned where they come back the same, and keeps exactly what scanning them
// keeps; where they come back otherwise (another record of the same number, a shorter frame,
// another session's records) nothing of what went is taken for what was there, and what is kept
// does not read from the mark (the reader asks for the whole frame again). So too where its reader
// lets the bytes between the first record and the last ones go unseen, each time as many of them
// as a piece holds: only the records it reads are checked then, so a record between them of other
// bytes but the same length is taken for the one held, as a scanning skim takes it by its number.
TEST(FrameWithRecords, ASkimPassesOverTheRecordsItWasToldOfWhereTheyComeBackTheSame) {
  const auto record = [](int seq, const std::string& text) {
    return json{{"cursor", seq},
                {"event", {{"type", seq % 3 ? "tool/result" : "assistant/message"}, {"seq", seq}, {"time", 100 + seq},
                           {"data", {{"text", text}, {"list", {1, {{"a", "]\\\""}}}}}}}}};
  };
  const auto records_of = [&](int from, int to, const char* salt = "") {
    json out = json::array();
    for (int k = from; k <= to; ++k) out.push_back(record(k, std::string(static_cast<std::size_t>(20 + k * 7 % 90), 'a' + k % 26) + salt + "\"]}[{"));
    return out;
  };
  const auto frame_of = [](const json& recs, const char* stream = "follow-1") {
    return json{{"streamId", stream},
                {"type", "item"},
                {"value", {{"type", "snapshot"}, {"header", {{"sessionId", "s1"}}}, {"records", recs}, {"projections", {{"t", "]"}}}}}}
        .dump();
  };
  const json seen = records_of(1, 40);
  const std::string before = frame_of(seen);
  const auto told = snapshot_prefix(before, "value", "follow-1");
  ASSERT_TRUE(told);
  EXPECT_EQ(told->last_seq, 40);
  json since = seen;  // and the events that came since
  for (const json& r : records_of(41, 43)) since.push_back(r);
  json changed = seen;  // a record of the same number, another text (written a byte shorter: no quote to escape)
  changed[20]["event"]["data"]["text"] = std::string(changed[20]["event"]["data"]["text"].get<std::string>().size(), '#');
  json same_length = seen;  // a record of the same number, its text written as long
  same_length[20]["event"]["data"]["text"] = "#" + same_length[20]["event"]["data"]["text"].get<std::string>().substr(1);
  json in_tail = seen;  // the same at the last record
  in_tail[39]["event"]["data"]["text"] = std::string(in_tail[39]["event"]["data"]["text"].get<std::string>().size(), '#');
  json shorter = records_of(1, 20);  // some records gone, the last the same
  shorter.push_back(seen[39]);
  json longer = records_of(1, 30);  // past the prefix's length, not its records
  longer.push_back(record(31, std::string(4000, 'z')));
  longer.push_back(seen[39]);
  const auto other = snapshot_prefix(frame_of(records_of(1, 40, "~")), "value", "follow-1");
  ASSERT_TRUE(other);
  struct Outcome {
    bool jumped;
    bool as_scanned;  // keeps what scanning keeps; else reads not from the mark
  };
  struct Case {
    const char* name;
    std::string text;
    RecordMark mark;
    const SnapshotPrefix* prefix;
    Outcome seen, unseen;  // every byte given; those between its ends unseen
  };
  const Outcome kJumps{true, true}, kScans{false, true}, kLost{false, false};
  const std::vector<Case> cases = {
      {"the same frame again", before, {40, 140, "tool/result"}, &*told, kJumps, kJumps},
      {"held past its last record", before, {41, 141, "tool/result"}, &*told, kJumps, kJumps},
      {"with the records since", frame_of(since), {42, 142, "assistant/message"}, &*told, kJumps, kJumps},
      {"held up to the record before the last", frame_of(since), {39, 139, "assistant/message"}, &*told, kScans, kScans},
      {"a record in it of other bytes", frame_of(changed), {40, 140, "tool/result"}, &*told, kLost, kLost},
      {"a record in it of other bytes, as long", frame_of(same_length), {40, 140, "tool/result"}, &*told, kLost, kJumps},
      {"its last record of other bytes", frame_of(in_tail), {40, 140, "tool/result"}, &*told, kLost, kLost},
      {"a frame shorter than it", frame_of(shorter), {40, 140, "tool/result"}, &*told, kLost, kLost},
      {"a frame ending within it", before.substr(0, before.size() / 2), {40, 140, "tool/result"}, &*told, kLost, kLost},
      {"other records past its length", frame_of(longer), {40, 140, "tool/result"}, &*told, kLost, kLost},
      {"another session's records", before, {40, 140, "tool/result"}, &*other, kLost, kLost},
      {"another stream's frame", frame_of(seen, "follow-2"), {40, 140, "tool/result"}, &*told, kScans, kScans},
  };
  for (const auto& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{37}, std::size_t{1000}, c.text.size()}) {
      SCOPED_TRACE(std::string(c.name) + ", in pieces of " + std::to_string(piece));
      std::string kept[3];
      for (int road = 0; road < 3; ++road) {
        SCOPED_TRACE(road == 0 ? "scanned" : road == 1 ? "told, every byte given" : "told, bytes let go unseen");
        SnapshotSkim skim("follow-1", "value", c.mark.seq,
                          road > 0 ? std::make_shared<const SnapshotPrefix>(*c.prefix) : nullptr);
        std::size_t unseen = 0;
        for (std::size_t at = 0; at < c.text.size();) {
          // Let go unseen as the socket lets them go, a piece's worth at a time: the next piece
          // then begins where they end.
          if (const std::size_t k = road == 2 ? std::min({skim.unneeded(), piece, c.text.size() - at}) : 0) {
            skim.passed_over(k);
            unseen += k;
            at += k;
            continue;
          }
          skim.take(std::string_view(c.text).substr(at, piece), kept[road]);
          at += piece;
        }
        skim.finish(kept[road]);
        if (road == 0) continue;
        const Outcome& want = road == 2 && unseen > 0 ? c.unseen : c.seen;
        if (road == 2 && c.seen.jumped) {
          EXPECT_EQ(unseen > 0, piece < c.text.size());
        }
        EXPECT_EQ(skim.jumped(), want.jumped);
        EXPECT_EQ(skim.changed(), !want.as_scanned);
        if (want.as_scanned) {
          EXPECT_EQ(kept[road], kept[0]);
          continue;
        }
        const auto read = decode_frame_from_mark(kept[road], "value", c.mark);
        EXPECT_FALSE(read && read->from_mark);
      }
    }
  }
  // Told of nothing where the records are too few to leave any out past their first.
  EXPECT_FALSE(snapshot_prefix(frame_of(records_of(1, 2)), "value", "follow-1"));
  EXPECT_FALSE(snapshot_prefix(before, "value", "follow-2"));
  // Nor of an item of another type, whatever it holds.
  std::string event = before;  // its type first, as the Host writes it
  event.erase(event.find(R"(,"type":"snapshot")"), 18);
  event.insert(event.find(R"("value":{)") + 9, R"("type":"fragment",)");
  EXPECT_FALSE(snapshot_prefix(event, "value", "follow-1"));
}

}  // namespace
}  // namespace vek::wire

namespace vek::wire {
namespace {

// A long frame's text given up goes as its records are read, and the frame reads as it does with
// its text kept. One out of the ordinary after some of its text went gives nothing and says so
// (it can only be read from a new copy); one out of the ordinary before that is read on the tree
// road as ever. So for a frame whose strings are copied out (4 MiB) as for one whose strings stay
// in the parser's buffer (24 MiB).
TEST(FrameWithRecords, ALongFramesTextGivenUpGoesAsItIsRead) {
  for (const std::size_t mib : {4, 24}) {
    SCOPED_TRACE(mib);
    std::string events = "[";
    for (int count = 0; events.size() < (mib << 20); ++count) {
      if (count) events += ',';
      events += R"({"event":{"data":{"message":{"content":[{"type":"text","text":"line one\nline \"two\" )" + std::to_string(count) +
                R"("}]}},"seq":)" + std::to_string(count) + R"(,"time":1,"type":"assistant/message"}})";
    }
    events += "]";
    struct Case {
      const char* name;
      std::string text;
      bool gone;  // whether some of the text went (before the frame turned out not to read on the fast road)
      bool read;
    };
    const std::vector<Case> cases = {
        {"an ordinary frame", snapshot_frame(events), true, true},
        {"a key repeated after the records", snapshot_frame(events, R"("type":"snapshot",)", R"(,"hasMore":false)"), true, false},
        {"a key repeated before the records", snapshot_frame(events, R"("type":"snapshot","cursor":1,)"), false, true},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const auto kept = decode_frame_with_records(c.text, "value");
      ASSERT_TRUE(kept && kept->records);
      std::string text;
      text.reserve(c.text.size() + kFrameTextSlack);
      text = c.text;
      bool gone = true;
      const auto read = decode_frame_giving_up_text(text, "value", gone);
      EXPECT_EQ(gone, c.gone);
      if (!c.read) {
        EXPECT_FALSE(read.has_value());
        continue;
      }
      EXPECT_TRUE(same_frame(read, kept));
      if (c.gone) {
        EXPECT_EQ(text[(mib << 20) / 6], '\0');  // its pages went as it was read
      }
    }
  }
}

// A long text of a frame read whole (a long reply) is unescaped straight into the events' store:
// every escape reads as the tree road reads it, at a text's start, its end and across its length,
// and the text outlives the frame's; one long text that has no escapes reads as it lies; a bad
// escape in a long text leaves the frame to the parser's interface, which judges it as ever.
TEST(FrameWithRecords, ALongTextWithEscapesReadsAsTheTreeRoadReadsIt) {
  const std::string escapes = R"(\n\"\\\/\t\u00e9\ud83d\ude00 end\r)";
  const std::string plain = "words of a paragraph, plain and long enough to fill a line or two. ";
  // (`after`: the data's members after the message.)
  const auto frame_of = [&](const std::string& middle, std::size_t bytes, const std::string& last, const std::string& after = "") {
    std::string text = escapes;
    while (text.size() < bytes) text += middle;
    text += last;
    return snapshot_frame(R"([{"event":{"type":"assistant/message","seq":1,"time":1,"data":{"message":{"content":[)"
                          R"({"type":"text","text":")" + text + R"("}]})" + after + R"(}}},{"event":{"type":"user/message","seq":2,)"
                          R"("time":2,"data":{"k":"\u00e9 after"}}}])");
  };
  struct Case {
    const char* what;
    std::string frame;
    bool reads;  // on the fast road
    bool gone = false;  // given up, its text went, and it reads only from a copy
  };
  const Case cases[] = {
      {"just past the threshold", frame_of(plain + "\\n\\n", 33 << 10, escapes), true},
      {"megabytes", frame_of(plain + "\\n\\n", std::size_t{3} << 20, escapes), true},
      {"an escape at each byte", frame_of("\\n", 40 << 10, "\\u4e2d"), true},
      {"no escapes", snapshot_frame(R"([{"event":{"type":"assistant/message","seq":1,"time":1,"data":{"t":")" +
                                    std::string(40 << 10, 'a') + R"("}}}])"),
       true},
      {"a bad escape", frame_of(plain, 40 << 10, "\\x"), false},
      // Left to the parser's interface after the text went (an escaped key): read again whole.
      {"an odd member after it", frame_of(plain + "\\n", std::size_t{3} << 20, "", R"(,"\u006b":1)"), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = c.frame;
    const auto tree = decode_frame_with_records_via_tree(text, "value");
    auto fast = read_frame_with_records_fast(text, "value", text.capacity());
    EXPECT_EQ(fast.has_value(), c.reads);
    // Given up, the text goes as a long string is read (in slices); it reads the same.
    std::string given;
    given.reserve(c.frame.size() + kFrameTextSlack);
    given = c.frame;
    bool gone = false;
    const auto given_up = decode_frame_giving_up_text(given, "value", gone);
    EXPECT_EQ(gone, c.frame.size() > (std::size_t{1} << 20));
    EXPECT_EQ(given_up.has_value(), c.reads && !c.gone);
    if (!c.reads) continue;
    ASSERT_TRUE(fast->records);
    std::fill(text.begin(), text.end(), 'x');
    text = {};
    EXPECT_TRUE(same_frame(fast, tree));
    if (!c.gone) {
      EXPECT_TRUE(same_frame(given_up, tree));
    }
  }
}

// A long frame of long texts (as an agent's session holds: texts of every length, one of megabytes
// among them) given up, or kept: the text's pages read may serve the strings' buffer ahead of the
// strings, and every text reads back byte for byte as it was written.
TEST(FrameWithRecords, ALongFramesTextsReadBackWholeWhereverTheirPagesCameFrom) {
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz";
  std::vector<std::string> texts;
  std::string events = "[";
  for (std::size_t count = 0; events.size() < (std::size_t{56} << 20); ++count) {
    // Some 4 MiB in, one text of 24 MiB: the strings outrun the room given them ahead.
    const std::size_t size = events.size() > (std::size_t{4} << 20) && events.size() < (std::size_t{5} << 20)
                                 ? std::size_t{24} << 20
                                 : std::size_t{1} << (4 + count % 13);
    // Lines of their own (numbered, shifted), a line break escaped in the frame after each.
    std::string text = "#" + std::to_string(count) + " ";
    std::string written = text;
    for (std::size_t line = 0; text.size() < size; ++line) {
      const std::string words = std::to_string(line) + ":" + alphabet.substr((count * 7 + line) % 26, 60);
      text += words + '\n';
      written += words + "\\n";
    }
    if (count) events += ',';
    events += R"({"event":{"data":{"message":{"content":[{"type":"text","text":")" + written + R"("}]}},"seq":)" +
              std::to_string(count) + R"(,"time":1,"type":"assistant/message"}})";
    texts.push_back(std::move(text));
  }
  events += "]";
  const std::string frame = snapshot_frame(events);
  enum class Text { given_up, kept, copied };  // copied: a text with no room for the parser's padding
  for (const Text c : {Text::given_up, Text::kept, Text::copied}) {
    SCOPED_TRACE(static_cast<int>(c));
    std::string text;
    text.reserve(frame.size() + kFrameTextSlack);
    text = frame;
    bool gone = false;
    const auto read = c == Text::given_up ? decode_frame_giving_up_text(text, "value", gone)
                      : c == Text::kept   ? decode_frame_with_records(text, "value")
                                          : decode_frame_with_records(std::string_view(frame), "value");
    ASSERT_TRUE(read && read->records);
    EXPECT_EQ(gone, c == Text::given_up);
    text = {};
    ASSERT_EQ(read->records->size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const auto& r = (*read->records)[i];
      // (Compared here: the framework's report of two differing texts of megabytes outgrows the test.)
      const bool same = r.data->find("message")->find("content")->begin()->find("text")->as_string() == texts[i];
      ASSERT_TRUE(same) << "text " << i << " of " << texts.size();
    }
  }
}

}  // namespace
}  // namespace vek::wire

namespace vek::wire {
namespace {

// A snapshot's records read a piece of a few of them at a time (as from a few MiB on) read as the
// whole text does, wherever the pieces' edges fall: inside a record, past a record longer than a
// piece, by strings that hold brackets, quotes and backslashes, by records that do not read
// (dropped, the others kept) and by text that does not parse (the frame then decided as ever).
// Given up, a text of some pages goes as its pieces are read.
TEST(FrameWithRecords, RecordsReadInPiecesReadAsTheWholeText) {
  const auto record = [](int seq, const std::string& data) {
    return R"({"cursor":)" + std::to_string(seq) + R"(,"event":{"type":"m","seq":)" + std::to_string(seq) +
           R"(,"time":1,"data":)" + data + "}}";
  };
  const auto records = [&](int n, const std::string& between, auto data) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? between : "") + record(i, data(i));
    return out;
  };
  const std::string ordinary = records(150, ",", [](int i) { return R"({"text":"line )" + std::to_string(i) + R"("})"; });
  // Strings that would end a record or the array, quotes escaped, backslashes ending a string.
  const std::string awkward = records(80, " ,\n ", [](int i) {
    return R"(["]},{\"event\":{", "\\", "\\\"]", "[", "\u005d", ")" + std::string(static_cast<size_t>(i % 7) * 2, '\\') +
           R"(", {"}":"{"}])";
  });
  const std::string odd = records(150, ",", [](int) { return "1"; });
  struct Case {
    const char* name;
    std::string text;
    std::size_t records;  // read (0: none, or the frame does not read on the fast road)
  };
  const std::vector<Case> cases = {
      {"ordinary records", snapshot_frame("[" + ordinary + "]"), 150},
      {"white space around them", snapshot_frame("[ \n\t" + ordinary + " \r\n]"), 150},
      {"strings of brackets, quotes and backslashes", snapshot_frame("[" + awkward + "]"), 80},
      {"a record longer than a piece",
       snapshot_frame("[" + ordinary + "," + record(200, '"' + std::string(3000, 'x') + '"') + "," + ordinary + "]"), 301},
      {"records that do not read", snapshot_frame("[" + odd + R"(,{"event":{"type":"m","time":1}},7,"t",[1,{"a":[]}],null,{},)" + odd + "]"), 300},
      {"one record", snapshot_frame("[" + record(1, "[]") + "]"), 1},
      {"no record", snapshot_frame("[ ]"), 0},
      {"the type after the records, and records in a member after them",
       snapshot_frame("[" + ordinary + "]", "", R"(,"type":"snapshot","more":{"records":[1]},"n":2)"), 150},
      {"no snapshot", snapshot_frame("[" + ordinary + "]", R"("type":"other",)"), 0},
      {"a record that does not parse", snapshot_frame("[" + ordinary + "," + record(300, "[1 2]") + "," + ordinary + "]"), 0},
      {"bytes that are not text", snapshot_frame("[" + ordinary + "," + record(300, "\"\xff\"") + "]"), 0},
      {"a comma too many", snapshot_frame("[" + ordinary + ",]"), 0},
      {"a comma missing", snapshot_frame("[" + ordinary + "," + record(300, "1") + " " + record(301, "2") + "]"), 0},
      {"a colon for a comma", snapshot_frame("[" + ordinary + "," + record(300, "1") + ":" + record(301, "2") + "]"), 0},
      {"a key repeated after the records", snapshot_frame("[" + ordinary + "]", R"("type":"snapshot",)", R"(,"hasMore":false)"), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto tree = decode_frame_with_records_via_tree(c.text, "value");
    const auto whole = read_frame_with_records_fast(c.text, "value");
    if (c.records) {
      ASSERT_TRUE(whole && whole->records);
      EXPECT_EQ(whole->records->size(), c.records);
    }
    for (const std::size_t piece : {std::size_t{1}, std::size_t{100}, std::size_t{700}}) {
      SCOPED_TRACE(piece);
      read_records_in_pieces(1, piece);
      const auto fast = read_frame_with_records_fast(c.text, "value");
      std::string given;
      given.reserve(c.text.size() + kFrameTextSlack);
      given = c.text;
      bool gone = false;
      const auto given_up = decode_frame_giving_up_text(given, "value", gone);
      const auto ours = decode_frame_with_records(c.text, "value");
      read_records_in_pieces(0, 0);
      EXPECT_TRUE(same_frame(fast, whole));  // (a text kept is read whole)
      EXPECT_TRUE(same_frame(ours, tree));
      // (Given up, a frame that does not read after some of its text went says so instead.)
      EXPECT_TRUE(same_frame(given_up, tree) || (!given_up && gone && !c.records));
      if (c.records > 1) {
        EXPECT_TRUE(gone);
      }
    }
  }
}

// A long snapshot's records read on a few threads, a stretch each, come out record for record as
// one thread reads them, wherever the stretches' ends fall: by records whose strings have escapes,
// by long strings (unescaped into the store), by a record longer than a stretch, by records that
// do not read; and a frame one of whose records does not parse is decided as ever. Given up, its
// text reads the same.
TEST(FrameWithRecords, RecordsReadOnThreadsReadAsOneThreadReadsThem) {
  const auto record = [](int seq, const std::string& data) {
    return R"({"cursor":)" + std::to_string(seq) + R"(,"event":{"type":"m","seq":)" + std::to_string(seq) +
           R"(,"time":1,"data":)" + data + "}}";
  };
  // Records of every kind in turn: plain, escaped, brackets in strings, long strings with and
  // without escapes, records that do not read on the fast road or at all.
  const auto records = [&](std::size_t bytes, std::string bad = "") {
    std::string out = "[";
    for (int i = 0; out.size() < bytes; ++i) {
      if (i) out += i % 5 ? "," : " ,\n ";
      switch (i % 9) {
        case 0: out += record(i, R"({"text":"line )" + std::to_string(i) + R"("})"); break;
        case 1: out += record(i, R"({"t":"\n\"\\\/\t\u00e9\ud83d\ude00 \"]},{\"event\":{"})"); break;
        case 2: out += record(i, R"(["]},{", "\\", "[", "\u005d", {"}":"{"}])"); break;
        case 3: out += record(i, '"' + std::string(40 << 10, 'a' + static_cast<char>(i % 26)) + '"'); break;
        case 4: {
          std::string text;
          while (text.size() < (std::size_t{36} << 10)) text += R"(words \"quoted\" \\ \u4e2d\n)";
          out += record(i, R"({"message":")" + text + R"("})");
          break;
        }
        case 5: out += R"({"event":{"type":"m","time":1}})"; break;
        case 6: out += R"({"event":{"type":"m","seq":)" + std::to_string(i) + R"(,"time":1,"data":{"\u006b":[1,2]}}})"; break;
        case 7: out += i % 2 ? "7" : R"([1,{"a":[]}])"; break;
        default: out += record(i, "[1,2.5,-3,true,null]"); break;
      }
      if (!bad.empty() && out.size() > bytes * 2 / 3) {
        out += "," + record(-1, bad);
        bad.clear();
      }
    }
    return out + "]";
  };
  struct Case {
    const char* name;
    std::string text;
    bool reads;  // on the fast road
  };
  const std::vector<Case> cases = {
      {"past the size read on threads", snapshot_frame(records(std::size_t{9} << 20)), true},
      {"a short one", snapshot_frame(records(std::size_t{300} << 10)), true},
      {"a record longer than a stretch", snapshot_frame("[" + record(0, '"' + std::string(std::size_t{6} << 20, 'x') + '"') + "," + records(std::size_t{1} << 20).substr(1)), true},
      {"a record that does not parse", snapshot_frame(records(std::size_t{9} << 20, "[1 2]")), false},
      {"a comma missing", snapshot_frame(records(std::size_t{2} << 20, "1} {\"a\":1")), false},
  };
  const std::size_t one_thread = std::numeric_limits<std::size_t>::max();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    read_records_on_threads(one_thread, 1);
    const auto tree = decode_frame_with_records_via_tree(c.text, "value");
    const auto whole = read_frame_with_records_fast(c.text, "value");
    read_records_on_threads(0, 0);
    ASSERT_EQ(whole.has_value(), c.reads);
    if (c.reads) {
      ASSERT_TRUE(whole->records);
      EXPECT_GT(whole->records->size(), 8u);
      EXPECT_TRUE(same_frame(whole, tree));
    }
    // As the decoding does, then stretches of a few records up to a few MiB, each end elsewhere.
    const std::pair<std::size_t, unsigned> ways[] = {{0, 0}, {1, 2}, {1, 3}, {1, 4}, {100 << 10, 4}, {1, 7}};
    for (const auto& [from, threads] : ways) {
      SCOPED_TRACE(threads);
      read_records_on_threads(from, threads);
      const auto kept = read_frame_with_records_fast(c.text, "value");
      const auto decoded = decode_frame_with_records(c.text, "value");
      std::string given;
      given.reserve(c.text.size() + kFrameTextSlack);
      given = c.text;
      bool gone = false;
      const auto given_up = decode_frame_giving_up_text(given, "value", gone);
      read_records_on_threads(0, 0);
      EXPECT_TRUE(same_frame(kept, whole));
      EXPECT_TRUE(same_frame(decoded, tree));
      // (Given up, a frame that does not read after some of its text went says so instead.)
      EXPECT_TRUE(same_frame(given_up, tree) || (!given_up && gone && !c.reads));
    }
  }
}

// A frame's values are counted beside its bytes: many small values outside a snapshot's records
// (which would cost tens of times their bytes as a tree) are refused on both roads, and a long
// snapshot of small records, read into events, is not.
TEST(FrameWithRecords, AFrameOfMoreValuesThanItsBudgetIsRefusedWhereASnapshotOfSmallRecordsIsRead) {
  const auto many = [](std::string_view item, std::size_t bytes) {
    std::string text = "[";
    while (text.size() < bytes) {
      if (text.size() > 1) text += ',';
      text += item;
    }
    return text + "]";
  };
  std::string records = "[";
  for (int seq = 0; records.size() < (std::size_t{4} << 20); ++seq) {
    if (seq) records += ',';
    records += R"({"event":{"data":null,"seq":)" + std::to_string(seq) + R"(,"time":1,"type":"t"}})";
  }
  records += "]";
  struct Case {
    const char* name;
    std::string text;
    bool read;
  };
  const std::size_t bytes = std::size_t{5} << 20;
  const Case cases[] = {
      {"a data frame of empty objects", R"({"streamId":"c","type":"data","value":)" + many("{}", bytes) + "}", false},
      {"a data frame of zeros", R"({"streamId":"c","type":"data","value":)" + many("0", bytes) + "}", false},
      {"empty objects beside a snapshot's records", snapshot_frame("[]", R"("type":"snapshot",)", R"(,"x":)" + many("{}", bytes)), false},
      {"a snapshot of small records", snapshot_frame(records), true},
      {"a snapshot of small records, a key repeated", snapshot_frame(records, R"("type":"snapshot",)", R"(,"hasMore":false)"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(past_frame_value_budget(c.text, "value"), !c.read);
    const auto read = decode_frame_with_records(c.text, "value");
    EXPECT_EQ(read.has_value(), c.read);
    EXPECT_EQ(decode_frame_with_records_via_tree(c.text, "value").has_value(), c.read);
    std::string text;
    text.reserve(c.text.size() + kFrameTextSlack);
    text = c.text;
    bool gone = false;
    const auto given_up = decode_frame_giving_up_text(text, "value", gone);
    if (c.read) {
      ASSERT_TRUE(read && read->records);
      EXPECT_GT(read->records->size(), std::size_t{50000});
    } else {
      EXPECT_FALSE(given_up.has_value());
    }
  }
}

}  // namespace
}  // namespace vek::wire
