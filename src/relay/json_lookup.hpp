// Lenient lookups of control-plane replies: dotted alias paths, an optional {"ok":true,"data":…}
// envelope, strings that may come as numbers and integers that may come as strings.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace veknative::relay {

using Aliases = std::initializer_list<std::string_view>;

// The value at a dotted path ("a.b" is member b of member a), or null when a step finds nothing.
const nlohmann::json* json_at(const nlohmann::json& value, std::string_view path);

// First pass: the first string not blank after trimming (returned untrimmed); second pass: the
// first number as its text (integers plain, others in the shortest form that reads back, a whole
// value with ".0").
std::optional<std::string> value_str(const nlohmann::json& value, Aliases aliases);
// The first non-negative integer, or string holding an optional "+" and decimal digits that fit.
std::optional<std::uint64_t> value_u64(const nlohmann::json& value, Aliases aliases);

// `data` of an object whose `ok` is the literal true and which has `data`; else the reply.
const nlohmann::json& reply_payload(const nlohmann::json& reply);
// The lookup on the payload, then (when the payload is not the reply itself) on the whole reply.
std::optional<std::string> reply_str(const nlohmann::json& reply, Aliases aliases);
std::optional<std::uint64_t> reply_u64(const nlohmann::json& reply, Aliases aliases);
std::optional<bool> reply_bool(const nlohmann::json& reply, Aliases aliases);

// A JSON number as text, the way value_str writes it.
std::string number_text(const nlohmann::json& number);
// The shortest decimal form of a double that reads back, with ".0" for a whole value.
std::string shortest_double(double v);

}  // namespace veknative::relay
