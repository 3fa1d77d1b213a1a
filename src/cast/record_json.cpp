#include "cast/record_json.hpp"

#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/strict_json.hpp"

namespace veknative::cast {

FieldReader::FieldReader(const Json& value, std::string_view record) : record_(record) {
  if (value.is_object())
    object_ = &value;
  else
    error_ = fmt::format("invalid type: expected {} object", record_);
}

void FieldReader::fail(std::string message) {
  if (error_.empty()) error_ = std::move(message);
}

Result<void, std::string> FieldReader::finish() const {
  if (error_.empty()) return {};
  return vek::wire::err(error_);
}

std::string FieldReader::fmt_in(const char* key, const std::string& inner) {
  return fmt::format("{} in `{}`", inner, key);
}

const Json* FieldReader::member(const char* key, bool required) {
  if (!ok()) return nullptr;
  auto it = object_->find(key);
  if (it == object_->end()) {
    if (required) fail(fmt::format("missing field `{}`", key));
    return nullptr;
  }
  return &*it;
}

std::string FieldReader::text(const char* key) {
  const Json* v = member(key, true);
  if (!v) return {};
  if (!v->is_string()) {
    fail(fmt::format("invalid type for `{}`: expected a string", key));
    return {};
  }
  return v->get<std::string>();
}

std::optional<std::string> FieldReader::opt_text(const char* key) {
  const Json* v = member(key, false);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) {
    fail(fmt::format("invalid type for `{}`: expected a string", key));
    return std::nullopt;
  }
  return v->get<std::string>();
}

std::string FieldReader::text_or(const char* key, std::string fallback) {
  if (!ok()) return fallback;
  if (object_->find(key) == object_->end()) return fallback;
  return text(key);
}

bool FieldReader::boolean(const char* key) {
  const Json* v = member(key, true);
  if (!v) return false;
  if (!v->is_boolean()) {
    fail(fmt::format("invalid type for `{}`: expected a boolean", key));
    return false;
  }
  return v->get<bool>();
}

bool FieldReader::boolean_or(const char* key, bool fallback) {
  if (!ok()) return fallback;
  if (object_->find(key) == object_->end()) return fallback;
  return boolean(key);
}

std::uint64_t FieldReader::uint(const char* key, std::uint64_t max) {
  const Json* v = member(key, true);
  if (!v) return 0;
  if (!v->is_number_unsigned()) {
    // Negative, fractional and too-large numbers (the reader keeps those as floats) all land here.
    fail(fmt::format("invalid value for `{}`: expected an integer from 0 to {}", key, max));
    return 0;
  }
  std::uint64_t n = v->get<std::uint64_t>();
  if (n > max) {
    fail(fmt::format("invalid value for `{}`: {} is out of range 0..{}", key, n, max));
    return 0;
  }
  return n;
}

std::uint64_t FieldReader::u64_or(const char* key, std::uint64_t fallback) {
  if (!ok() || object_->find(key) == object_->end()) return fallback;
  return u64(key);
}

std::uint32_t FieldReader::u32_or(const char* key, std::uint32_t fallback) {
  if (!ok() || object_->find(key) == object_->end()) return fallback;
  return u32(key);
}

std::optional<std::uint64_t> FieldReader::opt_u64(const char* key) {
  const Json* v = member(key, false);
  if (!v || v->is_null()) return std::nullopt;
  return u64(key);
}

std::optional<std::uint32_t> FieldReader::opt_u32(const char* key) {
  const Json* v = member(key, false);
  if (!v || v->is_null()) return std::nullopt;
  return u32(key);
}

double FieldReader::f64(const char* key) {
  const Json* v = member(key, true);
  if (!v) return 0;
  if (!v->is_number()) {
    fail(fmt::format("invalid type for `{}`: expected a number", key));
    return 0;
  }
  return v->get<double>();
}

std::optional<double> FieldReader::opt_f64(const char* key) {
  const Json* v = member(key, false);
  if (!v || v->is_null()) return std::nullopt;
  return f64(key);
}

std::size_t FieldReader::word(const char* key, std::span<const std::string_view> words) {
  const Json* v = member(key, true);
  if (!v) return 0;
  if (v->is_string()) {
    const auto& s = v->get_ref<const std::string&>();
    for (std::size_t i = 0; i < words.size(); ++i)
      if (s == words[i]) return i;
    std::string list;
    for (auto w : words) list += fmt::format("{}`{}`", list.empty() ? "" : ", ", w);
    fail(fmt::format("unknown variant `{}` for `{}`, expected one of {}", s, key, list));
    return 0;
  }
  fail(fmt::format("invalid type for `{}`: expected a string", key));
  return 0;
}

std::optional<std::size_t> FieldReader::word_or(const char* key,
                                                std::span<const std::string_view> words) {
  if (!ok() || object_->find(key) == object_->end()) return std::nullopt;
  return word(key, words);
}

const Json* FieldReader::object(const char* key) {
  const Json* v = member(key, true);
  if (v && !v->is_object()) {
    fail(fmt::format("invalid type for `{}`: expected an object", key));
    return nullptr;
  }
  return v;
}

const Json* FieldReader::opt_object(const char* key) {
  const Json* v = member(key, false);
  if (!v || v->is_null()) return nullptr;
  return object(key);
}

const Json* FieldReader::array(const char* key) {
  const Json* v = member(key, true);
  if (v && !v->is_array()) {
    fail(fmt::format("invalid type for `{}`: expected an array", key));
    return nullptr;
  }
  return v;
}

const Json* FieldReader::opt_array(const char* key) {
  const Json* v = member(key, false);
  if (!v || v->is_null()) return nullptr;
  return array(key);
}

std::vector<std::string> FieldReader::text_list(const char* key) {
  return list<std::string>(key, [](const Json& item) -> Result<std::string, std::string> {
    if (!item.is_string()) return vek::wire::err(std::string("invalid type: expected a string"));
    return item.get<std::string>();
  });
}

Result<void, std::string> visit_record_json(
    std::string_view text, const std::function<Result<void, std::string>(const Json&)>& read) {
  auto parsed = base::parse_json_strict(text);
  if (!parsed) return vek::wire::err(std::move(parsed).error());
  return read(parsed.value());
}

std::string indented(const OrderedJson& record) {
  return record.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
}

namespace {
Json record_json_sorted(const OrderedJson& v) {
  if (v.is_object()) {
    Json out = Json::object();
    for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = record_json_sorted(it.value());
    return out;
  }
  if (v.is_array()) {
    Json out = Json::array();
    for (const auto& item : v) out.push_back(record_json_sorted(item));
    return out;
  }
  // Scalars keep their exact kind (unsigned, signed, float, text, boolean, null).
  switch (v.type()) {
    case OrderedJson::value_t::number_unsigned: return Json(v.get<std::uint64_t>());
    case OrderedJson::value_t::number_integer: return Json(v.get<std::int64_t>());
    case OrderedJson::value_t::number_float: return Json(v.get<double>());
    case OrderedJson::value_t::boolean: return Json(v.get<bool>());
    case OrderedJson::value_t::string: return Json(v.get<std::string>());
    default: return Json();
  }
}
}  // namespace

Json sorted_value(const OrderedJson& record) { return record_json_sorted(record); }

}  // namespace veknative::cast
