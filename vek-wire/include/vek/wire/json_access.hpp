// Lenient member access on JSON values that may not be objects: the one set of helpers for every
// reader that falls back to defaults instead of failing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vek::wire {

// The member `key` of `v`, or null when `v` is not an object or has no such member.
inline const nlohmann::json* json_member(const nlohmann::json& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

// The member `key` when it is a string, else null.
inline const std::string* json_string_member(const nlohmann::json& v, std::string_view key) {
  const nlohmann::json* m = json_member(v, key);
  return m && m->is_string() ? &m->get_ref<const std::string&>() : nullptr;
}

// A copy of the string member `key`, or nothing.
inline std::optional<std::string> json_optional_string(const nlohmann::json& v, std::string_view key) {
  if (const std::string* s = json_string_member(v, key)) return *s;
  return std::nullopt;
}

}  // namespace vek::wire
