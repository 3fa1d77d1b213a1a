#include "collab/common/field_wording.hpp"

#include <bit>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace veknative::collab {

namespace {

using json = nlohmann::json;
using base::FieldFault;
using base::FieldKind;

std::string describe(const json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return fmt::format("integer `{}`", v.get<std::int64_t>());
  if (v.is_number_unsigned()) return fmt::format("integer `{}`", v.get<std::uint64_t>());
  if (v.is_number_float()) return fmt::format("floating point `{}`", v.dump());
  return v.type_name();
}

// "`a`", "`a` or `b`", "`a`, `b` or `c`".
std::string one_of(std::span<const std::string_view> words) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += i + 1 == words.size() ? " or " : ", ";
    out += fmt::format("`{}`", words[i]);
  }
  return out;
}

std::string expected_text(const FieldFault& f) {
  std::string text;
  switch (f.expected) {
    case FieldKind::Text: text = "a string"; break;
    case FieldKind::Boolean: text = "a boolean"; break;
    case FieldKind::Number: text = "a number"; break;
    case FieldKind::Unsigned: text = fmt::format("an unsigned integer of {} bits", std::bit_width(f.max)); break;
    case FieldKind::Object: text = "a map"; break;
    case FieldKind::Array: text = "a sequence"; break;
    case FieldKind::Word: text = "one of " + one_of(f.words); break;
  }
  if (f.nullable) text += " or null";
  return text;
}

}  // namespace

std::string struct_wording(const FieldFault& f) {
  using T = FieldFault::Type;
  switch (f.type) {
    case T::NotObject: return fmt::format("invalid type: {}, expected struct {}", f.value->type_name(), f.record);
    case T::Missing: return fmt::format("missing field `{}` in struct {}", f.key, f.record);
    case T::UnknownWord:
      return fmt::format("unknown variant `{}`, expected one of {} at `{}` in struct {}",
                         f.value->get_ref<const std::string&>(), one_of(f.words), f.key, f.record);
    case T::Inside: return std::string(f.inner);
    case T::WrongKind:
    case T::OutOfRange:
    case T::WrongElement:
    case T::Length: break;
  }
  return fmt::format("invalid type: {}, expected {} at `{}` in struct {}", describe(*f.value), expected_text(f), f.key,
                     f.record);
}

}  // namespace veknative::collab
