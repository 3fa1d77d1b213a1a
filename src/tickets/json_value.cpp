#include "tickets/json_value.hpp"

#include <mutex>

#include <nlohmann/json.hpp>

namespace veknative::tickets {

// A value, or the text it is read from on first use. Shared read-only between records and threads:
// the first reader parses under the flag, later ones find the value ready.
struct JsonValue::Cell {
  std::string text;  // empty once given as a value
  char first = 0;    // the text's first byte: '[' or '{'
  mutable std::once_flag once;
  mutable nlohmann::json value;

  const nlohmann::json& get() const {
    if (!text.empty()) std::call_once(once, [this] { value = nlohmann::json::parse(text); });
    return value;
  }
};

namespace {
std::shared_ptr<const JsonValue::Cell> value_cell(nlohmann::json value) {
  auto cell = std::make_shared<JsonValue::Cell>();
  cell->value = std::move(value);
  return cell;
}
const std::shared_ptr<const JsonValue::Cell>& null_cell() {
  static const auto c = value_cell(nullptr);
  return c;
}
}  // namespace

JsonValue::JsonValue() : cell_(null_cell()) {}
JsonValue::JsonValue(nlohmann::json value) : cell_(value.is_null() ? null_cell() : value_cell(std::move(value))) {}
JsonValue::JsonValue(std::shared_ptr<const Cell> cell) : cell_(std::move(cell)) {}

JsonValue JsonValue::from_checked_text(std::string text) {
  if (text.empty()) return JsonValue();
  auto cell = std::make_shared<Cell>();
  cell->first = text.front();
  cell->text = std::move(text);
  return JsonValue(std::move(cell));
}

const nlohmann::json& JsonValue::get() const { return cell_->get(); }
bool JsonValue::is_null() const { return cell_->text.empty() && cell_->value.is_null(); }
bool JsonValue::is_object() const { return cell_->text.empty() ? cell_->value.is_object() : cell_->first == '{'; }

std::optional<std::string> JsonValue::text_member(std::string_view key) const {
  const nlohmann::json& v = get();
  if (!v.is_object()) return std::nullopt;
  auto it = v.find(key);
  if (it == v.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::vector<std::string>> JsonValue::text_list_member(std::string_view key) const {
  const nlohmann::json& v = get();
  if (!v.is_object()) return std::nullopt;
  auto it = v.find(key);
  if (it == v.end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& e : *it)
    if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}

bool JsonValue::true_member(std::string_view key) const {
  const nlohmann::json& v = get();
  if (!v.is_object()) return false;
  auto it = v.find(key);
  return it != v.end() && it->is_boolean() && it->get<bool>();
}

nlohmann::json& JsonValue::reset_for_reading() {
  auto fresh = std::make_shared<Cell>();
  nlohmann::json& out = fresh->value;
  cell_ = std::move(fresh);
  return out;
}

std::string JsonValue::dump() const { return get().dump(); }

bool operator==(const JsonValue& a, const JsonValue& b) { return a.cell_ == b.cell_ || a.get() == b.get(); }

}  // namespace veknative::tickets
