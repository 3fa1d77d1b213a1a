#include "relay/field_wording.hpp"

#include <bit>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace veknative::relay {

namespace {

using json = nlohmann::json;
using base::FieldFault;
using base::FieldKind;

std::string value_found(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case json::value_t::string: return fmt::format("string {}", v.dump());
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", v.dump());
    case json::value_t::number_float: return fmt::format("floating point `{}`", v.dump());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

std::string kind_found(const json& v) { return v.type_name(); }

std::string expected_text(const FieldFault& f) {
  switch (f.expected) {
    case FieldKind::Unsigned: return fmt::format("u{}", std::bit_width(f.max));
    case FieldKind::Array: return "a sequence";
    case FieldKind::Object: return "a map";
    case FieldKind::Boolean: return "a boolean";
    case FieldKind::Number: return "a number";
    case FieldKind::Text:
    case FieldKind::Word: break;
  }
  return "a string";
}

std::string relay_wording(const FieldFault& f, std::string (*found)(const json&)) {
  using T = FieldFault::Type;
  std::string text;
  switch (f.type) {
    case T::NotObject: return fmt::format("invalid type: {}, expected struct {}", found(*f.value), f.record);
    case T::Missing: return fmt::format("missing field `{}`", f.key);
    case T::Length:
      return fmt::format("invalid length {}, expected struct {} with {} elements", f.value->size(), f.record,
                         f.positions);
    case T::Inside: text = f.inner; break;
    case T::WrongKind:
    case T::OutOfRange:
    case T::UnknownWord:
    case T::WrongElement:
      // A whole number below zero or above the width is a wrong value; anything else a wrong type.
      if (f.expected == FieldKind::Unsigned && f.value->is_number_integer())
        text = fmt::format("invalid value: integer `{}`, expected {}", f.value->dump(), expected_text(f));
      else
        text = fmt::format("invalid type: {}, expected {}", found(*f.value), expected_text(f));
      break;
  }
  if (f.positions == 0) text += fmt::format(" for field `{}`", f.key);
  return text;
}

}  // namespace

std::string record_file_wording(const FieldFault& f) { return relay_wording(f, value_found); }

std::string pairing_file_wording(const FieldFault& f) { return relay_wording(f, kind_found); }

}  // namespace veknative::relay
