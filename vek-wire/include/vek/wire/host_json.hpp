// Decoding of Host JSON text and the shared vocabulary of the strict record readers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "vek/wire/result.hpp"

namespace vek::wire {

// The deepest nesting of arrays and objects that a Host document may have.
inline constexpr int kHostJsonMaxDepth = 128;

// Parses `text` as exactly one JSON document: nothing but white space after the value, at most
// kHostJsonMaxDepth levels of nesting, strict UTF-8. A key repeated inside one object keeps its
// last value. On failure the error is the parser's message ("parse error at line 1, column 3: ...").
Result<nlohmann::json> parse_host_json(std::string_view text);

// Rewrites every escaped lone UTF-16 surrogate ("\ud800" without its low half, or a "\udc00"
// without a high half before it) into "\ufffd"; valid pairs and every other escape stay as they
// are. The result has the length of `text`. Gives nothing when nothing needed replacing.
std::optional<std::string> repair_lone_surrogates(std::string_view text);

// Decodes the text of one Host reply or remote-mux frame. When the text does not parse and holds
// escaped lone surrogates, they are repaired and the text parsed once more; that writes one line
// to standard error ("vek: repaired a lone surrogate in a Host frame (...)" on success,
// "vek: undecodable Host frame: ..." on failure). Gives nothing for text that does not decode.
std::optional<nlohmann::json> decode_host_frame(std::string_view text);

// The same operation under the name the record readers' callers know it by.
std::optional<nlohmann::json> decode_host_json(std::string_view text);

// The description of a value in "invalid type" texts: "null", "boolean `true`", "integer `-3`",
// "floating point `1.5`", "string \"a\\\"b\"", "sequence", "map".
std::string describe_json_value(const nlohmann::json& value);

// "invalid type: {description of value}, expected {expected}".
std::string invalid_type_error(const nlohmann::json& value, std::string_view expected);

}  // namespace vek::wire
