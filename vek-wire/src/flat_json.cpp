#include "vek/wire/flat_json.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "flat_builder.hpp"

namespace vek::wire {

static_assert(std::is_trivially_destructible_v<FlatValue>);
static_assert(std::is_trivially_copyable_v<BuildNode> && sizeof(BuildNode) == 24);
static_assert(sizeof(FlatValue) == 16 && alignof(FlatValue) == 16);
static_assert(sizeof(FlatJson) == 16);
static_assert(static_cast<std::uint32_t>(FlatValue::Type::kObject) <= 15);

namespace {

const FlatValue kNullValue{};

}  // namespace

double FlatValue::as_number() const {
  switch (type()) {
    case Type::kSigned: return static_cast<double>(v_.i);
    case Type::kUnsigned: return static_cast<double>(v_.u);
    case Type::kFloat: return v_.f;
    default: return 0;
  }
}

std::size_t FlatValue::held_bytes() const {
  const FlatValue* const end = this + span();
  std::size_t bytes = sizeof(FlatValue) * span();
  for (const FlatValue* v = this; v < end; ++v)
    if (v->is_string() && v->size_ > kShortString) bytes += v->size_;
  return bytes;
}

std::optional<std::string_view> FlatValue::string_member(std::string_view key) const {
  const FlatValue* v = find(key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->as_string();
}

// Null without a store: the null value's address with no share of anything.
FlatJson::FlatJson() : root_(std::shared_ptr<const void>(), &kNullValue) {}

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

void FlatBuilder::Impl::sort_members(std::size_t at) {
  struct Member {
    std::string_view key;
    std::size_t from;
    std::uint32_t span;
  };
  const auto before = [](const Member& a, const Member& b) { return key_before(a.key, b.key); };
  const auto sorted = [&](Member* members, std::size_t count) {
    // Few members, as most objects have: sorted in place, equal keys kept in their order.
    if (count <= 16) {
      for (std::size_t i = 1; i < count; ++i)
        for (std::size_t j = i; j > 0 && before(members[j], members[j - 1]); --j) std::swap(members[j], members[j - 1]);
    } else {
      std::stable_sort(members, members + count, before);
    }
    // The members' nodes copied out once and back in key order, of a repeated key the last one.
    const std::size_t first = at + 1;
    scratch.assign(nodes.begin() + static_cast<std::ptrdiff_t>(first), nodes.end());
    std::size_t to = first;
    std::uint32_t kept = 0;
    for (std::size_t m = 0; m < count; ++m) {
      if (m + 1 < count && same_key(members[m + 1].key, members[m].key)) continue;
      std::memcpy(static_cast<void*>(&nodes[to]), &scratch[members[m].from - first],
                  members[m].span * sizeof(BuildNode));
      to += members[m].span;
      ++kept;
    }
    nodes.shrink_to(to);
    nodes[at].size = kept;
  };
  const std::size_t count = nodes[at].size;
  if (count == 2) {
    // Two members the other way round (or the same key twice), as most objects out of order are.
    const std::size_t a = at + 1;
    const std::size_t b = a + nodes[a].span();
    const std::size_t bs = nodes[b].span();
    if (same_key(nodes[a].key_view(), nodes[b].key_view())) {
      std::memmove(static_cast<void*>(&nodes[a]), &nodes[b], bs * sizeof(BuildNode));
      nodes.shrink_to(a + bs);
      nodes[at].size = 1;
    } else if (b - a == 1 && bs == 1) {
      std::swap(nodes[a], nodes[b]);
    } else {
      scratch.assign(nodes.begin() + static_cast<std::ptrdiff_t>(a), nodes.begin() + static_cast<std::ptrdiff_t>(b));
      std::memmove(static_cast<void*>(&nodes[a]), &nodes[b], bs * sizeof(BuildNode));
      std::memcpy(static_cast<void*>(&nodes[a + bs]), scratch.data(), scratch.size() * sizeof(BuildNode));
    }
    return;
  }
  if (count <= 16) {
    std::array<Member, 16> members;
    std::size_t n = 0;
    for (std::size_t i = at + 1; i < nodes.size(); i += nodes[i].span())
      members[n++] = {nodes[i].key_view(), i, nodes[i].span()};
    sorted(members.data(), n);
    return;
  }
  std::vector<Member> members;
  members.reserve(count);
  for (std::size_t i = at + 1; i < nodes.size(); i += nodes[i].span())
    members.push_back({nodes[i].key_view(), i, nodes[i].span()});
  sorted(members.data(), members.size());
}

FlatValue* FlatBuilder::Impl::lay_down_with_keys() {
  constexpr std::uintptr_t kType = FlatValue::kTypeBits;
  const auto no_key = reinterpret_cast<std::uintptr_t>(FlatValue::kNoKey + kKeyAlign);
  // The value's keys, once each, each on a 16-byte bound with its size in the four bytes before.
  std::vector<std::uintptr_t> keys;
  for (const BuildNode& node : nodes)
    if ((node.key & ~kType) != no_key) keys.push_back(node.key & ~kType);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  const auto room = [](std::size_t size) {
    return kKeyAlign + (std::max(size, sizeof(std::uint64_t)) + kKeyAlign - 1) / kKeyAlign * kKeyAlign;
  };
  std::size_t key_bytes = 0;
  for (const std::uintptr_t key : keys) key_bytes += room(BuildNode{key}.key_view().size());
  const std::size_t bytes = key_bytes + nodes.size() * sizeof(FlatValue);
  if (bytes > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) too_many_nodes();
  if (!store) store = std::make_shared<FlatStore>();
  store->blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(bytes + kKeyAlign));
  std::byte* const block = store->blocks.back().get();
  std::byte* to = block + (kKeyAlign - reinterpret_cast<std::uintptr_t>(block) % kKeyAlign) % kKeyAlign;
  std::vector<std::uintptr_t> moved(keys.size());
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const std::string_view key = BuildNode{keys[k]}.key_view();
    const auto size = static_cast<std::uint32_t>(key.size());
    std::memset(to, 0, room(size));
    std::memcpy(to + kKeyAlign - sizeof size, &size, sizeof size);
    std::memcpy(to + kKeyAlign, key.data(), size);
    moved[k] = reinterpret_cast<std::uintptr_t>(to + kKeyAlign);
    to += room(size);
  }
  for (BuildNode& node : nodes)
    if ((node.key & ~kType) != no_key)
      node.key = moved[static_cast<std::size_t>(std::lower_bound(keys.begin(), keys.end(), node.key & ~kType) -
                                                keys.begin())] |
                 (node.key & kType);
  auto* at = reinterpret_cast<FlatValue*>(to);
  if (!lay_down(at)) too_many_nodes();
  return at;
}

void FlatBuilder::Impl::too_many_nodes() {
  discard();
  throw std::length_error("a JSON value of more nodes than a flat value holds");
}

FlatBuilder::FlatBuilder() : impl_(std::make_unique<Impl>()) {}
FlatBuilder::~FlatBuilder() = default;

void FlatBuilder::key(std::string_view key) { impl_->key(key); }
void FlatBuilder::null() { impl_->null(); }
void FlatBuilder::boolean(bool b) { impl_->boolean(b); }
void FlatBuilder::signed_integer(std::int64_t i) { impl_->signed_integer(i); }
void FlatBuilder::unsigned_integer(std::uint64_t u) { impl_->unsigned_integer(u); }
void FlatBuilder::floating(double f) { impl_->floating(f); }
void FlatBuilder::string(std::string_view text) { impl_->string(text); }
void FlatBuilder::string_in_place(std::string_view text) { impl_->string_in_place(text); }

void FlatBuilder::hold(std::unique_ptr<std::uint8_t[]> block) {
  if (!block) return;
  if (!impl_->store) impl_->store = std::make_shared<FlatStore>();
  impl_->store->held.push_back(std::move(block));
}

void FlatBuilder::open_array() { impl_->open_array(); }
void FlatBuilder::open_object() { impl_->open_object(); }
void FlatBuilder::close() { impl_->close(); }
FlatJson FlatBuilder::value_done() { return impl_->value_done(); }
void FlatBuilder::discard() { impl_->discard(); }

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
