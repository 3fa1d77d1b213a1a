#include "vek/wire/flat_json.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace vek::wire {

static_assert(std::is_trivially_copyable_v<FlatValue>);

// Blocks of memory that are never moved: the nodes of the values and the bytes of their texts, and
// blocks handed over whose texts the values read where they lie.
struct FlatStore {
  std::vector<std::unique_ptr<std::byte[]>> blocks;
  std::vector<std::unique_ptr<std::uint8_t[]>> held;
};

namespace {

const FlatValue kNullValue{};

}  // namespace

double FlatValue::as_number() const {
  switch (type_) {
    case Type::kSigned: return static_cast<double>(v_.i);
    case Type::kUnsigned: return static_cast<double>(v_.u);
    case Type::kFloat: return v_.f;
    default: return 0;
  }
}

std::optional<std::string_view> FlatValue::string_member(std::string_view key) const {
  const FlatValue* v = find(key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->as_string();
}

FlatJson::FlatJson() : root_(&kNullValue) {}

FlatJson::FlatJson(const nlohmann::json& tree) : FlatJson() {
  if (tree.is_null()) return;
  FlatBuilder builder;
  builder.add(tree);
  *this = builder.value_done();
}

nlohmann::json FlatJson::to_json() const { return wire::to_json(*root_); }

nlohmann::json to_json(const FlatValue& value) {
  using json = nlohmann::json;
  switch (value.type()) {
    case FlatValue::Type::kNull: return nullptr;
    case FlatValue::Type::kFalse: return false;
    case FlatValue::Type::kTrue: return true;
    case FlatValue::Type::kSigned: return static_cast<json::number_integer_t>(value.as_int64());
    case FlatValue::Type::kUnsigned: return static_cast<json::number_unsigned_t>(value.as_uint64());
    case FlatValue::Type::kFloat: return static_cast<json::number_float_t>(value.as_number());
    case FlatValue::Type::kString: return json::string_t(value.as_string());
    case FlatValue::Type::kArray: {
      json out = json::array();
      auto& list = out.get_ref<json::array_t&>();
      list.reserve(value.size());
      for (const FlatValue& element : value) list.push_back(to_json(element));
      return out;
    }
    case FlatValue::Type::kObject: {
      json out = json::object();
      auto& fields = out.get_ref<json::object_t&>();
      for (const FlatValue& member : value)
        fields.emplace_hint(fields.end(), std::string(member.key()), to_json(member));
      return out;
    }
  }
  return nullptr;
}

bool identical(const FlatValue& a, const FlatValue& b) {
  if (a.type() != b.type() || a.size() != b.size()) return false;
  switch (a.type()) {
    case FlatValue::Type::kSigned: return a.as_int64() == b.as_int64();
    case FlatValue::Type::kUnsigned: return a.as_uint64() == b.as_uint64();
    case FlatValue::Type::kFloat:
      return a.as_number() == b.as_number() && std::signbit(a.as_number()) == std::signbit(b.as_number());
    case FlatValue::Type::kString: return a.as_string() == b.as_string();
    case FlatValue::Type::kArray:
    case FlatValue::Type::kObject:
      for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
        if (ia->key() != ib->key() || !identical(*ia, *ib)) return false;
      return true;
    default: return true;
  }
}

bool operator==(const FlatJson& a, const nlohmann::json& b) { return a.to_json() == b; }

// ---- building -----------------------------------------------------------------------------------

struct FlatBuilder::Impl {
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
  std::vector<FlatValue> nodes;  // of the value being built
  std::vector<Open> open;
  std::string_view pending_key;
  std::vector<FlatValue> scratch;

  // Bytes that stay where they are for the life of the store. A request past the block size gets
  // a block of its own, the current one kept for what follows.
  template <std::size_t align>
  std::byte* allocate(std::size_t bytes) {
    constexpr std::size_t kBlockCap = 64 * 1024;
    if (!store) store = std::make_shared<FlatStore>();
    const std::size_t pad = (align - reinterpret_cast<std::uintptr_t>(free) % align) % align;
    if (free != nullptr && pad + bytes <= left) {
      std::byte* at = free + pad;
      free = at + bytes;
      left -= pad + bytes;
      return at;
    }
    if (bytes > kBlockCap / 2) {
      store->blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(bytes));
      return store->blocks.back().get();
    }
    const std::size_t size = std::max(next_block, bytes);
    next_block = std::min(next_block * 2, kBlockCap);
    store->blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
    std::byte* at = store->blocks.back().get();
    free = at + bytes;
    left = size - bytes;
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

  // Whether key `a` sorts before `b` as string_view's < does (bytes as unsigned), most often
  // told by the first bytes.
  static bool key_before(std::string_view a, std::string_view b) {
    if (!a.empty() && !b.empty() && a[0] != b[0])
      return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
    return a < b;
  }

  FlatValue& push(FlatValue::Type type) {
    FlatValue& node = nodes.emplace_back();
    node.type_ = type;
    if (!open.empty()) {
      Open& parent = open.back();
      ++parent.count;
      if (parent.object) {
        node.key_ = copy_text(pending_key);
        node.key_size_ = static_cast<std::uint32_t>(pending_key.size());
        if (parent.count > 1 && !key_before(parent.last_key, pending_key)) parent.in_order = false;
        parent.last_key = node.key();
      }
    }
    pending_key = {};
    return node;
  }

  // An object whose keys did not come in order, or came twice: its members sorted by key, of a
  // repeated key the last one kept.
  // An object of a few members none of which has members or elements of its own (as a content
  // part or a usage record): its nodes sorted where they are. False when there are too many.
  bool sort_leaf_members(std::size_t at) {
    const std::size_t first = at + 1;
    const std::size_t last = nodes.size();
    if (last - first > 16) return false;
    for (std::size_t i = first + 1; i < last; ++i)
      for (std::size_t j = i; j > first && nodes[j].key() < nodes[j - 1].key(); --j) std::swap(nodes[j], nodes[j - 1]);
    // Of a repeated key the last one stays.
    std::size_t kept = first;
    for (std::size_t i = first; i < last; ++i) {
      if (i + 1 < last && nodes[i + 1].key() == nodes[i].key()) continue;
      nodes[kept++] = nodes[i];
    }
    nodes.resize(kept);
    nodes[at].size_ = static_cast<std::uint32_t>(kept - first);
    return true;
  }

  struct Member {
    std::string_view key;
    std::size_t from;
    std::uint32_t span;
  };
  std::vector<Member> members;

  void sort_members(std::size_t at) {
    if (nodes.size() - at - 1 == nodes[at].size_ && sort_leaf_members(at)) return;
    members.clear();
    for (std::size_t i = at + 1; i < nodes.size(); i += nodes[i].span_) members.push_back({nodes[i].key(), i, nodes[i].span_});
    const auto before = [](const Member& a, const Member& b) { return a.key < b.key; };
    if (members.size() <= 16) {
      // Few members, as most objects have: sorted in place, equal keys kept in their order.
      for (std::size_t i = 1; i < members.size(); ++i)
        for (std::size_t j = i; j > 0 && before(members[j], members[j - 1]); --j) std::swap(members[j], members[j - 1]);
    } else {
      std::stable_sort(members.begin(), members.end(), before);
    }
    scratch.clear();
    std::uint32_t count = 0;
    for (std::size_t m = 0; m < members.size(); ++m) {
      if (m + 1 < members.size() && members[m + 1].key == members[m].key) continue;
      scratch.insert(scratch.end(), nodes.begin() + static_cast<std::ptrdiff_t>(members[m].from),
                     nodes.begin() + static_cast<std::ptrdiff_t>(members[m].from + members[m].span));
      ++count;
    }
    nodes.resize(at + 1);
    nodes.insert(nodes.end(), scratch.begin(), scratch.end());
    nodes[at].size_ = count;
  }
};

FlatBuilder::FlatBuilder() : impl_(std::make_unique<Impl>()) {}
FlatBuilder::~FlatBuilder() = default;

void FlatBuilder::key(std::string_view key) { impl_->pending_key = key; }
void FlatBuilder::null() { impl_->push(FlatValue::Type::kNull); }
void FlatBuilder::boolean(bool b) { impl_->push(b ? FlatValue::Type::kTrue : FlatValue::Type::kFalse); }
void FlatBuilder::signed_integer(std::int64_t i) { impl_->push(FlatValue::Type::kSigned).v_.i = i; }
void FlatBuilder::unsigned_integer(std::uint64_t u) { impl_->push(FlatValue::Type::kUnsigned).v_.u = u; }
void FlatBuilder::floating(double f) { impl_->push(FlatValue::Type::kFloat).v_.f = f; }

void FlatBuilder::string(std::string_view text) {
  const char* at = impl_->copy_text(text);
  FlatValue& node = impl_->push(FlatValue::Type::kString);
  node.v_.text = at;
  node.size_ = static_cast<std::uint32_t>(text.size());
}

void FlatBuilder::string_in_place(std::string_view text) {
  FlatValue& node = impl_->push(FlatValue::Type::kString);
  node.v_.text = text.empty() ? "" : text.data();
  node.size_ = static_cast<std::uint32_t>(text.size());
}

void FlatBuilder::hold(std::unique_ptr<std::uint8_t[]> block) {
  if (!block) return;
  if (!impl_->store) impl_->store = std::make_shared<FlatStore>();
  impl_->store->held.push_back(std::move(block));
}

void FlatBuilder::open_array() {
  impl_->push(FlatValue::Type::kArray);
  impl_->open.push_back({impl_->nodes.size() - 1});
}

void FlatBuilder::open_object() {
  impl_->push(FlatValue::Type::kObject);
  impl_->open.push_back({impl_->nodes.size() - 1, true});
}

void FlatBuilder::close() {
  const Impl::Open top = impl_->open.back();
  impl_->open.pop_back();
  FlatValue& node = impl_->nodes[top.at];
  node.size_ = top.count;
  if (!top.in_order) impl_->sort_members(top.at);
  impl_->nodes[top.at].span_ = static_cast<std::uint32_t>(impl_->nodes.size() - top.at);
}

FlatJson FlatBuilder::value_done() {
  Impl& b = *impl_;
  if (b.nodes.empty()) return FlatJson();
  auto* at = reinterpret_cast<FlatValue*>(b.allocate<alignof(FlatValue)>(b.nodes.size() * sizeof(FlatValue)));
  std::memcpy(static_cast<void*>(at), b.nodes.data(), b.nodes.size() * sizeof(FlatValue));
  b.nodes.clear();
  return FlatJson(b.store, at);
}

void FlatBuilder::discard() {
  impl_->nodes.clear();
  impl_->open.clear();
  impl_->pending_key = {};
}

void FlatBuilder::add(const nlohmann::json& tree) {
  using json = nlohmann::json;
  switch (tree.type()) {
    case json::value_t::object:
      open_object();
      for (auto it = tree.begin(); it != tree.end(); ++it) {
        key(it.key());
        add(*it);
      }
      close();
      return;
    case json::value_t::array:
      open_array();
      for (const json& element : tree) add(element);
      close();
      return;
    case json::value_t::string: string(tree.get_ref<const json::string_t&>()); return;
    case json::value_t::boolean: boolean(tree.get<bool>()); return;
    case json::value_t::number_integer: signed_integer(tree.get<json::number_integer_t>()); return;
    case json::value_t::number_unsigned: unsigned_integer(tree.get<json::number_unsigned_t>()); return;
    case json::value_t::number_float: floating(tree.get<json::number_float_t>()); return;
    default: null(); return;
  }
}

void FlatBuilder::add(const FlatValue& value) {
  switch (value.type()) {
    case FlatValue::Type::kObject:
      open_object();
      for (const FlatValue& member : value) {
        key(member.key());
        add(member);
      }
      close();
      return;
    case FlatValue::Type::kArray:
      open_array();
      for (const FlatValue& element : value) add(element);
      close();
      return;
    case FlatValue::Type::kString: string(value.as_string()); return;
    case FlatValue::Type::kFalse: boolean(false); return;
    case FlatValue::Type::kTrue: boolean(true); return;
    case FlatValue::Type::kSigned: signed_integer(value.as_int64()); return;
    case FlatValue::Type::kUnsigned: unsigned_integer(value.as_uint64()); return;
    case FlatValue::Type::kFloat: floating(value.as_number()); return;
    case FlatValue::Type::kNull: null(); return;
  }
}

}  // namespace vek::wire
