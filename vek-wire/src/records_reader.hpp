// The one set of rules by which every Host record is read, driven by a field table per record.
//
// A record R is declared with VEK_RECORD(R, "R", fields...), each field with
// VEK_FIELD(R, member, "jsonKey", kRequired|kDefault) (or VEK_FIELD_ALT for a second accepted key,
// VEK_MEMORY_FIELD for members that never come from the wire). The kind of a field follows from
// the member's type: std::string (text), bool, double (number), nlohmann::json (any value),
// std::optional<X>, std::vector<X>, another declared record, LocalizedText.
//
// Object form: keys in the object's (ascending byte) order, exact match, unknown keys skipped,
// first failing value wins, then absent fields settled in declaration order. Array form: element i
// is wire field i. Anything else: "invalid type: ..., expected struct R". A reader never hands out
// a half-filled record: it fills a fresh R and returns it only when everything read.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "vek/wire/flat_json.hpp"
#include "vek/wire/host_json.hpp"
#include "vek/wire/result.hpp"

namespace vek::wire {
struct LocalizedText;
class EventKind;
}  // namespace vek::wire

namespace vek::wire::detail {

using json = nlohmann::json;

// An error text, or nothing on success.
using ReadError = std::optional<std::string>;

inline constexpr bool kRequired = true;
inline constexpr bool kDefault = false;

template <class R>
struct FieldEntry {
  std::string_view key;      // empty for memory-only members
  std::string_view alt_key;  // a second accepted spelling, or empty
  std::string_view member;   // the member's name, for the debug text
  bool required;
  ReadError (*read)(json&, R&);
  void (*debug)(std::string&, const R&);
};

template <class R>
struct RecordDesc {
  std::string_view name;
  std::vector<FieldEntry<R>> fields;  // wire fields first, in declaration order
  std::size_t wire_count;
};

// Specialised by VEK_DECLARE_RECORD for every record type.
template <class R>
struct RecordTraits;

template <class R>
concept Record = requires {
  RecordTraits<R>::desc();
};

// ---- value readers by member type -------------------------------------------------------------

ReadError read_value(json& v, std::string& out);
ReadError read_value(json& v, bool& out);
ReadError read_value(json& v, double& out);
ReadError read_value(json& v, json& out);
ReadError read_value(json& v, FlatJson& out);
ReadError read_value(json& v, LocalizedText& out);
ReadError read_value(json& v, EventKind& out);
template <class T>
ReadError read_value(json& v, std::optional<T>& out);
template <class T>
ReadError read_value(json& v, std::vector<T>& out);
template <Record R>
ReadError read_value(json& v, R& out);

void debug_value(std::string& out, const std::string& v);
void debug_value(std::string& out, bool v);
void debug_value(std::string& out, double v);
void debug_value(std::string& out, const json& v);
void debug_value(std::string& out, const FlatJson& v);
void debug_value(std::string& out, const LocalizedText& v);
void debug_value(std::string& out, const EventKind& v);
template <class T>
void debug_value(std::string& out, const std::optional<T>& v);
template <class T>
void debug_value(std::string& out, const std::vector<T>& v);
template <class V>
void debug_value(std::string& out, const std::unordered_map<std::string, V>& v);
template <Record R>
void debug_value(std::string& out, const R& v);

template <class R>
ReadError read_record_into(json& v, R& out);

template <class T>
ReadError read_value(json& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return std::nullopt;
  }
  T tmp{};
  if (auto e = read_value(v, tmp)) return e;
  out = std::move(tmp);
  return std::nullopt;
}

template <class T>
ReadError read_value(json& v, std::vector<T>& out) {
  if (!v.is_array()) return invalid_type_error(v, "a sequence");
  auto& arr = v.get_ref<json::array_t&>();
  std::vector<T> items;
  items.reserve(arr.size());
  for (auto& element : arr) {
    T item{};
    if (auto e = read_value(element, item)) return e;
    items.push_back(std::move(item));
  }
  out = std::move(items);
  return std::nullopt;
}

template <Record R>
ReadError read_value(json& v, R& out) {
  return read_record_into(v, out);
}

template <class T>
void debug_value(std::string& out, const std::optional<T>& v) {
  if (!v) {
    out += "None";
    return;
  }
  out += "Some(";
  debug_value(out, *v);
  out += ')';
}

template <class T>
void debug_value(std::string& out, const std::vector<T>& v) {
  out += '[';
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) out += ", ";
    debug_value(out, v[i]);
  }
  out += ']';
}

template <class V>
void debug_value(std::string& out, const std::unordered_map<std::string, V>& v) {
  // Sorted, so that the text is stable from run to run.
  std::vector<const typename std::unordered_map<std::string, V>::value_type*> entries;
  for (const auto& e : v) entries.push_back(&e);
  std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
  out += '{';
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i) out += ", ";
    debug_value(out, entries[i]->first);
    out += ": ";
    debug_value(out, entries[i]->second);
  }
  out += '}';
}

template <Record R>
void debug_value(std::string& out, const R& v) {
  const RecordDesc<R>& d = RecordTraits<R>::desc();
  out += d.name;
  out += " { ";
  bool first = true;
  // Members in declaration order: the table keeps wire fields first; memory-only members were
  // declared after them in every record, so this is the declaration order.
  for (const auto& f : d.fields) {
    if (!first) out += ", ";
    first = false;
    out += f.member;
    out += ": ";
    f.debug(out, v);
  }
  out += " }";
}

// ---- the record rules -------------------------------------------------------------------------

template <class R>
ReadError read_object_form(json::object_t& obj, R& out) {
  const RecordDesc<R>& d = RecordTraits<R>::desc();
  std::array<bool, 32> seen{};
  for (auto& [key, value] : obj) {
    std::size_t i = 0;
    for (; i < d.wire_count; ++i) {
      const auto& f = d.fields[i];
      if (key == f.key || (!f.alt_key.empty() && key == f.alt_key)) break;
    }
    if (i == d.wire_count) continue;  // no field of this record: skipped with its value
    if (seen[i]) return fmt::format("duplicate field `{}`", d.fields[i].key);
    seen[i] = true;
    if (auto e = d.fields[i].read(value, out)) return e;
  }
  for (std::size_t i = 0; i < d.wire_count; ++i) {
    if (!seen[i] && d.fields[i].required) return fmt::format("missing field `{}`", d.fields[i].key);
  }
  return std::nullopt;
}

template <class R>
ReadError read_array_form(json::array_t& arr, R& out) {
  const RecordDesc<R>& d = RecordTraits<R>::desc();
  for (std::size_t i = 0; i < d.wire_count; ++i) {
    if (i < arr.size()) {
      if (auto e = d.fields[i].read(arr[i], out)) return e;
    } else if (d.fields[i].required) {
      return fmt::format("invalid length {}, expected struct {} with {} elements", i, d.name, d.wire_count);
    }
  }
  if (arr.size() > d.wire_count) {
    return fmt::format("invalid length {}, expected fewer elements in array", arr.size());
  }
  return std::nullopt;
}

template <class R>
ReadError read_record_into(json& v, R& out) {
  R rec{};
  ReadError e;
  if (v.is_object()) {
    e = read_object_form(v.get_ref<json::object_t&>(), rec);
  } else if (v.is_array()) {
    e = read_array_form(v.get_ref<json::array_t&>(), rec);
  } else {
    return invalid_type_error(v, fmt::format("struct {}", RecordTraits<R>::desc().name));
  }
  if (e) return e;
  out = std::move(rec);
  return std::nullopt;
}

// The public reader of one record: the value is taken by value and consumed.
template <class R>
Result<R> read_record(json value) {
  R rec{};
  if (auto e = read_record_into(value, rec)) return err(std::move(*e));
  return rec;
}

// The public reader of a list of records: the value must be an array.
template <class R>
Result<std::vector<R>> read_record_list(json value) {
  std::vector<R> items;
  if (auto e = read_value(value, items)) return err(std::move(*e));
  return items;
}

template <class R>
std::string debug_record(const R& r) {
  std::string out;
  debug_value(out, r);
  return out;
}

// The index of the wire field that `key` names, in declaration order, or the number of wire
// fields when it names none.
template <class R>
std::size_t field_index(std::string_view key) {
  const RecordDesc<R>& d = RecordTraits<R>::desc();
  for (std::size_t i = 0; i < d.wire_count; ++i) {
    if (key == d.fields[i].key || (!d.fields[i].alt_key.empty() && key == d.fields[i].alt_key)) {
      return i;
    }
  }
  return d.wire_count;
}

// ---- field table construction -----------------------------------------------------------------

template <class R, auto M>
ReadError read_member(json& v, R& r) {
  return read_value(v, r.*M);
}

template <class R, auto M>
void debug_member(std::string& out, const R& r) {
  debug_value(out, r.*M);
}

template <class R, auto M>
FieldEntry<R> make_field(std::string_view key, std::string_view alt, std::string_view member, bool required) {
  return FieldEntry<R>{key, alt, member, required, &read_member<R, M>, &debug_member<R, M>};
}

template <class R, auto M>
FieldEntry<R> make_memory_field(std::string_view member) {
  return FieldEntry<R>{{}, {}, member, false, nullptr, &debug_member<R, M>};
}

// Memory-only members must come after every wire field; at most 32 wire fields.
template <class R>
RecordDesc<R> make_desc(std::string_view name, std::vector<FieldEntry<R>> fields) {
  std::size_t wire = 0;
  while (wire < fields.size() && !fields[wire].key.empty()) ++wire;
  for (std::size_t i = wire; i < fields.size(); ++i) {
    if (!fields[i].key.empty()) throw std::logic_error("record table: wire field after a memory-only member");
  }
  if (wire > 32) throw std::logic_error("record table: more than 32 wire fields");
  return RecordDesc<R>{name, std::move(fields), wire};
}

}  // namespace vek::wire::detail

#define VEK_FIELD(R, member, key, required) ::vek::wire::detail::make_field<R, &R::member>(key, {}, #member, required)
#define VEK_FIELD_ALT(R, member, key, alt, required) \
  ::vek::wire::detail::make_field<R, &R::member>(key, alt, #member, required)
#define VEK_MEMORY_FIELD(R, member) ::vek::wire::detail::make_memory_field<R, &R::member>(#member)

// Declares that R has a field table (in a header that every user of R's table includes).
#define VEK_DECLARE_RECORD(R) \
  template <> \
  struct vek::wire::detail::RecordTraits<R> { \
    static const ::vek::wire::detail::RecordDesc<R>& desc(); \
  };

// Defines R's field table (in exactly one source file).
#define VEK_DEFINE_RECORD(R, name, ...) \
  const ::vek::wire::detail::RecordDesc<R>& vek::wire::detail::RecordTraits<R>::desc() { \
    static const ::vek::wire::detail::RecordDesc<R> d = ::vek::wire::detail::make_desc<R>(name, {__VA_ARGS__}); \
    return d; \
  }
