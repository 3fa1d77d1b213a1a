#include "tickets/json_value.hpp"

#include <nlohmann/json.hpp>

namespace veknative::tickets {

namespace {
const std::shared_ptr<const nlohmann::json>& null_value() {
  static const auto v = std::make_shared<const nlohmann::json>();
  return v;
}
}  // namespace

JsonValue::JsonValue() : value_(null_value()) {}
JsonValue::JsonValue(nlohmann::json value)
    : value_(value.is_null() ? null_value() : std::make_shared<const nlohmann::json>(std::move(value))) {}

const nlohmann::json& JsonValue::get() const { return *value_; }
bool JsonValue::is_null() const { return value_->is_null(); }
bool JsonValue::is_object() const { return value_->is_object(); }

std::optional<std::string> JsonValue::text_member(std::string_view key) const {
  if (!value_->is_object()) return std::nullopt;
  auto it = value_->find(key);
  if (it == value_->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::vector<std::string>> JsonValue::text_list_member(std::string_view key) const {
  if (!value_->is_object()) return std::nullopt;
  auto it = value_->find(key);
  if (it == value_->end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& e : *it)
    if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}

bool JsonValue::true_member(std::string_view key) const {
  if (!value_->is_object()) return false;
  auto it = value_->find(key);
  return it != value_->end() && it->is_boolean() && it->get<bool>();
}

nlohmann::json& JsonValue::reset_for_reading() {
  auto fresh = std::make_shared<nlohmann::json>();
  nlohmann::json& out = *fresh;
  value_ = std::move(fresh);
  return out;
}

std::string JsonValue::dump() const { return value_->dump(); }

bool operator==(const JsonValue& a, const JsonValue& b) { return a.value_ == b.value_ || *a.value_ == *b.value_; }

}  // namespace veknative::tickets
