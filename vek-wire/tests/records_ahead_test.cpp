// A snapshot frame's records read as its text comes: whatever stretches the text comes in, the
// frame reads as it does whole, its prefix notes as that of the whole text, and a frame that does
// not read so is read as before where none of its text went.
#include "vek/wire/records_ahead.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vek/wire/frame_records.hpp"

namespace vek::wire::ahead_test {
namespace {

std::string snapshot_frame(const std::string& records, const std::string& before = R"("type":"snapshot",)") {
  return R"({"streamId":"follow-1","type":"item","value":{)" + before +
         R"("header":{"sessionId":"s1","updatedAt":1765900000000.5},"cursor":12,"records":)" + records +
         R"(,"hasMore":true,"projections":{"title":"Fix \"it\" — 设置"}}})";
}

// Records of every kind of text: escapes, characters of two, three and four bytes written as they
// are, nested data; one of them `odd` where given.
std::string records(std::size_t count, const std::string& odd = "", std::size_t odd_at = 0) {
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += i % 3 ? "," : ", \n ";
    if (!odd.empty() && i == odd_at) {
      out += odd;
      continue;
    }
    out += R"({"event":{"type":"assistant/message","seq":)" + std::to_string(i + 1) + R"(,"time":)" +
           std::to_string(1000 + i) + R"(,"data":{"message":{"content":[{"type":"text","text":"line \"one\"\n\\ )" +
           "é 设置 😀 \\u00e9\\ud83d\\ude00 #" + std::to_string(i) + std::string(i % 17, 'w') +
           R"("}]},"tools":[1,2.5,{"k":[true,null]}]}}})";
  }
  return out + "]";
}

struct Arrived {
  std::optional<FrameWithRecords> read;
  bool gone = false;
  std::optional<SnapshotPrefix> prefix;
  std::string text;  // as left
};

// The frame coming in stretches that end at `ends` (and at its end), the bytes not come yet
// something else; `stop_at`: the read stopped once that much came, as a stream cut short is.
Arrived arrive(const std::string& frame, std::vector<std::size_t> ends,
               std::size_t stop_at = std::numeric_limits<std::size_t>::max()) {
  Arrived out;
  std::string& text = out.text;
  text.reserve(frame.size() + kFrameTextSlack);
  text.assign(frame.size(), '#');
  const char* const data = text.data();
  ends.push_back(frame.size());
  std::sort(ends.begin(), ends.end());
  {
    RecordsAhead ahead("value");
    std::size_t at = 0;
    for (const std::size_t end : ends) {
      if (end <= at) continue;
      std::memcpy(text.data() + at, frame.data() + at, end - at);
      at = end;
      ahead.came(text.data(), at);
      if (at >= stop_at) {
        ahead.stop();
        out.gone = ahead.text_gone();
        out.read = ahead.decode(text, out.gone);
        return out;
      }
    }
    ahead.ended();
    out.read = ahead.decode(text, out.gone);
    if (out.read) out.prefix = ahead.prefix(text, "follow-1");
  }
  EXPECT_EQ(text.data(), data);
  return out;
}

bool same_prefix(const std::optional<SnapshotPrefix>& a, const std::optional<SnapshotPrefix>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if (a->length != b->length || a->hash_high != b->hash_high || a->hash_low != b->hash_low ||
      a->ends_high != b->ends_high || a->ends_low != b->ends_low || a->first_end != b->first_end ||
      a->last_seq != b->last_seq || a->tail.size() != b->tail.size())
    return false;
  for (std::size_t i = 0; i < a->tail.size(); ++i)
    if (a->tail[i].from != b->tail[i].from || a->tail[i].seq != b->tail[i].seq) return false;
  return true;
}

// Stretches of a few records each, pieces of one or two, on three threads.
struct ShortStretches {
  ShortStretches() {
    read_records_in_pieces(1, 64);
    read_records_on_threads(256, 3);
  }
  ~ShortStretches() {
    read_records_on_threads(0, 0);
    read_records_in_pieces(0, 0);
  }
};

TEST(RecordsAhead, ReadsAsTheWholeTextWhereverItsStretchesEnd) {
  const ShortStretches settings;
  const std::string frame = snapshot_frame(records(60));
  const auto whole = decode_frame_with_records(frame, "value");
  ASSERT_TRUE(whole && whole->records && whole->records->size() == 60);
  const auto prefix = snapshot_prefix(frame, "value", "follow-1");
  ASSERT_TRUE(prefix);
  const std::size_t open = frame.find("\"records\":[") + 10, close = frame.rfind("],\"hasMore\"");
  const std::size_t middle = frame.find("#30");
  struct Cut {
    const char* where;
    std::size_t at;
  };
  const Cut cuts[] = {
      {"in the head", 30},
      {"at the records' [", open},
      {"past the records' [", open + 1},
      {"inside a string", frame.find("line", middle) + 2},
      {"inside an escape", frame.find("\\\"", middle) + 1},
      {"inside an escaped character", frame.find("\\ud83d", middle) + 3},
      {"inside a character of three bytes", frame.find("设", middle) + 1},
      {"inside a character of four bytes", frame.find("😀", middle) + 2},
      {"before a comma between records", frame.find("}}},", middle) + 3},
      {"after a comma between records", frame.find("}}},", middle) + 4},
      {"in the space between records", frame.find(", \n ", middle) + 2},
      {"before the records' ]", close},
      {"past the records' ]", close + 1},
      {"in the frame's tail", close + 20},
  };
  std::vector<std::size_t> every;
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.where);
    const auto got = arrive(frame, {cut.at});
    EXPECT_TRUE(got.read && identical(*got.read, *whole));
    // (Short stretches let the pages of the last records go too: then no prefix is noted.)
    EXPECT_TRUE(got.prefix ? same_prefix(got.prefix, prefix) : got.gone);
    every.push_back(cut.at);
  }
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{100}, std::size_t{4096}}) {
    SCOPED_TRACE("in pieces of " + std::to_string(piece));
    std::vector<std::size_t> ends;
    for (std::size_t at = piece; at < frame.size(); at += piece) ends.push_back(at);
    const auto got = arrive(frame, ends);
    EXPECT_TRUE(got.read && identical(*got.read, *whole));
    EXPECT_TRUE(got.prefix ? same_prefix(got.prefix, prefix) : got.gone);
  }
  const auto got = arrive(frame, every);
  EXPECT_TRUE(got.read && identical(*got.read, *whole));
}

// A frame that is not read as it comes, or stops reading half way, or whose stream is cut: nothing
// is given, and where none of its text went it is there as it came, to read as before.
TEST(RecordsAhead, AFrameThatDoesNotReadAsItComesIsLeftAsBefore) {
  const ShortStretches settings;
  struct Case {
    const char* what;
    std::string frame;
    bool read_before;  // given up whole, as before
  };
  const Case cases[] = {
      {"a bad escape half way", snapshot_frame(records(60, R"({"event":{"type":"m","seq":1,"time":1,"data":"\x"}})", 30)),
       false},
      {"a record out of shape half way", snapshot_frame(records(60, R"({"event":{"type":"m","seq":1,"time":1}]})", 30)),
       false},
      {"its events repeated in a record", snapshot_frame(records(60, R"({"event":{"type":"a","seq":1,"time":1},"event":{"type":"b","seq":2,"time":2}})", 30)),
       true},
      {"records cut short", snapshot_frame(records(60)).substr(0, 3000), false},
      {"no snapshot", snapshot_frame(records(60), R"("type":"other",)"), true},
      {"the type after the records", snapshot_frame(records(60), ""), true},
      {"no records", snapshot_frame("[]"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string before = c.frame;
    before.reserve(c.frame.size() + kFrameTextSlack);
    bool gone_before = false;
    const auto as_before = decode_frame_giving_up_text(before, "value", gone_before);
    EXPECT_EQ(as_before.has_value(), c.read_before);
    const auto got = arrive(c.frame, {c.frame.size() / 3, c.frame.size() / 2});
    if (got.read) {
      // (One that reads as it comes reads as before.)
      EXPECT_TRUE(as_before && identical(*got.read, *as_before));
      continue;
    }
    if (!got.gone) {
      EXPECT_EQ(got.text, c.frame);
    }
    if (c.read_before && !got.gone) {
      std::string again = got.text;
      again.reserve(again.size() + kFrameTextSlack);
      bool gone = false;
      const auto read = decode_frame_giving_up_text(again, "value", gone);
      EXPECT_TRUE(read && identical(*read, *as_before));
    }
  }
  // Stopped part of the way (the stream closed, the text about to move): nothing is given, and no
  // byte past what came was read or touched.
  const std::string frame = snapshot_frame(records(60));
  for (const std::size_t part : {std::size_t{100}, frame.size() / 2, frame.size() - 10}) {
    SCOPED_TRACE("stopped at " + std::to_string(part));
    const auto got = arrive(frame, {part / 2, part}, part);
    EXPECT_FALSE(got.read);
    EXPECT_EQ(got.text.substr(part), std::string(frame.size() - part, '#'));
    if (!got.gone) {
      EXPECT_EQ(got.text.substr(0, part), frame.substr(0, part));
    }
  }
}

// A long frame at the sizes the program reads so: its pages went as it came, and its prefix is
// noted all the same from the hash taken as it came.
TEST(RecordsAhead, ALongFramesPagesGoAsItComesAndItsPrefixIsNoted) {
  const std::string frame = snapshot_frame(records(60000));
  ASSERT_GT(frame.size(), std::size_t{12} << 20);
  const auto whole = decode_frame_with_records(frame, "value");
  ASSERT_TRUE(whole && whole->records);
  std::vector<std::size_t> ends;
  for (std::size_t at = 200 << 10; at < frame.size(); at += 200 << 10) ends.push_back(at);
  const auto got = arrive(frame, ends);
  EXPECT_TRUE(got.read && identical(*got.read, *whole));
  EXPECT_TRUE(got.gone);
  EXPECT_EQ(got.text[frame.size() / 3], '\0');  // its pages went
  EXPECT_TRUE(same_prefix(got.prefix, snapshot_prefix(frame, "value", "follow-1")));
}

}  // namespace
}  // namespace vek::wire::ahead_test
