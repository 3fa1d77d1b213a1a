// The flat store's builder in line: the frame reader builds the data of every event of a snapshot
// through it, a call per value, so its steps are inlined where they are taken.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "vek/wire/flat_json.hpp"

namespace vek::wire {

// Blocks of memory that are never moved: the nodes of the values and the bytes of their texts, and
// blocks handed over whose texts the values read where they lie.
struct FlatStore {
  std::vector<std::unique_ptr<std::byte[]>> blocks;
  std::vector<std::unique_ptr<std::uint8_t[]>> held;
};

// A node of the value being built: its key's address (in the store) with its kind in the low bits,
// what its FlatValue holds (the values from a container to its last descendant, for one) and its
// size. The nodes are laid down as FlatValues once the value is done, each with its key's distance.
struct BuildNode {
  std::uintptr_t key = 0;
  union {
    const char* text;
    double f;
    std::int64_t i;
    std::uint64_t u;
  } v{};
  std::uint32_t size = 0;

  FlatValue::Type type() const { return static_cast<FlatValue::Type>(key & FlatValue::kTypeBits); }
  const char* key_text() const { return reinterpret_cast<const char*>(key & ~std::uintptr_t{FlatValue::kTypeBits}); }
  std::string_view key_view() const {
    std::uint32_t n;
    std::memcpy(&n, key_text() - sizeof n, sizeof n);
    return {key_text(), n};
  }
  bool container() const { return type() == FlatValue::Type::kArray || type() == FlatValue::Type::kObject; }
  std::uint32_t span() const { return container() ? static_cast<std::uint32_t>(v.u) : 1; }
};

// A stack of plain values whose push is a few instructions where it is taken; it grows (rarely)
// out of line.
template <class T>
class BuildStack {
 public:
  [[gnu::always_inline]] T& push() {
    if (size_ == capacity_) grow();
    T* at = data_.get() + size_++;
    *at = T{};
    return *at;
  }
  void pop_back() { --size_; }
  T& back() { return data_[size_ - 1]; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T* begin() { return data_.get(); }
  T* end() { return data_.get() + size_; }
  const T* begin() const { return data_.get(); }
  const T* end() const { return data_.get() + size_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() { size_ = 0; }
  // Down to `size` values (no more than it holds).
  void shrink_to(std::size_t size) { size_ = size; }

 private:
  [[gnu::noinline]] void grow() {
    const std::size_t capacity = std::max<std::size_t>(16, capacity_ * 2);
    auto bigger = std::make_unique_for_overwrite<T[]>(capacity);
    if (size_ > 0) std::memcpy(static_cast<void*>(bigger.get()), data_.get(), size_ * sizeof(T));
    data_ = std::move(bigger);
    capacity_ = capacity;
  }
  std::unique_ptr<T[]> data_;
  std::size_t size_ = 0, capacity_ = 0;
};

struct FlatBuilder::Impl {
  using Type = FlatValue::Type;
  static constexpr std::size_t kKeyAlign = FlatValue::kKeyAlign;

  // An open container: where its node is, how many members it has, and whether their keys came
  // in order without a repeat.
  struct Open {
    std::size_t at;
    bool object = false;
    std::uint32_t count = 0;
    bool in_order = true;
    std::string_view last_key;
  };

  std::shared_ptr<FlatStore> store;
  std::byte* free = nullptr;
  std::size_t left = 0;
  std::size_t next_block = 256;
  BuildStack<BuildNode> nodes;  // of the value being built
  BuildStack<Open> open;
  std::string_view pending_key;
  bool pending_padded = false;
  std::vector<BuildNode> scratch;
  // The keys last put in the store, by a hash of their bytes: the values of a store hold each key
  // once (the events of a frame have the same few keys), not a copy for each member.
  struct KeptKey {
    const char* text = nullptr;
    std::uint32_t size = 0;
  };
  std::array<KeptKey, 64> kept_keys{};
  // The most nodes a value may have (lower only in tests of what a larger one meets).
  std::size_t most_nodes = FlatValue::kMostNodes;

  // Bytes that stay where they are for the life of the store, `offset` bytes before an `align`
  // bound. A request past the block size gets a block of its own, the current one kept for what
  // follows.
  template <std::size_t align, std::size_t offset = 0>
  std::byte* allocate(std::size_t bytes) {
    const std::size_t pad = (align - (reinterpret_cast<std::uintptr_t>(free) + offset) % align) % align;
    if (free != nullptr && pad + bytes <= left) {
      std::byte* at = free + pad;
      free = at + bytes;
      left -= pad + bytes;
      return at;
    }
    return new_block<align, offset>(bytes);
  }

  // A fresh block's first bytes (the allocator's blocks lie on a 16-byte bound).
  template <std::size_t align, std::size_t offset>
  std::byte* new_block(std::size_t bytes) {
    static_assert(align <= 16 && offset < align);
    constexpr std::size_t kBlockCap = 64 * 1024;
    if (!store) store = std::make_shared<FlatStore>();
    const std::size_t pad = (align - offset % align) % align;
    if (pad + bytes > kBlockCap / 2) {
      store->blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(pad + bytes));
      return store->blocks.back().get() + pad;
    }
    const std::size_t size = std::max(next_block, pad + bytes);
    next_block = std::min(next_block * 2, kBlockCap);
    store->blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
    std::byte* at = store->blocks.back().get() + pad;
    free = at + bytes;
    left = size - pad - bytes;
    return at;
  }

  const char* copy_text(std::string_view text) {
    if (text.empty()) return "";
    char* at;
    if (text.size() <= left) {  // the common case, without the alignment and block arithmetic
      at = reinterpret_cast<char*>(free);
      free += text.size();
      left -= text.size();
    } else {
      at = reinterpret_cast<char*>(allocate<1>(text.size()));
    }
    std::memcpy(at, text.data(), text.size());
    return at;
  }

  // The key's text in the store: the one put there before for the same bytes, or a new one on a
  // 16-byte bound with its size before it. `padded`: the key has eight bytes to read after its
  // start, as every text of a frame read has.
  [[gnu::always_inline]] const char* keep_key(std::string_view key, bool padded) {
    if (key.empty()) return FlatValue::kNoKey + kKeyAlign;
    const auto byte = [&](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(key[i])); };
    const std::uint64_t mix =
        (key.size() | byte(0) << 8 | byte(key.size() / 2) << 16 | byte(key.size() - 1) << 24) * 0x9E3779B97F4A7C15;
    KeptKey& kept = kept_keys[mix >> 58];
    if (kept.size == key.size()) {
      if (padded && key.size() <= sizeof(std::uint64_t) ? key_prefix(key) == key_prefix({kept.text, kept.size})
                                                        : std::memcmp(kept.text, key.data(), key.size()) == 0)
        return kept.text;
    }
    return add_key(key, kept);
  }
  [[gnu::noinline]] const char* add_key(std::string_view key, KeptKey& kept) {
    const auto size = static_cast<std::uint32_t>(key.size());
    std::byte* at = allocate<kKeyAlign, sizeof size>(sizeof size + std::max(key.size(), sizeof(std::uint64_t)));
    std::memcpy(at, &size, sizeof size);
    std::memcpy(at + sizeof size, key.data(), key.size());
    kept = {reinterpret_cast<const char*>(at + sizeof size), size};
    return kept.text;
  }

  // A key of the store's first eight bytes as a number that sorts as they do (the bytes past a
  // shorter key as zeros). A key's text has eight bytes to read after its start.
  static std::uint64_t key_prefix(std::string_view key) {
    std::uint64_t word;
    std::memcpy(&word, key.data(), sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    if (key.size() >= sizeof word) return word;
    return key.empty() ? 0 : word & (~std::uint64_t{0} << (8 * (sizeof word - key.size())));
  }
  // Whether key `a` sorts before `b` as string_view's < does (bytes as unsigned), and whether two
  // keys of the store are the same, most often told by their first eight bytes.
  static bool key_before(std::string_view a, std::string_view b) {
    const std::uint64_t pa = key_prefix(a), pb = key_prefix(b);
    if (pa != pb) return pa < pb;
    return a < b;
  }
  static bool same_key(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.data() == b.data() || a.size() <= sizeof(std::uint64_t))
      return a.data() == b.data() || key_prefix(a) == key_prefix(b);
    return std::memcmp(a.data(), b.data(), a.size()) == 0;
  }

  [[gnu::always_inline]] BuildNode& push(Type type) {
    BuildNode& node = nodes.push();
    const char* key = FlatValue::kNoKey + kKeyAlign;
    if (!open.empty()) {
      Open& parent = open.back();
      ++parent.count;
      if (parent.object) {
        key = keep_key(pending_key, pending_padded);
        const std::string_view kept(key, pending_key.size());
        if (parent.count > 1 && !key_before(parent.last_key, kept)) parent.in_order = false;
        parent.last_key = kept;
      }
    }
    node.key = reinterpret_cast<std::uintptr_t>(key) | static_cast<std::uintptr_t>(type);
    pending_key = {};
    pending_padded = false;
    return node;
  }

  void key(std::string_view k) { pending_key = k; }
  // A key, or a string, with eight (sixteen) bytes to read after its start, wherever it ends.
  void padded_key(std::string_view k) {
    pending_key = k;
    pending_padded = true;
  }
  void padded_string(std::string_view text) {
    static constexpr std::size_t kChunk = 16;
    if (text.size() <= FlatValue::kShortString) {
      // Read as a word, the bytes past its end masked off.
      std::uint64_t word;
      std::memcpy(&word, text.data(), sizeof word);
      if (text.empty())
        word = 0;
      else if constexpr (std::endian::native == std::endian::little)
        word &= ~std::uint64_t{0} >> (64 - 8 * text.size());
      else
        word &= ~std::uint64_t{0} << (64 - 8 * text.size());
      BuildNode& node = push(Type::kString);
      node.v.u = word;
      node.size = static_cast<std::uint32_t>(text.size());
      return;
    }
    if (text.size() > 4 * kChunk || text.size() + kChunk > left) return string(text);
    // Copied a chunk at a time, the bytes past its end into the store's room after it.
    char* const at = reinterpret_cast<char*>(free);
    for (std::size_t n = 0; n < text.size(); n += kChunk) std::memcpy(at + n, text.data() + n, kChunk);
    free += text.size();
    left -= text.size();
    string_in_place(std::string_view(at, text.size()));
  }
  void null() { push(Type::kNull); }
  void boolean(bool b) { push(b ? Type::kTrue : Type::kFalse); }
  void signed_integer(std::int64_t i) { push(Type::kSigned).v.i = i; }
  void unsigned_integer(std::uint64_t u) { push(Type::kUnsigned).v.u = u; }
  void floating(double f) { push(Type::kFloat).v.f = f; }
  void string(std::string_view text) {
    if (text.size() <= FlatValue::kShortString) return string_in_place(text);
    const char* at = copy_text(text);
    string_in_place(std::string_view(at, text.size()));
  }
  // A short one is copied into its node.
  void string_in_place(std::string_view text) {
    BuildNode& node = push(Type::kString);
    if (text.size() <= FlatValue::kShortString) {
      if (!text.empty()) std::memcpy(&node.v, text.data(), text.size());
    } else {
      node.v.text = text.data();
    }
    node.size = static_cast<std::uint32_t>(text.size());
  }
  void open_array() {
    push(Type::kArray);
    open.push() = {nodes.size() - 1};
  }
  void open_object() {
    push(Type::kObject);
    open.push() = {nodes.size() - 1, true};
  }
  [[gnu::always_inline]] void close() {
    const Open top = open.back();
    open.pop_back();
    nodes[top.at].size = top.count;
    if (!top.in_order) sort_members(top.at);
    nodes[top.at].v.u = nodes.size() - top.at;
  }

  // The value built since the last one, laid down in the store. A value of more nodes than a
  // FlatValue may have is refused (std::length_error), the builder ready for the next one.
  [[gnu::always_inline]] FlatJson value_done() {
    if (nodes.empty()) return FlatJson();
    if (nodes.size() > most_nodes) too_many_nodes();
    const std::size_t bytes = nodes.size() * sizeof(FlatValue);
    auto* at = reinterpret_cast<FlatValue*>(allocate<alignof(FlatValue)>(bytes));
    if (!lay_down(at)) {
      // A key lies out of its value's reach (the nodes went to a block of their own, far from
      // where the store keeps its keys): laid down again in a block of their own, keys first.
      if (reinterpret_cast<std::byte*>(at) + bytes == free) {
        free = reinterpret_cast<std::byte*>(at);
        left += bytes;
      }
      at = lay_down_with_keys();
    }
    nodes.clear();
    return FlatJson(store, at);
  }

  // The same into `out`; false (the value dropped) where it is refused.
  [[gnu::always_inline]] bool value_into(FlatJson& out) {
    try {
      out = value_done();
      return true;
    } catch (const std::length_error&) {
      return false;
    }
  }

  // The nodes as FlatValues from `at` on; false when a key is out of reach (then some written).
  [[gnu::always_inline]] bool lay_down(FlatValue* at) const {
    constexpr std::uintptr_t kType = FlatValue::kTypeBits;
    const auto no_key = reinterpret_cast<std::uintptr_t>(FlatValue::kNoKey + kKeyAlign);
    auto* out = reinterpret_cast<std::byte*>(at);
    std::uint64_t far = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const BuildNode& node = nodes[i];
      const std::uintptr_t key = node.key & ~kType;
      const std::uint64_t distance = key - reinterpret_cast<std::uintptr_t>(out + i * sizeof(FlatValue));
      const bool keyed = key != no_key;
      // Out of reach unless it fits a 32-bit signed distance.
      far |= keyed ? (distance + (std::uint64_t{1} << 31)) >> 32 : 0;
      const std::uint32_t word[2] = {
          static_cast<std::uint32_t>(keyed ? distance : 0) | static_cast<std::uint32_t>(node.key & kType), node.size};
      std::memcpy(out + i * sizeof(FlatValue), word, sizeof word);
      std::memcpy(out + i * sizeof(FlatValue) + sizeof word, &node.v, sizeof node.v);
    }
    return far == 0;
  }

  FlatValue* lay_down_with_keys();
  [[noreturn]] void too_many_nodes();

  void discard() {
    nodes.clear();
    open.clear();
    pending_key = {};
    pending_padded = false;
  }

  // An object whose keys did not come in order, or came twice: its members sorted by key, of a
  // repeated key the last one kept.
  void sort_members(std::size_t at);
};

}  // namespace vek::wire
