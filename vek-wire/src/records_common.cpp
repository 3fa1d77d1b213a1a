// The value readers of the kinds every record shares: text, boolean, number and any JSON value.
#include <stdexcept>

#include <fmt/format.h>

#include "records_desc.hpp"

namespace vek::wire::detail {

ReadError read_value(json& v, std::string& out) {
  if (!v.is_string()) return invalid_type_error(v, "a string");
  out = std::move(v.get_ref<std::string&>());
  return std::nullopt;
}

ReadError read_value(json& v, bool& out) {
  if (!v.is_boolean()) return invalid_type_error(v, "a boolean");
  out = v.get<bool>();
  return std::nullopt;
}

ReadError read_value(json& v, double& out) {
  switch (v.type()) {
    case json::value_t::number_unsigned:
      out = static_cast<double>(v.get<json::number_unsigned_t>());
      return std::nullopt;
    case json::value_t::number_integer: out = static_cast<double>(v.get<json::number_integer_t>()); return std::nullopt;
    case json::value_t::number_float: out = v.get<json::number_float_t>(); return std::nullopt;
    default: return invalid_type_error(v, "f64");
  }
}

ReadError read_value(json& v, json& out) {
  out = std::move(v);
  return std::nullopt;
}

ReadError read_value(json& v, FlatJson& out) {
  try {
    out = FlatJson(v);
  } catch (const std::length_error& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

void debug_value(std::string& out, const std::string& v) {
  // The same escaping as the value descriptions: describe a JSON string and drop the word.
  std::string d = describe_json_value(json(v));
  out.append(d, 7, std::string::npos);  // after "string "
}

void debug_value(std::string& out, bool v) { out += v ? "true" : "false"; }

void debug_value(std::string& out, double v) {
  std::string s = fmt::format("{}", v);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  out += s;
}

void debug_value(std::string& out, const json& v) { out += v.dump(-1, ' ', false, json::error_handler_t::replace); }

void debug_value(std::string& out, const FlatJson& v) { debug_value(out, v.to_json()); }

}  // namespace vek::wire::detail
