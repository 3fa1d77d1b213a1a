// A JSON value kept for reading only, in one block of memory: the payloads of a session's events,
// of which a long session holds tens of thousands and reads every one as it folds them.
//
// A value and its descendants lie one after the other in document order; an object's members are
// sorted by key and a repeated key keeps its last value, so that a value reads (and converts back
// to the JSON library's tree) exactly as the tree of the same text. Numbers keep their kind as the
// tree does: non-negative integers unsigned, negative ones (and "-0") signed, the rest floating
// point. The values of many events may share one store (the events of one frame do); a copy of a
// FlatJson shares it too. A value is 16 bytes and lies on a 16-byte bound: its key is a text of the
// store (its size in the four bytes before it, on a 16-byte bound), held once for the values near
// it that have it, and found at a 32-bit distance from the value, whose low bits hold the value's
// kind; a short string's bytes lie in the value itself. So a value exists only in its store and is
// never copied: one value and its descendants may hold up to FlatValue::kMostNodes nodes (the
// builder refuses a larger one with std::length_error, and the frame reader reads it no further).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vek::wire {

class alignas(16) FlatValue {
 public:
  enum class Type : std::uint8_t { kNull, kFalse, kTrue, kSigned, kUnsigned, kFloat, kString, kArray, kObject };
  // The most nodes one value (with its descendants) may have: its keys lie within 2 GiB of it.
  static constexpr std::size_t kMostNodes = (std::size_t{1} << 27) - 1;
  // A string of no more bytes than this is held in the value itself (the commonest, such as a
  // role or a kind); a longer one lies elsewhere in the store, or in a block the store keeps.
  static constexpr std::size_t kShortString = 8;

  // A null value without a key; any other is made by the builder in its store.
  FlatValue() = default;
  FlatValue(const FlatValue&) = delete;
  FlatValue& operator=(const FlatValue&) = delete;

  Type type() const { return static_cast<Type>(key_ & kTypeBits); }
  bool is_null() const { return type() == Type::kNull; }
  bool is_boolean() const { return type() == Type::kFalse || type() == Type::kTrue; }
  bool is_number() const { return type() == Type::kSigned || type() == Type::kUnsigned || type() == Type::kFloat; }
  bool is_number_integer() const { return type() == Type::kSigned || type() == Type::kUnsigned; }
  bool is_number_unsigned() const { return type() == Type::kUnsigned; }
  bool is_number_float() const { return type() == Type::kFloat; }
  bool is_string() const { return type() == Type::kString; }
  bool is_array() const { return type() == Type::kArray; }
  bool is_object() const { return type() == Type::kObject; }

  // The value as the given kind; false, 0 or an empty text when it is not of that kind. A number
  // of any kind converts to a double as the tree's get<double>() does.
  bool as_bool() const { return type() == Type::kTrue; }
  double as_number() const;
  std::int64_t as_int64() const {
    return type() == Type::kSigned ? v_.i : type() == Type::kUnsigned ? static_cast<std::int64_t>(v_.u) : 0;
  }
  std::uint64_t as_uint64() const {
    return type() == Type::kUnsigned ? v_.u : type() == Type::kSigned ? static_cast<std::uint64_t>(v_.i) : 0;
  }
  std::string_view as_string() const {
    if (type() != Type::kString) return {};
    return size_ <= kShortString ? std::string_view(reinterpret_cast<const char*>(&v_), size_)
                                 : std::string_view(v_.text, size_);
  }

  // The key of a member of an object (empty for any other value).
  std::string_view key() const { return {key_text(), key_size()}; }
  // The number of members or elements; 0 for any other value.
  std::size_t size() const { return is_array() || is_object() ? size_ : 0; }
  bool empty() const { return size() == 0; }

  // The member `key` of an object; null when this is no object or has no such member.
  const FlatValue* find(std::string_view key) const {
    if (type() != Type::kObject) return nullptr;
    for (const FlatValue& member : *this)
      if (member.key_size() == key.size() && std::memcmp(member.key_text(), key.data(), key.size()) == 0)
        return &member;
    return nullptr;
  }
  // The member `key` when it is a string.
  std::optional<std::string_view> string_member(std::string_view key) const;
  // The bytes the value holds in its store: its nodes and the texts too long to lie in them (keys,
  // shared by the values near, are not counted).
  std::size_t held_bytes() const;

  // The members (in key order) or elements of a container, one after the other.
  class iterator {
   public:
    using value_type = FlatValue;
    using difference_type = std::ptrdiff_t;
    using reference = const FlatValue&;
    using pointer = const FlatValue*;
    using iterator_category = std::forward_iterator_tag;
    iterator() = default;
    explicit iterator(const FlatValue* at) : at_(at) {}
    reference operator*() const { return *at_; }
    pointer operator->() const { return at_; }
    iterator& operator++() {
      at_ += at_->span();
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(iterator a, iterator b) { return a.at_ == b.at_; }

   private:
    const FlatValue* at_ = nullptr;
  };
  iterator begin() const { return iterator(this + 1); }
  iterator end() const { return iterator(this + span()); }

 private:
  friend class FlatBuilder;
  friend struct BuildNode;
  static constexpr std::uint32_t kTypeBits = 15;
  // The key's text lies on a 16-byte bound (its size in the four bytes before it), as the value
  // does, so that their distance leaves the low bits to the type.
  static constexpr std::size_t kKeyAlign = kTypeBits + 1;
  // Values from this one to its last descendant.
  std::uint32_t span() const { return is_array() || is_object() ? static_cast<std::uint32_t>(v_.u) : 1; }
  const char* key_text() const {
    const auto distance = static_cast<std::int32_t>(key_ & ~kTypeBits);
    return distance == 0 ? kNoKey + kKeyAlign : reinterpret_cast<const char*>(this) + distance;
  }
  std::uint32_t key_size() const {
    std::uint32_t n;
    std::memcpy(&n, key_text() - sizeof n, sizeof n);
    return n;
  }
  // The empty key, of every element and root: its size (0) in the four bytes before it.
  alignas(kKeyAlign) static constexpr char kNoKey[2 * kKeyAlign] = {};
  std::uint32_t key_ = 0;   // the key's distance from this value (0: no key) | the type
  std::uint32_t size_ = 0;  // bytes of a string, members or elements of a container
  union {
    const char* text;
    double f;
    std::int64_t i;
    std::uint64_t u;  // of a container: its span
  } v_{};
};

struct FlatStore;

// A value that owns (a share of) the store its nodes lie in. The default one is null.
class FlatJson {
 public:
  FlatJson();
  // The value of a tree; for what is built by hand or read through the tree.
  FlatJson(const nlohmann::json& tree);  // NOLINT(google-explicit-constructor): stands in for the tree
  // A value written in braces reads as the tree of the same braces: {{"k", v}} is an object.
  FlatJson(nlohmann::json::initializer_list_t init) : FlatJson(nlohmann::json(init)) {}
  FlatJson(std::shared_ptr<const FlatStore> store, const FlatValue* root) : root_(std::move(store), root) {}

  const FlatValue& root() const { return *root_; }
  const FlatValue& operator*() const { return *root_; }
  const FlatValue* operator->() const { return root_.get(); }

  // The tree the JSON library would hold of the same text: for handing the value on as JSON.
  nlohmann::json to_json() const;
  // A share of the store the value lies in (null for the default value): what keeps a text read
  // from it alive past the value (SharedText::shared).
  std::shared_ptr<const void> store() const {
    if (root_.use_count() == 0) return nullptr;
    return root_;
  }

 private:
  // The value, owning a share of its store: one pointer and its share, for each of the many
  // events a session holds.
  std::shared_ptr<const FlatValue> root_;
};

nlohmann::json to_json(const FlatValue& value);

// Whether two values are the same down to the kind of every number and the sign of a zero.
bool identical(const FlatValue& a, const FlatValue& b);
// The same as a tree's ==: numbers compare by value whatever their kind.
bool operator==(const FlatJson& a, const nlohmann::json& b);

// Builds values into a store: one value at a time (begin_value … value_done), each value's nodes
// pushed in document order with containers opened and closed around their members.
class FlatBuilder {
 public:
  FlatBuilder();
  ~FlatBuilder();
  FlatBuilder(const FlatBuilder&) = delete;
  FlatBuilder& operator=(const FlatBuilder&) = delete;

  // The key the next node gets (inside an object); copied into the store.
  void key(std::string_view key);
  void null();
  void boolean(bool b);
  void signed_integer(std::int64_t i);
  void unsigned_integer(std::uint64_t u);
  void floating(double f);
  void string(std::string_view text);
  // A string read where it lies, not copied: its bytes are in a block given to hold(), before or
  // after, and stay there.
  void string_in_place(std::string_view text);
  // Gives the store a block of memory to keep as long as any of its values.
  void hold(std::unique_ptr<std::uint8_t[]> block);
  // Opens a container; its members or elements follow, then close().
  void open_array();
  void open_object();
  void close();

  // The builder's state, for the wire library's own decoders, which build through it in line.
  struct Impl;
  Impl& impl() { return *impl_; }

  // The value built since the last one, in the store; nothing was built gives null. The builder
  // is ready for the next value.
  FlatJson value_done();
  // Drops what was built since the last value.
  void discard();

  void add(const nlohmann::json& tree);
  // A copy of a value of another store: for keeping a few values of a large store without it.
  void add(const FlatValue& value);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vek::wire
