// A JSON value kept whole as it arrived from the ticket service (a ticket's reproduction, the
// entries of its timeline and runs, a write's reply), shared read-only so that records copy cheaply
// and the JSON library stays out of the headers that hold them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace veknative::tickets {

class JsonValue {
 public:
  JsonValue();  // null
  explicit JsonValue(nlohmann::json value);

  const nlohmann::json& get() const;
  bool is_null() const;
  bool is_object() const;
  // The member `key` when this is an object holding it as a JSON string.
  std::optional<std::string> text_member(std::string_view key) const;
  // The member `key` when this is an object holding it as a JSON array; its string elements only.
  std::optional<std::vector<std::string>> text_list_member(std::string_view key) const;
  // True when this is an object whose member `key` is the literal true.
  bool true_member(std::string_view key) const;
  std::string dump() const;  // compact

  friend bool operator==(const JsonValue& a, const JsonValue& b);

  // For the reader only: gives this value a fresh JSON value of its own and returns it for filling
  // in place, before the record is handed on.
  nlohmann::json& reset_for_reading();
  // For the reader only: an array or object kept as the compact JSON text the reader checked, read
  // into a value the first time it is asked for (most of a page's values are never looked at).
  static JsonValue from_checked_text(std::string text);

  struct Cell;  // what a value holds; defined with the code

 private:
  explicit JsonValue(std::shared_ptr<const Cell> cell);
  std::shared_ptr<const Cell> cell_;  // never null
};

}  // namespace veknative::tickets
