// The bracket scan of JSON text: the containers outside strings found 64 bytes at a time, by
// vectors of 16 bytes (SSE2) or, on a processor that has them (asked as the program runs), of 32
// with the strings found by a carry-less multiplication.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "vek/wire/frame_records.hpp"

#include "json_text.hpp"
#include "records_scan.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VEK_WIRE_WIDE_SCAN 1
#include <atomic>
#include <immintrin.h>
#endif

namespace vek::wire {

namespace json_text {

namespace {

// A stretch of 64 bytes of JSON text, by the bytes of each kind a record's end is found by: bit k
// stands for the stretch's byte k.
struct Block {
  std::uint64_t quote = 0, backslash = 0, open = 0, close = 0;
};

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
        return static_cast<std::uint64_t>(
            static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(folded ? _mm_or_si128(x, fold) : x, want))));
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
      if (c == '"')
        b.quote |= bit;
      else if (c == '\\')
        b.backslash |= bit;
      else if (c == '{' || c == '[')
        b.open |= bit;
      else if (c == '}' || c == ']')
        b.close |= bit;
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

#if defined(VEK_WIRE_WIDE_SCAN)
// The same 32 bytes at a time, and the strings by a carry-less multiplication, on a processor that
// has the instructions (asked as the program runs: the build does not assume them).
struct WideScan {
  [[gnu::target("avx2")]] static std::uint64_t matches(__m256i lo, __m256i hi, __m256i want) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, want))) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, want))))
               << 32;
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
    return static_cast<std::uint64_t>(
        _mm_cvtsi128_si64(_mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(x)), all, 0)));
  }
};

[[gnu::target("avx2,pclmul"), gnu::flatten]] void wide_brackets(const char* p, std::size_t n, StringState& state,
                                                                Brackets* out) {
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

}  // namespace

BracketsOf brackets_scan() {
#if defined(VEK_WIRE_WIDE_SCAN)
  return brackets_in_use().load(std::memory_order_relaxed);
#else
  return narrow_brackets;
#endif
}

}  // namespace json_text

#if defined(VEK_WIRE_WIDE_SCAN)
using json_text::best_brackets;
using json_text::brackets_in_use;
using json_text::narrow_brackets;
#endif

void use_wide_scans(bool allowed) {
#if defined(VEK_WIRE_WIDE_SCAN)
  brackets_in_use().store(allowed ? best_brackets() : narrow_brackets, std::memory_order_relaxed);
#else
  (void)allowed;
#endif
}

}  // namespace vek::wire

namespace vek::wire::detail {

using json_text::kNone;
using json_text::walk_brackets;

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
