#include "base/field_reader.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace veknative::base {

namespace {

std::string word_list(std::span<const std::string_view> words) {
  std::string list;
  for (auto w : words) list += fmt::format("{}`{}`", list.empty() ? "" : ", ", w);
  return list;
}

const char* kind_text(FieldKind kind) {
  switch (kind) {
    case FieldKind::Boolean: return "a boolean";
    case FieldKind::Number: return "a number";
    case FieldKind::Object: return "an object";
    case FieldKind::Array: return "an array";
    case FieldKind::Text:
    case FieldKind::Word:
    case FieldKind::Unsigned: break;
  }
  return "a string";
}

}  // namespace

std::string plain_field_wording(const FieldFault& f) {
  using T = FieldFault::Type;
  switch (f.type) {
    case T::NotObject: return fmt::format("invalid type: expected {} object", f.record);
    case T::Missing: return fmt::format("missing field `{}`", f.key);
    case T::WrongKind:
      // Negative, fractional and too-large numbers (the parser keeps those as floats) all land here.
      if (f.expected == FieldKind::Unsigned)
        return fmt::format("invalid value for `{}`: expected an integer from 0 to {}", f.key, f.max);
      return fmt::format("invalid type for `{}`: expected {}", f.key, kind_text(f.expected));
    case T::OutOfRange:
      return fmt::format("invalid value for `{}`: {} is out of range 0..{}", f.key, f.value->get<std::uint64_t>(),
                         f.max);
    case T::UnknownWord:
      return fmt::format("unknown variant `{}` for `{}`, expected one of {}", f.value->get_ref<const std::string&>(),
                         f.key, word_list(f.words));
    case T::WrongElement: return fmt::format("invalid type: expected {} in `{}`", kind_text(f.expected), f.key);
    case T::Length:
      return fmt::format("invalid length {}: expected {} with {} elements", f.value->size(), f.record, f.positions);
    case T::Inside: break;
  }
  return fmt::format("{} in `{}`", f.inner, f.key);
}

FieldReader::FieldReader(const Json& value, std::string_view record, FieldWording wording)
    : FieldReader(value, record, wording, {}) {}

FieldReader::FieldReader(const Json& value, std::string_view record, FieldWording wording,
                         std::span<const char* const> positions)
    : record_(record), wording_(wording) {
  if (value.is_object()) {
    members_ = &value;
  } else if (value.is_array() && !positions.empty()) {
    positions_ = positions;
    if (value.size() > positions.size())
      fault({.type = FieldFault::Type::Length, .value = &value});
    else
      members_ = &value;
  } else {
    fault({.type = FieldFault::Type::NotObject, .value = &value});
  }
}

void FieldReader::fail(std::string message) {
  if (error_.empty()) error_ = std::move(message);
}

void FieldReader::fault(FieldFault f) {
  if (!error_.empty()) return;
  f.record = record_;
  f.positions = positions_.size();
  error_ = wording_(f);
}

void FieldReader::wrong_kind(const char* key, const Json& v, FieldKind expected, bool nullable) {
  fault({.type = FieldFault::Type::WrongKind, .key = key, .value = &v, .expected = expected, .nullable = nullable});
}

void FieldReader::inside(const char* key, const std::string& inner) {
  fault({.type = FieldFault::Type::Inside, .key = key, .inner = inner});
}

Result<void, std::string> FieldReader::finish() const {
  if (error_.empty()) return {};
  return vek::wire::err(error_);
}

const FieldReader::Json* FieldReader::lookup(const char* key) const {
  if (positions_.empty()) {
    auto it = members_->find(key);
    return it == members_->end() ? nullptr : &*it;
  }
  for (std::size_t i = 0; i < positions_.size(); ++i)
    if (std::string_view(positions_[i]) == key) return i < members_->size() ? &(*members_)[i] : nullptr;
  return nullptr;
}

const FieldReader::Json* FieldReader::member(const char* key, bool required) {
  if (!ok()) return nullptr;
  const Json* v = lookup(key);
  if (!v && required) {
    if (positions_.empty())
      fault({.type = FieldFault::Type::Missing, .key = key});
    else
      fault({.type = FieldFault::Type::Length, .key = key, .value = members_});
  }
  return v;
}

std::string FieldReader::text(const char* key) {
  const Json* v = member(key, true);
  if (!v) return {};
  if (!v->is_string()) {
    wrong_kind(key, *v, FieldKind::Text);
    return {};
  }
  return v->get<std::string>();
}

std::optional<std::string> FieldReader::opt_text(const char* key) {
  const Json* v = member(key, false);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) {
    wrong_kind(key, *v, FieldKind::Text, /*nullable=*/true);
    return std::nullopt;
  }
  return v->get<std::string>();
}

std::string FieldReader::text_or(const char* key, std::string fallback) {
  if (!ok()) return fallback;
  if (!lookup(key)) return fallback;
  return text(key);
}

bool FieldReader::boolean(const char* key) {
  const Json* v = member(key, true);
  if (!v) return false;
  if (!v->is_boolean()) {
    wrong_kind(key, *v, FieldKind::Boolean);
    return false;
  }
  return v->get<bool>();
}

bool FieldReader::boolean_or(const char* key, bool fallback) {
  if (!ok()) return fallback;
  if (!lookup(key)) return fallback;
  return boolean(key);
}

std::uint64_t FieldReader::uint(const char* key, std::uint64_t max, bool nullable) {
  const Json* v = member(key, true);
  if (!v) return 0;
  if (!v->is_number_unsigned()) {
    fault({.type = FieldFault::Type::WrongKind,
           .key = key,
           .value = v,
           .expected = FieldKind::Unsigned,
           .nullable = nullable,
           .max = max});
    return 0;
  }
  std::uint64_t n = v->get<std::uint64_t>();
  if (n > max) {
    fault({.type = FieldFault::Type::OutOfRange,
           .key = key,
           .value = v,
           .expected = FieldKind::Unsigned,
           .nullable = nullable,
           .max = max});
    return 0;
  }
  return n;
}

std::uint64_t FieldReader::u64_or(const char* key, std::uint64_t fallback) {
  if (!ok() || !lookup(key)) return fallback;
  return u64(key);
}

std::uint32_t FieldReader::u32_or(const char* key, std::uint32_t fallback) {
  if (!ok() || !lookup(key)) return fallback;
  return u32(key);
}

std::uint16_t FieldReader::u16_or(const char* key, std::uint16_t fallback) {
  if (!ok() || !lookup(key)) return fallback;
  return u16(key);
}

std::optional<std::uint64_t> FieldReader::opt_u64(const char* key) {
  const Json* v = member(key, false);
  if (!v || v->is_null()) return std::nullopt;
  return uint(key, UINT64_MAX, /*nullable=*/true);
}

std::optional<std::uint32_t> FieldReader::opt_u32(const char* key) {
  const Json* v = member(key, false);
  if (!v || v->is_null()) return std::nullopt;
  return static_cast<std::uint32_t>(uint(key, UINT32_MAX, /*nullable=*/true));
}

double FieldReader::f64(const char* key) {
  const Json* v = member(key, true);
  if (!v) return 0;
  if (!v->is_number()) {
    wrong_kind(key, *v, FieldKind::Number);
    return 0;
  }
  return v->get<double>();
}

std::optional<double> FieldReader::opt_f64(const char* key) {
  const Json* v = member(key, false);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_number()) {
    wrong_kind(key, *v, FieldKind::Number, /*nullable=*/true);
    return std::nullopt;
  }
  return v->get<double>();
}

std::size_t FieldReader::word(const char* key, std::span<const std::string_view> words) {
  const Json* v = member(key, true);
  if (!v) return 0;
  if (!v->is_string()) {
    fault({.type = FieldFault::Type::WrongKind, .key = key, .value = v, .expected = FieldKind::Word, .words = words});
    return 0;
  }
  const auto& s = v->get_ref<const std::string&>();
  for (std::size_t i = 0; i < words.size(); ++i)
    if (s == words[i]) return i;
  fault({.type = FieldFault::Type::UnknownWord, .key = key, .value = v, .expected = FieldKind::Word, .words = words});
  return 0;
}

std::optional<std::size_t> FieldReader::word_or(const char* key, std::span<const std::string_view> words) {
  if (!ok() || !lookup(key)) return std::nullopt;
  return word(key, words);
}

const FieldReader::Json* FieldReader::container(const char* key, FieldKind kind, bool nullable) {
  const Json* v = member(key, !nullable);
  if (!v || (nullable && v->is_null())) return nullptr;
  if (kind == FieldKind::Object ? !v->is_object() : !v->is_array()) {
    wrong_kind(key, *v, kind, nullable);
    return nullptr;
  }
  return v;
}

std::vector<std::string> FieldReader::text_list(const char* key) {
  std::vector<std::string> out;
  const Json* items = array(key);
  if (!items) return out;
  for (const auto& item : *items) {
    if (!item.is_string()) {
      fault({.type = FieldFault::Type::WrongElement, .key = key, .value = &item, .expected = FieldKind::Text});
      return out;
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace veknative::base
