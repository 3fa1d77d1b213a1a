// The frame reader of the fast road: one frame's text read once with the parser's on-demand
// interface and from its first pass, the snapshot's events filled in place. Part of
// frame_records.cpp, the one file that includes it (its names are that file's own). The sinks its
// walks fill are in value_sinks.hpp, its reads from the parser's first pass in on_demand_tokens.hpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <simdjson.h>

#include "vek/wire/frame_records.hpp"
#include "vek/wire/host_json.hpp"

#include "flat_builder.hpp"
#include "frame_pages.hpp"
#include "frame_scalars.hpp"
#include "value_sinks.hpp"

namespace vek::wire {

namespace {

namespace od = simdjson::ondemand;
using Tree = nlohmann::json;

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

class OnDemandFrame : FrameScalars {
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
  // What is left of it.
  std::size_t tree_values_left() const { return tree_values_left_; }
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
    const bool read =
        each_field_once(root, out.frame, [&](std::string_view key, od::value& value, od::json_type type, Tree& slot) {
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
    const bool read =
        each_field_once(obj, out, [&](std::string_view key, od::value& value, od::json_type type, Tree& slot) {
          if (key == "records" && kind != Kind::kOther && type == od::json_type::array) {
            std::vector<SessionWireEvent> events;
            if (!read_records(value, events, depth)) return false;
            records = std::move(events);
            slot = Tree::array();
            return true;
          }
          if (!tree(value, slot, depth)) return false;
          if (key == "type")
            kind =
                slot.is_string() && slot.get_ref<const std::string&>() == "snapshot" ? Kind::kSnapshot : Kind::kOther;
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
    if (piece)
      room_made_ = true;
    else
      records_read(out);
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
      od::json_type::string, od::json_type::number, od::json_type::number, od::json_type::null, od::json_type::boolean};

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

  // Whether a sink has spent the values it may take (a tree's budget), so that the walk stops.
  template <class Sink>
  static bool spent(const Sink& sink) {
    if constexpr (requires { sink.spent(); })
      return sink.spent();
    else
      return false;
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
  bool flat(od::value& v, int depth) {
    if (strings_in_parser_) {
      FlatSink<true> sink{builder_.impl()};
      return from_tokens([&](od::token_position at) { return token_value(at, sink, depth); }) || walk(v, sink, depth);
    }
    FlatSink<false> sink{builder_.impl()};
    return from_tokens([&](od::token_position at) { return token_value(at, sink, depth); }) || walk(v, sink, depth);
  }

  // ---- values read from the parser's first pass (defined in on_demand_tokens.hpp) ----

  template <class Read>
  bool from_tokens(Read read);
  template <class Sink>
  od::token_position token_value(od::token_position at, Sink& sink, int depth);
  bool token_key(od::token_position at, std::string_view& key) const;
  bool string_into_store(const char* p, std::size_t bytes, FlatBuilder::Impl& to);
  template <bool kInParser>
  bool token_string(const char* p, std::string_view& text);
  bool token_number(od::token_position at, TreeNumber& n) const;
  template <std::size_t N>
  bool atom(od::token_position at, const char (&word)[N]) const;
  od::token_position token_record(od::token_position at, std::vector<SessionWireEvent>& out, int depth);
  od::token_position token_records(od::token_position at, std::vector<SessionWireEvent>& out, int depth);
  void spend(od::token_position next);
  od::token_position token_event(od::token_position at, SessionWireEvent& event, int depth);

  // A string of more bytes than this (a long reply's text), where its strings are copied into the
  // store, is unescaped straight into the store: not into the parser's strings first and copied from
  // there, which held it a third time while the frame was read.
  static constexpr std::size_t kUnescapedIntoStore = std::size_t{32} << 10;
  // A slice of such a string, and the bytes around a slice's end without an escape (the longest,
  // a pair of \u escapes, has twelve).
  static constexpr std::size_t kSliceBytes = std::size_t{256} << 10;
  static constexpr std::size_t kEscapeBytes = 16;
  // How many of the first pass's tokens are read between two spend()s, and how far behind the
  // reading its tokens and text go back.
  static constexpr std::size_t kSpendStep = std::size_t{256} << 10;  // tokens (a MiB of them)
  static constexpr std::size_t kSpendMargin = std::size_t{16} << 10;

  // A record more counted, whose text begins at `at`: at the few first, room for the events is made.
  void count_record(std::vector<SessionWireEvent>& out, std::size_t at) {
    if (room_made_ || ++counted_ < kRecordsBeforeRoom) return;
    room_made_ = true;
    const std::size_t per_record = (at - records_from_) / (kRecordsBeforeRoom - 1) + 1;
    if (at > records_from_ && text_size_ > at)
      out.reserve(out.size() + (text_size_ - at + records_after_) / per_record * 9 / 8 + 16);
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

}  // namespace

}  // namespace vek::wire

// The reads from the parser's first pass, defined apart.
#include "on_demand_tokens.hpp"
