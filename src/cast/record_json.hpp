// The one rule by which every cast record is read and written. Reading: keys matched exactly, a
// key the record does not know skipped, a key given twice, a missing required key, a value of the
// wrong type or an integer outside its width failing the record (and with it the whole file);
// an optional key may be missing or null. Writing: the record's keys in declared order, absent
// optional values left out, indented by two spaces with no line break after the closing brace.
// Replies of the cast server take the same members as a JSON value, whose keys are sorted.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"

namespace veknative::cast {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Reads the members of one JSON object. The first fault is kept; every later read gives a
// default value, so a record reader is a straight run of reads followed by `finish()`.
class FieldReader {
 public:
  FieldReader(const Json& value, std::string_view record);

  std::string text(const char* key);
  std::optional<std::string> opt_text(const char* key);
  // Missing: `fallback`; null fails.
  std::string text_or(const char* key, std::string fallback);
  bool boolean(const char* key);
  bool boolean_or(const char* key, bool fallback);
  std::uint64_t u64(const char* key) { return uint(key, UINT64_MAX); }
  std::uint32_t u32(const char* key) { return static_cast<std::uint32_t>(uint(key, UINT32_MAX)); }
  std::uint16_t u16(const char* key) { return static_cast<std::uint16_t>(uint(key, UINT16_MAX)); }
  std::uint8_t u8(const char* key) { return static_cast<std::uint8_t>(uint(key, UINT8_MAX)); }
  std::uint64_t u64_or(const char* key, std::uint64_t fallback);
  std::uint32_t u32_or(const char* key, std::uint32_t fallback);
  std::optional<std::uint64_t> opt_u64(const char* key);
  std::optional<std::uint32_t> opt_u32(const char* key);
  double f64(const char* key);
  std::optional<double> opt_f64(const char* key);
  // One of `words`, compared byte for byte; the result is its position.
  std::size_t word(const char* key, std::span<const std::string_view> words);
  std::optional<std::size_t> word_or(const char* key, std::span<const std::string_view> words);
  // The members that a nested record reads itself: required, or absent when missing or null.
  const Json* object(const char* key);
  const Json* opt_object(const char* key);
  const Json* array(const char* key);
  const Json* opt_array(const char* key);
  std::vector<std::string> text_list(const char* key);

  // Reads each element of the array under `key` with `read` (Result<T, std::string>(const Json&)).
  template <class T, class F>
  std::vector<T> list(const char* key, F&& read) {
    std::vector<T> out;
    const Json* items = array(key);
    if (!items) return out;
    for_each_element(*items, [&](const Json& item) {
      auto r = read(item);
      if (!r) {
        fail(fmt_in(key, r.error()));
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
      fail(fmt_in(key, r.error()));
      return T{};
    }
    return std::move(r).value();
  }

  bool ok() const { return error_.empty(); }
  void fail(std::string message);
  // Success, or the first fault.
  Result<void, std::string> finish() const;

 private:
  const Json* member(const char* key, bool required);
  std::uint64_t uint(const char* key, std::uint64_t max);
  static std::string fmt_in(const char* key, const std::string& inner);
  template <class J, class F>
  static void for_each_element(const J& items, F&& f) {
    for (const auto& item : items)
      if (!f(item)) return;
  }

  const Json* object_ = nullptr;
  std::string record_;
  std::string error_;
};

// The whole text as one JSON value (only white space may follow it; a key given twice at any
// depth fails), then `read` over it.
template <class T, class F>
Result<T, std::string> read_record_text(std::string_view text, F&& read);

// Parses `text` strictly and hands the value to `read`; the parse error or `read`'s error.
Result<void, std::string> visit_record_json(
    std::string_view text, const std::function<Result<void, std::string>(const Json&)>& read);

// Indented text of a record: two spaces, ": ", an empty list as "[]", no final line break.
std::string indented(const OrderedJson& record);
// The same members as a JSON value whose keys are sorted (the replies' form).
Json sorted_value(const OrderedJson& record);

// Writes the text `indented` makes of a record straight from its fields, without a JSON value in
// between, for the large stores written on every change. Members and elements come in order;
// `close` ends the innermost object or list ("{}" and "[]" when nothing was put in).
class IndentedWriter {
 public:
  void open_object();
  void open_list();
  void close();
  void key(std::string_view name);
  void text(std::string_view value);
  void number(std::uint64_t value);
  void boolean(bool value);
  // The member `name` with its value.
  void member(std::string_view name, std::string_view value) { key(name), text(value); }
  void member(std::string_view name, const char* value) { key(name), text(value); }
  void member(std::string_view name, const std::string& value) { key(name), text(value); }
  void member(std::string_view name, std::uint64_t value) { key(name), number(value); }
  void member(std::string_view name, std::uint32_t value) { key(name), number(value); }
  void member(std::string_view name, bool value) { key(name), boolean(value); }
  std::string take() { return std::move(out_); }
  void reserve(std::size_t bytes) { out_.reserve(bytes); }

 private:
  struct Level {
    char closer;
    std::size_t count;  // members or elements so far
  };
  void before_value();
  void line_break(std::size_t depth);
  void open(char opener, char closer);
  void quoted(std::string_view value);

  std::string out_;
  std::vector<Level> levels_;
  bool after_key_ = false;
};

template <class T, class F>
Result<T, std::string> read_record_text(std::string_view text, F&& read) {
  std::optional<T> out;
  auto done = visit_record_json(text, [&](const Json& v) -> Result<void, std::string> {
    auto rec = read(v);
    if (!rec) return vek::wire::err(std::move(rec).error());
    out.emplace(std::move(rec).value());
    return {};
  });
  if (!done) return vek::wire::err(done.error());
  return std::move(*out);
}

}  // namespace veknative::cast
