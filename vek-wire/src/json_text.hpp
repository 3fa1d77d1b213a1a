// The JSON text steps the wire library's frame readers share (private to vek-wire): the bracket
// scan that finds the containers outside strings 64 bytes at a time, the steps through a frame's
// text that find the ends of values without building anything, and the reads of a snapshot's
// records and their sequence numbers. Reading a frame from a mark (frame_from_mark.cpp) and
// skimming a snapshot off the socket (snapshot_skim.cpp) stand on them; the scans themselves are
// bracket_scan.cpp's.
#pragma once

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

namespace vek::wire::json_text {

// Each unit that reads frames holds its own copy of these, as it did when they were its own: the
// steps run in the hottest loops of a snapshot's read and are inlined into them there.
namespace {

constexpr std::size_t kNone = std::string_view::npos;

inline bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
inline bool is_scalar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '+' || c == '-';
}

// The number of bits set (without the instruction for it, which the build does not assume).
inline int bits_set(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ULL;
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
  return static_cast<int>((x * 0x0101010101010101ULL) >> 56);
}

}  // namespace

// The brackets of a stretch that lie outside strings.
struct Brackets {
  std::uint64_t open = 0, close = 0;
};

// Whether the text read so far ends in a string, and past a backslash there.
struct StringState {
  bool in_string = false, escape = false;
};

using BracketsOf = void (*)(const char*, std::size_t, StringState&, Brackets*);

// The scan of whole stretches in use: 32 bytes at a time where the processor has the vectors for
// it, else 16 (or one) at a time.
BracketsOf brackets_scan();

namespace {

// The brackets outside strings of a text's whole stretches of 64 bytes, from a string state at
// its start, asked for in order: found a batch of stretches at a time (a few at first, for the
// short texts, more as the reading goes on).
class BracketStream {
 public:
  BracketStream(const char* text, std::size_t size, StringState state)
      : text_(text), stretches_(size / 64), state_(state), scan_(brackets_scan()) {}
  // Past the last whole stretch.
  const char* end() const { return text_ + stretches_ * 64; }
  // Those of stretch `k` (never before one asked for already).
  const Brackets& at(std::size_t k) {
    while (k >= first_ + count_) {
      first_ += count_;
      count_ = std::min(next_, stretches_ - first_);
      next_ = std::min(next_ * 2, kBatch);
      scan_(text_ + first_ * 64, count_, state_, batch_);
    }
    return batch_[k - first_];
  }
  // The string state past the stretches found so far.
  StringState state() const { return state_; }

 private:
  static constexpr std::size_t kBatch = 64;
  const char* text_;
  std::size_t stretches_;
  std::size_t first_ = 0, count_ = 0, next_ = 1;
  StringState state_;
  BracketsOf scan_;
  Brackets batch_[kBatch];
};

// The brackets outside strings in `t` from `from`, 64 bytes at a time: `closed(at, depth)` is told
// of each closing one, with the depth left after it (0: back at the level of `from`), and ends
// the walk by returning true. False: the text ended first.
template <class Closed>
bool walk_brackets(std::string_view t, std::size_t from, Closed&& closed) {
  int depth = 0;
  BracketStream stream(t.data() + from, t.size() - from, {});
  std::size_t i = from;
  for (std::size_t k = 0; i + 64 <= t.size(); ++k, i += 64) {
    const Brackets& b = stream.at(k);
    for (std::uint64_t brackets = b.open | b.close; brackets != 0; brackets &= brackets - 1) {
      const int bit = std::countr_zero(brackets);
      if ((b.open >> bit) & 1)
        ++depth;
      else if (closed(i + static_cast<std::size_t>(bit), --depth))
        return true;
    }
  }
  auto [in_string, escape] = stream.state();
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (in_string) {
      if (escape)
        escape = false;
      else if (c == '\\')
        escape = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ']') && closed(i, --depth)) {
      return true;
    }
  }
  return false;
}

// Past the bracket that closes the one at `at` in `t` (kNone when the text ends first).
inline std::size_t container_end(std::string_view t, std::size_t at) {
  std::size_t out = kNone;
  walk_brackets(t, at, [&](std::size_t i, int depth) {
    if (depth != 0) return false;
    out = i + 1;
    return true;
  });
  return out;
}

// Steps through JSON text without building anything. Every step gives kNone where the text is not
// as expected; what is read is decoded properly afterwards, so these only have to find the ends
// of values in well-formed text and never read out of it.
class Steps {
 public:
  explicit Steps(std::string_view text) : t_(text) {}

  [[gnu::always_inline]] std::size_t skip_space(std::size_t at) const {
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
    // Its first bytes one at a time (most strings here are short names), the rest by memchr.
    const std::size_t near = std::min(t_.size(), at + 1 + 24);
    for (std::size_t k = at + 1; k < near; ++k)
      if (t_[k] == '"' && !escaped(k)) return k + 1;
    for (std::size_t k = near; k < t_.size(); ++k) {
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
    if (c == '{' || c == '[') return container_end(t_, at);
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
  // The text of a key that begins at `at` (a plain one: one with escapes gives kNone), and past it:
  // read up to its closing quote or the first backslash, whichever comes first.
  std::size_t key(std::size_t at, std::string_view& out) const {
    if (this->at(at) != '"') return kNone;
    for (std::size_t k = at + 1; k < t_.size(); ++k) {
      if (t_[k] == '\\') return kNone;
      if (t_[k] == '"') {
        out = t_.substr(at + 1, k - at - 1);
        return k + 1;
      }
    }
    return kNone;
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
inline std::size_t records_open(const Steps& s, std::string_view member) {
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

// The number a token of JSON text writes, or nothing. One of up to 15 digits (as sequence numbers
// are) is read digit by digit, exactly; any other the long way.
inline std::optional<double> number_of(std::string_view token) {
  if (token.size() <= 15 && token.front() != '0') {
    std::uint64_t n = 0;
    bool digits = true;
    for (const char c : token) {
      digits = digits && c >= '0' && c <= '9';
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (digits) return static_cast<double>(n);
  }
  double number = 0;
  auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), number);
  const bool read = (token.front() == '-' || (token.front() >= '0' && token.front() <= '9')) && ec == std::errc() &&
                    ptr == token.data() + token.size();
  return read ? std::optional<double>(number) : std::nullopt;
}

// The sequence number of the record whose text is `[from, to)`, read plainly: its one "event" an
// object whose last "seq" is a number. Nothing for a record that does not read so. The ends of
// its members' values and of its event's are found by `value_end` (Steps::value_end, or one that
// knows some of them already).
template <class ValueEnd>
std::optional<double> record_seq(const Steps& s, std::size_t from, std::size_t to, ValueEnd value_end) {
  std::optional<double> seq;
  bool event = false, plain = true;
  const std::size_t end = each_member(s, s.skip_space(from), [&](std::string_view key, std::size_t value) {
    if (key != "event") return value_end(value);
    if (event) plain = false;  // repeated: the last counts, read whole
    event = true;
    return each_member(s, value, [&](std::string_view field, std::size_t v) {
      const std::size_t v_end = value_end(v);
      if (field != "seq" || v_end == kNone) return v_end;
      seq = number_of(s.text(v, v_end));
      return v_end;
    });
  });
  if (end != to || !event || !plain) return std::nullopt;
  return seq;
}

inline std::optional<double> record_seq(const Steps& s, std::size_t from, std::size_t to) {
  return record_seq(s, from, to, [&](std::size_t at) { return s.value_end(at); });
}
// The "]" that closes the records array whose "[" is at `open`, found from the text's end: the
// frame's members back to the last one that is an object, in it back to the last member that is
// an array: the snapshot and its records, its one array member. kNone for another shape.
inline std::size_t records_close(const Steps& s, std::string_view text, std::size_t open) {
  std::size_t end = s.back_space(text.size());
  if (end == kNone || text[end - 1] != '}') return kNone;
  std::size_t close = end - 1;  // the closing bracket of the container read back
  for (int level = 0; level < 2; ++level) {
    const char want = level == 0 ? '}' : ']';
    for (;;) {
      const std::size_t value = s.back_space(close);
      if (value == kNone || value <= open) return kNone;
      if (text[value - 1] == want) {
        close = value - 1;
        break;
      }
      // Another member: passed over with its key.
      std::size_t start = s.value_start(value);
      if (start == kNone) return kNone;
      std::size_t colon = s.back_space(start);
      if (colon == kNone || text[colon - 1] != ':') return kNone;
      std::size_t key_end = s.back_space(colon - 1);
      if (key_end == kNone || text[key_end - 1] != '"') return kNone;
      const std::size_t key_start = s.string_start(key_end - 1);
      if (key_start == kNone) return kNone;
      if (level == 1 && s.text(key_start + 1, key_end - 1) == "records") return kNone;  // repeated: read whole
      const std::size_t comma = s.back_space(key_start);
      if (comma == kNone || text[comma - 1] != ',') return kNone;
      close = comma - 1;
    }
  }
  return close;
}

}  // namespace

}  // namespace vek::wire::json_text
