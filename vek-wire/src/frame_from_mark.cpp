// A snapshot frame read from a mark near its end: the text of the records before the mark is
// never read. The frame's other members and the records from the mark on are cut out of the text
// (found from its start and from its end), put together and decoded as a frame of their own.
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "vek/wire/frame_records.hpp"

namespace vek::wire {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool is_scalar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '+' || c == '-';
}

// Steps through JSON text without building anything. Every step gives kNone where the text is not
// as expected; what is read is decoded properly afterwards, so these only have to find the ends
// of values in well-formed text and never read out of it.
class Steps {
 public:
  explicit Steps(std::string_view text) : t_(text) {}

  std::size_t skip_space(std::size_t at) const {
    while (at < t_.size() && is_space(t_[at])) ++at;
    return at;
  }
  // The end (exclusive) of the last byte before `end` that is not white space, or kNone.
  std::size_t back_space(std::size_t end) const {
    while (end > 0 && is_space(t_[end - 1])) --end;
    return end == 0 ? kNone : end;
  }
  char at(std::size_t i) const { return i < t_.size() ? t_[i] : '\0'; }

  // Past the closing quote of the string whose opening quote is at `at`.
  std::size_t string_end(std::size_t at) const {
    for (std::size_t k = at + 1; k < t_.size(); ++k) {
      const void* found = std::memchr(t_.data() + k, '"', t_.size() - k);
      if (!found) return kNone;
      const std::size_t quote = static_cast<std::size_t>(static_cast<const char*>(found) - t_.data());
      if (!escaped(quote)) return quote + 1;
      k = quote;
    }
    return kNone;
  }
  // The opening quote of the string whose closing quote is at `close`: the last quote before it
  // that no backslash escapes (outside strings well-formed JSON has no backslashes).
  std::size_t string_start(std::size_t close) const {
    for (std::size_t k = close; k-- > 0;)
      if (t_[k] == '"' && !escaped(k)) return k;
    return kNone;
  }
  // Past the value that begins at `at`.
  std::size_t value_end(std::size_t at) const {
    const char c = this->at(at);
    if (c == '"') return string_end(at);
    if (c == '{' || c == '[') {
      int depth = 0;
      for (std::size_t k = at; k < t_.size(); ++k) {
        const char d = t_[k];
        if (d == '"') {
          k = string_end(k);
          if (k == kNone) return kNone;
          --k;
        } else if (d == '{' || d == '[') {
          ++depth;
        } else if ((d == '}' || d == ']') && --depth == 0) {
          return k + 1;
        }
      }
      return kNone;
    }
    std::size_t k = at;
    while (k < t_.size() && is_scalar(t_[k])) ++k;
    return k == at ? kNone : k;
  }
  // The start of the value that ends (exclusive) at `end`.
  std::size_t value_start(std::size_t end) const {
    if (end == 0 || end == kNone) return kNone;
    const char c = t_[end - 1];
    if (c == '"') return escaped(end - 1) ? kNone : string_start(end - 1);
    if (c == '}' || c == ']') {
      int depth = 0;
      for (std::size_t k = end; k-- > 0;) {
        const char d = t_[k];
        if (d == '"') {
          k = string_start(k);
          if (k == kNone) return kNone;
        } else if (d == '}' || d == ']') {
          ++depth;
        } else if ((d == '{' || d == '[') && --depth == 0) {
          return k;
        }
      }
      return kNone;
    }
    std::size_t k = end;
    while (k > 0 && is_scalar(t_[k - 1])) --k;
    return k == end ? kNone : k;
  }
  // The text of a key that begins at `at` (a plain one: one with escapes gives kNone), and past it.
  std::size_t key(std::size_t at, std::string_view& out) const {
    if (this->at(at) != '"') return kNone;
    const std::size_t end = string_end(at);
    if (end == kNone) return kNone;
    out = t_.substr(at + 1, end - at - 2);
    return out.find('\\') == std::string_view::npos ? end : kNone;
  }
  std::string_view text(std::size_t from, std::size_t to) const { return t_.substr(from, to - from); }

 private:
  // Whether the byte at `i` follows an odd run of backslashes.
  bool escaped(std::size_t i) const {
    std::size_t n = 0;
    while (i > n && t_[i - 1 - n] == '\\') ++n;
    return n % 2 == 1;
  }
  std::string_view t_;
};

// Where the records array of the snapshot in `member` opens: the frame read from its start, each
// value before it passed over. kNone for a frame of another shape.
std::size_t records_open(const Steps& s, std::string_view member) {
  std::size_t i = s.skip_space(0);
  if (s.at(i) != '{') return kNone;
  int level = 0;  // 0: the frame's members, 1: the member's
  for (++i;;) {
    i = s.skip_space(i);
    std::string_view key;
    i = s.key(i, key);
    if (i == kNone) return kNone;
    i = s.skip_space(i);
    if (s.at(i) != ':') return kNone;
    i = s.skip_space(i + 1);
    if (level == 0 && key == member) {
      if (s.at(i) != '{') return kNone;
      level = 1;
      ++i;
      continue;
    }
    if (level == 1 && key == "records") return s.at(i) == '[' ? i : kNone;
    i = s.value_end(i);
    if (i == kNone) return kNone;
    i = s.skip_space(i);
    if (s.at(i) != ',') return kNone;  // the member's end (or the frame's) before its records
    ++i;
  }
}

// Hands each member of the object that opens at `at` to `each` (its key and where its value
// begins; it gives where the value ends, or kNone), and gives where the object ends, or kNone.
template <class Each>
std::size_t each_member(const Steps& s, std::size_t at, Each each) {
  if (s.at(at) != '{') return kNone;
  std::size_t i = s.skip_space(at + 1);
  if (s.at(i) == '}') return i + 1;
  for (;;) {
    std::string_view key;
    i = s.key(i, key);
    if (i == kNone) return kNone;
    i = s.skip_space(i);
    if (s.at(i) != ':') return kNone;
    i = each(key, s.skip_space(i + 1));
    if (i == kNone) return kNone;
    i = s.skip_space(i);
    if (s.at(i) == '}') return i + 1;
    if (s.at(i) != ',') return kNone;
    i = s.skip_space(i + 1);
  }
}

// The sequence number of the record whose text is `[from, to)`, read plainly: its one "event" an
// object whose last "seq" is a number. Nothing for a record that does not read so.
std::optional<double> record_seq(const Steps& s, std::size_t from, std::size_t to) {
  std::optional<double> seq;
  bool event = false, plain = true;
  const std::size_t end = each_member(s, s.skip_space(from), [&](std::string_view key, std::size_t value) {
    if (key != "event") return s.value_end(value);
    if (event) plain = false;  // repeated: the last counts, read whole
    event = true;
    return each_member(s, value, [&](std::string_view field, std::size_t v) {
      const std::size_t v_end = s.value_end(v);
      if (field != "seq" || v_end == kNone) return v_end;
      const std::string_view token = s.text(v, v_end);
      double number = 0;
      auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), number);
      const bool read = (token.front() == '-' || (token.front() >= '0' && token.front() <= '9')) && ec == std::errc() &&
                        ptr == token.data() + token.size();
      seq = read ? std::optional<double>(number) : std::nullopt;
      return v_end;
    });
  });
  if (end != to || !event || !plain) return std::nullopt;
  return seq;
}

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
  // From the end: the frame's members back to the last one that is an object, in it back to the
  // last member that is an array: the snapshot and its records, its one array member. (The cut
  // frame is decoded afterwards, and must hold the mark among its records.)
  std::size_t end = s.back_space(text.size());
  if (end == kNone || text[end - 1] != '}') return {};
  std::size_t close = end - 1;  // the closing bracket of the container read back
  for (int level = 0; level < 2; ++level) {
    const char want = level == 0 ? '}' : ']';
    for (;;) {
      const std::size_t value = s.back_space(close);
      if (value == kNone || value <= cut.open) return {};
      if (text[value - 1] == want) {
        close = value - 1;
        break;
      }
      // Another member: passed over with its key.
      std::size_t start = s.value_start(value);
      if (start == kNone) return {};
      std::size_t colon = s.back_space(start);
      if (colon == kNone || text[colon - 1] != ':') return {};
      std::size_t key_end = s.back_space(colon - 1);
      if (key_end == kNone || text[key_end - 1] != '"') return {};
      const std::size_t key_start = s.string_start(key_end - 1);
      if (key_start == kNone) return {};
      if (level == 1 && s.text(key_start + 1, key_end - 1) == "records") return {};  // repeated: read whole
      const std::size_t comma = s.back_space(key_start);
      if (comma == kNone || text[comma - 1] != ',') return {};
      close = comma - 1;
    }
  }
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

std::optional<FrameWithRecords> decode_frame_from_mark(const std::string& text, std::string_view member, const RecordMark& mark) {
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
