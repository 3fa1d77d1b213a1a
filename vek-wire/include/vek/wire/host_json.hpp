// Decoding of Host JSON text and the shared vocabulary of the strict record readers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "vek/wire/result.hpp"

namespace vek::wire {

// The deepest nesting of arrays and objects that a Host document may have.
inline constexpr int kHostJsonMaxDepth = 128;

// The most values a document of `bytes` bytes from a Host (or another peer) may be read into a tree with: every value
// counts, and a member's key with it. A tree costs tens of bytes a value however short its text (`{}` is two bytes, an
// empty object in the tree about eighty), so a text of many small values is refused by its count before it costs far
// more than its bytes; a Host's replies and messages hold a few values for every hundred bytes, and far fewer than the
// least allowed.
inline constexpr std::size_t kHostJsonLeastValues = std::size_t{1} << 18;
inline constexpr std::size_t kHostJsonBytesPerValue = 64;
constexpr std::size_t host_json_value_budget(std::size_t bytes) {
  return kHostJsonLeastValues + bytes / kHostJsonBytesPerValue;
}

// The values of `text` (each key counted with its value), counted up to the first past `budget`:
// a linear scan that reads strings only for their end and checks nothing else. Where the count
// passes the budget it gives budget + 1.
std::size_t count_json_values(std::string_view text, std::size_t budget);

// Whether `text` holds more values than host_json_value_budget allows for its size (a text
// shorter than kHostJsonLeastValues cannot).
bool past_host_json_value_budget(std::string_view text);
bool past_host_json_value_budget(std::string_view text, std::size_t budget);

// "more than {budget} values in {bytes} bytes": what is said of a document refused so (parse_host_json
// words it "too many values: ...").
std::string host_json_budget_error(std::size_t bytes);

// The JSON library's own parse of what another peer sent (a room server's reply, a guest's request,
// the relay's message), within a budget of values (host_json_value_budget of its size unless given):
// a discarded value where the text is no JSON or holds more values than the budget (then
// `past_budget`, where given, is set), counted before anything is parsed.
nlohmann::json parse_peer_json(std::string_view text, bool* past_budget = nullptr);
nlohmann::json parse_peer_json(std::string_view text, std::size_t budget, bool* past_budget = nullptr);

// Parses `text` as exactly one JSON document: nothing but white space after the value, at most
// kHostJsonMaxDepth levels of nesting, at most host_json_value_budget values, strict UTF-8. A key repeated inside one
// object keeps its last value. On failure the error is the parser's message ("parse error at line 1, column 3: ...").
Result<nlohmann::json> parse_host_json(std::string_view text);
// The same within a budget of values of the caller's.
Result<nlohmann::json> parse_host_json(std::string_view text, std::size_t value_budget);

// Rewrites every escaped lone UTF-16 surrogate ("\ud800" without its low half, or a "\udc00"
// without a high half before it) into "\ufffd"; valid pairs and every other escape stay as they
// are. The result has the length of `text`. Gives nothing when nothing needed replacing.
std::optional<std::string> repair_lone_surrogates(std::string_view text);

// Decodes the text of one Host reply or remote-mux frame. When the text does not parse and holds
// escaped lone surrogates, they are repaired and the text parsed once more; that writes one line
// to standard error ("vek: repaired a lone surrogate in a Host frame (...)" on success,
// "vek: undecodable Host frame: ..." on failure). Gives nothing for text that does not decode.
std::optional<nlohmann::json> decode_host_frame(std::string_view text);
std::optional<nlohmann::json> decode_host_frame(std::string_view text, std::size_t value_budget);

// The same operation under the name the record readers' callers know it by.
std::optional<nlohmann::json> decode_host_json(std::string_view text);

// The description of a value in "invalid type" texts: "null", "boolean `true`", "integer `-3`",
// "floating point `1.5`", "string \"a\\\"b\"", "sequence", "map".
std::string describe_json_value(const nlohmann::json& value);

// "invalid type: {description of value}, expected {expected}".
std::string invalid_type_error(const nlohmann::json& value, std::string_view expected);

}  // namespace vek::wire
