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

#include "base/field_reader.hpp"
#include "base/result.hpp"

namespace veknative::cast {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// The members of a record are read with the shared reader, in its own wording.
using base::FieldReader;

// The whole text as one JSON value (only white space may follow it; a key given twice at any
// depth fails), then `read` over it.
template <class T, class F>
Result<T, std::string> read_record_text(std::string_view text, F&& read);

// Parses `text` strictly and hands the value to `read`; the parse error or `read`'s error.
Result<void, std::string> visit_record_json(std::string_view text,
                                            const std::function<Result<void, std::string>(const Json&)>& read);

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
  VEK_TRY(visit_record_json(text, [&](const Json& v) -> Result<void, std::string> {
    auto rec = VEK_TRY(read(v));
    out.emplace(std::move(rec));
    return {};
  }));
  return std::move(*out);
}

}  // namespace veknative::cast
