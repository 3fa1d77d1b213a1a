// The fast road's frame reader (on_demand_frame.hpp): its reads of values, records and events
// from the positions of the parser's first pass, and the pages of that pass given back behind
// them. Part of frame_records.cpp, the one file that includes it (its names are that file's own).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <vector>

#include <simdjson.h>

#include "vek/sys/huge_pages.hpp"
#include "vek/wire/frame_records.hpp"

#include "on_demand_frame.hpp"
#include "value_sinks.hpp"

namespace vek::wire {

namespace {

// ---- values read from the parser's first pass ----
//
// The commonest values are read from the positions of the tokens the parser's first pass found,
// without its interface (which checks and keeps its place at every step): objects and arrays,
// keys without escapes, strings (unescaped by the parser's own unescaping), true, false, null
// and the numbers plain_number reads, into the same sinks as walk(). Whatever else comes up (and
// every fault of the text) gives null and is left to the parser's interface, which reads the
// value as before and judges it.

// `read` reads the value at the parser's place and gives the position past it, or null. When it
// does not read, the parser stays where it was, and so do the builder's value being built and
// the parser's strings; when it does, the parser is moved past the value as if it had read it.
template <class Read>
inline bool OnDemandFrame::from_tokens(Read read) {
  if (iter_ == nullptr) return false;
  std::uint8_t* const strings_at = iter_->string_buf_loc();
  const std::size_t sliced = strings_sliced_;
  const od::token_position next = read(iter_->position());
  if (next == nullptr) {
    builder_.impl().discard();
    iter_->string_buf_loc() = strings_at;
    // What is read again from here on would read a long string whose text went: the frame does not read.
    if (strings_sliced_ != sliced) spoiled_ = true;
    return false;
  }
  (iter_->*json_iterator_tokens()).set_position(next);
  iter_->ascend_to(iter_->depth() - 1);
  return true;
}

// Past the value whose first token is at `at`, walked into `sink`; null where not read here.
template <class Sink>
inline od::token_position OnDemandFrame::token_value(od::token_position at, Sink& sink, int depth) {
  if (at >= tokens_end_) return nullptr;
  const char* p = text_ + *at;
  switch (*p) {
    case '{':
    case '[': {
      const bool object = *p == '{';
      const char end = object ? '}' : ']';
      if (++depth > kHostJsonMaxDepth || ++at >= tokens_end_) return nullptr;
      if (object)
        sink.open_object();
      else
        sink.open_array();
      if (text_[*at] == end) {
        sink.close();
        return at + 1;
      }
      for (;;) {
        if (object) {
          std::string_view key;
          if (!token_key(at, key)) return nullptr;
          sink.key(key);
          at += 2;
        }
        at = token_value(at, sink, depth);
        if (at == nullptr || at >= tokens_end_) return nullptr;
        const char c = text_[*at++];
        if (c == end) {
          sink.close();
          return at;
        }
        if (c != ',') return nullptr;
      }
    }
    case '"': {
      if constexpr (std::is_same_v<Sink, FlatSink<false>>)
        if (at + 1 < tokens_end_ && at[1] - at[0] > kUnescapedIntoStore)
          return string_into_store(p, at[1] - at[0], sink.to) ? at + 1 : nullptr;
      std::string_view text;
      if (!token_string<Sink::kIntoParserStrings>(p, text)) return nullptr;
      sink.string(text);
      return at + 1;
    }
    case 't': return atom(at, "true") ? (sink.boolean(true), at + 1) : nullptr;
    case 'f': return atom(at, "false") ? (sink.boolean(false), at + 1) : nullptr;
    case 'n': return atom(at, "null") ? (sink.null(), at + 1) : nullptr;
    default: {
      TreeNumber n;
      if (!token_number(at, n)) return nullptr;
      switch (n.kind) {
        case TreeNumber::Kind::kSigned: sink.signed_integer(n.i); break;
        case TreeNumber::Kind::kUnsigned: sink.unsigned_integer(n.u); break;
        case TreeNumber::Kind::kFloat: sink.floating(n.f); break;
      }
      return at + 1;
    }
  }
}

// The key at `at`, followed by its colon; false for a key with escapes (or no key).
inline bool OnDemandFrame::token_key(od::token_position at, std::string_view& key) const {
  if (at + 1 >= tokens_end_) return false;
  const char* k = text_ + *at;
  if (*k != '"') return false;
  const std::size_t size = quote_or_backslash(k + 1);
  if (k[1 + size] != '"' || text_[at[1]] != ':') return false;
  key = std::string_view(k + 1, size);
  return true;
}

// The string whose opening quote is at `p` and whose `bytes` run to the next token, into `to`'s
// store: where it lies when it has no escapes, else unescaped into room of its written size (no
// unescaped string is longer), with the room the unescaping writes past its end.
// Where the text is the reader's own, such a string is unescaped a slice at a time, each slice's
// end marked by a quote written over the byte there for the while (where no escape is near), and
// the text's pages behind each slice go back: the frame's text and its copy in the store are not
// both held whole.
inline bool OnDemandFrame::string_into_store(const char* p, std::size_t bytes, FlatBuilder::Impl& to) {
  const std::size_t size = quote_or_backslash(p + 1);
  if (p[1 + size] == '"') {
    to.string(std::string_view(p + 1, size));
    return true;
  }
  auto* const into = reinterpret_cast<std::uint8_t*>(to.allocate<1>(bytes + simdjson::SIMDJSON_PADDING));
  std::uint8_t* at = into;
  const char* from = p + 1;
  if (long_strings_text_ == text_) {
    char* const own = const_cast<char*>(p);  // the reader's own text (see spend_long_strings)
    const char* const last = p + bytes - 1;  // the string's closing quote is at most here
    for (char* cut = own + 1 + kSliceBytes; cut + kSliceBytes < last; cut += kSliceBytes) {
      std::size_t clear = 0;  // bytes before `cut` without a backslash
      for (; cut < last && clear < kEscapeBytes; ++cut) clear = *cut == '\\' || *cut == '"' ? 0 : clear + 1;
      if (clear < kEscapeBytes) break;
      --cut;
      const char kept = *cut;
      *cut = '"';
      std::uint8_t* const end = parser_impl_->parse_string(reinterpret_cast<const std::uint8_t*>(from), at);
      *cut = kept;
      if (end == nullptr) return false;
      at = end;
      from = cut;
      sys::release_pages(own + 1, cut - kEscapeBytes);
      text_spent_ = true;
      ++strings_sliced_;
    }
  }
  const std::uint8_t* const end = parser_impl_->parse_string(reinterpret_cast<const std::uint8_t*>(from), at);
  if (end == nullptr) return false;
  to.string_in_place(std::string_view(reinterpret_cast<const char*>(into), static_cast<std::size_t>(end - into)));
  return true;
}

// The string whose opening quote is at `p`: one without escapes where it lies (unless
// `kInParser`), else unescaped into the parser's strings by its own unescaping.
template <bool kInParser>
inline bool OnDemandFrame::token_string(const char* p, std::string_view& text) {
  const std::size_t size = quote_or_backslash(p + 1);
  if (!kInParser && p[1 + size] == '"') {
    text = std::string_view(p + 1, size);
    return true;
  }
  std::uint8_t*& into = iter_->string_buf_loc();
  std::uint8_t* end = parser_impl_->parse_string(reinterpret_cast<const std::uint8_t*>(p + 1), into);
  if (end == nullptr) return false;
  text = std::string_view(reinterpret_cast<const char*>(into), static_cast<std::size_t>(end - into));
  into = end;
  return true;
}

inline bool OnDemandFrame::token_number(od::token_position at, TreeNumber& n) const {
  if (at + 1 >= tokens_end_) return false;
  const char* p = text_ + *at;
  return plain_number(std::string_view(p, static_cast<std::size_t>(text_ + at[1] - p)), n);
}

// Whether the token at `at` is `word` and white space up to the next token.
template <std::size_t N>
inline bool OnDemandFrame::atom(od::token_position at, const char (&word)[N]) const {
  if (at + 1 >= tokens_end_) return false;
  const char* p = text_ + *at;
  const char* const end = text_ + at[1];
  if (static_cast<std::size_t>(end - p) < N - 1 || std::memcmp(p, word, N - 1) != 0) return false;
  for (p += N - 1; p != end; ++p)
    if (*p != ' ' && *p != '\n' && *p != '\r' && *p != '\t') return false;
  return true;
}

// A record of the snapshot read from the tokens as read_records reads it: its "event" into an
// event at the end of `out`, kept there when it reads straight and is not left out; its other
// fields read over. A repeated "event", or an event that does not read straight, is not read
// here (`out` then as it was). `depth`: the records array's.
inline od::token_position OnDemandFrame::token_record(od::token_position at, std::vector<SessionWireEvent>& out,
                                                      int depth) {
  if (text_[*at] != '{' || depth + 1 > kHostJsonMaxDepth || ++at >= tokens_end_) return nullptr;
  if (text_[*at] == '}') return at + 1;
  const std::size_t size = out.size();
  SkipSink skip;
  bool event = false;
  for (;;) {
    std::string_view key;
    if (!token_key(at, key)) break;
    if (is_key(key, "event")) {
      if (event) break;
      event = true;
      at = token_event(at + 2, out.emplace_back(), depth + 1);
      if (at == nullptr) break;
      if (out.back().seq < from_seq_) out.pop_back();
    } else {
      at = token_value(at + 2, skip, depth + 1);
      if (at == nullptr) break;
    }
    if (at >= tokens_end_) break;
    const char c = text_[*at++];
    if (c == '}') return at;
    if (c != ',') break;
  }
  out.resize(size);
  return nullptr;
}
// The records from `at` (the first one's) read from the tokens one after another as
// token_record reads them, as far as they read so: past the last one read (null when the first
// did not), the parser's strings and the builder as after it. Where the pages of a long frame go
// as it is read, one record only, the pages stepped after each.
inline od::token_position OnDemandFrame::token_records(od::token_position at, std::vector<SessionWireEvent>& out,
                                                       int depth) {
  od::token_position next = token_record(at, out, depth);
  if (next == nullptr || pages_) return next;
  while (next + 1 < tokens_end_ && text_[*next] == ',') {
    count_record(out, *(next + 1));
    std::uint8_t* const strings_at = iter_->string_buf_loc();
    const od::token_position after = token_record(next + 1, out, depth);
    if (after == nullptr) {
      // Read by the parser's interface instead, from the comma before it on.
      builder_.impl().discard();
      iter_->string_buf_loc() = strings_at;
      --counted_;
      break;
    }
    next = after;
    if (spend_behind_ && next - spent_tokens_to_ >= static_cast<std::ptrdiff_t>(kSpendStep)) spend(next);
  }
  return next;
}

// The first pass's tokens, and the text given, up to a little before `next`, gone back.
inline void OnDemandFrame::spend(od::token_position next) {
  const od::token_position tokens_to = next - kSpendMargin;
  sys::release_pages(const_cast<std::uint32_t*>(spent_tokens_to_), const_cast<std::uint32_t*>(tokens_to));
  spent_tokens_to_ = tokens_to;
  if (spent_text_ == nullptr || *tokens_to < kSpendMargin) return;
  char* const text_to = spent_text_ + *tokens_to - kSpendMargin;
  if (text_to <= spent_text_to_) return;
  sys::release_pages(spent_text_to_, text_to);
  spent_text_to_ = text_to;
  text_spent_ = true;
}

// An event in object form with every field it needs, once and of its type, into `event`.
inline od::token_position OnDemandFrame::token_event(od::token_position at, SessionWireEvent& event, int depth) {
  if (at >= tokens_end_ || text_[*at] != '{' || ++depth > kHostJsonMaxDepth || ++at >= tokens_end_) return nullptr;
  std::array<bool, 5> seen{};
  SkipSink skip;
  while (text_[*at] != '}') {
    std::string_view key;
    if (!token_key(at, key)) return nullptr;
    const std::size_t i = event_key(key);
    at += 2;
    if (at + 1 >= tokens_end_) return nullptr;
    if (i < seen.size()) {
      if (seen[i]) return nullptr;
      seen[i] = true;
    }
    const char* p = text_ + *at;
    switch (i) {
      case 0: {
        std::string_view text;
        if (*p != '"' || !token_string<false>(p, text)) return nullptr;
        event.kind = text;
        ++at;
        break;
      }
      case 1:
      case 2: {
        TreeNumber n;
        if (*p == '"' || !token_number(at, n)) return nullptr;
        (i == 1 ? event.seq : event.time) = n.kind == TreeNumber::Kind::kFloat      ? n.f
                                            : n.kind == TreeNumber::Kind::kUnsigned ? static_cast<double>(n.u)
                                                                                    : static_cast<double>(n.i);
        ++at;
        break;
      }
      case 3:
        // The data of a record left out is only read over, not kept.
        if (seen[1] && event.seq < from_seq_) {
          at = token_value(at, skip, depth);
        } else if (strings_in_parser_) {
          FlatSink<true> sink{builder_.impl()};
          at = token_value(at, sink, depth);
          if (at != nullptr && !builder_.impl().value_into(event.data)) at = nullptr;
        } else {
          FlatSink<false> sink{builder_.impl()};
          at = token_value(at, sink, depth);
          if (at != nullptr && !builder_.impl().value_into(event.data)) at = nullptr;
        }
        break;
      case 4:
        if (atom(at, "true"))
          event.ignorable = true;
        else if (!atom(at, "false"))
          return nullptr;
        ++at;
        break;
      default: at = token_value(at, skip, depth); break;
    }
    if (at == nullptr || at >= tokens_end_) return nullptr;
    if (text_[*at] == ',') {
      if (++at >= tokens_end_ || text_[*at] == '}') return nullptr;
    } else if (text_[*at] != '}') {
      return nullptr;
    }
  }
  if (!seen[0] || !seen[1] || !seen[2]) return nullptr;
  return at + 1;
}

}  // namespace

}  // namespace vek::wire
