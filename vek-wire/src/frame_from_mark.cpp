// A snapshot frame read from a mark near its end: the text of the records before the mark is
// never read. The frame's other members and the records from the mark on are cut out of the text
// (found from its start and from its end), put together and decoded as a frame of their own.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "vek/wire/frame_records.hpp"

#include "records_scan.hpp"

#define XXH_INLINE_ALL
#include <xxhash.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VEK_WIRE_WIDE_SCAN 1
#include <atomic>
#include <immintrin.h>
#endif

namespace vek::wire {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool is_scalar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '+' || c == '-';
}

// A stretch of 64 bytes of JSON text, by the bytes of each kind a record's end is found by: bit k
// stands for the stretch's byte k.
struct Block {
  std::uint64_t quote = 0, backslash = 0, open = 0, close = 0;
};

// The number of bits set (without the instruction for it, which the build does not assume).
inline int bits_set(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ULL;
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
  return static_cast<int>((x * 0x0101010101010101ULL) >> 56);
}

// The bytes a backslash escapes, of a stretch whose first byte follows an escaping backslash when
// `escape` is set (as it is after, for the next stretch): a run of backslashes escapes every other
// one and, for an odd run, the byte after it.
inline std::uint64_t escaped_bytes(std::uint64_t backslash, bool& escape) {
  if (backslash == 0 && !escape) return 0;
  const std::uint64_t carried = escape ? 1 : 0;
  backslash &= ~carried;
  const std::uint64_t follows = backslash << 1 | carried;
  constexpr std::uint64_t kEven = 0x5555555555555555ULL;
  const std::uint64_t odd_starts = backslash & ~kEven & ~follows;
  std::uint64_t even_runs = 0;
  escape = __builtin_add_overflow(odd_starts, backslash, &even_runs);
  return (kEven ^ (even_runs << 1)) & follows;
}

// The brackets of a stretch that lie outside strings.
struct Brackets {
  std::uint64_t open = 0, close = 0;
};

// Whether the text read so far ends in a string, and past a backslash there.
struct StringState {
  bool in_string = false, escape = false;
};

// The stretches' bytes found 16 at a time (or one at a time where the build has no vectors).
struct NarrowScan {
  static Block block(const char* p) {
    Block b;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
    // "{" and "[" differ only by the bit 0x20, as do "}" and "]".
    const __m128i fold = _mm_set1_epi8(0x20), open = _mm_set1_epi8('{'), close = _mm_set1_epi8('}');
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    // The 64 bytes' matches of `want`, of the bytes or of the bytes folded.
    const auto each = [&](__m128i want, bool folded) {
      const auto bits = [&](__m128i x) {
        return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(folded ? _mm_or_si128(x, fold) : x, want))));
      };
      return bits(v0) | bits(v1) << 16 | bits(v2) << 32 | bits(v3) << 48;
    };
    b.quote = each(quote, false);
    b.backslash = each(backslash, false);
    b.open = each(open, true);
    b.close = each(close, true);
#else
    for (int k = 0; k < 64; ++k) {
      const std::uint64_t bit = std::uint64_t{1} << k;
      const char c = p[k];
      if (c == '"') b.quote |= bit;
      else if (c == '\\') b.backslash |= bit;
      else if (c == '{' || c == '[') b.open |= bit;
      else if (c == '}' || c == ']') b.close |= bit;
    }
#endif
    return b;
  }
  // Each bit set from a quote up to the next one (a string's bytes, its closing quote not).
  static std::uint64_t strings(std::uint64_t x) {
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
  }
};

// The brackets outside strings of `n` stretches from `p`, carrying `state` through them.
template <class Scan>
void brackets_of(const char* p, std::size_t n, StringState& state, Brackets* out) {
  bool in_string = state.in_string, escape = state.escape;
  for (std::size_t k = 0; k < n; ++k, p += 64) {
    const Block b = Scan::block(p);
    const std::uint64_t quotes = b.quote & ~escaped_bytes(b.backslash, escape);
    const std::uint64_t strings = (quotes == 0 ? 0 : Scan::strings(quotes)) ^ (in_string ? ~std::uint64_t{0} : 0);
    in_string = (strings >> 63) != 0;
    out[k] = {b.open & ~strings, b.close & ~strings};
  }
  state = {in_string, escape};
}

[[gnu::flatten]] void narrow_brackets(const char* p, std::size_t n, StringState& state, Brackets* out) {
  brackets_of<NarrowScan>(p, n, state, out);
}

using BracketsOf = void (*)(const char*, std::size_t, StringState&, Brackets*);

#if defined(VEK_WIRE_WIDE_SCAN)
// The same 32 bytes at a time, and the strings by a carry-less multiplication, on a processor that
// has the instructions (asked as the program runs: the build does not assume them).
struct WideScan {
  [[gnu::target("avx2")]] static std::uint64_t matches(__m256i lo, __m256i hi, __m256i want) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, want))) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, want)))) << 32;
  }
  [[gnu::target("avx2")]] static Block block(const char* p) {
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i fold = _mm256_set1_epi8(0x20);
    const __m256i lo_folded = _mm256_or_si256(lo, fold), hi_folded = _mm256_or_si256(hi, fold);
    Block b;
    b.quote = matches(lo, hi, _mm256_set1_epi8('"'));
    b.backslash = matches(lo, hi, _mm256_set1_epi8('\\'));
    b.open = matches(lo_folded, hi_folded, _mm256_set1_epi8('{'));
    b.close = matches(lo_folded, hi_folded, _mm256_set1_epi8('}'));
    return b;
  }
  [[gnu::target("pclmul")]] static std::uint64_t strings(std::uint64_t x) {
    const __m128i all = _mm_set1_epi8(-1);
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(x)), all, 0)));
  }
};

[[gnu::target("avx2,pclmul"), gnu::flatten]] void wide_brackets(const char* p, std::size_t n, StringState& state, Brackets* out) {
  brackets_of<WideScan>(p, n, state, out);
}

BracketsOf best_brackets() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul") ? wide_brackets : narrow_brackets;
}

std::atomic<BracketsOf>& brackets_in_use() {
  static std::atomic<BracketsOf> chosen{best_brackets()};
  return chosen;
}
#endif

BracketsOf brackets_scan() {
#if defined(VEK_WIRE_WIDE_SCAN)
  return brackets_in_use().load(std::memory_order_relaxed);
#else
  return narrow_brackets;
#endif
}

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
      if ((b.open >> bit) & 1) ++depth;
      else if (closed(i + static_cast<std::size_t>(bit), --depth)) return true;
    }
  }
  auto [in_string, escape] = stream.state();
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (in_string) {
      if (escape) escape = false;
      else if (c == '\\') escape = true;
      else if (c == '"') in_string = false;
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
std::size_t container_end(std::string_view t, std::size_t at) {
  std::size_t out = kNone;
  walk_brackets(t, at, [&](std::size_t i, int depth) {
    if (depth != 0) return false;
    out = i + 1;
    return true;
  });
  return out;
}

}  // namespace

void use_wide_scans(bool allowed) {
#if defined(VEK_WIRE_WIDE_SCAN)
  brackets_in_use().store(allowed ? best_brackets() : narrow_brackets, std::memory_order_relaxed);
#else
  (void)allowed;
#endif
}

namespace {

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

// The number a token of JSON text writes, or nothing. One of up to 15 digits (as sequence numbers
// are) is read digit by digit, exactly; any other the long way.
std::optional<double> number_of(std::string_view token) {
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

std::optional<double> record_seq(const Steps& s, std::size_t from, std::size_t to) {
  return record_seq(s, from, to, [&](std::size_t at) { return s.value_end(at); });
}

// Where the first record to keep begins: the records read from the array's end back to the
// first one before the mark's sequence number, in order all the way. kNone when there is none
// to leave out or the records are out of order.
struct Cut {
  std::size_t open = kNone;  // the records array's "["
  std::size_t keep = kNone;  // the first record kept
};

// The "]" that closes the records array whose "[" is at `open`, found from the text's end: the
// frame's members back to the last one that is an object, in it back to the last member that is
// an array: the snapshot and its records, its one array member. kNone for another shape.
std::size_t records_close(const Steps& s, std::string_view text, std::size_t open) {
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

namespace vek::wire {

namespace {

// A frame's head longer than this without its records found is kept whole.
constexpr std::size_t kSkimHeadMost = std::size_t{64} << 10;

enum class HeadRead { more, found, other };

// Where the records array of `member` opens in a frame's head whose "streamId" before the member
// is `stream_id`: found (`open` its "["), more (the head goes on past the text) or other.
HeadRead skim_head(std::string_view text, std::string_view member, std::string_view stream_id, std::size_t& open) {
  const Steps s(text);
  const auto ran_out = [&](std::size_t at) { return at == kNone || at >= text.size(); };
  std::size_t i = s.skip_space(0);
  if (ran_out(i)) return HeadRead::more;
  if (s.at(i) != '{') return HeadRead::other;
  bool id_seen = false;
  int level = 0;
  for (++i;;) {
    i = s.skip_space(i);
    if (ran_out(i)) return HeadRead::more;
    std::string_view key;
    const std::size_t after_key = s.key(i, key);
    if (after_key == kNone) return s.string_end(i) == kNone ? HeadRead::more : HeadRead::other;
    i = s.skip_space(after_key);
    if (ran_out(i)) return HeadRead::more;
    if (s.at(i) != ':') return HeadRead::other;
    i = s.skip_space(i + 1);
    if (ran_out(i)) return HeadRead::more;
    if (level == 0 && key == member) {
      if (!id_seen || s.at(i) != '{') return HeadRead::other;
      level = 1;
      ++i;
      continue;
    }
    if (level == 1 && key == "records") {
      if (s.at(i) != '[') return HeadRead::other;
      open = i;
      return HeadRead::found;
    }
    const std::size_t end = s.value_end(i);
    if (ran_out(end)) return HeadRead::more;
    if (level == 0 && key == "streamId") {
      std::string_view id;
      if (s.key(i, id) == kNone || id != stream_id) return HeadRead::other;
      id_seen = true;
    }
    // An item of another type (an event, of any length) is told by its type, when that comes
    // first, before its values are scanned.
    if (level == 1 && key == "type") {
      std::string_view type;
      if (s.key(i, type) != kNone && type != "snapshot") return HeadRead::other;
    }
    i = s.skip_space(end);
    if (ran_out(i)) return HeadRead::more;
    if (s.at(i) != ',') return HeadRead::other;
    ++i;
  }
}

}  // namespace

namespace {

// The most of a prefix's last records noted back from its end.
constexpr std::size_t kPrefixTailMost = 16;

}  // namespace

namespace detail {
// (hash_wide.cpp, built for AVX2)
XXH128_hash_t xxh3_128_wide(const void* data, std::size_t size);
void xxh3_128_update_wide(XXH3_state_t* state, const void* data, std::size_t size);
}  // namespace detail

namespace {

// The hash of a snapshot's records, over tens of megabytes of a held snapshot: AVX2 where the
// processor has it, twice as fast as the baseline's SSE2; the same hash either way.
struct PrefixHash {
  XXH128_hash_t (*whole)(const void*, std::size_t);
  void (*update)(XXH3_state_t*, const void*, std::size_t);
};
XXH128_hash_t whole_narrow(const void* data, std::size_t size) { return XXH3_128bits(data, size); }
void update_narrow(XXH3_state_t* state, const void* data, std::size_t size) { XXH3_128bits_update(state, data, size); }
const PrefixHash& prefix_hasher() {
  static const PrefixHash chosen = __builtin_cpu_supports("avx2") ? PrefixHash{detail::xxh3_128_wide, detail::xxh3_128_update_wide}
                                                                  : PrefixHash{whole_narrow, update_narrow};
  return chosen;
}

XXH128_hash_t hash_of(std::uint64_t high, std::uint64_t low) {
  XXH128_hash_t h;
  h.high64 = high;
  h.low64 = low;
  return h;
}

}  // namespace

std::optional<SnapshotPrefix> snapshot_prefix(std::string_view text, std::string_view member, std::string_view stream_id) {
  std::size_t open = 0;
  if (skim_head(text, member, stream_id, open) != HeadRead::found) return std::nullopt;
  const Steps s(text);
  const std::size_t close = records_close(s, text, open);
  if (close == kNone) return std::nullopt;
  const std::size_t begin = open + 1;
  const std::size_t end = s.back_space(close);  // the last record's
  if (end == kNone || end <= begin) return std::nullopt;
  SnapshotPrefix p;
  p.length = end - begin;
  const std::size_t first = s.skip_space(begin);
  if (s.at(first) != '{') return std::nullopt;
  const std::size_t first_end = s.value_end(first);
  if (first_end == kNone || first_end > end) return std::nullopt;
  p.first_end = first_end - begin;
  // The records back from the last one, as the skim reads them forward: objects, one comma
  // between each two.
  bool any = false;
  for (std::size_t at = end; p.tail.size() < kPrefixTailMost;) {
    const std::size_t start = s.value_start(at);
    if (start == kNone || start <= first || s.at(start) != '{') return std::nullopt;
    const std::size_t comma = s.back_space(start);
    if (comma == kNone || text[comma - 1] != ',') return std::nullopt;
    const std::size_t before = s.back_space(comma - 1);
    if (before == kNone || before < first_end) return std::nullopt;
    const std::optional<double> seq = record_seq(s, start, at);
    p.tail.push_back({before - begin, seq});
    if (seq && any && *seq < p.last_seq) {
      const XXH128_hash_t h = prefix_hasher().whole(text.data() + begin, p.length);
      p.hash_high = h.high64;
      p.hash_low = h.low64;
      XXH3_state_t ends;
      XXH3_128bits_reset(&ends);
      XXH3_128bits_update(&ends, text.data() + begin, p.first_end);
      XXH3_128bits_update(&ends, text.data() + begin + p.tail.back().from, p.length - p.tail.back().from);
      const XXH128_hash_t e = XXH3_128bits_digest(&ends);
      p.ends_high = e.high64;
      p.ends_low = e.low64;
      return p;
    }
    if (seq && (!any || *seq > p.last_seq)) p.last_seq = *seq;
    any = any || seq;
    at = before;
  }
  return std::nullopt;
}

// Of the prefix's bytes as they come: all of them, and its ends (hashed apart, for when the bytes
// between them go unseen).
struct SnapshotSkim::Hashing {
  XXH3_state_t state;
  XXH3_state_t ends;
};

SnapshotSkim::SnapshotSkim(std::string stream_id, std::string member, double mark_seq,
                           std::shared_ptr<const SnapshotPrefix> prefix)
    : stream_id_(std::move(stream_id)), member_(std::move(member)), mark_seq_(mark_seq), prefix_(std::move(prefix)) {}

SnapshotSkim::~SnapshotSkim() = default;
SnapshotSkim::SnapshotSkim(SnapshotSkim&&) noexcept = default;
SnapshotSkim& SnapshotSkim::operator=(SnapshotSkim&&) noexcept = default;

void SnapshotSkim::take(std::string_view bytes, std::string& text) {
  switch (phase_) {
    case Phase::Head:
      text.append(bytes);
      head(text);
      return;
    case Phase::Records:
      records(bytes, text);
      return;
    case Phase::Jump:
      jump(bytes, text);
      return;
    case Phase::Lost:
      return;
    case Phase::Rest:
    case Phase::Whole:
      text.append(bytes);
      return;
  }
}

void SnapshotSkim::head(std::string& text) {
  std::size_t open = 0;
  switch (skim_head(text, member_, stream_id_, open)) {
    case HeadRead::more:
      if (text.size() > kSkimHeadMost) phase_ = Phase::Whole;
      return;
    case HeadRead::other:
      phase_ = Phase::Whole;
      return;
    case HeadRead::found:
      break;
  }
  // The text past the array's "[" is read again as records.
  phase_ = Phase::Records;
  matched_ = true;
  gap_from_ = open + 1;
  std::string past(text, open + 1);
  text.resize(open + 1);
  // The prefix given is passed over where the mark is at or past its last records: those kept
  // after it are the first, and the last of a number below the mark's with those after it.
  if (prefix_ && prefix_->length > 0 && mark_seq_ >= prefix_->last_seq) {
    for (const SnapshotPrefix::Tail& t : prefix_->tail) {
      if (!t.seq || *t.seq >= mark_seq_) continue;
      if (t.from > prefix_->first_end && t.from < prefix_->length) {
        phase_ = Phase::Jump;
        cut_ = true;
        tail_from_ = t.from;
        ends_from_ = prefix_->tail.back().from;
        hashing_ = std::make_unique<Hashing>();
        XXH3_128bits_reset(&hashing_->state);
        XXH3_128bits_reset(&hashing_->ends);
      }
      break;
    }
  }
  take(past, text);
}

std::size_t SnapshotSkim::unneeded() const {
  if (phase_ != Phase::Jump || prefix_at_ < prefix_->first_end || prefix_at_ >= ends_from_) return 0;
  return ends_from_ - prefix_at_;
}

void SnapshotSkim::passed_over(std::size_t n) {
  n = std::min(n, unneeded());
  prefix_at_ += n;
  unseen_ = unseen_ || n > 0;
}

void SnapshotSkim::jump(std::string_view bytes, std::string& text) {
  const SnapshotPrefix& p = *prefix_;
  const std::size_t n = std::min(bytes.size(), p.length - prefix_at_);
  if (!unseen_) prefix_hasher().update(&hashing_->state, bytes.data(), n);
  // What stays of these bytes: of the first record, and of the last ones; and the prefix's ends.
  const std::size_t at = prefix_at_, to = prefix_at_ + n;
  if (at < p.first_end) {
    prefix_kept_.append(bytes.data(), std::min(to, p.first_end) - at);
    XXH3_128bits_update(&hashing_->ends, bytes.data(), std::min(to, p.first_end) - at);
  }
  if (to > ends_from_)
    XXH3_128bits_update(&hashing_->ends, bytes.data() + (std::max(at, ends_from_) - at), to - std::max(at, ends_from_));
  if (to > tail_from_) prefix_kept_.append(bytes.data() + (std::max(at, tail_from_) - at), to - std::max(at, tail_from_));
  prefix_at_ = to;
  if (prefix_at_ < p.length) return;
  // All of it seen: all of it the same; some unseen: its ends the same.
  const bool same = unseen_ ? XXH128_isEqual(XXH3_128bits_digest(&hashing_->ends), hash_of(p.ends_high, p.ends_low))
                            : XXH128_isEqual(XXH3_128bits_digest(&hashing_->state), hash_of(p.hash_high, p.hash_low));
  hashing_.reset();
  if (!same) {
    // Other bytes than those noted: the records they held went unread.
    phase_ = Phase::Lost;
    failed_ = true;
    changed_ = true;
    std::string().swap(prefix_kept_);
    std::string().swap(text);
    return;
  }
  // The same bytes: read on from what scanning them would have kept.
  jumped_ = true;
  phase_ = Phase::Records;
  const std::string kept = std::move(prefix_kept_);
  prefix_kept_.clear();
  records(kept, text);
  take(bytes.substr(n), text);
}

void SnapshotSkim::records(std::string_view bytes, std::string& text) {
  const char* p = bytes.data();
  const char* const e = p + bytes.size();
  // The stretch of `bytes` that belongs to the record read, appended as it ends or at their end.
  const char* from = depth_ > 0 ? p : nullptr;
  BracketStream stream(p, bytes.size(), {in_string_, escape_});
  while (p < e) {
    if (depth_ == 0) {
      // Between records: their commas and white space kept as they are, and counted, so that a
      // frame that does not read does not come to read once records went.
      const char c = *p;
      if (is_space(c) || c == ',') {
        commas_ += c == ',';
        text += c;
        ++p;
        continue;
      }
      const bool separated = commas_ == (count_ > 0 ? 1 : 0);
      if (c == ']') {
        if (commas_ != 0) failed_ = cut_;
        phase_ = Phase::Rest;
        text.append(p, e);
        return;
      }
      if (c != '{' || !separated) {
        // Not records as snapshots write them: kept as they are where nothing went, else the
        // frame is not what was sent.
        failed_ = cut_;
        phase_ = Phase::Whole;
        text.append(p, e);
        return;
      }
      commas_ = 0;
      from = p;
      depth_ = 1;
      ends_.clear();
      ++p;
      continue;
    }
    // Within a record: 64 bytes at a time, their brackets outside strings counted (those of a
    // stretch that stays deeper than the levels noted, by their number). The stretches lie where
    // they do from the bytes' start, so a record's first is the part of one from where it begins.
    if (p < stream.end()) {
      bool ended = false;
      while (p < stream.end()) {
        const auto at = static_cast<std::size_t>(p - bytes.data());
        const Brackets& b = stream.at(at / 64);
        const unsigned skip = at % 64;
        const std::uint64_t opens = b.open >> skip, closes = b.close >> skip;
        if ((opens | closes) == 0) {
          p += 64 - skip;
          continue;
        }
        if (const int shut = bits_set(closes); depth_ - shut > kNotedLevels) {
          depth_ += bits_set(opens) - shut;
          p += 64 - skip;
          continue;
        }
        for (std::uint64_t brackets = opens | closes; brackets != 0; brackets &= brackets - 1) {
          const int k = std::countr_zero(brackets);
          if ((opens >> k) & 1) {
            opened(record_before_ + static_cast<std::size_t>(p + k - from));
          } else if (closed(record_before_ + static_cast<std::size_t>(p + k - from))) {
            // The record's end: what follows it is read from there (outside strings, nothing escaped).
            p += k + 1;
            in_string_ = escape_ = false;
            record_ended(from, p, text);
            from = nullptr;
            ended = true;
            break;
          }
        }
        if (ended) break;
        p += 64 - skip;
      }
      if (ended) continue;
      in_string_ = stream.state().in_string;
      escape_ = stream.state().escape;
      continue;
    }
    // The bytes' last few, one at a time.
    if (in_string_) {
      if (escape_) {
        escape_ = false;
        ++p;
        continue;
      }
      if (*p == '\\') escape_ = true;
      else if (*p == '"') in_string_ = false;
      ++p;
      continue;
    }
    const char c = *p++;
    if (c == '"') {
      in_string_ = true;
    } else if (c == '{' || c == '[') {
      opened(record_before_ + static_cast<std::size_t>(p - 1 - from));
    } else if ((c == '}' || c == ']') && closed(record_before_ + static_cast<std::size_t>(p - 1 - from))) {
      record_ended(from, p, text);
      from = nullptr;
    }
  }
  if (from) {
    text.append(from, e);
    record_before_ += static_cast<std::size_t>(e - from);
  }
}

void SnapshotSkim::record_ended(const char* from, const char* end, std::string& text) {
  if (record_before_ == 0) {
    // The record came whole in these bytes: read there, and kept (or not) after.
    const std::string_view record(from, static_cast<std::size_t>(end - from));
    record_done(record_seq_noted(record), text);
    text.append(record);
  } else {
    // What of it came before these bytes, then these.
    const std::size_t begin = text.size() - record_before_;
    text.append(from, end);
    record_before_ = 0;
    record_done(record_seq_noted(std::string_view(text).substr(begin)), text);
  }
  if (count_++ == 0) first_end_ = text.size();
  gap_from_ = text.size();
}

void SnapshotSkim::opened(std::size_t at) {
  if (++depth_ - 2 < kNotedLevels && depth_ >= 2) {
    open_at_[depth_ - 2] = ends_.size();
    ends_.emplace_back(at, 0);
  }
}

bool SnapshotSkim::closed(std::size_t at) {
  if (depth_ - 2 < kNotedLevels && depth_ >= 2) ends_[open_at_[depth_ - 2]].second = at + 1;
  return --depth_ == 0;
}

std::optional<double> SnapshotSkim::record_seq_noted(std::string_view record) const {
  const Steps s(record);
  // The ends of the record's members' values and of its event's fields' were noted as it was
  // read: they are not read again (asked for in the order they begin).
  std::size_t next = 0;
  return record_seq(s, 0, record.size(), [&](std::size_t at) {
    const char c = s.at(at);
    if (c == '{' || c == '[') {
      while (next < ends_.size() && ends_[next].first < at) ++next;
      if (next < ends_.size() && ends_[next].first == at && ends_[next].second != 0) return ends_[next].second;
    }
    return s.value_end(at);
  });
}

void SnapshotSkim::record_done(std::optional<double> seq, std::string& text) {
  if (count_ > 0 && seq && *seq < mark_seq_ && gap_from_ > first_end_) {
    // A record before the mark, but the first: those between the first and it go, with what lay
    // between them (decode_frame_from_mark cuts the frame after the last such one).
    text.erase(first_end_, gap_from_ - first_end_);
    cut_ = true;
  }
}

void SnapshotSkim::finish(std::string& text) {
  if (phase_ == Phase::Jump) changed_ = true;  // the frame ended within the prefix
  if (cut_ && (failed_ || phase_ != Phase::Rest)) text.clear();
}

}  // namespace vek::wire

namespace vek::wire::detail {

std::size_t snapshot_records_open(std::string_view text, std::string_view member) { return records_open(Steps(text), member); }
std::size_t snapshot_records_close(std::string_view text, std::size_t open) { return records_close(Steps(text), text, open); }
std::size_t json_value_end(std::string_view text, std::size_t at) { return Steps(text).value_end(at); }
std::size_t json_space_end(std::string_view text, std::size_t at) { return Steps(text).skip_space(at); }

std::size_t json_container_end_from(std::string_view t, std::size_t from, std::size_t least) {
  // A close: past it where it ends a value of the level of `from` at `least` or later; kNone
  // where it closes that level.
  std::size_t out = kNone;
  walk_brackets(t, from, [&](std::size_t at, int depth) {
    if (depth < 0) {
      out = kNone;
      return true;
    }
    if (depth > 0 || at + 1 < least) return false;
    out = at + 1;
    return true;
  });
  return out;
}

}  // namespace vek::wire::detail
