// The sinks the fast road's walks over a value fill (OnDemandFrame::walk, and its reads from the
// parser's first pass): the tree the JSON library builds, nothing, or the events' flat store. Part
// of frame_records.cpp, the one file that includes it (its names are that file's own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "vek/wire/host_json.hpp"

#include "flat_builder.hpp"

namespace vek::wire {

namespace {

using Tree = nlohmann::json;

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
      return fields
          .emplace_hint(fields.end(), std::piecewise_construct, std::forward_as_tuple(key_), std::forward_as_tuple())
          ->second;
    auto [it, fresh] = fields.try_emplace(std::string(key_));
    if (!fresh) it->second = Tree();
    return it->second;
  }
  Tree& root_;
  std::size_t& left_;
  bool spent_ = false;
  Tree past_;                // where values past the budget go, the walk stopping at the next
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
    if constexpr (kInParser)
      to.string_in_place(text);
    else
      to.padded_string(text);
  }
  void open_array() { to.open_array(); }
  void open_object() { to.open_object(); }
  void close() { to.close(); }
};

}  // namespace

}  // namespace vek::wire
