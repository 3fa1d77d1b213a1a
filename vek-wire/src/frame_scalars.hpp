// The scalars of a frame read in place: an event's keys, keys and strings without escapes, and
// numbers as the JSON library's tree keeps them. Part of frame_records.cpp, the one file that
// includes it (its names are that file's own); the frame reader takes them as its own members.
#pragma once

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>

#include <simdjson.h>

namespace vek::wire {

namespace {

namespace od = simdjson::ondemand;

struct FrameScalars {
  // Which of "type", "seq", "time", "data" and "ignorable" a key of an event is (5: none), compared
  // against each by its length first.
  static std::size_t event_key(std::string_view key) {
    switch (key.size()) {
      case 3: return is_key(key, "seq") ? 1 : 5;
      case 4: return is_key(key, "type") ? 0 : is_key(key, "time") ? 2 : is_key(key, "data") ? 3 : 5;
      case 9: return is_key(key, "ignorable") ? 4 : 5;
      default: return 5;
    }
  }

  // Whether `key` is `word`: a comparison of a known length, done in place (string_view's == of
  // two lengths known only at run time is a call into the C library for each key).
  template <std::size_t N>
  static bool is_key(std::string_view key, const char (&word)[N]) {
    return key.size() == N - 1 && std::memcmp(key.data(), word, N - 1) == 0;
  }

  // The value of a result where it lies, or null on an error. (Taken out with get(), the parser's
  // iterator is copied by a load of 16 bytes from two stores just made, which the processor cannot
  // forward, and each field and element of the frame waited on that.)
  template <class T>
  static T* in_place(simdjson::simdjson_result<T>& result) {
    return result.error() ? nullptr : &result.value_unsafe();
  }

  // How far from `at` the first quote or backslash lies, looked for 8 bytes at a time (a key is
  // most often found in one step, where a loop over its bytes ends at a branch the processor
  // guesses wrong). The bytes read past it are the frame's, or its room after the text.
  static std::size_t quote_or_backslash(const char* at) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    const auto bytes_equal = [](std::uint64_t word, unsigned char c) {
      const std::uint64_t x = word ^ (kOnes * c);
      return (x - kOnes) & ~x & kHighs;  // exact up to the first byte found, all that is read of it
    };
    for (std::size_t n = 0;; n += 8) {
      std::uint64_t word;
      std::memcpy(&word, at + n, sizeof word);
      if (const std::uint64_t found = bytes_equal(word, '"') | bytes_equal(word, '\\'))
        return n + static_cast<std::size_t>(std::countr_zero(found)) / 8;
    }
  }

  // A key's text: one without escapes is its bytes in the frame (the frame was found well formed,
  // so its closing quote is there), only the others are unescaped.
  static bool key_of(od::field& field, std::string_view& out) {
    const char* raw = reinterpret_cast<const char*>(field.key().raw());
    const std::size_t size = quote_or_backslash(raw);
    if (raw[size] == '"') {
      out = std::string_view(raw, size);
      return true;
    }
    return !field.unescaped_key().get(out);
  }

  // A string's text. One without escapes is its bytes in the frame (checked as UTF-8 with the
  // whole text, before any value was read; its end found as a key's is); only the others are
  // unescaped.
  static bool string(od::value& v, std::string_view& out) {
    const char* at = v.raw_json_token().data();
    if (*at == '"') {
      const std::size_t size = quote_or_backslash(at + 1);
      if (at[1 + size] == '"') {
        od::raw_json_string raw;
        if (v.get_raw_json_string().get(raw)) return false;
        out = std::string_view(at + 1, size);
        return true;
      }
    }
    return !v.get_string().get(out);
  }

  // The value of a number token the parser found well formed and not an integer. The parser's own
  // conversion is not taken: it rounds some long decimals otherwise than the JSON library, which
  // rounds correctly, as this does (and in any locale). A value out of range is the tree road's.
  static bool floating(std::string_view token, od::number n, double& out) {
    while (!token.empty() &&
           (token.back() == ' ' || token.back() == '\n' || token.back() == '\r' || token.back() == '\t'))
      token.remove_suffix(1);
    // At most 15 digits and no exponent: the digits and the power of ten are both exact doubles,
    // so every correct parser gives the same one quotient.
    int digits = 0;
    bool plain = true;
    for (char c : token) {
      if (c >= '0' && c <= '9')
        ++digits;
      else if (c == 'e' || c == 'E')
        plain = false;
    }
    if (plain && digits <= 15) {
      out = n.get_double();
      return true;
    }
    const char* end = token.data() + token.size();
    auto [at, ec] = std::from_chars(token.data(), end, out);
    return ec == std::errc() && at == end;
  }

  // A number of the kind the JSON library's tree keeps it as: non-negative integers unsigned,
  // negative ones (and "-0") signed, the rest floating point.
  struct TreeNumber {
    enum class Kind { kSigned, kUnsigned, kFloat } kind = Kind::kFloat;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    double f = 0;
  };

  // The digits from `at` on (up to `end`) appended to `digits`, eight at a time where eight lie
  // before `end` (a loop over them is a chain of multiplications, each waiting on the one before);
  // past the last one. More than fit wrap around: the caller counts them.
  static const char* read_digits(const char* at, const char* end, std::uint64_t& digits) {
    if constexpr (std::endian::native == std::endian::little) {
      constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0;
      constexpr std::uint64_t kZeros = 0x3030303030303030;
      while (end - at >= 8) {
        std::uint64_t word;
        std::memcpy(&word, at, sizeof word);
        if (((word & kHigh) | (((word + 0x0606060606060606) & kHigh) >> 4)) != 0x3333333333333333) break;
        word -= kZeros;
        word = word * 10 + (word >> 8);  // each pair of digits in its lower byte
        constexpr std::uint64_t kPairs = 0x000000FF000000FF;
        word = ((word & kPairs) * 0x000F424000000064 + ((word >> 16) & kPairs) * 0x0000271000000001) >> 32;
        digits = digits * 100000000 + word;
        at += 8;
      }
    }
    while (at != end && static_cast<unsigned char>(*at - '0') <= 9)
      digits = digits * 10 + static_cast<unsigned>(*at++ - '0');
    return at;
  }

  // A number in its commonest forms, read in one pass over its token (which runs to the next
  // token, white space included): an integer of at most 19 digits, or a decimal fraction of at most
  // 15 digits without an exponent, whose digits and power of ten are both exact doubles, so that
  // their quotient is the one every correct parser gives. False for any other token, well formed
  // or not, which the parser then reads. A number read here is not taken from the parser, which
  // passes over it as over any value not taken.
  static bool plain_number(std::string_view token, TreeNumber& out) {
    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    static constexpr std::uint64_t kIntegerPowersOfTen[] = {1,
                                                            10,
                                                            100,
                                                            1000,
                                                            10000,
                                                            100000,
                                                            1000000,
                                                            10000000,
                                                            100000000,
                                                            1000000000,
                                                            10000000000,
                                                            100000000000,
                                                            1000000000000,
                                                            10000000000000,
                                                            100000000000000,
                                                            1000000000000000};
    const char* at = token.data();
    const char* const end = at + token.size();
    const bool minus = at != end && *at == '-';
    at += minus;
    const char* const first = at;
    std::uint64_t digits = 0;
    at = read_digits(at, end, digits);
    const std::size_t whole = static_cast<std::size_t>(at - first);
    if (whole == 0 || whole > 19 || (whole > 1 && *first == '0')) return false;
    std::size_t fraction = 0;
    const std::uint64_t whole_digits = digits;
    bool zeros = true;  // whether the fraction is all 0s, as of a whole number written as a double
    if (at != end && *at == '.') {
      const char* const point = ++at;
      at = read_digits(at, end, digits);
      fraction = static_cast<std::size_t>(at - point);
      if (fraction == 0 || whole + fraction > 15) return false;
      zeros = digits == whole_digits * kIntegerPowersOfTen[fraction];
    }
    for (; at != end; ++at)
      if (*at != ' ' && *at != '\n' && *at != '\r' && *at != '\t') return false;
    if (fraction > 0) {
      // The quotient of an exact division is the whole part itself, without the division's wait.
      const double value =
          zeros ? static_cast<double>(whole_digits) : static_cast<double>(digits) / kPowersOfTen[fraction];
      out.kind = TreeNumber::Kind::kFloat;
      out.f = minus ? -value : value;
    } else if (!minus) {
      out.kind = TreeNumber::Kind::kUnsigned;
      out.u = digits;
    } else {
      constexpr std::uint64_t kMagnitudeOfMin = std::uint64_t{1} << 63;
      if (digits > kMagnitudeOfMin) return false;
      out.kind = TreeNumber::Kind::kSigned;
      out.i = digits == kMagnitudeOfMin ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(digits);
    }
    return true;
  }

  // A number read as the record reader reads one from the tree: integers converted, not parsed as
  // floating point.
  static bool number(od::value& v, double& out) {
    const std::string_view token = v.raw_json_token();
    TreeNumber plain;
    if (plain_number(token, plain)) {
      out = plain.kind == TreeNumber::Kind::kFloat      ? plain.f
            : plain.kind == TreeNumber::Kind::kUnsigned ? static_cast<double>(plain.u)
                                                        : static_cast<double>(plain.i);
      return true;
    }
    od::number n;
    if (v.get_number().get(n)) return false;
    switch (n.get_number_type()) {
      case od::number_type::signed_integer: out = static_cast<double>(n.get_int64()); return true;
      case od::number_type::unsigned_integer: out = static_cast<double>(n.get_uint64()); return true;
      case od::number_type::floating_point_number: return floating(token, n, out);
    }
    return false;
  }

  static bool tree_number(od::value& v, TreeNumber& out) {
    const std::string_view token = v.raw_json_token();
    if (plain_number(token, out)) return true;
    const bool minus = token.substr(0, 1) == "-";
    od::number n;
    if (v.get_number().get(n)) return false;
    switch (n.get_number_type()) {
      case od::number_type::signed_integer: {
        const std::int64_t i = n.get_int64();
        if (i < 0 || (i == 0 && minus)) {
          out.kind = TreeNumber::Kind::kSigned;
          out.i = i;
        } else {
          out.kind = TreeNumber::Kind::kUnsigned;
          out.u = static_cast<std::uint64_t>(i);
        }
        return true;
      }
      case od::number_type::unsigned_integer:
        out.kind = TreeNumber::Kind::kUnsigned;
        out.u = n.get_uint64();
        return true;
      case od::number_type::floating_point_number:
        out.kind = TreeNumber::Kind::kFloat;
        return floating(token, n, out.f);
    }
    return false;
  }
};

}  // namespace

}  // namespace vek::wire
