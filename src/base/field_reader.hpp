// Typed reads of one JSON object's members, for the strict records the program stores and
// receives: exact kinds, whole non-negative numbers within their width, null only where a value
// may be absent. The first fault is kept; how it is worded is the reader's owner's choice, so each
// kind of record keeps the texts its users and its stored files have always seen.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"

namespace veknative::base {

// What a member was expected to hold.
enum class FieldKind : std::uint8_t { Text, Boolean, Number, Unsigned, Object, Array, Word };

// One fault of a read, before it is worded.
struct FieldFault {
  enum class Type : std::uint8_t {
    NotObject,     // the record itself (`value`) is not an object
    Missing,       // the required member `key` is missing
    WrongKind,     // the member `value` is not the `expected` kind (Unsigned: not a whole number from 0)
    OutOfRange,    // the whole number `value` is above `max`
    UnknownWord,   // the text `value` is none of `words`
    WrongElement,  // the element `value` of the list under `key` is not the `expected` kind
    Inside,        // the member's own record, or an element of it, failed with `inner`
    Length,        // the positional record `value` has more elements than members, or ends before the
                   // required member `key`
  };
  Type type;
  std::string_view record;
  std::string_view key;
  const nlohmann::json* value = nullptr;
  FieldKind expected = FieldKind::Text;
  bool nullable = false;                    // null would have been read as absent
  std::uint64_t max = 0;                    // Unsigned: the largest number the member holds
  std::span<const std::string_view> words;  // Word: the texts allowed
  std::string_view inner;                   // Inside: the nested fault's text
  std::size_t positions = 0;                // a positional record: how many members it has; 0 for an object
};

// Words a fault. The reader's own wording names the key and what it expected:
//   missing field `k`, invalid type for `k`: expected a string, invalid value for `k`: 300 is out
//   of range 0..255, unknown variant `x` for `k`, expected one of `a`, `b`, ... in `k`
using FieldWording = std::string (*)(const FieldFault& fault);
std::string plain_field_wording(const FieldFault& fault);

// Reads the members of one JSON object. The first fault is kept; every later read gives a
// default value, so a record reader is a straight run of reads followed by `finish()`. A read
// without a fallback requires its member; `_or` reads and `opt_` reads let it be missing.
class FieldReader {
 public:
  using Json = nlohmann::json;

  FieldReader(const Json& value, std::string_view record, FieldWording wording = plain_field_wording);
  // A record that may also come as an array of its members' values in the order of `positions`:
  // a key is read from the element at its position, and the elements past the end are missing.
  FieldReader(const Json& value, std::string_view record, FieldWording wording, std::span<const char* const> positions);

  std::string text(const char* key);
  std::optional<std::string> opt_text(const char* key);
  // Missing: `fallback`; null fails.
  std::string text_or(const char* key, std::string fallback);
  bool boolean(const char* key);
  bool boolean_or(const char* key, bool fallback);
  std::uint64_t u64(const char* key) { return uint(key, UINT64_MAX, false); }
  std::uint32_t u32(const char* key) { return static_cast<std::uint32_t>(uint(key, UINT32_MAX, false)); }
  std::uint16_t u16(const char* key) { return static_cast<std::uint16_t>(uint(key, UINT16_MAX, false)); }
  std::uint8_t u8(const char* key) { return static_cast<std::uint8_t>(uint(key, UINT8_MAX, false)); }
  std::uint64_t u64_or(const char* key, std::uint64_t fallback);
  std::uint32_t u32_or(const char* key, std::uint32_t fallback);
  std::uint16_t u16_or(const char* key, std::uint16_t fallback);
  std::optional<std::uint64_t> opt_u64(const char* key);
  std::optional<std::uint32_t> opt_u32(const char* key);
  double f64(const char* key);
  std::optional<double> opt_f64(const char* key);
  // One of `words`, compared byte for byte; the result is its position.
  std::size_t word(const char* key, std::span<const std::string_view> words);
  std::optional<std::size_t> word_or(const char* key, std::span<const std::string_view> words);
  // The members that a nested record reads itself: required, or absent when missing or null.
  const Json* object(const char* key) { return container(key, FieldKind::Object, false); }
  const Json* opt_object(const char* key) { return container(key, FieldKind::Object, true); }
  const Json* array(const char* key) { return container(key, FieldKind::Array, false); }
  const Json* opt_array(const char* key) { return container(key, FieldKind::Array, true); }
  std::vector<std::string> text_list(const char* key);
  // The member under `key`, whatever it holds; null when it is missing or after a fault.
  const Json* find(const char* key) { return member(key, false); }
  // The same, for a member that must be there.
  const Json* value(const char* key) { return member(key, true); }

  // Reads each element of the array under `key` with `read` (Result<T, std::string>(const Json&)).
  template <class T, class F>
  std::vector<T> list(const char* key, F&& read) {
    std::vector<T> out;
    const Json* items = array(key);
    if (!items) return out;
    for_each_element(*items, [&](const Json& item) {
      auto r = read(item);
      if (!r) {
        inside(key, r.error());
        return false;
      }
      out.push_back(std::move(r).value());
      return true;
    });
    return out;
  }

  // A nested record read with `read` (Result<T, std::string>(const Json&)).
  template <class T, class F>
  T nested(const char* key, F&& read) {
    const Json* v = object(key);
    if (!v) return T{};
    auto r = read(*v);
    if (!r) {
      inside(key, r.error());
      return T{};
    }
    return std::move(r).value();
  }

  bool ok() const { return error_.empty(); }
  // Keeps `message`, in its own words, unless a fault came first.
  void fail(std::string message);
  // Keeps the fault `inner` of the nested record under `key`, as the owner words a nested fault.
  void inside(const char* key, const std::string& inner);
  // Success, or the first fault.
  Result<void, std::string> finish() const;

 private:
  // The member under `key`, or null when it is missing; no fault.
  const Json* lookup(const char* key) const;
  const Json* member(const char* key, bool required);
  std::uint64_t uint(const char* key, std::uint64_t max, bool nullable);
  // An object or array member (`kind`); with `nullable`, missing or null is none.
  const Json* container(const char* key, FieldKind kind, bool nullable);
  void fault(FieldFault f);
  void wrong_kind(const char* key, const Json& v, FieldKind expected, bool nullable = false);
  template <class J, class F>
  static void for_each_element(const J& items, F&& f) {
    for (const auto& item : items)
      if (!f(item)) return;
  }

  const Json* members_ = nullptr;           // the object, or the array of a positional record
  std::span<const char* const> positions_;  // set while the record is read positionally
  std::string record_;
  FieldWording wording_;
  std::string error_;
};

}  // namespace veknative::base
