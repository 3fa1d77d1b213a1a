// A snapshot frame read from a mark near its end: the text of the records before the mark is
// never read. The frame's other members and the records from the mark on are cut out of the text
// (found from its start and from its end), put together and decoded as a frame of their own.
#include <optional>
#include <string>
#include <string_view>

#include "vek/wire/frame_records.hpp"

#include "json_text.hpp"
#include "records_scan.hpp"

namespace vek::wire {

namespace {

using namespace json_text;

// Where the first record to keep begins: the records read from the array's end back to the
// first one before the mark's sequence number, in order all the way. kNone when there is none
// to leave out or the records are out of order.
struct Cut {
  std::size_t open = kNone;  // the records array's "["
  std::size_t keep = kNone;  // the first record kept
};

Cut find_cut(const Steps& s, std::string_view text, std::string_view member, double mark_seq) {
  Cut cut;
  cut.open = records_open(s, member);
  if (cut.open == kNone) return {};
  // (The cut frame is decoded afterwards, and must hold the mark among its records.)
  const std::size_t close = records_close(s, text, cut.open);
  if (close == kNone) return {};
  // The records from the last one back (only those from the mark's number on, and one before them).
  double later = std::numeric_limits<double>::infinity();
  for (std::size_t at = close;;) {
    const std::size_t value = s.back_space(at);
    if (value == kNone || value <= cut.open + 1) return {};  // every record from the mark on: nothing to leave out
    const std::size_t start = s.value_start(value);
    if (start == kNone || start <= cut.open) return {};
    if (const auto seq = record_seq(s, start, value)) {
      if (*seq > later) return {};
      if (*seq < mark_seq) {
        if (cut.keep == kNone) return {};
        // The first record is not past this one either.
        const std::size_t first = s.skip_space(cut.open + 1);
        const std::size_t first_end = first == start ? value : s.value_end(first);
        if (first_end == kNone) return {};
        if (const auto first_seq = record_seq(s, first, first_end); first_seq && *first_seq > *seq) return {};
        return cut;
      }
      later = *seq;
    }
    cut.keep = start;
    const std::size_t comma = s.back_space(start);
    if (comma == kNone || text[comma - 1] != ',') return {};
    at = comma - 1;
  }
}

}  // namespace

std::optional<FrameWithRecords> decode_frame_from_mark(const std::string& text, std::string_view member,
                                                       const RecordMark& mark) {
  const Steps steps(text);
  const Cut cut = find_cut(steps, text, member, mark.seq);
  if (cut.keep != kNone) {
    std::string kept;
    kept.reserve(cut.open + 1 + (text.size() - cut.keep) + kFrameTextSlack);
    kept.append(text, 0, cut.open + 1);
    kept.append(text, cut.keep, std::string::npos);
    auto decoded = decode_frame_with_records(kept, member, mark.seq);
    if (decoded && decoded->records && records_have_event(*decoded->records, mark.seq, mark.time, mark.kind)) {
      decoded->from_mark = true;
      return decoded;
    }
  }
  return decode_frame_with_records(text, member);
}

}  // namespace vek::wire

namespace vek::wire::detail {

using namespace json_text;

std::size_t snapshot_records_open(std::string_view text, std::string_view member) {
  return records_open(Steps(text), member);
}
std::size_t snapshot_records_close(std::string_view text, std::size_t open) {
  return records_close(Steps(text), text, open);
}
std::size_t json_value_end(std::string_view text, std::size_t at) { return Steps(text).value_end(at); }
std::size_t json_space_end(std::string_view text, std::size_t at) { return Steps(text).skip_space(at); }

}  // namespace vek::wire::detail
