#include "vek/wire/frame_records.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include <simdjson.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "vek/wire/host_json.hpp"
#include "vek/sys/huge_pages.hpp"

#include "flat_builder.hpp"
#include "records_scan.hpp"

namespace vek::wire {

namespace {

namespace od = simdjson::ondemand;
using Tree = nlohmann::json;

// Frames up to this size are read with one parser kept per thread; a larger one gets a parser of
// its own, so that no thread keeps the buffers of its largest frame.
constexpr std::size_t kKeptFrameParserBytes = 64 * 1024;
// From this size on a frame's event texts are read where its parser unescaped them and the
// parser's strings' buffer (five thirds of the frame) goes to their store. That buffer is then past
// the size the C library always maps on its own, so the part the strings did not fill is address
// space only; a smaller one may lie in pages used before, which it would keep.
constexpr std::size_t kStringsHeldFrameBytes = std::size_t{20} << 20;
// From this size on, a frame whose strings are copied out gives back what is read of it as it is
// read (OnDemandFrame::spend_behind). A smaller one's first pass takes a few MiB at most, and its
// pages, warm from the frame before, are worth more kept.
constexpr std::size_t kSpentFrameBytes = std::size_t{4} << 20;

// The parser's first stage writes the positions of the frame's tokens into a buffer of four bytes
// for each byte of text. For a frame of megabytes that buffer is a mapping of its own, fresh for
// each frame and given back after it, and faulting in the megabytes the tokens fill a page of
// 4 KiB at a time cost about a fifth of decoding a 10 MiB snapshot; in pages of 2 MiB it costs a
// few faults. The parser keeps the buffer to itself, so it is reached through the one door the
// language leaves to a private member: an explicit instantiation's template argument.
// (The same buffer is where the values of the records are read from, see from_tokens.)
using ParserImplementation = std::unique_ptr<simdjson::internal::dom_parser_implementation> od::parser::*;
ParserImplementation parser_implementation();
template <ParserImplementation member>
struct ParserImplementationAccess {
  friend ParserImplementation parser_implementation() { return member; }
};
template struct ParserImplementationAccess<&od::parser::implementation>;
// The buffer its strings are unescaped into (five thirds of a byte for each byte of text), the
// same way.
using ParserStrings = std::unique_ptr<std::uint8_t[]> od::parser::*;
ParserStrings parser_strings();
template <ParserStrings member>
struct ParserStringsAccess {
  friend ParserStrings parser_strings() { return member; }
};
template struct ParserStringsAccess<&od::parser::string_buf>;
// The document's place in the text, whose string position says how far the strings filled that
// buffer.
using DocumentIterator = od::json_iterator od::document::*;
DocumentIterator document_iterator();
template <DocumentIterator member>
struct DocumentIteratorAccess {
  friend DocumentIterator document_iterator() { return member; }
};
template struct DocumentIteratorAccess<&od::document::iter>;
// And that place's token, to move it past a value read without the parser's interface.
using JsonIteratorTokens = od::token_iterator od::json_iterator::*;
JsonIteratorTokens json_iterator_tokens();
template <JsonIteratorTokens member>
struct JsonIteratorTokensAccess {
  friend JsonIteratorTokens json_iterator_tokens() { return member; }
};
template struct JsonIteratorTokensAccess<&od::json_iterator::token>;

// The pages of a long frame's buffers while its records are read. Where the caller gives its text
// up, the text's pages already read move into the strings' buffer a stretch ahead of the strings
// (they are in memory already, so the system need not clear fresh ones for the strings: that costs
// about as much as reading the text), and those that do not go back; the first stretch of the
// strings, which fills before any text is read, and all of them where the text is kept or the
// system moves no pages, are given by helpers a stretch ahead of the strings (not all at once: the
// strings fill less than the text, and the text is still there). So the text and its strings are
// not all held at once.
class FramePages {
 public:
  static constexpr std::size_t kAhead = std::size_t{32} << 20;
  // How far behind the reading the text is kept, and how much of it goes back at once.
  static constexpr std::size_t kBehind = std::size_t{1} << 20;
  static constexpr std::size_t kStep = std::size_t{16} << 20;
  // The strings' part given fresh where the text's pages move to them: as far as the strings may
  // reach before the first of the text goes (they fill no more bytes than the text read).
  static constexpr std::size_t kFresh = kBehind + kStep + 2 * sys::kHugePage;

  FramePages(od::document& doc, std::uint8_t* strings, std::size_t strings_bytes, char* text, std::size_t text_bytes)
      : doc_(&doc), strings_end_(strings + strings_bytes), text_(text), text_bytes_(text_bytes), moving_(text != nullptr) {
    if (!strings) return;
    const std::size_t fresh = moving_ ? std::min(strings_bytes, kFresh) : strings_bytes;
    strings_ahead_ = sys::PagesAhead(strings, fresh, kAhead);
    given_to_ = strings + fresh;
  }
  // After a record: the strings' pages given ahead, the text's read moved to them or given back.
  // False where the strings' room could not be kept whole (nothing more may be read into it).
  bool step() {
    od::json_iterator& it = doc_->*document_iterator();
    std::uint8_t* const strings_at = it.string_buf_loc();
    strings_ahead_.reached(strings_at);
    if (!text_) return true;
    const std::size_t at = *it.position();  // where the next token begins
    if (at < given_back_ + kBehind + kStep || at > text_bytes_) return true;
    // On a huge page's bound where pages move, so that only whole ones do (and none is split).
    char* const to = down(text_ + at - kBehind, moving_ ? sys::kHugePage : 4096);
    if (moving_ && !move_to_strings(text_ + given_back_, to, strings_at)) return false;
    sys::release_pages(text_ + given_back_, to);  // what did not move (what did reads as zeros already)
    given_back_ = static_cast<std::size_t>(to - text_);
    text_gone_ = true;
    return true;
  }
  bool text_gone() const { return text_gone_; }
  // No more of the strings' pages given (before what they left of them goes back).
  void stop() { strings_ahead_.stop(); }

 private:
  template <class T>
  static T* down(T* p, std::uintptr_t to) {
    return reinterpret_cast<T*>(reinterpret_cast<std::uintptr_t>(p) & ~(to - 1));
  }
  template <class T>
  static T* up(T* p, std::uintptr_t to) {
    return reinterpret_cast<T*>((reinterpret_cast<std::uintptr_t>(p) + to - 1) & ~(to - 1));
  }

  // The whole huge pages of the text's [from, to) to the strings' room past what they may have
  // written, as far as kAhead past where they are.
  bool move_to_strings(char* from, char* to, std::uint8_t* strings_at) {
    char* const source = up(from, sys::kHugePage);
    std::uint8_t* const target = std::max(up(given_to_, sys::kHugePage), up(strings_at, sys::kHugePage));
    const bool near_end = static_cast<std::size_t>(strings_end_ - strings_at) <= kAhead;
    std::uint8_t* const limit = down(near_end ? strings_end_ : up(strings_at + kAhead, sys::kHugePage), sys::kHugePage);
    if (source >= down(to, sys::kHugePage) || target >= limit) return true;
    const auto bytes = std::min(static_cast<std::size_t>(down(to, sys::kHugePage) - source), static_cast<std::size_t>(limit - target));
    switch (sys::move_pages(source, target, bytes)) {
      case sys::PagesMoved::moved:
        given_to_ = target + bytes;
        return true;
      case sys::PagesMoved::not_moved:
        // From here on the strings' pages are given fresh, as where the text is kept.
        moving_ = false;
        strings_ahead_ = sys::PagesAhead(given_to_, static_cast<std::size_t>(strings_end_ - given_to_), kAhead);
        strings_ahead_.reached(strings_at);
        return true;
      case sys::PagesMoved::room_lost: break;
    }
    return false;
  }

  od::document* doc_;
  sys::PagesAhead strings_ahead_;
  std::uint8_t* strings_end_;
  std::uint8_t* given_to_ = nullptr;  // the strings' room up to here is given (fresh or moved)
  char* text_;
  std::size_t text_bytes_;
  std::size_t given_back_ = 0;
  bool moving_;
  bool text_gone_ = false;
};

// ---- the fast road ------------------------------------------------------------------------------
//
// The text is read once, front to back, with the fast parser's on-demand interface: every value is
// visited (so nothing the tree road refuses slips through unread), the snapshot's events are filled
// in place (their data into one flat store for the frame) and everything else is built into the
// tree the JSON library would build. Whatever is
// out of the ordinary in the text (a parse error, a key repeated in the frame's or the snapshot's
// own fields, nesting past the limit, a number it cannot keep as the tree would) ends the fast road
// without a word, and the tree road decides and words the outcome. An event that does not read
// straight is built into a tree and read by the record reader on its own, the other records
// staying on the fast road. The snapshot's records themselves are mostly read from the positions
// of the parser's first pass without its interface (from_tokens), the interface reading only what
// that reading leaves.

class OnDemandFrame {
 public:
  static constexpr std::size_t kRecordsBeforeRoom = 64;
  // The nesting of the member that may carry a snapshot.
  static constexpr int kMemberDepth = 2;
  // `strings_in_parser`: the events' strings are read where the parser unescapes them, the parser's
  // buffer then handed to their store (hold()), instead of being copied into the store.
  // `from_seq`: the records of lower sequence numbers are left out (their data read over, not kept).
  OnDemandFrame(std::string_view member, bool strings_in_parser, double from_seq)
      : member_(member), strings_in_parser_(strings_in_parser), from_seq_(from_seq) {}

  void hold(std::unique_ptr<std::uint8_t[]> parser_strings) { builder_.hold(std::move(parser_strings)); }
  // How many values the frame's trees (all but the records' events read straight) may take
  // together: host_json_value_budget of the frame's size.
  void budget_trees(std::size_t values) { tree_values_left_ = values; }
  void pages(FramePages* pages) { pages_ = pages; }
  // A frame read by a parser of its own, whose records are read in the order they lie and copied
  // out: what the parser's first pass found before the records read (and the text before them,
  // where it is given: `text`, or null) is read no more, and goes back to the system as the records
  // are read. Of a long snapshot of small events that first pass is larger than the text.
  void spend_behind(char* text) {
    spend_behind_ = true;
    spent_text_ = text;
    spent_text_to_ = text;
  }
  // The frame's text as the reader's own (given up, or a copy): a long string of it goes back to
  // the system as it is unescaped into the store (see string_into_store).
  void spend_long_strings(char* text) { long_strings_text_ = text; }
  // Whether pages of the text given to spend_behind (or spend_long_strings) went.
  bool text_spent() const { return text_spent_; }
  // The text the parser reads and its first pass: the records are read from them directly.
  void tokens(od::document& doc, std::string_view text, const simdjson::internal::dom_parser_implementation& parser) {
    iter_ = &(doc.*document_iterator());
    text_ = text.data();
    text_size_ = text.size();
    tokens_end_ = parser.structural_indexes.get() + parser.n_structural_indexes;
    parser_impl_ = &parser;
    spent_tokens_to_ = parser.structural_indexes.get();
  }

  bool read(od::document& doc, FrameWithRecords& out) {
    od::object root;
    if (doc.get_object().get(root)) return false;
    out.frame = Tree::object();
    const bool read = each_field_once(root, out.frame, [&](std::string_view key, od::value& value, od::json_type type, Tree& slot) {
      if (key == member_ && type == od::json_type::object) return read_member(value, slot, out.records);
      return tree(value, slot, 1);
    });
    // Nothing but white space after the value; nothing read again from a long string's text that went.
    const char* rest = nullptr;
    return read && !spoiled_ && doc.current_location().get(rest) == simdjson::OUT_OF_BOUNDS;
  }

 private:
  // The member that may carry a snapshot. Its "type" may come before or after its "records": the
  // records are read as events when they come first, and the road given up if it then turns out
  // to be no snapshot.
  bool read_member(od::value& v, Tree& out, std::optional<std::vector<SessionWireEvent>>& records) {
    od::object obj;
    if (v.get_object().get(obj)) return false;
    constexpr int depth = kMemberDepth;
    out = Tree::object();
    enum class Kind { kUnknown, kSnapshot, kOther } kind = Kind::kUnknown;
    const bool read = each_field_once(obj, out, [&](std::string_view key, od::value& value, od::json_type type, Tree& slot) {
      if (key == "records" && kind != Kind::kOther && type == od::json_type::array) {
        std::vector<SessionWireEvent> events;
        if (!read_records(value, events, depth)) return false;
        records = std::move(events);
        slot = Tree::array();
        return true;
      }
      if (!tree(value, slot, depth)) return false;
      if (key == "type") kind = slot.is_string() && slot.get_ref<const std::string&>() == "snapshot" ? Kind::kSnapshot : Kind::kOther;
      return true;
    });
    return read && (!records || kind == Kind::kSnapshot);
  }

  // Hands each field of `obj` with its value's type and the slot of `out` (an object) it goes
  // into to `each`; false when a key comes twice or `each` gives false.
  template <class Each>
  static bool each_field_once(od::object& obj, Tree& out, Each each) {
    auto& fields = out.get_ref<Tree::object_t&>();
    for (auto item : obj) {
      od::field* field = in_place(item);
      std::string_view key;
      if (field == nullptr || !key_of(*field, key)) return false;
      auto [it, fresh] = fields.try_emplace(std::string(key));
      od::json_type type;
      if (!fresh || field->value().type().get(type)) return false;
      if (!each(key, field->value(), type, it->second)) return false;
    }
    return true;
  }

  // `piece`: the records are a piece of the snapshot's (read_piece), not all of them.
  bool read_records(od::value& v, std::vector<SessionWireEvent>& out, int depth, bool piece = false) {
    od::array items;
    if (v.get_array().get(items)) return false;
    if (++depth > kHostJsonMaxDepth) return false;
    // Room for the events is made once, for as many as the text left holds at the rate of the
    // first few records (and an eighth more), instead of the events being moved again and again as
    // they come: a long snapshot holds a hundred thousand. (Not where records are left out.)
    if (!piece || !pieces_begun_) {
      pieces_begun_ = piece;
      counted_ = 0;
      room_made_ = iter_ == nullptr || from_seq_ != kAllRecords;
      records_from_ = room_made_ ? 0 : *iter_->position();
    }
    for (auto element : items) {
      count_record(out, iter_ ? *iter_->position() : 0);
      od::value* record = in_place(element);
      if (record != nullptr && from_tokens([&](od::token_position at) { return token_records(at, out, depth); })) {
        if (pages_ && !pages_->step()) return false;
        continue;
      }
      od::json_type type;
      if (record == nullptr || record->type().get(type)) return false;
      if (type != od::json_type::object) {  // no record: left out, once read
        if (!skip(*record, depth)) return false;
        continue;
      }
      od::object obj;
      if (record->get_object().get(obj) || depth + 1 > kHostJsonMaxDepth) return false;
      // The event is read in its place at the end of `out`, which it leaves when it does not read;
      // of a repeated "event" the last counts, as in the tree.
      bool kept = false;
      for (auto item : obj) {
        od::field* field = in_place(item);
        std::string_view key;
        if (field == nullptr || !key_of(*field, key)) return false;
        if (is_key(key, "event")) {
          if (kept) out.pop_back();
          if (!read_event(field->value(), out.emplace_back(), kept, depth + 1)) return false;
          if (!kept || out.back().seq < from_seq_) {
            out.pop_back();
            kept = false;
          }
        } else {
          if (!skip(field->value(), depth + 1)) return false;
        }
      }
      if (pages_ && !pages_->step()) return false;
    }
    // (The first piece's records count alone: the next one's places are in a text of its own.)
    if (piece) room_made_ = true;
    else records_read(out);
    return true;
  }

 public:
  // A piece of the snapshot's records, `[` and `]` around them, read as a document of its own
  // (after tokens() on it) onto `out`, as the frame's records would be read where they lie.
  // `rest`: the bytes of the records after it, for the room made for the events.
  bool read_piece(od::document& doc, std::vector<SessionWireEvent>& out, std::size_t rest) {
    od::value v;
    if (doc.get_value().get(v)) return false;
    records_after_ = rest;
    const char* end = nullptr;
    return read_records(v, out, kMemberDepth, true) && doc.current_location().get(end) == simdjson::OUT_OF_BOUNDS;
  }
  // After the last one.
  void records_read(std::vector<SessionWireEvent>& out) {
    // The room made from the first records' sizes is let go of where it was more than the rest
    // took by a sixteenth: a long session keeps its events as long as it stays open.
    if (out.capacity() - out.size() > out.size() / 16) out.shrink_to_fit();
  }

 private:

  // One event into `event` (a fresh one), `kept` telling whether it reads. One in object form with
  // every field it needs, once and of its type, is read straight into the event; any other is
  // built into a tree (from the point where it turns out so) and read by the record reader, as the
  // tree road reads it. False only where the text itself is out of the ordinary.
  bool read_event(od::value& v, SessionWireEvent& event, bool& kept, int depth) {
    kept = false;
    od::json_type type;
    if (v.type().get(type)) return false;
    if (type != od::json_type::object) {
      Tree whole;
      if (!tree(v, whole, depth)) return false;
      kept = read_odd_event(std::move(whole), event);
      return true;
    }
    od::object obj;
    if (v.get_object().get(obj) || ++depth > kHostJsonMaxDepth) return false;
    std::array<bool, 5> seen{};
    std::optional<Tree> odd;
    bool data_passed_over = false;
    for (auto item : obj) {
      od::field* field = in_place(item);
      std::string_view key;
      if (field == nullptr || !key_of(*field, key)) return false;
      const std::size_t i = event_key(key);
      od::value& value = field->value();
      if (!odd && i < seen.size() && !seen[i]) {
        od::json_type got;
        if (value.type().get(got)) return false;
        if (i == 3 || got == kEventFieldTypes[i]) {
          // The data of a record left out is only read over, not kept (the record is dropped once
          // read): the frame is refused as it would be without leaving it out.
          if (i == 3 && seen[1] && event.seq < from_seq_) {
            if (!skip(value, depth)) return false;
            data_passed_over = seen[i] = true;
            continue;
          }
          if (!read_event_field(i, value, event, depth)) return false;
          seen[i] = true;
          continue;
        }
      }
      if (!odd && i == seen.size()) {
        if (!skip(value, depth)) return false;
        continue;
      }
      // An event out of the ordinary whose data was passed over is the tree road's to read.
      if (!odd && data_passed_over) return false;
      if (!odd) odd = event_tree(std::move(event), seen);
      auto& fields = odd->get_ref<Tree::object_t&>();
      Tree& slot = fields[std::string(key)];
      slot = Tree();
      if (!tree(value, slot, depth)) return false;
    }
    if (!odd && seen[0] && seen[1] && seen[2]) {
      kept = true;
      return true;
    }
    if (data_passed_over) return false;
    kept = read_odd_event(odd ? std::move(*odd) : event_tree(std::move(event), seen), event);
    return true;
  }

  // What each of the event's fields read straight must be ("data" may be anything).
  static constexpr std::array<od::json_type, 5> kEventFieldTypes = {
      od::json_type::string, od::json_type::number, od::json_type::number, od::json_type::null,
      od::json_type::boolean};

  bool read_event_field(std::size_t i, od::value& value, SessionWireEvent& out, int depth) {
    switch (i) {
      case 0: {
        std::string_view text;
        if (!string(value, text)) return false;
        out.kind = text;
        return true;
      }
      case 1: return number(value, out.seq);
      case 2: return number(value, out.time);
      case 3: {
        return flat(value, depth) && builder_.impl().value_into(out.data);
      }
      default: return !value.get_bool().get(out.ignorable);
    }
  }

  // The fields of an event read so far, as the tree holds them (the reader takes a number of any
  // kind to the same double).
  static Tree event_tree(SessionWireEvent&& event, const std::array<bool, 5>& seen) {
    Tree t = Tree::object();
    if (seen[0]) t["type"] = event.kind.str();
    if (seen[1]) t["seq"] = event.seq;
    if (seen[2]) t["time"] = event.time;
    if (seen[3]) t["data"] = event.data.to_json();
    if (seen[4]) t["ignorable"] = event.ignorable;
    return t;
  }

  static bool read_odd_event(Tree whole, SessionWireEvent& out) {
    auto event = read_session_wire_event(std::move(whole));
    if (!event.ok()) return false;
    out = std::move(event).value();
    return true;
  }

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
    while (!token.empty() && (token.back() == ' ' || token.back() == '\n' || token.back() == '\r' || token.back() == '\t'))
      token.remove_suffix(1);
    // At most 15 digits and no exponent: the digits and the power of ten are both exact doubles,
    // so every correct parser gives the same one quotient.
    int digits = 0;
    bool plain = true;
    for (char c : token) {
      if (c >= '0' && c <= '9') ++digits;
      else if (c == 'e' || c == 'E') plain = false;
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
    while (at != end && static_cast<unsigned char>(*at - '0') <= 9) digits = digits * 10 + static_cast<unsigned>(*at++ - '0');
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
    static constexpr std::uint64_t kIntegerPowersOfTen[] = {
        1,           10,           100,           1000,           10000,           100000,
        1000000,     10000000,     100000000,     1000000000,     10000000000,     100000000000,
        1000000000000, 10000000000000, 100000000000000, 1000000000000000};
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
      const double value = zeros ? static_cast<double>(whole_digits) : static_cast<double>(digits) / kPowersOfTen[fraction];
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
      case od::number_type::floating_point_number: out.kind = TreeNumber::Kind::kFloat; return floating(token, n, out.f);
    }
    return false;
  }

  // Walks any value into `sink` (a FlatBuilder or a sink of the same calls), every value read.
  template <class Sink>
  static bool walk(od::value& v, Sink& sink, int depth) {
    od::json_type type;
    if (v.type().get(type)) return false;
    switch (type) {
      case od::json_type::object: {
        od::object obj;
        if (v.get_object().get(obj) || ++depth > kHostJsonMaxDepth) return false;
        sink.open_object();
        for (auto item : obj) {
          od::field* field = in_place(item);
          std::string_view key;
          if (field == nullptr || !key_of(*field, key)) return false;
          sink.key(key);
          if (!walk(field->value(), sink, depth) || spent(sink)) return false;
        }
        sink.close();
        return true;
      }
      case od::json_type::array: {
        od::array items;
        if (v.get_array().get(items) || ++depth > kHostJsonMaxDepth) return false;
        sink.open_array();
        for (auto element : items) {
          od::value* item = in_place(element);
          if (item == nullptr || !walk(*item, sink, depth) || spent(sink)) return false;
        }
        sink.close();
        return true;
      }
      case od::json_type::string: {
        std::string_view text;
        if constexpr (Sink::kIntoParserStrings) {
          if (v.get_string().get(text)) return false;
        } else if (!string(v, text)) {
          return false;
        }
        sink.string(text);
        return true;
      }
      case od::json_type::number: {
        TreeNumber n;
        if (!tree_number(v, n)) return false;
        switch (n.kind) {
          case TreeNumber::Kind::kSigned: sink.signed_integer(n.i); return true;
          case TreeNumber::Kind::kUnsigned: sink.unsigned_integer(n.u); return true;
          case TreeNumber::Kind::kFloat: sink.floating(n.f); return true;
        }
        return false;
      }
      case od::json_type::boolean: {
        bool b = false;
        if (v.get_bool().get(b)) return false;
        sink.boolean(b);
        return true;
      }
      case od::json_type::null: {
        bool null = false;
        if (v.is_null().get(null) || !null) return false;
        sink.null();
        return true;
      }
    }
    return false;
  }

  // Builds the tree the JSON library builds: keys in byte order, the last of a repeated key kept.
  class TreeSink {
   public:
    static constexpr bool kIntoParserStrings = false;
    // `left`: how many more values the frame's trees may take, spent by this one.
    TreeSink(Tree& root, std::size_t& left) : root_(root), left_(left) {}
    bool spent() const { return spent_; }
    void key(std::string_view key) { key_ = key; }
    void null() { slot() = nullptr; }
    void boolean(bool b) { slot() = b; }
    void signed_integer(std::int64_t i) { slot() = static_cast<Tree::number_integer_t>(i); }
    void unsigned_integer(std::uint64_t u) { slot() = static_cast<Tree::number_unsigned_t>(u); }
    void floating(double f) { slot() = static_cast<Tree::number_float_t>(f); }
    void string(std::string_view text) { slot() = Tree::string_t(text); }
    void open_array() { open(Tree::array()); }
    void open_object() { open(Tree::object()); }
    void close() { open_.pop_back(); }

   private:
    void open(Tree container) {
      Tree& at = slot();
      at = std::move(container);
      open_.push_back(&at);
    }
    Tree& slot() {
      if (left_ == 0) {
        spent_ = true;
        return past_;
      }
      --left_;
      if (open_.empty()) return root_;
      Tree& parent = *open_.back();
      if (parent.is_array()) return parent.get_ref<Tree::array_t&>().emplace_back();
      auto& fields = parent.get_ref<Tree::object_t&>();
      // Keys mostly come in order (the Host's writer sorts them): a key past the last one goes in
      // at the end without a search.
      if (fields.empty() || fields.rbegin()->first < key_)
        return fields.emplace_hint(fields.end(), std::piecewise_construct, std::forward_as_tuple(key_), std::forward_as_tuple())
            ->second;
      auto [it, fresh] = fields.try_emplace(std::string(key_));
      if (!fresh) it->second = Tree();
      return it->second;
    }
    Tree& root_;
    std::size_t& left_;
    bool spent_ = false;
    Tree past_;  // where values past the budget go, the walk stopping at the next
    std::vector<Tree*> open_;  // the containers being filled, outermost first
    std::string_view key_;
  };

  // Keeps nothing: for values read only to be checked.
  struct SkipSink {
    static constexpr bool kIntoParserStrings = false;
    void key(std::string_view) {}
    void null() {}
    void boolean(bool) {}
    void signed_integer(std::int64_t) {}
    void unsigned_integer(std::uint64_t) {}
    void floating(double) {}
    void string(std::string_view) {}
    void open_array() {}
    void open_object() {}
    void close() {}
  };

  // Whether a sink has spent the values it may take (a tree's budget), so that the walk stops.
  template <class Sink>
  static bool spent(const Sink& sink) {
    if constexpr (requires { sink.spent(); }) return sink.spent();
    else return false;
  }

  // A tree of the frame's, within the values its trees may take: a frame of many small values
  // (whose tree costs tens of times its bytes) is left to the tree road, which refuses it.
  bool tree(od::value& v, Tree& out, int depth) {
    TreeSink sink(out, tree_values_left_);
    return walk(v, sink, depth) && !sink.spent();
  }
  static bool skip(od::value& v, int depth) {
    SkipSink sink;
    return walk(v, sink, depth);
  }
  // Builds the events' data into the store, its strings copied in, or (kIntoParserStrings) read
  // where the parser unescaped them. The keys and strings lie in the frame's text or the parser's
  // strings, both with room after them: they are read a word or a chunk at a time.
  template <bool kInParser>
  struct FlatSink {
    static constexpr bool kIntoParserStrings = kInParser;
    FlatBuilder::Impl& to;
    void key(std::string_view key) { to.padded_key(key); }
    void null() { to.null(); }
    void boolean(bool b) { to.boolean(b); }
    void signed_integer(std::int64_t i) { to.signed_integer(i); }
    void unsigned_integer(std::uint64_t u) { to.unsigned_integer(u); }
    void floating(double f) { to.floating(f); }
    void string(std::string_view text) {
      if constexpr (kInParser) to.string_in_place(text);
      else to.padded_string(text);
    }
    void open_array() { to.open_array(); }
    void open_object() { to.open_object(); }
    void close() { to.close(); }
  };
  bool flat(od::value& v, int depth) {
    if (strings_in_parser_) {
      FlatSink<true> sink{builder_.impl()};
      return from_tokens([&](od::token_position at) { return token_value(at, sink, depth); }) || walk(v, sink, depth);
    }
    FlatSink<false> sink{builder_.impl()};
    return from_tokens([&](od::token_position at) { return token_value(at, sink, depth); }) || walk(v, sink, depth);
  }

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
  bool from_tokens(Read read) {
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
  od::token_position token_value(od::token_position at, Sink& sink, int depth) {
    if (at >= tokens_end_) return nullptr;
    const char* p = text_ + *at;
    switch (*p) {
      case '{':
      case '[': {
        const bool object = *p == '{';
        const char end = object ? '}' : ']';
        if (++depth > kHostJsonMaxDepth || ++at >= tokens_end_) return nullptr;
        if (object) sink.open_object();
        else sink.open_array();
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
  bool token_key(od::token_position at, std::string_view& key) const {
    if (at + 1 >= tokens_end_) return false;
    const char* k = text_ + *at;
    if (*k != '"') return false;
    const std::size_t size = quote_or_backslash(k + 1);
    if (k[1 + size] != '"' || text_[at[1]] != ':') return false;
    key = std::string_view(k + 1, size);
    return true;
  }

  // A string of more bytes than this (a long reply's text), where its strings are copied into the
  // store, is unescaped straight into the store: not into the parser's strings first and copied from
  // there, which held it a third time while the frame was read.
  static constexpr std::size_t kUnescapedIntoStore = std::size_t{32} << 10;
  // The string whose opening quote is at `p` and whose `bytes` run to the next token, into `to`'s
  // store: where it lies when it has no escapes, else unescaped into room of its written size (no
  // unescaped string is longer), with the room the unescaping writes past its end.
  // Where the text is the reader's own, such a string is unescaped a slice at a time, each slice's
  // end marked by a quote written over the byte there for the while (where no escape is near), and
  // the text's pages behind each slice go back: the frame's text and its copy in the store are not
  // both held whole.
  bool string_into_store(const char* p, std::size_t bytes, FlatBuilder::Impl& to) {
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
  // A slice of such a string, and the bytes around a slice's end without an escape (the longest,
  // a pair of \u escapes, has twelve).
  static constexpr std::size_t kSliceBytes = std::size_t{256} << 10;
  static constexpr std::size_t kEscapeBytes = 16;

  // The string whose opening quote is at `p`: one without escapes where it lies (unless
  // `kInParser`), else unescaped into the parser's strings by its own unescaping.
  template <bool kInParser>
  bool token_string(const char* p, std::string_view& text) {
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

  bool token_number(od::token_position at, TreeNumber& n) const {
    if (at + 1 >= tokens_end_) return false;
    const char* p = text_ + *at;
    return plain_number(std::string_view(p, static_cast<std::size_t>(text_ + at[1] - p)), n);
  }

  // Whether the token at `at` is `word` and white space up to the next token.
  template <std::size_t N>
  bool atom(od::token_position at, const char (&word)[N]) const {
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
  od::token_position token_record(od::token_position at, std::vector<SessionWireEvent>& out, int depth) {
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

  // A record more counted, whose text begins at `at`: at the few first, room for the events is made.
  void count_record(std::vector<SessionWireEvent>& out, std::size_t at) {
    if (room_made_ || ++counted_ < kRecordsBeforeRoom) return;
    room_made_ = true;
    const std::size_t per_record = (at - records_from_) / (kRecordsBeforeRoom - 1) + 1;
    if (at > records_from_ && text_size_ > at)
      out.reserve(out.size() + (text_size_ - at + records_after_) / per_record * 9 / 8 + 16);
  }

  // The records from `at` (the first one's) read from the tokens one after another as
  // token_record reads them, as far as they read so: past the last one read (null when the first
  // did not), the parser's strings and the builder as after it. Where the pages of a long frame go
  // as it is read, one record only, the pages stepped after each.
  od::token_position token_records(od::token_position at, std::vector<SessionWireEvent>& out, int depth) {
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
  static constexpr std::size_t kSpendStep = std::size_t{256} << 10;  // tokens (a MiB of them)
  static constexpr std::size_t kSpendMargin = std::size_t{16} << 10;
  void spend(od::token_position next) {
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
  od::token_position token_event(od::token_position at, SessionWireEvent& event, int depth) {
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
          if (atom(at, "true")) event.ignorable = true;
          else if (!atom(at, "false")) return nullptr;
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

  std::string_view member_;
  bool strings_in_parser_ = false;
  double from_seq_ = -std::numeric_limits<double>::infinity();
  // The events' data, all in one store.
  FlatBuilder builder_;
  std::size_t tree_values_left_ = kHostJsonLeastValues;
  FramePages* pages_ = nullptr;
  // The records counted so far, whether room was made for them, and where their text begins.
  std::size_t counted_ = 0;
  bool room_made_ = true;
  std::size_t records_from_ = 0;
  // Read in pieces: whether the first one was begun, and the records' bytes after the one read.
  bool pieces_begun_ = false;
  std::size_t records_after_ = 0;
  // The parser's first pass, where records are read from it directly (from_tokens).
  od::json_iterator* iter_ = nullptr;
  const char* text_ = nullptr;
  std::size_t text_size_ = 0;
  od::token_position tokens_end_ = nullptr;
  const simdjson::internal::dom_parser_implementation* parser_impl_ = nullptr;
  // What spend_behind gave and how far it went.
  bool spend_behind_ = false;
  od::token_position spent_tokens_to_ = nullptr;
  char* spent_text_ = nullptr;
  char* spent_text_to_ = nullptr;
  bool text_spent_ = false;
  const char* long_strings_text_ = nullptr;
  std::size_t strings_sliced_ = 0;  // slices of long strings whose text went
  bool spoiled_ = false;            // a read from the tokens failed after such text went
};

// Allocates a parser of its own for `bytes` of text, the part of its token buffer that lies in
// whole huge pages backed by them where the system gives them on request.
bool allocate_frame_parser(od::parser& parser, std::size_t bytes) {
  if (parser.allocate(bytes, parser.max_depth())) return false;
#if defined(MADV_HUGEPAGE)
  const auto& implementation = parser.*parser_implementation();
  const std::size_t size = bytes * sizeof(std::uint32_t);  // the buffer holds at least a token a byte
  if (implementation && implementation->structural_indexes && size >= sys::kHugePagesFrom)
    sys::advise_huge_pages(implementation->structural_indexes.get(), size);
  // The strings' buffer: larger than the text, so a mapping of its own from the same size on.
  if (const auto& strings = parser.*parser_strings(); strings && bytes >= sys::kHugePagesFrom)
    sys::advise_huge_pages(strings.get(), bytes);
#endif
  return true;
}

}  // namespace

namespace {

std::optional<FrameWithRecords> read_whole(std::string_view text, std::string_view member, std::size_t allocated,
                                           double from_seq, char* given_up, bool* gone);

// A snapshot frame of many records, its text given up, read in pieces of about kPieceBytes of
// them: the parser's first pass (of about the text's size again for small records) is only ever
// made of one piece, not of the whole text before any of it is read, and the text goes behind them. The frame without its records is read first as a frame
// of its own, then each piece, with `[` and `]` around it, as an array of its own, into the same
// events; where the records are not found so, or anything does not read, nothing is given, and
// the frame is read whole as before (unless pages of the text given up went, `gone`).
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
// As told by read_records_in_pieces (for the frames of its size on, in pieces of its size).
std::atomic<std::size_t> pieces_from{kSpentFrameBytes};
std::atomic<std::size_t> piece_bytes{kPieceBytes};
std::optional<FrameWithRecords> read_in_pieces(std::string_view text, std::string_view member, double from_seq, char* given_up,
                                               bool& gone) {
  constexpr std::size_t npos = std::string_view::npos;
  const std::size_t piece_size = piece_bytes.load(std::memory_order_relaxed);
  const std::size_t open = detail::snapshot_records_open(text, member);
  if (open == npos) return std::nullopt;
  const std::size_t close = detail::snapshot_records_close(text, open);
  if (close == npos) return std::nullopt;
  std::optional<FrameWithRecords> out;
  {
    std::string head;
    head.reserve(open + 1 + (text.size() - close) + kFrameTextSlack);
    head.append(text, 0, open + 1);
    head.append(text, close);
    out = read_whole(head, member, head.capacity(), from_seq, nullptr, nullptr);
  }
  if (!out || !out->records || !out->records->empty()) return std::nullopt;
  std::vector<SessionWireEvent>& events = *out->records;
  std::size_t at = detail::json_space_end(text, open + 1);
  if (at == close) return out;
  OnDemandFrame reader(member, false, from_seq);
  reader.budget_trees(host_json_value_budget(text.size()));
  od::parser parser;
  if (!allocate_frame_parser(parser, 2 * piece_size)) return std::nullopt;
  std::string piece;
  char* released = given_up;  // the text given up before here went
  bool last = false;
  // Past a record that ends at `end`: the records end there (`last`), or `at` is where the next
  // one begins; false where neither a comma nor the records' end follows it.
  const auto past = [&](std::size_t end) {
    const std::size_t next = detail::json_space_end(text, end);
    if (next == close) return last = true;
    if (next > close || text[next] != ',') return false;
    at = detail::json_space_end(text, next + 1);
    return at < close;
  };
  while (!last) {
    // The records from `at` until they fill a piece (one at least), and where the next begins:
    // the first to end past the piece's size found by the bracket scan, the last ones one by one.
    const std::size_t from = at;
    std::size_t end = detail::json_container_end_from(text, from, from + piece_size);
    const bool scanned = end != npos && end < close;
    if (scanned && !past(end)) return std::nullopt;
    while (!scanned) {
      end = detail::json_value_end(text, at);
      if (end == npos || end > close || !past(end)) return std::nullopt;
      if (last || end - from >= piece_size) break;
    }
    piece.reserve(end - from + 2 + simdjson::SIMDJSON_PADDING);
    piece.assign(1, '[');
    piece.append(text, from, end - from);
    piece.push_back(']');
    od::document doc;
    if (parser.iterate(piece.data(), piece.size(), piece.capacity()).get(doc)) return std::nullopt;
    const auto& implementation = parser.*parser_implementation();
    if (!implementation) return std::nullopt;
    reader.tokens(doc, piece, *implementation);
    if (!reader.read_piece(doc, events, last ? 0 : close - at)) return std::nullopt;
    // The text given up behind the records read goes (its whole pages).
    if (given_up != nullptr && !last) {
      char* const to = given_up + at;
      if (to - released >= static_cast<std::ptrdiff_t>(piece_size)) {
        sys::release_pages(released, to);
        released = to;
        gone = true;
      }
    }
  }
  reader.records_read(events);
  return out;
}

// The fast road. `given_up`: the caller's text, whose pages may go as it is read (`gone` then
// tells whether any went).
std::optional<FrameWithRecords> read_fast(std::string_view text, std::string_view member, std::size_t allocated,
                                          double from_seq, char* given_up, bool* gone) {
  // (Only a text given up: one its caller keeps is there whole anyway, and reading it whole at
  // once is a few percent faster than finding and copying out its pieces.)
  if (given_up != nullptr && text.size() >= pieces_from.load(std::memory_order_relaxed) && text.size() < kStringsHeldFrameBytes && !std::memchr(text.data(), '\0', text.size())) {
    bool went = false;
    auto pieces = read_in_pieces(text, member, from_seq, given_up, went);
    if (gone) *gone = went;
    if (pieces || went) return pieces;
  }
  return read_whole(text, member, allocated, from_seq, given_up, gone);
}

// The fast road on the whole text at once.
std::optional<FrameWithRecords> read_whole(std::string_view text, std::string_view member, std::size_t allocated,
                                           double from_seq, char* given_up, bool* gone) {
  static_assert(kFrameTextSlack >= simdjson::SIMDJSON_PADDING);
  if (std::memchr(text.data(), '\0', text.size())) return std::nullopt;  // the tree road words it
  // A long frame without a snapshot's records is a tree: its values are counted before the parser's
  // first pass, which for a text of small values is four times its size (the tree road refuses it).
  if (text.size() > kSpentFrameBytes && detail::snapshot_records_open(text, member) == std::string_view::npos &&
      past_host_json_value_budget(text))
    return std::nullopt;
  thread_local od::parser kept;
  std::optional<od::parser> own;
  od::parser* parser = &kept;
  if (text.size() > kKeptFrameParserBytes) {
    parser = &own.emplace();
    if (!allocate_frame_parser(*parser, text.size())) return std::nullopt;
  }
  std::optional<simdjson::padded_string> copy;
  simdjson::padded_string_view padded(text.data(), text.size(), std::max(allocated, text.size()));
  if (padded.padding() < simdjson::SIMDJSON_PADDING) {
    copy.emplace(text);
    padded = simdjson::padded_string_view(copy->data(), copy->size(), copy->size() + simdjson::SIMDJSON_PADDING);
  }
  const bool held = parser != &kept && text.size() >= kStringsHeldFrameBytes;
  // The strings fill at most as many bytes as the text has (each is no longer unescaped than
  // written, its end mark in place of its quotes): those pages are given as they are about to be
  // filled, and what the strings left of them is given back once they are read. A copy of the
  // text, or a text given up, goes back as it is read.
  std::uint8_t* strings = held ? (parser->*parser_strings()).get() : nullptr;
  char* spent = !held ? nullptr : copy ? copy->data() : given_up;
  od::document doc;
  if (parser->iterate(padded).get(doc)) return std::nullopt;
  FrameWithRecords out;
  OnDemandFrame reader(member, held, from_seq);
  reader.budget_trees(host_json_value_budget(text.size()));
  if (const auto& implementation = parser->*parser_implementation()) reader.tokens(doc, std::string_view(padded.data(), padded.size()), *implementation);
  std::optional<FramePages> pages;
  if (strings) reader.pages(&pages.emplace(doc, strings, text.size(), spent, text.size()));
  else if (parser != &kept && text.size() >= kSpentFrameBytes) reader.spend_behind(copy ? copy->data() : given_up);
  if (!strings && (copy || given_up)) reader.spend_long_strings(copy ? copy->data() : given_up);
  const bool read = reader.read(doc, out);
  if (gone) *gone = (pages && pages->text_gone() && spent == given_up) || (!copy && given_up && reader.text_spent());
  if (!read) return std::nullopt;
  if (pages) pages->stop();
  if (strings) {
    sys::release_pages((doc.*document_iterator()).string_buf_loc(), strings + text.size());
    reader.hold(std::move(parser->*parser_strings()));
  }
  return out;
}

}  // namespace

void read_records_in_pieces(std::size_t from_bytes, std::size_t bytes) {
  pieces_from.store(from_bytes == 0 ? kSpentFrameBytes : from_bytes, std::memory_order_relaxed);
  piece_bytes.store(bytes == 0 ? kPieceBytes : bytes, std::memory_order_relaxed);
}

std::optional<FrameWithRecords> read_frame_with_records_fast(std::string_view text, std::string_view member,
                                                             std::size_t allocated, double from_seq) {
  return read_fast(text, member, allocated, from_seq, nullptr, nullptr);
}

std::size_t frame_value_budget(std::string_view text, std::string_view member) {
  std::size_t records = 0;
  if (const std::size_t open = detail::snapshot_records_open(text, member); open != std::string_view::npos) {
    const std::size_t close = detail::snapshot_records_close(text, open);
    if (close != std::string_view::npos && close > open) records = close - open;
  }
  return host_json_value_budget(text.size() - records) + records / kRecordBytesPerValue;
}

bool past_frame_value_budget(std::string_view text, std::string_view member) {
  return past_host_json_value_budget(text, frame_value_budget(text, member));
}

std::optional<FrameWithRecords> decode_frame_with_records_via_tree(std::string_view text, std::string_view member,
                                                                   double from_seq) {
  auto frame = decode_host_frame(text, frame_value_budget(text, member));
  if (!frame) return std::nullopt;
  FrameWithRecords out{std::move(*frame), std::nullopt};
  if (!out.frame.is_object()) return out;
  auto m = out.frame.find(std::string(member));
  if (m == out.frame.end() || !m->is_object()) return out;
  auto type = m->find("type");
  auto records = m->find("records");
  if (type != m->end() && type->is_string() && type->get_ref<const std::string&>() == "snapshot" &&
      records != m->end() && records->is_array()) {
    out.records = session_page_events(std::move(*records));
    *records = Tree::array();
    std::erase_if(*out.records, [from_seq](const SessionWireEvent& e) { return e.seq < from_seq; });
  }
  return out;
}

std::optional<FrameWithRecords> decode_frame_with_records(std::string_view text, std::string_view member,
                                                          double from_seq) {
  if (auto fast = read_frame_with_records_fast(text, member, 0, from_seq)) return fast;
  return decode_frame_with_records_via_tree(text, member, from_seq);
}

std::optional<FrameWithRecords> decode_frame_with_records(const std::string& text, std::string_view member,
                                                          double from_seq) {
  if (auto fast = read_frame_with_records_fast(text, member, text.capacity(), from_seq)) return fast;
  return decode_frame_with_records_via_tree(text, member, from_seq);
}

std::optional<FrameWithRecords> decode_frame_giving_up_text(std::string& text, std::string_view member, bool& text_gone) {
  text_gone = false;
  if (auto fast = read_fast(text, member, text.capacity(), kAllRecords, text.data(), &text_gone)) return fast;
  if (text_gone) return std::nullopt;
  return decode_frame_with_records_via_tree(text, member);
}

namespace {

bool same_number(double a, double b) { return a == b && std::signbit(a) == std::signbit(b); }

bool same_tree(const Tree& a, const Tree& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Tree::value_t::object: {
      if (a.size() != b.size()) return false;
      for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
        if (ia.key() != ib.key() || !same_tree(*ia, *ib)) return false;
      return true;
    }
    case Tree::value_t::array:
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_tree(a[i], b[i])) return false;
      return true;
    case Tree::value_t::number_float: return same_number(a.get<double>(), b.get<double>());
    default: return a == b;
  }
}

}  // namespace

bool identical(const FrameWithRecords& a, const FrameWithRecords& b) {
  if (!same_tree(a.frame, b.frame) || a.records.has_value() != b.records.has_value()) return false;
  if (!a.records) return true;
  if (a.records->size() != b.records->size()) return false;
  for (std::size_t i = 0; i < a.records->size(); ++i) {
    const auto& x = (*a.records)[i];
    const auto& y = (*b.records)[i];
    if (x.kind != y.kind || !same_number(x.seq, y.seq) || !same_number(x.time, y.time) || x.ignorable != y.ignorable ||
        !vek::wire::identical(*x.data, *y.data))
      return false;
  }
  return true;
}

}  // namespace vek::wire
